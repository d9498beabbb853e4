// The page-side protected test. The back end checks protection again for
// every kill target; this one lets the page drop protected rows before it
// asks for confirmation and mark them in the table.

import type { ProcessEntry, ProtectedList } from '../types';
import { folder_key, normalize_folder } from './folder';

/** The protected list prepared for lookups: pids, and folders in normalised form. */
export interface ProtectedIndex {
  pids: ReadonlySet<number>;
  folders: ReadonlySet<string>;
}

export function protected_index(list: ProtectedList): ProtectedIndex {
  return {
    pids: new Set(list.pids),
    folders: new Set(list.folders.map(normalize_folder)),
  };
}

/** The pid half of the test: the flat view marks rows with this one alone. */
export function pid_is_protected(row: Pick<ProcessEntry, 'pid'>, index: ProtectedIndex): boolean {
  return row.pid !== null && index.pids.has(row.pid);
}

/** Whether a folder key (a group's key) names a protected folder. */
export function folder_is_protected(key: string, index: ProtectedIndex): boolean {
  return index.folders.has(normalize_folder(key));
}

/** The full test: a protected pid, or a protected folder key. */
export function row_is_protected(
  row: Pick<ProcessEntry, 'pid' | 'folder' | 'name'>,
  index: ProtectedIndex,
): boolean {
  return pid_is_protected(row, index) || folder_is_protected(folder_key(row), index);
}
