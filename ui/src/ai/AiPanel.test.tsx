import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { install_fake_bridge, type FakeBridge } from '../test/fake-bridge';
import { make_container, make_row } from '../test/rows';
import { AI_LOCAL_REASONS } from '../texts';
import type { ProcessEntry } from '../types';
import { render_adviser } from '../test/adviser-harness';

const ROWS: ProcessEntry[] = [
  make_row({ pid: 11, folder: 'C:\\dev\\api', command: 'node api.js --port 3000', started_at_epoch: 100, memory_bytes: 104_857_600 }),
  make_row({ pid: 22, folder: 'C:\\dev\\api', command: 'node api.js --port 3001', started_at_epoch: 200, memory_bytes: 52_428_800, ports: [3001, 3002], cpu_percent: 0.25 }),
  make_row({ pid: 33, kind: 'python', folder: 'C:\\dev\\ml', command: 'python train.py', cpu_percent: 35, origin: 'registered' }),
  make_container({ container_id: 'feedface', name: 'db' }),
];

function bridge_with(rows: ProcessEntry[], settings: object | null = null): FakeBridge {
  if (settings !== null) localStorage.setItem('cv.ai.settings', JSON.stringify(settings));
  return install_fake_bridge()
    .reply('list_processes', rows)
    .reply('get_protected', { folders: [], pids: [] })
    .reply('load_api_key', null)
    .reply('store_api_key', null);
}

async function open_panel() {
  fireEvent.click(screen.getByText('open-panel'));
  return screen.findByTestId('ai-panel');
}

/** On fake timers: draws the page, lets its first calls settle and opens the panel. */
async function open_on_fake_clock() {
  const result = render_adviser();
  await act(async () => {
    await vi.advanceTimersByTimeAsync(0);
  });
  fireEvent.click(screen.getByText('open-panel'));
  return result;
}

