// The progress messages of index_sessions (SessionIndexEvent), its result (SessionIndexSummary, the one result
// with snake_case keys, kept so because the page reads it that way) and the result of clear_session_index.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/events.h"
#include "core/json_writer.h"

namespace vesk::sessions {

namespace index_event {
// An AppEvent passed on the channel instead of being broadcast; data is its tagged form.
struct App {
  events::AppEvent event;
  friend bool operator==(const App&, const App&) = default;
};
struct Started {
  std::uint64_t root_count = 0;
  friend bool operator==(const Started&, const Started&) = default;
};
struct SourceStarted {
  std::string source;  // "claude" or "codex"
  std::string root_path;
  friend bool operator==(const SourceStarted&, const SourceStarted&) = default;
};
struct FileIndexed {
  std::string source;
  std::string source_path;
  std::uint64_t sessions_persisted = 0;
  bool live_partial = false;
  friend bool operator==(const FileIndexed&, const FileIndexed&) = default;
};
struct FileIndexError {
  std::string source;
  std::string source_path;
  std::string message;
  friend bool operator==(const FileIndexError&, const FileIndexError&) = default;
};
struct Finished {
  std::uint64_t files_processed = 0;
  std::uint64_t sessions_persisted = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t error_count = 0;
  friend bool operator==(const Finished&, const Finished&) = default;
};
}  // namespace index_event

using SessionIndexEvent = std::variant<index_event::App, index_event::Started, index_event::SourceStarted,
                                       index_event::FileIndexed, index_event::FileIndexError, index_event::Finished>;

// "app", "started", "sourceStarted", "fileIndexed", "fileIndexError", "finished".
std::string_view tag(const SessionIndexEvent& event);
// {"event":tag,"data":{...}}; for "app" data is the AppEvent's tagged form.
std::string to_json(const SessionIndexEvent& event);

struct SessionIndexSummary {
  std::uint64_t root_count = 0;
  std::uint64_t files_processed = 0;
  std::uint64_t sessions_persisted = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t error_count = 0;

  // {"root_count":…,"files_processed":…,"sessions_persisted":…,"unmatched_count":…,"error_count":…}
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const SessionIndexSummary&, const SessionIndexSummary&) = default;
};

struct ClearSessionIndexResult {
  std::int64_t sessions_cleared = 0;      // rows deleted from sessions
  std::int64_t index_states_cleared = 0;  // rows deleted from session_index_state

  // {"sessionsCleared":…,"indexStatesCleared":…}
  void write(json::Writer& w) const;
  std::string to_json() const;
  friend bool operator==(const ClearSessionIndexResult&, const ClearSessionIndexResult&) = default;
};

}  // namespace vesk::sessions
