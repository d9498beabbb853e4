// The cleanup adviser panel: runs the remote analysis or the local rule set,
// shows the verdicts grouped by kind over the current list, and sends the
// chosen pids to the kill flow. Its state lives only while it is open.

import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { rejection_text } from '../bridge';
import { useOverlayFocus } from '../focus';
import { usePage } from '../state';
import { format_memory } from '../rules';
import {
  AI_CHECK,
  AI_CLOSE,
  AI_CONFIGURE_KEY,
  AI_INTRO_LOCAL,
  AI_INTRO_REMOTE,
  AI_KILL_MARKED,
  AI_KILL_ONE,
  AI_LOCAL_MODEL_LINE,
  AI_PANEL_TITLE,
  AI_RUN_AGAIN,
  AI_RUNNING_LOCAL,
  AI_SETTINGS_BUTTON,
  ai_frees,
  ai_marked_count,
  ai_pid,
  ai_remote_model_line,
  ai_run,
  ai_running_remote,
} from '../texts';
import type { AiVerdict } from '../types';
import { run_ai_analysis } from './calls';
import { local_verdicts } from './local_rules';
import { first_model, provider_of } from './providers';
import { is_remote } from './settings';
import { useAiSettings } from './settings-context';
import { build_snapshot } from './snapshot';
import { item_line, marked_memory, panel_view, safe_pids, type VerdictItem } from './view';
import '../overlay.css';
import './ai.css';

/** How long the local rule set "thinks" before it answers. */
export const LOCAL_RUN_MS = 700;

type Status = 'idle' | 'running' | 'done' | 'error';

function Item({
  item,
  marked,
  on_mark,
  on_kill,
}: {
  item: VerdictItem;
  marked: boolean;
  on_mark: (pid: number) => void;
  on_kill: (pid: number) => void;
}) {
  const { row, verdict } = item;
  return (
    <li className="ai-item" data-pid={verdict.pid}>
      <button
        type="button"
        role="checkbox"
        aria-checked={marked}
        aria-label={ai_pid(verdict.pid)}
        className={marked ? 'ai-check ai-check-on' : 'ai-check'}
        onClick={() => on_mark(verdict.pid)}
      >
        {marked ? AI_CHECK : ''}
      </button>
      <div className="ai-item-body">
        <div className="ai-item-head">
          <span className="ai-item-command mono" title={row.command}>
            {row.command}
          </span>
          <span className="ai-item-pid mono">{ai_pid(verdict.pid)}</span>
        </div>
        <div className="ai-item-reason">{verdict.reason}</div>
        <div className="ai-item-line mono">{item_line(row)}</div>
      </div>
      <button type="button" className="ai-item-kill" onClick={() => on_kill(verdict.pid)}>
        {AI_KILL_ONE}
      </button>
    </li>
  );
}

