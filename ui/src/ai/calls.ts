// The adviser's commands: the analysis and the protected store of the API
// key. Each rejects with the back end's text (or the page's own text for a
// reply of the wrong shape).

import { invoke } from '../bridge';
import { invalid_reply } from '../texts';
import type { AiVerdict, ProcessSnapshot, VerdictKind } from '../types';

const MAX_U32 = 4_294_967_295;

function read_verdict_kind(value: unknown): VerdictKind {
  return value === 'safe' || value === 'keep' ? value : 'careful';
}

/**
 * Reads the reply of `run_ai_analysis`. An element without a usable pid is
 * dropped (it could match no row); a verdict other than "safe" or "keep"
 * reads as "careful", and a reason that is not text as empty.
 */
export function read_verdicts(value: unknown): AiVerdict[] {
  if (!Array.isArray(value)) throw invalid_reply('run_ai_analysis');
  const out: AiVerdict[] = [];
  for (const element of value) {
    if (typeof element !== 'object' || element === null || Array.isArray(element)) continue;
    const v = element as Record<string, unknown>;
    const pid = v.pid;
    if (typeof pid !== 'number' || !Number.isInteger(pid) || pid < 0 || pid > MAX_U32) continue;
    out.push({
      pid,
      verdict: read_verdict_kind(v.verdict),
      reason: typeof v.reason === 'string' ? v.reason : '',
    });
  }
  return out;
}

export interface AnalysisRequest {
  provider: string;
  apiKey: string;
  model: string;
  snapshot: ProcessSnapshot[];
}

export async function run_ai_analysis(request: AnalysisRequest): Promise<AiVerdict[]> {
  return read_verdicts(
    await invoke('run_ai_analysis', {
      provider: request.provider,
      apiKey: request.apiKey,
      model: request.model,
      snapshot: request.snapshot,
    }),
  );
}

/** The stored key, or null when none is stored (or the reply is not text). */
export async function load_api_key(): Promise<string | null> {
  const reply = await invoke('load_api_key');
  return typeof reply === 'string' ? reply : null;
}

/** Stores the key as given; the empty text removes the stored key. */
export async function store_api_key(key: string): Promise<void> {
  await invoke('store_api_key', { key });
}
