// The grouped view: one card per folder group, its head with totals and
// group actions, and its rows nested as a process tree. Up to 150 rows every
// card is drawn; above that only the cards near the visible part are
// (./windowed.tsx), each whole.

import { memo, useState } from 'react';
import {
  folder_is_protected,
  format_memory,
  group_display_name,
  kind_style,
  pid_is_protected,
  type Group,
  type ProtectedIndex,
  type SortColumn,
  type SortDirection,
  type TreeEntry,
} from '../rules';
import {
  GROUP,
  SELECT_GROUP_LABEL,
  group_badge,
  group_dup_badge,
  group_kill,
  group_totals,
} from '../texts';
import type { TableActions } from './actions';
import { own, TipButton } from './controls';
import { DRAW_ALL_UP_TO } from './flat';
import { ColumnHead } from './head';
import { ProcessRow, same_row } from './row';
import { WindowedCards } from './windowed';

export interface GroupedViewProps {
  groups: readonly Group[];
  trees: readonly (readonly TreeEntry[])[];
  redundant: ReadonlySet<string>;
  selection: ReadonlySet<string>;
  protect: ProtectedIndex;
  collapsed: ReadonlySet<string>;
  sort_column: SortColumn;
  sort_direction: SortDirection;
  actions: TableActions;
}

interface GroupCardProps {
  group: Group;
  tree: readonly TreeEntry[];
  redundant: ReadonlySet<string>;
  selection: ReadonlySet<string>;
  protect: ProtectedIndex;
  collapsed: boolean;
  sort_column: SortColumn;
  sort_direction: SortDirection;
  actions: TableActions;
}

/** Kinds present in the group, in order of first occurrence, with their counts. */
function kind_counts(group: Group): [string, number][] {
  const counts = new Map<string, number>();
  for (const row of group.rows) counts.set(row.kind, (counts.get(row.kind) ?? 0) + 1);
  return [...counts];
}

function GroupCardView({
  group,
  tree,
  redundant,
  selection,
  protect,
  collapsed,
  sort_column,
  sort_direction,
  actions,
}: GroupCardProps) {
  const ids = group.rows.map((r) => r.id);
  const dup_ids = ids.filter((id) => redundant.has(id));
  const selected_count = ids.filter((id) => selection.has(id)).length;
  const box = selected_count === 0 ? 'empty' : selected_count === ids.length ? 'checked' : 'partial';
  const folder_locked = folder_is_protected(group.key, protect);
  const has_dups = dup_ids.length > 0;
  return (
    <section className={has_dups ? 'group-card has-dups' : 'group-card'} data-key={group.key}>
      <div className="group-head" onClick={() => actions.toggle_collapsed(group.key)}>
        <button
          type="button"
          className={`box ${box}`}
          aria-label={SELECT_GROUP_LABEL}
          aria-pressed={box === 'checked' ? true : box === 'partial' ? 'mixed' : false}
          onClick={own(() => actions.toggle_all_or_none(ids))}
        >
          {box === 'checked' ? GROUP.checked : box === 'partial' ? GROUP.partial : ''}
        </button>
        <span className="caret">{collapsed ? GROUP.collapsed : GROUP.expanded}</span>
        <div className="group-title">
          <div className="title-line">
            <span className="group-name">{group_display_name(group.key)}</span>
            <span className="group-key mono" title={group.key}>
              {group.key}
            </span>
          </div>
          <div className="badges">
            {kind_counts(group).map(([kind, count]) => {
              const style = kind_style(kind);
              return (
                <span key={kind} className="badge" style={{ color: style.colour, background: style.background }}>
                  {group_badge(count, style.label)}
                </span>
              );
            })}
            {has_dups && (
              <button
                type="button"
                className="badge dup-badge"
                onClick={own(() => actions.select_group_duplicates(group.key, dup_ids))}
              >
                {group_dup_badge(dup_ids.length)}
              </button>
            )}
          </div>
        </div>
        <div className="group-totals">
          <div className="group-memory mono">{format_memory(group.total_memory)}</div>
          <div className="group-cpu mono">{group_totals(group.total_cpu.toFixed(1), group.rows.length)}</div>
        </div>
        <span className="divider" />
        {has_dups && (
          <button type="button" className="btn warn" onClick={own(() => actions.keep_newest(group.key, dup_ids))}>
            {GROUP.keep_newest}
          </button>
        )}
        <button type="button" className="btn danger" onClick={own(() => actions.kill_group(group.key, ids))}>
          {group_kill(ids.length)}
        </button>
        <TipButton
          className="act"
          tooltip={GROUP.open_folder_tooltip}
          on_click={() => actions.open_folder(group.key)}
        >
          {GROUP.open_folder}
        </TipButton>
        <TipButton className="act" tooltip={GROUP.terminal_tooltip} on_click={() => actions.open_terminal(group.key)}>
          {GROUP.terminal}
        </TipButton>
        <TipButton
          className="act lock"
          tooltip={folder_locked ? GROUP.locked_tooltip : GROUP.unlocked_tooltip}
          on_click={() => actions.lock_group(group.key)}
        >
          {folder_locked ? GROUP.locked : GROUP.unlocked}
        </TipButton>
      </div>
      {!collapsed && (
        <div className="group-body">
          <ColumnHead mode="grouped" sort_column={sort_column} sort_direction={sort_direction} actions={actions} />
          {tree.map((entry) => (
            <ProcessRow
              key={entry.row.id}
              row={entry.row}
              selected={selection.has(entry.row.id)}
              redundant={redundant.has(entry.row.id)}
              protect={folder_locked || pid_is_protected(entry.row, protect)}
              depth={entry.depth}
              child_count={entry.child_count}
              compact
              actions={actions}
            />
          ))}
        </div>
      )}
    </section>
  );
}

