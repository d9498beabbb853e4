import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, onTestFinished } from 'vitest';
import { render_screen, settle } from '../page/test-harness';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry } from '../types';
import { WIDTHS_KEY } from './widths';

const MB = 1_048_576;

beforeEach(() => localStorage.clear());

const card = (key: string) => document.querySelector(`.group-card[data-key="${CSS.escape(key)}"]`) as HTMLElement;
const row_el = (id: string) => document.querySelector(`.process-row[data-id="${id}"]`) as HTMLElement;
const in_row = (id: string) => within(row_el(id));
const head_of = (key: string) => within(card(key).querySelector('.group-head') as HTMLElement);

/** A dev server with two children and a grandchild, plus a child whose parent is in another folder. */
const TREE: ProcessEntry[] = [
  make_row({ pid: 100, folder: 'C:\\dev\\web', command: 'npm run dev', memory_bytes: 10 * MB }),
  make_row({ pid: 101, folder: 'C:\\dev\\web', command: 'node vite.js', parent_pid: 100, memory_bytes: 20 * MB }),
  make_row({ pid: 102, folder: 'C:\\dev\\web', command: 'node tsc.js', parent_pid: 100, memory_bytes: 30 * MB }),
  make_row({ pid: 103, folder: 'C:\\dev\\web', command: 'node esbuild.js', parent_pid: 101, memory_bytes: 5 * MB }),
  make_row({ pid: 200, folder: 'C:\\dev\\api', command: 'node api.js', parent_pid: 100, memory_bytes: 1 * MB }),
];

