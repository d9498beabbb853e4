// The kill flow's one back-end command.

import { invoke } from '../bridge';
import type { KillTarget } from '../types';

/**
 * Sends the targets; resolves when the back end has answered. Its
 * `KillResult` list is not read: the refresh that follows shows what still
 * runs. Rejects with the bridge's text when the call itself is refused.
 */
export async function kill_processes(targets: readonly KillTarget[]): Promise<void> {
  await invoke('kill_processes', { targets });
}
