// The kill flow and the overlays around it, as the rest of the page uses them.
//
// - `KillFlowService`: mount once inside the page; it plugs `request_kill`
//   and `request_kill_by_pids` into `usePage().kill`.
// - `kill_texts`: each caller's title and button text for `request_kill`.
// - `ConfirmDialog`, `Drawer`, `LogView`, `HistoryPanel`: draw the overlay
//   of their kind; `log_overlay(row)` builds the log view's overlay.

export { ConfirmDialog, ConfirmDialogView } from './ConfirmDialog';
export { kill_texts } from './callers';
export { kill_pid_text, kill_target, type KillTexts } from './flow';
export { KillFlowService, is_page_kill_flow, make_kill_flow, type PageKillFlow } from './service';
export { Drawer } from '../drawer/Drawer';
export { LogView } from '../log/LogView';
export { log_overlay } from '../log/overlay';
export { HistoryPanel } from '../history/HistoryPanel';