describe('grouped view', () => {
  it('draws the group heads with badges and totals, and each group as a process tree', async () => {
    await render_screen({ rows: [...TREE, make_row({ pid: 300, kind: 'python', folder: 'C:\\dev\\web', command: 'python x.py', cpu_percent: 1.25 })] });
    const web = head_of('C:\\dev\\web');
    expect(web.getByText('web')).toBeInTheDocument();
    expect(web.getByText('C:\\dev\\web')).toBeInTheDocument();
    expect([...card('C:\\dev\\web').querySelectorAll('.badges .badge')].map((b) => b.textContent)).toEqual([
      '4× Node',
      '1× Python',
    ]);
    expect(web.getByText('65 MB')).toBeInTheDocument();
    expect(web.getByText('1.3% cpu · 5 proc')).toBeInTheDocument();
    expect(web.getByRole('button', { name: 'matar 5 da pasta' })).toBeInTheDocument();

    const order = [...card('C:\\dev\\web').querySelectorAll('.process-row')].map((r) => r.getAttribute('data-id'));
    expect(order).toEqual(['proc-100', 'proc-101', 'proc-103', 'proc-102', 'proc-300']);
    expect(row_el('proc-100').querySelector('.child-count')?.textContent).toBe('+2');
    expect(row_el('proc-101').querySelector('.child-count')?.textContent).toBe('+1');
    expect(row_el('proc-102').querySelector('.child-count')).toBeNull();
    expect(row_el('proc-103').querySelector('.indent')?.textContent).toBe(' └');
    expect((row_el('proc-103').querySelector('.indent') as HTMLElement).style.width).toBe('32px');
    expect(row_el('proc-100').querySelector('.indent')).toBeNull();
    // a child whose parent lives in another folder is a root of its own group
    expect(row_el('proc-200').querySelector('.indent')).toBeNull();
    // groups by memory, largest first
    expect([...document.querySelectorAll('.group-card')].map((c) => c.getAttribute('data-key'))).toEqual([
      'C:\\dev\\web',
      'C:\\dev\\api',
    ]);
  });

  it('orders groups by the chosen group sort', async () => {
    await render_screen({ rows: TREE });
    fireEvent.click(screen.getByRole('button', { name: 'nome' }));
    expect([...document.querySelectorAll('.group-card')].map((c) => c.getAttribute('data-key'))).toEqual([
      'C:\\dev\\api',
      'C:\\dev\\web',
    ]);
  });

  it('collapses a group by a click on its head, and all or none from the view row', async () => {
    let rows = TREE;
    const { page } = await render_screen({ bridge: (b) => b.on('list_processes', () => rows) });
    const refresh = async () => {
      act(() => void page().refresh_list());
      await settle();
    };
    fireEvent.click(card('C:\\dev\\web').querySelector('.group-title') as HTMLElement);
    expect(card('C:\\dev\\web').querySelector('.group-body')).toBeNull();
    expect(head_of('C:\\dev\\web').getByText('▶')).toBeInTheDocument();
    // a group that leaves and returns comes back collapsed; switching views keeps it
    rows = TREE.filter((r) => r.folder !== 'C:\\dev\\web');
    await refresh();
    expect(card('C:\\dev\\web')).toBeNull();
    rows = TREE;
    await refresh();
    fireEvent.click(screen.getByRole('button', { name: 'lista plana' }));
    fireEvent.click(screen.getByRole('button', { name: 'por pasta' }));
    expect(card('C:\\dev\\web').querySelector('.group-body')).toBeNull();
    // a click on a control of the head does not collapse
    fireEvent.click(head_of('C:\\dev\\api').getByRole('button', { name: 'abrir pasta' }));
    expect(card('C:\\dev\\api').querySelector('.group-body')).not.toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'minimizar todos' }));
    expect(document.querySelectorAll('.group-body')).toHaveLength(0);
    fireEvent.click(screen.getByRole('button', { name: 'maximizar todos' }));
    expect(document.querySelectorAll('.group-body')).toHaveLength(2);
  });

  it('shows the group box ticked, partial or empty, and toggles the group', async () => {
    const { page } = await render_screen({ rows: TREE });
    const box = () => head_of('C:\\dev\\web').getByRole('button', { name: 'selecionar a pasta' });
    fireEvent.click(in_row('proc-101').getByRole('button', { name: 'selecionar' }));
    expect(box()).toHaveTextContent('–');
    fireEvent.click(box());
    expect(box()).toHaveTextContent('✓');
    expect([...page().selection]).toEqual(['proc-101', 'proc-100', 'proc-102', 'proc-103']);
    fireEvent.click(box());
    expect(box()).toHaveTextContent('');
    expect(page().selection.size).toBe(0);
  });

  it('selects and then deselects the duplicates with the dup badge, the same toast both times', async () => {
    const rows = [
      make_row({ pid: 1, folder: 'C:\\dev\\api', command: 'node s.js --port 3000', started_at_epoch: 1 }),
      make_row({ pid: 2, folder: 'C:\\dev\\api', command: 'node s.js --port 3001', started_at_epoch: 2 }),
      make_row({ pid: 3, folder: 'C:\\dev\\api', command: 'node s.js --port 3002', started_at_epoch: 3 }),
    ];
    const { page, kills } = await render_screen({ rows });
    expect(card('C:\\dev\\api')).toHaveClass('has-dups');
    const badge = head_of('C:\\dev\\api').getByRole('button', { name: '⚠ 2 duplicada(s)' });
    fireEvent.click(badge);
    expect([...page().selection]).toEqual(['proc-1', 'proc-2']);
    expect(screen.getByRole('status')).toHaveTextContent('2 duplicado(s) selecionado(s) em C:\\dev\\api');
    fireEvent.click(badge);
    expect(page().selection.size).toBe(0);
    expect(screen.getByRole('status')).toHaveTextContent('2 duplicado(s) selecionado(s) em C:\\dev\\api');
    fireEvent.click(head_of('C:\\dev\\api').getByRole('button', { name: 'manter só a mais recente' }));
    fireEvent.click(head_of('C:\\dev\\api').getByRole('button', { name: 'matar 3 da pasta' }));
    expect(kills).toEqual([
      { ids: ['proc-1', 'proc-2'], title: 'Manter só a instância mais recente de C:\\dev\\api?', button: 'matar 2 duplicados' },
      { ids: ['proc-1', 'proc-2', 'proc-3'], title: 'Matar tudo em C:\\dev\\api?', button: 'matar 3 processos' },
    ]);
    expect(row_el('proc-1')).toHaveClass('redundant');
    expect(row_el('proc-3')).not.toHaveClass('redundant');
  });

  it('passes the group key to the folder and terminal buttons, also a container name', async () => {
    const { bridge } = await render_screen({ rows: [make_container({ name: 'postgres-main' })] });
    fireEvent.click(head_of('postgres-main').getByRole('button', { name: 'abrir pasta' }));
    fireEvent.click(head_of('postgres-main').getByRole('button', { name: 'terminal na pasta' }));
    expect(bridge.calls_of('open_folder').map((c) => c.args)).toEqual([{ path: 'postgres-main' }]);
    expect(bridge.calls_of('open_terminal').map((c) => c.args)).toEqual([{ path: 'postgres-main' }]);
    // a row without a folder has neither row button
    expect(in_row('docker-c0ffee0123456789abcdef').queryByRole('button', { name: 'terminal' })).toBeNull();
  });
});

