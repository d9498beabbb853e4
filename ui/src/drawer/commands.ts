// The drawer's openers. The page neither waits for them nor shows a failure.

import { invoke, open_url } from '../bridge';

const ignore = (): void => {};

export function open_folder(path: string): void {
  invoke('open_folder', { path }).catch(ignore);
}

export function open_terminal(path: string): void {
  invoke('open_terminal', { path }).catch(ignore);
}

/** The plain-HTTP address of a listening port on this machine. */
export const port_url = (port: number): string => `http://localhost:${port}`;

export function open_port(port: number): void {
  open_url(port_url(port)).catch(ignore);
}
