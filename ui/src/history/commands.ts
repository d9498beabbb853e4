import { invoke } from '../bridge';
import { type HistoryEntry, read_history } from './entries';

/** The kill history, newest first. */
export async function get_kill_history(): Promise<HistoryEntry[]> {
  return read_history(await invoke('get_kill_history'));
}