const panel = () => within(screen.getByTestId('ai-panel'));
const section = (verdict: string) => screen.getByTestId('ai-panel').querySelector(`section[data-verdict="${verdict}"]`);
const item_pids = (verdict: string) =>
  [...(section(verdict)?.querySelectorAll('li') ?? [])].map((li) => Number(li.getAttribute('data-pid')));

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe('adviser panel, local mode', () => {
  it('answers 700 ms after the button from the list as it is then, and sends nothing', async () => {
    vi.useFakeTimers();
    const bridge = bridge_with(ROWS);
    await open_on_fake_clock();
    expect(panel().getByText('modo local · heurística embutida (sem chave configurada)')).toBeInTheDocument();
    fireEvent.click(panel().getByText('analisar 4 processos'));
    expect(panel().getByText('cruzando duplicados, portas e tempo ativo…')).toBeInTheDocument();

    // The list changes during the pause: the verdicts follow the new list.
    bridge.reply('list_processes', [...ROWS, make_row({ pid: 44, kind: 'ai_agent', folder: 'C:\\x', command: 'claude' })]);
    fireEvent.click(screen.getByText('refresh'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(699);
    });
    expect(section('safe')).toBeNull();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(panel().queryByText('cruzando duplicados, portas e tempo ativo…')).toBeNull();
    expect(item_pids('safe')).toEqual([11]);
    expect(item_pids('careful')).toEqual([22, 44]);
    expect(item_pids('keep')).toEqual([33]);
    expect(panel().getByText(AI_LOCAL_REASONS.redundant('22'))).toBeInTheDocument();
    expect(panel().getByText('analisar de novo')).toBeInTheDocument();
    expect(bridge.calls_of('run_ai_analysis')).toHaveLength(0);
  });

  it('starts with the safe pids marked and sends marked or single pids to the kill flow', async () => {
    vi.useFakeTimers();
    bridge_with(ROWS);
    const { kills } = await open_on_fake_clock();
    fireEvent.click(panel().getByText('analisar 4 processos'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    const tallies = [...screen.getByTestId('ai-panel').querySelectorAll('.ai-tally')].map((t) => t.textContent);
    expect(tallies).toEqual(['1seguro', '1cuidado', '1manter']);
    expect(panel().getByRole('checkbox', { name: 'PID 11' })).toHaveAttribute('aria-checked', 'true');
    expect(panel().getByRole('checkbox', { name: 'PID 11' })).toHaveTextContent('✓');
    expect(panel().getByText('1 processo marcado')).toBeInTheDocument();
    expect(panel().getByText('libera 100 MB')).toBeInTheDocument();
    expect(panel().getByText('C:\\dev\\api · 50 MB · 0.3% · :3001 :3002')).toBeInTheDocument();

    fireEvent.click(panel().getByRole('checkbox', { name: 'PID 22' }));
    expect(panel().getByText('2 processos marcados')).toBeInTheDocument();
    expect(panel().getByText('libera 150 MB')).toBeInTheDocument();
    fireEvent.click(panel().getByRole('checkbox', { name: 'PID 11' }));
    expect(panel().getByRole('checkbox', { name: 'PID 11' })).toHaveAttribute('aria-checked', 'false');
    expect(panel().getByText('1 processo marcado')).toBeInTheDocument();
    expect(panel().getByText('libera 50 MB')).toBeInTheDocument();
    fireEvent.click(panel().getByRole('checkbox', { name: 'PID 33' }));
    fireEvent.click(panel().getByText('matar marcados'));
    expect(kills.by_pids).toEqual([[22, 33]]);

    const keep_item = section('keep')!.querySelector('li')!;
    fireEvent.click(within(keep_item as HTMLElement).getByText('matar'));
    expect(kills.by_pids).toEqual([[22, 33], [33]]);

    fireEvent.click(panel().getByRole('checkbox', { name: 'PID 22' }));
    fireEvent.click(panel().getByRole('checkbox', { name: 'PID 33' }));
    expect(panel().getByText('0 processos marcados')).toBeInTheDocument();
    expect(panel().getByText('matar marcados')).toBeDisabled();
  });

  it('opens the settings from the panel and closes on its ✕ or a click outside it', async () => {
    bridge_with(ROWS);
    render_adviser();
    await open_panel();
    fireEvent.click(panel().getByText('configurar chave de API'));
    expect(screen.getByTestId('overlays')).toHaveTextContent('ai,ai_settings');
    fireEvent.click(within(screen.getByTestId('settings-modal')).getByText('cancelar'));
    fireEvent.click(panel().getByText('⚙'));
    expect(screen.getByTestId('overlays')).toHaveTextContent('ai,ai_settings');
    fireEvent.click(within(screen.getByTestId('settings-modal')).getByText('✕'));
    fireEvent.click(screen.getByTestId('ai-panel'));
    expect(screen.getByTestId('overlays')).toHaveTextContent(/^ai$/);
    fireEvent.click(screen.getByTestId('ai-panel').parentElement!);
    expect(screen.getByTestId('overlays')).toHaveTextContent(/^$/);
    await open_panel();
    fireEvent.click(panel().getByText('✕'));
    expect(screen.queryByTestId('ai-panel')).toBeNull();
  });
});

describe('adviser panel, remote mode', () => {
  const REMOTE = { provider: 'openai', model: '' };

  async function remote_panel(bridge: FakeBridge) {
    bridge.reply('load_api_key', ' sk-test ');
    const result = render_adviser();
    await open_panel();
    await waitFor(() => expect(panel().getByText('OpenAI · gpt-4.1-mini')).toBeInTheDocument());
    await waitFor(() => expect(panel().getByText('analisar 4 processos')).toBeInTheDocument());
    return result;
  }

  it('sends the snapshot of every row with a pid and the key as entered, and matches verdicts by pid', async () => {
    const bridge = bridge_with(ROWS, REMOTE).hold('run_ai_analysis');
    await remote_panel(bridge);
    fireEvent.click(panel().getByText('analisar 4 processos'));
    expect(panel().getByText('consultando …')).toBeInTheDocument();
    const [call] = bridge.calls_of('run_ai_analysis');
    expect(call?.args.provider).toBe('openai');
    expect(call?.args.apiKey).toBe(' sk-test ');
    expect(call?.args.model).toBe('');
    expect((call?.args.snapshot as { pid: number }[]).map((s) => s.pid)).toEqual([11, 22, 33]);

    await act(async () =>
      call?.resolve([
        { pid: 33, verdict: 'safe', reason: 'r33' },
        { pid: 999, verdict: 'safe', reason: 'not listed' },
        { pid: 11, verdict: 'keep', reason: 'r11' },
        { pid: 22, verdict: 'odd', reason: 'r22' },
      ]),
    );
    expect(item_pids('safe')).toEqual([33]);
    expect(item_pids('careful')).toEqual([22]);
    expect(item_pids('keep')).toEqual([11]);
    const tallies = [...screen.getByTestId('ai-panel').querySelectorAll('.ai-tally-count')].map((t) => t.textContent);
    expect(tallies).toEqual(['2', '1', '1']);
    expect(panel().queryByText('not listed')).toBeNull();
    // The unlisted safe pid is marked and counted, but frees nothing.
    expect(panel().getByText('2 processos marcados')).toBeInTheDocument();
  });

  it('shows nothing below the buttons when no verdict names a listed row', async () => {
    const bridge = bridge_with(ROWS, REMOTE).reply('run_ai_analysis', [{ pid: 999, verdict: 'safe', reason: 'x' }]);
    await remote_panel(bridge);
    fireEvent.click(panel().getByText('analisar 4 processos'));
    await waitFor(() => expect(panel().getByText('analisar de novo')).toBeInTheDocument());
    expect(screen.getByTestId('ai-panel').querySelector('.ai-tallies')).toBeNull();
    expect(panel().queryByText('matar marcados')).toBeNull();
  });

  it('shows the error text as text and hides earlier verdicts; the next success replaces them', async () => {
    const bridge = bridge_with(ROWS, REMOTE).reply('run_ai_analysis', [
      { pid: 11, verdict: 'safe', reason: '<b>bold</b><img src=x onerror="window.__owned=1">' },
    ]);
    await remote_panel(bridge);
    fireEvent.click(panel().getByText('analisar 4 processos'));
    await waitFor(() => expect(item_pids('safe')).toEqual([11]));
    expect(panel().getByText('<b>bold</b><img src=x onerror="window.__owned=1">')).toBeInTheDocument();
    expect(screen.getByTestId('ai-panel').querySelector('img, b')).toBeNull();

    bridge.fail('run_ai_analysis', 'resposta HTTP 401 <script>x</script>');
    fireEvent.click(panel().getByText('analisar de novo'));
    expect(await panel().findByRole('alert')).toHaveTextContent('resposta HTTP 401 <script>x</script>');
    expect(screen.getByTestId('ai-panel').querySelector('script')).toBeNull();
    expect(section('safe')).toBeNull();
    expect(panel().getByText('analisar de novo')).toBeInTheDocument();

    bridge.reply('run_ai_analysis', [{ pid: 22, verdict: 'keep', reason: 'fine' }]);
    fireEvent.click(panel().getByText('analisar de novo'));
    await waitFor(() => expect(item_pids('keep')).toEqual([22]));
    expect(panel().queryByRole('alert')).toBeNull();
  });

  it('fills the panel only with the latest run, never with one that answers after a newer run or after closing', async () => {
    const bridge = bridge_with(ROWS, REMOTE).hold('run_ai_analysis');
    await remote_panel(bridge);
    fireEvent.click(panel().getByText('analisar 4 processos'));
    fireEvent.click(panel().getByText('analisar 4 processos'));
    const [first, second] = bridge.calls_of('run_ai_analysis');
    await act(async () => second?.resolve([{ pid: 22, verdict: 'keep', reason: 'second' }]));
    await act(async () => first?.resolve([{ pid: 11, verdict: 'safe', reason: 'first' }]));
    expect(panel().getByText('second')).toBeInTheDocument();
    expect(panel().queryByText('first')).toBeNull();

    // A newer run fails, then the older one succeeds: the failure stands.
    fireEvent.click(panel().getByText('analisar de novo'));
    fireEvent.click(panel().getByText('analisar de novo'));
    const [, , third, fourth] = bridge.calls_of('run_ai_analysis');
    await act(async () => fourth?.reject('falhou'));
    await act(async () => third?.resolve([{ pid: 11, verdict: 'safe', reason: 'third' }]));
    expect(panel().getByRole('alert')).toHaveTextContent('falhou');
    expect(panel().queryByText('third')).toBeNull();

    // Closed with a run in flight: the reopened panel starts afresh and stays so.
    fireEvent.click(panel().getByText('analisar de novo'));
    fireEvent.click(panel().getByText('✕'));
    await open_panel();
    const fifth = bridge.calls_of('run_ai_analysis')[4];
    await act(async () => fifth?.resolve([{ pid: 11, verdict: 'safe', reason: 'late' }]));
    expect(panel().queryByText('late')).toBeNull();
    expect(panel().getByText('analisar 4 processos')).toBeInTheDocument();
  });

  it('treats a blank key as the local mode and switches mode when the settings are saved', async () => {
    vi.useFakeTimers();
    const bridge = bridge_with(ROWS, { provider: 'openrouter', model: 'm' }).reply('load_api_key', '   ');
    await open_on_fake_clock();
    expect(panel().getByText('modo local · heurística embutida (sem chave configurada)')).toBeInTheDocument();
    fireEvent.click(panel().getByText('analisar 4 processos'));
    await act(async () => {
      await vi.advanceTimersByTimeAsync(700);
    });
    expect(bridge.calls_of('run_ai_analysis')).toHaveLength(0);

    fireEvent.click(panel().getByText('⚙'));
    const modal = within(screen.getByTestId('settings-modal'));
    fireEvent.change(modal.getByLabelText('chave de api'), { target: { value: 'sk-or-1' } });
    fireEvent.click(modal.getByText('salvar'));
    expect(panel().getByText('OpenRouter · m')).toBeInTheDocument();
    expect(panel().queryByText('configurar chave de API')).toBeNull();
  });
});
