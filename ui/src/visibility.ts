// Whether the page can be seen: false while its window is hidden in the tray
// or minimised (the web view reports the document as hidden then). The page's
// timers stop meanwhile, so an open but unseen window costs nothing.

import { useSyncExternalStore } from 'react';

function subscribe(listener: () => void): () => void {
  document.addEventListener('visibilitychange', listener);
  return () => document.removeEventListener('visibilitychange', listener);
}

const shown = () => document.visibilityState !== 'hidden';

export function usePageShown(): boolean {
  return useSyncExternalStore(subscribe, shown, () => true);
}
