// Hides and shows the test page as a web view does when its window goes to
// the tray or is minimised: `document.visibilityState` and the
// `visibilitychange` event.

import { act } from '@testing-library/react';

let state: DocumentVisibilityState = 'visible';

Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => state });

export async function set_page_visibility(next: DocumentVisibilityState): Promise<void> {
  await act(async () => {
    state = next;
    document.dispatchEvent(new Event('visibilitychange'));
  });
}
