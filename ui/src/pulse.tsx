// The pulsing dots (auto-refresh on, log followed): full for one second,
// dimmed to a quarter the next, so one pulse (1 → 0.25 → 1) takes two
// seconds. The dot follows the page clock's tick instead of running an
// animation of its own: the web view then draws the pulse in the same frame
// as the ticking ages rather than waking up for frames of its own, and the
// pulse stops with the clock while the page is hidden.

import { useContext, useEffect, useRef } from 'react';
import { ClockContext } from './clock';

export const PULSE_DIM_CLASS = 'dim';

export function PulseDot({ className }: { className: string }) {
  const clock = useContext(ClockContext);
  const dot = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    const el = dot.current;
    if (clock === null || el === null) return;
    let dim = false;
    const unsubscribe = clock.subscribe(() => {
      dim = !dim;
      el.classList.toggle(PULSE_DIM_CLASS, dim);
    });
    return () => {
      unsubscribe();
      el.classList.remove(PULSE_DIM_CLASS);
    };
  }, [clock]);
  return <span ref={dot} className={className} />;
}
