// The view toggle row: grouped or flat, the group sort, collapse and expand,
// select all, the selection pill, and the kill of the filtered rows.

import { memo } from 'react';
import type { GroupSort } from '../rules';
import { VIEW_ROW, kill_all, kill_filtered, selection_pill } from '../texts';

const GROUP_SORTS: readonly [GroupSort, string][] = [
  ['weight', VIEW_ROW.sort_weight],
  ['cpu', VIEW_ROW.sort_cpu],
  ['count', VIEW_ROW.sort_count],
  ['name', VIEW_ROW.sort_name],
];

export interface ViewRowProps {
  grouped: boolean;
  set_grouped(grouped: boolean): void;
  group_sort: GroupSort;
  set_group_sort(sort: GroupSort): void;
  collapse_all(): void;
  expand_all(): void;
  /** Every filtered row selected (and at least one). */
  all_selected: boolean;
  toggle_all(): void;
  selection_count: number;
  selection_memory: string;
  kill_selection(): void;
  clear_selection(): void;
  /** Chips on or a query typed (blanks count). */
  filtering: boolean;
  filtered_count: number;
  kill_filtered(): void;
}

function Segmented<T extends string | boolean>({
  options,
  value,
  set,
  name,
}: {
  options: readonly [T, string][];
  value: T;
  set(value: T): void;
  name: string;
}) {
  return (
    <div className="segmented" role="group" data-name={name}>
      {options.map(([option, label]) => (
        <button
          key={String(option)}
          type="button"
          className={option === value ? 'seg on' : 'seg'}
          aria-pressed={option === value}
          onClick={() => set(option)}
        >
          {label}
        </button>
      ))}
    </div>
  );
}

const VIEWS: readonly [boolean, string][] = [
  [true, VIEW_ROW.grouped],
  [false, VIEW_ROW.flat],
];

function ViewRowView(props: ViewRowProps) {
  return (
    <div className="view-toggle-row">
      <Segmented name="view" options={VIEWS} value={props.grouped} set={props.set_grouped} />
      {props.grouped && (
        <>
          <span className="divider" />
          <span className="row-label">{VIEW_ROW.group_sort}</span>
          <Segmented name="group-sort" options={GROUP_SORTS} value={props.group_sort} set={props.set_group_sort} />
          <button type="button" className="btn" onClick={props.collapse_all}>
            {VIEW_ROW.collapse_all}
          </button>
          <button type="button" className="btn" onClick={props.expand_all}>
            {VIEW_ROW.expand_all}
          </button>
        </>
      )}
      <span className="gap" />
      <button type="button" className="btn" onClick={props.toggle_all}>
        {props.all_selected ? VIEW_ROW.deselect_all : VIEW_ROW.select_all}
      </button>
      {props.selection_count > 0 && (
        <span className="selection-pill">
          <span className="mono">{selection_pill(props.selection_count, props.selection_memory)}</span>
          <button type="button" className="pill-kill" onClick={props.kill_selection}>
            {VIEW_ROW.pill_kill}
          </button>
          <button type="button" className="pill-clear" onClick={props.clear_selection}>
            {VIEW_ROW.pill_clear}
          </button>
        </span>
      )}
      <button type="button" className="btn danger kill-filtered" onClick={props.kill_filtered}>
        {props.filtering ? kill_filtered(props.filtered_count) : kill_all(props.filtered_count)}
      </button>
    </div>
  );
}

export const ViewRow = memo(ViewRowView);
