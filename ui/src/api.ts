// Typed calls of the back end's commands, each through the bridge and the
// reader of its reply. A rejection is the back end's text (or the page's own
// text for a reply of the wrong shape).

import { invoke } from './bridge';
import { read_process_list, read_protected_list } from './read';
import type { ProcessEntry, ProtectedList } from './types';

export async function list_processes(): Promise<ProcessEntry[]> {
  return read_process_list(await invoke('list_processes'));
}

export async function get_protected(): Promise<ProtectedList> {
  return read_protected_list(await invoke('get_protected'), 'get_protected');
}

export async function toggle_protected(folder: string | null, pid: number | null): Promise<ProtectedList> {
  return read_protected_list(await invoke('toggle_protected', { folder, pid }), 'toggle_protected');
}
