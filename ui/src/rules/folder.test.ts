import { describe, expect, it } from 'vitest';
import { make_row } from '../test/rows';
import { duplicate_key, folder_key, group_display_name, identity, normalize_folder } from './folder';

describe('folder key and identity', () => {
  it('uses the folder, else the name', () => {
    expect(folder_key(make_row({ folder: 'C:\\dev\\api', name: 'node.exe' }))).toBe('C:\\dev\\api');
    expect(folder_key(make_row({ folder: null, name: 'db' }))).toBe('db');
    expect(folder_key(make_row({ folder: '', name: 'db' }))).toBe('');
  });

  it('joins kind and normalised command into the duplicate key', () => {
    const row = make_row({ kind: 'python', command: 'Python  manage.py runserver 8000' });
    expect(duplicate_key(row)).toBe('python|python manage.py runserver');
    expect(identity(make_row({ folder: 'D:\\x', kind: 'node', command: 'vite --port 5173' }))).toBe(
      'D:\\x::node|vite',
    );
  });
});

describe('normalize_folder', () => {
  it.each([
    ['C:\\Dev\\App/', 'c:\\dev\\app'],
    ['  C:\\Dev\\App\\\\//  ', 'c:\\dev\\app'],
    ['/home/Dev/app/', '/home/dev/app'],
    ['\\', ''],
    ['ÅNGSTRÖM', 'ångström'],
  ])('%j -> %j', (folder, expected) => {
    expect(normalize_folder(folder)).toBe(expected);
  });
});

describe('group_display_name', () => {
  it.each([
    ['C:\\dev\\api', 'api'],
    ['/home/me/web', 'web'],
    ['C:\\dev\\api\\', 'C:\\dev\\api\\'],
    ['db', 'db'],
    ['', '—'],
  ])('%j -> %j', (key, expected) => {
    expect(group_display_name(key)).toBe(expected);
  });
});
