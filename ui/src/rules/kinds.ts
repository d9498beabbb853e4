// The kind table: how every place of the page shows a row's kind.

import { KIND_LABELS, UNKNOWN_KIND_LABEL } from '../texts';
import type { Kind } from '../types';

export interface KindStyle {
  label: string;
  colour: string;
  glow: string;
  background: string;
}

/** Kind order: kind chips and the `kind` column sort. */
export const KIND_ORDER: readonly Kind[] = ['docker', 'node', 'python', 'ai_agent'];

const KIND_STYLES: Record<Kind, KindStyle> = {
  node: { label: KIND_LABELS.node, colour: '#86d95c', glow: 'rgba(134,217,92,0.5)', background: '#16240f' },
  python: { label: KIND_LABELS.python, colour: '#56a8ff', glow: 'rgba(86,168,255,0.5)', background: '#0f1c2e' },
  docker: { label: KIND_LABELS.docker, colour: '#2fc4e8', glow: 'rgba(47,196,232,0.5)', background: '#0d2129' },
  ai_agent: { label: KIND_LABELS.ai_agent, colour: '#c08cff', glow: 'rgba(192,140,255,0.5)', background: '#1d1330' },
};

/** Neutral look for a kind the page does not know: the dim text colour. */
const UNKNOWN_STYLE = {
  colour: '#9aa5b4',
  glow: 'rgba(154,165,180,0.5)',
  background: '#171c22',
} as const;

export function is_kind(kind: string): kind is Kind {
  return Object.prototype.hasOwnProperty.call(KIND_STYLES, kind);
}

/**
 * The look of a kind. A kind outside the table shows its own text (or "?"
 * when empty) in the neutral colours, so such a row stays visible and usable.
 */
export function kind_style(kind: string): KindStyle {
  if (is_kind(kind)) return KIND_STYLES[kind];
  return { label: kind === '' ? UNKNOWN_KIND_LABEL : kind, ...UNKNOWN_STYLE };
}

/** Position in the kind order; kinds outside the table come after the four. */
export function kind_rank(kind: string): number {
  const i = (KIND_ORDER as readonly string[]).indexOf(kind);
  return i === -1 ? KIND_ORDER.length : i;
}
