// Records exchanged with the back end, in the shapes its commands read and
// write. Absent values travel as null; every key of a row is always present.

/** The four kinds of row the back end writes. */
export type Kind = 'node' | 'python' | 'docker' | 'ai_agent';

/**
 * A kind as it arrives in a row. The back end writes only `Kind`, but the
 * page must keep working with any other text, so rows carry this wider type
 * and the rules fall back to a neutral look and the last sort position.
 */
export type KindText = Kind | (string & {});

export type EntryOrigin = 'registered' | 'untracked';

/** One row of `list_processes`. */
export interface ProcessEntry {
  id: string;
  kind: KindText;
  origin: EntryOrigin;
  pid: number | null;
  container_id: string | null;
  name: string;
  folder: string | null;
  command: string;
  ports: number[];
  /** Whole seconds since 1970; 0 when the process could not be opened. */
  started_at_epoch: number | null;
  started_label: string | null;
  log_path: string | null;
  registry_key: string | null;
  /** Percent of one logical processor. */
  cpu_percent: number | null;
  memory_bytes: number | null;
  parent_pid: number | null;
}

/** One row to stop, as `kill_processes` reads it. */
export interface KillTarget {
  kind: Kind;
  pid: number | null;
  container_id: string | null;
  registry_key: string | null;
  folder: string | null;
  name: string;
  memory_bytes: number | null;
  /**
   * The row's start time (whole seconds since 1970): the back end stops the
   * pid only while the process behind it started then, so a pid taken over
   * by another process since the list was read is refused.
   */
  started_at_epoch: number | null;
}

/** The outcome of one kill target. */
export interface KillResult {
  name: string;
  ok: boolean;
  error: string | null;
}

/** Reply of `get_protected` and `toggle_protected`. */
export interface ProtectedList {
  folders: string[];
  pids: number[];
}

/** One record of the kill history (reply of `get_kill_history`, newest first). */
export interface StoredEntry {
  command: string;
  folder: string | null;
  pid: number | null;
  memory_freed_bytes: number | null;
  timestamp_epoch: number;
}

/** One process as the page describes it to the AI advisor. */
export interface ProcessSnapshot {
  pid: number;
  tipo: string;
  pasta: string;
  comando: string;
  portas: number[];
  cpu: number;
  memoria_mb: number;
  ativo: string;
  rastreado: boolean;
}

export type VerdictKind = 'safe' | 'careful' | 'keep';

/** One verdict of the AI advisor (or of the page's local rule set). */
export interface AiVerdict {
  pid: number;
  verdict: VerdictKind;
  reason: string;
}

/** The commands the back end answers, by name. */
export type CommandName =
  | 'list_processes'
  | 'kill_processes'
  | 'get_protected'
  | 'toggle_protected'
  | 'get_kill_history'
  | 'open_folder'
  | 'open_terminal'
  | 'tail_log'
  | 'run_ai_analysis'
  | 'load_api_key'
  | 'store_api_key';

/** The shell services the page may call, by their dotted names. */
export type ShellServiceName =
  | 'window.minimize'
  | 'window.toggle_maximize'
  | 'window.close'
  | 'window.start_dragging'
  | 'app.version'
  | 'opener.open_url';

/** The transport the host installs before the page script runs. */
export interface CorvaneTransport {
  invoke(name: string, args: object): Promise<unknown>;
}
