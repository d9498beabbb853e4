// The flat view: one sortable table of every filtered row. Up to 150 rows are
// all drawn; above that only the rows in sight (plus 10 either side) are,
// each 62 px high, placed at its index in a spacer as tall as all of them.

import { useVirtualizer } from '@tanstack/react-virtual';
import { type CSSProperties, memo, useState } from 'react';
import { pid_is_protected, type ProtectedIndex, type SortColumn, type SortDirection } from '../rules';
import type { ProcessEntry } from '../types';
import type { TableActions } from './actions';
import { ColumnHead } from './head';
import { ProcessRow } from './row';

export const ROW_HEIGHT = 62;
export const OVERSCAN = 10;
export const DRAW_ALL_UP_TO = 150;
/** Height of the sticky column head above the rows. */
const HEAD_HEIGHT = 34;

export interface FlatViewProps {
  rows: readonly ProcessEntry[];
  redundant: ReadonlySet<string>;
  selection: ReadonlySet<string>;
  protect: ProtectedIndex;
  sort_column: SortColumn;
  sort_direction: SortDirection;
  actions: TableActions;
}

type RowsProps = Pick<FlatViewProps, 'rows' | 'redundant' | 'selection' | 'protect' | 'actions'>;

/** One row of the flat view: never nested, always in full. */
function flat_row(row: ProcessEntry, { redundant, selection, protect, actions }: RowsProps, style?: CSSProperties) {
  return (
    <ProcessRow
      key={row.id}
      row={row}
      selected={selection.has(row.id)}
      redundant={redundant.has(row.id)}
      protect={pid_is_protected(row, protect)}
      depth={0}
      child_count={0}
      compact={false}
      actions={actions}
      style={style}
    />
  );
}

function VirtualRows({ scroller, ...props }: RowsProps & { scroller: HTMLDivElement }) {
  const { rows } = props;
  // The virtualiser hands out fresh measurements on every scroll; this component redraws with them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    scrollMargin: HEAD_HEIGHT,
    initialRect: { width: 1080, height: 600 },
  });
  return (
    <div className="virtual-spacer" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((item) =>
        flat_row(rows[item.index] as ProcessEntry, props, {
          transform: `translateY(${item.start - HEAD_HEIGHT}px)`,
          height: ROW_HEIGHT,
        }),
      )}
    </div>
  );
}

function FlatViewInner(props: FlatViewProps) {
  const { sort_column, sort_direction, ...row_props } = props;
  const { rows, selection, actions } = row_props;
  // The scrolling element in state, not a ref: the rows below are drawn once
  // it exists, so the virtualiser listens to it from its first measurement.
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null);
  const ids = rows.map((r) => r.id);
  const all_selected = ids.length > 0 && ids.every((id) => selection.has(id));
  const virtual = rows.length > DRAW_ALL_UP_TO;
  return (
    <div className="flat-view table-scroll" ref={setScroller} data-virtual={virtual}>
      <div className="table-width">
        <ColumnHead
          mode="flat"
          sort_column={sort_column}
          sort_direction={sort_direction}
          actions={actions}
          select_all={{ checked: all_selected, ids }}
        />
        {virtual ? (
          scroller !== null && <VirtualRows {...row_props} scroller={scroller} />
        ) : (
          rows.map((row) => flat_row(row, row_props))
        )}
      </div>
    </div>
  );
}

export const FlatView = memo(FlatViewInner);
