// Geometry checks of the page's browser tests: every control of a part of the
// page can be brought into the window and clicked, no table cell draws over
// its neighbours, and no label is cut. Each check runs inside the page and
// returns a list of problems (empty when the layout is sound), so a failing
// test names every fault at once.

/**
 * Every button, input and link under `selector` (a visible one): brought into
 * sight the way the user can (scrolling only boxes that scroll), it lies
 * inside the window and a click at its centre reaches it rather than
 * something drawn over it. With `sideways: false`, a control that only
 * sideways scrolling brings into sight is a problem too.
 */
export function unreachable_controls(page, selector, { sideways = true } = {}) {
  return page.evaluate(
    ([sel, allow_sideways]) => {
      const problems = [];
      const name = (el) =>
        (el.getAttribute('aria-label') || el.getAttribute('title') || el.textContent || el.tagName).trim().slice(0, 40);
      const scrolls = (value) => value === 'auto' || value === 'scroll';
      const roots = [...document.querySelectorAll(sel)];
      if (roots.length === 0) return [`nothing matches ${sel}`];
      const controls = roots.flatMap((root) => [...root.querySelectorAll('button, input, a[href]')]);
      if (controls.length === 0) return [`no control under ${sel}`];
      for (const el of controls) {
        if (el.getClientRects().length === 0) continue; // not drawn (display: none)
        el.scrollIntoView({ block: 'nearest', inline: 'nearest' });
        for (let box = el.parentElement; box !== null; box = box.parentElement) {
          const style = getComputedStyle(box);
          const page_box = box === document.scrollingElement;
          if (box.scrollTop !== 0 && (page_box || !scrolls(style.overflowY))) {
            problems.push(`${name(el)}: reached only by scrolling ${box.className || box.tagName} (not scrollable)`);
          }
          if (box.scrollLeft !== 0 && (page_box || !scrolls(style.overflowX) || !allow_sideways)) {
            problems.push(`${name(el)}: reached only by scrolling ${box.className || box.tagName} sideways`);
          }
        }
        const r = el.getBoundingClientRect();
        const inside = r.left >= -0.5 && r.top >= -0.5 && r.right <= innerWidth + 0.5 && r.bottom <= innerHeight + 0.5;
        if (!inside) {
          problems.push(`${name(el)}: outside the window at ${Math.round(r.left)},${Math.round(r.top)}–${Math.round(r.right)},${Math.round(r.bottom)}`);
        } else {
          const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          if (hit === null || !(hit === el || el.contains(hit))) {
            problems.push(`${name(el)}: covered by ${hit ? hit.className || hit.tagName : 'nothing'}`);
          }
        }
        // Every box back at its start: each control is judged from the same view.
        for (let box = el.parentElement; box !== null; box = box.parentElement) {
          box.scrollTop = 0;
          box.scrollLeft = 0;
        }
      }
      return problems;
    },
    [selector, sideways],
  );
}

/**
 * The cells of every row and column head under `selector`: each lies after
 * the one before it, and what each draws (its elements and text, as far as
 * a clipping box lets them show) stays inside its own box, so nothing is
 * drawn over the next cell. A column's resize handle straddles the edge on
 * purpose and is left out.
 */
