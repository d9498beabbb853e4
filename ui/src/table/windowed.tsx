// The cards of a long grouped view: only those in or near the visible part
// of the view are drawn, the others keep their space.

import { defaultRangeExtractor, useVirtualizer, type VirtualItem } from '@tanstack/react-virtual';
import { type ReactNode, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import type { Group, TreeEntry } from '../rules';

// Sizes of the cards, for placing those not drawn (see the style sheet).
/** Space between two cards. */
const CARD_GAP = 10;
/** Space above the first card. */
const CARDS_TOP = 14;
/** A collapsed card: its head and its border. */
const CARD_HEAD = 56;
/** The column head above an expanded card's rows. */
const CARD_COLUMN_HEAD = 26;
/** A compact row on one line. */
const COMPACT_ROW = 48;
/** Cards drawn beyond the visible part on either side. */
const CARD_OVERSCAN = 3;

/** The height a card that was never drawn in its shape is counted with. */
function card_estimate(collapsed: boolean, rows: number): number {
  return collapsed ? CARD_HEAD : CARD_HEAD + CARD_COLUMN_HEAD + rows * COMPACT_ROW;
}

/**
 * The key a card's drawn height is kept under: its folder and its shape (collapsed,
 * or its number of rows), so that a card that changed shape out of sight is
 * counted by its estimate rather than by a height it no longer has.
 */
function size_key(key: string, collapsed: boolean, rows: number): string {
  return `${collapsed ? 'c' : rows}:${key}`;
}

/** Drops kept heights of keys no longer listed once they outnumber the listed cards. */
function forget_sizes(sizes: Map<string, number>, keys: readonly string[]) {
  if (sizes.size <= 2 * keys.length + 64) return;
  const listed = new Set(keys);
  for (const key of sizes.keys()) if (!listed.has(key)) sizes.delete(key);
}

/** The drawn range, with `index` added in order when it is a card outside it. */
function with_index(range: number[], index: number): number[] {
  if (index < 0 || range.includes(index)) return range;
  return [...range, index].sort((a, b) => a - b);
}

const never = () => false;

/** The first card in sight: its folder, its neighbours in the order, and its top's distance from the view's top. */
interface Anchor {
  key: string;
  before: string | undefined;
  after: string | undefined;
  offset: number;
}

/** The folder of a drawn card, when it is the card at `index` in the order. */
function slot_key(slot: Element | null, index: number): string | undefined {
  if (!(slot instanceof HTMLElement) || Number(slot.dataset.index) !== index) return undefined;
  return slot.dataset.key;
}

/**
 * The first drawn card whose bottom lies below the view's top, as the view
 * shows it now; null at the very top of the view, which stays at the top.
 */
function find_anchor(scroller: HTMLDivElement): Anchor | null {
  if (scroller.scrollTop <= 0) return null;
  const top = scroller.getBoundingClientRect().top;
  for (const slot of scroller.querySelectorAll<HTMLElement>('.card-slot')) {
    const box = slot.getBoundingClientRect();
    if (box.bottom <= top) continue;
    const index = Number(slot.dataset.index);
    return {
      key: slot.dataset.key as string,
      before: slot_key(slot.previousElementSibling, index - 1),
      after: slot_key(slot.nextElementSibling, index + 1),
      offset: box.top - top,
    };
  }
  return null;
}

/**
 * Scrolls the view so that the anchor card stands where it stood, when the
 * card is still listed beside one of its neighbours: cards above it that
 * grew, shrank, came or went, or were drawn for the first time at a height
 * other than their estimate, do not move what the user is looking at. A card
 * that moved elsewhere in the order (or every card, on a new group sort)
 * leaves the view where it was.
 */
function keep_anchor(
  scroller: HTMLDivElement,
  anchor: Anchor | null,
  groups: readonly Group[],
  measurements: readonly VirtualItem[],
) {
  if (anchor === null) return;
  const i = groups.findIndex((g) => g.key === anchor.key);
  if (i < 0 || (groups[i - 1]?.key !== anchor.before && groups[i + 1]?.key !== anchor.after)) return;
  let slot: HTMLElement | undefined;
  for (const s of scroller.querySelectorAll<HTMLElement>('.card-slot')) if (s.dataset.key === anchor.key) slot = s;
  let top: number;
  if (slot !== undefined) top = slot.getBoundingClientRect().top - scroller.getBoundingClientRect().top;
  else if (measurements[i] !== undefined) top = (measurements[i] as VirtualItem).start - scroller.scrollTop;
  else return;
  const delta = top - anchor.offset;
  if (Math.abs(delta) >= 0.5) scroller.scrollTop += delta;
}

/** Whether the view shows the end of its content. */
function shows_end(scroller: HTMLDivElement): boolean {
  return scroller.scrollTop + scroller.clientHeight >= scroller.scrollHeight - 1;
}

/**
 * Keeps the view at its end while the user holds it there: the user went to
 * the end (the End key, or a scroll that reached it), and cards drawn there
 * for the first time may be taller than they were counted (rows whose port
 * chips wrap), which moves the end further down. A scroll that leaves the end
 * lets go. Returns whether the view is held.
 */
function useHeldEnd(scroller: HTMLDivElement): { readonly current: boolean } {
  const held = useRef(false);
  useEffect(() => {
    // Before the virtualiser's own listener, which may draw the cards there at once.
    const on_scroll = () => {
      held.current = shows_end(scroller);
    };
    const on_key = (event: KeyboardEvent) => {
      if (event.key !== 'End' || event.defaultPrevented || event.altKey || event.shiftKey || event.metaKey) return;
      if (event.target instanceof HTMLElement && event.target.isContentEditable) return;
      // Straight to the end rather than gliding towards where the end was
      // counted to be: the cards passed on the way would move it.
      event.preventDefault();
      held.current = true;
      scroller.scrollTop = scroller.scrollHeight;
    };
    scroller.addEventListener('scroll', on_scroll, { capture: true, passive: true });
    scroller.addEventListener('keydown', on_key);
    return () => {
      scroller.removeEventListener('scroll', on_scroll, { capture: true });
      scroller.removeEventListener('keydown', on_key);
    };
  }, [scroller]);
  return held;
}

/** Scrolls a held view to its end, when its content grew below it. */
function keep_end(scroller: HTMLDivElement) {
  const end = scroller.scrollHeight - scroller.clientHeight;
  if (scroller.scrollTop < end - 0.5) scroller.scrollTop = end;
}

export interface WindowedCardsProps {
  /** The view's scrolling element. */
  scroller: HTMLDivElement;
  groups: readonly Group[];
  trees: readonly (readonly TreeEntry[])[];
  collapsed: ReadonlySet<string>;
  /** Draws the card of the `i`-th group. */
  draw(i: number): ReactNode;
}

/**
 * The cards of a long list: only those in or near the visible part of the
 * view are in the page, each whole; the others are counted by their height
 * (as last drawn, or estimated) in the space above and below them. The
 * drawn cards stay in the normal flow, each placed below the last by its
 * top margin, so a card that grows or shrinks pushes the next ones and
 * nothing overlaps. A card holding the focus stays drawn wherever it is.
 */
export function WindowedCards({ scroller, groups, trees, collapsed, draw }: WindowedCardsProps) {
  const keys = useMemo(
    () => groups.map((g, i) => size_key(g.key, collapsed.has(g.key), trees[i]?.length ?? 0)),
    [groups, trees, collapsed],
  );
  const [focused, setFocused] = useState<string | null>(null);
  const focused_index = focused === null ? -1 : groups.findIndex((g) => g.key === focused);
  // The virtualiser hands out fresh measurements on every scroll; this component redraws with them.
  // eslint-disable-next-line react-hooks/incompatible-library
  const virtualizer = useVirtualizer<HTMLDivElement, HTMLDivElement, string>({
    count: groups.length,
    getScrollElement: () => scroller,
    estimateSize: (i) => card_estimate(collapsed.has((groups[i] as Group).key), trees[i]?.length ?? 0),
    getItemKey: (i) => keys[i] as string,
    gap: CARD_GAP,
    overscan: CARD_OVERSCAN,
    scrollMargin: CARDS_TOP,
    initialRect: { width: 1080, height: 600 },
    rangeExtractor: (range) => with_index(defaultRangeExtractor(range), focused_index),
  });
  // The cards in sight are kept in place below (`keep_anchor`), not by the virtualiser.
  virtualizer.shouldAdjustScrollPositionOnItemSizeChange = never;
  // Where the first card in sight stands before this drawing; after it, the
  // view scrolls so that the card stands there again.
  // At the end, held there, the view keeps its end in sight instead.
  const anchor = find_anchor(scroller);
  const held_end = useHeldEnd(scroller);
  useLayoutEffect(() => {
    if (held_end.current) keep_end(scroller);
    else keep_anchor(scroller, anchor, groups, virtualizer.measurementsCache);
  });
  // Heights of cards that have left the list (or changed their shape) are
  // forgotten once there are many of them.
  useEffect(() => forget_sizes(virtualizer.itemSizeCache, keys), [virtualizer, keys]);

  const items = virtualizer.getVirtualItems();
  const total = virtualizer.getTotalSize() + CARDS_TOP;
  let end = CARDS_TOP;
  return (
    <div
      className="card-window"
      style={{ paddingBottom: items.length === 0 ? total - CARDS_TOP : total - (items.at(-1) as VirtualItem).end }}
      onFocus={(event) => setFocused(event.target.closest<HTMLElement>('.group-card')?.dataset.key ?? null)}
      onBlur={(event) => {
        if (!event.currentTarget.contains(event.relatedTarget as Node | null)) setFocused(null);
      }}
    >
      {items.map((item) => {
        const top = item.start - end;
        end = item.end;
        return (
          <div
            key={(groups[item.index] as Group).key}
            className="card-slot"
            data-index={item.index}
            data-key={(groups[item.index] as Group).key}
            ref={virtualizer.measureElement}
            style={{ marginTop: top }}
          >
            {draw(item.index)}
          </div>
        );
      })}
    </div>
  );
}
