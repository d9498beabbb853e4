// Small controls shared by the table's rows and group heads.

import type { MouseEvent, ReactNode } from 'react';

/**
 * Keeps a click on a control from reaching what it sits on (a row opens the
 * drawer, a group head folds its group).
 */
export function own(handler: () => void) {
  return (event: MouseEvent) => {
    event.stopPropagation();
    handler();
  };
}

export interface TipButtonProps {
  className: string;
  /** Shown on hover and read out as the button's name. */
  tooltip: string;
  disabled?: boolean;
  on_click: () => void;
  children: ReactNode;
}

/** A small button whose tooltip is also its accessible name; its click stays its own. */
export function TipButton({ className, tooltip, disabled, on_click, children }: TipButtonProps) {
  return (
    <button
      type="button"
      className={className}
      title={tooltip}
      aria-label={tooltip}
      disabled={disabled}
      onClick={own(on_click)}
    >
      {children}
    </button>
  );
}
