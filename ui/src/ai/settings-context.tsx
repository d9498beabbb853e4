// The page's AI settings for the React tree: one store per page, started
// once when the page mounts.

import { createContext, type ReactNode, useContext, useEffect, useState, useSyncExternalStore } from 'react';
import { load_api_key, store_api_key } from './calls';
import { type AiSettings, AiSettingsStore, type KeyStore, type SettingsStorage } from './settings';

const AiSettingsContext = createContext<AiSettingsStore | null>(null);

const page_storage = (): SettingsStorage | null => window.localStorage;
const page_keys: KeyStore = { load_api_key, store_api_key };

/** Reads the settings when the page starts and keeps them for every part below. */
export function AiSettingsProvider({ children }: { children: ReactNode }) {
  const [store] = useState(() => new AiSettingsStore(page_storage, page_keys));
  useEffect(() => store.start(), [store]);
  return <AiSettingsContext.Provider value={store}>{children}</AiSettingsContext.Provider>;
}

/** The settings store; only inside `AiSettingsProvider`. */
export function useAiSettingsStore(): AiSettingsStore {
  const store = useContext(AiSettingsContext);
  if (store === null) throw new Error('useAiSettings outside AiSettingsProvider');
  return store;
}

/** The page's AI settings as they are now; re-renders when they change. */
export function useAiSettings(): AiSettings {
  const store = useAiSettingsStore();
  return useSyncExternalStore(store.subscribe, store.get);
}
