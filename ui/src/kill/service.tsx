// The kill flow as the page runs it. `KillFlowService` lives as long as the
// page and plugs the flow into the page state (`usePage().kill`); the
// confirmation dialog reaches `confirm_kill` through the same object.

import { useEffect, useLayoutEffect, useRef } from 'react';
import { type KillFlow, type PageApi, type PendingKill, usePage } from '../state';
import { kill_processes } from './commands';
import { ids_by_pids, kill_outcome, kill_targets, plan_kill } from './flow';

/** The flow the page runs: its two entries plus the dialog's confirmation. */
export interface PageKillFlow extends KillFlow {
  /**
   * The confirming button of the dialog showing `pending`. The ids are taken
   * from that dialog at once, so a dialog opened while the kill is in flight
   * cannot change what this kill reports, deselects or closes.
   */
  confirm_kill(pending: PendingKill): Promise<void>;
}

export function is_page_kill_flow(flow: KillFlow): flow is PageKillFlow {
  return typeof (flow as Partial<PageKillFlow>).confirm_kill === 'function';
}

/** The flow over a page state that `page()` reads as it is at each moment. */
export function make_kill_flow(page: () => PageApi, send = kill_processes): PageKillFlow {
  // A dialog confirms once, however fast its button is clicked twice.
  const confirmed = new WeakSet<PendingKill>();
  const flow: PageKillFlow = {
    request_kill(ids, title, button) {
      const p = page();
      const plan = plan_kill(ids, { title, button }, p.row_by_id, p.protected_index);
      // Each toast replaces the one before: the last one stays on screen.
      for (const text of plan.toasts) p.show_toast(text);
      if (plan.pending !== null) p.open_overlay({ kind: 'confirm', pending: plan.pending });
    },

    request_kill_by_pids(pids) {
      const { ids, texts } = ids_by_pids(pids, page().rows);
      flow.request_kill(ids, texts.title, texts.button);
    },

    async confirm_kill(pending) {
      const before = page();
      const open = before.overlay_of('confirm');
      if (open === undefined || open.pending !== pending || confirmed.has(pending)) return;
      confirmed.add(pending);
      const ids = [...pending.ids];
      // Rows that left the list since the dialog opened are not sent.
      const sent = kill_targets(ids, before.row_by_id);
      before.close_overlay('confirm');
      let answer;
      try {
        answer = await send(sent.map((s) => s.target));
      } catch {
        // A refused call changes nothing and shows nothing.
        return;
      }
      const after = page();
      if ('invalid' in answer) {
        // Nothing sure about any target: nothing closes; the refresh shows what still runs.
        after.show_toast(answer.invalid, { error: true });
        void after.refresh_list();
        return;
      }
      const { done, report } = kill_outcome(ids, sent, answer.results);
      const closed = new Set(done);
      after.setSelection((prev) => {
        if (!done.some((id) => prev.has(id))) return prev;
        return new Set([...prev].filter((id) => !closed.has(id)));
      });
      const drawer = after.overlay_of('drawer');
      if (drawer !== undefined && closed.has(drawer.row.id)) after.close_overlay('drawer');
      const log = after.overlay_of('log');
      if (log !== undefined && closed.has(log.row.id)) after.close_overlay('log');
      after.show_toast(report.text, { error: report.error, detail: report.detail });
      void after.refresh_list();
    },
  };
  return flow;
}

/** Plugs the kill flow into the page while mounted; draws nothing. */
export function KillFlowService() {
  const page = usePage();
  const latest = useRef(page);
  useLayoutEffect(() => {
    latest.current = page;
  });
  const { set_kill_flow } = page;
  useEffect(() => {
    set_kill_flow(make_kill_flow(() => latest.current));
    return () => set_kill_flow(null);
  }, [set_kill_flow]);
  return null;
}
