import { act, fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { render_page } from '../test/page-harness';
import { type FakeBridge, install_fake_bridge } from '../test/fake-bridge';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry } from '../types';
import { duplicate_warning } from './warning';

const APP = 'C:\\dev\\app';
// Three instances of one command in one folder: the newest is `c`.
const a = make_row({ id: 'a', pid: 11, folder: APP, command: 'node server.js --port 3000', started_at_epoch: 100, ports: [3000] });
const b = make_row({ id: 'b', pid: 12, folder: APP, command: 'node server.js --port 3001', started_at_epoch: 200, ports: [] });
const c = make_row({ id: 'c', pid: 13, folder: APP, command: 'node server.js --port 3002', started_at_epoch: 300, ports: [3002, 3003] });

describe('duplicate_warning', () => {
  it('names the count, the newest pid and its first port, and offers the others', () => {
    expect(duplicate_warning(a, [a, b, c])).toEqual({
      heading: '⚠ 3ª instância do mesmo comando nesta pasta',
      text: 'Há 3 processos rodando "node server.js --port 3000" em C:\\dev\\app. A mais recente é o PID 13 na porta 3002.',
      others: ['a', 'b'],
    });
  });

  it('writes "—" for a newest without ports', () => {
    const newest = { ...c, ports: [] };
    expect(duplicate_warning(a, [a, newest])?.text).toMatch(/A mais recente é o PID 13 na porta —\.$/);
  });

  it.each([
    { case: 'the newest itself', row: c, list: [a, b, c] },
    { case: 'a row alone in its bucket', row: a, list: [a] },
    { case: 'a row that left the list', row: a, list: [b, c] },
    { case: 'same command in another folder', row: a, list: [a, { ...c, folder: 'C:\\dev\\other' }] },
  ])('has none for $case', ({ row, list }) => {
    expect(duplicate_warning(row, list)).toBeNull();
  });
});

let bridge: FakeBridge;
let listed: ProcessEntry[];

beforeEach(() => {
  listed = [a, b, c];
  bridge = install_fake_bridge()
    .on('list_processes', () => structuredClone(listed))
    .reply('get_protected', { folders: [], pids: [] })
    .reply('open_folder', null)
    .reply('open_terminal', null)
    .reply('opener.open_url', null)
    .reply('tail_log', '');
});

async function open_drawer(row: ProcessEntry) {
  const h = await render_page();
  await h.act((p) => p.open_overlay({ kind: 'drawer', id: row.id, row }));
  return { h, drawer: within(screen.getByTestId('detail-panel')) };
}

const fact = (drawer: ReturnType<typeof within>, label: string) =>
  drawer.getByText(label, { selector: '.drawer-fact-label' }).nextElementSibling as HTMLElement;

