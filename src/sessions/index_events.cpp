// SessionIndexEvent progress messages and the two session-index results, written from their field tables.
#include "sessions/index_events.h"

namespace vesk::sessions {

std::string_view tag(const SessionIndexEvent& event) {
  return json::tag(event);
}

std::string to_json(const SessionIndexEvent& event) {
  // An "app" message carries the AppEvent's whole tagged form as its data, which no table can say.
  if (const auto* app = std::get_if<index_event::App>(&event)) {
    json::Writer w;
    w.begin_object().key(json::kTagKey).string(tag(event)).key(json::kDataKey).raw(events::to_json(app->event));
    w.end_object();
    return std::move(w).take();
  }
  return json::tagged_text(event);
}

std::string SessionIndexSummary::to_json() const {
  return json::to_text(*this);
}

std::string ClearSessionIndexResult::to_json() const {
  return json::to_text(*this);
}

}  // namespace vesk::sessions
