// Folder keys: which rows belong to one project.

import type { ProcessEntry } from '../types';
import { normalize_command } from './command';
import { DASH } from '../texts';
import { path_base, trim_ws } from './text';

/** The row's folder, or its name when it has none (containers, unreadable folders). */
export function folder_key(row: Pick<ProcessEntry, 'folder' | 'name'>): string {
  return row.folder ?? row.name;
}

/** Kind, "|" and normalised command: rows of one app share it. */
export function duplicate_key(row: Pick<ProcessEntry, 'kind' | 'command'>): string {
  return `${row.kind}|${normalize_command(row.command)}`;
}

/** Folder key, "::" and duplicate key: rows that repeat one another. */
export function identity(row: Pick<ProcessEntry, 'folder' | 'name' | 'kind' | 'command'>): string {
  return `${folder_key(row)}::${duplicate_key(row)}`;
}

const TRAILING_SEPARATORS = /[\\/]+$/u;

/**
 * The page's folder comparison form: trimmed, without trailing "\" and "/",
 * lower-cased. Equal forms name the same folder.
 */
export function normalize_folder(folder: string): string {
  return trim_ws(folder).replace(TRAILING_SEPARATORS, '').toLowerCase();
}

/**
 * A folder group's display name: the key's last path part, or the whole key
 * when it ends in a separator. An empty key (a row with neither folder nor
 * name) shows "—" so the group still has a visible title.
 */
export function group_display_name(key: string): string {
  return key === '' ? DASH : path_base(key);
}
