// The kill flow, as the rest of the page uses it.
//
// - `KillFlowService`: mount once inside the page; it plugs `request_kill`
//   and `request_kill_by_pids` into `usePage().kill`.
// - `kill_texts`: each caller's title and button text for `request_kill`.
// - `ConfirmDialog`: draws the confirmation dialog's overlay.

export { ConfirmDialog, ConfirmDialogView } from './ConfirmDialog';
export { kill_texts } from './callers';
export { kill_pid_text, kill_target, type KillTexts } from './flow';
export { KillFlowService, is_page_kill_flow, make_kill_flow, type PageKillFlow } from './service';
