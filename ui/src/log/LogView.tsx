// The log view: the last 300 lines of a registered server's log, read again
// every 3 seconds while the view is open.

import { useRef } from 'react';
import { useOverlayFocus } from '../focus';
import { kill_pid_text } from '../kill/flow';
import { type OverlayOf, usePage } from '../state';
import { PulseDot } from '../pulse';
import { DRAWER, LOG_VIEW, log_error, log_footer } from '../texts';
import type { ProcessEntry } from '../types';
import { opening_of } from './opening';
import { useLogTail } from './use_log_tail';
import '../overlay.css';
import './log.css';

export function LogView({ overlay }: { overlay: OverlayOf<'log'> }) {
  const { close_overlay } = usePage();
  // Every opening mounts afresh, so no answer of an earlier one reaches it.
  return (
    <LogViewBody
      key={opening_of(overlay)}
      path={overlay.path}
      title={overlay.title}
      row={overlay.row}
      onClose={() => close_overlay('log')}
    />
  );
}

export interface LogViewBodyProps {
  path: string;
  title: string;
  row: ProcessEntry;
  onClose(): void;
}

export function LogViewBody({ path, title, row, onClose }: LogViewBodyProps) {
  const { lines, error } = useLogTail(path);
  // The lines take the focus, so the keys that scroll (PageUp, arrows) scroll them at once.
  const body = useRef<HTMLDivElement>(null);
  const box = useOverlayFocus<HTMLDivElement>(body);
  // A click on the backdrop does not close the view.
  return (
    <div className="modal-backdrop">
      <div ref={box} className="log-terminal modal-box" data-testid="log-terminal" role="dialog" aria-modal="true" aria-label={title}>
        <div className="log-head">
          <PulseDot className="log-dot" />
          <div className="log-head-text">
            <div className="log-title">{title}</div>
            <div className="log-path mono" title={path}>
              {path}
            </div>
          </div>
          <span className="log-following mono">{LOG_VIEW.following}</span>
          <button type="button" className="panel-close" aria-label={DRAWER.close_label} onClick={onClose}>
            {DRAWER.close}
          </button>
        </div>
        <div ref={body} className="log-body modal-scroll mono" tabIndex={0} role="region" aria-label={LOG_VIEW.lines_label}>
          {error !== null && (
            <div className="log-error" role="alert">
              {log_error(error)}
            </div>
          )}
          {error === null && lines.length === 0 && <div className="log-empty">{LOG_VIEW.empty}</div>}
          {lines.map((line) => (
            <div key={line.n} className="log-line">
              <span className="log-n">{line.n}</span>
              <span className="log-text">{line.text}</span>
            </div>
          ))}
        </div>
        <div className="log-foot mono">
          <span>{log_footer(lines.length, kill_pid_text(row))}</span>
          <span className="log-waiting">{LOG_VIEW.waiting}</span>
        </div>
      </div>
    </div>
  );
}
