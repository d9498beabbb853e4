// The page's one confirmation dialog: every kill asks here first.

import { useOverlayFocus } from '../focus';
import { type OverlayOf, type PendingKill, usePage } from '../state';
import { KILL_CANCEL } from '../texts';
import { is_page_kill_flow } from './service';
import '../overlay.css';
import './kill.css';

/** The dialog of the open `confirm` overlay, wired to the page's kill flow. */
export function ConfirmDialog({ overlay }: { overlay: OverlayOf<'confirm'> }) {
  const { kill, close_overlay } = usePage();
  return (
    <ConfirmDialogView
      pending={overlay.pending}
      onCancel={() => close_overlay('confirm')}
      onConfirm={() => {
        if (is_page_kill_flow(kill)) void kill.confirm_kill(overlay.pending);
      }}
    />
  );
}

export interface ConfirmDialogProps {
  pending: PendingKill;
  onCancel(): void;
  onConfirm(): void;
}

export function ConfirmDialogView({ pending, onCancel, onConfirm }: ConfirmDialogProps) {
  // Focus starts on the first control, "cancelar": Enter alone never stops anything.
  const box = useOverlayFocus<HTMLDivElement>();
  // A click on the backdrop does nothing: only the two buttons and Escape
  // (the page's key handler) close the dialog.
  return (
    <div className="modal-backdrop">
      <div
        ref={box}
        className="confirm-dialog modal-box"
        data-testid="confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-title"
        aria-describedby="confirm-body"
      >
        {/* Scrolls only when a very long title leaves too little height; the
            item list scrolls on its own, and the more-text stays under it. */}
        <div className="confirm-main modal-scroll">
          <div className="confirm-head">
            <h2 id="confirm-title" className="confirm-title">
              {pending.title}
            </h2>
            <p id="confirm-body" className="confirm-body">
              {pending.body}
            </p>
          </div>
          <ul className="confirm-items">
            {pending.items.map((item, i) => (
              <li key={i} className="confirm-item">
                <span className="confirm-dot" style={{ background: item.colour }} />
                <span className="confirm-command mono" title={item.command}>
                  {item.command}
                </span>
                <span className="confirm-detail mono" title={item.detail}>
                  {item.detail}
                </span>
              </li>
            ))}
          </ul>
          {pending.more_text !== null && <div className="confirm-more">{pending.more_text}</div>}
        </div>
        <div className="confirm-foot">
          <button type="button" className="confirm-cancel" onClick={onCancel}>
            {KILL_CANCEL}
          </button>
          <button type="button" className="confirm-kill" onClick={onConfirm}>
            {pending.button}
          </button>
        </div>
      </div>
    </div>
  );
}
