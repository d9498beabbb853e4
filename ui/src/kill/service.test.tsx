import { fireEvent, screen, within } from '@testing-library/react';
import { beforeEach, describe, expect, it } from 'vitest';
import { type FakeBridge, install_fake_bridge } from '../test/fake-bridge';
import { make_container, make_row } from '../test/rows';
import type { KillResult, KillTarget, ProcessEntry } from '../types';
import { make_kill_flow } from './service';
import { render_page } from '../test/page-harness';

const WEB = make_row({
  id: 'proc-1', pid: 1, folder: 'C:\\dev\\web', name: 'node.exe', command: 'node web.js', memory_bytes: 104_857_600,
  registry_key: 'C:\\dev\\web', log_path: 'C:\\logs\\web.log',
});
const API = make_row({ id: 'proc-2', pid: 2, kind: 'python', folder: 'C:\\dev\\api', name: 'python.exe', command: 'python api.py' });
const DB = make_container({ id: 'docker-c1', container_id: 'c1', name: 'db', command: 'postgres' });

let bridge: FakeBridge;
let listed: ProcessEntry[];

beforeEach(() => {
  listed = [WEB, API, DB];
  bridge = install_fake_bridge()
    .on('list_processes', () => structuredClone(listed))
    .reply('get_protected', { folders: [], pids: [] })
    .on('kill_processes', (args) => stopped_all(args.targets as KillTarget[]));
});

/** The back end's answer when it stopped every target. */
const stopped_all = (targets: readonly KillTarget[]): KillResult[] => targets.map((t) => ({ name: t.name, ok: true, error: null }));

const dialog = () => screen.queryByTestId('confirm-dialog');
const toast_element = () => document.querySelector<HTMLElement>('.toast');
const toast = () => toast_element()?.textContent ?? null;

