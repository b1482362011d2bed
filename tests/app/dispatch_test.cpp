// The dispatcher from call to answer envelope: name matching, the state check, argument rejections with their
// exact texts, AppError objects, progress channels, and the permission set and wire forms the shell relies on.
#include "app/dispatch.h"

#include <thread>

#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "store/connection.h"

namespace vesk::dispatch {
namespace {

using app::testing_support::boot;
using app::testing_support::DispatchHarness;
using app::testing_support::TempHome;

nlohmann::json parse(const std::string& envelope) {
  return nlohmann::json::parse(envelope);
}

class DispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto state = boot(runtime, temp);
    ASSERT_TRUE(state) << state.error().debug();
    harness.dispatcher().manage(std::move(*state));
  }

  Runtime runtime{2, 4};
  TempHome temp;
  DispatchHarness harness{runtime};
};

TEST_F(DispatchTest, NamesMatchExactlyAndCaseSensitively) {
  for (const char* name : {"get_Settings", "GET_SETTINGS", "get_settings ", "plugin:app|version", ""}) {
    EXPECT_EQ(harness.call(name), "<not handled>") << name;
  }
  for (auto name : program_commands()) EXPECT_NE(harness.call(std::string(name)), "<not handled>") << name;
}

TEST_F(DispatchTest, BootStatusAndSettingsAnswer) {
  auto status = parse(harness.call("get_boot_status"));
  ASSERT_TRUE(status.contains("ok")) << status;
  EXPECT_EQ(status["ok"]["cacheReady"], true);
  EXPECT_EQ(status["ok"]["walEnabled"], true);
  EXPECT_EQ(status["ok"]["migrationsApplied"], 12);
  EXPECT_EQ(status["ok"]["settingsInitialized"], true);
  EXPECT_EQ(status["ok"]["cachePath"], temp.cache.string());
  EXPECT_EQ(status["ok"]["appDataDir"], temp.app_data.string());
  // The same value for the life of the process.
  EXPECT_EQ(harness.call("get_boot_status"), harness.call("get_boot_status"));

  auto settings = parse(harness.call("get_settings"));
  ASSERT_TRUE(settings.contains("ok")) << settings;
  EXPECT_EQ(settings["ok"]["scanRoots"], nlohmann::json::array({"~/Documents"}));
  EXPECT_EQ(settings["ok"]["trayBarSort"], "recent_activity");
}

TEST_F(DispatchTest, ConcurrentCallsAllAnswer) {
  std::vector<std::thread> callers;
  std::vector<std::string> answers(8);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    callers.emplace_back([&, i] { answers[i] = harness.call(i % 2 ? "get_settings" : "get_portfolio"); });
  }
  for (auto& t : callers) t.join();
  for (const auto& a : answers) EXPECT_TRUE(parse(a).contains("ok")) << a;
}

TEST_F(DispatchTest, ArgumentRejectionsAreTextsAndStopTheCommand) {
  struct Case {
    const char* command;
    nlohmann::json args;
    std::string err;
  };
  const Case cases[] = {
      {"get_project", nlohmann::json::object(),
       "invalid args `projectId` for command `get_project`: command get_project missing required key projectId"},
      {"get_project",
       {{"projectId", nullptr}},
       "invalid args `projectId` for command `get_project`: invalid type: null, expected a string"},
      {"get_portfolio_heatmap",
       {{"days", 30.5}},
       "invalid args `days` for command `get_portfolio_heatmap`: invalid type: floating point `30.5`, expected i64"},
      {"scan_projects", nlohmann::json::object(),
       "invalid args `onEvent` for command `scan_projects`: command scan_projects missing required key onEvent"},
      {"save_settings", {{"input", {{"scanRoots", {"~/code"}}}}}, ""},  // a missing key: checked below by prefix
  };
  for (const auto& c : cases) {
    auto answer = parse(harness.call(c.command, c.args));
    ASSERT_TRUE(answer.contains("err")) << c.command << " " << answer;
    ASSERT_TRUE(answer["err"].is_string()) << answer;
    if (c.err.empty()) {
      EXPECT_TRUE(answer["err"].get<std::string>().starts_with("invalid args `input` for command `save_settings`: "))
          << answer;
    } else {
      EXPECT_EQ(answer["err"], c.err);
    }
  }
  // A refused save_settings wrote nothing: the stored settings are still the defaults.
  EXPECT_EQ(parse(harness.call("get_settings"))["ok"]["scanRoots"], nlohmann::json::array({"~/Documents"}));
}

