// The kill history as the panel shows it: the reply of `get_kill_history`
// read into records, their total, and the time of each record.

import { format_memory } from '../rules';
import { DASH, history_detail, invalid_reply } from '../texts';
import type { StoredEntry } from '../types';

/** A history record as the page keeps it; a time that is no number reads null. */
export type HistoryEntry = Omit<StoredEntry, 'timestamp_epoch'> & { timestamp_epoch: number | null };

const MAX_U32 = 4_294_967_295;

const is_object = (v: unknown): v is Record<string, unknown> =>
  typeof v === 'object' && v !== null && !Array.isArray(v);

const whole_or_null = (v: unknown, max: number): number | null =>
  typeof v === 'number' && Number.isInteger(v) && v >= 0 && v <= max ? v : null;

const amount_or_null = (v: unknown): number | null =>
  typeof v === 'number' && Number.isFinite(v) && v >= 0 ? v : null;

/**
 * Reads the reply, newest first as sent. Elements that are not objects are
 * dropped; a field of the wrong type reads as absent. Numbers above 2^53
 * arrive rounded (JavaScript numbers are doubles); they are kept as they
 * arrive. Throws the page's text when the reply is not an array.
 */
export function read_history(value: unknown): HistoryEntry[] {
  if (!Array.isArray(value)) throw invalid_reply('get_kill_history');
  const entries: HistoryEntry[] = [];
  for (const element of value) {
    if (!is_object(element)) continue;
    entries.push({
      command: typeof element.command === 'string' ? element.command : '',
      folder: typeof element.folder === 'string' ? element.folder : null,
      pid: whole_or_null(element.pid, MAX_U32),
      memory_freed_bytes: amount_or_null(element.memory_freed_bytes),
      timestamp_epoch: amount_or_null(element.timestamp_epoch),
    });
  }
  return entries;
}

/** Sum of the freed memory, null as 0. */
export function total_freed(entries: readonly HistoryEntry[]): number {
  return entries.reduce((sum, e) => sum + (e.memory_freed_bytes ?? 0), 0);
}

/** The largest time `Date` holds: 8.64e15 ms after 1970. */
const MAX_DATE_MS = 8.64e15;

/**
 * Seconds since 1970 as a local date and time in the pt-BR form
 * ("15/01/2024, 10:30:00"). The back end stores any 64-bit count; one that
 * `Date` cannot hold (beyond the year 275760) reads "—" instead of failing.
 */
export function history_time(epoch_seconds: number | null): string {
  if (epoch_seconds === null) return DASH;
  const ms = epoch_seconds * 1000;
  if (!Number.isFinite(ms) || Math.abs(ms) > MAX_DATE_MS) return DASH;
  try {
    return new Intl.DateTimeFormat('pt-BR', { dateStyle: 'short', timeStyle: 'medium' }).format(new Date(ms));
  } catch {
    return DASH;
  }
}

/** The second line of a record: folder, pid and memory, "—" for each one absent. */
export function history_detail_text(entry: HistoryEntry): string {
  return history_detail(
    entry.folder ?? DASH,
    entry.pid === null ? DASH : String(entry.pid),
    format_memory(entry.memory_freed_bytes),
  );
}
