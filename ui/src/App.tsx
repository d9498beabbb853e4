// The page: the screen's root state, the main screen, and the overlays drawn
// over it. Each overlay kind is drawn by the one `renderOverlay` switch below.

import type { ReactNode } from 'react';
import { AiPanel, AiSettingsModal, AiSettingsProvider } from './ai';
import { Drawer } from './drawer/Drawer';
import { HistoryPanel } from './history/HistoryPanel';
import { ConfirmDialog, KillFlowService } from './kill';
import { LogView } from './log/LogView';
import { ESCAPE_ORDER, type Overlay, usePage } from './state';
import { PageProvider } from './page/root';
import { Screen } from './page/screen';

/**
 * Draws one open overlay. The components draw their own backdrop and close
 * themselves through `usePage().close_overlay(kind)`.
 */
function renderOverlay(overlay: Overlay): ReactNode {
  switch (overlay.kind) {
    case 'confirm': // kill flow: ConfirmDialog (ui/src/kill)
      return <ConfirmDialog overlay={overlay} />;
    case 'drawer': // detail drawer: Drawer (ui/src/drawer)
      return <Drawer overlay={overlay} />;
    case 'log': // log view: LogView (ui/src/log)
      return <LogView overlay={overlay} />;
    case 'history': // kill history: HistoryPanel (ui/src/history)
      return <HistoryPanel overlay={overlay} />;
    case 'ai': // AI adviser: AiPanel (ui/src/ai)
      return <AiPanel />;
    case 'ai_settings': // AI settings: AiSettingsModal (ui/src/ai)
      return <AiSettingsModal />;
  }
}

/** Open overlays from the lowest to the topmost (the reverse of the Escape order). */
function OverlayLayer() {
  const { overlays } = usePage();
  const drawn = [...overlays].sort((a, b) => ESCAPE_ORDER.indexOf(b.kind) - ESCAPE_ORDER.indexOf(a.kind));
  return (
    <>
      {drawn.map((overlay) => (
        <div key={overlay.kind} className="overlay-slot" data-overlay={overlay.kind}>
          {renderOverlay(overlay)}
        </div>
      ))}
    </>
  );
}

/**
 * Page-wide parts of other screens that must live as long as the page (such
 * as the kill flow registering itself with `set_kill_flow`) mount here.
 */
function PageServices() {
  return <KillFlowService />;
}

export function App() {
  return (
    <PageProvider>
      <AiSettingsProvider>
        <PageServices />
        <Screen />
        <OverlayLayer />
      </AiSettingsProvider>
    </PageProvider>
  );
}