TEST_F(DispatchTest, OptionalArgumentsTakeTheirDefaults) {
  // days absent or null: the 90-day default; a negative integer is read and clamped by the query.
  for (auto args : {nlohmann::json::object(), nlohmann::json{{"days", nullptr}}}) {
    auto answer = parse(harness.call("get_portfolio_heatmap", args));
    ASSERT_TRUE(answer.contains("ok")) << answer;
    EXPECT_EQ(answer["ok"].size(), 90u);
  }
  EXPECT_TRUE(parse(harness.call("get_portfolio_heatmap", {{"days", -5}})).contains("ok"));
}

TEST_F(DispatchTest, ArgumentKeysAreReadExactlyAsWritten) {
  // page_size is not pageSize: the default page size applies.
  auto defaulted = parse(harness.call("list_project_sessions", {{"projectId", "p-00000000"}, {"page_size", 10}}));
  ASSERT_TRUE(defaulted.contains("ok")) << defaulted;
  EXPECT_EQ(defaulted["ok"]["pageSize"], 50);
  auto sized = parse(harness.call("list_project_sessions", {{"projectId", "p-00000000"}, {"pageSize", 10}}));
  EXPECT_EQ(sized["ok"]["pageSize"], 10);
}

TEST_F(DispatchTest, StoredRootOutsideHomeStillLoadsTheSettings) {
  auto db = store::Connection::open(temp.cache);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(R"(UPDATE settings SET scan_roots_json = '["/etc"]')"));
  auto answer = parse(harness.call("get_settings"));
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(answer["ok"]["scanRoots"], nlohmann::json::array({"/etc"}));
}

TEST_F(DispatchTest, CommandFailuresAreAppErrorObjects) {
  auto answer = parse(harness.call("get_project", {{"projectId", "nope-00000000"}}));
  ASSERT_TRUE(answer.contains("err")) << answer;
  EXPECT_EQ(answer["err"], (nlohmann::json{{"kind", "store"}, {"message", "project not found"}}));
}

TEST_F(DispatchTest, ProgressMessagesAreNumberedAndCountedInTheAnswer) {
  std::filesystem::create_directories(temp.home / "Documents" / "alpha" / ".planning");
  auto answer = parse(harness.call("scan_projects", {{"onEvent", {{"__veskChannel", 7u}}}}));
  ASSERT_TRUE(answer.contains("ok")) << answer;
  EXPECT_EQ(answer["ok"]["discoveredCount"], 1);

  auto posted = harness.posted();
  ASSERT_GE(posted.size(), 2u);
  for (std::size_t i = 0; i < posted.size(); ++i) {
    EXPECT_EQ(posted[i].channel, 7u);
    EXPECT_EQ(posted[i].index, i);
  }
  EXPECT_EQ(parse(posted.front().message)["event"], "started");
  EXPECT_EQ(parse(posted.back().message)["event"], "finished");
  EXPECT_EQ(answer["channels"], (nlohmann::json{{"7", posted.size()}}));

  // Numbering belongs to the call: a page that reloaded starts its channel ids again, and a later call on the
  // same id (from this load or the next) is numbered from 0 again and counted alone, with its page load.
  for (std::uint64_t page : {0u, 1u}) {
    auto again = parse(harness.call("scan_projects", {{"onEvent", {{"__veskChannel", 7u}}}}, page));
    ASSERT_TRUE(again.contains("ok")) << again;
    EXPECT_EQ(again["channels"], (nlohmann::json{{"7", posted.size()}}));
    const auto all = harness.posted();
    ASSERT_EQ(all.size(), (page + 2) * posted.size());
    for (std::size_t i = 0; i < posted.size(); ++i) {
      const auto& message = all[(page + 1) * posted.size() + i];
      EXPECT_EQ(message.index, i);
      EXPECT_EQ(message.page, page);
    }
  }
}

