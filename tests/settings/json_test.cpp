// Settings JSON: AppSettings as the page gets it, and SettingsInput read from the save_settings argument in
// object and array form with the reader's refusals.
#include "settings/json.h"

#include <gtest/gtest.h>

namespace vesk::settings {
namespace {

// The whole text is compared, so key order, spacing and the written form of the sort are all
// fixed.
TEST(SettingsJson, AppSettingsKeysInOrder) {
  EXPECT_EQ(to_json(AppSettings::defaults()),
            R"({"scanRoots":["~/Documents"],"hiddenProjectIds":[],"trayHiddenProjectIds":[],"autostartEnabled":false,)"
            R"("trayBarMaxProjects":8,"trayBarSort":"recent_activity","globalSessionsDefaultRange":"7d"})");
  AppSettings s = AppSettings::defaults();
  // The quote, backslash and newline must leave as escapes. The expected text is a raw string, so
  // its \n is a backslash and an n, not a line break.
  s.hidden_project_ids = {"a\"b", "c\\d\n"};
  s.tray_bar_max_projects = 255;
  s.tray_bar_sort = TrayBarSort::Name;
  s.global_sessions_default_range = "all";
  EXPECT_EQ(
      to_json(s),
      R"({"scanRoots":["~/Documents"],"hiddenProjectIds":["a\"b","c\\d\n"],"trayHiddenProjectIds":[],)"
      R"("autostartEnabled":false,"trayBarMaxProjects":255,"trayBarSort":"name","globalSessionsDefaultRange":"all"})");
}

// A complete input in object form. Its root, limit and range differ from the defaults, so a
// default put in their place would show, and its camelCase sort must come out as
// `recent_activity`.
constexpr std::string_view kValid =
    R"({"scanRoots":["~/Code"],"hiddenProjectIds":["x"],"trayHiddenProjectIds":[],"autostartEnabled":true,)"
    R"("trayBarMaxProjects":3,"trayBarSort":"recentActivity","globalSessionsDefaultRange":"30d"})";

// Reads, normalises and writes back, so one string comparison covers the whole way. A refusal
// returns its message, which then shows up in the failed comparison.
std::string input_result(const nlohmann::json& v) {
  auto r = read_settings_input(v);
  if (!r) return r.error();
  return to_json(normalize_settings_input(*r));
}

// kValid with one key replaced (or removed when `value` is empty).
nlohmann::json with(std::string_view key, std::string_view value) {
  // Parsed anew on each call, so a change made for one case can't reach the next.
  auto v = nlohmann::json::parse(kValid);
  if (value.empty()) {
    v.erase(std::string(key));
  } else {
    // `value` is JSON text, so a string needs its own quotes inside the C++ literal. A key that
    // kValid lacks is added, which is how the unknown `futureSetting` gets in.
    v[std::string(key)] = nlohmann::json::parse(value);
  }
  return v;
}

// An unknown key is ignored. The array form gives the seven values by position, in the order of
// kValid's keys, and the sort may also be a map whose single key is the variant's name with null
// as its value.
TEST(SettingsJson, InputObjectAndArrayForms) {
  const std::string expected =
      R"({"scanRoots":["~/Code"],"hiddenProjectIds":["x"],"trayHiddenProjectIds":[],"autostartEnabled":true,)"
      R"("trayBarMaxProjects":3,"trayBarSort":"recent_activity","globalSessionsDefaultRange":"30d"})";
  EXPECT_EQ(input_result(nlohmann::json::parse(kValid)), expected);
  EXPECT_EQ(input_result(with("futureSetting", R"({"a":[1]})")), expected);
  EXPECT_EQ(input_result(nlohmann::json::parse(R"([["~/Code"],["x"],[],true,3,"recent_activity","30d"])")), expected);
  EXPECT_EQ(input_result(with("trayBarSort", R"({"name":null})")),
            R"({"scanRoots":["~/Code"],"hiddenProjectIds":["x"],"trayHiddenProjectIds":[],"autostartEnabled":true,)"
            R"("trayBarMaxProjects":3,"trayBarSort":"name","globalSessionsDefaultRange":"30d"})");
}

// The messages are compared whole, so wording and quoting count. The limits 0 and 255 pass, while
// 256 and -1 just beyond them are refused as values; 8.0 is refused by type, since a number
// written with a fraction is parsed as floating point even when it is whole.
TEST(SettingsJson, InputRefusals) {
  struct Case {
    nlohmann::json v;
    std::string_view expected;
  };
  // nlohmann::json keeps object keys sorted, so the order in which a case writes them has no
  // effect on which fault is found first. Arrays have a message for too few values and another for
  // too many.
  const Case cases[] = {
      {with("trayBarSort", ""), "missing field `trayBarSort`"},
      {with("scanRoots", ""), "missing field `scanRoots`"},
      {with("trayBarMaxProjects", "0"), "ok"},
      {with("trayBarMaxProjects", "255"), "ok"},
      {with("trayBarMaxProjects", "256"), "invalid value: integer `256`, expected u8"},
      {with("trayBarMaxProjects", "-1"), "invalid value: integer `-1`, expected u8"},
      {with("trayBarMaxProjects", "8.5"), "invalid type: floating point `8.5`, expected u8"},
      {with("trayBarMaxProjects", "8.0"), "invalid type: floating point `8.0`, expected u8"},
      {with("trayBarSort", "\"Name\""),
       "unknown variant `Name`, expected one of `name`, `progress`, `recentActivity`, `recent_activity`"},
      {with("trayBarSort", "1"), "invalid type: integer `1`, expected string or map"},
      {with("trayBarSort", "{}"), "invalid value: map, expected map with a single key"},
      {with("autostartEnabled", "\"true\""), "invalid type: string \"true\", expected a boolean"},
      {with("scanRoots", "[1]"), "invalid type: integer `1`, expected a string"},
      {with("scanRoots", "null"), "invalid type: null, expected a sequence"},
      {with("globalSessionsDefaultRange", "30"), "invalid type: integer `30`, expected a string"},
      // Keys are read in sorted order: autostartEnabled's fault is reported before trayBarMaxProjects'.
      {nlohmann::json::parse(R"({"trayBarMaxProjects":-1,"autostartEnabled":0})"),
       "invalid type: integer `0`, expected a boolean"},
      // A missing key is reported only once the present ones read cleanly.
      {nlohmann::json::parse(R"({"trayBarMaxProjects":-1})"), "invalid value: integer `-1`, expected u8"},
      {nlohmann::json::parse(R"([["~/Code"],["x"],[],true,3,"name"])"),
       "invalid length 6, expected struct SettingsInput with 7 elements"},
      {nlohmann::json::parse(R"([["~/Code"],["x"],[],true,3,"name","7d",1])"),
       "invalid length 8, expected fewer elements in array"},
      {nlohmann::json::parse("null"), "invalid type: null, expected struct SettingsInput"},
      {nlohmann::json::parse("\"x\""), "invalid type: string \"x\", expected struct SettingsInput"},
  };
  for (const auto& c : cases) {
    auto r = read_settings_input(c.v);
    // `ok` marks an accepted input, so accepted and refused values can share one table.
    EXPECT_EQ(r ? std::string("ok") : r.error(), c.expected) << c.v.dump();
  }
}

}  // namespace
}  // namespace vesk::settings
