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

// --- AI adviser panel and AI settings -------------------------------------

export const AI_PANEL_TITLE = 'Consultor de limpeza';
export const AI_LOCAL_MODEL_LINE = 'modo local · heurística embutida (sem chave configurada)';
export const ai_remote_model_line = (provider: string, model: string): string => `${provider} · ${model}`;
export const AI_INTRO_REMOTE =
  'Manda o inventário de processos (pasta, comando, portas, CPU, memória, tempo ativo) e recebe de volta o que é seguro encerrar.';
export const AI_INTRO_LOCAL =
  'Sem chave de API, a análise roda por heurística local: duplicados, órfãos sem porta, containers com estado e agentes em execução.';
export const ai_run = (n: number): string => `analisar ${n} processos`;
export const AI_RUN_AGAIN = 'analisar de novo';
export const AI_CONFIGURE_KEY = 'configurar chave de API';
export const ai_running_remote = (model: string): string => `consultando ${model}…`;
export const AI_RUNNING_LOCAL = 'cruzando duplicados, portas e tempo ativo…';
export const AI_SETTINGS_BUTTON = '⚙';
export const AI_CLOSE = '✕';
export const AI_KILL_ONE = 'matar';
export const AI_KILL_MARKED = 'matar marcados';
export const AI_CHECK = '✓';
export const ai_pid = (pid: number): string => `PID ${pid}`;
export const ai_item_line = (folder: string, memory: string, cpu: string): string =>
  `${folder} · ${memory} · ${cpu}%`;
export const ai_item_ports = (ports: readonly number[]): string => ` · :${ports.join(' :')}`;
export const ai_marked_count = (n: number): string =>
  n === 1 ? `${n} processo marcado` : `${n} processos marcados`;
export const ai_frees = (memory: string): string => `libera ${memory}`;

/** Section title and tally label of each verdict. */
export const AI_VERDICT_TEXTS = {
  safe: { section: 'pode matar', tally: 'seguro' },
  careful: { section: 'cuidado', tally: 'cuidado' },
  keep: { section: 'não matar', tally: 'manter' },
} as const;

/** Reasons of the local rule set, in rule order. */
export const AI_LOCAL_REASONS = {
  redundant: (newest_pid: string): string =>
    `Instância redundante do mesmo comando nesta pasta. A mais recente (PID ${newest_pid}) já está servindo — esta só está prendendo porta e memória.`,
  orphan:
    'Processo auxiliar órfão: sem portas, sem CPU e fora de qualquer projeto do registry. Sobrou de uma sessão anterior.',
  agent: 'Agente de IA ativo. Pode estar no meio de uma tarefa — matar descarta o contexto da sessão.',
  container:
    'Container com estado. Encerrar por SIGKILL pode deixar conexões abertas e migrações pela metade — use docker stop se precisar.',
  busy: (cpu: string): string =>
    `Consumindo ${cpu}% de CPU: está trabalhando de verdade agora, não é sobra de sessão.`,
  untracked:
    'Não rastreado pelo registry — não há como saber qual comando original o iniciou. Confira as portas antes.',
  only_one: 'Único processo desse tipo na pasta. Provavelmente é o dev server que você está usando.',
} as const;

export const AI_SETTINGS_TITLE = 'Consultor de IA';
export const AI_SETTINGS_PROVIDER = 'provedor';
export const AI_SETTINGS_KEY = 'chave de api';
export const AI_SETTINGS_KEY_NOTE =
  'Guardada localmente na sua máquina. Nunca sai daqui a não ser na chamada ao provedor escolhido.';
export const AI_SETTINGS_MODEL = 'modelo';
export const AI_SENT_TITLE = 'O que é enviado ao modelo';
export const AI_SENT_LINES = [
  'pasta do projeto · comando · PID',
  'portas em escuta · CPU% · memória',
  'tempo ativo · rastreado no registry',
] as const;
export const ai_sent_rows = (n: number): string => `${n} linhas de inventário por análise`;
export const AI_NEVER_SENT =
  'Nunca é enviado: conteúdo de arquivos, código-fonte, variáveis de ambiente ou o corpo dos logs.';
