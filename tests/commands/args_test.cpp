// Command argument reading: each argument kind, absent versus null, and the exact rejection texts.
#include "commands/args.h"

#include <gtest/gtest.h>

namespace vesk::commands {
namespace {

// Shortcut for argument texts that are expected to parse. A failed expectation is recorded but
// does not stop the function, which goes on to dereference the result, so texts meant to be
// rejected as a whole go through Args::parse directly.
Args parse(std::string command, std::string_view text) {
  auto a = Args::parse(std::move(command), text);
  EXPECT_TRUE(a) << (a ? "" : a.error());
  return std::move(*a);
}

// Flattens the three outcomes of an optional read into one string, so a single comparison covers
// them: the error text, "none" for an absent or null argument, or the value itself.
template <class T>
std::string show(const ArgResult<std::optional<T>>& r) {
  if (!r) return r.error();
  if (!*r) return "none";
  // Has to be decided at compile time, because std::to_string has no overload taking a string and
  // the other branch would not compile for text.
  if constexpr (std::is_same_v<T, std::string>) {
    return **r;
  } else {
    return std::to_string(**r);
  }
}

TEST(Args, RequiredText) {
  EXPECT_EQ(*parse("get_project", R"({"projectId":"app-1"})").required_text("projectId"), "app-1");
  EXPECT_EQ(parse("get_project", "{}").required_text("projectId").error(),
            "invalid args `projectId` for command `get_project`: command get_project missing required key projectId");
  EXPECT_EQ(parse("get_project", R"({"projectId":null})").required_text("projectId").error(),
            "invalid args `projectId` for command `get_project`: invalid type: null, expected a string");
  EXPECT_EQ(parse("get_project", R"({"projectId":7})").required_text("projectId").error(),
            "invalid args `projectId` for command `get_project`: invalid type: integer `7`, expected a string");
  // An empty argument text counts as an empty map: it parses, and the read then reports the
  // missing key just as "{}" does.
  EXPECT_EQ(parse("get_project", "").required_text("projectId").error(),
            "invalid args `projectId` for command `get_project`: command get_project missing required key projectId");
}

// Page and page_size are separate keys from pageSize, so one argument map can hold a negative
// integer, a plain one and a float side by side.
TEST(Args, OptionalTextAndInteger) {
  const auto a = parse("list_project_sessions",
                       R"({"projectId":"p","sort":null,"direction":"asc","page_size":10,"page":-5,"pageSize":1e1})");
  EXPECT_EQ(show(a.optional_text("sort")), "none");
  EXPECT_EQ(show(a.optional_text("missing")), "none");
  EXPECT_EQ(show(a.optional_text("direction")), "asc");
  EXPECT_EQ(show(a.optional_integer("page")), "-5");
  EXPECT_EQ(show(a.optional_integer("page_size")), "10");
  // 1e1 equals ten, but its exponent makes it a floating point number to the JSON parser, so it is
  // refused as an integer and printed back as 10.0.
  EXPECT_EQ(show(a.optional_integer("pageSize")),
            "invalid args `pageSize` for command `list_project_sessions`: invalid type: floating point `10.0`, "
            "expected i64");
  EXPECT_EQ(show(a.optional_text("page")),
            "invalid args `page` for command `list_project_sessions`: invalid type: integer `-5`, expected a string");

  struct Case {
    std::string_view days, expected;
  };
  // The integer cases sit on the edges of i64. The lowest value is accepted. 9223372036854775808
  // is one above the highest, yet still fits an unsigned 64-bit integer, so it is an integer with
  // an invalid value. The 40-digit number fits neither, is read as a double, and so is rejected
  // for its type instead.
  const Case cases[] = {
      {"null", "none"},
      {"30", "30"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"30.5",
       "invalid args `days` for command `get_portfolio_heatmap`: invalid type: floating point `30.5`, expected i64"},
      {"9223372036854775808",
       "invalid args `days` for command `get_portfolio_heatmap`: invalid value: integer `9223372036854775808`, "
       "expected i64"},
      {"1234567890123456789012345678901234567890",
       "invalid args `days` for command `get_portfolio_heatmap`: invalid type: floating point "
       "`1.2345678901234568e39`, expected i64"},
      {"\"30\"", "invalid args `days` for command `get_portfolio_heatmap`: invalid type: string \"30\", expected i64"},
      {"true", "invalid args `days` for command `get_portfolio_heatmap`: invalid type: boolean `true`, expected i64"},
  };
  for (const auto& c : cases) {
    // The case text is spliced in unquoted, so the parser sees each number exactly as spelled;
    // only the "30" case brings its own quotes and arrives as a string.
    const auto args = parse("get_portfolio_heatmap", "{\"days\":" + std::string(c.days) + "}");
    EXPECT_EQ(show(args.optional_integer("days")), c.expected) << c.days;
  }
}

// The id must be a number inside the wrapper object. A null argument is reported by its type,
// while an object whose id is the string "1" is reported as a map with an invalid value, not by
// the type of the id.
TEST(Args, ProgressChannel) {
  EXPECT_EQ(*parse("scan_projects", R"({"onEvent":{"__veskChannel":42}})").progress_channel("onEvent"), 42u);
  EXPECT_EQ(parse("scan_projects", "{}").progress_channel("onEvent").error(),
            "invalid args `onEvent` for command `scan_projects`: command scan_projects missing required key onEvent");
  EXPECT_EQ(parse("scan_projects", R"({"onEvent":null})").progress_channel("onEvent").error(),
            "invalid args `onEvent` for command `scan_projects`: invalid type: null, expected a progress channel "
            "{\"__veskChannel\": <id>}");
  EXPECT_EQ(parse("scan_projects", R"({"onEvent":{"__veskChannel":"1"}})").progress_channel("onEvent").error(),
            "invalid args `onEvent` for command `scan_projects`: invalid value: map, expected a progress channel "
            "{\"__veskChannel\": <id>}");
}

TEST(Args, SettingsInputAndGenericRecords) {
  // Settings may also come as an array, read by position: the sixth element, "progress", becomes
  // tray_bar_sort. In the object form below, scanRoots is present, so the first field reported
  // missing is hiddenProjectIds.
  const auto ok = parse("save_settings", R"({"input":[["~/Code"],[],[],false,8,"progress","7d"]})");
  auto input = ok.settings_input("input");
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(input->tray_bar_sort, settings::TrayBarSort::Progress);
  EXPECT_EQ(parse("save_settings", R"({"input":{"scanRoots":[]}})").settings_input("input").error(),
            "invalid args `input` for command `save_settings`: missing field `hiddenProjectIds`");
  EXPECT_EQ(parse("save_settings", "{}").settings_input("input").error(),
            "invalid args `input` for command `save_settings`: command save_settings missing required key input");

  const auto filters = parse("get_global_chart_data", R"({"filters":{"source":"codex"}})");
  // The generic read finds the key and leaves the value to the callback, which lets a command read
  // a record type of its own. This one rejects anything but an object and gives an empty string
  // when source is absent.
  auto source = filters.required<std::string>("filters", [](const nlohmann::json& v) -> json::value::Read<std::string> {
    if (!v.is_object()) return tl::unexpected(json::value::invalid_type(v, "struct GlobalSessionFilters"));
    return v.value("source", "");
  });
  EXPECT_EQ(*source, "codex");
}

// Building Args from a bytes payload succeeds; the error appears only when a named argument is
// read.
TEST(Args, BytesPayloadAndMalformedArguments) {
  EXPECT_EQ(Args::bytes_payload("get_project").required_text("projectId").error(),
            "invalid args `projectId` for command `get_project`: command get_project expected a value for key "
            "projectId but the IPC call used a bytes payload");
  EXPECT_FALSE(Args::parse("get_project", "{\"projectId\":"));
  // Valid JSON, but not a map, so it fails before any argument is looked up and the message names
  // the command alone.
  EXPECT_EQ(Args::parse("get_project", "[1]").error(),
            "invalid args for command `get_project`: invalid type: sequence, expected a map of named arguments");
  // Deep nesting in an argument nobody reads is parsed and freed without exhausting the stack.
  const std::string deep = R"({"projectId":"p","junk":)" + std::string(10'000, '[') + std::string(10'000, ']') + "}";
  EXPECT_EQ(*parse("get_project", deep).required_text("projectId"), "p");
}

}  // namespace
}  // namespace vesk::commands
