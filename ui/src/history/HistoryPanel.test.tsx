import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { type OverlayOf, PageContext, type PageApi } from '../state';
import { install_fake_bridge } from '../test/fake-bridge';
import { history_detail_text, history_time, read_history, total_freed } from './entries';
import { HistoryPanel } from './HistoryPanel';

// 2^64 - 1, the back end's largest time stamp, as JSON.parse hands it to the page.
const U64_MAX = JSON.parse('18446744073709551615') as number;

const saved_tz = process.env.TZ;
beforeAll(() => {
  process.env.TZ = 'America/Sao_Paulo';
});
afterAll(() => {
  process.env.TZ = saved_tz;
});

describe('history_time', () => {
  it.each([
    { epoch: 1_700_000_000, text: '14/11/2023, 19:13:20' },
    { epoch: 0, text: '31/12/1969, 21:00:00' },
    // The last second Date can hold, and the first it cannot.
    { epoch: 8_640_000_000_000, text: '12/09/275760, 21:00:00' },
    { epoch: 8_640_000_000_001, text: '—' },
    // The back end's largest count arrives as a rounded double.
    { epoch: U64_MAX, text: '—' },
    { epoch: null, text: '—' },
  ])('$epoch', ({ epoch, text }) => {
    expect(history_time(epoch)).toBe(text);
  });
});

describe('read_history', () => {
  it('keeps the order, repairs odd fields and drops elements that are not records', () => {
    const entries = read_history([
      { command: 'node.exe', folder: 'C:\\dev\\web', pid: 4321, memory_freed_bytes: 1_073_741_824, timestamp_epoch: 2 },
      'not a record',
      { command: 5, folder: null, pid: -1, memory_freed_bytes: 'lots', timestamp_epoch: '1' },
      { command: 'db', timestamp_epoch: U64_MAX },
    ]);
    expect(entries).toEqual([
      { command: 'node.exe', folder: 'C:\\dev\\web', pid: 4321, memory_freed_bytes: 1_073_741_824, timestamp_epoch: 2 },
      { command: '', folder: null, pid: null, memory_freed_bytes: null, timestamp_epoch: null },
      { command: 'db', folder: null, pid: null, memory_freed_bytes: null, timestamp_epoch: U64_MAX },
    ]);
    expect(total_freed(entries)).toBe(1_073_741_824);
    expect(history_detail_text(entries[0]!)).toBe('C:\\dev\\web · PID 4321 · 1.0 GB');
    expect(history_detail_text(entries[1]!)).toBe('— · PID — · —');
  });

  it('rejects a reply that is not a list', () => {
    expect(() => read_history({})).toThrow('resposta inválida de get_kill_history');
  });
});

function Page({ overlay }: { overlay: OverlayOf<'history'> }) {
  const page = { close_overlay: close } as unknown as PageApi;
  return (
    <PageContext.Provider value={page}>
      <HistoryPanel overlay={overlay} />
    </PageContext.Provider>
  );
}
const close = vi.fn();
const panel = () => within(screen.getByTestId('history-panel'));

describe('HistoryPanel', () => {
  it('shows "carregando…" with zero totals, then the entries newest first with their totals', async () => {
    const bridge = install_fake_bridge().hold('get_kill_history');
    render(<Page overlay={{ kind: 'history' }} />);
    expect(panel().getByRole('heading')).toHaveTextContent('Histórico de kills');
    expect(panel().getByText('0 entradas · 0 MB liberados no total')).toBeInTheDocument();
    expect(panel().getByText('carregando…')).toBeInTheDocument();
    expect(bridge.calls_of('get_kill_history')).toHaveLength(1);

    await act(async () =>
      bridge.pending('get_kill_history')[0]!.resolve([
        { command: 'python.exe', folder: null, pid: null, memory_freed_bytes: null, timestamp_epoch: 1_700_000_100 },
        { command: 'node.exe', folder: 'C:\\dev\\web', pid: 4321, memory_freed_bytes: 1_073_741_824, timestamp_epoch: 1_700_000_000 },
        { command: '<b>x</b>', folder: null, pid: 1, memory_freed_bytes: 0, timestamp_epoch: U64_MAX },
      ]),
    );
    expect(panel().queryByText('carregando…')).toBeNull();
    expect(panel().getByText('3 entradas · 1.0 GB liberados no total')).toBeInTheDocument();
    const blocks = [...document.querySelectorAll('.history-entry')].map((e) => e.textContent);
    expect(blocks).toEqual([
      'python.exe14/11/2023, 19:15:00— · PID — · —',
      'node.exe14/11/2023, 19:13:20C:\\dev\\web · PID 4321 · 1.0 GB',
      '<b>x</b>—— · PID 1 · 0 MB',
    ]);
  });

  it('ends loading with the empty text when the call fails or the list is empty', async () => {
    install_fake_bridge().fail('get_kill_history', 'boom');
    const { unmount } = render(<Page overlay={{ kind: 'history' }} />);
    expect(await panel().findByText('nenhum processo foi morto ainda nesta sessão')).toBeInTheDocument();
    expect(panel().queryByText('boom')).toBeNull();
    unmount();

    install_fake_bridge().reply('get_kill_history', []);
    render(<Page overlay={{ kind: 'history' }} />);
    expect(await panel().findByText('nenhum processo foi morto ainda nesta sessão')).toBeInTheDocument();
  });

  it('reads afresh on each opening and only then', async () => {
    const bridge = install_fake_bridge().reply('get_kill_history', []);
    const { rerender } = render(<Page overlay={{ kind: 'history' }} />);
    await panel().findByText('nenhum processo foi morto ainda nesta sessão');
    rerender(<Page overlay={{ kind: 'history' }} />);
    await panel().findByText('nenhum processo foi morto ainda nesta sessão');
    expect(bridge.calls_of('get_kill_history')).toHaveLength(2);
  });

  it('closes on ✕ and on a click outside the panel, not inside', () => {
    install_fake_bridge().hold('get_kill_history');
    render(<Page overlay={{ kind: 'history' }} />);
    close.mockClear();
    fireEvent.click(screen.getByTestId('history-panel'));
    expect(close).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId('history-panel').parentElement!);
    fireEvent.click(panel().getByRole('button', { name: 'fechar' }));
    expect(close.mock.calls).toEqual([['history'], ['history']]);
  });
});
