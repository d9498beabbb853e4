import { describe, expect, it } from 'vitest';
import { make_container, make_row } from '../test/rows';
import { folder_is_protected, pid_is_protected, protected_index, row_is_protected } from './protected';

const index = protected_index({ folders: [' C:\\Dev\\App/ ', 'postgres-main'], pids: [42] });

describe('row_is_protected', () => {
  it.each([
    { case: 'protected pid', row: make_row({ pid: 42, folder: 'C:\\other' }), full: true, pid: true },
    { case: 'folder differing in case and trailing separator', row: make_row({ pid: 1, folder: 'c:\\dev\\app' }), full: true, pid: false },
    { case: 'folder with separators of its own', row: make_row({ pid: 1, folder: 'C:\\DEV\\APP\\\\' }), full: true, pid: false },
    { case: 'a folder below a protected one is not protected', row: make_row({ pid: 1, folder: 'c:\\dev\\app\\sub' }), full: false, pid: false },
    { case: 'no folder: the name stands in', row: make_container({ name: 'Postgres-Main' }), full: true, pid: false },
    { case: 'no pid never matches by pid', row: make_container({ name: 'other' }), full: false, pid: false },
  ])('$case', ({ row, full, pid }) => {
    expect(row_is_protected(row, index)).toBe(full);
    expect(pid_is_protected(row, index)).toBe(pid);
  });

  it('tests a group key the same way', () => {
    expect(folder_is_protected('C:\\dev\\app', index)).toBe(true);
    expect(folder_is_protected('C:\\dev\\ap', index)).toBe(false);
  });

  it('protects nothing with an empty list', () => {
    const empty = protected_index({ folders: [], pids: [] });
    expect(row_is_protected(make_row({ pid: 0, folder: '' }), empty)).toBe(false);
  });
});
