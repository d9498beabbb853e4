// The adviser's local rule set: verdicts computed on the page, with no key
// and no network.

import { identity, newest_of, pid_text, redundant_ids } from '../rules';
import { AI_LOCAL_REASONS } from '../texts';
import type { AiVerdict, ProcessEntry, VerdictKind } from '../types';

function verdict(pid: number, kind: VerdictKind, reason: string): AiVerdict {
  return { pid, verdict: kind, reason };
}

/**
 * One verdict per row that has a pid, in list order: the first rule that
 * holds decides. A redundant row cites the pid of the instance its folder
 * keeps running (the newest of its same-command list, never the row itself).
 */
export function local_verdicts(list: readonly ProcessEntry[]): AiVerdict[] {
  const redundant = redundant_ids(list);
  // Rows by identity, built once, for the newest instance of each bucket.
  const by_identity = new Map<string, ProcessEntry[]>();
  if (redundant.size > 0) {
    for (const row of list) {
      const key = identity(row);
      const bucket = by_identity.get(key);
      if (bucket) bucket.push(row);
      else by_identity.set(key, [row]);
    }
  }

  const out: AiVerdict[] = [];
  for (const row of list) {
    const pid = row.pid;
    if (pid === null) continue;
    const cpu = row.cpu_percent ?? 0;
    if (redundant.has(row.id)) {
      const newest = newest_of(by_identity.get(identity(row)) ?? [row]) ?? row;
      out.push(verdict(pid, 'safe', AI_LOCAL_REASONS.redundant(pid_text(newest))));
    } else if (row.kind === 'node' && cpu < 0.5 && row.ports.length === 0 && row.origin === 'untracked') {
      out.push(verdict(pid, 'safe', AI_LOCAL_REASONS.orphan));
    } else if (row.kind === 'ai_agent') {
      out.push(verdict(pid, 'careful', AI_LOCAL_REASONS.agent));
    } else if (row.kind === 'docker') {
      out.push(verdict(pid, 'keep', AI_LOCAL_REASONS.container));
    } else if (cpu > 20) {
      out.push(verdict(pid, 'keep', AI_LOCAL_REASONS.busy(cpu.toFixed(1))));
    } else if (row.origin === 'untracked') {
      out.push(verdict(pid, 'careful', AI_LOCAL_REASONS.untracked));
    } else {
      out.push(verdict(pid, 'careful', AI_LOCAL_REASONS.only_one));
    }
  }
  return out;
}
