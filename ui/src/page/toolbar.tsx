// The toolbar row: search, kind chips, the overlay buttons and the
// auto-refresh switch.

import { memo, type RefObject } from 'react';
import { KIND_ORDER, kind_style } from '../rules';
import { TOOLBAR } from '../texts';
import type { OverlayKind } from '../state';
import { PulseDot } from '../pulse';

export interface ToolbarProps {
  query: string;
  on_query(query: string): void;
  search_ref: RefObject<HTMLInputElement | null>;
  /** Rows per kind over the whole list. */
  kind_counts: ReadonlyMap<string, number>;
  chips: readonly string[];
  on_chip(kind: string): void;
  open(kind: OverlayKind): void;
  auto: boolean;
  on_auto(): void;
}

function ToolbarView({ query, on_query, search_ref, kind_counts, chips, on_chip, open, auto, on_auto }: ToolbarProps) {
  return (
    <div className="toolbar-row">
      <label className="search">
        <span className="search-mark mono">{TOOLBAR.search_mark}</span>
        <input
          ref={search_ref}
          className="search-input mono"
          type="text"
          spellCheck={false}
          placeholder={TOOLBAR.search_placeholder}
          value={query}
          onChange={(event) => on_query(event.target.value)}
        />
      </label>
      {KIND_ORDER.filter((kind) => (kind_counts.get(kind) ?? 0) > 0).map((kind) => {
        const style = kind_style(kind);
        const on = chips.includes(kind);
        return (
          <button
            key={kind}
            type="button"
            className={on ? 'chip on' : 'chip'}
            data-kind={kind}
            aria-pressed={on}
            style={on ? { color: style.colour, borderColor: style.colour, background: style.background } : undefined}
            onClick={() => on_chip(kind)}
          >
            <span className="kind-dot" style={{ background: style.colour }} />
            <span>{style.label}</span>
            <span className="chip-count mono">{kind_counts.get(kind)}</span>
          </button>
        );
      })}
      <span className="gap" />
      <button type="button" className="tool-btn ai-btn" onClick={() => open('ai')}>
        <span className="accent-dot" />
        {TOOLBAR.ai}
      </button>
      <button
        type="button"
        className="tool-btn icon"
        title={TOOLBAR.history_tooltip}
        aria-label={TOOLBAR.history_tooltip}
        onClick={() => open('history')}
      >
        {TOOLBAR.history}
      </button>
      <button
        type="button"
        className="tool-btn icon"
        title={TOOLBAR.settings_tooltip}
        aria-label={TOOLBAR.settings_tooltip}
        onClick={() => open('ai_settings')}
      >
        {TOOLBAR.settings}
      </button>
      <button
        type="button"
        className={auto ? 'tool-btn auto on' : 'tool-btn auto'}
        role="switch"
        aria-checked={auto}
        onClick={on_auto}
      >
        <PulseDot className="auto-dot" />
        {TOOLBAR.auto}
      </button>
    </div>
  );
}

export const Toolbar = memo(ToolbarView);
