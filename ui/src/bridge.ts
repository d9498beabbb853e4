// The page's only door to the back end. The host (the desktop shell, the test
// host or a test stub) installs `window.__CORVANE__` before this script runs;
// everything the page asks of the back end or of the window shell goes
// through `invoke` below.

import { BRIDGE_MISSING, invalid_reply } from './texts';
import type { CommandName, CorvaneTransport, ShellServiceName } from './types';

declare global {
  interface Window {
    __CORVANE__?: CorvaneTransport;
  }
}

/** Turns whatever a transport rejected with into the back end's text. */
export function rejection_text(reason: unknown): string {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason === null || reason === undefined) return '';
  if (typeof reason === 'object') {
    const message = (reason as { message?: unknown }).message;
    if (typeof message === 'string') return message;
    try {
      return JSON.stringify(reason);
    } catch {
      return String(reason);
    }
  }
  return String(reason);
}

/**
 * Calls a command or shell service by name. Resolves with the reply as sent;
 * rejects with a string: the back end's error text, or the page's own text
 * when no transport is installed.
 */
export async function invoke(
  name: CommandName | ShellServiceName,
  args: object = {},
): Promise<unknown> {
  const transport = window.__CORVANE__;
  if (!transport || typeof transport.invoke !== 'function') {
    throw BRIDGE_MISSING;
  }
  try {
    return await transport.invoke(name, args);
  } catch (reason) {
    throw rejection_text(reason);
  }
}

/** Minimises the page's window. */
export function minimize_window(): Promise<unknown> {
  return invoke('window.minimize');
}

/** Maximises the window, or restores it when it is maximised. */
export function toggle_maximize_window(): Promise<unknown> {
  return invoke('window.toggle_maximize');
}

/** Asks the shell to close the window (the shell hides it in the tray). */
export function close_window(): Promise<unknown> {
  return invoke('window.close');
}

/** Starts moving the frameless window with the pointer. */
export function start_dragging(): Promise<unknown> {
  return invoke('window.start_dragging');
}

/** The application's version text, such as "0.2.0". */
export async function app_version(): Promise<string> {
  const reply = await invoke('app.version');
  if (typeof reply !== 'string') throw invalid_reply('app.version');
  return reply;
}

/** Opens an address in the user's default browser. */
export function open_url(url: string): Promise<unknown> {
  return invoke('opener.open_url', { url });
}
