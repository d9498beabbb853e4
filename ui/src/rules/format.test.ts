import { afterEach, describe, expect, it, vi } from 'vitest';
import { make_container, make_row } from '../test/rows';
import {
  cpu_bar_width,
  cpu_colour,
  format_cpu,
  format_memory,
  format_uptime,
  pid_text,
  uptime_next_change,
  uptime_text,
} from './format';

describe('format_memory', () => {
  it.each([
    [null, '—'],
    [0, '0 MB'],
    [524_288, '1 MB'], // 0.5 MB: a half goes up
    [1_048_576 * 212.4, '212 MB'],
    [1_073_217_536, '1024 MB'], // 1023.5 MB
    [1_073_741_823, '1024 MB'],
    [1_073_741_824, '1.0 GB'],
    [1_073_741_824 * 1.25, '1.3 GB'],
    [1_073_741_824 * 1536, '1536.0 GB'],
    [Number.NaN, '—'],
  ])('%s -> %s', (bytes, text) => {
    expect(format_memory(bytes)).toBe(text);
  });
});

describe('format_cpu', () => {
  it.each([
    [null, '—'],
    [0, '0.0%'],
    [0.25, '0.3%'],
    [12.34, '12.3%'],
    [350, '350.0%'],
    [Number.POSITIVE_INFINITY, '—'],
  ])('%s -> %s', (value, text) => {
    expect(format_cpu(value)).toBe(text);
  });
});

describe('decimal point', () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it('is "." whatever the locale says', () => {
    // A locale with "," as decimal separator must not leak into the formats.
    const real = Number.prototype.toLocaleString;
    vi.spyOn(Number.prototype, 'toLocaleString').mockImplementation(function (this: number) {
      return real.call(this, 'pt-BR');
    });
    expect(format_cpu(1.5)).toBe('1.5%');
    expect(format_memory(1_073_741_824 * 2.5)).toBe('2.5 GB');
  });
});

describe('format_uptime', () => {
  const now = 1_700_000_000_999; // fraction of a second is dropped
  const start = (s: number) => 1_700_000_000 - s;
  it.each([
    [start(0), '0s'],
    [start(59), '59s'],
    [start(60), '1m 0s'],
    [start(3599), '59m 59s'],
    [start(3600), '1h 0m'],
    [start(200 * 3600 + 61), '200h 1m'],
    [start(-500), '0s'], // a start in the future
    [null, '—'],
    [0, '—'], // the back end could not open the process
    [-5, '—'],
  ])('start %s -> %s', (started, text) => {
    expect(format_uptime(started, now)).toBe(text);
  });
});

describe('uptime_next_change', () => {
  // The text holds from `now` until the time given, and changes there.
  const now = 1_700_000_000_400;
  const start = (s: number) => 1_700_000_000 - s;
  it.each([
    ['a few seconds', start(5), 600],
    ['just below a minute', start(59), 600],
    ['just below an hour', start(3599), 600],
    ['an hour', start(3600), 59_600],
    ['200 hours and 61 s', start(200 * 3600 + 61), 58_600],
    ['a start in the future', start(-500), 500_600],
  ])('%s', (_, started, wait) => {
    const until = uptime_next_change(started, now);
    expect(until - now).toBe(wait);
    for (let t = now; t < until; t += 250) expect(format_uptime(started, t)).toBe(format_uptime(started, now));
    expect(format_uptime(started, until)).not.toBe(format_uptime(started, now));
  });

  it('never, without a start', () => {
    expect(uptime_next_change(null, now)).toBe(Infinity);
    expect(uptime_next_change(0, now)).toBe(Infinity);
  });
});

describe('uptime_text', () => {
  const now = 1_700_000_100_000;
  it.each([
    { row: make_container({ started_label: 'Up 3 hours' }), text: 'Up 3 hours' },
    { row: make_container({ started_label: null }), text: '—' },
    { row: make_row({ kind: 'node', started_at_epoch: 1_700_000_000, started_label: '2024-01-01' }), text: '1m 40s' },
    { row: make_row({ kind: 'ai_agent', started_at_epoch: 0 }), text: '—' },
    { row: make_row({ kind: 'mystery', started_at_epoch: 1_700_000_090 }), text: '10s' },
  ])('$row.kind $text', ({ row, text }) => {
    expect(uptime_text(row, now)).toBe(text);
  });
});

describe('cpu colour and bar', () => {
  it.each([
    [null, '#9aa5b4', 0],
    [0.19, '#9aa5b4', 0],
    [0.2, '#9aa5b4', 1],
    [8, '#9aa5b4', 21],
    [8.01, '#f2b13c', 21],
    [25, '#f2b13c', 65],
    [25.1, '#ff8079', 65],
    [50, '#ff8079', 100],
    [400, '#ff8079', 100],
    [-3, '#9aa5b4', 0],
    [Number.NaN, '#9aa5b4', 0],
  ])('%s -> %s, %s%%', (v, colour, width) => {
    expect(cpu_colour(v)).toBe(colour);
    expect(cpu_bar_width(v)).toBe(width);
  });
});

describe('pid_text', () => {
  it.each([
    [make_row({ pid: 4321 }), '4321'],
    [make_row({ pid: 0 }), '0'],
    [make_container({ container_id: '0123456789abcdef0123' }), '0123456789ab'],
    [make_container({ container_id: 'short' }), 'short'],
    [make_container({ container_id: null }), '—'],
    [make_container({ container_id: '' }), '—'],
  ])('%#', (row, text) => {
    expect(pid_text(row)).toBe(text);
  });
});
