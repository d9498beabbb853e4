// The AI settings modal: provider, API key and model, edited on a working
// copy that only "salvar" applies.

import { useState } from 'react';
import { useOverlayFocus } from '../focus';
import { usePage } from '../state';
import {
  AI_CANCEL,
  AI_CLEAR_KEY,
  AI_CLOSE,
  AI_NEVER_SENT,
  AI_SAVE,
  AI_SENT_LINES,
  AI_SENT_TITLE,
  AI_SETTINGS_KEY,
  AI_SETTINGS_KEY_NOTE,
  AI_SETTINGS_MODEL,
  AI_SETTINGS_PROVIDER,
  AI_SETTINGS_TITLE,
  ai_sent_rows,
} from '../texts';
import { PROVIDERS, first_model, provider_of, type ProviderKey } from './providers';
import type { WorkingCopy } from './settings';
import { useAiSettings, useAiSettingsStore } from './settings-context';
import '../overlay.css';
import './ai.css';

export function AiSettingsModal() {
  const { rows, show_toast, close_overlay } = usePage();
  const store = useAiSettingsStore();
  const settings = useAiSettings();
  // The key stays "untouched" (null) until the user edits or clears it; the
  // field then shows the page's key, which may still be loading.
  const [working, setWorking] = useState<WorkingCopy>(() => ({
    provider: settings.provider,
    model: settings.model,
    apiKey: null,
  }));
  const box = useOverlayFocus<HTMLDivElement>();
  const shown_key = working.apiKey ?? settings.apiKey;
  const provider = provider_of(working.provider);

  const choose = (key: ProviderKey) => setWorking((w) => ({ ...w, provider: key, model: first_model(key) }));
  const cancel = () => close_overlay('ai_settings');
  const save = () => {
    const toast = store.save(working);
    close_overlay('ai_settings');
    show_toast(toast);
  };

  return (
    <div className="modal-backdrop">
      <div
        ref={box}
        className="ai-modal modal-box"
        role="dialog"
        aria-modal="true"
        aria-label={AI_SETTINGS_TITLE}
        data-testid="settings-modal"
      >
        <header className="ai-modal-head">
          <h2 className="ai-title">{AI_SETTINGS_TITLE}</h2>
          <button type="button" className="ai-icon-button" onClick={cancel}>
            {AI_CLOSE}
          </button>
        </header>

        <div className="ai-modal-body modal-scroll">
          <div className="ai-label">{AI_SETTINGS_PROVIDER}</div>
          <div className="ai-cards" role="radiogroup" aria-label={AI_SETTINGS_PROVIDER}>
            {PROVIDERS.map((p) => (
              <button
                key={p.key}
                type="button"
                role="radio"
                aria-checked={p.key === working.provider}
                className={p.key === working.provider ? 'ai-card ai-card-on' : 'ai-card'}
                data-provider={p.key}
                onClick={() => choose(p.key)}
              >
                <span className="ai-card-name">{p.name}</span>
                <span className="ai-card-note mono">{p.note}</span>
              </button>
            ))}
          </div>

          {working.provider !== 'demo' && (
            <>
              <div className="ai-label ai-label-row">
                <span>{AI_SETTINGS_KEY}</span>
                <span className="ai-hint mono">{provider.key_hint}</span>
              </div>
              <input
                className="ai-input mono"
                type="password"
                aria-label={AI_SETTINGS_KEY}
                autoComplete="off"
                spellCheck={false}
                placeholder={provider.key_hint}
                value={shown_key}
                onChange={(e) => {
                  const apiKey = e.target.value;
                  setWorking((w) => ({ ...w, apiKey }));
                }}
              />
              <div className="ai-note">{AI_SETTINGS_KEY_NOTE}</div>

              <div className="ai-label">{AI_SETTINGS_MODEL}</div>
              <input
                className="ai-input mono"
                type="text"
                aria-label={AI_SETTINGS_MODEL}
                spellCheck={false}
                value={working.model}
                onChange={(e) => {
                  const model = e.target.value;
                  setWorking((w) => ({ ...w, model }));
                }}
              />
              <div className="ai-chips">
                {provider.models.map((m) => (
                  <button
                    key={m}
                    type="button"
                    className={m === working.model ? 'ai-chip ai-chip-on mono' : 'ai-chip mono'}
                    onClick={() => setWorking((w) => ({ ...w, model: m }))}
                  >
                    {m}
                  </button>
                ))}
              </div>
            </>
          )}

          <div className="ai-sent">
            <div className="ai-sent-title">{AI_SENT_TITLE}</div>
            {AI_SENT_LINES.map((line) => (
              <div key={line} className="ai-sent-line mono">
                {line}
              </div>
            ))}
            <div className="ai-sent-line mono">{ai_sent_rows(rows.length)}</div>
            <div className="ai-note">{AI_NEVER_SENT}</div>
          </div>
        </div>

        <footer className="ai-modal-foot">
          <button
            type="button"
            className="ai-clear"
            onClick={() => setWorking((w) => ({ ...w, apiKey: '', provider: 'demo' }))}
          >
            {AI_CLEAR_KEY}
          </button>
          <span className="ai-gap" />
          <button type="button" className="ai-cancel" onClick={cancel}>
            {AI_CANCEL}
          </button>
          <button type="button" className="ai-save" onClick={save}>
            {AI_SAVE}
          </button>
        </footer>
      </div>
    </div>
  );
}
