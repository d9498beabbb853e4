// The title bar of the frameless window: brand, version, window buttons. Only
// the bar's own surface moves the window; a double click there maximises.

import { type MouseEvent, useEffect, useState } from 'react';
import { app_version, close_window, minimize_window, start_dragging, toggle_maximize_window } from '../bridge';
import { PRODUCT_NAME, TITLEBAR, version_text } from '../texts';

function ignore() {
  // Failures of the shell's window services show nothing.
}

export function TitleBar() {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    app_version().then(setVersion, ignore);
  }, []);

  const on_mouse_down = (event: MouseEvent<HTMLElement>) => {
    if (event.target !== event.currentTarget || event.button !== 0) return;
    // The second press of a double click maximises instead of starting a move.
    if (event.detail === 2) toggle_maximize_window().catch(ignore);
    else start_dragging().catch(ignore);
  };

  return (
    <header className="titlebar" onMouseDown={on_mouse_down}>
      <span className="brand-mark">{PRODUCT_NAME.charAt(0).toLowerCase()}</span>
      <span className="brand-name">{PRODUCT_NAME}</span>
      {version !== null && <span className="brand-version mono">{version_text(version)}</span>}
      <div className="window-buttons">
        <button
          type="button"
          className="win-btn"
          aria-label={TITLEBAR.minimize_label}
          onClick={() => minimize_window().catch(ignore)}
        >
          {TITLEBAR.minimize}
        </button>
        <button
          type="button"
          className="win-btn"
          aria-label={TITLEBAR.maximize_label}
          onClick={() => toggle_maximize_window().catch(ignore)}
        >
          {TITLEBAR.maximize}
        </button>
        <button
          type="button"
          className="win-btn close"
          aria-label={TITLEBAR.close_label}
          title={TITLEBAR.close_tooltip}
          onClick={() => close_window().catch(ignore)}
        >
          {TITLEBAR.close}
        </button>
      </div>
    </header>
  );
}