TEST_F(DispatchTest, ChannelSinkFailsOnceThePageIsGone) {
  auto channel = harness.dispatcher().open_channel(0, 3);
  auto sink = channel->sink();
  EXPECT_TRUE(sink(R"({"event":"started","data":{}})"));
  harness.page_gone();
  auto failed = sink(R"({"event":"finished","data":{}})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind(), AppError::Kind::Io);
  EXPECT_EQ(channel->sent(), 1u);
}

TEST(DispatchWithoutState, CommandsRejectUntilSetupStoresTheState) {
  Runtime runtime{1, 1};
  DispatchHarness harness{runtime};
  auto answer = parse(harness.call("get_boot_status"));
  EXPECT_EQ(answer["err"], "state not managed for field `state` on command `get_boot_status`");
}

TEST(Permissions, MainWindowGrantsTheProgramAndItsShellOperationsOnly) {
  for (auto name : program_commands()) EXPECT_TRUE(main_window_allows(name)) << name;
  EXPECT_EQ(program_commands().size(), 17u);
  for (const char* name : {"plugin:app|version", "plugin:clipboard|write_text", "plugin:opener|open_url",
                           "plugin:opener|reveal_item_in_dir", "plugin:process|restart", "plugin:updater|check",
                           "plugin:updater|download_and_install", "plugin:resource|close"}) {
    EXPECT_TRUE(main_window_allows(name)) << name;
  }
  for (const char* name :
       {"plugin:autostart|enable", "plugin:autostart|is_enabled", "plugin:process|exit", "plugin:clipboard|read_text",
        "plugin:window|show", "plugin:window|close", "plugin:opener|open_path", "get_Settings", "unknown"}) {
    EXPECT_FALSE(main_window_allows(name)) << name;
  }
  EXPECT_EQ(not_allowed_text("plugin:process|exit"), "Command plugin:process|exit not allowed by ACL");
  EXPECT_EQ(not_found_text("get_Settings"), "Command get_Settings not found");
}

TEST(Permissions, AutomationOperationsOnlyInAnAutomationSession) {
  ASSERT_EQ(automation_operations().size(), 3u);
  for (const char* name : {"automation:emit_to_main", "automation:trace", "automation:trace_take"}) {
    EXPECT_FALSE(main_window_allows(name)) << name;
    EXPECT_TRUE(main_window_allows(name, true)) << name;
  }
  // An automation session grants nothing else beyond the usual set.
  for (const char* name : {"automation:emit", "automation:emit_to_main ", "plugin:process|exit", "unknown"}) {
    EXPECT_FALSE(main_window_allows(name, true)) << name;
  }
  EXPECT_TRUE(main_window_allows("get_settings", true));
}

TEST(Permissions, OpenerAdmitsOnlyEditorFileLinks) {
  EXPECT_TRUE(opener_url_allowed("vscode://file/home/me/My%20Project/src/a.ts"));
  EXPECT_TRUE(opener_url_allowed("vscode://file/C%3A/Users/me"));
  for (const char* url : {"https://example.com", "mailto:me@example.com", "vscode://settings", "VSCODE://file/x",
                          "file:///etc/passwd", " vscode://file/x"}) {
    EXPECT_FALSE(opener_url_allowed(url)) << url;
  }
}

TEST(Wire, ParsesCallsAndRefusesAnythingElse) {
  auto call = parse_bridge_call(R"({"cmd":"get_project","args":{"projectId":"a"},"callId":4})");
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "get_project");
  EXPECT_EQ(call->args, (nlohmann::json{{"projectId", "a"}}));
  EXPECT_EQ(call->call_id, 4u);
  EXPECT_TRUE(parse_bridge_call(R"({"cmd":"get_settings"})")->args.is_null());
  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"cmd":5})"}) {
    EXPECT_FALSE(parse_bridge_call(bad)) << bad;
  }
}

// Arguments are walked and written recursively further on; nesting past 64 levels is refused before any parsing.
TEST(Wire, ArgumentsNestedDeeperThan64LevelsAreRefused) {
  auto nested = [](std::size_t levels, char open, char close) {
    return R"({"cmd":"get_settings","args":)" + std::string(levels, open) + std::string(levels, close) + "}";
  };
  EXPECT_TRUE(parse_bridge_call(nested(64, '[', ']')));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_bridge_call(R"({"cmd":"get_settings","args":{"x":")" + std::string(100, '[') + R"(\"["}})"));
  for (const std::string& deep :
       {nested(65, '[', ']'), nested(100000, '[', ']'), R"({"cmd":"get_settings","args":)" + std::string(200, '[')}) {
    auto refused = parse_bridge_call(deep);
    ASSERT_FALSE(refused) << deep.substr(0, 60);
    EXPECT_EQ(refused.error(), "invalid bridge message: arguments nest deeper than 64 levels");
  }
  std::string objects = R"({"cmd":"get_settings","args":)";
  for (int i = 0; i < 70; ++i) objects += R"({"a":)";
  objects += "1" + std::string(70, '}') + "}";
  EXPECT_FALSE(parse_bridge_call(objects));
}

TEST(Wire, EnvelopesSpliceTheWrittenValues) {
  EXPECT_EQ(ok_envelope(R"({"a":1})"), R"({"ok":{"a":1}})");
  const ChannelCount counts[] = {{2, 5}};
  EXPECT_EQ(err_envelope(R"({"kind":"io","message":"x"})", counts),
            R"({"err":{"kind":"io","message":"x"},"channels":{"2":5}})");
  EXPECT_EQ(err_text_envelope("Command x not found"), R"({"err":"Command x not found"})");
  EXPECT_EQ(channel_delivery(1, 0, R"({"event":"started","data":{"root_count":1}})"),
            R"({"kind":"channel","id":1,"index":0,"messages":[{"event":"started","data":{"root_count":1}}]})");
  EXPECT_EQ(event_delivery("project:updated", R"({"id":"a"})"),
            R"({"kind":"event","event":"project:updated","payload":{"id":"a"}})");
}

