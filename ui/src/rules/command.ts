// Command texts: the normalised form behind duplicate detection and the
// short form the table shows.

import { path_base, split_ws, trim_ws } from './text';

const PORT_OPTION = /--port\p{White_Space}+[0-9]+/gu;
const TRAILING_INSTANCE = /[-_][0-9]+$/u;
const LONG_NUMBER = /[0-9]{4,5}/g;
const WS_RUNS = /\p{White_Space}+/gu;

// The same commands come back on every refresh and are normalised again on
// every derivation; remembering the results makes that a lookup. The memory
// is bounded: it starts afresh once it holds this many commands.
const REMEMBERED_LIMIT = 20_000;
const remembered = new Map<string, string>();

/** Forgets the remembered results (measurements of the uncached cost use it). */
export function forget_normalized_commands(): void {
  remembered.clear();
}

/**
 * The command with what varies between instances of one app removed:
 * lower-cased (full Unicode, locale-independent), without "--port N", without
 * a trailing "-N"/"_N", without numbers of four or five digits (a longer run
 * is eaten five digits at a time), white space collapsed and trimmed.
 */
export function normalize_command(command: string): string {
  const known = remembered.get(command);
  if (known !== undefined) return known;
  const normalized = trim_ws(
    command
      .toLowerCase()
      .replace(PORT_OPTION, '')
      .replace(TRAILING_INSTANCE, '')
      .replace(LONG_NUMBER, '')
      .replace(WS_RUNS, ' '),
  );
  if (remembered.size >= REMEMBERED_LIMIT) remembered.clear();
  remembered.set(command, normalized);
  return normalized;
}

export interface ShortCommand {
  /** Program base name, and the last argument that names something else. */
  short: string;
  /** The trimmed command, for the tooltip. */
  full: string;
}

/**
 * A short text for a command: the base name of the program and of the last
 * later token whose base differs from it (ignoring case). "python manage.py
 * runserver 8000" gives "python 8000".
 */
export function short_command(command: string): ShortCommand {
  const full = trim_ws(command);
  const tokens = split_ws(full);
  const first = tokens[0];
  if (first === undefined) return { short: '', full: '' };
  const first_base = path_base(first);
  const first_lower = first_base.toLowerCase();
  let last_other: string | undefined;
  for (let i = 1; i < tokens.length; i++) {
    const base = path_base(tokens[i] as string);
    if (base.toLowerCase() !== first_lower) last_other = base;
  }
  return { short: last_other === undefined ? first_base : `${first_base} ${last_other}`, full };
}
