import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { make_container, make_row } from '../test/rows';
import { set_page_visibility } from '../test/visibility';
import { PROFILES_KEY } from './profiles';
import { render_screen, settle } from './test-harness';

const MB = 1_048_576;

async function advance(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function text_of(selector: string): string {
  const el = document.querySelector(selector);
  if (!el) throw new Error(`no ${selector}`);
  return el.textContent ?? '';
}

const button = (name: string | RegExp) => screen.getByRole('button', { name });

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(async () => {
  await set_page_visibility('visible');
  vi.useRealTimers();
});

describe('start-up and refresh', () => {
  it('asks for the list and the protected list once at start, then the list every 4 s', async () => {
    const { bridge } = await render_screen({ rows: [make_row({ pid: 1 })] });
    expect(bridge.calls_of('list_processes')).toHaveLength(1);
    expect(bridge.calls_of('get_protected')).toHaveLength(1);
    expect(bridge.calls_of('list_processes')[0]?.args).toEqual({});
    expect(text_of('.brand-version')).toBe('v0.2.0');
    await advance(3_999);
    expect(bridge.calls_of('list_processes')).toHaveLength(1);
    await advance(1);
    expect(bridge.calls_of('list_processes')).toHaveLength(2);
    await advance(8_000);
    expect(bridge.calls_of('list_processes')).toHaveLength(4);
    expect(bridge.calls_of('get_protected')).toHaveLength(1);
  });

  it('stops with the switch off; on again, the first call comes 4 s later, not at once', async () => {
    const { bridge } = await render_screen();
    const auto = screen.getByRole('switch', { name: 'auto 4s' });
    fireEvent.click(auto);
    expect(auto).toHaveAttribute('aria-checked', 'false');
    expect(text_of('.status-bar')).toContain('auto-refresh pausado');
    await advance(12_000);
    expect(bridge.calls_of('list_processes')).toHaveLength(1);
    fireEvent.click(auto);
    expect(text_of('.status-bar')).toContain('atualizado agora');
    await advance(3_999);
    expect(bridge.calls_of('list_processes')).toHaveLength(1);
    await advance(1);
    expect(bridge.calls_of('list_processes')).toHaveLength(2);
  });

  it('pauses the refresh and the ages while the page is hidden; seen again, both catch up at once', async () => {
    const started = Math.floor(Date.now() / 1000) - 10;
    const { bridge } = await render_screen({ rows: [make_row({ pid: 1, started_at_epoch: started })] });
    const age = () => text_of('.process-row .c-uptime');
    const before = age();
    await advance(2_000);
    expect(age()).not.toBe(before);
    await set_page_visibility('hidden');
    const hidden_age = age();
    await advance(60_000);
    expect(bridge.calls_of('list_processes')).toHaveLength(1);
    expect(age()).toBe(hidden_age);
    await set_page_visibility('visible');
    expect(bridge.calls_of('list_processes')).toHaveLength(2);
    expect(age()).not.toBe(hidden_age);
    await advance(4_000);
    expect(bridge.calls_of('list_processes')).toHaveLength(3);
    // with the switch off, being seen again asks for nothing
    fireEvent.click(screen.getByRole('switch', { name: 'auto 4s' }));
    await set_page_visibility('hidden');
    await set_page_visibility('visible');
    await advance(8_000);
    expect(bridge.calls_of('list_processes')).toHaveLength(3);
  });

  it('shows the list of the call that answered last when calls overlap', async () => {
    const { bridge, page } = await render_screen({ bridge: (b) => b.hold('list_processes') });
    await advance(4_000);
    const [first, second] = bridge.pending('list_processes');
    expect(first && second).toBeTruthy();
    second?.resolve([make_row({ pid: 222, folder: 'C:\\dev\\second' })]);
    await settle();
    expect(page().rows.map((r) => r.pid)).toEqual([222]);
    first?.resolve([make_row({ pid: 111, folder: 'C:\\dev\\first' })]);
    await settle();
    expect(page().rows.map((r) => r.pid)).toEqual([111]);
    expect(screen.getByText('first')).toBeInTheDocument();
    expect(screen.queryByText('second')).toBeNull();
  });

  it('keeps the rows under the error banner after a failed refresh; the next success clears it', async () => {
    let fail = false;
    const { bridge } = await render_screen({
      bridge: (b) =>
        b.on('list_processes', () => {
          if (fail) throw 'falha ao executar netstat (os error 5)';
          return [make_row({ pid: 7, folder: 'C:\\dev\\kept' })];
        }),
    });
    fail = true;
    await advance(4_000);
    expect(screen.getByRole('alert')).toHaveTextContent('Erro: falha ao executar netstat (os error 5)');
    expect(screen.getByText('kept')).toBeInTheDocument();
    fail = false;
    await advance(4_000);
    expect(screen.queryByRole('alert')).toBeNull();
    expect(bridge.calls_of('list_processes')).toHaveLength(3);
  });

  it('leaves the protected copy empty and shows nothing when get_protected fails', async () => {
    const { page } = await render_screen({
      rows: [make_row({ pid: 5 })],
      bridge: (b) => b.fail('get_protected', 'arquivo ilegível'),
    });
    expect(page().protectedList).toEqual({ folders: [], pids: [] });
    expect(screen.queryByRole('alert')).toBeNull();
  });

  it('shows no version when the shell does not answer it', async () => {
    await render_screen({ bridge: (b) => b.fail('app.version', 'negado') });
    expect(document.querySelector('.brand-version')).toBeNull();
    expect(text_of('.titlebar')).toContain('corvane');
  });
});

describe('empty states', () => {
  it('shows nothing while the first list is loading, then the empty-machine state', async () => {
    const { bridge } = await render_screen({ bridge: (b) => b.hold('list_processes') });
    expect(document.querySelector('.empty-state')).toBeNull();
    bridge.pending('list_processes')[0]?.resolve([]);
    await settle();
    expect(text_of('.empty-state')).toContain('∅');
    expect(screen.getByText('Nada rodando nesta máquina')).toBeInTheDocument();
    expect(screen.queryByRole('button', { name: 'limpar filtros' })).toBeNull();
    // hidden again during each refresh of an empty list
    await advance(4_000);
    expect(document.querySelector('.empty-state')).toBeNull();
  });

  it('a chip left on when its kind leaves the list hides the rest; "limpar filtros" clears it', async () => {
    let rows = [make_row({ pid: 1, kind: 'python' }), make_row({ pid: 2, kind: 'node' })];
    await render_screen({ bridge: (b) => b.on('list_processes', () => rows) });
    fireEvent.click(screen.getByRole('button', { name: /Python/ }));
    rows = [make_row({ pid: 2, kind: 'node' })];
    await advance(4_000);
    expect(screen.queryByRole('button', { name: /Python/ })).toBeNull();
    expect(screen.getByText('Nenhum processo bate com o filtro')).toBeInTheDocument();
    expect(
      screen.getByText('Ajuste a busca ou remova os chips de categoria para ver os 1 processos ativos.'),
    ).toBeInTheDocument();
    expect(text_of('.empty-state')).toContain('0');
    fireEvent.click(button('limpar filtros'));
    expect(screen.queryByText('Nenhum processo bate com o filtro')).toBeNull();
    expect(document.querySelectorAll('.process-row')).toHaveLength(1);
  });
});

describe('toolbar and filter', () => {
  const rows = [
    make_row({ pid: 1, kind: 'node' }),
    make_row({ pid: 2, kind: 'node' }),
    make_row({ pid: 3, kind: 'python', folder: 'C:\\dev\\py' }),
    make_container(),
    make_row({ pid: 4, kind: 'bun', folder: 'C:\\dev\\odd' }),
  ];

  it('shows a chip per known kind present, in kind order, with the whole list count', async () => {
    await render_screen({ rows });
    const chips = [...document.querySelectorAll('.chip')].map((c) => c.textContent);
    expect(chips).toEqual(['Docker1', 'Node2', 'Python1']);
    fireEvent.click(button(/Python/));
    expect(button(/Python/)).toHaveAttribute('aria-pressed', 'true');
    // counts stay those of the whole list
    expect(button(/Node/).textContent).toBe('Node2');
    expect(button('matar filtrados (1)')).toBeInTheDocument();
  });

  it('filters by the query; a query of blanks filters nothing yet reads "matar filtrados"', async () => {
    await render_screen({ rows });
    expect(button('matar todos (5)')).toBeInTheDocument();
    const search = screen.getByPlaceholderText('pasta, comando, porta ou PID');
    fireEvent.change(search, { target: { value: '   ' } });
    expect(button('matar filtrados (5)')).toBeInTheDocument();
    fireEvent.change(search, { target: { value: 'py' } });
    expect(button('matar filtrados (1)')).toBeInTheDocument();
  });

  it('opens the history, AI and settings overlays from their buttons', async () => {
    const { page } = await render_screen({ rows });
    fireEvent.click(button('analisar com IA'));
    fireEvent.click(button('histórico de kills'));
    fireEvent.click(button('configurar IA'));
    expect(page().overlays.map((o) => o.kind)).toEqual(['ai', 'history', 'ai_settings']);
    expect(button('histórico de kills')).toHaveAttribute('title', 'histórico de kills');
  });

  it('asks the shell for its window actions from the title bar', async () => {
    const { bridge } = await render_screen({
      bridge: (b) => b.reply('window.minimize', null).reply('window.toggle_maximize', null).reply('window.close', null).reply('window.start_dragging', null),
    });
    fireEvent.click(button('Minimizar'));
    fireEvent.click(button('Maximizar'));
    fireEvent.click(button('Ocultar na bandeja do sistema'));
    const bar = document.querySelector('.titlebar') as HTMLElement;
    fireEvent.mouseDown(bar, { button: 0, detail: 1 });
    fireEvent.mouseDown(bar, { button: 0, detail: 2 });
    // a press on a child of the bar does not move the window
    fireEvent.mouseDown(document.querySelector('.brand-name') as HTMLElement, { button: 0, detail: 1 });
    expect(bridge.calls.map((c) => c.name).filter((n) => n.startsWith('window.'))).toEqual([
      'window.minimize',
      'window.toggle_maximize',
      'window.close',
      'window.start_dragging',
      'window.toggle_maximize',
    ]);
    expect(button('Ocultar na bandeja do sistema')).toHaveAttribute(
      'title',
      'Ocultar na bandeja. Para encerrar, use Sair no ícone ao lado do relógio.',
    );
  });
});

describe('selection, pill and banners', () => {
  const now_s = 1_700_000_000;
  const rows = [
    make_row({ pid: 1, command: 'node server.js --port 3000', started_at_epoch: now_s - 100, memory_bytes: 100 * MB }),
    make_row({ pid: 2, command: 'node server.js --port 3001', started_at_epoch: now_s - 50, memory_bytes: 200 * MB }),
    make_row({ pid: 3, command: 'python x.py', kind: 'python', folder: 'C:\\dev\\py', memory_bytes: 50 * MB }),
  ];

  it('"selecionar todos" toggles every filtered row and its label follows', async () => {
    const { page } = await render_screen({ rows });
    fireEvent.click(button('selecionar todos'));
    expect([...page().selection]).toEqual(['proc-1', 'proc-2', 'proc-3']);
    expect(text_of('.selection-pill')).toContain('3 selecionados · 350 MB');
    fireEvent.click(button('deselecionar todos'));
    expect(page().selection.size).toBe(0);
    expect(document.querySelector('.selection-pill')).toBeNull();
  });

  it('with no filtered row, "selecionar todos" does nothing', async () => {
    const { page } = await render_screen({ rows });
    fireEvent.change(screen.getByPlaceholderText('pasta, comando, porta ou PID'), { target: { value: 'nothing-like-this' } });
    fireEvent.click(button('selecionar todos'));
    expect(page().selection.size).toBe(0);
    expect(button('selecionar todos')).toBeInTheDocument();
  });

  it('the pill counts ids that left the list and sums only listed rows', async () => {
    let list = rows;
    const { page } = await render_screen({ bridge: (b) => b.on('list_processes', () => list) });
    fireEvent.click(button('selecionar todos'));
    list = rows.slice(1);
    await advance(4_000);
    expect(text_of('.selection-pill')).toContain('3 selecionados · 250 MB');
    // a returning row shows as selected again
    list = rows;
    await advance(4_000);
    expect(document.querySelector('[data-id="proc-1"]')).toHaveAttribute('aria-selected', 'true');
    fireEvent.click(within(document.querySelector('.selection-pill') as HTMLElement).getByRole('button', { name: '✕' }));
    expect(page().selection.size).toBe(0);
  });

  it('shows the duplicate banner, selects the duplicates with a toast that leaves after 2.4 s', async () => {
    const { page } = await render_screen({ rows });
    expect(text_of('.dup-banner')).toContain('1 pasta com instâncias duplicadas da mesma app');
    expect(text_of('.dup-banner')).toContain('1 processo repete um comando que já está rodando · prendendo 100 MB');
    fireEvent.click(button('selecionar duplicados'));
    expect([...page().selection]).toEqual(['proc-1']);
    expect(screen.getByRole('status')).toHaveTextContent('1 duplicado(s) selecionado(s)');
    await advance(2_399);
    expect(screen.getByRole('status')).toBeInTheDocument();
    await advance(1);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('a new toast replaces the shown one and restarts its timer', async () => {
    const { page } = await render_screen({ rows });
    act(() => page().show_toast('primeiro'));
    await advance(2_000);
    act(() => page().show_toast('segundo'));
    await advance(2_000);
    expect(screen.getByRole('status')).toHaveTextContent('segundo');
    await advance(400);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('keeps a toast while the pointer rests on it, so its tooltip can be read; it leaves 2.4 s after the pointer does', async () => {
    const { page } = await render_screen({ rows });
    act(() => page().show_toast('1 de 2 não encerrado: recusado', { error: true, detail: 'node (PID 1): recusado' }));
    const toast = screen.getByRole('alert');
    expect(toast).toHaveClass('toast toast-error');
    expect(toast).toHaveAttribute('title', 'node (PID 1): recusado');
    fireEvent.mouseEnter(toast);
    await advance(10_000);
    expect(screen.getByRole('alert')).toBe(toast);
    // A new text while the pointer rests there stays too.
    act(() => page().show_toast('segundo'));
    await advance(10_000);
    expect(screen.getByRole('status')).toHaveTextContent('segundo');
    fireEvent.mouseLeave(screen.getByRole('status'));
    await advance(2_399);
    expect(screen.getByRole('status')).toHaveAttribute('title', 'segundo');
    await advance(1);
    expect(screen.queryByRole('status')).toBeNull();
  });

  it('uses plural forms in the banner for several folders and rows', async () => {
    const twice = (folder: string, base: number) => [
      make_row({ pid: base, folder, command: 'node a.js', started_at_epoch: 1 }),
      make_row({ pid: base + 1, folder, command: 'node a.js', started_at_epoch: 2 }),
    ];
    await render_screen({ rows: [...twice('C:\\a', 10), ...twice('C:\\b', 20)] });
    expect(text_of('.dup-title')).toBe('2 pastas com instâncias duplicadas da mesma app');
    expect(text_of('.dup-body')).toContain('2 processos repetem um comando');
  });

  it('counts the status bar over the whole list, not the filtered rows', async () => {
    await render_screen({ rows: [...rows, make_row({ pid: 9, origin: 'registered', folder: 'C:\\r', memory_bytes: null })] });
    fireEvent.change(screen.getByPlaceholderText('pasta, comando, porta ou PID'), { target: { value: 'py' } });
    expect(text_of('.status-bar')).toContain('4 processos · 3 pastas · 350 MB');
    expect(text_of('.status-bar')).toContain('1 registrados · 3 órfãos · 1 duplicados');
  });
});

describe('kill requests', () => {
  const rows = [
    make_row({ pid: 1, command: 'node a.js --port 3000', started_at_epoch: 10 }),
    make_row({ pid: 2, command: 'node a.js --port 3001', started_at_epoch: 20 }),
    make_row({ pid: 3, kind: 'python', command: 'python b.py', folder: 'C:\\dev\\py' }),
  ];

  it('hands each button its rows, title and button text', async () => {
    const { kills } = await render_screen({ rows });
    fireEvent.click(button('matar todos (3)'));
    fireEvent.click(button('matar 1'));
    fireEvent.click(button(/Python/));
    fireEvent.click(button('matar filtrados (1)'));
    expect(kills).toEqual([
      { ids: ['proc-1', 'proc-2', 'proc-3'], title: 'Matar 3 processos?', button: 'matar 3' },
      { ids: ['proc-1'], title: 'Matar 1 instância redundante?', button: 'matar duplicados' },
      { ids: ['proc-3'], title: 'Matar 1 processo?', button: 'matar 1' },
    ]);
  });

  it('kills the selection from the pill and from Delete, in the order the ids entered it', async () => {
    const { kills } = await render_screen({ rows });
    const box = (id: string) =>
      within(document.querySelector(`[data-id="${id}"]`) as HTMLElement).getByRole('button', { name: 'selecionar' });
    fireEvent.click(box('proc-3'));
    fireEvent.click(box('proc-1'));
    fireEvent.click(within(document.querySelector('.selection-pill') as HTMLElement).getByRole('button', { name: 'matar' }));
    fireEvent.keyDown(document.body, { key: 'Delete' });
    fireEvent.keyDown(document.body, { key: 'Backspace' });
    const expected = { ids: ['proc-3', 'proc-1'], title: 'Matar 2 selecionados?', button: 'matar selecionados' };
    expect(kills).toEqual([expected, expected, expected]);
  });
});

describe('keyboard', () => {
  const rows = [make_row({ pid: 1 }), make_row({ pid: 2, kind: 'python', folder: 'C:\\py' })];

  it('"/" focuses the search without typing; Ctrl+A and Cmd+A toggle the filtered rows', async () => {
    const { page } = await render_screen({ rows });
    const search = screen.getByPlaceholderText('pasta, comando, porta ou PID');
    const slash = fireEvent.keyDown(document.body, { key: '/' });
    expect(slash).toBe(false); // default prevented: the "/" is not typed
    expect(document.activeElement).toBe(search);
    // while typing, Ctrl+A is the field's own
    expect(fireEvent.keyDown(search, { key: 'a', ctrlKey: true })).toBe(true);
    expect(page().selection.size).toBe(0);
    search.blur();
    fireEvent.click(button(/Python/));
    expect(fireEvent.keyDown(document.body, { key: 'A', ctrlKey: true })).toBe(false);
    expect([...page().selection]).toEqual(['proc-2']);
    fireEvent.keyDown(document.body, { key: 'a', metaKey: true });
    expect(page().selection.size).toBe(0);
  });

  it('Delete while the search field has the focus edits the text and asks nothing', async () => {
    const { kills, page } = await render_screen({ rows });
    act(() => page().setSelection(new Set(['proc-1'])));
    const search = screen.getByPlaceholderText('pasta, comando, porta ou PID');
    search.focus();
    expect(fireEvent.keyDown(search, { key: 'Delete' })).toBe(true);
    expect(fireEvent.keyDown(search, { key: 'Backspace' })).toBe(true);
    expect(kills).toEqual([]);
    // with nothing selected, Delete asks nothing but still keeps the browser from going back
    act(() => page().setSelection(new Set()));
    search.blur();
    expect(fireEvent.keyDown(document.body, { key: 'Backspace' })).toBe(false);
    expect(kills).toEqual([]);
  });

  it('Escape closes one overlay per press in the fixed order, whatever the opening order, also while typing', async () => {
    const { page } = await render_screen({ rows });
    const row = page().rows[0]!;
    // Opened in an order unlike the closing one, so that no pair of the order can swap unseen.
    act(() => {
      page().open_overlay({ kind: 'drawer', id: row.id, row });
      page().open_overlay({ kind: 'ai_settings' });
      page().open_overlay({ kind: 'log', path: 'C:\\dev\\web\\.dev-registry.log', title: 'web · npm run dev', row });
      page().open_overlay({ kind: 'confirm', pending: { ids: [row.id], title: 't', body: 'b', button: 'k', items: [], more_text: null } });
      page().open_overlay({ kind: 'ai' });
      page().open_overlay({ kind: 'history' });
    });
    const open = () => page().overlays.map((o) => o.kind).sort();
    expect(open()).toEqual(['ai', 'ai_settings', 'confirm', 'drawer', 'history', 'log']);
    const search = screen.getByPlaceholderText('pasta, comando, porta ou PID');
    // What stays open after each press: the dialog goes first, then the history, the AI
    // settings, the adviser, the log view and the drawer; a press with nothing open does nothing.
    const after_each_press = [
      ['ai', 'ai_settings', 'drawer', 'history', 'log'],
      ['ai', 'ai_settings', 'drawer', 'log'],
      ['ai', 'drawer', 'log'],
      ['drawer', 'log'],
      ['drawer'],
      [],
      [],
    ];
    for (const [i, kinds] of after_each_press.entries()) {
      // the first press comes while typing in the search field
      fireEvent.keyDown(i === 0 ? search : document.body, { key: 'Escape' });
      expect(open()).toEqual(kinds);
    }
  });
});

describe('profiles', () => {
  const rows = [make_row({ pid: 1, kind: 'node' }), make_row({ pid: 2, kind: 'python', folder: 'C:\\py' })];

  function stored() {
    return JSON.parse(localStorage.getItem(PROFILES_KEY) ?? 'null') as unknown;
  }

  it('saves the chips in the order turned on and the query untrimmed; applies and removes', async () => {
    vi.setSystemTime(1_750_000_000_123);
    await render_screen({ rows });
    fireEvent.click(button(/Python/));
    fireEvent.click(button(/Node/));
    fireEvent.change(screen.getByPlaceholderText('pasta, comando, porta ou PID'), { target: { value: ' dev ' } });
    fireEvent.click(button('+ salvar filtro atual'));
    const name = screen.getByPlaceholderText('nome do perfil');
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: '  web stack ' } });
    fireEvent.keyDown(name, { key: 'Enter' });
    expect(screen.getByRole('status')).toHaveTextContent('perfil "web stack" salvo');
    expect(screen.queryByPlaceholderText('nome do perfil')).toBeNull();
    const saved = stored() as { id: string; name: string; kindFilter: string[]; query: string }[];
    expect(saved).toHaveLength(1);
    expect(saved[0]).toMatchObject({ name: 'web stack', kindFilter: ['python', 'node'], query: ' dev ' });
    expect(saved[0]?.id).toMatch(/^profile-1750000000123-[0-9a-z]{1,6}$/);

    fireEvent.click(button(/Python/));
    fireEvent.click(button(/Node/));
    fireEvent.change(screen.getByPlaceholderText('pasta, comando, porta ou PID'), { target: { value: '' } });
    fireEvent.click(button('web stack'));
    expect(screen.getByPlaceholderText('pasta, comando, porta ou PID')).toHaveValue(' dev ');
    expect(button(/Python/)).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('status')).toHaveTextContent('perfil "web stack" aplicado');

    fireEvent.click(button('remover perfil'));
    expect(screen.queryByRole('button', { name: 'web stack' })).toBeNull();
    expect(stored()).toEqual([]);
  });

  it('does nothing for a name of blanks; Escape closes and empties the field', async () => {
    await render_screen({ rows });
    fireEvent.click(button('+ salvar filtro atual'));
    const name = screen.getByPlaceholderText('nome do perfil');
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(button('salvar'));
    expect(screen.getByPlaceholderText('nome do perfil')).toBeInTheDocument();
    expect(localStorage.getItem(PROFILES_KEY)).toBeNull();
    fireEvent.change(name, { target: { value: 'x' } });
    fireEvent.keyDown(name, { key: 'Escape' });
    fireEvent.click(button('+ salvar filtro atual'));
    expect(screen.getByPlaceholderText('nome do perfil')).toHaveValue('');
  });

  it('reads stored profiles at start; applying one whose kinds are absent hides every row', async () => {
    localStorage.setItem(
      PROFILES_KEY,
      JSON.stringify([{ id: 'profile-1-a', name: 'containers', kindFilter: ['docker'], query: '' }]),
    );
    await render_screen({ rows });
    fireEvent.click(button('containers'));
    expect(screen.getByText('Nenhum processo bate com o filtro')).toBeInTheDocument();
  });

  it('starts with no profiles when the stored value is not a list, and keeps working', async () => {
    localStorage.setItem(PROFILES_KEY, '{"name":"x"}');
    await render_screen({ rows });
    expect(document.querySelectorAll('.profile-chip')).toHaveLength(0);
    fireEvent.click(button('+ salvar filtro atual'));
    fireEvent.change(screen.getByPlaceholderText('nome do perfil'), { target: { value: 'novo' } });
    fireEvent.click(button('salvar'));
    expect((stored() as unknown[]).length).toBe(1);
  });
});

describe('clock', () => {
  it('advances the ages every second, containers keeping their label', async () => {
    vi.setSystemTime(1_700_000_059_500);
    await render_screen({ rows: [make_row({ pid: 1, started_at_epoch: 1_700_000_000 }), make_container()] });
    const ages = () => [...document.querySelectorAll('.process-row .age')].map((e) => e.textContent);
    expect(ages()).toEqual(['59s', 'Up 2 hours']);
    await advance(1_000);
    expect(ages()).toEqual(['1m 0s', 'Up 2 hours']);
    // a refresh that brings the same row draws the current age too
    await advance(3_000);
    expect(ages()).toEqual(['1m 3s', 'Up 2 hours']);
  });
});

/** The elements whose attributes, children or text change while `during` runs. */
async function changes_during(during: () => Promise<void>): Promise<Element[]> {
  const changed = new Set<Element>();
  const observer = new MutationObserver((records) => {
    for (const record of records) {
      const el = record.target instanceof Element ? record.target : record.target.parentElement;
      if (el !== null) changed.add(el);
    }
  });
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  await during();
  observer.disconnect();
  return [...changed];
}

const classes = (elements: Element[]) => elements.map((e) => e.className).sort();

describe('what a tick and a refresh draw again', () => {
  const now_s = 1_700_000_100;
  const rows = (cpu: number) => [
    make_row({ id: 'a', pid: 1, folder: 'C:\\dev\\a', started_at_epoch: now_s - 30, cpu_percent: cpu, memory_bytes: 40 * MB }),
    make_row({ id: 'b', pid: 2, folder: 'C:\\dev\\a', started_at_epoch: now_s - 7_200, cpu_percent: 1, memory_bytes: 50 * MB }),
  ];

  it('a second of the clock changes the ages that move and the pulsing dot, nothing else', async () => {
    vi.setSystemTime(now_s * 1000 + 100);
    await render_screen({ rows: rows(1) });
    const dot = document.querySelector('.auto-dot');
    expect(dot).not.toHaveClass('dim');
    const changed = await changes_during(() => advance(1_000));
    // the two-hour age reads "2h 0m" until the next minute
    expect(classes(changed)).toEqual(['auto-dot dim', 'cell c-uptime mono age']);
    expect(dot).toHaveClass('dim');
    await advance(1_000);
    expect(dot).not.toHaveClass('dim');
  });

  it('the age cell keeps its text node: only the text is drawn again', async () => {
    vi.setSystemTime(now_s * 1000 + 100);
    await render_screen({ rows: rows(1) });
    const cell = document.querySelector('.process-row .age')!;
    const node = cell.firstChild;
    expect(cell.textContent).toBe('30s');
    await advance(1_000);
    expect(cell.textContent).toBe('31s');
    expect(cell.firstChild).toBe(node);
  });

  it('a refresh that only moves figures leaves the toolbar, the view row and the title bar as they are', async () => {
    vi.setSystemTime(now_s * 1000 + 100);
    const { bridge } = await render_screen({ rows: rows(1) });
    bridge.reply('list_processes', rows(9));
    const changed = await changes_during(async () => {
      await advance(4_000);
      await settle();
    });
    expect(text_of('.process-row .c-cpu')).toContain('9.0%');
    expect(changed.filter((e) => e.closest('.process-row') !== null).length).toBeGreaterThan(0);
    // (the dot pulses with the clock, which ran meanwhile)
    const bars = changed.filter((e) => e.closest('.titlebar, .toolbar-row, .view-toggle-row') !== null);
    expect(classes(bars.filter((e) => !e.classList.contains('auto-dot')))).toEqual([]);
  });
});

describe('outside text and odd values', () => {
  it('draws commands, folders and error texts as text, never as markup', async () => {
    const evil = '<img src=x onerror="window.__pwned=1"><b>bold</b>';
    await render_screen({
      rows: [make_row({ pid: 1, folder: `C:\\dev\\${evil}`, command: `node ${evil}` })],
      bridge: (b) => b.reply('get_protected', { folders: [], pids: [] }),
    });
    fireEvent.click(button('lista plana'));
    expect(document.querySelector('img')).toBeNull();
    expect(document.querySelector('b')).toBeNull();
    expect(document.querySelector('.project')?.textContent).toBe(`C:\\dev\\${evil}`);
  });

  it('shows "—" for a start time of 0 and the own text for an unknown kind, with no chip', async () => {
    await render_screen({
      rows: [make_row({ pid: 1, kind: 'deno', started_at_epoch: 0 }), make_row({ pid: 2, kind: '', started_at_epoch: null })],
    });
    const ages = [...document.querySelectorAll('.process-row .age')].map((e) => e.textContent);
    expect(ages).toEqual(['—', '—']);
    expect(document.querySelectorAll('.chip')).toHaveLength(0);
    const labels = [...document.querySelectorAll('.process-row .kind-label')].map((e) => e.textContent);
    expect(labels.sort()).toEqual(['?', 'deno']);
  });
});
