// AppEvent names, the tagged form (no "data" key without payload) and the plain payloads emit_app_event sends.
#include "core/events.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::events {
namespace {

TEST(AppEvent, NamesTaggedFormsAndPlainPayloads) {
  struct Case {
    AppEvent event;
    // Three separate outputs are compared per event: event_name, to_json and plain_payload.
    std::string_view name, tagged, plain;
  };
  // The tag inside the JSON can differ from the emitted name: SettingsChanged is sent as
  // settings-changed but tagged settingsChanged. Field spelling differs as well, since SessionNew
  // writes project_id in the tagged form and projectId in the plain one. A SessionNew without a
  // project keeps the key and writes null in both forms.
  const Case cases[] = {
      {SettingsChanged{}, "settings-changed", R"({"event":"settingsChanged"})", "null"},
      {TrayNavigate{"/project/app-1a2b3c4d"}, "trayNavigate",
       R"({"event":"trayNavigate","data":{"route":"/project/app-1a2b3c4d"}})", R"({"route":"/project/app-1a2b3c4d"})"},
      {DailyActivityUpdated{}, "daily_activity_updated", R"({"event":"daily_activity_updated"})", "null"},
      {ProjectUpdated{"app-1a2b3c4d"}, "project:updated", R"({"event":"project:updated","data":{"id":"app-1a2b3c4d"}})",
       R"({"id":"app-1a2b3c4d"})"},
      {SessionNew{"claude:s1", "app-1a2b3c4d"}, "session:new",
       R"({"event":"session:new","data":{"id":"claude:s1","project_id":"app-1a2b3c4d"}})",
       R"({"id":"claude:s1","projectId":"app-1a2b3c4d"})"},
      {SessionNew{"codex:\"q\"", std::nullopt}, "session:new",
       R"({"event":"session:new","data":{"id":"codex:\"q\"","project_id":null}})",
       R"({"id":"codex:\"q\"","projectId":null})"},
      {WatcherStatusChanged{}, "watcher:status-changed", R"({"event":"watcher:status-changed"})", "null"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(event_name(c.event), c.name);
    EXPECT_EQ(to_json(c.event), c.tagged);
    EXPECT_EQ(plain_payload(c.event), c.plain);
  }
}

TEST(AppEvent, EmitBroadcastsThePlainPayloadAndSwallowsShellFailures) {
  std::vector<std::string> sent;
  // The emitter records the call first and then fails, so an entry in sent proves that the shell
  // was reached and that its error went no further than emit_app_event.
  EventEmitter emitter = [&](std::string_view name, std::string payload, EventTarget target) -> Result<void> {
    sent.push_back(std::string(name) + " " + payload + (target == EventTarget::Broadcast ? " broadcast" : " main"));
    return fail(AppError::io("window gone"));
  };
  emit_app_event(emitter, ProjectUpdated{"p-00000000"});
  emit_app_event(emitter, DailyActivityUpdated{});
  emit_app_event(EventEmitter{}, DailyActivityUpdated{});  // no shell: nothing happens
  // Two entries in call order show that the failure of the first emit does not hold back the
  // second, and that the empty emitter adds nothing.
  EXPECT_EQ(sent, (std::vector<std::string>{R"(project:updated {"id":"p-00000000"} broadcast)",
                                            "daily_activity_updated null broadcast"}));
}

}  // namespace
}  // namespace vesk::events
