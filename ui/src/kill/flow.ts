// The kill flow's decisions, as pure functions of the list and the protected
// list: which chosen rows the confirmation dialog offers (and which toasts the
// dropped ones raise), what the dialog shows, and which targets a confirmed
// kill sends. The hook in use_kill_flow.tsx applies them to the page state.

import {
  folder_key,
  format_memory,
  is_kind,
  kind_style,
  row_is_protected,
  type ProtectedIndex,
} from '../rules';
import {
  DASH,
  KILL_CALLER_TEXTS,
  KILL_NOTHING,
  kill_body,
  kill_item_detail,
  kill_more,
  kill_protected_toast,
  kill_unknown_kind_toast,
} from '../texts';
import type { PendingKill } from '../state';
import type { KillTarget, ProcessEntry } from '../types';

/** How many rows the dialog lists by name. */
export const DIALOG_ITEMS = 8;

/** Title and confirming button text a caller passes to the flow. */
export interface KillTexts {
  title: string;
  button: string;
}

/** What `request_kill` does: toasts in order, then a dialog or none. */
export interface KillPlan {
  toasts: string[];
  pending: PendingKill | null;
}

/** The pid a kill text names: the row's pid, else its whole container id, else "—". */
export function kill_pid_text(row: Pick<ProcessEntry, 'pid' | 'container_id'>): string {
  if (row.pid !== null) return String(row.pid);
  return row.container_id ?? DASH;
}

/** Resolves ids through the list, dropping ids without a row; the ids' order is kept. */
export function rows_of(ids: Iterable<string>, by_id: ReadonlyMap<string, ProcessEntry>): ProcessEntry[] {
  const rows: ProcessEntry[] = [];
  const seen = new Set<string>();
  for (const id of ids) {
    const row = by_id.get(id);
    // One id asked twice would be stopped (and counted) twice.
    if (row === undefined || seen.has(id)) continue;
    seen.add(id);
    rows.push(row);
  }
  return rows;
}

/** The dialog's content for rows already checked. */
export function pending_kill(rows: readonly ProcessEntry[], texts: KillTexts): PendingKill {
  const folders = new Set(rows.map(folder_key));
  const memory = rows.reduce((sum, r) => sum + (r.memory_bytes ?? 0), 0);
  return {
    ids: rows.map((r) => r.id),
    title: texts.title,
    body: kill_body(rows.length, folders.size, format_memory(memory)),
    button: texts.button,
    items: rows.slice(0, DIALOG_ITEMS).map((r) => ({
      colour: kind_style(r.kind).colour,
      command: r.command,
      detail: kill_item_detail(kill_pid_text(r), folder_key(r)),
    })),
    more_text: rows.length > DIALOG_ITEMS ? kill_more(rows.length - DIALOG_ITEMS) : null,
  };
}

/**
 * Step one of the flow. Rows that are protected are dropped with a toast
 * each; so are rows of a kind the back end does not know, since one such
 * target makes it refuse the whole request. With nothing left the plan is the
 * toast "nada a matar aqui" and no dialog.
 */
export function plan_kill(
  ids: Iterable<string>,
  texts: KillTexts,
  by_id: ReadonlyMap<string, ProcessEntry>,
  protection: ProtectedIndex,
): KillPlan {
  const toasts: string[] = [];
  const kept: ProcessEntry[] = [];
  for (const row of rows_of(ids, by_id)) {
    if (row_is_protected(row, protection)) toasts.push(kill_protected_toast(folder_key(row)));
    else if (!is_kind(row.kind)) toasts.push(kill_unknown_kind_toast(folder_key(row), row.kind));
    else kept.push(row);
  }
  if (kept.length === 0) return { toasts: [...toasts, KILL_NOTHING], pending: null };
  return { toasts, pending: pending_kill(kept, texts) };
}

const U64_LIMIT = 2 ** 64;

/**
 * The `KillTarget` of a row, or null for a row of an unknown kind. Fields are
 * copied as they are (the folder is the row's own, not its folder key); a
 * memory figure the back end cannot read as a 64-bit whole number goes as
 * null, so one odd figure cannot make it refuse every target of the request.
 */
export function kill_target(row: ProcessEntry): KillTarget | null {
  if (!is_kind(row.kind)) return null;
  const m = row.memory_bytes;
  return {
    kind: row.kind,
    pid: row.pid,
    container_id: row.container_id,
    registry_key: row.registry_key,
    folder: row.folder,
    name: row.name,
    memory_bytes: m !== null && Number.isInteger(m) && m >= 0 && m < U64_LIMIT ? m : null,
  };
}

/** The targets of a confirmed kill: the ids' rows still listed, in order. */
export function kill_targets(ids: readonly string[], by_id: ReadonlyMap<string, ProcessEntry>): KillTarget[] {
  const targets: KillTarget[] = [];
  for (const row of rows_of(ids, by_id)) {
    const target = kill_target(row);
    if (target !== null) targets.push(target);
  }
  return targets;
}

/**
 * The AI adviser's entry: the ids of the listed rows whose pid is given, in
 * list order, and texts that count the pids given (not the rows found).
 */
export function ids_by_pids(
  pids: readonly number[],
  list: readonly ProcessEntry[],
): { ids: string[]; texts: KillTexts } {
  const wanted = new Set(pids);
  return {
    ids: list.filter((r) => r.pid !== null && wanted.has(r.pid)).map((r) => r.id),
    texts: KILL_CALLER_TEXTS.recommended(pids.length),
  };
}
