// What the table's rows, group heads and column heads can ask for. The screen
// builds one object of these once, so rows that did not change are not drawn
// again when something else on the page changes.

import type { SortColumn } from '../rules';
import type { ProcessEntry } from '../types';
import type { WidthKey } from './widths';

export interface TableActions {
  toggle_selected(id: string): void;
  toggle_all_or_none(ids: readonly string[]): void;
  open_drawer(row: ProcessEntry): void;
  open_log(row: ProcessEntry): void;
  kill_row(row: ProcessEntry): void;
  lock_row(row: ProcessEntry): void;
  open_folder(path: string): void;
  open_terminal(path: string): void;
  open_port(port: number): void;
  toggle_collapsed(key: string): void;
  lock_group(key: string): void;
  kill_group(key: string, ids: readonly string[]): void;
  keep_newest(key: string, redundant_ids: readonly string[]): void;
  select_group_duplicates(key: string, redundant_ids: readonly string[]): void;
  sort_by(column: SortColumn): void;
  /** Starts a column-width drag at the pointer's horizontal position. */
  start_resize(key: WidthKey, client_x: number): void;
}