describe('protection', () => {
  const rows = [
    make_row({ pid: 10, folder: 'c:\\dev\\app' }),
    make_row({ pid: 11, folder: 'C:\\dev\\other' }),
    make_container(),
  ];

  it('marks rows of a protected folder in the grouped view only, and a protected pid in both', async () => {
    await render_screen({ rows, protect: { folders: ['C:\\Dev\\App/'], pids: [11] } });
    expect(head_of('c:\\dev\\app').getByRole('button', { name: 'remover proteção da pasta' })).toHaveTextContent('🔒');
    const kill10 = () => in_row('proc-10').getByRole('button', { name: /^(matar|protegido — remova a proteção para matar)$/ });
    expect(kill10()).toBeDisabled();
    expect(kill10()).toHaveAttribute('title', 'protegido — remova a proteção para matar');
    expect(in_row('proc-10').getByRole('button', { name: 'remover proteção' })).toHaveTextContent('🔒');
    fireEvent.click(screen.getByRole('button', { name: 'lista plana' }));
    // the flat view marks by pid only: the folder-protected row is open and killable
    expect(in_row('proc-10').getByRole('button', { name: 'proteger (nunca matar)' })).toHaveTextContent('🔓');
    expect(kill10()).toBeEnabled();
    expect(kill10()).toHaveAttribute('title', 'matar');
    expect(row_el('proc-11')).toHaveClass('protected');
    expect(in_row('proc-11').getByRole('button', { name: 'protegido — remova a proteção para matar' })).toBeDisabled();
  });

  it('toggles a row pid and a group folder, taking each reply as the new copy', async () => {
    let copy = { folders: [] as string[], pids: [] as number[] };
    const { bridge, page } = await render_screen({
      rows,
      bridge: (b) =>
        b.on('toggle_protected', (args) => {
          const { folder, pid } = args as { folder: string | null; pid: number | null };
          if (pid !== null) copy = { ...copy, pids: copy.pids.includes(pid) ? copy.pids.filter((p) => p !== pid) : [...copy.pids, pid] };
          if (folder !== null) copy = { ...copy, folders: copy.folders.length ? [] : [folder] };
          return copy;
        }),
    });
    fireEvent.click(in_row('proc-10').getByRole('button', { name: 'proteger (nunca matar)' }));
    await settle();
    expect(page().protectedList.pids).toEqual([10]);
    expect(screen.getByRole('status')).toHaveTextContent('processo protegido');
    fireEvent.click(in_row('proc-10').getByRole('button', { name: 'remover proteção' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('proteção removida');
    fireEvent.click(head_of('c:\\dev\\app').getByRole('button', { name: 'proteger pasta (nunca matar)' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('pasta protegida');
    // inside a protected folder the row lock is closed, yet it still toggles the row's own pid
    fireEvent.click(in_row('proc-10').getByRole('button', { name: 'remover proteção' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('processo protegido');
    fireEvent.click(head_of('c:\\dev\\app').getByRole('button', { name: 'remover proteção da pasta' }));
    await settle();
    expect(screen.getByRole('status')).toHaveTextContent('proteção da pasta removida');
    // a row without a pid sends nothing
    fireEvent.click(in_row('docker-c0ffee0123456789abcdef').getByRole('button', { name: 'proteger (nunca matar)' }));
    expect(bridge.calls_of('toggle_protected').map((c) => c.args)).toEqual([
      { folder: null, pid: 10 },
      { folder: null, pid: 10 },
      { folder: 'c:\\dev\\app', pid: null },
      { folder: null, pid: 10 },
      { folder: 'c:\\dev\\app', pid: null },
    ]);
  });

  it('changes nothing and shows nothing when the toggle fails', async () => {
    const { page } = await render_screen({ rows, bridge: (b) => b.fail('toggle_protected', 'negado') });
    fireEvent.click(in_row('proc-10').getByRole('button', { name: 'proteger (nunca matar)' }));
    await settle();
    expect(page().protectedList).toEqual({ folders: [], pids: [] });
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('row actions', () => {
  it('opens the drawer on a row click but not on its controls; opens folder, terminal, log and ports', async () => {
    const row = make_row({
      pid: 42,
      folder: 'C:\\dev\\web',
      command: 'node server.js --port 3000',
      log_path: 'C:\\dev\\web\\.dev-registry.log',
      ports: [3000, 0],
    });
    const { bridge, page, kills } = await render_screen({ rows: [row] });
    const r = in_row('proc-42');
    fireEvent.click(r.getByRole('button', { name: 'terminal' }));
    fireEvent.click(r.getByRole('button', { name: 'abrir pasta' }));
    fireEvent.click(r.getByRole('button', { name: '3000' }));
    expect(r.getByRole('button', { name: '0' })).toBeDisabled();
    fireEvent.click(r.getByRole('button', { name: 'matar' }));
    expect(page().overlays).toEqual([]);
    expect(bridge.calls_of('open_terminal').map((c) => c.args)).toEqual([{ path: 'C:\\dev\\web' }]);
    expect(bridge.calls_of('open_folder').map((c) => c.args)).toEqual([{ path: 'C:\\dev\\web' }]);
    expect(bridge.calls_of('opener.open_url').map((c) => c.args)).toEqual([{ url: 'http://localhost:3000' }]);
    expect(kills).toEqual([{ ids: ['proc-42'], title: 'Matar node server.js --port 3000?', button: 'matar PID 42' }]);

    fireEvent.click(r.getByRole('button', { name: 'ver log' }));
    expect(page().overlays).toMatchObject([{ kind: 'log', path: 'C:\\dev\\web\\.dev-registry.log', row: { id: 'proc-42' } }]);
    fireEvent.click(r.getByText('node 3000'));
    expect(page().overlays.map((o) => o.kind)).toEqual(['log', 'drawer']);
    expect(page().overlay_of('drawer')).toMatchObject({ id: 'proc-42', row: { pid: 42 } });
  });

  it('shows new figures after a refresh, and acts on the current row when the drawn one draws the same', async () => {
    let rows = [make_row({ pid: 7, memory_bytes: 100 * MB, cpu_percent: 1 })];
    const { page } = await render_screen({ bridge: (b) => b.on('list_processes', () => rows) });
    const refresh = async () => {
      act(() => void page().refresh_list());
      await settle();
    };
    rows = [make_row({ pid: 7, memory_bytes: 100 * MB + 10, cpu_percent: 1.04 })];
    await refresh();
    expect(row_el('proc-7').querySelector('.mem')?.textContent).toBe('100 MB');
    fireEvent.click(row_el('proc-7'));
    expect(page().overlay_of('drawer')?.row).toMatchObject({ memory_bytes: 100 * MB + 10, cpu_percent: 1.04 });
    rows = [make_row({ pid: 7, memory_bytes: 300 * MB, cpu_percent: 30 })];
    await refresh();
    expect(row_el('proc-7').querySelector('.mem')?.textContent).toBe('300 MB');
    expect(row_el('proc-7').querySelector('.c-cpu span')).toHaveTextContent('30.0%');
    expect(row_el('proc-7').querySelector('.c-cpu span')).toHaveStyle({ color: '#ff8079' });
    expect((document.querySelector('.group-head .group-memory') as HTMLElement).textContent).toBe('300 MB');
  });

  it('asks to kill a container by its container id', async () => {
    const { kills } = await render_screen({ rows: [make_container({ container_id: 'abcdef0123456789' })] });
    fireEvent.click(in_row('docker-abcdef0123456789').getByRole('button', { name: 'matar' }));
    expect(kills).toEqual([{ ids: ['docker-abcdef0123456789'], title: 'Matar postgres?', button: 'matar PID abcdef0123456789' }]);
  });
});

describe('flat view', () => {
  const rows = [
    make_row({ pid: 3, folder: 'C:\\b', cpu_percent: 5, started_at_epoch: 30 }),
    make_row({ pid: 1, folder: 'C:\\c', cpu_percent: 50, started_at_epoch: 10 }),
    make_row({ pid: 2, folder: 'C:\\a', cpu_percent: 0.5, started_at_epoch: 20 }),
  ];
  const order = () => [...document.querySelectorAll('.flat-view .process-row')].map((r) => r.getAttribute('data-id'));
  const header = (label: RegExp) =>
    [...document.querySelectorAll('.flat-view [role="columnheader"]')].find((h) => label.test(h.textContent ?? '')) as HTMLElement;

  it('sorts by a header click, flipping the direction, with " ↑" or " ↓"', async () => {
    await render_screen({ rows });
    fireEvent.click(screen.getByRole('button', { name: 'lista plana' }));
    expect(order()).toEqual(['proc-2', 'proc-3', 'proc-1']);
    expect(header(/projeto/).textContent).toBe('projeto / comando ↑');
    fireEvent.click(header(/^cpu/));
    expect(order()).toEqual(['proc-2', 'proc-3', 'proc-1']);
    expect(header(/^cpu/).textContent).toBe('cpu ↑');
    expect(header(/projeto/).textContent).toBe('projeto / comando');
    fireEvent.click(header(/^cpu/));
    expect(header(/^cpu/).textContent).toBe('cpu ↓');
    expect(order()).toEqual(['proc-1', 'proc-3', 'proc-2']);
    fireEvent.click(header(/^pid/));
    expect(order()).toEqual(['proc-1', 'proc-2', 'proc-3']);
    // "ativo" and "portas" do not sort in the flat view
    fireEvent.click(header(/^ativo/));
    fireEvent.click(header(/^portas/));
    expect(header(/^pid/).textContent).toBe('pid ↑');
    expect(order()).toEqual(['proc-1', 'proc-2', 'proc-3']);
  });

  it('"ativo" sorts inside the groups of the grouped view', async () => {
    await render_screen({ rows: rows.map((r) => ({ ...r, folder: 'C:\\one' })) });
    const head = [...document.querySelectorAll('.group-card [role="columnheader"]')].find((h) =>
      /^ativo/.test(h.textContent ?? ''),
    ) as HTMLElement;
    fireEvent.click(head);
    expect([...document.querySelectorAll('.group-card .process-row')].map((r) => r.getAttribute('data-id'))).toEqual([
      'proc-1',
      'proc-2',
      'proc-3',
    ]);
  });

  const many = (n: number) =>
    Array.from({ length: n }, (_, i) => make_row({ pid: 5_000 + i, folder: 'C:\\p', command: `node w${i}.js` }));

  // Role queries are slow over hundreds of rows: these two find their buttons
  // directly. Drawing hundreds of rows in jsdom takes seconds on a busy machine.
  const LONG = { timeout: 30_000 };
  const to_flat = () =>
    fireEvent.click([...document.querySelectorAll('.view-toggle-row .seg')].find((b) => b.textContent === 'lista plana') as HTMLElement);

  it('draws every one of 150 rows', LONG, async () => {
    await render_screen({ rows: many(150) });
    to_flat();
    expect(document.querySelector('.flat-view')).toHaveAttribute('data-virtual', 'false');
    expect(document.querySelectorAll('.flat-view .process-row')).toHaveLength(150);
  });

  it('draws only part of 151 rows, yet the header box selects every one', LONG, async () => {
    // jsdom lays nothing out: give the scrolling view the size of a window.
    const size = (name: 'clientHeight' | 'clientWidth', px: number) => {
      const own = Object.getOwnPropertyDescriptor(Element.prototype, name) as PropertyDescriptor;
      Object.defineProperty(Element.prototype, name, {
        configurable: true,
        get(this: Element) {
          return this.classList.contains('flat-view') ? px : (own.get?.call(this) as number);
        },
      });
      return () => Object.defineProperty(Element.prototype, name, own);
    };
    const restore = [size('clientHeight', 600), size('clientWidth', 1200)];
    onTestFinished(() => restore.forEach((r) => r()));
    const { page } = await render_screen({ rows: many(151) });
    to_flat();
    const view = document.querySelector('.flat-view') as HTMLElement;
    expect(view).toHaveAttribute('data-virtual', 'true');
    const drawn = view.querySelectorAll('.process-row').length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(151);
    expect((view.querySelector('.virtual-spacer') as HTMLElement).style.height).toBe(`${151 * 62}px`);
    const box = view.querySelector('.column-head [aria-label="selecionar todas as linhas"]') as HTMLElement;
    fireEvent.click(box);
    expect(page().selection.size).toBe(151);
    expect(box).toHaveTextContent('✓');
  });
});

describe('column widths', () => {
  it('drags a handle within 50..400 px, stores every change, and never sorts', async () => {
    localStorage.setItem(WIDTHS_KEY, '{"pid": 700, "cpu": "wide"}');
    await render_screen({ rows: [make_row({ pid: 1 })] });
    fireEvent.click(screen.getByRole('button', { name: 'lista plana' }));
    const app = document.querySelector('.app') as HTMLElement;
    // a stored width outside the range is used as stored; one of the wrong type is the default
    expect(app.style.getPropertyValue('--w-pid')).toBe('700px');
    expect(app.style.getPropertyValue('--w-cpu')).toBe('96px');
    const handle = document.querySelector('.flat-view [data-resize="pid"]') as HTMLElement;
    fireEvent.pointerDown(handle, { button: 0, clientX: 300 });
    fireEvent.pointerMove(window, { clientX: 290 });
    expect(app.style.getPropertyValue('--w-pid')).toBe('400px');
    fireEvent.pointerMove(window, { clientX: 100 });
    expect(app.style.getPropertyValue('--w-pid')).toBe('400px');
    fireEvent.pointerMove(window, { clientX: -2000 });
    expect(app.style.getPropertyValue('--w-pid')).toBe('50px');
    fireEvent.pointerUp(window, { clientX: -2000 });
    fireEvent.click(handle);
    fireEvent.pointerMove(window, { clientX: 900 });
    expect(app.style.getPropertyValue('--w-pid')).toBe('50px');
    expect(JSON.parse(localStorage.getItem(WIDTHS_KEY) ?? '')).toEqual({
      type: 96,
      pid: 50,
      ports: 112,
      cpu: 96,
      mem: 92,
      uptime: 84,
    });
    expect(document.querySelector('.flat-view [data-sort="pid"]')?.textContent).toBe('pid');
  });
});
