// The title and button text of each caller of the kill flow, from the values
// the caller has at hand.

import { KILL_CALLER_TEXTS } from '../texts';
import type { ProcessEntry } from '../types';
import { kill_pid_text, type KillTexts } from './flow';

type Row = Pick<ProcessEntry, 'pid' | 'container_id' | 'command'>;

export const kill_texts = {
  /** The selection pill's "matar" and Delete/Backspace; n = ids selected. */
  selection: (n: number): KillTexts => KILL_CALLER_TEXTS.selection(n),
  /** "matar filtrados ({n})" / "matar todos ({n})". */
  filtered: (n: number): KillTexts => KILL_CALLER_TEXTS.filtered(n),
  /** The duplicate banner's "matar {n}". */
  duplicates: (n: number): KillTexts => KILL_CALLER_TEXTS.duplicates(n),
  /** A row's "✕". */
  row: (row: Row): KillTexts => KILL_CALLER_TEXTS.row(row.command, kill_pid_text(row)),
  /** A group's "matar {n} da pasta". */
  group: (key: string, n: number): KillTexts => KILL_CALLER_TEXTS.group(key, n),
  /** A group's "manter só a mais recente". */
  group_keep_newest: (key: string, n: number): KillTexts => KILL_CALLER_TEXTS.group_keep_newest(key, n),
  /** The drawer's kill button. */
  drawer: (row: Row): KillTexts => KILL_CALLER_TEXTS.drawer(kill_pid_text(row)),
  /** The drawer's "manter só a mais recente". */
  drawer_keep_newest: (key: string, n: number): KillTexts => KILL_CALLER_TEXTS.drawer_keep_newest(key, n),
} as const;
