// The page's shared state and operations, as every screen part sees them.
// The screen's root (`PageProvider` in page/root.tsx) owns the state; the
// toolbar, the kill flow, the drawer, the log view, the history panel and the
// AI panel read and change it only through `usePage()`.

import { createContext, useContext, useSyncExternalStore } from 'react';
import type { ProtectedIndex } from './rules';
import type { ProcessEntry, ProtectedList } from './types';

/** One line of the confirmation dialog's item list. */
export interface PendingKillItem {
  /** The kind's colour, for the dot. */
  colour: string;
  /** The row's full command. */
  command: string;
  /** "PID {pid} · {folder key}". */
  detail: string;
}

/** The open confirmation dialog's content, built by the kill flow. */
export interface PendingKill {
  /** Rows to stop, in the caller's order, protected rows already dropped. */
  ids: string[];
  title: string;
  body: string;
  /** Text of the confirming button. */
  button: string;
  /** The first 8 rows. */
  items: PendingKillItem[];
  /** "+ {count} outros" when more than 8 rows, else null. */
  more_text: string | null;
}

/**
 * The overlays that open over the screen. At most one of each kind is open;
 * opening a kind that is already open replaces it. `row` is the row as it was
 * when the overlay opened: later refreshes do not replace it.
 */
export type Overlay =
  | { kind: 'confirm'; pending: PendingKill }
  | { kind: 'drawer'; id: string; row: ProcessEntry }
  | { kind: 'log'; path: string; title: string; row: ProcessEntry }
  | { kind: 'history' }
  | { kind: 'ai' }
  | { kind: 'ai_settings' };

export type OverlayKind = Overlay['kind'];

/** The overlay of one kind, by its tag. */
export type OverlayOf<K extends OverlayKind> = Extract<Overlay, { kind: K }>;

/**
 * Escape closes the first open overlay of this list, one per press. The same
 * order, reversed, is the drawing order: the dialog lies above everything.
 */
export const ESCAPE_ORDER: readonly OverlayKind[] = ['confirm', 'history', 'ai_settings', 'ai', 'log', 'drawer'];

/** How a toast is drawn. */
export interface ToastOptions {
  /** In the error style: something asked for did not happen. */
  error?: boolean;
  /** The full texts behind the one line, for its tooltip. */
  detail?: string | null;
}

/** The kill flow's two entries; the kill flow registers them with `set_kill_flow`. */
export interface KillFlow {
  /** Starts the flow for row ids with the dialog's title and button text. Returns at once. */
  request_kill(ids: readonly string[], title: string, button: string): void;
  /** The AI adviser's entry: the listed rows whose pid is among `pids`. */
  request_kill_by_pids(pids: readonly number[]): void;
}

export interface PageApi {
  /** The last list `list_processes` returned. */
  rows: ProcessEntry[];
  /** Rows by id, over `rows`. */
  row_by_id: ReadonlyMap<string, ProcessEntry>;
  /** The redundant set over the whole list. */
  redundant: ReadonlySet<string>;
  /** On while a `list_processes` call is in flight. */
  loading: boolean;
  /** The text of the last failed refresh, cleared by the next success. */
  list_error: string | null;
  /** Runs `list_processes` and replaces the list; resolves when the call has ended (never rejects). */
  refresh_list(): Promise<void>;

  /** The page's copy of the protected list, and the same prepared for lookups. */
  protectedList: ProtectedList;
  protected_index: ProtectedIndex;
  setProtectedList(list: ProtectedList): void;

  /**
   * Shows one line in the toast for 2,400 ms (longer while the pointer rests
   * on it); a new text replaces it at once.
   */
  show_toast(text: string, options?: ToastOptions): void;

  /** Selected row ids, in the order they entered the selection. */
  selection: ReadonlySet<string>;
  setSelection(next: ReadonlySet<string> | ((prev: ReadonlySet<string>) => ReadonlySet<string>)): void;
  toggle_selected(id: string): void;
  /** Deselects all of `ids` when there is at least one and all are selected; else selects them all. */
  toggle_all_or_none(ids: readonly string[]): void;

  /** Open overlays, in opening order. */
  overlays: readonly Overlay[];
  open_overlay(overlay: Overlay): void;
  close_overlay(kind: OverlayKind): void;
  /** Closes the first open overlay in `ESCAPE_ORDER`; false when none is open. */
  close_top_overlay(): boolean;
  /** The open overlay of a kind, if any. */
  overlay_of<K extends OverlayKind>(kind: K): OverlayOf<K> | undefined;

  /** The kill flow's entries. Before the kill flow has registered, a request does nothing. */
  kill: KillFlow;
  /** Called by the kill flow (once, while mounted) to plug its entries in; null unplugs. */
  set_kill_flow(flow: KillFlow | null): void;
}

/** The page state as a plain value (components tested on their own get it so). */
export const PageContext = createContext<PageApi | null>(null);

/**
 * The page state as a store, which the page's root provides. The context
 * value itself never changes, so a refresh does not make React search the
 * whole table (thousands of rows that never read the page state) for
 * readers; only the components that read it through `usePage()` follow it.
 */
export interface PageStore {
  get(): PageApi;
  subscribe(listener: () => void): () => void;
}

export const PageStoreContext = createContext<PageStore | null>(null);

const no_subscription = () => () => {};

/** The page state; only inside `PageProvider` (or a test's `PageContext.Provider`). */
export function usePage(): PageApi {
  const store = useContext(PageStoreContext);
  const plain = useContext(PageContext);
  const page = useSyncExternalStore(store ? store.subscribe : no_subscription, store ? store.get : () => plain);
  if (page === null) throw new Error('usePage outside PageProvider');
  return page;
}
