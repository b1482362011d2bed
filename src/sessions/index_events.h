// The progress messages of index_sessions (SessionIndexEvent), its result (SessionIndexSummary, the one result
// with snake_case keys, kept so because the page reads it that way) and the result of clear_session_index.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "core/events.h"
#include "core/json_fields.h"

namespace vesk::sessions {

namespace index_event {
// An AppEvent passed on the channel instead of being broadcast; data is its tagged form.
struct App {
  events::AppEvent event;
  friend bool operator==(const App&, const App&) = default;
};
// No fields: its data is the AppEvent's own tagged form, which to_json writes by hand.
constexpr auto json_table(json::Of<App>) {
  return json::record<App>("app");
}
struct Started {
  std::uint64_t root_count = 0;
  friend bool operator==(const Started&, const Started&) = default;
};
constexpr auto json_table(json::Of<Started>) {
  return json::record<Started>("started", json::field("root_count", &Started::root_count));
}
struct SourceStarted {
  std::string source;  // "claude" or "codex"
  std::string root_path;
  friend bool operator==(const SourceStarted&, const SourceStarted&) = default;
};
constexpr auto json_table(json::Of<SourceStarted>) {
  return json::record<SourceStarted>("sourceStarted", json::field("source", &SourceStarted::source),
                                     json::field("root_path", &SourceStarted::root_path));
}
struct FileIndexed {
  std::string source;
  std::string source_path;
  std::uint64_t sessions_persisted = 0;
  bool live_partial = false;
  friend bool operator==(const FileIndexed&, const FileIndexed&) = default;
};
constexpr auto json_table(json::Of<FileIndexed>) {
  return json::record<FileIndexed>("fileIndexed", json::field("source", &FileIndexed::source),
                                   json::field("source_path", &FileIndexed::source_path),
                                   json::field("sessions_persisted", &FileIndexed::sessions_persisted),
                                   json::field("live_partial", &FileIndexed::live_partial));
}
struct FileIndexError {
  std::string source;
  std::string source_path;
  std::string message;
  friend bool operator==(const FileIndexError&, const FileIndexError&) = default;
};
constexpr auto json_table(json::Of<FileIndexError>) {
  return json::record<FileIndexError>("fileIndexError", json::field("source", &FileIndexError::source),
                                      json::field("source_path", &FileIndexError::source_path),
                                      json::field("message", &FileIndexError::message));
}
struct Finished {
  std::uint64_t files_processed = 0;
  std::uint64_t sessions_persisted = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t error_count = 0;
  friend bool operator==(const Finished&, const Finished&) = default;
};
constexpr auto json_table(json::Of<Finished>) {
  return json::record<Finished>("finished", json::field("files_processed", &Finished::files_processed),
                                json::field("sessions_persisted", &Finished::sessions_persisted),
                                json::field("unmatched_count", &Finished::unmatched_count),
                                json::field("error_count", &Finished::error_count));
}
}  // namespace index_event

using SessionIndexEvent = std::variant<index_event::App, index_event::Started, index_event::SourceStarted,
                                       index_event::FileIndexed, index_event::FileIndexError, index_event::Finished>;

// The variant's table name: "app", "started", "sourceStarted", "fileIndexed", "fileIndexError", "finished".
std::string_view tag(const SessionIndexEvent& event);
// {"event":tag,"data":{...}}; for "app" data is the AppEvent's tagged form.
std::string to_json(const SessionIndexEvent& event);

struct SessionIndexSummary {
  std::uint64_t root_count = 0;
  std::uint64_t files_processed = 0;
  std::uint64_t sessions_persisted = 0;
  std::uint64_t unmatched_count = 0;
  std::uint64_t error_count = 0;

  std::string to_json() const;
  friend bool operator==(const SessionIndexSummary&, const SessionIndexSummary&) = default;
};
constexpr auto json_table(json::Of<SessionIndexSummary>) {
  using S = SessionIndexSummary;
  return json::record<S>(
      "SessionIndexSummary", json::field("root_count", &S::root_count),
      json::field("files_processed", &S::files_processed), json::field("sessions_persisted", &S::sessions_persisted),
      json::field("unmatched_count", &S::unmatched_count), json::field("error_count", &S::error_count));
}

struct ClearSessionIndexResult {
  std::int64_t sessions_cleared = 0;      // rows deleted from sessions
  std::int64_t index_states_cleared = 0;  // rows deleted from session_index_state

  std::string to_json() const;
  friend bool operator==(const ClearSessionIndexResult&, const ClearSessionIndexResult&) = default;
};
constexpr auto json_table(json::Of<ClearSessionIndexResult>) {
  using C = ClearSessionIndexResult;
  return json::record<C>("ClearSessionIndexResult", json::field("sessionsCleared", &C::sessions_cleared),
                         json::field("indexStatesCleared", &C::index_states_cleared));
}

}  // namespace vesk::sessions