export const AI_CLEAR_KEY = 'apagar chave';
export const AI_CANCEL = 'cancelar';
export const AI_SAVE = 'salvar';
export const AI_TOAST_CONNECTED = 'consultor conectado';
export const AI_TOAST_LOCAL = 'usando análise local';

/** Provider cards: name and note; the key hint is the key prefix and "…". */
export const AI_PROVIDER_TEXTS = {
  openrouter: { name: 'OpenRouter', note: '1 chave, vários modelos', key_hint: 'sk-or-…' },
  openai: { name: 'OpenAI', note: 'api.openai.com', key_hint: 'sk-…' },
  demo: { name: 'Modo local', note: 'heurística, sem rede', key_hint: '' },
} as const;
// --- end of AI adviser panel and AI settings ------------------------------

// ---------------------------------------------------------------------------
// Kill flow, confirmation dialog, detail drawer, log view, kill history.
// ---------------------------------------------------------------------------

/** {n} with the singular word when n is 1, else the plural. */
const count_of = (n: number, one: string, many: string): string => `${n} ${n === 1 ? one : many}`;

export const kill_protected_toast = (key: string): string =>
  `${key} está protegido — remova a proteção para matar`;
/** Toast for a row whose kind the back end does not stop (it would refuse the whole request). */
export const kill_unknown_kind_toast = (key: string, kind: string): string =>
  `${key}: tipo "${kind}" desconhecido — não dá para matar daqui`;
export const KILL_NOTHING = 'nada a matar aqui';
export const kill_body = (n: number, folders: number, memory: string): string =>
  `SIGKILL em ${count_of(n, 'processo', 'processos')} · ${count_of(folders, 'pasta', 'pastas')} · libera ${memory}. Trabalho não salvo nesses terminais é perdido.`;
export const kill_item_detail = (pid: string, key: string): string => `PID ${pid} · ${key}`;
export const kill_more = (count: number): string => `+ ${count} outros`;
export const KILL_CANCEL = 'cancelar';
/** Every target the back end was sent was stopped; n counts them. */
export const kill_done_toast = (n: number): string =>
  n === 1 ? `${n} processo encerrado` : `${n} processos encerrados`;
/** Some targets were not stopped: how many of those sent, and the first reason given. */
export const kill_failed_toast = (failed: number, sent: number, reason: string | null): string =>
  `${failed} de ${sent} não ${failed === 1 ? 'encerrado' : 'encerrados'}${reason === null ? '' : `: ${reason}`}`;
export const KILL_NO_REASON = 'sem motivo informado';
/** A line of the failed kill toast's tooltip: the target and the back end's whole text. */
export const kill_failure_line = (name: string, pid: string, error: string): string =>
  `${name} (PID ${pid}): ${error === '' ? KILL_NO_REASON : error}`;

/** Title and confirming button of each caller of the kill flow. */
export const KILL_CALLER_TEXTS = {
  selection: (n: number) => ({
    title: n === 1 ? 'Matar o processo selecionado?' : `Matar ${n} selecionados?`,
    button: 'matar selecionados',
  }),
  filtered: (n: number) => ({
    title: n === 1 ? 'Matar 1 processo?' : `Matar ${n} processos?`,
    button: `matar ${n}`,
  }),
  duplicates: (n: number) => ({
    title: n === 1 ? 'Matar 1 instância redundante?' : `Matar ${n} instâncias redundantes?`,
    button: 'matar duplicados',
  }),
  row: (command: string, pid: string) => ({
    title: `Matar ${command}?`,
    button: `matar PID ${pid}`,
  }),
  group: (key: string, n: number) => ({
    title: `Matar tudo em ${key}?`,
    button: `matar ${count_of(n, 'processo', 'processos')}`,
  }),
  group_keep_newest: (key: string, n: number) => ({
    title: `Manter só a instância mais recente de ${key}?`,
    button: `matar ${count_of(n, 'duplicado', 'duplicados')}`,
  }),
  drawer: (pid: string) => ({
    title: `Matar processo ${pid}?`,
    button: `matar PID ${pid}`,
  }),
  drawer_keep_newest: (key: string, n: number) => ({
    title: `Manter só o mais recente em ${key}?`,
    button: `matar ${count_of(n, 'duplicado', 'duplicados')}`,
  }),
  recommended: (p: number) => ({
    title: p === 1 ? 'Matar processo recomendado?' : `Matar ${p} processos recomendados?`,
    button: `matar ${p}`,
  }),
} as const;

