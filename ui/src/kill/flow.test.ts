import { describe, expect, it } from 'vitest';
import { protected_index } from '../rules';
import { make_container, make_row } from '../test/rows';
import type { ProcessEntry, ProtectedList } from '../types';
import { kill_texts } from './callers';
import { ids_by_pids, kill_outcome, kill_target, kill_targets, pending_kill, plan_kill } from './flow';

const by_id = (rows: ProcessEntry[]) => new Map(rows.map((r) => [r.id, r]));
const NONE: ProtectedList = { folders: [], pids: [] };
const TEXTS = { title: 'T', button: 'B' };

describe('plan_kill', () => {
  it('drops protected rows with one toast each, in the caller order, and lists the rest', () => {
    const rows = [
      make_row({ id: 'a', pid: 1, folder: 'C:\\dev\\one' }),
      make_row({ id: 'b', pid: 2, folder: 'C:\\dev\\two' }),
      make_row({ id: 'c', pid: 3, folder: 'C:\\dev\\three' }),
    ];
    const plan = plan_kill(['b', 'c', 'a'], TEXTS, by_id(rows), protected_index({ folders: ['c:\\DEV\\two\\'], pids: [1] }));
    expect(plan.toasts).toEqual([
      'C:\\dev\\two está protegido — remova a proteção para matar',
      'C:\\dev\\one está protegido — remova a proteção para matar',
    ]);
    expect(plan.pending?.ids).toEqual(['c']);
  });

  it('ends with "nada a matar aqui" and no dialog when nothing is left', () => {
    const rows = [make_row({ id: 'a', pid: 1 })];
    const all_protected = plan_kill(['a'], TEXTS, by_id(rows), protected_index({ folders: [], pids: [1] }));
    expect(all_protected.pending).toBeNull();
    expect(all_protected.toasts.at(-1)).toBe('nada a matar aqui');
    expect(all_protected.toasts).toHaveLength(2);

    const gone = plan_kill(['x', 'y'], TEXTS, by_id(rows), protected_index(NONE));
    expect(gone).toEqual({ toasts: ['nada a matar aqui'], pending: null });
    expect(plan_kill([], TEXTS, by_id(rows), protected_index(NONE)).toasts).toEqual(['nada a matar aqui']);
  });

  it('keeps the ids order, drops unknown ids silently and a repeated id once', () => {
    const rows = [make_row({ id: 'a' }), make_row({ id: 'b' })];
    const plan = plan_kill(['b', 'gone', 'a', 'b'], TEXTS, by_id(rows), protected_index(NONE));
    expect(plan.toasts).toEqual([]);
    expect(plan.pending?.ids).toEqual(['b', 'a']);
  });

  it('leaves out a row of a kind the back end does not stop, with a toast', () => {
    const rows = [make_row({ id: 'a', kind: 'java', folder: 'C:\\j' }), make_row({ id: 'b' })];
    const plan = plan_kill(['a', 'b'], TEXTS, by_id(rows), protected_index(NONE));
    expect(plan.toasts).toEqual(['C:\\j: tipo "java" desconhecido — não dá para matar daqui']);
    expect(plan.pending?.ids).toEqual(['b']);
  });
});

describe('pending_kill', () => {
  it.each([
    {
      case: 'one row, one folder: singular words',
      rows: [make_row({ memory_bytes: 104_857_600 })],
      body: 'SIGKILL em 1 processo · 1 pasta · libera 100 MB. Trabalho não salvo nesses terminais é perdido.',
    },
    {
      case: 'two rows of one folder, null memory as 0',
      rows: [make_row({ memory_bytes: 1_073_741_824 }), make_row({ memory_bytes: null })],
      body: 'SIGKILL em 2 processos · 1 pasta · libera 1.0 GB. Trabalho não salvo nesses terminais é perdido.',
    },
    {
      case: 'two folders (a container counts its name)',
      rows: [make_row({ memory_bytes: 0 }), make_container()],
      body: 'SIGKILL em 2 processos · 2 pastas · libera 0 MB. Trabalho não salvo nesses terminais é perdido.',
    },
  ])('body: $case', ({ rows, body }) => {
    expect(pending_kill(rows, TEXTS).body).toBe(body);
  });

  it('lists the first 8 rows and counts the rest in "+ {n} outros"', () => {
    const rows = Array.from({ length: 9 }, (_, i) => make_row({ id: `r${i}`, command: `node s${i}.js` }));
    const pending = pending_kill(rows, TEXTS);
    expect(pending.ids).toHaveLength(9);
    expect(pending.items.map((i) => i.command)).toEqual(rows.slice(0, 8).map((r) => r.command));
    expect(pending.more_text).toBe('+ 1 outros');
    expect(pending_kill(rows.slice(0, 8), TEXTS).more_text).toBeNull();
  });

  it('writes each item with the kind colour, the full command and "PID {pid} · {folder key}"', () => {
    const pending = pending_kill(
      [
        make_row({ pid: 42, kind: 'python', folder: 'C:\\api', command: 'python  manage.py runserver 8000' }),
        make_container({ container_id: 'abcdef0123456789ff', name: 'postgres-main' }),
      ],
      TEXTS,
    );
    expect(pending.items).toEqual([
      { colour: '#56a8ff', command: 'python  manage.py runserver 8000', detail: 'PID 42 · C:\\api' },
      { colour: '#2fc4e8', command: 'postgres', detail: 'PID abcdef0123456789ff · postgres-main' },
    ]);
    expect(pending.title).toBe('T');
    expect(pending.button).toBe('B');
  });
});

