#include "inventory/registry_match.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <string>
#include <utility>

#include "inventory/folder_rules.h"

namespace corvane {

namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;

// Which of two candidate entries wins: the longer key as read, then the later entry.
class Ranking {
 public:
  explicit Ranking(const RegistryMap& registry) {
    key_bytes_.reserve(registry.size());
    for (const auto& entry : registry) key_bytes_.push_back(entry.first.size());
  }

  // The better of two entry indices (kNone for none).
  std::uint32_t better(std::uint32_t a, std::uint32_t b) const {
    if (a == kNone) return b;
    if (b == kNone) return a;
    if (key_bytes_[a] != key_bytes_[b]) return key_bytes_[a] > key_bytes_[b] ? a : b;
    return a > b ? a : b;
  }

 private:
  std::vector<std::size_t> key_bytes_;
};

// The children of trie states that are not the state right after their parent (see KeyAutomaton):
// (state, byte) to child, in an open-addressing table sized once for the keys of one run.
class BranchTable {
 public:
  void reset(std::size_t most) {
    std::size_t capacity = 16;
    while (capacity < 2 * most) capacity *= 2;
    slots_.assign(capacity, Slot{});
    mask_ = capacity - 1;
  }

  void insert(std::uint32_t state, unsigned char byte, std::uint32_t child) {
    const std::uint64_t key = slot_key(state, byte);
    std::size_t at = home(key);
    while (slots_[at].key != 0) at = (at + 1) & mask_;
    slots_[at] = Slot{key, child};
  }

  // The child, or 0.
  std::uint32_t find(std::uint32_t state, unsigned char byte) const {
    const std::uint64_t key = slot_key(state, byte);
    for (std::size_t at = home(key);; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return slots_[at].child;
      if (slots_[at].key == 0) return 0;
    }
  }

 private:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty (the root's children are not kept here, so no key is 0)
    std::uint32_t child = 0;
  };

  static std::uint64_t slot_key(std::uint32_t state, unsigned char byte) {
    return (std::uint64_t{state} << 8) | byte;
  }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

// The trie of some registry keys, normalised, with failure links. A state is the text from the
// root (state 0) to it, one byte per level. Each key that leaves the trie adds the rest of its
// text as a run of new states numbered one after the other, so within a run the child of a state
// is the next state, and only the first state of a run is looked up in the branch table (or in the
// root's table). Per state the trie keeps its byte, a bit, its failure link and its best entry: about
// nine bytes.
class KeyAutomaton {
 public:
  // Room for automata of up to `key_bytes` key bytes and `keys` keys, so that building one after
  // another reuses the same memory.
  void reserve(std::size_t key_bytes, std::size_t keys) {
    bytes_.reserve(key_bytes + 1);
    run_start_.reserve(key_bytes + 1);
    links_.reserve(key_bytes + 1);
    own_.reserve(keys);
  }

  // The automaton of the entries [first, last) of `registry`, in place of what it held.
  void build(const RegistryMap& registry, std::size_t first, std::size_t last, const Ranking& ranking) {
    bytes_.assign(1, '\0');
    run_start_.assign(1, true);
    root_children_.fill(0);
    branches_.reset(last - first);
    own_.clear();
    std::vector<Run> runs;
    runs.reserve(last - first);
    for (std::size_t i = first; i < last; ++i) {
      const std::string key = normalize_folder(registry[i].first);
      if (key.empty()) continue;  // never matches
      own_.emplace_back(add_key(key, runs), static_cast<std::uint32_t>(i));
    }
    // One best entry per state that ends keys: of equal keys the better.
    std::sort(own_.begin(), own_.end());
    std::size_t kept = 0;
    for (const auto& [state, entry] : own_) {
      if (kept > 0 && own_[kept - 1].first == state) {
        own_[kept - 1].second = ranking.better(own_[kept - 1].second, entry);
      } else {
        own_[kept++] = {state, entry};
      }
    }
    own_.resize(kept);
    link_failures(runs, ranking);
  }

  // The best entry whose key is `folder` (normalised) or a part of it that ends just before a
  // separator: the states on the folder's own path from the root, where the folder ends or a
  // separator follows.
  std::uint32_t folder_best(std::string_view folder, char separator, const Ranking& ranking) const {
    std::uint32_t best = kNone;
    std::uint32_t state = 0;
    for (std::size_t end = 1; end <= folder.size(); ++end) {
      state = child(state, static_cast<unsigned char>(folder[end - 1]));
      if (state == 0) break;
      if (end == folder.size() || folder[end] == separator) best = ranking.better(best, own(state));
    }
    return best;
  }