export function overlapping_cells(page, selector) {
  return page.evaluate((sel) => {
    const problems = [];
    const rows = [...document.querySelectorAll(`${sel} .process-row, ${sel} .column-head`)];
    if (rows.length === 0) return [`no row under ${sel}`];
    const clips = (el) => getComputedStyle(el).overflowX !== 'visible';
    /** The part of `rect` that shows through the clipping boxes from `from` up to `cell`. */
    function visible(rect, from, cell) {
      let { left, right } = rect;
      for (let box = from; box !== null; box = box === cell ? null : box.parentElement) {
        if (box instanceof Element && clips(box)) {
          const b = box.getBoundingClientRect();
          left = Math.max(left, b.left);
          right = Math.min(right, b.right);
        }
      }
      return { left, right };
    }
    for (const row of rows) {
      const cells = [...row.children].filter((c) => c.classList.contains('cell'));
      const label = `${row.dataset.id ?? 'head'}`;
      let previous_right = -Infinity;
      for (const cell of cells) {
        const box = cell.getBoundingClientRect();
        const cell_name = [...cell.classList].filter((c) => c !== 'cell').join('.');
        if (box.left < previous_right - 0.5) problems.push(`${label} ${cell_name}: starts before the cell on its left ends`);
        previous_right = box.right;
        const parts = [];
        const walker = document.createTreeWalker(cell, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT);
        for (let node = walker.nextNode(); node !== null; node = walker.nextNode()) {
          if (node.nodeType === Node.TEXT_NODE) {
            if (node.textContent.trim() === '') continue;
            const range = document.createRange();
            range.selectNodeContents(node);
            parts.push({ what: node.textContent.trim(), rect: range.getBoundingClientRect(), from: node.parentElement });
          } else if (!node.closest('.resize-handle')) {
            parts.push({ what: node.className || node.tagName, rect: node.getBoundingClientRect(), from: node.parentElement });
          }
        }
        for (const part of parts) {
          if (part.rect.width === 0) continue;
          const shown = visible(part.rect, part.from, cell);
          if (shown.right <= shown.left) continue; // wholly clipped
          if (shown.left < box.left - 0.5 || shown.right > box.right + 0.5) {
            problems.push(`${label} ${cell_name}: "${part.what}" drawn outside its cell (${Math.round(shown.left)}–${Math.round(shown.right)} in ${Math.round(box.left)}–${Math.round(box.right)})`);
          }
        }
      }
    }
    return problems;
  }, selector);
}

/** Kind labels cut in rows without a child-count badge under `selector`. */
export function cut_kind_labels(page, selector) {
  return page.evaluate((sel) => {
    const problems = [];
    for (const row of document.querySelectorAll(`${sel} .process-row`)) {
      if (row.querySelector('.child-count') !== null) continue;
      const label = row.querySelector('.kind-label');
      if (label.scrollWidth > label.clientWidth) {
        problems.push(`${row.dataset.id}: "${label.textContent}" needs ${label.scrollWidth} px, has ${label.clientWidth}`);
      }
    }
    return problems;
  }, selector);
}

/**
 * Row tags under `selector` that do not show their whole text: cut inside
 * their own box, or drawn partly outside the line or the cell that holds
 * them (where those clip).
 */
export function cut_tags(page, selector) {
  return page.evaluate((sel) => {
    const problems = [];
    const tags = [...document.querySelectorAll(`${sel} .process-row .tag`)];
    if (tags.length === 0) return [`no tag under ${sel}`];
    for (const tag of tags) {
      const id = tag.closest('.process-row').dataset.id;
      const r = tag.getBoundingClientRect();
      if (tag.scrollWidth > tag.clientWidth) problems.push(`${id} "${tag.textContent}": needs ${tag.scrollWidth} px, has ${tag.clientWidth}`);
      for (const box of [tag.closest('.line'), tag.closest('.cell')]) {
        const b = box.getBoundingClientRect();
        if (r.left < b.left - 0.5 || r.right > b.right + 0.5) {
          problems.push(`${id} "${tag.textContent}": ${Math.round(r.left)}–${Math.round(r.right)} outside its ${box.className} ${Math.round(b.left)}–${Math.round(b.right)}`);
        }
      }
    }
    return problems;
  }, selector);
}

/** Texts under `selector` cut short (scrolled out of their own box). */
export function cut_texts(page, selector) {
  return page.locator(selector).evaluateAll((els) =>
    els.filter((el) => el.scrollWidth > el.clientWidth).map((el) => `"${el.textContent}" needs ${el.scrollWidth} px, has ${el.clientWidth}`),
  );
}

/** Elements drawn in capitals by the style sheet outside the column heads and the tags. */
export function upper_cased_labels(page) {
  return page.evaluate(() =>
    [...document.querySelectorAll('body *')]
      .filter((el) => getComputedStyle(el).textTransform === 'uppercase')
      // the element that sets it, not each child that inherits it
      .filter((el) => getComputedStyle(el.parentElement).textTransform !== 'uppercase')
      .filter((el) => el.closest('.column-head, .tag') === null)
      .map((el) => `${el.className || el.tagName}: "${el.textContent.slice(0, 30)}"`),
  );
}

/** Where `selector`'s box stands in the window: its margins to the four edges. */
export function margins(page, selector) {
  return page.locator(selector).evaluate((el) => {
    const r = el.getBoundingClientRect();
    return {
      left: Math.round(r.left),
      top: Math.round(r.top),
      right: Math.round(innerWidth - r.right),
      bottom: Math.round(innerHeight - r.bottom),
    };
  });
}