/**
 * Whether a card draws the same: its head's figures and flags, and each tree
 * entry's row, depth, children, selection, duplicate and protection. Each
 * refresh brings new groups; most cards stay as they were.
 */
function same_card(a: GroupCardProps, b: GroupCardProps): boolean {
  if (
    a.collapsed !== b.collapsed ||
    a.sort_column !== b.sort_column ||
    a.sort_direction !== b.sort_direction ||
    a.actions !== b.actions ||
    a.group.key !== b.group.key ||
    a.tree.length !== b.tree.length ||
    a.group.rows.length !== b.group.rows.length ||
    format_memory(a.group.total_memory) !== format_memory(b.group.total_memory) ||
    a.group.total_cpu.toFixed(1) !== b.group.total_cpu.toFixed(1) ||
    folder_is_protected(a.group.key, a.protect) !== folder_is_protected(b.group.key, b.protect)
  ) {
    return false;
  }
  for (let i = 0; i < a.tree.length; i++) {
    const ea = a.tree[i] as TreeEntry;
    const eb = b.tree[i] as TreeEntry;
    const id = ea.row.id;
    if (
      // the head's ids keep the rows' sorted order
      a.group.rows[i]?.id !== b.group.rows[i]?.id ||
      ea.depth !== eb.depth ||
      ea.child_count !== eb.child_count ||
      !same_row(ea.row, eb.row) ||
      a.selection.has(id) !== b.selection.has(id) ||
      a.redundant.has(id) !== b.redundant.has(id) ||
      pid_is_protected(ea.row, a.protect) !== pid_is_protected(eb.row, b.protect)
    ) {
      return false;
    }
  }
  return true;
}

const GroupCard = memo(GroupCardView, same_card);

/** The card of the `i`-th group. */
function card(props: GroupedViewProps, i: number) {
  const group = props.groups[i] as Group;
  return (
    <GroupCard
      key={group.key}
      group={group}
      tree={props.trees[i] ?? []}
      redundant={props.redundant}
      selection={props.selection}
      protect={props.protect}
      collapsed={props.collapsed.has(group.key)}
      sort_column={props.sort_column}
      sort_direction={props.sort_direction}
      actions={props.actions}
    />
  );
}

function GroupedViewInner(props: GroupedViewProps) {
  // The scrolling element in state, not a ref: the windowed cards are drawn
  // once it exists, so the virtualiser listens to it from its first measurement.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const { groups } = props;
  let rows = 0;
  for (const group of groups) rows += group.rows.length;
  const windowed = rows > DRAW_ALL_UP_TO;
  return (
    <div className="grouped-view table-scroll" ref={setScroller} data-windowed={windowed}>
      <div className="table-width">
        {windowed
          ? scroller !== null && (
              <WindowedCards
                scroller={scroller}
                groups={groups}
                trees={props.trees}
                collapsed={props.collapsed}
                draw={(i) => card(props, i)}
              />
            )
          : groups.map((_, i) => card(props, i))}
      </div>
    </div>
  );
}

export const GroupedView = memo(GroupedViewInner);
