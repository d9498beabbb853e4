// Renders the main screen over a fake bridge for component tests, with a
// kill flow that records its requests and a probe of the page state.

import { act, render } from '@testing-library/react';
import { useEffect } from 'react';
import { type FakeBridge, install_fake_bridge } from '../test/fake-bridge';
import type { ProcessEntry, ProtectedList } from '../types';
import { type KillFlow, type PageApi, usePage } from '../state';
import { PageProvider } from './root';
import { Screen } from './screen';

export interface KillRequest {
  ids: string[];
  title: string;
  button: string;
}

export interface Harness {
  bridge: FakeBridge;
  kills: KillRequest[];
  /** The page state of the last render. */
  page(): PageApi;
}

function Probe({ on_page, kills }: { on_page(page: PageApi): void; kills: KillRequest[] }) {
  const page = usePage();
  useEffect(() => {
    on_page(page);
  });
  const { set_kill_flow } = page;
  useEffect(() => {
    const flow: KillFlow = {
      request_kill: (ids, title, button) => kills.push({ ids: [...ids], title, button }),
      request_kill_by_pids: () => {},
    };
    set_kill_flow(flow);
    return () => set_kill_flow(null);
  }, [set_kill_flow, kills]);
  return null;
}

/** Lets pending promise callbacks and effects run. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

export interface ScreenSetup {
  rows?: ProcessEntry[];
  protect?: ProtectedList;
  /** Configure the bridge further before the screen starts. */
  bridge?: (bridge: FakeBridge) => void;
}

export async function render_screen(setup: ScreenSetup = {}): Promise<Harness> {
  const bridge = install_fake_bridge()
    .reply('list_processes', setup.rows ?? [])
    .reply('get_protected', setup.protect ?? { folders: [], pids: [] })
    .reply('app.version', '0.2.0')
    .reply('open_folder', null)
    .reply('open_terminal', null)
    .reply('opener.open_url', null);
  setup.bridge?.(bridge);
  const kills: KillRequest[] = [];
  const into: { page: PageApi | null } = { page: null };
  render(
    <PageProvider>
      <Probe on_page={(page) => (into.page = page)} kills={kills} />
      <Screen />
    </PageProvider>,
  );
  await settle();
  return {
    bridge,
    kills,
    page: () => {
      if (into.page === null) throw new Error('page not rendered');
      return into.page;
    },
  };
}