describe('kill flow', () => {
  it('confirms, sends the eight-key targets of the rows still listed, then reports what was stopped, deselects and refreshes', async () => {
    bridge.hold('kill_processes');
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-1', 'proc-2', 'other'])));
    await h.act((p) => p.kill.request_kill(['proc-1', 'proc-2', 'docker-c1'], 'Matar 3 selecionados?', 'matar selecionados'));
    const d = within(dialog()!);
    expect(d.getByRole('heading')).toHaveTextContent('Matar 3 selecionados?');
    expect(d.getByText(/^SIGKILL em 3 processos · 3 pastas · libera 100 MB\./)).toBeInTheDocument();
    expect(d.getByText('PID c1 · db')).toBeInTheDocument();
    // The api process ends while the dialog is open.
    listed = [WEB, DB];
    await h.act((p) => void p.refresh_list());
    const lists_before = bridge.calls_of('list_processes').length;
    fireEvent.click(d.getByRole('button', { name: 'matar selecionados' }));
    expect(dialog()).toBeNull();
    const [kill] = bridge.calls_of('kill_processes');
    expect(kill?.args).toStrictEqual({
      targets: [
        {
          kind: 'node', pid: 1, container_id: null, registry_key: 'C:\\dev\\web', folder: 'C:\\dev\\web', name: 'node.exe',
          memory_bytes: 104_857_600, started_at_epoch: WEB.started_at_epoch,
        },
        {
          kind: 'docker', pid: null, container_id: 'c1', registry_key: null, folder: null, name: 'db', memory_bytes: null,
          started_at_epoch: null,
        },
      ],
    });
    // Nothing happens before the answer.
    expect(toast()).toBeNull();
    expect(h.page.selection.has('proc-1')).toBe(true);
    await h.act(() => kill!.resolve(stopped_all(kill!.args.targets as KillTarget[])));
    // The row that left the list was not sent and is not counted; it leaves the selection all the same.
    expect(toast()).toBe('2 processos encerrados');
    expect(toast_element()).not.toHaveClass('toast-error');
    expect([...h.page.selection]).toEqual(['other']);
    expect(bridge.calls_of('list_processes').length).toBe(lists_before + 1);
  });

  it('says which targets were not stopped, in the error style, and leaves their rows as they were', async () => {
    bridge.hold('kill_processes');
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-1', 'proc-2', 'docker-c1'])));
    await h.act((p) => {
      p.open_overlay({ kind: 'drawer', id: 'proc-2', row: API });
      p.open_overlay({ kind: 'log', path: 'C:\\logs\\web.log', title: 'web', row: WEB });
    });
    bridge.reply('tail_log', 'x');
    await h.act((p) => p.kill.request_kill(['proc-1', 'proc-2', 'docker-c1'], 'T', 'B'));
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'B' })));
    const lists = bridge.calls_of('list_processes').length;
    await h.act(() =>
      bridge.pending('kill_processes')[0]!.resolve([
        { name: 'node.exe', ok: true, error: null },
        { name: 'python.exe', ok: false, error: 'recusado: processo ou pasta marcados como protegidos' },
        { name: 'db', ok: false, error: 'Error response from daemon: No such container: c1\n' },
      ]),
    );
    expect(toast()).toBe('2 de 3 não encerrados: recusado: processo ou pasta marcados como protegidos');
    expect(toast_element()).toHaveClass('toast-error');
    expect(toast_element()).toHaveAttribute(
      'title',
      'python.exe (PID 2): recusado: processo ou pasta marcados como protegidos\ndb (PID c1): Error response from daemon: No such container: c1',
    );
    // Only the stopped row leaves the selection and closes its views.
    expect([...h.page.selection]).toEqual(['proc-2', 'docker-c1']);
    expect(h.page.overlay_of('log')).toBeUndefined();
    expect(h.page.overlay_of('drawer')?.row.id).toBe('proc-2');
    expect(bridge.calls_of('list_processes')).toHaveLength(lists + 1);
  });

  it('says so in the error style, closing nothing, when the answer is not one result per target', async () => {
    bridge.reply('kill_processes', []);
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-1'])));
    await h.act((p) => p.kill.request_kill(['proc-1'], 'T', 'B'));
    const lists = bridge.calls_of('list_processes').length;
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'B' })));
    expect(toast()).toBe('resposta inválida de kill_processes');
    expect(toast_element()).toHaveClass('toast-error');
    expect([...h.page.selection]).toEqual(['proc-1']);
    expect(bridge.calls_of('list_processes')).toHaveLength(lists + 1);
  });

  it('sends an empty target list when every row has left, and counts no process as stopped', async () => {
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-2'])));
    await h.act((p) => p.kill.request_kill(['proc-2'], 'Matar 1 processo?', 'matar 1'));
    listed = [WEB];
    await h.act((p) => void p.refresh_list());
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'matar 1' })));
    expect(bridge.calls_of('kill_processes')[0]?.args).toEqual({ targets: [] });
    expect(toast()).toBe('0 processos encerrados');
    expect(h.page.selection.size).toBe(0);
  });

  it('closes on "cancelar" without sending; a click on the backdrop does nothing', async () => {
    const h = await render_page();
    await h.act((p) => p.kill.request_kill(['proc-1'], 'T', 'B'));
    fireEvent.click(dialog()!.parentElement!);
    expect(dialog()).not.toBeNull();
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'cancelar' })));
    expect(dialog()).toBeNull();
    expect(bridge.calls_of('kill_processes')).toHaveLength(0);
  });

  it('shows nothing and changes nothing when the call is refused', async () => {
    bridge.fail('kill_processes', 'struct KillTarget: unknown variant');
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-1'])));
    await h.act((p) => p.open_overlay({ kind: 'drawer', id: 'proc-1', row: WEB }));
    await h.act((p) => p.kill.request_kill(['proc-1'], 'T', 'B'));
    const lists = bridge.calls_of('list_processes').length;
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'B' })));
    expect(dialog()).toBeNull();
    expect(toast()).toBeNull();
    expect(h.page.selection.has('proc-1')).toBe(true);
    expect(h.page.overlay_of('drawer')).toBeDefined();
    expect(bridge.calls_of('list_processes')).toHaveLength(lists);
  });

  it('keeps the ids of a confirmed kill when a second dialog opens before the answer', async () => {
    bridge.hold('kill_processes');
    const h = await render_page();
    await h.act((p) => p.setSelection(new Set(['proc-1', 'proc-2', 'docker-c1'])));
    await h.act((p) => p.kill.request_kill(['proc-1', 'proc-2'], 'first', 'go first'));
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'go first' })));
    await h.act((p) => p.kill.request_kill(['docker-c1'], 'second', 'go second'));

    const [first] = bridge.pending('kill_processes');
    await h.act(() => first!.resolve(stopped_all(first!.args.targets as KillTarget[])));
    expect(toast()).toBe('2 processos encerrados');
    expect([...h.page.selection]).toEqual(['docker-c1']);
    // The second dialog is still open, unchanged.
    expect(within(dialog()!).getByRole('heading')).toHaveTextContent('second');
  });

  it('confirms a dialog once, even when asked twice before the page has drawn again', async () => {
    bridge.hold('kill_processes');
    const h = await render_page();
    await h.act((p) => p.kill.request_kill(['proc-1'], 'T', 'B'));
    // A flow over a page state frozen at this moment: both calls see the dialog open.
    const frozen = h.page;
    const flow = make_kill_flow(() => frozen);
    const pending = frozen.overlay_of('confirm')!.pending;
    await h.act(() => {
      void flow.confirm_kill(pending);
      void flow.confirm_kill(pending);
    });
    expect(bridge.calls_of('kill_processes')).toHaveLength(1);
  });

  it('closes the drawer and the log view of a killed row once answered, and only those', async () => {
    const h = await render_page();
    await h.act((p) => {
      p.open_overlay({ kind: 'drawer', id: 'proc-2', row: API });
      p.open_overlay({ kind: 'log', path: 'C:\\logs\\web.log', title: 'web', row: WEB });
    });
    bridge.reply('tail_log', 'x');
    await h.act((p) => p.kill.request_kill(['proc-1'], 'T', 'B'));
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'B' })));
    expect(h.page.overlay_of('log')).toBeUndefined();
    expect(h.page.overlay_of('drawer')?.row.id).toBe('proc-2');

    await h.act((p) => p.kill.request_kill(['proc-2'], 'T', 'B'));
    await h.act(() => fireEvent.click(screen.getByRole('button', { name: 'B' })));
    expect(h.page.overlay_of('drawer')).toBeUndefined();
  });

  it('drops protected rows with their toasts before asking; the last toast stays', async () => {
    bridge.reply('get_protected', { folders: ['c:\\dev\\web\\'], pids: [2] });
    const h = await render_page();
    await h.act((p) => p.kill.request_kill(['proc-1', 'proc-2', 'docker-c1'], 'T', 'B'));
    expect(toast()).toBe('C:\\dev\\api está protegido — remova a proteção para matar');
    expect(h.page.overlay_of('confirm')?.pending.ids).toEqual(['docker-c1']);

    await h.act((p) => p.close_overlay('confirm'));
    await h.act((p) => p.kill.request_kill(['proc-1', 'proc-2'], 'T', 'B'));
    expect(toast()).toBe('nada a matar aqui');
    expect(dialog()).toBeNull();
  });

  it('replaces an open dialog with a new request', async () => {
    const h = await render_page();
    await h.act((p) => p.kill.request_kill(['proc-1'], 'first', 'B1'));
    await h.act((p) => p.kill.request_kill(['proc-2'], 'second', 'B2'));
    expect(screen.getAllByTestId('confirm-dialog')).toHaveLength(1);
    expect(h.page.overlay_of('confirm')?.pending.ids).toEqual(['proc-2']);
  });

  it('turns the adviser pids into a request for the listed rows', async () => {
    const h = await render_page();
    await h.act((p) => p.kill.request_kill_by_pids([2, 1, 777]));
    const d = within(dialog()!);
    expect(d.getByRole('heading')).toHaveTextContent('Matar 3 processos recomendados?');
    expect(d.getByRole('button', { name: 'matar 3' })).toBeInTheDocument();
    expect(h.page.overlay_of('confirm')?.pending.ids).toEqual(['proc-1', 'proc-2']);
  });
});
