// How values are written on screen. Numbers always use "." as the decimal
// point: `toFixed` gives the nearest value with n decimals, a half going up,
// and never looks at the locale.

import { DASH, UNITS, uptime_hours, uptime_minutes, uptime_seconds } from '../texts';
import type { ProcessEntry } from '../types';

const MIB = 1_048_576;

/** "512 MB" below 1024 MB, else "1.5 GB"; "—" for null (or a value that is no number). */
export function format_memory(bytes: number | null): string {
  if (bytes === null || !Number.isFinite(bytes)) return DASH;
  const mb = bytes / MIB;
  if (mb < 1024) return mb.toFixed(0) + UNITS.megabytes;
  return (mb / 1024).toFixed(1) + UNITS.gigabytes;
}

/** "12.5%"; "—" for null (or a value that is no number). */
export function format_cpu(percent: number | null): string {
  if (percent === null || !Number.isFinite(percent)) return DASH;
  return percent.toFixed(1) + UNITS.percent;
}

/**
 * The age of a process from its start (seconds since 1970) and the clock
 * (milliseconds since 1970): "2h 5m", "3m 0s" or "42s". A start in the future
 * reads "0s". A null start, and a start of 0 or below (the back end writes 0
 * when it could not open the process), read "—": they say nothing about the
 * age, and counting from 1970 would show a number of hours that means nothing.
 */
export function format_uptime(started_at_epoch: number | null, now_ms: number): string {
  if (started_at_epoch === null || !(started_at_epoch > 0)) return DASH;
  const s = Math.max(0, Math.floor(Math.floor(now_ms / 1000) - started_at_epoch));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const sec = s % 60;
  if (h > 0) return uptime_hours(h, m);
  if (m > 0) return uptime_minutes(m, sec);
  return uptime_seconds(sec);
}

/**
 * The earliest time (milliseconds since 1970) at which `format_uptime` may
 * give another text than at `now_ms`, as long as the clock only moves forward:
 * the next whole second below an hour of age, the next whole minute above
 * (a start in the future reads "0s" until a second after it).
 * Infinity when the text never changes.
 */
export function uptime_next_change(started_at_epoch: number | null, now_ms: number): number {
  if (started_at_epoch === null || !(started_at_epoch > 0)) return Infinity;
  const s = Math.floor(Math.floor(now_ms / 1000) - started_at_epoch);
  if (s < 0) return (started_at_epoch + 1) * 1000; // "0s" until a second after the start
  if (s < 3600) return (Math.floor(now_ms / 1000) + 1) * 1000;
  return (started_at_epoch + (Math.floor(s / 60) + 1) * 60) * 1000;
}

/** A container's status label, or the process's age. */
export function uptime_text(
  row: Pick<ProcessEntry, 'kind' | 'started_label' | 'started_at_epoch'>,
  now_ms: number,
): string {
  if (row.kind === 'docker') return row.started_label ?? DASH;
  return format_uptime(row.started_at_epoch, now_ms);
}

/** Red above 25 %, amber above 8 %, grey otherwise. */
export function cpu_colour(percent: number | null): string {
  const v = percent ?? 0;
  if (v > 25) return '#ff8079';
  if (v > 8) return '#f2b13c';
  return '#9aa5b4';
}

/** Fill of the cpu bar in percent of its track: v × 2.6, rounded, within 0..100. */
export function cpu_bar_width(percent: number | null): number {
  const v = percent !== null && Number.isFinite(percent) ? percent : 0;
  return Math.max(0, Math.min(100, Math.round(v * 2.6)));
}

/** The pid, else the first 12 characters of the container id, else "—". */
export function pid_text(row: Pick<ProcessEntry, 'pid' | 'container_id'>): string {
  if (row.pid !== null) return String(row.pid);
  if (row.container_id) return row.container_id.slice(0, 12);
  return DASH;
}
