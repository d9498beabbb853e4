// How any part of the page opens the log view for a row.

import type { OverlayOf } from '../state';
import { folder_key } from '../rules';
import { log_title } from '../texts';
import type { ProcessEntry } from '../types';

/** The log view's overlay for a row, or null when the row has no log. */
export function log_overlay(row: ProcessEntry): OverlayOf<'log'> | null {
  if (row.log_path === null) return null;
  return { kind: 'log', path: row.log_path, title: log_title(folder_key(row), row.command), row };
}
