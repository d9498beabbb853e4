// The page's clock (milliseconds since 1970, renewed every second while the
// page is seen), as the parts that show a time read it. The screen's root
// (page/root.tsx) runs it.

import { createContext, useContext, useSyncExternalStore } from 'react';

/**
 * The page's clock, ticking every second. It is a store, not a context value:
 * only the components that read the time draw again on each tick, and the
 * page state itself does not change every second.
 */
export interface ClockStore {
  get(): number;
  subscribe(listener: () => void): () => void;
}

export const ClockContext = createContext<ClockStore | null>(null);

const no_subscription = () => () => {};

/** The clock alone (milliseconds since 1970, renewed every second), for the cells that show an age. */
export function useNow(): number {
  const clock = useContext(ClockContext);
  return useSyncExternalStore(clock ? clock.subscribe : no_subscription, clock ? clock.get : Date.now);
}
