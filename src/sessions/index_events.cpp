// SessionIndexEvent progress messages and the two session-index results.
#include "sessions/index_events.h"

#include <type_traits>

namespace vesk::sessions {

std::string_view tag(const SessionIndexEvent& event) {
  static constexpr std::string_view kTags[] = {"app",         "started",        "sourceStarted",
                                               "fileIndexed", "fileIndexError", "finished"};
  return kTags[event.index()];
}

std::string to_json(const SessionIndexEvent& event) {
  json::Writer w;
  w.begin_object();
  w.key("event").string(tag(event));
  w.key("data");
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, index_event::App>) {
          w.raw(events::to_json(e.event));
          return;
        } else {
          w.begin_object();
          if constexpr (std::is_same_v<T, index_event::Started>) {
            w.key("root_count").unsigned_integer(e.root_count);
          } else if constexpr (std::is_same_v<T, index_event::SourceStarted>) {
            w.key("source").string(e.source);
            w.key("root_path").string(e.root_path);
          } else if constexpr (std::is_same_v<T, index_event::FileIndexed>) {
            w.key("source").string(e.source);
            w.key("source_path").string(e.source_path);
            w.key("sessions_persisted").unsigned_integer(e.sessions_persisted);
            w.key("live_partial").boolean(e.live_partial);
          } else if constexpr (std::is_same_v<T, index_event::FileIndexError>) {
            w.key("source").string(e.source);
            w.key("source_path").string(e.source_path);
            w.key("message").string(e.message);
          } else {
            w.key("files_processed").unsigned_integer(e.files_processed);
            w.key("sessions_persisted").unsigned_integer(e.sessions_persisted);
            w.key("unmatched_count").unsigned_integer(e.unmatched_count);
            w.key("error_count").unsigned_integer(e.error_count);
          }
          w.end_object();
        }
      },
      event);
  w.end_object();
  return std::move(w).take();
}

void SessionIndexSummary::write(json::Writer& w) const {
  w.begin_object();
  w.key("root_count").unsigned_integer(root_count);
  w.key("files_processed").unsigned_integer(files_processed);
  w.key("sessions_persisted").unsigned_integer(sessions_persisted);
  w.key("unmatched_count").unsigned_integer(unmatched_count);
  w.key("error_count").unsigned_integer(error_count);
  w.end_object();
}

std::string SessionIndexSummary::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).take();
}

void ClearSessionIndexResult::write(json::Writer& w) const {
  w.begin_object();
  w.key("sessionsCleared").integer(sessions_cleared);
  w.key("indexStatesCleared").integer(index_states_cleared);
  w.end_object();
}

std::string ClearSessionIndexResult::to_json() const {
  json::Writer w;
  write(w);
  return std::move(w).take();
}

}  // namespace vesk::sessions