TEST(Wire, DeliveryScriptCarriesDataOnlyAsOneStringLiteral) {
  const std::string hostile = R"({"kind":"event","event":"x","payload":"\");alert(1);//</script>)"
                              "\xE2\x80\xA8"
                              R"("})";
  const std::string script = deliver_script(hostile);
  ASSERT_TRUE(script.starts_with("window.__veskDeliver(\""));
  ASSERT_TRUE(script.ends_with("\");"));
  // Decoding the argument as JSON gives back exactly the delivery text.
  const std::string literal = script.substr(std::string("window.__veskDeliver(").size(),
                                            script.size() - std::string("window.__veskDeliver(").size() - 2);
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), hostile);
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
}

// Deliveries queued until the window thread takes them leave as one script, in order; those meant for a page
// load that has since been replaced are dropped, events go to whichever page is shown.
TEST(Wire, DeliveriesLeaveInBatchesForTheCurrentPageOnly) {
  DeliveryBatch batch;
  EXPECT_EQ(batch.take(1), "");
  EXPECT_TRUE(batch.add_channel(1, 5, 0, "{}"));
  EXPECT_FALSE(batch.add_channel(1, 5, 1, "{}"));
  EXPECT_FALSE(batch.add_event("e", "1"));
  EXPECT_FALSE(batch.add_channel(1, 5, 2, "{}"));
  EXPECT_EQ(batch.take(1), deliver_script(R"([{"kind":"channel","id":5,"index":0,"messages":[{},{}]},)" +
                                          event_delivery("e", "1") + "," + channel_delivery(5, 2, "{}") + "]"));
  EXPECT_EQ(batch.take(1), "");

  // The page reloaded (load 2) before the window thread took what load 1's call sent.
  EXPECT_TRUE(batch.add_channel(1, 1, 7, "{}"));
  EXPECT_FALSE(batch.add_event("e", "2"));
  EXPECT_FALSE(batch.add_channel(2, 1, 0, "{}"));
  EXPECT_EQ(batch.take(2), deliver_script("[" + event_delivery("e", "2") + "," + channel_delivery(1, 0, "{}") + "]"));
  EXPECT_TRUE(batch.add_channel(1, 1, 8, "{}"));
  EXPECT_EQ(batch.take(2), "");
}

// Consecutive messages of one channel share a delivery; another channel or a gap in the indexes starts a new one.
// Whatever the messages hold, the script's one argument decodes to the batch exactly.
TEST(Wire, ARunOfMessagesIsOneDeliveryAndStaysData) {
  const std::string hostile = R"({"event":"fileIndexError","data":{"message":"");alert(1);//</script>\  )"
                              "\xE2\x80\xA8 \xE2\x80\xA9 caf\xC3\xA9"
                              R"("}})";
  DeliveryBatch batch;
  EXPECT_TRUE(batch.add_channel(3, 9, 0, R"({"a":0})"));
  EXPECT_FALSE(batch.add_channel(3, 9, 1, hostile));
  EXPECT_FALSE(batch.add_channel(3, 4, 0, R"({"b":0})"));
  EXPECT_FALSE(batch.add_channel(3, 9, 2, R"({"a":2})"));
  EXPECT_FALSE(batch.add_channel(3, 9, 4, R"({"a":4})"));
  const std::string expected = "[" + std::string(R"({"kind":"channel","id":9,"index":0,"messages":[{"a":0},)") +
                               hostile + "]}," + channel_delivery(4, 0, R"({"b":0})") + "," +
                               channel_delivery(9, 2, R"({"a":2})") + "," + channel_delivery(9, 4, R"({"a":4})") + "]";
  const std::string script = batch.take(3);
  EXPECT_EQ(script, deliver_script(expected));
  const std::string literal = script.substr(std::string("window.__veskDeliver(").size(),
                                            script.size() - std::string("window.__veskDeliver(").size() - 2);
  EXPECT_EQ(nlohmann::json::parse(literal).get<std::string>(), expected);
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
  EXPECT_NE(script.find("caf\xC3\xA9"), std::string::npos);
}

TEST(Wire, EventNames) {
  for (const char* name : {"settings-changed", "project:updated", "daily_activity_updated", "a/b", "trayNavigate"}) {
    EXPECT_TRUE(valid_event_name(name)) << name;
  }
  for (const char* name : {"", "with space", "dot.name", "quote\"", "ünïcode"}) EXPECT_FALSE(valid_event_name(name));
}

}  // namespace
}  // namespace vesk::dispatch
