// Column heads of both views: labels, sort clicks with " ↑"/" ↓", and the
// resize handles on the six resizable columns.

import { memo, type MouseEvent, type PointerEvent } from 'react';
import type { SortColumn, SortDirection } from '../rules';
import { COLUMN_HEADERS, ROW, SELECT_ALL_ROWS_LABEL, SORT_MARK } from '../texts';
import type { TableActions } from './actions';
import type { WidthKey } from './widths';

export type ViewMode = 'grouped' | 'flat';

interface Column {
  cell: string;
  width_key: WidthKey | null;
  label: (mode: ViewMode) => string;
  sort: (mode: ViewMode) => SortColumn | null;
}

const COLUMNS: readonly Column[] = [
  { cell: 'c-kind', width_key: 'type', label: () => COLUMN_HEADERS.kind, sort: () => 'kind' },
  {
    cell: 'c-cmd',
    width_key: null,
    label: (mode) => (mode === 'grouped' ? COLUMN_HEADERS.command : COLUMN_HEADERS.project_command),
    sort: () => 'folder',
  },
  { cell: 'c-pid', width_key: 'pid', label: () => COLUMN_HEADERS.pid, sort: () => 'pid' },
  { cell: 'c-ports', width_key: 'ports', label: () => COLUMN_HEADERS.ports, sort: () => null },
  { cell: 'c-cpu', width_key: 'cpu', label: () => COLUMN_HEADERS.cpu, sort: () => 'cpu' },
  { cell: 'c-mem', width_key: 'mem', label: () => COLUMN_HEADERS.mem, sort: () => 'mem' },
  {
    cell: 'c-uptime',
    width_key: 'uptime',
    label: () => COLUMN_HEADERS.uptime,
    sort: (mode) => (mode === 'grouped' ? 'uptime' : null),
  },
];

export interface ColumnHeadProps {
  mode: ViewMode;
  sort_column: SortColumn;
  sort_direction: SortDirection;
  actions: TableActions;
  /** The flat view's select-all box; absent in the grouped view. */
  select_all?: { checked: boolean; ids: readonly string[] } | undefined;
}

function stop(event: MouseEvent | PointerEvent) {
  event.stopPropagation();
}

function ColumnHeadView({ mode, sort_column, sort_direction, actions, select_all }: ColumnHeadProps) {
  return (
    <div className={mode === 'grouped' ? 'column-head compact' : 'column-head full'} role="row">
      <div className="cell c-box">
        {select_all && (
          <button
            type="button"
            className={select_all.checked ? 'box checked' : 'box'}
            aria-label={SELECT_ALL_ROWS_LABEL}
            aria-pressed={select_all.checked}
            onClick={() => actions.toggle_all_or_none(select_all.ids)}
          >
            {select_all.checked ? ROW.checked : ''}
          </button>
        )}
      </div>
      {COLUMNS.map((column) => {
        const sort = column.sort(mode);
        const label = column.label(mode);
        const mark = sort !== null && sort === sort_column ? SORT_MARK[sort_direction] : '';
        return (
          <div
            key={column.cell}
            role="columnheader"
            className={`cell ${column.cell}${sort ? ' sortable' : ''}`}
            data-sort={sort ?? undefined}
            aria-sort={mark ? (sort_direction === 'asc' ? 'ascending' : 'descending') : undefined}
            onClick={sort ? () => actions.sort_by(sort) : undefined}
          >
            <span className="head-label">
              {label}
              {mark}
            </span>
            {column.width_key && (
              <span
                className="resize-handle"
                data-resize={column.width_key}
                onPointerDown={(event) => {
                  if (event.button !== 0) return;
                  event.preventDefault();
                  event.stopPropagation();
                  actions.start_resize(column.width_key as WidthKey, event.clientX);
                }}
                onMouseDown={stop}
                onClick={stop}
              />
            )}
          </div>
        );
      })}
      <div className="cell c-actions head-actions">{COLUMN_HEADERS.actions}</div>
    </div>
  );
}

export const ColumnHead = memo(ColumnHeadView);
