// The duplicate banner, the error banner, the two empty states and the
// status bar.

import { memo } from 'react';
import {
  DUP_BANNER_MARK,
  DUP_SELECT,
  EMPTY_FILTER_CLEAR,
  EMPTY_FILTER_GLYPH,
  EMPTY_FILTER_TITLE,
  EMPTY_LIST_GLYPH,
  EMPTY_LIST_TEXT,
  EMPTY_LIST_TITLE,
  STATUS_LIVE,
  STATUS_PAUSED,
  dup_banner_body,
  dup_banner_title,
  dup_kill,
  empty_filter_text,
  list_error,
  status_left,
  status_right,
} from '../texts';

export const DupBanner = memo(function DupBanner({
  count,
  folders,
  memory,
  select,
  kill,
}: {
  count: number;
  folders: number;
  memory: string;
  select(): void;
  kill(): void;
}) {
  return (
    <div className="dup-banner">
      <span className="dup-mark">{DUP_BANNER_MARK}</span>
      <div className="dup-text">
        <div className="dup-title">{dup_banner_title(folders)}</div>
        <div className="dup-body">{dup_banner_body(count, memory)}</div>
      </div>
      <button type="button" className="btn warn" onClick={select}>
        {DUP_SELECT}
      </button>
      <button type="button" className="btn warn solid" onClick={kill}>
        {dup_kill(count)}
      </button>
    </div>
  );
});

export function ErrorBanner({ text }: { text: string }) {
  return (
    <div className="error-banner" role="alert">
      {list_error(text)}
    </div>
  );
}

export function EmptyState({ list_count, clear }: { list_count: number; clear(): void }) {
  if (list_count === 0) {
    return (
      <div className="empty-state">
        <div className="empty-glyph mono">{EMPTY_LIST_GLYPH}</div>
        <div className="empty-title">{EMPTY_LIST_TITLE}</div>
        <div className="empty-text">{EMPTY_LIST_TEXT}</div>
      </div>
    );
  }
  return (
    <div className="empty-state">
      <div className="empty-glyph mono">{EMPTY_FILTER_GLYPH}</div>
      <div className="empty-title">{EMPTY_FILTER_TITLE}</div>
      <div className="empty-text">{empty_filter_text(list_count)}</div>
      <button type="button" className="btn accent" onClick={clear}>
        {EMPTY_FILTER_CLEAR}
      </button>
    </div>
  );
}

export const StatusBar = memo(function StatusBar(props: {
  rows: number;
  folders: number;
  memory: string;
  registered: number;
  untracked: number;
  duplicates: number;
  auto: boolean;
}) {
  return (
    <footer className="status-bar mono">
      <span>{status_left(props.rows, props.folders, props.memory)}</span>
      <span className="gap" />
      <span>{status_right(props.registered, props.untracked, props.duplicates)}</span>
      <span className={props.auto ? 'status-live' : 'status-paused'}>{props.auto ? STATUS_LIVE : STATUS_PAUSED}</span>
    </footer>
  );
});