describe('kill targets', () => {
  it('copies the eight fields of the row, the folder as the row has it and the start time with it', () => {
    const row = make_row({
      kind: 'python', pid: 7, container_id: null, registry_key: 'C:\\dev\\api', folder: 'C:\\dev\\api',
      name: 'python.exe', memory_bytes: 5_000, command: 'python x.py', ports: [1], log_path: 'x.log',
      started_at_epoch: 1_700_000_123,
    });
    expect(kill_target(row)).toStrictEqual({
      kind: 'python', pid: 7, container_id: null, registry_key: 'C:\\dev\\api', folder: 'C:\\dev\\api',
      name: 'python.exe', memory_bytes: 5_000, started_at_epoch: 1_700_000_123,
    });
    const container = make_container({ container_id: 'c1', name: 'db' });
    expect(kill_target(container)).toStrictEqual({
      kind: 'docker', pid: null, container_id: 'c1', registry_key: null, folder: null, name: 'db', memory_bytes: null,
      started_at_epoch: null,
    });
  });
  it.each([
    { value: 1.5, sent: null },
    { value: 2 ** 64, sent: null },
    { value: 2 ** 63, sent: 2 ** 63 },
    { value: -1, sent: null },
    { value: 0, sent: 0 },
    { value: null, sent: null },
  ])('sends memory and start time $value as $sent', ({ value, sent }) => {
    const target = kill_target(make_row({ memory_bytes: value, started_at_epoch: value }));
    expect(target?.memory_bytes).toBe(sent);
    expect(target?.started_at_epoch).toBe(sent);
  });
  it('gives every process target the start time of its own row', () => {
    const rows = [
      make_row({ id: 'a', pid: 1, started_at_epoch: 1_700_000_001 }),
      make_row({ id: 'b', pid: 2, kind: 'python', started_at_epoch: 1_700_000_002 }),
      make_row({ id: 'c', pid: 3, kind: 'ai_agent', started_at_epoch: null }),
    ];
    expect(kill_targets(['c', 'a', 'b'], by_id(rows)).map((s) => [s.id, s.target.pid, s.target.started_at_epoch])).toEqual([
      ['c', 3, null],
      ['a', 1, 1_700_000_001],
      ['b', 2, 1_700_000_002],
    ]);
  });
  it('has no target for a row of an unknown kind', () => {
    expect(kill_target(make_row({ kind: '' }))).toBeNull();
  });
  it('sends the rows still listed, in the dialog order', () => {
    const rows = [make_row({ id: 'a', pid: 1 }), make_row({ id: 'b', pid: 2 })];
    expect(kill_targets(['b', 'gone', 'a'], by_id(rows)).map((s) => s.target.pid)).toEqual([2, 1]);
    expect(kill_targets(['gone'], by_id(rows))).toEqual([]);
  });
});