  // The best entry whose key occurs in `command` (normalised): after each byte the state is the
  // longest key prefix that ends there, and its best entry covers every key that ends there.
  std::uint32_t command_best(std::string_view command, const Ranking& ranking) const {
    std::uint32_t best = kNone;
    std::uint32_t state = 0;
    for (char c : command) {
      const auto byte = static_cast<unsigned char>(c);
      std::uint32_t next = child(state, byte);
      while (next == 0 && state != 0) {
        state = links_[state].fail;
        next = child(state, byte);
      }
      state = next;
      best = ranking.better(best, links_[state].best);
    }
    return best;
  }

 private:
  // States [start, start + length) added by one key, hanging from `parent`; `depth` is the depth of
  // the first.
  struct Run {
    std::uint32_t start;
    std::uint32_t depth;
    std::uint32_t length;
    std::uint32_t parent;
  };
  struct Link {
    std::uint32_t fail = 0;     // the longest proper suffix that is also a state
    std::uint32_t best = kNone;  // the best entry whose key ends here or at a suffix
  };

  // The child of `state` by `byte`, or 0 (the root is nobody's child).
  std::uint32_t child(std::uint32_t state, unsigned char byte) const {
    if (state == 0) return root_children_[byte];
    const std::size_t next = std::size_t{state} + 1;
    if (next < bytes_.size() && !run_start_[next] && static_cast<unsigned char>(bytes_[next]) == byte) {
      return static_cast<std::uint32_t>(next);
    }
    return branches_.find(state, byte);
  }

  // The best entry whose key ends exactly at `state`, or kNone.
  std::uint32_t own(std::uint32_t state) const {
    auto found = std::lower_bound(own_.begin(), own_.end(), std::pair<std::uint32_t, std::uint32_t>{state, 0});
    return found != own_.end() && found->first == state ? found->second : kNone;
  }

  // Adds `key` (not empty) and returns the state where it ends.
  std::uint32_t add_key(std::string_view key, std::vector<Run>& runs) {
    std::uint32_t state = 0;
    std::size_t depth = 0;
    for (; depth < key.size(); ++depth) {
      const std::uint32_t next = child(state, static_cast<unsigned char>(key[depth]));
      if (next == 0) break;
      state = next;
    }
    if (depth == key.size()) return state;
    const auto start = static_cast<std::uint32_t>(bytes_.size());
    const auto byte = static_cast<unsigned char>(key[depth]);
    runs.push_back(Run{start, static_cast<std::uint32_t>(depth + 1), static_cast<std::uint32_t>(key.size() - depth),
                       state});
    if (state == 0) {
      root_children_[byte] = start;
    } else {
      branches_.insert(state, byte, start);
    }
    bytes_.append(key.substr(depth));
    run_start_.resize(bytes_.size(), false);
    run_start_[start] = true;
    return static_cast<std::uint32_t>(bytes_.size() - 1);
  }

  // Breadth first, so that a state's failure target, which is shallower, is complete before it:
  // level by level, each run that reaches the level gives its one state there. The runs of a level
  // are taken in the order of their states (the order they were added in), so that each level
  // sweeps the arrays once from front to back.
  void link_failures(const std::vector<Run>& runs, const Ranking& ranking) {
    links_.assign(bytes_.size(), Link{});
    for (const auto& [state, entry] : own_) links_[state].best = entry;
    std::vector<std::uint32_t> by_depth(runs.size());
    std::iota(by_depth.begin(), by_depth.end(), 0u);
    std::stable_sort(by_depth.begin(), by_depth.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return runs[a].depth < runs[b].depth; });
    std::vector<std::uint32_t> active;  // the runs that reach the level, by their first state
    std::size_t next_run = 0;
    std::uint32_t depth = 0;
    while (next_run < by_depth.size() || !active.empty()) {
      depth = active.empty() ? runs[by_depth[next_run]].depth : depth + 1;
      const std::size_t old_runs = active.size();
      while (next_run < by_depth.size() && runs[by_depth[next_run]].depth == depth) active.push_back(by_depth[next_run++]);
      std::inplace_merge(active.begin(), active.begin() + static_cast<std::ptrdiff_t>(old_runs), active.end());
      std::size_t kept = 0;
      for (const std::uint32_t r : active) {
        const Run& run = runs[r];
        const std::uint32_t state = run.start + (depth - run.depth);
        const std::uint32_t parent = state == run.start ? run.parent : state - 1;
        std::uint32_t fail = 0;
        if (parent != 0) {
          const auto byte = static_cast<unsigned char>(bytes_[state]);
          std::uint32_t from = links_[parent].fail;
          fail = child(from, byte);
          while (fail == 0 && from != 0) {
            from = links_[from].fail;
            fail = child(from, byte);
          }
        }
        links_[state].fail = fail;
        links_[state].best = ranking.better(links_[state].best, links_[fail].best);
        if (state + 1 != run.start + run.length) active[kept++] = r;  // the run goes on below
      }
      active.resize(kept);
    }
  }

