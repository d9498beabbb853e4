// Tells openings of an overlay apart. The overlay layer keeps one slot per
// overlay kind, so a panel opened again in the same slot would otherwise keep
// the state (and the late answers) of the opening before.

const openings = new WeakMap<object, number>();
let last = 0;

/** A number that stays the same for one overlay object and differs for every other. */
export function opening_of(overlay: object): number {
  let n = openings.get(overlay);
  if (n === undefined) {
    n = ++last;
    openings.set(overlay, n);
  }
  return n;
}
