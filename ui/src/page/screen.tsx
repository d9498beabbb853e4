// The main screen: title bar, toolbar, profile bar, view toggles, banners,
// the process table or an empty state, and the status bar. It holds the view
// settings (search, chips, views, sorts, collapsed groups, widths, profiles,
// auto-refresh) and turns the page state into what the parts draw.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { toggle_protected } from '../api';
import { invoke, open_url } from '../bridge';
import {
  DEFAULT_GROUP_SORT,
  DEFAULT_SORT_COLUMN,
  DEFAULT_SORT_DIRECTION,
  folder_is_protected,
  folder_key,
  format_memory,
  type GroupSort,
  list_deriver,
  type SortColumn,
  type SortDirection,
} from '../rules';
import { FlatView } from '../table/flat';
import { GroupedView } from '../table/grouped';
import type { TableActions } from '../table/actions';
import { openable_port } from '../table/row';
import {
  type ColumnWidths,
  type WidthKey,
  dragged_width,
  read_widths,
  store_widths,
  width_variables,
} from '../table/widths';
import { kill_texts } from '../kill';
import { log_overlay } from '../log/overlay';
import {
  PROTECT_TOASTS,
  duplicates_selected,
  group_dup_toast,
  port_url,
  profile_applied,
  profile_saved,
} from '../texts';
import type { ProcessEntry } from '../types';
import { DupBanner, EmptyState, ErrorBanner, StatusBar } from './banners';
import { type OverlayKind, usePage } from '../state';
import { useKeyboard } from './keyboard';
import { ProfileBar } from './profile-bar';
import { type Profile, make_profile, read_profiles, store_profiles } from './profiles';
import { TitleBar } from './titlebar';
import { Toolbar } from './toolbar';
import { ViewRow } from './view-row';
import { usePageShown } from '../visibility';

export const REFRESH_MS = 4_000;

function ignore() {
  // Failures of these calls show nothing on the page.
}

function sum_memory(rows: Iterable<ProcessEntry>): number {
  let total = 0;
  for (const row of rows) total += row.memory_bytes ?? 0;
  return total;
}

function distinct_folders(rows: Iterable<ProcessEntry>): number {
  const keys = new Set<string>();
  for (const row of rows) keys.add(folder_key(row));
  return keys.size;
}

interface Drag {
  key: WidthKey;
  x: number;
  start: number;
}

