import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { type OverlayOf, PageContext, type PageApi } from '../state';
import { type FakeBridge, install_fake_bridge } from '../test/fake-bridge';
import { make_container, make_row } from '../test/rows';
import { set_page_visibility } from '../test/visibility';
import { log_lines } from './lines';
import { LogView } from './LogView';
import { log_overlay } from './overlay';

describe('log_lines', () => {
  it.each([
    { text: 'a\nb\n', lines: ['a', 'b'] },
    { text: 'a\n\n\nb', lines: ['a', 'b'] },
    { text: '\n\n', lines: [] },
    { text: '', lines: [] },
    { text: '  indented  \n\r', lines: ['  indented  ', '\r'] },
  ])('$text', ({ text, lines }) => {
    const got = log_lines(text);
    expect(got.map((l) => l.text)).toEqual(lines);
    expect(got.map((l) => l.n)).toEqual(lines.map((_, i) => i + 1));
  });
});

const ROW = make_row({ pid: 7, folder: 'C:\\dev\\web', command: 'npm run dev', log_path: 'C:\\logs\\web.log' });

let bridge: FakeBridge;
let close_overlay: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  bridge = install_fake_bridge().hold('tail_log');
  close_overlay = vi.fn();
});

afterEach(async () => {
  await set_page_visibility('visible');
  vi.useRealTimers();
});

function Page({ overlay }: { overlay: OverlayOf<'log'> }) {
  const page = { close_overlay } as unknown as PageApi;
  return (
    <PageContext.Provider value={page}>
      <LogView overlay={overlay} />
    </PageContext.Provider>
  );
}

const flush = () => act(async () => {});
const tick = (ms: number) => act(async () => void vi.advanceTimersByTime(ms));
const body = () => screen.getByTestId('log-terminal').querySelector('.log-body')!.textContent;
const footer = () => screen.getByTestId('log-terminal').querySelector('.log-foot')!.textContent;

describe('LogView', () => {
  it('shows the header and reads 300 lines at once, then every 3 s', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    expect(screen.getByText('C:\\dev\\web · npm run dev')).toBeInTheDocument();
    expect(screen.getByText('C:\\logs\\web.log')).toBeInTheDocument();
    expect(screen.getByText('tail -f · seguindo')).toBeInTheDocument();
    expect(bridge.calls_of('tail_log').map((c) => c.args)).toEqual([{ path: 'C:\\logs\\web.log', lines: 300 }]);
    await tick(2_999);
    expect(bridge.calls_of('tail_log')).toHaveLength(1);
    await tick(1);
    await tick(3_000);
    // Not chained: the first calls are still unanswered.
    expect(bridge.pending('tail_log')).toHaveLength(3);
  });

  it('reads nothing while the page is hidden and reads at once when it is seen again', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    await set_page_visibility('hidden');
    await tick(30_000);
    expect(bridge.calls_of('tail_log')).toHaveLength(1);
    await set_page_visibility('visible');
    expect(bridge.calls_of('tail_log')).toHaveLength(2);
    await tick(3_000);
    expect(bridge.calls_of('tail_log')).toHaveLength(3);
  });

  it('numbers the non-empty lines, and shows "(log vazio)" for a log of line ends', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    expect(body()).toBe('(log vazio)');
    await act(async () => bridge.pending('tail_log')[0]!.resolve('first\n\n  second  \n'));
    const lines = [...document.querySelectorAll('.log-line')].map((l) => [
      l.querySelector('.log-n')!.textContent,
      l.querySelector('.log-text')!.textContent,
    ]);
    expect(lines).toEqual([['1', 'first'], ['2', '  second  ']]);
    expect(footer()).toBe('2 linhas · PID 7esperando novas linhas…');

    await tick(3_000);
    await act(async () => bridge.pending('tail_log')[0]!.resolve('\n\n'));
    expect(body()).toBe('(log vazio)');
    expect(footer()).toMatch(/^0 linhas · PID 7/);
  });

  it('shows a failure above the lines kept, and the next answer clears it', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    await act(async () => bridge.pending('tail_log')[0]!.resolve('a\nb'));
    await tick(3_000);
    await act(async () => bridge.pending('tail_log')[0]!.reject('O sistema não pode encontrar o arquivo especificado. (os error 2)'));
    expect(body()).toBe('Erro ao ler log: O sistema não pode encontrar o arquivo especificado. (os error 2)1a2b');
    expect(footer()).toMatch(/^2 linhas/);
    await tick(3_000);
    await act(async () => bridge.pending('tail_log')[0]!.resolve('c'));
    expect(body()).toBe('1c');
  });

  it('applies answers as they arrive: the last to arrive wins', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    await tick(3_000);
    const [slow, fast] = bridge.pending('tail_log');
    await act(async () => fast!.resolve('newer'));
    await act(async () => slow!.resolve('older'));
    expect(body()).toBe('1older');
  });

  it('stops reading when closed and drops late answers, also in the next opening', async () => {
    const first = log_overlay(ROW)!;
    const { rerender, unmount } = render(<Page overlay={first} />);
    const early = bridge.pending('tail_log')[0]!;
    // Opened again for the same file before the first answer came.
    rerender(<Page overlay={{ ...first }} />);
    await flush();
    expect(bridge.calls_of('tail_log')).toHaveLength(2);
    await act(async () => early.resolve('from the first opening'));
    expect(body()).toBe('(log vazio)');

    unmount();
    await tick(9_000);
    expect(bridge.calls_of('tail_log')).toHaveLength(2);
  });

  it('closes on ✕ only; a click on the backdrop does nothing', async () => {
    render(<Page overlay={log_overlay(make_container({ log_path: 'x.log', container_id: 'abc' }))!} />);
    fireEvent.click(screen.getByTestId('log-terminal').parentElement!);
    expect(close_overlay).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'fechar' }));
    expect(close_overlay).toHaveBeenCalledWith('log');
    expect(footer()).toMatch(/^0 linhas · PID abc/);
  });

  it('shows log lines as text', async () => {
    render(<Page overlay={log_overlay(ROW)!} />);
    await act(async () => bridge.pending('tail_log')[0]!.resolve('<script>alert(1)</script>\n<b>x</b>'));
    expect(screen.getByText('<script>alert(1)</script>')).toBeInTheDocument();
    expect(document.querySelector('.log-body script, .log-body b')).toBeNull();
  });
});

describe('log_overlay', () => {
  it('is null for a row without a log', () => {
    expect(log_overlay(make_row({ log_path: null }))).toBeNull();
  });
});
