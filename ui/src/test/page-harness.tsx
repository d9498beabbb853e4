// Test harness: the real page state with the kill flow plugged in and the
// overlays of this folder drawn, plus a handle on the page state.

import { act, render, waitFor } from '@testing-library/react';
import { useLayoutEffect } from 'react';
import { HistoryPanel } from '../history/HistoryPanel';
import { Drawer } from '../drawer/Drawer';
import { LogView } from '../log/LogView';
import { type PageApi, usePage } from '../state';
import { PageProvider } from '../page/root';
import { ConfirmDialog } from '../kill/ConfirmDialog';
import { KillFlowService } from '../kill/service';

function Probe({ onPage }: { onPage(page: PageApi): void }) {
  const page = usePage();
  useLayoutEffect(() => {
    onPage(page);
  });
  return null;
}

function Overlays() {
  const { overlays } = usePage();
  return (
    <>
      {overlays.map((o) => {
        switch (o.kind) {
          case 'confirm':
            return <ConfirmDialog key={o.kind} overlay={o} />;
          case 'drawer':
            return <Drawer key={o.kind} overlay={o} />;
          case 'log':
            return <LogView key={o.kind} overlay={o} />;
          case 'history':
            return <HistoryPanel key={o.kind} overlay={o} />;
          default:
            return null;
        }
      })}
    </>
  );
}

export interface PageHandle {
  /** The page state as of the last render. */
  readonly page: PageApi;
  /** Runs a change of the page state inside `act`. */
  act(change: (page: PageApi) => void): Promise<void>;
}

/**
 * Renders the page state (which asks `list_processes` and `get_protected`
 * at once) with the kill flow and the overlays; resolves once the first
 * list has arrived.
 */
export async function render_page(): Promise<PageHandle> {
  let latest: PageApi | null = null;
  render(
    <PageProvider>
      <KillFlowService />
      <Probe onPage={(p) => (latest = p)} />
      <Overlays />
    </PageProvider>,
  );
  await waitFor(() => {
    if (latest === null || latest.loading) throw new Error('page not ready');
  });
  const handle: PageHandle = {
    get page() {
      if (latest === null) throw new Error('page not rendered');
      return latest;
    },
    async act(change) {
      await act(async () => change(handle.page));
    },
  };
  return handle;
}