describe('Drawer', () => {
  it('shows a registered process with its facts, ports and buttons', async () => {
    const row = make_row({
      id: 'proc-4321', pid: 4321, kind: 'python', origin: 'registered', folder: 'C:\\dev\\api',
      command: 'python manage.py runserver 8000', cpu_percent: 25.04, memory_bytes: 157_286_400,
      log_path: 'C:\\claude-memory\\logs\\api.log', ports: [8000, 8001],
      started_at_epoch: Math.floor(Date.now() / 1000) - 3725,
    });
    listed = [row];
    const { drawer } = await open_drawer(row);
    expect(drawer.getByText('Python')).toHaveStyle({ color: '#56a8ff' });
    expect(drawer.getByText('· registrado no dev-registry')).toHaveStyle({ color: '#4e8f7c' });
    expect(drawer.getByRole('heading', { level: 2 })).toHaveTextContent('C:\\dev\\api');
    expect(drawer.getByText('python manage.py runserver 8000')).toBeInTheDocument();
    expect(fact(drawer, 'pid')).toHaveTextContent('4321');
    // 25 is the threshold: only above it the figure turns red.
    expect(fact(drawer, 'cpu')).toHaveTextContent('25.0%');
    expect(fact(drawer, 'cpu')).toHaveStyle({ color: '#ff8079' });
    expect(fact(drawer, 'memória')).toHaveTextContent('150 MB');
    expect(fact(drawer, 'ativo há')).toHaveTextContent(/^1h 2m$/);
    expect(fact(drawer, 'log')).toHaveTextContent('.dev-registry.log');
    expect(fact(drawer, 'log')).toHaveStyle({ color: '#3ddbb0' });
    expect(drawer.queryByRole('note')).toBeNull();

    const ports = drawer.getAllByRole('button', { name: /abrir ↗/ });
    expect(ports.map((p) => p.textContent)).toEqual(['http://localhost:8000abrir ↗', 'http://localhost:8001abrir ↗']);
    fireEvent.click(ports[1]!);
    fireEvent.click(drawer.getByRole('button', { name: 'abrir pasta' }));
    fireEvent.click(drawer.getByRole('button', { name: 'terminal aqui' }));
    expect(bridge.calls.slice(-3).map((call) => [call.name, call.args])).toEqual([
      ['opener.open_url', { url: 'http://localhost:8001' }],
      ['open_folder', { path: 'C:\\dev\\api' }],
      ['open_terminal', { path: 'C:\\dev\\api' }],
    ]);
    expect(drawer.getByRole('button', { name: 'ver log ao vivo' })).toBeInTheDocument();
  });

  it('moves its age with the page clock', async () => {
    vi.setSystemTime(1_700_000_000_000);
    const row = make_row({ started_at_epoch: 1_700_000_000 - 30 });
    listed = [row];
    const { drawer } = await open_drawer(row);
    expect(fact(drawer, 'ativo há')).toHaveTextContent(/^30s$/);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(fact(drawer, 'ativo há')).toHaveTextContent(/^31s$/);
    await act(() => vi.advanceTimersByTimeAsync(60_000));
    expect(fact(drawer, 'ativo há')).toHaveTextContent(/^1m 31s$/);
  });

  it('keeps the cpu figure plain at 25 % and below', async () => {
    const row = make_row({ cpu_percent: 25 });
    listed = [row];
    const { drawer } = await open_drawer(row);
    expect(fact(drawer, 'cpu')).not.toHaveStyle({ color: '#ff8079' });
  });

  it('shows a container with its whole id, its status as age and no log or folder buttons', async () => {
    const row = make_container({ container_id: 'c0ffee0123456789abcdef', name: 'postgres-main', started_label: 'Up 2 hours', ports: [] });
    listed = [row];
    const { drawer } = await open_drawer(row);
    expect(drawer.getByText('· não rastreado')).toHaveStyle({ color: '#f2b13c' });
    expect(drawer.getByRole('heading', { level: 2 })).toHaveTextContent('postgres-main');
    expect(drawer.getByText('—', { selector: '.drawer-folder' })).toBeInTheDocument();
    expect(fact(drawer, 'pid')).toHaveTextContent('c0ffee0123456789abcdef');
    expect(fact(drawer, 'cpu')).toHaveTextContent('—');
    expect(fact(drawer, 'memória')).toHaveTextContent('—');
    expect(fact(drawer, 'ativo há')).toHaveTextContent('Up 2 hours');
    expect(fact(drawer, 'log')).toHaveTextContent('sem log');
    expect(drawer.getByText('nenhuma porta em escuta')).toBeInTheDocument();
    expect(drawer.queryByRole('button', { name: 'ver log ao vivo' })).toBeNull();
    expect(drawer.queryByRole('button', { name: 'abrir pasta' })).toBeNull();
    expect(drawer.queryByRole('button', { name: 'terminal aqui' })).toBeNull();

    fireEvent.click(drawer.getByRole('button', { name: 'matar processo c0ffee0123456789abcdef' }));
    const dialog = within(await screen.findByTestId('confirm-dialog'));
    expect(dialog.getByRole('heading')).toHaveTextContent('Matar processo c0ffee0123456789abcdef?');
    expect(dialog.getByRole('button', { name: 'matar PID c0ffee0123456789abcdef' })).toBeInTheDocument();
  });

  it('warns about a redundant instance and offers to keep only the newest', async () => {
    const { h, drawer } = await open_drawer(a);
    const note = within(drawer.getByRole('note'));
    expect(note.getByText('⚠ 3ª instância do mesmo comando nesta pasta')).toBeInTheDocument();
    fireEvent.click(note.getByRole('button', { name: 'manter só a mais recente' }));
    const dialog = within(await screen.findByTestId('confirm-dialog'));
    expect(dialog.getByRole('heading')).toHaveTextContent('Manter só o mais recente em C:\\dev\\app?');
    expect(dialog.getByRole('button', { name: 'matar 2 duplicados' })).toBeInTheDocument();
    expect(h.page.overlay_of('confirm')?.pending.ids).toEqual(['a', 'b']);
  });

  it('keeps the captured row when it leaves the list, and drops the warning then', async () => {
    const { h, drawer } = await open_drawer(a);
    expect(drawer.queryByRole('note')).not.toBeNull();
    listed = [b, c];
    await h.act((p) => void p.refresh_list());
    expect(drawer.queryByRole('note')).toBeNull();
    expect(fact(drawer, 'pid')).toHaveTextContent('11');
  });

  it('closes on ✕ and on a click outside the panel, not on a click inside', async () => {
    const { h } = await open_drawer(a);
    const panel = screen.getByTestId('detail-panel');
    fireEvent.click(panel);
    expect(h.page.overlay_of('drawer')).toBeDefined();
    await h.act(() => fireEvent.click(panel.parentElement!));
    expect(h.page.overlay_of('drawer')).toBeUndefined();

    await h.act((p) => p.open_overlay({ kind: 'drawer', id: 'a', row: a }));
    await h.act(() => fireEvent.click(within(screen.getByTestId('detail-panel')).getByRole('button', { name: 'fechar' })));
    expect(h.page.overlay_of('drawer')).toBeUndefined();
  });

  it('closes itself and opens the log view for "ver log ao vivo"', async () => {
    const row = make_row({ id: 'l', folder: 'C:\\dev\\web', command: 'npm run dev', log_path: 'C:\\logs\\web.log' });
    listed = [row];
    const { h, drawer } = await open_drawer(row);
    await h.act(() => fireEvent.click(drawer.getByRole('button', { name: 'ver log ao vivo' })));
    expect(h.page.overlay_of('drawer')).toBeUndefined();
    expect(h.page.overlay_of('log')).toMatchObject({ path: 'C:\\logs\\web.log', title: 'C:\\dev\\web · npm run dev' });
    expect(bridge.calls_of('tail_log')[0]?.args).toEqual({ path: 'C:\\logs\\web.log', lines: 300 });
  });

  it('shows outside text as text', async () => {
    const row = make_row({ folder: '<img src=x onerror=alert(1)>', command: '<b>bold</b> & "quoted"' });
    listed = [row];
    const { drawer } = await open_drawer(row);
    expect(drawer.getByText('<b>bold</b> & "quoted"')).toBeInTheDocument();
    expect(drawer.getByRole('heading', { level: 2 })).toHaveTextContent('<img src=x onerror=alert(1)>');
    expect(document.querySelector('.detail-panel img, .detail-panel b')).toBeNull();
  });
});
