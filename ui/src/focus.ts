// The focus of the overlays. Each overlay covers the page behind it, so it
// behaves as a modal dialog: it takes the focus when it opens, keeps Tab and
// Shift+Tab inside itself while it is the topmost one, and gives the focus
// back, when it closes, to the control that had it before (the one that
// opened it) if that control is still on the page.

import { type RefObject, useLayoutEffect, useRef, useState } from 'react';

const FOCUSABLE = 'button, input, select, textarea, a[href], [tabindex]';

/** The controls of `root` that Tab reaches, in document order. */
function tab_stops(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.matches(':disabled') && el.closest('[hidden], [inert]') === null,
  );
}

/** Whether `root` is the topmost open overlay: the last modal box of the page. */
function is_topmost(root: HTMLElement): boolean {
  const modals = document.querySelectorAll('[aria-modal="true"]');
  return modals[modals.length - 1] === root;
}

/**
 * For the box of one overlay, which carries `aria-modal="true"`: attach the
 * returned ref to it. The focus goes to `start` when given (a scrolling
 * region), else to the box's first control.
 */
export function useOverlayFocus<T extends HTMLElement>(start?: RefObject<HTMLElement | null>): RefObject<T | null> {
  const box = useRef<T | null>(null);
  // Read while drawing: once the change that opens the overlay is on the
  // page, a control it removed (the drawer's "ver log ao vivo") has already
  // lost the focus.
  const [opener] = useState(() => (document.activeElement instanceof HTMLElement ? document.activeElement : null));

  useLayoutEffect(() => {
    const root = box.current;
    if (root === null) return;
    (start?.current ?? tab_stops(root)[0] ?? root).focus();

    const keep_tab_inside = (event: KeyboardEvent) => {
      if (event.key !== 'Tab' || event.defaultPrevented || !is_topmost(root)) return;
      const stops = tab_stops(root);
      const first = stops[0];
      const last = stops[stops.length - 1];
      if (first === undefined || last === undefined) {
        event.preventDefault();
        return;
      }
      const active = document.activeElement;
      const inside = active instanceof Node && root.contains(active);
      let next: HTMLElement;
      if (!inside) next = event.shiftKey ? last : first;
      else if (event.shiftKey && active === first) next = last;
      else if (!event.shiftKey && active === last) next = first;
      else return; // the browser moves on inside the box
      event.preventDefault();
      next.focus();
    };
    document.addEventListener('keydown', keep_tab_inside);

    return () => {
      document.removeEventListener('keydown', keep_tab_inside);
      // Only when the focus was this overlay's: an overlay opened above it keeps its own.
      const active = document.activeElement;
      const ours = active === null || active === document.body || root.contains(active);
      if (ours && opener !== null && opener.isConnected) opener.focus();
    };
  }, [opener, start]);

  return box;
}
