// One process row, drawn the same in both views: compact inside a folder
// group, full in the flat view. Every outside text (commands, folders) is
// drawn as text.

import { type CSSProperties, memo, useContext, useEffect, useRef } from 'react';
import { ClockContext, type ClockStore } from '../clock';
import {
  cpu_bar_width,
  cpu_colour,
  folder_key,
  format_cpu,
  format_memory,
  kind_style,
  pid_text,
  same_but_figures,
  same_fields,
  short_command,
  uptime_next_change,
  uptime_text,
} from '../rules';
import { DASH, ROW, SELECT_ROW_LABEL, TAG_DUPLICATE, TAG_UNTRACKED, child_count_text } from '../texts';
import type { ProcessEntry } from '../types';
import type { TableActions } from './actions';
import { own, TipButton } from './controls';

export interface ProcessRowProps {
  row: ProcessEntry;
  selected: boolean;
  redundant: boolean;
  protect: boolean;
  /** Depth in the group's process tree (grouped view; 0 otherwise). */
  depth: number;
  child_count: number;
  compact: boolean;
  actions: TableActions;
  style?: CSSProperties | undefined;
}

/** A valid port to open in the browser: a whole number from 1 to 65535. */
export function openable_port(port: number): boolean {
  return Number.isInteger(port) && port >= 1 && port <= 65_535;
}

/** Outside a page (no clock store): the time at drawing. */
const WALL_CLOCK: ClockStore = { get: () => Date.now(), subscribe: () => () => {} };

/**
 * The age cell. It follows the page clock by writing its own text on each
 * tick: with thousands of rows, drawing them all again through React every
 * second would cost far more than the few texts that actually change.
 */
function Age({ row }: { row: ProcessEntry }) {
  const clock = useContext(ClockContext);
  const cell = useRef<HTMLDivElement>(null);
  const drawn_at = (clock ?? WALL_CLOCK).get();
  const text = uptime_text(row, drawn_at);
  useEffect(() => {
    if (clock === null || row.kind === 'docker') return;
    // Most ages read in hours and minutes: the text is worked out again only
    // once it can have changed (or when the clock went back). It starts from
    // the time the text on screen was drawn with, not from the clock now: a
    // tick between the drawing and this subscription is caught up at once.
    let computed_at = drawn_at;
    let next_change = uptime_next_change(row.started_at_epoch, computed_at);
    const follow = () => {
      const now = clock.get();
      if (now < next_change && now >= computed_at) return;
      computed_at = now;
      next_change = uptime_next_change(row.started_at_epoch, now);
      const el = cell.current;
      const next = uptime_text(row, now);
      if (el === null || el.textContent === next) return;
      // The text node's own data, so the cell keeps its node and only the text is drawn again.
      const text = el.firstChild;
      if (text !== null && text === el.lastChild && text.nodeType === Node.TEXT_NODE) (text as Text).data = next;
      else el.textContent = next;
    };
    follow();
    return clock.subscribe(follow);
  }, [clock, row, drawn_at]);
  return (
    <div ref={cell} className="cell c-uptime mono age">
      {text}
    </div>
  );
}

// What each part of a row draws of the process.
const LEAD_FIELDS: readonly (keyof ProcessEntry)[] = [
  'id', 'kind', 'origin', 'pid', 'container_id', 'name', 'folder', 'command', 'ports',
];
const TAIL_FIELDS: readonly (keyof ProcessEntry)[] = ['id', 'kind', 'started_at_epoch', 'started_label', 'folder', 'log_path'];

type RowPartProps = Omit<ProcessRowProps, 'style'>;

/** Whether two rows' marks and place (all but the process and the style) are the same. */
function same_marks(a: RowPartProps, b: RowPartProps): boolean {
  return (
    a.selected === b.selected &&
    a.redundant === b.redundant &&
    a.protect === b.protect &&
    a.depth === b.depth &&
    a.child_count === b.child_count &&
    a.compact === b.compact &&
    a.actions === b.actions
  );
}

/** The row's cells from the box to the ports: they change only with the process itself. */
function RowLeadView({ row, selected, redundant, protect, depth, child_count, compact, actions }: RowPartProps) {
  const kind = kind_style(row.kind);
  const command = short_command(row.command);
  const key = folder_key(row);
  const pid = pid_text(row);
  const tags = (
    <>
      {redundant && <span className="tag tag-dup">{TAG_DUPLICATE}</span>}
      {row.origin === 'untracked' && <span className="tag tag-untracked">{TAG_UNTRACKED}</span>}
    </>
  );
  return (
    <>
      <div className="cell c-box">
        <button
          type="button"
          className={selected ? 'box checked' : 'box'}
          aria-label={SELECT_ROW_LABEL}
          aria-pressed={selected}
          onClick={own(() => actions.toggle_selected(row.id))}
        >
          {selected ? ROW.checked : ''}
        </button>
      </div>
      {depth > 0 && (
        <div className="cell indent" style={{ width: depth * 16 }}>
          {' '}
          {ROW.corner}
        </div>
      )}
      <div className="cell c-kind">
        <span className="kind" style={{ color: kind.colour }}>
          <span className="kind-dot" style={{ background: kind.colour }} />
          <span className="kind-label" title={kind.label}>
            {kind.label}
          </span>
        </span>
        {child_count > 0 && <span className="child-count mono">{child_count_text(child_count)}</span>}
        <TipButton
          className="lock"
          tooltip={protect ? ROW.locked_tooltip : ROW.unlocked_tooltip}
          on_click={() => actions.lock_row(row)}
        >
          {protect ? ROW.locked : ROW.unlocked}
        </TipButton>
      </div>
      <div className="cell c-cmd">
        {compact ? (
          <div className="line">
            <span className="short-command mono" title={command.full}>
              {command.short}
            </span>
            {tags}
          </div>
        ) : (
          <>
            <div className="line">
              <span className="project" title={key}>
                {key}
              </span>
              {tags}
            </div>
            <div className="short-command mono" title={command.full}>
              {command.short}
            </div>
          </>
        )}
      </div>
      <div className="cell c-pid mono pid" title={pid}>
        {pid}
      </div>
      <div className="cell c-ports">
        {row.ports.length === 0 ? (
          <span className="none">{DASH}</span>
        ) : (
          row.ports.map((port, i) => (
            <button
              type="button"
              key={`${port}-${i}`}
              className="port-chip mono"
              disabled={!openable_port(port)}
              onClick={own(() => actions.open_port(port))}
            >
              {port}
            </button>
          ))
        )}
      </div>
    </>
  );
}

