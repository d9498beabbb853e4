// Every text the page shows, in one place. Texts in braces ({n}) are filled
// in by the small functions below; everything else is shown exactly as written.

export const PRODUCT_NAME = 'corvane';

/** Shown for an absent value. */
export const DASH = '—';

export const KIND_LABELS = {
  node: 'Node',
  python: 'Python',
  docker: 'Docker',
  ai_agent: 'Agente IA',
} as const;

/** Label of a row whose kind text is empty (an unknown kind shows its own text). */
export const UNKNOWN_KIND_LABEL = '?';

export const UNITS = {
  megabytes: ' MB',
  gigabytes: ' GB',
  percent: '%',
} as const;

export const uptime_hours = (h: number, m: number): string => `${h}h ${m}m`;
export const uptime_minutes = (m: number, s: number): string => `${m}m ${s}s`;
export const uptime_seconds = (s: number): string => `${s}s`;

export const COLUMN_HEADERS = {
  kind: 'tipo',
  project_command: 'projeto / comando',
  command: 'comando',
  pid: 'pid',
  ports: 'portas',
  cpu: 'cpu',
  mem: 'memória',
  uptime: 'ativo',
  actions: 'ações',
} as const;

export const list_error = (text: string): string => `Erro: ${text}`;

export const LOADING = 'carregando…';

export const EMPTY_LIST_TITLE = 'Nada rodando nesta máquina';
export const EMPTY_LIST_TEXT =
  'Nenhum processo Node, Python, Docker ou agente de IA foi encontrado. O dev-registry.json também está vazio.';

export const TAG_DUPLICATE = 'duplicado';
export const TAG_UNTRACKED = 'não rastreado';

/** Rejection text when the host installed no transport. */
export const BRIDGE_MISSING = 'ponte com o programa indisponível';

/** Rejection text when a reply does not have the shape of its command. */
export const invalid_reply = (command: string): string =>
  `resposta inválida de ${command}`;
