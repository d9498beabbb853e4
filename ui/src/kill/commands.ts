// The kill flow's one back-end command.

import { invoke } from '../bridge';
import { read_kill_results } from '../read';
import type { KillResult, KillTarget } from '../types';

/** The back end's answer: one result per target, or the page's text for a reply that is not that. */
export type KillAnswer = { results: KillResult[] } | { invalid: string };

/**
 * Sends the targets; resolves with the answer once the back end has
 * answered. Rejects with the bridge's text when the call itself is refused.
 */
export async function kill_processes(targets: readonly KillTarget[]): Promise<KillAnswer> {
  const reply = await invoke('kill_processes', { targets });
  try {
    return { results: read_kill_results(reply, targets.length) };
  } catch (text) {
    return { invalid: String(text) };
  }
}
