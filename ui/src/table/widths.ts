// Resizable column widths, kept in "cv.column.widths" as a JSON object of six
// pixel values and published on the page root as style variables.

import type { CSSProperties } from 'react';
import { is_record, read_stored, write_stored } from '../storage';

export const WIDTHS_KEY = 'cv.column.widths';

export type WidthKey = 'type' | 'pid' | 'ports' | 'cpu' | 'mem' | 'uptime';
export type ColumnWidths = Record<WidthKey, number>;

export const WIDTH_KEYS: readonly WidthKey[] = ['type', 'pid', 'ports', 'cpu', 'mem', 'uptime'];

export const DEFAULT_WIDTHS: Readonly<ColumnWidths> = {
  type: 96,
  pid: 78,
  ports: 112,
  cpu: 96,
  mem: 92,
  uptime: 84,
};

export const MIN_WIDTH = 50;
export const MAX_WIDTH = 400;

/**
 * The stored widths laid over the defaults, key by key. A key whose stored
 * value is not a finite number keeps its default; a value that is not an
 * object (or does not parse) gives the defaults. A finite width outside
 * 50..400 is kept as stored: only a drag clamps.
 */
export function read_widths(): ColumnWidths {
  const widths: ColumnWidths = { ...DEFAULT_WIDTHS };
  const stored = read_stored(WIDTHS_KEY);
  if (!stored.found || !is_record(stored.value)) return widths;
  for (const key of WIDTH_KEYS) {
    const value = stored.value[key];
    if (typeof value === 'number' && Number.isFinite(value)) widths[key] = value;
  }
  return widths;
}

export function store_widths(widths: ColumnWidths): void {
  write_stored(WIDTHS_KEY, widths);
}

/** A dragged width: the start width plus the distance, held within 50..400. */
export function dragged_width(start: number, distance: number): number {
  const raw = start + distance;
  if (!Number.isFinite(raw)) return Number.isFinite(start) ? Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, start)) : MIN_WIDTH;
  return Math.min(MAX_WIDTH, Math.max(MIN_WIDTH, raw));
}

/** The style variables `--w-type` … `--w-uptime` for the page root. */
export function width_variables(widths: ColumnWidths): CSSProperties {
  const vars: Record<string, string> = {};
  for (const key of WIDTH_KEYS) vars[`--w-${key}`] = `${widths[key]}px`;
  return vars as CSSProperties;
}
