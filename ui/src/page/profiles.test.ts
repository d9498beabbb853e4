import { beforeEach, describe, expect, it } from 'vitest';
import { PROFILES_KEY, make_profile, read_profiles } from './profiles';

const NOW = 1_750_000_000_000;
const fixed_random = () => 0.123456789;

beforeEach(() => localStorage.clear());

describe('read_profiles', () => {
  it.each([
    ['missing', null],
    ['empty', ''],
    ['not JSON', '[{"name":'],
    ['an object', '{"name":"x"}'],
    ['a text', '"profiles"'],
    ['null', 'null'],
    ['a number', '42'],
  ])('gives no profiles when the stored value is %s', (_, text) => {
    if (text !== null) localStorage.setItem(PROFILES_KEY, text);
    expect(read_profiles(NOW, fixed_random)).toEqual([]);
  });

  it('reads each element field by field', () => {
    localStorage.setItem(
      PROFILES_KEY,
      JSON.stringify([
        1,
        null,
        ['web'],
        { id: 'profile-1-a', name: '   ' },
        { id: 'profile-2-b', name: ' Web ', kindFilter: ['node', 3, null, 'python', 'node'], query: '  dev ' },
        { name: 'no id', kindFilter: 'node', query: 7 },
        { id: 'profile-2-b', name: 'same id' },
      ]),
    );
    const profiles = read_profiles(NOW, fixed_random);
    expect(profiles.map((p) => p.name)).toEqual(['Web', 'no id', 'same id']);
    expect(profiles[0]).toEqual({ id: 'profile-2-b', name: 'Web', kindFilter: ['node', 'python'], query: '  dev ' });
    expect(profiles[1]).toMatchObject({ kindFilter: [], query: '' });
    // a missing or repeated id gets a fresh one, so removing one never removes another
    const ids = profiles.map((p) => p.id);
    expect(new Set(ids).size).toBe(3);
    expect(ids[1]).toMatch(/^profile-1750000000000-[0-9a-z]{1,6}$/);
  });
});

describe('make_profile', () => {
  it('trims the name, keeps the chips in order and the query as typed', () => {
    expect(make_profile('  api  ', ['python', 'node'], ' x ', NOW, fixed_random)).toEqual({
      id: `profile-${NOW}-${(0.123456789).toString(36).slice(2, 8)}`,
      name: 'api',
      kindFilter: ['python', 'node'],
      query: ' x ',
    });
  });

  it('refuses a name made only of white space', () => {
    expect(make_profile(' \t\u00a0 ', [], '', NOW)).toBeNull();
  });
});
