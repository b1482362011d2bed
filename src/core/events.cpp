// AppEvent names and the two JSON forms (tagged and plain payload), written from the field tables (events.h).
#include "core/events.h"

#include <type_traits>

namespace vesk::events {

std::string_view tag(const AppEvent& event) {
  return json::tag(event);
}

std::string_view event_name(const AppEvent& event) {
  // This name differs from the table's tag "settingsChanged", so it needs a case of its own; the
  // other alternatives are delivered under their tag.
  if (std::holds_alternative<SettingsChanged>(event)) return "settings-changed";
  return tag(event);
}

std::string to_json(const AppEvent& event) {
  return json::tagged_text(event);
}

std::string plain_payload(const AppEvent& event) {
  return std::visit(
      [](const auto& e) -> std::string {
        using T = std::decay_t<decltype(e)>;
        // json_table(Of<SessionNew>) would write project_id, so the camelCase table is passed
        // explicitly.
        if constexpr (std::is_same_v<T, SessionNew>) {
          return json::to_text(e, kSessionNewPayload);
        } else if constexpr (json::table_of<T>().size() == 0) {
          // to_text would print {} for a record without fields; the plain form is null.
          return "null";
        } else {
          return json::to_text(e);
        }
      },
      event);
}

void emit_app_event(const EventEmitter& emit, const AppEvent& event) {
  // Calling an empty std::function throws std::bad_function_call, so without an emitter the event
  // is dropped here.
  if (!emit) return;
  (void)emit(event_name(event), plain_payload(event), EventTarget::Broadcast);
}

}  // namespace vesk::events
