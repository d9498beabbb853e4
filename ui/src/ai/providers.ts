// The adviser's fixed tables: the providers it can ask and how each verdict
// is drawn.

import { AI_PROVIDER_TEXTS, AI_VERDICT_TEXTS } from '../texts';
import type { VerdictKind } from '../types';

export type ProviderKey = 'openrouter' | 'openai' | 'demo';

export interface Provider {
  key: ProviderKey;
  name: string;
  note: string;
  /** The provider's key prefix and "…"; empty for the local mode. */
  key_hint: string;
  /** The models offered as chips; the first is the default. */
  models: readonly string[];
}

/** Provider table, in card order. */
export const PROVIDERS: readonly Provider[] = [
  {
    key: 'openrouter',
    ...name_note_hint('openrouter'),
    models: ['anthropic/claude-sonnet-4.5', 'openai/gpt-4.1-mini', 'google/gemini-2.5-flash'],
  },
  {
    key: 'openai',
    ...name_note_hint('openai'),
    models: ['gpt-4.1-mini', 'gpt-4.1', 'o4-mini'],
  },
  { key: 'demo', ...name_note_hint('demo'), models: [] },
];

function name_note_hint(key: ProviderKey): Pick<Provider, 'name' | 'note' | 'key_hint'> {
  const t = AI_PROVIDER_TEXTS[key];
  return { name: t.name, note: t.note, key_hint: t.key_hint };
}

export function is_provider_key(value: unknown): value is ProviderKey {
  return PROVIDERS.some((p) => p.key === value);
}

export function provider_of(key: ProviderKey): Provider {
  // The table holds every key of the type.
  return PROVIDERS.find((p) => p.key === key)!;
}

/** The model a provider starts with: its first model, or empty for the local mode. */
export function first_model(key: ProviderKey): string {
  return provider_of(key).models[0] ?? '';
}

export interface VerdictStyle {
  verdict: VerdictKind;
  section: string;
  tally: string;
  colour: string;
  border: string;
  background: string;
}

/** Verdict styles, in the order of the tallies and the sections. */
export const VERDICT_STYLES: readonly VerdictStyle[] = [
  { verdict: 'safe', ...AI_VERDICT_TEXTS.safe, colour: '#86d95c', border: '#254016', background: '#111d0c' },
  { verdict: 'careful', ...AI_VERDICT_TEXTS.careful, colour: '#f2b13c', border: '#4a3a14', background: '#1a1408' },
  { verdict: 'keep', ...AI_VERDICT_TEXTS.keep, colour: '#ff8079', border: '#4a2225', background: '#170e10' },
];