export function AiPanel() {
  const page = usePage();
  const settings = useAiSettings();
  const remote = is_remote(settings);
  const { rows, kill, open_overlay, close_overlay } = page;

  const [status, setStatus] = useState<Status>('idle');
  const [error, setError] = useState<string | null>(null);
  const [verdicts, setVerdicts] = useState<AiVerdict[] | null>(null);
  const [marked, setMarked] = useState<ReadonlySet<number>>(() => new Set());
  /** The mode of the run in flight, for its running text. */
  const [running_remote, setRunningRemote] = useState(false);

  // Only the latest run of a still-open panel may fill it.
  const latest_run = useRef(0);
  const open = useRef(false);
  const timers = useRef(new Set<number>());
  const rows_now = useRef(rows);
  useEffect(() => {
    rows_now.current = rows;
  }, [rows]);
  useEffect(() => {
    open.current = true;
    const pending = timers.current;
    return () => {
      open.current = false;
      for (const timer of pending) window.clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const run = useCallback(() => {
    const seq = ++latest_run.current;
    const current = () => open.current && seq === latest_run.current;
    setStatus('running');
    setError(null);
    setRunningRemote(remote);
    const succeed = (answer: AiVerdict[]) => {
      if (!current()) return;
      setVerdicts(answer);
      setMarked(safe_pids(answer));
      setStatus('done');
    };
    if (remote) {
      run_ai_analysis({
        provider: settings.provider,
        apiKey: settings.apiKey,
        model: settings.model,
        snapshot: build_snapshot(rows),
      }).then(succeed, (reason: unknown) => {
        if (!current()) return;
        setError(rejection_text(reason));
        setStatus('error');
      });
    } else {
      const timer = window.setTimeout(() => {
        timers.current.delete(timer);
        succeed(local_verdicts(rows_now.current));
      }, LOCAL_RUN_MS);
      timers.current.add(timer);
    }
  }, [remote, settings, rows]);

  const toggle_mark = useCallback((pid: number) => {
    setMarked((prev) => {
      const next = new Set(prev);
      if (next.has(pid)) next.delete(pid);
      else next.add(pid);
      return next;
    });
  }, []);

  const kill_one = useCallback((pid: number) => kill.request_kill_by_pids([pid]), [kill]);
  const kill_marked = useCallback(() => kill.request_kill_by_pids([...marked]), [kill, marked]);

  const view = useMemo(() => (verdicts === null ? null : panel_view(verdicts, rows)), [verdicts, rows]);
  const frees = useMemo(() => format_memory(marked_memory(marked, rows)), [marked, rows]);

  const box = useOverlayFocus<HTMLElement>();
  const provider = provider_of(settings.provider);
  const open_settings = () => open_overlay({ kind: 'ai_settings' });
  const close = () => close_overlay('ai');
  const on_backdrop = (event: MouseEvent) => {
    if (event.target === event.currentTarget) close();
  };

  return (
    <div className="side-backdrop" onClick={on_backdrop}>
      <aside ref={box} className="ai-panel" role="dialog" aria-modal="true" aria-label={AI_PANEL_TITLE} data-testid="ai-panel">
        <header className="ai-head">
          <div className="ai-head-text">
            <h2 className="ai-title">{AI_PANEL_TITLE}</h2>
            {remote ? (
              <div className="ai-model mono" style={{ color: '#3ddbb0' }}>
                {ai_remote_model_line(provider.name, settings.model || first_model(settings.provider))}
              </div>
            ) : (
              <div className="ai-model mono" style={{ color: '#f2b13c' }}>
                {AI_LOCAL_MODEL_LINE}
              </div>
            )}
          </div>
          <button type="button" className="ai-icon-button" onClick={open_settings}>
            {AI_SETTINGS_BUTTON}
          </button>
          <button type="button" className="ai-icon-button" onClick={close}>
            {AI_CLOSE}
          </button>
        </header>

        <div className="ai-scroll">
          <p className="ai-intro">{remote ? AI_INTRO_REMOTE : AI_INTRO_LOCAL}</p>
          <div className="ai-buttons">
            <button type="button" className="ai-run" onClick={run}>
              {verdicts === null ? ai_run(rows.length) : AI_RUN_AGAIN}
            </button>
            {!remote && (
              <button type="button" className="ai-configure" onClick={open_settings}>
                {AI_CONFIGURE_KEY}
              </button>
            )}
          </div>

          {status === 'running' && (
            <div className="ai-running" role="status">
              <span className="ai-spinner" aria-hidden="true" />
              {running_remote ? ai_running_remote(settings.model) : AI_RUNNING_LOCAL}
            </div>
          )}

          {status === 'error' && error !== null && (
            <pre className="ai-error mono" role="alert">
              {error}
            </pre>
          )}

          {status === 'done' && view !== null && view.any_listed && (
            <>
              <div className="ai-tallies">
                {view.tallies.map(({ style, count }) => (
                  <div
                    key={style.verdict}
                    className="ai-tally"
                    data-verdict={style.verdict}
                    style={{ color: style.colour, borderColor: style.border, background: style.background }}
                  >
                    <span className="ai-tally-count mono">{count}</span>
                    <span className="ai-tally-label">{style.tally}</span>
                  </div>
                ))}
              </div>
              {view.sections.map(({ style, items }) => (
                <section key={style.verdict} className="ai-section" data-verdict={style.verdict}>
                  <h3 className="ai-section-head">
                    <span className="ai-dot" style={{ background: style.colour }} />
                    <span className="ai-section-title" style={{ color: style.colour }}>
                      {style.section}
                    </span>
                    <span className="ai-section-count mono">{items.length}</span>
                  </h3>
                  <ul className="ai-items">
                    {items.map((item) => (
                      <Item
                        key={item.index}
                        item={item}
                        marked={marked.has(item.verdict.pid)}
                        on_mark={toggle_mark}
                        on_kill={kill_one}
                      />
                    ))}
                  </ul>
                </section>
              ))}
            </>
          )}
        </div>

        {status === 'done' && view !== null && view.any_listed && (
          <footer className="ai-footer">
            <div className="ai-footer-text">
              <div className="ai-marked">{ai_marked_count(marked.size)}</div>
              <div className="ai-frees mono">{ai_frees(frees)}</div>
            </div>
            <button type="button" className="ai-kill-marked" disabled={marked.size === 0} onClick={kill_marked}>
              {AI_KILL_MARKED}
            </button>
          </footer>
        )}
      </aside>
    </div>
  );
}