const RowLead = memo(RowLeadView, (a, b) => same_marks(a, b) && same_fields(a.row, b.row, LEAD_FIELDS));

/** The age and the row's actions. */
function RowTailView({ row, protect, actions }: Pick<RowPartProps, 'row' | 'protect' | 'actions'>) {
  return (
    <>
      <Age row={row} />
      <div className="cell c-actions">
        {row.folder !== null && (
          <>
            <TipButton
              className="act"
              tooltip={ROW.terminal_tooltip}
              on_click={() => actions.open_terminal(row.folder as string)}
            >
              {ROW.terminal}
            </TipButton>
            <TipButton
              className="act"
              tooltip={ROW.open_folder_tooltip}
              on_click={() => actions.open_folder(row.folder as string)}
            >
              {ROW.open_folder}
            </TipButton>
          </>
        )}
        {row.log_path !== null && (
          <TipButton className="act" tooltip={ROW.log_tooltip} on_click={() => actions.open_log(row)}>
            {ROW.log}
          </TipButton>
        )}
        <TipButton
          className="act kill"
          tooltip={protect ? ROW.kill_protected_tooltip : ROW.kill_tooltip}
          disabled={protect}
          on_click={() => actions.kill_row(row)}
        >
          {ROW.kill}
        </TipButton>
      </div>
    </>
  );
}

const RowTail = memo(
  RowTailView,
  (a, b) =>
    a.protect === b.protect && a.actions === b.actions && same_fields(a.row, b.row, TAIL_FIELDS),
);

// The row itself: its frame and the two figures that move on most refreshes
// (cpu and memory); the rest are parts that draw again only when they change.
// (The parts may hold an earlier object of the row that draws the same: the
// actions look the row up by id.)
function ProcessRowView({ row, selected, redundant, protect, depth, child_count, compact, actions, style }: ProcessRowProps) {
  const classes = ['process-row', compact ? 'compact' : 'full'];
  if (selected) classes.push('selected');
  else if (redundant) classes.push('redundant');
  if (protect) classes.push('protected');
  const cpu_colour_now = cpu_colour(row.cpu_percent);
  return (
    <div
      className={classes.join(' ')}
      data-id={row.id}
      role="row"
      aria-selected={selected}
      style={style}
      onClick={() => actions.open_drawer(row)}
    >
      <RowLead
        row={row}
        selected={selected}
        redundant={redundant}
        protect={protect}
        depth={depth}
        child_count={child_count}
        compact={compact}
        actions={actions}
      />
      <div className="cell c-cpu mono">
        <span style={{ color: cpu_colour_now }}>{format_cpu(row.cpu_percent)}</span>
        <span className="cpu-track">
          <span className="cpu-fill" style={{ width: `${cpu_bar_width(row.cpu_percent)}%`, background: cpu_colour_now }} />
        </span>
      </div>
      <div className="cell c-mem mono mem">{format_memory(row.memory_bytes)}</div>
      <RowTail row={row} protect={protect} actions={actions} />
    </div>
  );
}

/**
 * Whether two rows draw the same: every field equal, except that memory and
 * cpu count as equal when their texts, colour and bar are. A live machine
 * sends new bytes and percentages for most processes on every refresh, yet
 * few of them change what the row shows. (The row's actions look the row up
 * by id when used, so a row kept from an earlier list never acts on old values.)
 */
export function same_row(a: ProcessEntry, b: ProcessEntry): boolean {
  if (a === b) return true;
  return (
    same_but_figures(a, b) &&
    (a.memory_bytes === b.memory_bytes || format_memory(a.memory_bytes) === format_memory(b.memory_bytes)) &&
    (a.cpu_percent === b.cpu_percent ||
      (format_cpu(a.cpu_percent) === format_cpu(b.cpu_percent) &&
        cpu_colour(a.cpu_percent) === cpu_colour(b.cpu_percent) &&
        cpu_bar_width(a.cpu_percent) === cpu_bar_width(b.cpu_percent)))
  );
}

function same_style(a: CSSProperties | undefined, b: CSSProperties | undefined): boolean {
  if (a === b) return true;
  if (!a || !b) return false;
  return a.transform === b.transform && a.height === b.height;
}

export const ProcessRow = memo(
  ProcessRowView,
  (a, b) => same_marks(a, b) && same_style(a.style, b.style) && same_row(a.row, b.row),
);
