// Debounced change routing (see the header).
#include "watcher/routing.h"

#include <chrono>
#include <limits>
#include <string>
#include <utility>

#include "settings/input.h"
#include "watcher/paths.h"

namespace vesk::watcher {

namespace {

// Clamps at the maximum instead of wrapping: a wrapped sum would be small and make an entry with a
// huge window look due at once.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// Removes and returns the entries due by `now_ms`, in key order.
std::vector<std::pair<std::filesystem::path, DebounceState::Entry>> take_due(DebounceState& state,
                                                                             std::uint64_t now_ms) {
  // An entry is due once seen_ms + window_ms <= now_ms + 500. With the default window of 500, one
  // recorded at 1000 is due in the same call (1500 <= 1500); with a window of 2000 it would wait
  // for a call at 2500 or later.
  const std::uint64_t threshold = saturating_add(now_ms, 500);
  std::vector<std::pair<std::filesystem::path, DebounceState::Entry>> due;
  for (auto it = state.pending.begin(); it != state.pending.end();) {
    if (saturating_add(it->second.seen_ms, state.window_ms) <= threshold) {
      due.emplace_back(it->first, it->second);
      it = state.pending.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

}  // namespace

// Returns a copy so that the caller can loop over the roots without holding the lock while another
// thread changes the list.
std::vector<std::filesystem::path> WatchedRoots::all_copy() const {
  std::shared_lock lock(mutex);
  return all;
}

std::vector<std::filesystem::path> WatchedRoots::native_copy() const {
  std::shared_lock lock(mutex);
  return native;
}

std::uint64_t handler_now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A negative count cast to unsigned would become a huge time.
  if (since.count() < 0) return 0;
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::optional<store::SessionSource> session_source_of_root(const std::filesystem::path& root) {
  const std::string text = settings::display_path(root);
  // A substring test, so folders below a session root match too; a text holding both names counts
  // as Claude.
  if (text.find(".claude/projects") != std::string::npos) return store::SessionSource::Claude;
  if (text.find(".codex/sessions") != std::string::npos) return store::SessionSource::Codex;
  return std::nullopt;
}

void on_debounced_events(const ChangeRouter& router, DebounceResult result, std::uint64_t now_ms) {
  if (auto* errors = std::get_if<std::vector<WatchError>>(&result)) {
    router.send(Errors{std::move(*errors)});
    return;
  }
  const auto roots = router.roots->all_copy();
  for (const auto& event : std::get<std::vector<DebouncedEvent>>(result)) {
    for (const auto& path : event.paths) {
      const std::filesystem::path* owner = nullptr;
      for (const auto& root : roots) {
        if (path_starts_with(path, root)) {
          // The first match wins, so the list order decides between nested roots.
          owner = &root;
          break;
        }
      }
      if (owner == nullptr) continue;
      if (is_planning_folder(*owner)) {
        std::lock_guard lock(router.projects->mutex);
        // Keyed by the root, so many changed paths in one project leave one entry; a repeat
        // overwrites seen_ms and restarts its window.
        router.projects->pending.insert_or_assign(*owner, DebounceState::Entry{now_ms, std::nullopt});
        continue;
      }
      const auto source = session_source_of_root(*owner);
      if (!source) continue;
      std::lock_guard lock(router.sessions->mutex);
      if (has_jsonl_extension(path)) {
        router.sessions->pending.insert_or_assign(path, DebounceState::Entry{now_ms, source});
      }
    }
  }
  {
    // Runs even when this batch recorded nothing, so entries left by earlier batches still go out.
    // The lock is held while sending, so `send` must not call back into this handler.
    std::lock_guard lock(router.projects->mutex);
    for (auto& [folder, entry] : take_due(*router.projects, now_ms)) router.send(ProjectChanged{folder});
  }
  {
    std::lock_guard lock(router.sessions->mutex);
    for (auto& [file, entry] : take_due(*router.sessions, now_ms)) {
      // Entries recorded above carry a source; the fallback covers only one without.
      router.send(SessionFileChanged{file, entry.source.value_or(store::SessionSource::Claude)});
    }
  }
}

void on_debounced_events(const ChangeRouter& router, DebounceResult result) {
  on_debounced_events(router, std::move(result), handler_now_ms());
}

}  // namespace vesk::watcher
