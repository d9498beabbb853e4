// Follows a log file: one `tail_log` call at once and one every period after,
// each answer applied as it arrives.

import { useEffect, useState } from 'react';
import { rejection_text } from '../bridge';
import { usePageShown } from '../visibility';
import { tail_log } from './commands';
import { type LogLine, log_lines } from './lines';

export const TAIL_PERIOD_MS = 3_000;

export interface LogTail {
  lines: LogLine[];
  /** The last failure's text; cleared by the next answer. */
  error: string | null;
}

/**
 * The lines of `path` while the calling component is mounted. Calls are not
 * chained: a slow one overlaps the next and the last answer to arrive wins. A
 * failure keeps the lines read before. Once unmounted, reading stops and late
 * answers are dropped.
 */
export function useLogTail(path: string, period_ms = TAIL_PERIOD_MS): LogTail {
  const [tail, setTail] = useState<LogTail>({ lines: [], error: null });
  const shown = usePageShown();
  useEffect(() => {
    // While the page is hidden nothing is read; seen again, it reads at once.
    if (!shown) return;
    let open = true;
    const read = () => {
      tail_log(path).then(
        (text) => {
          if (open) setTail({ lines: log_lines(text), error: null });
        },
        (reason: unknown) => {
          if (open) setTail((prev) => ({ lines: prev.lines, error: rejection_text(reason) }));
        },
      );
    };
    read();
    const timer = window.setInterval(read, period_ms);
    return () => {
      open = false;
      window.clearInterval(timer);
    };
  }, [path, period_ms, shown]);
  return tail;
}
