import { describe, expect, it } from 'vitest';
import { KIND_ORDER, kind_rank, kind_style } from './kinds';

describe('kind table', () => {
  it.each([
    ['node', 'Node', '#86d95c', 'rgba(134,217,92,0.5)', '#16240f'],
    ['python', 'Python', '#56a8ff', 'rgba(86,168,255,0.5)', '#0f1c2e'],
    ['docker', 'Docker', '#2fc4e8', 'rgba(47,196,232,0.5)', '#0d2129'],
    ['ai_agent', 'Agente IA', '#c08cff', 'rgba(192,140,255,0.5)', '#1d1330'],
  ])('%s', (kind, label, colour, glow, background) => {
    expect(kind_style(kind)).toEqual({ label, colour, glow, background });
  });

  it('shows an unknown kind by its own text in neutral colours, "?" when empty', () => {
    expect(kind_style('bun')).toMatchObject({ label: 'bun', colour: '#9aa5b4' });
    expect(kind_style('')).toMatchObject({ label: '?' });
    expect(kind_style('toString').label).toBe('toString');
  });

  it('orders docker, node, python, ai_agent, then anything else', () => {
    expect(KIND_ORDER.map(kind_rank)).toEqual([0, 1, 2, 3]);
    expect(kind_rank('bun')).toBe(4);
    expect(kind_rank('')).toBe(4);
  });
});