export const DRAWER = {
  close: '✕',
  close_label: 'fechar',
  registered: '· registrado no dev-registry',
  untracked: '· não rastreado',
  command: 'comando',
  pid: 'pid',
  cpu: 'cpu',
  memory: 'memória',
  age: 'ativo há',
  log: 'log',
  log_present: '.dev-registry.log',
  log_absent: 'sem log',
  ports: 'portas escutando',
  no_ports: 'nenhuma porta em escuta',
  open_port: 'abrir ↗',
  view_log: 'ver log ao vivo',
  open_folder: 'abrir pasta',
  open_terminal: 'terminal aqui',
  keep_newest: 'manter só a mais recente',
} as const;
export const drawer_kill_button = (pid: string): string => `matar processo ${pid}`;
export const drawer_dup_heading = (n: number): string => `⚠ ${n}ª instância do mesmo comando nesta pasta`;
export const drawer_dup_text = (n: number, command: string, key: string, pid: string, port: string): string =>
  `Há ${n} processos rodando "${command}" em ${key}. A mais recente é o PID ${pid} na porta ${port}.`;

export const LOG_VIEW = {
  following: 'tail -f · seguindo',
  empty: '(log vazio)',
  waiting: 'esperando novas linhas…',
  /** The accessible name of the lines' scrolling region. */
  lines_label: 'linhas do log',
} as const;
export const log_title = (key: string, command: string): string => `${key} · ${command}`;
export const log_error = (text: string): string => `Erro ao ler log: ${text}`;
export const log_footer = (count: number, pid: string): string => `${count} linhas · PID ${pid}`;

export const HISTORY = {
  title: 'Histórico de kills',
  empty: 'nenhum processo foi morto ainda nesta sessão',
} as const;
export const history_summary = (count: number, total: string): string =>
  `${count} entradas · ${total} liberados no total`;
export const history_detail = (folder: string, pid: string, memory: string): string =>
  `${folder} · PID ${pid} · ${memory}`;
// --- end of kill flow, drawer, log view and kill history -------------------

// ---------------------------------------------------------------------------
// Main screen and process table.
// ---------------------------------------------------------------------------

export const TITLEBAR = {
  minimize: '—',
  minimize_label: 'Minimizar',
  maximize: '□',
  maximize_label: 'Maximizar',
  close: '✕',
  close_label: 'Ocultar na bandeja do sistema',
  close_tooltip: 'Ocultar na bandeja. Para encerrar, use Sair no ícone ao lado do relógio.',
} as const;
export const version_text = (version: string): string => `v${version}`;

export const TOOLBAR = {
  search_mark: '/',
  search_placeholder: 'pasta, comando, porta ou PID',
  ai: 'analisar com IA',
  history: '🕑',
  history_tooltip: 'histórico de kills',
  settings: '⚙',
  settings_tooltip: 'configurar IA',
  auto: 'auto 4s',
} as const;

export const PROFILES = {
  label: 'perfis',
  remove: '✕',
  remove_tooltip: 'remover perfil',
  save_current: '+ salvar filtro atual',
  name_placeholder: 'nome do perfil',
  save: 'salvar',
} as const;
export const profile_applied = (name: string): string => `perfil "${name}" aplicado`;
export const profile_saved = (name: string): string => `perfil "${name}" salvo`;

export const VIEW_ROW = {
  grouped: 'por pasta',
  flat: 'lista plana',
  group_sort: 'ordenar grupos',
  sort_weight: 'memória',
  sort_cpu: 'cpu',
  sort_count: 'mais processos',
  sort_name: 'nome',
  collapse_all: 'minimizar todos',
  expand_all: 'maximizar todos',
  select_all: 'selecionar todos',
  deselect_all: 'deselecionar todos',
  pill_kill: 'matar',
  pill_clear: '✕',
} as const;
export const selection_pill = (n: number, memory: string): string => `${n} selecionados · ${memory}`;
export const kill_filtered = (n: number): string => `matar filtrados (${n})`;
export const kill_all = (n: number): string => `matar todos (${n})`;