  std::string bytes_;            // bytes_[s]: the byte that leads to state s (none for the root)
  std::vector<bool> run_start_;  // s is the first state of a run: s - 1 is not its parent
  std::vector<Link> links_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> own_;  // (state, best entry whose key ends there), by state
  std::array<std::uint32_t, 256> root_children_{};
  BranchTable branches_;
};

}  // namespace

std::size_t default_group_key_bytes(const RegistryMap& registry) {
  std::size_t key_bytes = 0;
  for (const auto& entry : registry) key_bytes += entry.first.size();
  return std::max<std::size_t>(key_bytes / 3, std::size_t{256} << 10);
}

std::vector<std::optional<std::size_t>> match_registry(const RegistryMap& registry,
                                                       std::span<const RegistryQuery> queries, char separator) {
  return match_registry(registry, queries, separator, default_group_key_bytes(registry));
}

std::vector<std::optional<std::size_t>> match_registry(const RegistryMap& registry,
                                                       std::span<const RegistryQuery> queries, char separator,
                                                       std::size_t group_key_bytes) {
  std::vector<std::optional<std::size_t>> matched(queries.size());
  if (registry.empty()) return matched;

  // By pid: the first entry with the pid, found in the pids sorted with their places.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> by_pid;
  by_pid.reserve(registry.size());
  for (std::size_t i = 0; i < registry.size(); ++i) by_pid.emplace_back(registry[i].second.pid, static_cast<std::uint32_t>(i));
  std::sort(by_pid.begin(), by_pid.end());
  std::vector<std::size_t> pending;  // the queries that no pid matched
  for (std::size_t q = 0; q < queries.size(); ++q) {
    auto found = std::lower_bound(by_pid.begin(), by_pid.end(), std::pair<std::uint32_t, std::uint32_t>{queries[q].pid, 0});
    if (found != by_pid.end() && found->first == queries[q].pid) {
      matched[q] = found->second;
    } else {
      pending.push_back(q);
    }
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>>().swap(by_pid);
  if (pending.empty()) return matched;

  // By folder, else by command line: the best candidate over every run of keys.
  const Ranking ranking(registry);
  std::vector<std::uint32_t> by_folder(pending.size(), kNone);
  std::vector<std::uint32_t> by_command(pending.size(), kNone);
  // The groups of keys: each ends where the next key would take it past group_key_bytes.
  std::vector<std::size_t> group_ends;
  std::size_t most_bytes = 0;
  std::size_t most_keys = 0;
  for (std::size_t first = 0; first < registry.size();) {
    std::size_t last = first + 1;
    std::size_t group_bytes = registry[first].first.size();
    while (last < registry.size() && group_bytes + registry[last].first.size() <= group_key_bytes) {
      group_bytes += registry[last++].first.size();
    }
    group_ends.push_back(last);
    most_bytes = std::max(most_bytes, group_bytes);
    most_keys = std::max(most_keys, last - first);
    first = last;
  }
  KeyAutomaton automaton;
  automaton.reserve(most_bytes, most_keys);
  std::size_t first = 0;
  for (const std::size_t last : group_ends) {
    automaton.build(registry, first, last, ranking);
    for (std::size_t k = 0; k < pending.size(); ++k) {
      const RegistryQuery& query = queries[pending[k]];
      if (query.cwd) {
        by_folder[k] = ranking.better(by_folder[k], automaton.folder_best(normalize_folder(*query.cwd), separator, ranking));
      }
      // Once a key fits the folder, the command line plays no part.
      if (by_folder[k] == kNone) {
        by_command[k] = ranking.better(by_command[k], automaton.command_best(normalize_folder(query.command_line), ranking));
      }
    }
    first = last;
  }
  for (std::size_t k = 0; k < pending.size(); ++k) {
    const std::uint32_t best = by_folder[k] != kNone ? by_folder[k] : by_command[k];
    if (best != kNone) matched[pending[k]] = best;
  }
  return matched;
}

}  // namespace corvane
