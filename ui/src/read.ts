// Readers for the back end's replies. A reply arrives as plain JSON of no
// checked type; these functions turn it into the page's records so that the
// list rules never meet a missing array, a null text or a number that is not
// one. They never throw on a malformed element: they repair or drop it. A
// reply that is not even the right container is rejected with a text, which
// the caller shows as it shows the back end's own failures.

import { invalid_reply } from './texts';
import type { EntryOrigin, KillResult, ProcessEntry, ProtectedList } from './types';

type Json = Record<string, unknown>;

const MAX_U32 = 4_294_967_295;

function is_object(value: unknown): value is Json {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function text_or_null(value: unknown): string | null {
  return typeof value === 'string' ? value : null;
}

function text_or_empty(value: unknown): string {
  return typeof value === 'string' ? value : '';
}

/** A whole number from 0 to `max`, else null. */
function whole_or_null(value: unknown, max: number): number | null {
  return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= max
    ? value
    : null;
}

/** A finite number, else null (JSON has no NaN, but a host could send one). */
function finite_or_null(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function read_ports(value: unknown): number[] {
  if (!Array.isArray(value)) return [];
  const ports: number[] = [];
  for (const port of value) {
    const p = whole_or_null(port, 65_535);
    if (p !== null) ports.push(p);
  }
  return ports;
}

function read_origin(value: unknown): EntryOrigin {
  return value === 'registered' ? 'registered' : 'untracked';
}

/**
 * Reads one row. Returns null for a value that is not an object, or that has
 * no usable id and neither a pid nor a container id to rebuild one from.
 */
export function read_process_entry(value: unknown): ProcessEntry | null {
  if (!is_object(value)) return null;
  const pid = whole_or_null(value.pid, MAX_U32);
  const container_id = text_or_null(value.container_id);
  let id = text_or_null(value.id);
  if (!id) {
    if (pid !== null) id = `proc-${pid}`;
    else if (container_id) id = `docker-${container_id}`;
    else return null;
  }
  const memory = finite_or_null(value.memory_bytes);
  return {
    id,
    kind: text_or_empty(value.kind),
    origin: read_origin(value.origin),
    pid,
    container_id,
    name: text_or_empty(value.name),
    folder: text_or_null(value.folder),
    command: text_or_empty(value.command),
    ports: read_ports(value.ports),
    started_at_epoch: whole_or_null(value.started_at_epoch, Number.MAX_SAFE_INTEGER),
    started_label: text_or_null(value.started_label),
    log_path: text_or_null(value.log_path),
    registry_key: text_or_null(value.registry_key),
    cpu_percent: finite_or_null(value.cpu_percent),
    memory_bytes: memory !== null && memory >= 0 ? memory : null,
    parent_pid: whole_or_null(value.parent_pid, MAX_U32),
  };
}

/**
 * Reads the reply of `list_processes`. Rows that cannot be read are dropped,
 * and so is a later row that repeats an id already read, since the page keys
 * its selection and its drawing by id. Throws the page's text when the reply
 * is not an array.
 */
export function read_process_list(value: unknown): ProcessEntry[] {
  if (!Array.isArray(value)) throw invalid_reply('list_processes');
  const rows: ProcessEntry[] = [];
  const seen = new Set<string>();
  for (const element of value) {
    const row = read_process_entry(element);
    if (row === null || seen.has(row.id)) continue;
    seen.add(row.id);
    rows.push(row);
  }
  return rows;
}

/**
 * Reads the reply of `get_protected` and `toggle_protected`. Elements of the
 * wrong type are dropped; a missing array reads as empty. Throws the page's
 * text when the reply is not an object.
 */
export function read_protected_list(value: unknown, command = 'get_protected'): ProtectedList {
  if (!is_object(value)) throw invalid_reply(command);
  const folders = Array.isArray(value.folders)
    ? value.folders.filter((f): f is string => typeof f === 'string')
    : [];
  const pids: number[] = [];
  if (Array.isArray(value.pids)) {
    for (const p of value.pids) {
      const pid = whole_or_null(p, MAX_U32);
      if (pid !== null) pids.push(pid);
    }
  }
  return { folders, pids };
}

/**
 * Reads the reply of `kill_processes` to `count` targets: one result per
 * target, in their order. A target counts as stopped only when its result
 * says `ok` true; an element that is not a result reads as not stopped.
 * Throws the page's text when the reply is not an array of `count` elements,
 * since it then says nothing sure about any target.
 */
export function read_kill_results(value: unknown, count: number): KillResult[] {
  if (!Array.isArray(value) || value.length !== count) throw invalid_reply('kill_processes');
  return value.map((element: unknown) =>
    is_object(element)
      ? { name: text_or_empty(element.name), ok: element.ok === true, error: text_or_null(element.error) }
      : { name: '', ok: false, error: null },
  );
}
