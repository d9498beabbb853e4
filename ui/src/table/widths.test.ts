import { beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_WIDTHS, WIDTHS_KEY, dragged_width, read_widths, store_widths, width_variables } from './widths';

beforeEach(() => localStorage.clear());

describe('read_widths', () => {
  it.each([
    ['missing', null],
    ['not JSON', '{"pid":'],
    ['an array', '[120, 130]'],
    ['null', 'null'],
    ['a number', '5'],
  ])('gives the defaults when the stored value is %s', (_, text) => {
    if (text !== null) localStorage.setItem(WIDTHS_KEY, text);
    expect(read_widths()).toEqual(DEFAULT_WIDTHS);
  });

  it('lays finite numbers over the defaults key by key and keeps a default for anything else', () => {
    localStorage.setItem(
      WIDTHS_KEY,
      '{"type":140,"pid":"120","ports":null,"cpu":1e400,"mem":500,"uptime":20,"extra":9}',
    );
    expect(read_widths()).toEqual({ ...DEFAULT_WIDTHS, type: 140, mem: 500, uptime: 20 });
  });

  it('stores the whole record, which reads back the same', () => {
    const widths = { ...DEFAULT_WIDTHS, ports: 200 };
    store_widths(widths);
    expect(JSON.parse(localStorage.getItem(WIDTHS_KEY) ?? '')).toEqual(widths);
    expect(read_widths()).toEqual(widths);
  });
});

describe('dragged_width', () => {
  it.each([
    [96, 10, 106],
    [96, 500, 400],
    [96, -500, 50],
    [500, 0, 400],
    [96, Number.NaN, 96],
    [Number.NaN, 10, 50],
  ])('from %s moved %s gives %s', (start, distance, width) => {
    expect(dragged_width(start, distance)).toBe(width);
  });
});

it('publishes each width as a style variable in px', () => {
  expect(width_variables({ ...DEFAULT_WIDTHS, cpu: 120 })).toMatchObject({ '--w-type': '96px', '--w-cpu': '120px' });
});
