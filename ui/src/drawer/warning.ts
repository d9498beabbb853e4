// The detail drawer's duplicate warning, computed from the drawer's row and
// the current list each time the drawer is drawn.

import { folder_key, newest_of, redundant_ids, same_command_list } from '../rules';
import { DASH, drawer_dup_heading, drawer_dup_text } from '../texts';
import type { ProcessEntry } from '../types';

export interface DuplicateWarning {
  heading: string;
  text: string;
  /** The same-command list less its newest, in list order: what "manter só a mais recente" stops. */
  others: string[];
}

/**
 * The warning for a row that is a redundant instance in the current list and
 * whose same-command list there has more than one row; null otherwise.
 */
export function duplicate_warning(
  row: ProcessEntry,
  list: readonly ProcessEntry[],
  redundant: ReadonlySet<string> = redundant_ids(list),
): DuplicateWarning | null {
  if (!redundant.has(row.id)) return null;
  const same = same_command_list(row, list);
  if (same.length < 2) return null;
  const newest = newest_of(same);
  if (newest === undefined) return null;
  const n = same.length;
  const key = folder_key(row);
  const port = newest.ports.length > 0 ? String(newest.ports[0]) : DASH;
  const pid = newest.pid !== null ? String(newest.pid) : (newest.container_id ?? DASH);
  return {
    heading: drawer_dup_heading(n),
    text: drawer_dup_text(n, row.command, key, pid, port),
    others: same.filter((r) => r !== newest).map((r) => r.id),
  };
}
