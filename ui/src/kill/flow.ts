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
  kill_done_toast,
  kill_failed_toast,
  kill_failure_line,
  kill_item_detail,
  kill_more,
  kill_protected_toast,
  kill_unknown_kind_toast,
} from '../texts';
import type { PendingKill } from '../state';
import type { KillResult, KillTarget, ProcessEntry } from '../types';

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

/** A figure the back end reads as a 64-bit whole number, else null. */
function u64_or_null(value: number | null): number | null {
  return value !== null && Number.isInteger(value) && value >= 0 && value < U64_LIMIT ? value : null;
}

/**
 * The `KillTarget` of a row, or null for a row of an unknown kind. Fields are
 * copied as they are (the folder is the row's own, not its folder key); a
 * memory or start figure the back end cannot read as a 64-bit whole number
 * goes as null, so one odd figure cannot make it refuse every target of the
 * request.
 */
export function kill_target(row: ProcessEntry): KillTarget | null {
  if (!is_kind(row.kind)) return null;
  return {
    kind: row.kind,
    pid: row.pid,
    container_id: row.container_id,
    registry_key: row.registry_key,
    folder: row.folder,
    name: row.name,
    memory_bytes: u64_or_null(row.memory_bytes),
    started_at_epoch: u64_or_null(row.started_at_epoch),
  };
}

/** One target of a confirmed kill with the id of the row it was built from. */
export interface SentTarget {
  id: string;
  target: KillTarget;
}

/** The targets of a confirmed kill: the ids' rows still listed, in order. */
export function kill_targets(ids: readonly string[], by_id: ReadonlyMap<string, ProcessEntry>): SentTarget[] {
  const sent: SentTarget[] = [];
  for (const row of rows_of(ids, by_id)) {
    const target = kill_target(row);
    if (target !== null) sent.push({ id: row.id, target });
  }
  return sent;
}

/** What the page says once the back end has answered a kill. */
export interface KillReport {
  text: string;
  /** Drawn in the error style: some target was not stopped. */
  error: boolean;
  /** Every target not stopped with the back end's whole text, one a line; null when all were stopped. */
  detail: string | null;
}

/** What a confirmed kill changes on the page once the back end has answered. */
export interface KillOutcome {
  /**
   * The ids that leave the selection and whose drawer and log view close:
   * the rows the back end stopped, and those that had left the list before
   * the kill was sent. Rows it did not stop stay as they were.
   */
  done: string[];
  report: KillReport;
}

/** One line of text: runs of white space (line ends included) as one blank. */
function one_line(text: string): string {
  return text.replace(/\s+/g, ' ').trim();
}

/**
 * Reads the back end's answer to a kill: `results` hold one `KillResult`
 * per sent target, in the same order; `ids` are the ids of the dialog.
 */
export function kill_outcome(
  ids: readonly string[],
  sent: readonly SentTarget[],
  results: readonly KillResult[],
): KillOutcome {
  const sent_ids = new Set(sent.map((s) => s.id));
  const done = ids.filter((id) => !sent_ids.has(id));
  const failures: { target: KillTarget; error: string }[] = [];
  sent.forEach(({ id, target }, i) => {
    const result = results[i];
    if (result?.ok === true) done.push(id);
    else failures.push({ target, error: result?.error ?? '' });
  });
  if (failures.length === 0) {
    return { done, report: { text: kill_done_toast(sent.length), error: false, detail: null } };
  }
  const reason = failures.map((f) => one_line(f.error)).find((text) => text !== '') ?? null;
  return {
    done,
    report: {
      text: kill_failed_toast(failures.length, sent.length, reason),
      error: true,
      detail: failures
        .map(({ target, error }) => kill_failure_line(target.name, kill_pid_text(target), error.trim()))
        .join('\n'),
    },
  };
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
