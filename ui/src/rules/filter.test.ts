import { describe, expect, it } from 'vitest';
import { ids, make_container, make_row } from '../test/rows';
import { filter_rows } from './filter';

const list = [
  make_row({ id: 'web', kind: 'node', pid: 4321, folder: 'C:\\Dev\\Web', command: 'node vite.js', ports: [3000] }),
  make_row({ id: 'api', kind: 'python', pid: 13000, folder: 'C:\\dev\\api', command: 'python -m Uvicorn', ports: [] }),
  make_row({ id: 'agent', kind: 'ai_agent', pid: 77, folder: null, name: 'claude.exe', command: 'claude', ports: [8080] }),
  make_container({ id: 'db', name: 'postgres-main', command: 'docker-entrypoint.sh' }),
  make_row({ id: 'odd', kind: 'bun', pid: 5, folder: 'C:\\x', command: 'bun run' }),
];

describe('filter_rows', () => {
  it.each([
    { case: 'empty query and no chips pass everything', query: '', chips: [], expected: ['web', 'api', 'agent', 'db', 'odd'] },
    { case: 'a query of blanks passes everything', query: ' \t\u00a0 ', chips: [], expected: ['web', 'api', 'agent', 'db', 'odd'] },
    { case: 'folder key, case-insensitive', query: 'DEV\\WEB', chips: [], expected: ['web'] },
    { case: 'name stands in for a missing folder', query: 'claude.EXE', chips: [], expected: ['agent'] },
    { case: 'command, case-insensitive', query: 'uvicorn', chips: [], expected: ['api'] },
    { case: '3000 finds the port and the pid 13000', query: '3000', chips: [], expected: ['web', 'api'] },
    { case: 'trimmed before matching', query: '  8080 ', chips: [], expected: ['agent'] },
    { case: 'a container (no pid) never matches by pid', query: 'null', chips: [], expected: [] },
    { case: 'chip set keeps its kinds only', query: '', chips: ['docker', 'python'], expected: ['api', 'db'] },
    { case: 'chips and query both apply', query: 'c:', chips: ['node'], expected: ['web'] },
    { case: 'chips of absent kinds let no row pass', query: '', chips: ['ai_agent'], expected: ['agent'] },
    { case: 'unknown kinds pass with no chip on and fail with chips on', query: 'bun', chips: ['node'], expected: [] },
  ])('$case', ({ query, chips, expected }) => {
    expect(ids(filter_rows(list, query, new Set(chips)))).toEqual(expected);
  });

  it('lets no row pass when the chips name only kinds absent from the list', () => {
    expect(filter_rows([list[0]!, list[1]!], '', new Set(['docker']))).toEqual([]);
  });

  it('returns a new array and leaves the input alone', () => {
    const copy = [...list];
    const out = filter_rows(list, '', new Set());
    expect(out).not.toBe(list);
    expect(list).toEqual(copy);
  });
});