export const DUP_BANNER_MARK = '!';
export const dup_banner_title = (f: number): string =>
  f === 1 ? `${f} pasta com instâncias duplicadas da mesma app` : `${f} pastas com instâncias duplicadas da mesma app`;
export const dup_banner_body = (n: number, memory: string): string =>
  `${n} ${n === 1 ? 'processo repete' : 'processos repetem'} um comando que já está rodando · prendendo ${memory}`;
export const DUP_SELECT = 'selecionar duplicados';
export const dup_kill = (n: number): string => `matar ${n}`;
export const duplicates_selected = (n: number): string => `${n} duplicado(s) selecionado(s)`;

export const EMPTY_FILTER_GLYPH = '0';
export const EMPTY_FILTER_TITLE = 'Nenhum processo bate com o filtro';
export const empty_filter_text = (n: number): string =>
  `Ajuste a busca ou remova os chips de categoria para ver os ${n} processos ativos.`;
export const EMPTY_FILTER_CLEAR = 'limpar filtros';
export const EMPTY_LIST_GLYPH = '∅';

export const status_left = (n: number, f: number, memory: string): string => `${n} processos · ${f} pastas · ${memory}`;
export const status_right = (r: number, u: number, d: number): string =>
  `${r} registrados · ${u} órfãos · ${d} duplicados`;
export const STATUS_LIVE = 'atualizado agora';
export const STATUS_PAUSED = 'auto-refresh pausado';

export const GROUP = {
  expanded: '▼',
  collapsed: '▶',
  checked: '✓',
  partial: '–',
  keep_newest: 'manter só a mais recente',
  open_folder: '◱',
  open_folder_tooltip: 'abrir pasta',
  terminal: '>_',
  terminal_tooltip: 'terminal na pasta',
  locked: '🔒',
  locked_tooltip: 'remover proteção da pasta',
  unlocked: '🔓',
  unlocked_tooltip: 'proteger pasta (nunca matar)',
} as const;
export const group_badge = (count: number, label: string): string => `${count}× ${label}`;
export const group_dup_badge = (n: number): string => `⚠ ${n} duplicada(s)`;
export const group_dup_toast = (n: number, key: string): string => `${n} duplicado(s) selecionado(s) em ${key}`;
export const group_totals = (cpu: string, n: number): string => `${cpu}% cpu · ${n} proc`;
export const group_kill = (n: number): string => `matar ${n} da pasta`;

export const ROW = {
  checked: '✓',
  corner: '└',
  locked: '🔒',
  locked_tooltip: 'remover proteção',
  unlocked: '🔓',
  unlocked_tooltip: 'proteger (nunca matar)',
  terminal: '>_',
  terminal_tooltip: 'terminal',
  open_folder: '◱',
  open_folder_tooltip: 'abrir pasta',
  log: '☰',
  log_tooltip: 'ver log',
  kill: '✕',
  kill_tooltip: 'matar',
  kill_protected_tooltip: 'protegido — remova a proteção para matar',
} as const;
export const child_count_text = (n: number): string => `+${n}`;
export const port_url = (port: number): string => `http://localhost:${port}`;

export const PROTECT_TOASTS = {
  pid_removed: 'proteção removida',
  pid_added: 'processo protegido',
  folder_removed: 'proteção da pasta removida',
  folder_added: 'pasta protegida',
} as const;

export const SORT_MARK = { asc: ' ↑', desc: ' ↓' } as const;

/** Accessible names of the selection boxes (they show only "✓" or "–"). */
export const SELECT_ROW_LABEL = 'selecionar';
export const SELECT_GROUP_LABEL = 'selecionar a pasta';
export const SELECT_ALL_ROWS_LABEL = 'selecionar todas as linhas';
// --- end of main screen and process table ---------------------------------