/** Column widths with their drag: read at start, stored on every change. */
function useColumnWidths() {
  const [widths, setWidths] = useState<ColumnWidths>(read_widths);
  const current = useRef(widths);
  const drag = useRef<Drag | null>(null);
  /** True from a handle press until just after its release: the release's click must not sort. */
  const resizing = useRef(false);
  const detach = useRef<(() => void) | null>(null);

  const start_resize = useCallback((key: WidthKey, x: number) => {
    detach.current?.();
    drag.current = { key, x, start: current.current[key] };
    resizing.current = true;
    const move = (event: PointerEvent) => {
      const d = drag.current;
      if (d === null) return;
      const width = dragged_width(d.start, event.clientX - d.x);
      if (width === current.current[d.key]) return;
      const next = { ...current.current, [d.key]: width };
      current.current = next;
      setWidths(next);
      store_widths(next);
    };
    const end = () => {
      drag.current = null;
      detach.current?.();
      window.setTimeout(() => {
        resizing.current = false;
      }, 0);
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', end);
    window.addEventListener('pointercancel', end);
    detach.current = () => {
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', end);
      window.removeEventListener('pointercancel', end);
      detach.current = null;
    };
  }, []);

  useEffect(() => () => detach.current?.(), []);
  return { widths, start_resize, resizing };
}

export function Screen() {
  const page = usePage();
  const { rows, selection } = page;

  const [query, setQuery] = useState('');
  const [chips, setChips] = useState<string[]>([]);
  const [grouped, setGrouped] = useState(true);
  const [group_sort, setGroupSort] = useState<GroupSort>(DEFAULT_GROUP_SORT);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(() => new Set());
  const [{ sort_column, sort_direction }, setSort] = useState<{ sort_column: SortColumn; sort_direction: SortDirection }>({
    sort_column: DEFAULT_SORT_COLUMN,
    sort_direction: DEFAULT_SORT_DIRECTION,
  });
  const [auto, setAuto] = useState(true);
  const [profiles, setProfiles] = useState<Profile[]>(() => read_profiles());
  const { widths, start_resize, resizing } = useColumnWidths();
  const search_ref = useRef<HTMLInputElement>(null);

  const chip_set = useMemo(() => new Set(chips), [chips]);
  const { redundant } = page;
  // A refresh that changed only cpu and memory figures is worked out from the last view.
  const [derive] = useState(list_deriver<ProcessEntry>);
  const view = useMemo(
    () => derive(rows, { query, chips: chip_set, sort_column, sort_direction, group_sort }, redundant),
    [derive, rows, query, chip_set, sort_column, sort_direction, group_sort, redundant],
  );
  const filtered_ids = useMemo(() => view.filtered.map((r) => r.id), [view.filtered]);

  // The 4-second refresh; turning it on again waits a full period. While the
  // page is hidden (the window in the tray or minimised) it pauses; seen again,
  // the list is asked for at once and every period after.
  const { refresh_list } = page;
  const shown = usePageShown();
  const paused_while_hidden = useRef(false);
  useEffect(() => {
    if (!auto) return;
    if (!shown) {
      paused_while_hidden.current = true;
      return;
    }
    if (paused_while_hidden.current) {
      paused_while_hidden.current = false;
      void refresh_list();
    }
    const timer = window.setInterval(() => void refresh_list(), REFRESH_MS);
    return () => window.clearInterval(timer);
  }, [auto, shown, refresh_list]);

  // What the table's callbacks read: the values of the last render.
  const latest = useRef({ page, view, filtered_ids });
  useEffect(() => {
    latest.current = { page, view, filtered_ids };
  });

  const kill_selection = useCallback(() => {
    const { page } = latest.current;
    if (page.selection.size === 0) return;
    const texts = kill_texts.selection(page.selection.size);
    page.kill.request_kill([...page.selection], texts.title, texts.button);
  }, []);

  // A drawn row may be an object of an earlier list that draws the same; the
  // actions use the row of the current list.
  const current = (row: ProcessEntry): ProcessEntry => latest.current.page.row_by_id.get(row.id) ?? row;

  const actions = useMemo<TableActions>(
    () => ({
      toggle_selected: (id) => latest.current.page.toggle_selected(id),
      toggle_all_or_none: (ids) => latest.current.page.toggle_all_or_none(ids),
      open_drawer: (drawn) => {
        const row = current(drawn);
        latest.current.page.open_overlay({ kind: 'drawer', id: row.id, row });
      },
      open_log: (drawn) => {
        const overlay = log_overlay(current(drawn));
        if (overlay !== null) latest.current.page.open_overlay(overlay);
      },
      kill_row: (drawn) => {
        const row = current(drawn);
        const texts = kill_texts.row(row);
        latest.current.page.kill.request_kill([row.id], texts.title, texts.button);
      },
      lock_row: (drawn) => {
        const pid = current(drawn).pid;
        if (pid === null) return;
        const { page } = latest.current;
        const was = page.protectedList.pids.includes(pid);
        toggle_protected(null, pid).then((list) => {
          const { page } = latest.current;
          page.setProtectedList(list);
          page.show_toast(was ? PROTECT_TOASTS.pid_removed : PROTECT_TOASTS.pid_added);
        }, ignore);
      },
      open_folder: (path) => void invoke('open_folder', { path }).catch(ignore),
      open_terminal: (path) => void invoke('open_terminal', { path }).catch(ignore),
      open_port: (port) => {
        if (openable_port(port)) open_url(port_url(port)).catch(ignore);
      },
      toggle_collapsed: (key) =>
        setCollapsed((prev) => {
          const next = new Set(prev);
          if (next.has(key)) next.delete(key);
          else next.add(key);
          return next;
        }),
      lock_group: (key) => {
        const was = folder_is_protected(key, latest.current.page.protected_index);
        toggle_protected(key, null).then((list) => {
          const { page } = latest.current;
          page.setProtectedList(list);
          page.show_toast(was ? PROTECT_TOASTS.folder_removed : PROTECT_TOASTS.folder_added);
        }, ignore);
      },
      kill_group: (key, ids) => {
        const texts = kill_texts.group(key, ids.length);
        latest.current.page.kill.request_kill(ids, texts.title, texts.button);
      },
      keep_newest: (key, ids) => {
        const texts = kill_texts.group_keep_newest(key, ids.length);
        latest.current.page.kill.request_kill(ids, texts.title, texts.button);
      },
      select_group_duplicates: (key, ids) => {
        const { page } = latest.current;
        page.toggle_all_or_none(ids);
        page.show_toast(group_dup_toast(ids.length, key));
      },
      sort_by: (column) => {
        if (resizing.current) return;
        setSort((prev) =>
          prev.sort_column === column
            ? { sort_column: column, sort_direction: prev.sort_direction === 'asc' ? 'desc' : 'asc' }
            : { sort_column: column, sort_direction: 'asc' },
        );
      },
      start_resize,
    }),
    [start_resize, resizing],
  );

  useKeyboard({
    escape: () => page.close_top_overlay(),
    focus_search: () => search_ref.current?.focus(),
    select_all: () => page.toggle_all_or_none(filtered_ids),
    kill_selection,
  });

  // Toolbar and profiles.
  // Counted into a text first, so that the map stays the same object as long
  // as the counts do: a refresh that only moves figures leaves the toolbar as it is.
  const kind_counts_text = useMemo(() => {
    const counts = new Map<string, number>();
    for (const row of rows) counts.set(row.kind, (counts.get(row.kind) ?? 0) + 1);
    return JSON.stringify([...counts]);
  }, [rows]);
  const kind_counts = useMemo(
    () => new Map(JSON.parse(kind_counts_text) as [string, number][]),
    [kind_counts_text],
  );
  const on_chip = useCallback(
    (kind: string) => setChips((prev) => (prev.includes(kind) ? prev.filter((k) => k !== kind) : [...prev, kind])),
    [],
  );
  const { open_overlay, show_toast, setSelection, toggle_all_or_none } = page;
  const open = useCallback((kind: OverlayKind) => {
    if (kind === 'history' || kind === 'ai' || kind === 'ai_settings') open_overlay({ kind });
  }, [open_overlay]);
  const on_auto = useCallback(() => setAuto((a) => !a), []);

  const apply_profile = useCallback(
    (profile: Profile) => {
      setChips([...profile.kindFilter]);
      setQuery(profile.query);
      show_toast(profile_applied(profile.name));
    },
    [show_toast],
  );
  const remove_profile = useCallback((id: string) => {
    setProfiles((prev) => {
      const next = prev.filter((p) => p.id !== id);
      store_profiles(next);
      return next;
    });
  }, []);
  const save_profile = useCallback(
    (name: string) => {
      const profile = make_profile(name, chips, query);
      if (profile === null) return false;
      const next = [...profiles, profile];
      setProfiles(next);
      store_profiles(next);
      show_toast(profile_saved(profile.name));
      return true;
    },
    [chips, query, profiles, show_toast],
  );

  // View row.
  const all_selected = filtered_ids.length > 0 && filtered_ids.every((id) => selection.has(id));
  const selection_memory = useMemo(() => {
    let total = 0;
    for (const id of selection) total += page.row_by_id.get(id)?.memory_bytes ?? 0;
    return format_memory(total);
  }, [selection, page.row_by_id]);
  const collapse_all = useCallback(() => setCollapsed(new Set(view.groups.map((g) => g.key))), [view.groups]);
  const expand_all = useCallback(() => setCollapsed(new Set()), []);
  const toggle_all = useCallback(() => toggle_all_or_none(filtered_ids), [toggle_all_or_none, filtered_ids]);
  const clear_selection = useCallback(() => setSelection(new Set()), [setSelection]);
  const filtering = chips.length > 0 || query !== '';
  const kill_filtered = useCallback(() => {
    const texts = kill_texts.filtered(filtered_ids.length);
    latest.current.page.kill.request_kill(filtered_ids, texts.title, texts.button);
  }, [filtered_ids]);

  // Duplicate banner.
  const dup = useMemo(() => {
    const dup_rows = view.redundant_in_view.map((id) => page.row_by_id.get(id)).filter((r) => r !== undefined);
    return { count: dup_rows.length, folders: distinct_folders(dup_rows), memory: format_memory(sum_memory(dup_rows)) };
  }, [view.redundant_in_view, page.row_by_id]);
  const select_duplicates = useCallback(() => {
    const ids = latest.current.view.redundant_in_view;
    setSelection(new Set(ids));
    show_toast(duplicates_selected(ids.length));
  }, [setSelection, show_toast]);
  const kill_duplicates = useCallback(() => {
    const ids = latest.current.view.redundant_in_view;
    const texts = kill_texts.duplicates(ids.length);
    latest.current.page.kill.request_kill(ids, texts.title, texts.button);
  }, []);

  // Status bar, over the whole list.
  const status = useMemo(() => {
    let registered = 0;
    for (const row of rows) if (row.origin === 'registered') registered++;
    return {
      rows: rows.length,
      folders: distinct_folders(rows),
      memory: format_memory(sum_memory(rows)),
      registered,
      untracked: rows.length - registered,
      duplicates: view.redundant.size,
    };
  }, [rows, view.redundant]);

  const clear_filters = useCallback(() => {
    setQuery('');
    setChips([]);
  }, []);

  const root_style = useMemo(() => width_variables(widths), [widths]);

  let body;
  if (view.filtered.length === 0) {
    body = page.loading ? null : <EmptyState list_count={rows.length} clear={clear_filters} />;
  } else if (grouped) {
    body = (
      <GroupedView
        groups={view.groups}
        trees={view.trees}
        redundant={view.redundant}
        selection={selection}
        protect={page.protected_index}
        collapsed={collapsed}
        sort_column={sort_column}
        sort_direction={sort_direction}
        actions={actions}
      />
    );
  } else {
    body = (
      <FlatView
        rows={view.flat}
        redundant={view.redundant}
        selection={selection}
        protect={page.protected_index}
        sort_column={sort_column}
        sort_direction={sort_direction}
        actions={actions}
      />
    );
  }

  return (
    <div className="app" style={root_style}>
      <TitleBar />
      <Toolbar
        query={query}
        on_query={setQuery}
        search_ref={search_ref}
        kind_counts={kind_counts}
        chips={chips}
        on_chip={on_chip}
        open={open}
        auto={auto}
        on_auto={on_auto}
      />
      <ProfileBar profiles={profiles} apply={apply_profile} remove={remove_profile} save={save_profile} />
      <ViewRow
        grouped={grouped}
        set_grouped={setGrouped}
        group_sort={group_sort}
        set_group_sort={setGroupSort}
        collapse_all={collapse_all}
        expand_all={expand_all}
        all_selected={all_selected}
        toggle_all={toggle_all}
        selection_count={selection.size}
        selection_memory={selection_memory}
        kill_selection={kill_selection}
        clear_selection={clear_selection}
        filtering={filtering}
        filtered_count={filtered_ids.length}
        kill_filtered={kill_filtered}
      />
      {dup.count > 0 && (
        <DupBanner
          count={dup.count}
          folders={dup.folders}
          memory={dup.memory}
          select={select_duplicates}
          kill={kill_duplicates}
        />
      )}
      {page.list_error !== null && <ErrorBanner text={page.list_error} />}
      <main className="body">{body}</main>
      <StatusBar {...status} auto={auto} />
    </div>
  );
}
