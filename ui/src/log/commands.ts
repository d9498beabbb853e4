import { invoke } from '../bridge';
import { invalid_reply } from '../texts';

/** How many lines the log view asks for. */
export const TAIL_LINES = 300;

/** The last lines of a log file, joined with "\n"; rejects with the back end's text. */
export async function tail_log(path: string, lines = TAIL_LINES): Promise<string> {
  const reply = await invoke('tail_log', { path, lines });
  if (typeof reply !== 'string') throw invalid_reply('tail_log');
  return reply;
}
