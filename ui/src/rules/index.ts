// The list rules: pure functions from the process list, the protected list
// and the view settings to what the page shows. None keeps state or changes
// its input.

export { normalize_command, short_command, type ShortCommand } from './command';
export { derive_list_view, list_deriver, type ListView, type ViewSettings } from './derive';
export { newest_of, redundant_ids, redundant_in_view, same_command_list } from './duplicates';
export { filter_rows } from './filter';
export { duplicate_key, folder_key, group_display_name, identity, normalize_folder } from './folder';
export {
  cpu_bar_width,
  cpu_colour,
  format_cpu,
  format_memory,
  format_uptime,
  pid_text,
  uptime_next_change,
  uptime_text,
} from './format';
export { DEFAULT_GROUP_SORT, build_groups, groups_of_sorted, type Group, type GroupSort } from './groups';
export { KIND_ORDER, is_kind, kind_rank, kind_style, type KindStyle } from './kinds';
export {
  folder_is_protected,
  pid_is_protected,
  protected_index,
  row_is_protected,
  type ProtectedIndex,
} from './protected';
export {
  DEFAULT_SORT_COLUMN,
  DEFAULT_SORT_DIRECTION,
  row_compare,
  sort_rows,
  type SortColumn,
  type SortDirection,
} from './sort';
export { keep_unchanged_rows, same_but_figures, same_fields, same_processes } from './reuse';
export { build_tree, type TreeEntry } from './tree';
export { locale_compare, path_base, split_ws, trim_ws } from './text';
