// White space as Unicode defines it (the property White_Space), which is
// what the list rules mean by "white space"; JavaScript's own \s and trim()
// differ from it in two characters (U+0085 and U+FEFF).

const LEADING_WS = /^\p{White_Space}+/u;
const TRAILING_WS = /\p{White_Space}+$/u;
const WS_RUN = /\p{White_Space}+/u;

/** Removes Unicode white space at both ends. */
export function trim_ws(text: string): string {
  return text.replace(LEADING_WS, '').replace(TRAILING_WS, '');
}

/** Splits a text at runs of Unicode white space, dropping empty pieces. */
export function split_ws(text: string): string[] {
  return trim_ws(text)
    .split(WS_RUN)
    .filter((t) => t !== '');
}

/** The part after the last "\" or "/", or the whole text when that part is empty. */
export function path_base(text: string): string {
  const cut = Math.max(text.lastIndexOf('\\'), text.lastIndexOf('/'));
  const tail = text.slice(cut + 1);
  return tail === '' ? text : tail;
}

let collator: Intl.Collator | undefined;

/** The web view's locale-aware comparison for its default locale. */
export function locale_compare(a: string, b: string): number {
  collator ??= new Intl.Collator();
  return collator.compare(a, b);
}
