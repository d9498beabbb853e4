// The kill history panel: the back end's records of stopped processes, read
// once each time the panel opens.

import { type MouseEvent, useEffect, useState } from 'react';
import { useOverlayFocus } from '../focus';
import { opening_of } from '../log/opening';
import { type OverlayOf, usePage } from '../state';
import { format_memory } from '../rules';
import { DRAWER, HISTORY, LOADING, history_summary } from '../texts';
import { get_kill_history } from './commands';
import { type HistoryEntry, history_detail_text, history_time, total_freed } from './entries';
import '../overlay.css';
import './history.css';

export function HistoryPanel({ overlay }: { overlay: OverlayOf<'history'> }) {
  const { close_overlay } = usePage();
  return <HistoryPanelBody key={opening_of(overlay)} onClose={() => close_overlay('history')} />;
}

interface History {
  entries: HistoryEntry[];
  loading: boolean;
}

/** Reads the history once, when mounted. A failure ends loading with no entry. */
export function useKillHistory(): History {
  const [history, setHistory] = useState<History>({ entries: [], loading: true });
  useEffect(() => {
    let open = true;
    get_kill_history().then(
      (entries) => {
        if (open) setHistory({ entries, loading: false });
      },
      () => {
        if (open) setHistory((prev) => ({ entries: prev.entries, loading: false }));
      },
    );
    return () => {
      open = false;
    };
  }, []);
  return history;
}

export function HistoryPanelBody({ onClose }: { onClose(): void }) {
  const { entries, loading } = useKillHistory();
  const box = useOverlayFocus<HTMLElement>();
  const on_backdrop = (e: MouseEvent) => {
    if (e.target === e.currentTarget) onClose();
  };
  return (
    <div className="side-backdrop" onClick={on_backdrop}>
      <aside
        ref={box}
        className="side-panel history-panel"
        data-testid="history-panel"
        role="dialog"
        aria-modal="true"
        aria-labelledby="history-title"
      >
        <div className="panel-head history-head">
          <div className="history-head-text">
            <h2 id="history-title" className="history-title">
              {HISTORY.title}
            </h2>
            <div className="history-summary mono">
              {history_summary(entries.length, format_memory(total_freed(entries)))}
            </div>
          </div>
          <button type="button" className="panel-close" aria-label={DRAWER.close_label} onClick={onClose}>
            {DRAWER.close}
          </button>
        </div>
        <div className="panel-scroll history-body">
          {loading && <div className="history-note">{LOADING}</div>}
          {!loading && entries.length === 0 && <div className="history-note">{HISTORY.empty}</div>}
          {entries.map((entry, i) => (
            <div key={i} className="history-entry">
              <div className="history-line">
                <span className="history-command mono" title={entry.command}>
                  {entry.command}
                </span>
                <span className="history-time mono">{history_time(entry.timestamp_epoch)}</span>
              </div>
              <div className="history-detail mono">{history_detail_text(entry)}</div>
            </div>
          ))}
        </div>
      </aside>
    </div>
  );
}
