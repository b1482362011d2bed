// AppEvent names and the two JSON forms (tagged and plain payload).
#include "core/events.h"

#include <type_traits>

#include "core/json_writer.h"

namespace vesk::events {

namespace {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string_view tag(const AppEvent& event) {
  return std::visit(Overloaded{
                        [](const SettingsChanged&) -> std::string_view { return "settingsChanged"; },
                        [](const TrayNavigate&) -> std::string_view { return "trayNavigate"; },
                        [](const DailyActivityUpdated&) -> std::string_view { return "daily_activity_updated"; },
                        [](const ProjectUpdated&) -> std::string_view { return "project:updated"; },
                        [](const SessionNew&) -> std::string_view { return "session:new"; },
                        [](const WatcherStatusChanged&) -> std::string_view { return "watcher:status-changed"; },
                    },
                    event);
}

std::string_view event_name(const AppEvent& event) {
  if (std::holds_alternative<SettingsChanged>(event)) return "settings-changed";
  return tag(event);
}

std::string to_json(const AppEvent& event) {
  json::Writer w;
  w.begin_object();
  w.key("event").string(tag(event));
  std::visit(Overloaded{
                 [](const SettingsChanged&) {},
                 [&](const TrayNavigate& e) {
                   w.key("data").begin_object();
                   w.key("route").string(e.route);
                   w.end_object();
                 },
                 [](const DailyActivityUpdated&) {},
                 [&](const ProjectUpdated& e) {
                   w.key("data").begin_object();
                   w.key("id").string(e.id);
                   w.end_object();
                 },
                 [&](const SessionNew& e) {
                   w.key("data").begin_object();
                   w.key("id").string(e.id);
                   w.key("project_id").string_or_null(e.project_id);
                   w.end_object();
                 },
                 [](const WatcherStatusChanged&) {},
             },
             event);
  w.end_object();
  return std::move(w).take();
}

std::string plain_payload(const AppEvent& event) {
  json::Writer w;
  std::visit(Overloaded{
                 [&](const SettingsChanged&) { w.null(); },
                 [&](const TrayNavigate& e) {
                   w.begin_object();
                   w.key("route").string(e.route);
                   w.end_object();
                 },
                 [&](const DailyActivityUpdated&) { w.null(); },
                 [&](const ProjectUpdated& e) {
                   w.begin_object();
                   w.key("id").string(e.id);
                   w.end_object();
                 },
                 [&](const SessionNew& e) {
                   w.begin_object();
                   w.key("id").string(e.id);
                   w.key("projectId").string_or_null(e.project_id);
                   w.end_object();
                 },
                 [&](const WatcherStatusChanged&) { w.null(); },
             },
             event);
  return std::move(w).take();
}

void emit_app_event(const EventEmitter& emit, const AppEvent& event) {
  if (!emit) return;
  (void)emit(event_name(event), plain_payload(event), EventTarget::Broadcast);
}

}  // namespace vesk::events
