// The page's one key handler on the window.

import { useEffect, useRef } from 'react';

export interface KeyActions {
  /** Closes the topmost overlay. */
  escape(): void;
  focus_search(): void;
  select_all(): void;
  kill_selection(): void;
}

/** Whether a key press goes into something the user is typing in. */
export function is_typing(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.isContentEditable) return true;
  const tag = target.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT';
}

/**
 * Escape (also while typing) closes the topmost overlay; when not typing, "/"
 * focuses the search field, Ctrl+A or Cmd+A selects (or deselects) the
 * filtered rows instead of the page's text, and Delete or Backspace asks to
 * kill the selection.
 */
export function handle_key(event: KeyboardEvent, actions: KeyActions): void {
  if (event.key === 'Escape') {
    actions.escape();
    return;
  }
  if (is_typing(event.target)) return;
  if (event.key === '/' && !event.ctrlKey && !event.metaKey && !event.altKey) {
    event.preventDefault();
    actions.focus_search();
  } else if ((event.ctrlKey || event.metaKey) && !event.altKey && (event.key === 'a' || event.key === 'A')) {
    event.preventDefault();
    actions.select_all();
  } else if (event.key === 'Delete' || event.key === 'Backspace') {
    event.preventDefault();
    actions.kill_selection();
  }
}

/** Installs `handle_key` on the window with the latest actions. */
export function useKeyboard(actions: KeyActions): void {
  const latest = useRef(actions);
  useEffect(() => {
    latest.current = actions;
  });
  useEffect(() => {
    const listener = (event: KeyboardEvent) => handle_key(event, latest.current);
    window.addEventListener('keydown', listener);
    return () => window.removeEventListener('keydown', listener);
  }, []);
}
