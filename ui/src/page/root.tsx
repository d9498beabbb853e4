// The screen's root state: the list and its refresh, the protected copy, the
// selection, the overlays, the toast and the clock. Everything below reads it
// through `usePage()`.

import { type ReactNode, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { get_protected, list_processes } from '../api';
import { rejection_text } from '../bridge';
import { keep_unchanged_rows, protected_index, redundant_ids, same_processes } from '../rules';
import type { ProcessEntry, ProtectedList } from '../types';
import { ClockContext, type ClockStore } from '../clock';
import {
  ESCAPE_ORDER,
  type KillFlow,
  type Overlay,
  type OverlayKind,
  type OverlayOf,
  type PageApi,
  type PageStore,
  PageStoreContext,
  type ToastOptions,
} from '../state';
import { usePageShown } from '../visibility';

export const TOAST_MS = 2_400;
export const CLOCK_MS = 1_000;

const EMPTY_PROTECTED: ProtectedList = { folders: [], pids: [] };

/** What the toast shows; null while hidden. */
export interface ToastState {
  text: string;
  error: boolean;
  detail: string | null;
}

/** The toast's one line and how to show one. */
export function useToast(): {
  toast: ToastState | null;
  show: (text: string, options?: ToastOptions) => void;
  /** The pointer rests on the toast: it stays until the pointer leaves. */
  hold: () => void;
  /** The pointer left: the toast goes 2,400 ms later. */
  release: () => void;
} {
  const [toast, setToast] = useState<ToastState | null>(null);
  const timer = useRef<number | undefined>(undefined);
  const held = useRef(false);
  const start = useCallback(() => {
    window.clearTimeout(timer.current);
    if (!held.current) timer.current = window.setTimeout(() => setToast(null), TOAST_MS);
  }, []);
  const show = useCallback(
    (text: string, options: ToastOptions = {}) => {
      setToast({ text, error: options.error === true, detail: options.detail ?? null });
      start();
    },
    [start],
  );
  const hold = useCallback(() => {
    held.current = true;
    window.clearTimeout(timer.current);
  }, []);
  const release = useCallback(() => {
    held.current = false;
    start();
  }, [start]);
  useEffect(() => () => window.clearTimeout(timer.current), []);
  return { toast, show, hold, release };
}

/** The one-line toast; its tooltip holds the full texts. */
function Toast({ toast, hold, release }: { toast: ToastState; hold(): void; release(): void }) {
  return (
    <div
      className={toast.error ? 'toast toast-error' : 'toast'}
      role={toast.error ? 'alert' : 'status'}
      title={toast.detail ?? toast.text}
      onMouseEnter={hold}
      onMouseLeave={release}
    >
      {toast.text}
    </div>
  );
}

/**
 * The clock store of one page: renewed on every whole second of the clock
 * while mounted and seen, so the ages change when the second they show ends
 * and none is skipped; it stops while the page is hidden and catches up at
 * once when it is seen again.
 */
function useClockStore(): ClockStore {
  const [store] = useState(() => {
    let now = Date.now();
    const listeners = new Set<() => void>();
    return {
      get: () => now,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      tick: () => {
        now = Date.now();
        for (const listener of listeners) listener();
      },
    };
  });
  const shown = usePageShown();
  useEffect(() => {
    if (!shown) return;
    const second = (ms: number) => Math.floor(ms / CLOCK_MS);
    if (second(store.get()) !== second(Date.now())) store.tick();
    let timer: number | undefined;
    // Each tick is set for the start of the next second, measured when it is
    // set: a timer that fires a little late still lands in the second it was
    // meant for, and one that fires a little early is followed by another at
    // the boundary itself.
    const schedule = () => {
      timer = window.setTimeout(() => {
        store.tick();
        schedule();
      }, CLOCK_MS - (Date.now() % CLOCK_MS));
    };
    schedule();
    return () => window.clearTimeout(timer);
  }, [store, shown]);
  return store;
}

/**
 * The store that hands `page` to the readers of `usePage()`: it holds the
 * value of the first render at once, and each later value from the layout
 * phase of the render that made it, before anything is painted.
 */
function usePageStore(page: PageApi): PageStore {
  const [store] = useState(() => {
    let current = page;
    const listeners = new Set<() => void>();
    return {
      get: () => current,
      subscribe: (listener: () => void) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      set: (next: PageApi) => {
        if (next === current) return;
        current = next;
        for (const listener of listeners) listener();
      },
    };
  });
  useLayoutEffect(() => store.set(page), [store, page]);
  return store;
}

const NO_KILL_FLOW: KillFlow = {
  request_kill: () => {},
  request_kill_by_pids: () => {},
};

/** The list on screen with its redundant set. */
interface Listed {
  rows: ProcessEntry[];
  redundant: ReadonlySet<string>;
}

const NOTHING_LISTED: Listed = { rows: [], redundant: new Set() };

/**
 * The list after a refresh: rows that did not change keep their objects, and
 * a list of the same processes in the same order (at most their cpu and
 * memory changed) keeps its redundant set, which reads nothing else.
 */
function next_listed(previous: Listed, list: ProcessEntry[]): Listed {
  const rows = keep_unchanged_rows(previous.rows, list);
  if (rows === previous.rows) return previous;
  const redundant = same_processes(previous.rows, rows) ? previous.redundant : redundant_ids(rows);
  return { rows, redundant };
}

export function PageProvider({ children }: { children: ReactNode }) {
  const [{ rows, redundant }, setListed] = useState<Listed>(NOTHING_LISTED);
  // The start-up call begins with the first render.
  const [loading, setLoading] = useState(true);
  const [list_error, setListError] = useState<string | null>(null);
  const [protectedList, setProtectedList] = useState<ProtectedList>(EMPTY_PROTECTED);
  const [selection, setSelectionState] = useState<ReadonlySet<string>>(() => new Set());
  const [overlays, setOverlays] = useState<readonly Overlay[]>([]);
  const { toast, show: show_toast, hold: hold_toast, release: release_toast } = useToast();
  const [kill_flow, setKillFlow] = useState<KillFlow | null>(null);
  const clock = useClockStore();

  // Calls may overlap: every answer is applied as it arrives, so the list on
  // screen is the one of the call that ended last.
  const fetch_list = useCallback(
    () =>
      list_processes().then(
        (list) => {
          setListed((previous) => next_listed(previous, list));
          setListError(null);
          setLoading(false);
        },
        (reason: unknown) => {
          setListError(rejection_text(reason));
          setLoading(false);
        },
      ),
    [],
  );

  const refresh_list = useCallback(() => {
    setLoading(true);
    return fetch_list();
  }, [fetch_list]);

  useEffect(() => {
    void fetch_list();
    get_protected().then(setProtectedList, () => {
      // The protected copy stays empty; nothing is shown.
    });
  }, [fetch_list]);

  const setSelection = useCallback<PageApi['setSelection']>((next) => {
    setSelectionState((prev) => (typeof next === 'function' ? next(prev) : next));
  }, []);

  const toggle_selected = useCallback((id: string) => {
    setSelectionState((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  }, []);

  const toggle_all_or_none = useCallback((ids: readonly string[]) => {
    setSelectionState((prev) => {
      const all = ids.length > 0 && ids.every((id) => prev.has(id));
      const next = new Set(prev);
      if (all) for (const id of ids) next.delete(id);
      else for (const id of ids) next.add(id);
      return next;
    });
  }, []);

  const open_overlay = useCallback((overlay: Overlay) => {
    setOverlays((prev) => [...prev.filter((o) => o.kind !== overlay.kind), overlay]);
  }, []);

  const close_overlay = useCallback((kind: OverlayKind) => {
    setOverlays((prev) => (prev.some((o) => o.kind === kind) ? prev.filter((o) => o.kind !== kind) : prev));
  }, []);

  // Reads the overlays of the last render through a ref, so that the answer
  // ("was one open?") is known at once for the key handler.
  const overlays_ref = useRef(overlays);
  useEffect(() => {
    overlays_ref.current = overlays;
  }, [overlays]);
  const close_top_overlay = useCallback(() => {
    const open = overlays_ref.current;
    const kind = ESCAPE_ORDER.find((k) => open.some((o) => o.kind === k));
    if (kind === undefined) return false;
    overlays_ref.current = open.filter((o) => o.kind !== kind);
    setOverlays(overlays_ref.current);
    return true;
  }, []);

  const overlay_of = useCallback(
    <K extends OverlayKind>(kind: K) => overlays.find((o) => o.kind === kind) as OverlayOf<K> | undefined,
    [overlays],
  );

  const set_kill_flow = useCallback((flow: KillFlow | null) => setKillFlow(flow), []);

  const row_by_id = useMemo(() => new Map(rows.map((r) => [r.id, r])), [rows]);
  const index = useMemo(() => protected_index(protectedList), [protectedList]);

  const page = useMemo<PageApi>(
    () => ({
      rows,
      row_by_id,
      redundant,
      loading,
      list_error,
      refresh_list,
      protectedList,
      protected_index: index,
      setProtectedList,
      show_toast,
      selection,
      setSelection,
      toggle_selected,
      toggle_all_or_none,
      overlays,
      open_overlay,
      close_overlay,
      close_top_overlay,
      overlay_of,
      kill: kill_flow ?? NO_KILL_FLOW,
      set_kill_flow,
    }),
    [
      rows, row_by_id, redundant, loading, list_error, refresh_list, protectedList, index, show_toast,
      selection, setSelection, toggle_selected, toggle_all_or_none, overlays, open_overlay,
      close_overlay, close_top_overlay, overlay_of, kill_flow, set_kill_flow,
    ],
  );

  const store = usePageStore(page);
  return (
    <PageStoreContext.Provider value={store}>
      <ClockContext.Provider value={clock}>{children}</ClockContext.Provider>
      {toast !== null && <Toast toast={toast} hold={hold_toast} release={release_toast} />}
    </PageStoreContext.Provider>
  );
}
