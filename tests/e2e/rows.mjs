// Process rows for the browser tests: one `ProcessEntry` with every key, from
// the fields a test cares about.

/** Every other key takes a plain default; the id follows the pid, else the container. */
export function entry(fields) {
  const pid = fields.pid ?? null;
  return {
    id: pid !== null ? `proc-${pid}` : `docker-${fields.container_id}`,
    kind: 'node',
    origin: 'untracked',
    pid,
    container_id: null,
    name: 'node.exe',
    folder: null,
    command: '',
    ports: [],
    started_at_epoch: null,
    started_label: null,
    log_path: null,
    registry_key: null,
    cpu_percent: 0,
    memory_bytes: 0,
    parent_pid: null,
    ...fields,
  };
}