describe('kill_outcome', () => {
  const rows = [
    make_row({ id: 'a', pid: 1, name: 'node.exe' }),
    make_row({ id: 'b', pid: 2, name: 'python.exe', kind: 'python' }),
    make_container({ id: 'c', container_id: 'c1', name: 'db' }),
  ];
  const sent = kill_targets(['a', 'b', 'c'], by_id(rows));
  const ok = (name: string) => ({ name, ok: true, error: null });
  const refused = (name: string, error: string) => ({ name, ok: false, error });

  it('counts what the back end stopped when it stopped everything, rows that left the list not counted', () => {
    expect(kill_outcome(['a', 'gone', 'b', 'c'], sent, [ok('node.exe'), ok('python.exe'), ok('db')])).toEqual({
      done: ['gone', 'a', 'b', 'c'],
      report: { text: '3 processos encerrados', error: false, detail: null },
    });
    const one = kill_targets(['a'], by_id(rows));
    expect(kill_outcome(['a'], one, [ok('node.exe')]).report.text).toBe('1 processo encerrado');
    expect(kill_outcome(['gone'], [], []).report).toEqual({ text: '0 processos encerrados', error: false, detail: null });
  });

  it.each([
    {
      case: 'one of three refused',
      results: [ok('node.exe'), refused('python.exe', 'recusado: processo ou pasta marcados como protegidos'), ok('db')],
      done: ['a', 'c'],
      text: '1 de 3 não encerrado: recusado: processo ou pasta marcados como protegidos',
      detail: 'python.exe (PID 2): recusado: processo ou pasta marcados como protegidos',
    },
    {
      case: 'two failed, the first without a text: the first reason given, on one line',
      results: [refused('node.exe', ''), refused('python.exe', 'ERRO: o processo "2" não foi encontrado.\r\n'), ok('db')],
      done: ['c'],
      text: '2 de 3 não encerrados: ERRO: o processo "2" não foi encontrado.',
      detail: 'node.exe (PID 1): sem motivo informado\npython.exe (PID 2): ERRO: o processo "2" não foi encontrado.',
    },
    {
      case: 'none stopped, no reason at all; a container named by its id',
      results: [refused('node.exe', ' '), { name: '', ok: false, error: null }, refused('db', 'timeout apos 5s\nesperando o comando')],
      done: [],
      text: '3 de 3 não encerrados: timeout apos 5s esperando o comando',
      detail: 'node.exe (PID 1): sem motivo informado\npython.exe (PID 2): sem motivo informado\ndb (PID c1): timeout apos 5s\nesperando o comando',
    },
  ])('reports the targets not stopped in the error style: $case', ({ results, done, text, detail }) => {
    expect(kill_outcome(['a', 'b', 'c'], sent, results)).toEqual({ done, report: { text, error: true, detail } });
  });
});

describe('ids_by_pids', () => {
  const list = [make_row({ id: 'a', pid: 1 }), make_container({ id: 'c' }), make_row({ id: 'b', pid: 2 })];

  it('takes the listed rows with those pids in list order and counts the pids given', () => {
    expect(ids_by_pids([2, 1, 99], list)).toEqual({
      ids: ['a', 'b'],
      texts: { title: 'Matar 3 processos recomendados?', button: 'matar 3' },
    });
  });

  it('uses the singular title for one pid, even when no row has it', () => {
    expect(ids_by_pids([99], list)).toEqual({
      ids: [],
      texts: { title: 'Matar processo recomendado?', button: 'matar 1' },
    });
  });
});

describe('kill_texts', () => {
  const row = make_row({ pid: 4321, command: 'node server.js --port 3000' });
  const container = make_container({ container_id: 'abcdef0123456789', command: 'postgres -c x' });
  it.each([
    ['selection, many', kill_texts.selection(3), 'Matar 3 selecionados?', 'matar selecionados'],
    ['selection, one', kill_texts.selection(1), 'Matar o processo selecionado?', 'matar selecionados'],
    ['filtered, many', kill_texts.filtered(12), 'Matar 12 processos?', 'matar 12'],
    ['filtered, one', kill_texts.filtered(1), 'Matar 1 processo?', 'matar 1'],
    ['duplicates, many', kill_texts.duplicates(2), 'Matar 2 instâncias redundantes?', 'matar duplicados'],
    ['duplicates, one', kill_texts.duplicates(1), 'Matar 1 instância redundante?', 'matar duplicados'],
    ['row', kill_texts.row(row), 'Matar node server.js --port 3000?', 'matar PID 4321'],
    ['container row', kill_texts.row(container), 'Matar postgres -c x?', 'matar PID abcdef0123456789'],
    ['group, many', kill_texts.group('C:\\dev\\web', 4), 'Matar tudo em C:\\dev\\web?', 'matar 4 processos'],
    ['group, one', kill_texts.group('C:\\dev\\web', 1), 'Matar tudo em C:\\dev\\web?', 'matar 1 processo'],
    ['group keep newest, many', kill_texts.group_keep_newest('web', 2), 'Manter só a instância mais recente de web?', 'matar 2 duplicados'],
    ['group keep newest, one', kill_texts.group_keep_newest('web', 1), 'Manter só a instância mais recente de web?', 'matar 1 duplicado'],
    ['drawer', kill_texts.drawer(row), 'Matar processo 4321?', 'matar PID 4321'],
    ['drawer, container', kill_texts.drawer(container), 'Matar processo abcdef0123456789?', 'matar PID abcdef0123456789'],
    ['drawer keep newest, many', kill_texts.drawer_keep_newest('web', 2), 'Manter só o mais recente em web?', 'matar 2 duplicados'],
    ['drawer keep newest, one', kill_texts.drawer_keep_newest('web', 1), 'Manter só o mais recente em web?', 'matar 1 duplicado'],
  ])('%s', (_case, texts, title, button) => {
    expect(texts).toEqual({ title, button });
  });
});
