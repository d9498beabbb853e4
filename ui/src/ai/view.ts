// What the adviser panel shows for its verdicts over the current list.

import { folder_key, format_memory } from '../rules';
import { ai_item_line, ai_item_ports } from '../texts';
import type { AiVerdict, ProcessEntry, VerdictKind } from '../types';
import { VERDICT_STYLES, type VerdictStyle } from './providers';

export interface VerdictItem {
  /** Position of the verdict in the answer, unique within one answer. */
  index: number;
  verdict: AiVerdict;
  row: ProcessEntry;
}

export interface VerdictSection {
  style: VerdictStyle;
  items: VerdictItem[];
}

export interface PanelView {
  /** Count of each verdict among all verdicts, listed or not, in style order. */
  tallies: { style: VerdictStyle; count: number }[];
  /** Sections with at least one listed item, in style order. */
  sections: VerdictSection[];
  /** Whether any verdict names a listed row. */
  any_listed: boolean;
}

/** The listed rows by pid; rows without a pid take no part, and the first row of a pid wins. */
export function rows_by_pid(rows: readonly ProcessEntry[]): Map<number, ProcessEntry> {
  const by_pid = new Map<number, ProcessEntry>();
  for (const row of rows) {
    if (row.pid !== null && !by_pid.has(row.pid)) by_pid.set(row.pid, row);
  }
  return by_pid;
}

/** Matches the verdicts to the current list by pid. */
export function panel_view(verdicts: readonly AiVerdict[], rows: readonly ProcessEntry[]): PanelView {
  const by_pid = rows_by_pid(rows);
  const counts = new Map<VerdictKind, number>();
  const items = new Map<VerdictKind, VerdictItem[]>();
  verdicts.forEach((verdict, index) => {
    counts.set(verdict.verdict, (counts.get(verdict.verdict) ?? 0) + 1);
    const row = by_pid.get(verdict.pid);
    if (row === undefined) return;
    const list = items.get(verdict.verdict);
    if (list) list.push({ index, verdict, row });
    else items.set(verdict.verdict, [{ index, verdict, row }]);
  });
  const sections = VERDICT_STYLES.flatMap((style) => {
    const list = items.get(style.verdict);
    return list ? [{ style, items: list }] : [];
  });
  return {
    tallies: VERDICT_STYLES.map((style) => ({ style, count: counts.get(style.verdict) ?? 0 })),
    sections,
    any_listed: sections.length > 0,
  };
}

/** Summed memory of the listed rows whose pid is marked; unlisted pids and null memory count 0. */
export function marked_memory(marked: ReadonlySet<number>, rows: readonly ProcessEntry[]): number {
  let total = 0;
  for (const row of rows) {
    if (row.pid !== null && marked.has(row.pid)) total += row.memory_bytes ?? 0;
  }
  return total;
}

/** "{folder key} · {memory} · {cpu}%", then " · :" and the ports when it listens. */
export function item_line(row: ProcessEntry): string {
  const line = ai_item_line(folder_key(row), format_memory(row.memory_bytes), (row.cpu_percent ?? 0).toFixed(1));
  return row.ports.length > 0 ? line + ai_item_ports(row.ports) : line;
}

/** The pids of the safe verdicts, in verdict order: the marks a run starts with. */
export function safe_pids(verdicts: readonly AiVerdict[]): Set<number> {
  return new Set(verdicts.filter((v) => v.verdict === 'safe').map((v) => v.pid));
}
