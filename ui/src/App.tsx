// The page's first screen: the raw process list as the back end sends it,
// one table row per entry, written with the list rules' formats.

import { useEffect, useState } from 'react';
import { list_processes } from './api';
import { rejection_text } from './bridge';
import {
  cpu_colour,
  folder_key,
  format_cpu,
  format_memory,
  kind_style,
  pid_text,
  short_command,
  uptime_text,
} from './rules';
import {
  COLUMN_HEADERS,
  DASH,
  EMPTY_LIST_TEXT,
  EMPTY_LIST_TITLE,
  LOADING,
  PRODUCT_NAME,
  TAG_UNTRACKED,
  list_error,
} from './texts';
import type { ProcessEntry } from './types';

function useClock(period_ms: number): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const timer = window.setInterval(() => setNow(Date.now()), period_ms);
    return () => window.clearInterval(timer);
  }, [period_ms]);
  return now;
}

function ProcessRow({ row, now }: { row: ProcessEntry; now: number }) {
  const kind = kind_style(row.kind);
  const command = short_command(row.command);
  return (
    <tr className="process-row" data-id={row.id}>
      <td className="cell-kind" style={{ color: kind.colour }}>
        <span className="kind-dot" style={{ background: kind.colour }} />
        {kind.label}
      </td>
      <td className="cell-project">
        <div className="project">
          {folder_key(row) || DASH}
          {row.origin === 'untracked' && <span className="tag">{TAG_UNTRACKED}</span>}
        </div>
        <div className="command mono" title={command.full}>
          {command.short}
        </div>
      </td>
      <td className="mono dim">{pid_text(row)}</td>
      <td className="mono">{row.ports.length === 0 ? DASH : row.ports.join(' ')}</td>
      <td className="mono" style={{ color: cpu_colour(row.cpu_percent) }}>
        {format_cpu(row.cpu_percent)}
      </td>
      <td className="mono dim">{format_memory(row.memory_bytes)}</td>
      <td className="mono dim">{uptime_text(row, now)}</td>
    </tr>
  );
}

export function App() {
  const [rows, setRows] = useState<ProcessEntry[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const now = useClock(1000);

  useEffect(() => {
    let live = true;
    list_processes().then(
      (list) => {
        if (!live) return;
        setRows(list);
        setError(null);
        setLoading(false);
      },
      (reason: unknown) => {
        if (!live) return;
        setError(rejection_text(reason));
        setLoading(false);
      },
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="app">
      <header className="titlebar">
        <span className="brand-mark">{PRODUCT_NAME.charAt(0)}</span>
        <span className="brand-name">{PRODUCT_NAME}</span>
      </header>
      {error !== null && (
        <div className="error-banner" role="alert">
          {list_error(error)}
        </div>
      )}
      <main className="body">
        {rows.length === 0 ? (
          <div className="empty-state">
            {loading ? (
              LOADING
            ) : (
              <>
                <div className="empty-title">{EMPTY_LIST_TITLE}</div>
                <div className="empty-text">{EMPTY_LIST_TEXT}</div>
              </>
            )}
          </div>
        ) : (
          <table className="process-table">
            <thead>
              <tr>
                <th>{COLUMN_HEADERS.kind}</th>
                <th>{COLUMN_HEADERS.project_command}</th>
                <th>{COLUMN_HEADERS.pid}</th>
                <th>{COLUMN_HEADERS.ports}</th>
                <th>{COLUMN_HEADERS.cpu}</th>
                <th>{COLUMN_HEADERS.mem}</th>
                <th>{COLUMN_HEADERS.uptime}</th>
              </tr>
            </thead>
            <tbody>
              {rows.map((row) => (
                <ProcessRow key={row.id} row={row} now={now} />
              ))}
            </tbody>
          </table>
        )}
      </main>
    </div>
  );
}
