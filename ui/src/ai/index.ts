// The AI adviser: its panel, its settings modal and the settings provider
// the page mounts once at its root.

export { AiPanel, LOCAL_RUN_MS } from './AiPanel';
export { AiSettingsModal } from './AiSettingsModal';
export { AiSettingsProvider, useAiSettings } from './settings-context';
export { is_remote, type AiSettings } from './settings';
