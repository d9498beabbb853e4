import { act, render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ClockContext, type ClockStore } from '../clock';
import { make_row } from '../test/rows';
import type { TableActions } from './actions';
import { ProcessRow } from './row';

/** A page clock the test ticks by hand. */
function hand_clock(start_ms: number): ClockStore & { tick(to_ms: number): void } {
  let now = start_ms;
  const listeners = new Set<() => void>();
  return {
    get: () => now,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    tick(to_ms) {
      now = to_ms;
      for (const listener of listeners) listener();
    },
  };
}

const NO_ACTIONS = new Proxy({}, { get: () => () => {} }) as TableActions;
const START_S = 1_700_000_000;

describe('age cell', () => {
  it.each([
    { case: 'an hour old', age_s: 3_659, after: '1h 1m', later: '1h 2m' },
    { case: 'a minute old', age_s: 59, after: '1m 0s', later: '2m 0s' },
  ])('$case: a clock tick while the row is being drawn shows at once, and the next ones follow', ({ age_s, after, later }) => {
    const clock = hand_clock((START_S + age_s) * 1000);
    const row = make_row({ pid: 1, started_at_epoch: START_S });
    // Drawn after the row in the same render: the clock ticks while the render is still going.
    let ticked = false;
    function SlowNeighbour() {
      if (!ticked) {
        ticked = true;
        clock.tick((START_S + age_s + 1) * 1000);
      }
      return null;
    }
    const { container } = render(
      <ClockContext.Provider value={clock}>
        <ProcessRow row={row} selected={false} redundant={false} protect={false} depth={0} child_count={0} compact actions={NO_ACTIONS} />
        <SlowNeighbour />
      </ClockContext.Provider>,
    );
    const age = () => container.querySelector('.c-uptime')?.textContent;
    expect(ticked).toBe(true);
    expect(age()).toBe(after);
    // The ticks that follow move it on as usual.
    act(() => clock.tick((START_S + age_s + 61) * 1000));
    expect(age()).toBe(later);
  });
});
