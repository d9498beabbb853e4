// Mounts the adviser's overlays over the real page state, with a recording
// kill flow, for the component tests.

import { render } from '@testing-library/react';
import { useEffect } from 'react';
import { type KillFlow, usePage } from '../state';
import { PageProvider } from '../page/root';
import { AiPanel } from '../ai/AiPanel';
import { AiSettingsModal } from '../ai/AiSettingsModal';
import { AiSettingsProvider } from '../ai/settings-context';

export interface KillRequests {
  by_pids: number[][];
}

function Overlays({ kills }: { kills: KillRequests }) {
  const page = usePage();
  const { set_kill_flow } = page;
  useEffect(() => {
    const flow: KillFlow = {
      request_kill: () => {},
      request_kill_by_pids: (pids) => kills.by_pids.push([...pids]),
    };
    set_kill_flow(flow);
    return () => set_kill_flow(null);
  }, [set_kill_flow, kills]);
  return (
    <>
      <button type="button" onClick={() => page.open_overlay({ kind: 'ai' })}>
        open-panel
      </button>
      <button type="button" onClick={() => page.open_overlay({ kind: 'ai_settings' })}>
        open-settings
      </button>
      <button type="button" onClick={() => void page.refresh_list()}>
        refresh
      </button>
      {page.overlay_of('ai') && <AiPanel />}
      {page.overlay_of('ai_settings') && <AiSettingsModal />}
      <div data-testid="overlays">{page.overlays.map((o) => o.kind).join(',')}</div>
    </>
  );
}

export function render_adviser() {
  const kills: KillRequests = { by_pids: [] };
  const result = render(
    <PageProvider>
      <AiSettingsProvider>
        <Overlays kills={kills} />
      </AiSettingsProvider>
    </PageProvider>,
  );
  return { ...result, kills };
}
