// The page's AI settings: provider and model in local storage, the API key
// only in the back end's protected store.

import { trim_ws } from '../rules';
import { AI_TOAST_CONNECTED, AI_TOAST_LOCAL } from '../texts';
import { is_provider_key, type ProviderKey } from './providers';

export const SETTINGS_ITEM = 'cv.ai.settings';

export interface AiSettings {
  provider: ProviderKey;
  /** As typed: never trimmed, sent as it stands. */
  apiKey: string;
  /** Passed to the provider unchanged; may be empty. */
  model: string;
}

export const DEFAULT_SETTINGS: AiSettings = { provider: 'demo', apiKey: '', model: '' };

/** The remote mode: a provider other than the local one and a key that is not blank. */
export function is_remote(settings: Pick<AiSettings, 'provider' | 'apiKey'>): boolean {
  return settings.provider !== 'demo' && trim_ws(settings.apiKey) !== '';
}

/** The toast "salvar" shows for the settings it applied. */
export function save_toast(settings: Pick<AiSettings, 'provider' | 'apiKey'>): string {
  return settings.provider !== 'demo' && settings.apiKey !== '' ? AI_TOAST_CONNECTED : AI_TOAST_LOCAL;
}

export interface StoredSettings {
  provider: ProviderKey;
  model: string;
  /** A key still kept in plain form in the item (an older page stored it there). */
  plain_key: string | null;
}

function parse_object(text: string | null): Record<string, unknown> | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  return typeof value === 'object' && value !== null && !Array.isArray(value)
    ? (value as Record<string, unknown>)
    : null;
}

/**
 * Reads the item's text. A missing item, text that is not JSON, or JSON that
 * is not an object gives the defaults; so does a provider that is not one of
 * the table (the settings could not be drawn with it). An absent or null
 * provider is the local one; an absent, null or non-text model is empty. A
 * non-empty text under `apiKey` is reported as a plain key to move out.
 */
export function parse_stored_settings(text: string | null): StoredSettings {
  const item = parse_object(text);
  if (item === null) return { provider: 'demo', model: '', plain_key: null };
  const plain_key = typeof item.apiKey === 'string' && item.apiKey !== '' ? item.apiKey : null;
  const provider = item.provider ?? 'demo';
  if (!is_provider_key(provider)) return { provider: 'demo', model: '', plain_key };
  const model = typeof item.model === 'string' ? item.model : '';
  return { provider, model, plain_key };
}

/** The item's text for the provider and model (keys in that order). */
export function stored_text(provider: ProviderKey, model: string, plain_key: string | null = null): string {
  return JSON.stringify(plain_key === null ? { provider, model } : { provider, model, apiKey: plain_key });
}

/**
 * The item's text once a plain key has been moved to the protected store:
 * the item's `provider` and `model` as they stand now (in that order, an
 * absent one left out) and nothing else, written only when its `apiKey`
 * still holds the key that was moved. Null when nothing is to be written
 * (the item changed since, holds another key, or is no object).
 */
export function text_without_moved_key(current: string | null, moved: string): string | null {
  const item = parse_object(current);
  if (item === null || item.apiKey !== moved) return null;
  return JSON.stringify({ provider: item.provider, model: item.model });
}

/** Local storage as the settings use it; any access may throw. */
export interface SettingsStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface KeyStore {
  load_api_key(): Promise<string | null>;
  store_api_key(key: string): Promise<void>;
}

/**
 * The settings modal's copy. `apiKey` is null while the user has not touched
 * the key field: the field then shows the page's key, and "salvar" leaves
 * the stored key alone.
 */
export interface WorkingCopy {
  provider: ProviderKey;
  apiKey: string | null;
  model: string;
}

/**
 * Holds the page's AI settings for the React tree. Building it only reads
 * local storage; `start` makes the one start-up call of the key store.
 */
export class AiSettingsStore {
  private settings: AiSettings;
  private readonly listeners = new Set<() => void>();
  private started = false;
  /** The plain key found at start until its move has succeeded. */
  private pending_move: string | null;
  /** Set once "salvar" applied a key the user edited; a late load answer then loses. */
  private key_chosen = false;

  constructor(
    private readonly storage: () => SettingsStorage | null,
    private readonly keys: KeyStore,
  ) {
    const stored = parse_stored_settings(this.read_item());
    this.pending_move = stored.plain_key;
    this.settings = { provider: stored.provider, model: stored.model, apiKey: stored.plain_key ?? '' };
  }

  get = (): AiSettings => this.settings;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  /** Moves a plain key found at start into the key store, or else loads the stored key. Runs once. */
  start(): void {
    if (this.started) return;
    this.started = true;
    const moving = this.pending_move;
    if (moving !== null) {
      this.keys.store_api_key(moving).then(
        () => {
          if (this.pending_move === moving) this.pending_move = null;
          const next = text_without_moved_key(this.read_item(), moving);
          if (next !== null) this.write_item(next);
        },
        () => {
          // The key stays in the item and serves this page; the next start tries again.
        },
      );
      return;
    }
    this.keys.load_api_key().then(
      (key) => {
        if (key === null || this.key_chosen) return;
        this.set({ ...this.settings, apiKey: key });
      },
      () => {
        // No key: the page stays in the local mode.
      },
    );
  }

  /**
   * Applies the modal's copy and returns the toast to show. The stored key
   * changes only when the user edited the key field or cleared it.
   */
  save(working: WorkingCopy): string {
    const edited = working.apiKey !== null;
    const apiKey = working.apiKey ?? this.settings.apiKey;
    this.set({ provider: working.provider, model: working.model, apiKey });
    if (edited) {
      this.key_chosen = true;
      // The user's own choice replaces a plain key that has not moved yet.
      this.pending_move = null;
      this.keys.store_api_key(apiKey).catch(() => {
        // Not shown: the key then serves the running page only.
      });
    }
    this.write_item(stored_text(working.provider, working.model, this.pending_move));
    return save_toast(this.settings);
  }

  private set(next: AiSettings): void {
    this.settings = next;
    for (const listener of [...this.listeners]) listener();
  }

  private read_item(): string | null {
    try {
      return this.storage()?.getItem(SETTINGS_ITEM) ?? null;
    } catch {
      return null;
    }
  }

  private write_item(text: string): void {
    try {
      this.storage()?.setItem(SETTINGS_ITEM, text);
    } catch {
      // A storage failure is ignored; the settings on the page stay as applied.
    }
  }
}
