// Selection and its three orders (Unicode names included), the picture width table, the percent and cell rules,
// the texts, hidden projects and the menu model.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tray/data.h"
#include "tray/picture.h"
#include "tray/render.h"

namespace vesk::tray {
namespace {

using settings::TrayBarSort;

// The defaults describe a project with no progress, no known activity and no next command, so a
// case spells out just the fields its order depends on.
TrayRow row(std::string id, std::string name, double progress = 0, std::optional<std::int64_t> activity = {},
            std::string next = "") {
  return TrayRow{std::move(id), std::move(name), progress, activity, std::move(next)};
}

// Cuts the projects down to their ids in order, which makes a failed comparison short to read.
std::vector<std::string> ids(const std::vector<TrayProject>& projects) {
  std::vector<std::string> out;
  for (const auto& p : projects) out.push_back(p.id);
  return out;
}

TEST(SelectTrayProjects, OrdersByEachSortStably) {
  struct Case {
    const char* what;
    std::vector<TrayRow> rows;
    TrayBarSort sort;
    std::vector<std::string> expected;
  };
  // Some inputs are picked so that a simpler comparison would fail. "Ä" lowers to "ä", whose first
  // UTF-8 byte is above "z", so "zebra" leads and "äpfel" precedes "ärger". In the total-order
  // case +0 is named "z" and -0 is named "n": were the two equal, the name would put "n" first.
  const std::vector<Case> cases = {
      {"name ignores case", {row("b", "Beta"), row("a", "alpha")}, TrayBarSort::Name, {"a", "b"}},
      {"same name by id", {row("z", "same"), row("y", "Same")}, TrayBarSort::Name, {"y", "z"}},
      {"full Unicode lower case: Ä sorts with ä, after z in bytes",
       {row("1", "Ärger"), row("2", "zebra"), row("3", "äpfel")},
       TrayBarSort::Name,
       {"2", "3", "1"}},
      {"Greek capital sigma lowers like small sigma", {row("1", "ΣΑ"), row("2", "σα")}, TrayBarSort::Name, {"1", "2"}},
      {"shorter prefix first", {row("1", "abc"), row("2", "ab")}, TrayBarSort::Name, {"2", "1"}},
      {"progress descending", {row("a", "a", 30), row("b", "b", 80)}, TrayBarSort::Progress, {"b", "a"}},
      {"equal progress by name then id",
       {row("c", "Zed", 50), row("b", "alpha", 50), row("a", "Alpha", 50)},
       TrayBarSort::Progress,
       {"a", "b", "c"}},
      {"progress total order: +inf, 150, -0 after +0, -3, -inf",
       {row("m", "m", -3), row("i", "i", INFINITY), row("n", "n", -0.0), row("z", "z", 0.0), row("x", "x", 150),
        row("ni", "ni", -INFINITY)},
       TrayBarSort::Progress,
       {"i", "x", "z", "n", "m", "ni"}},
      {"recent activity newer first, none last",
       {row("none", "a"), row("old", "b", 0, 1600000000), row("new", "c", 0, 1700000000)},
       TrayBarSort::RecentActivity,
       {"new", "old", "none"}},
      {"equal times and no times by name",
       {row("2", "b", 0, 5), row("1", "A", 0, 5), row("4", "d"), row("3", "C")},
       TrayBarSort::RecentActivity,
       {"1", "2", "3", "4"}},
  };
  // The limit of 16 is above the longest case of six rows, so the order alone decides the result.
  for (const auto& c : cases) {
    EXPECT_EQ(ids(select_tray_projects(c.rows, {}, {}, c.sort, 16)), c.expected) << c.what;
  }
}

TEST(SelectTrayProjects, DropsHiddenAndTrayHiddenAndKeepsMaxBars) {
  // "b" stands in both lists and is dropped once; "B" stays, since ids are compared with their
  // case although names are not.
  const std::vector<TrayRow> rows = {row("a", "a"), row("b", "b"), row("c", "c"), row("d", "d"), row("B", "B")};
  const std::vector<std::string> hidden = {"b"}, tray_hidden = {"c", "b"};
  EXPECT_EQ(ids(select_tray_projects(rows, hidden, tray_hidden, TrayBarSort::Name, 8)),
            (std::vector<std::string>{"a", "B", "d"}));
  // A limit of zero counts as one, so the first project in the order remains.
  EXPECT_EQ(ids(select_tray_projects(rows, hidden, tray_hidden, TrayBarSort::Name, 0)), std::vector<std::string>{"a"});
  EXPECT_EQ(ids(select_tray_projects(rows, {}, {}, TrayBarSort::Name, 2)),
            (std::vector<std::string>{"a", "B"}));  // "B" and "b" by id
}

TEST(BuildTrayData, FitsWidthAndBarsByTheTable) {
  struct Fit {
    std::size_t kept;
    std::uint32_t width;
    std::size_t bars;
  };
  // The widths follow 8 * kept + 12, held between 32 and 96: 2 gives 28 and is raised to 32, 10
  // gives 92, 11 gives 100 and is cut to 96. The bars stop separately, at 16.
  const std::vector<Fit> table = {{1, 32, 1},   {2, 32, 2},   {3, 36, 3},   {4, 44, 4},   {5, 52, 5},
                                  {6, 60, 6},   {7, 68, 7},   {8, 76, 8},   {9, 84, 9},   {10, 92, 10},
                                  {11, 96, 11}, {12, 96, 12}, {13, 96, 13}, {14, 96, 14}, {15, 96, 15},
                                  {16, 96, 16}, {17, 96, 16}, {20, 96, 16}, {255, 96, 16}};
  for (const auto& f : table) {
    std::vector<TrayRow> rows;
    // Starting at 100 keeps the ids at three digits, so their text order is also their number
    // order. They must differ, as the next commands are counted by id below.
    for (std::size_t i = 0; i < f.kept; ++i) rows.push_back(row("p" + std::to_string(100 + i), "n", 100));
    // The limit of 255 is no smaller than any row count in the table, so the cut to 16 comes from
    // the build itself.
    auto data = build_tray_data(rows, {}, {}, TrayBarSort::Name, 255);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(tray_picture_width(f.kept), f.width) << f.kept;
    EXPECT_EQ(data->project_count, f.bars) << f.kept;
    EXPECT_EQ(data->shown_projects.size(), f.bars) << f.kept;
    EXPECT_EQ(data->next_commands.size(), f.bars) << f.kept;
    const auto picture = testing::decode_picture(data->icon);
    EXPECT_EQ(picture.width, static_cast<int>(f.width)) << f.kept;
    // Every shown project is a full bar: count the spans on the top row of the bars.
    const std::string spans = testing::black_spans(picture, 4);
    // Each span is written as "first-last", so the dashes count the spans. Bars that touched would
    // merge into one span, so this also proves the gaps between them.
    EXPECT_EQ(static_cast<std::size_t>(std::count(spans.begin(), spans.end(), '-')), f.bars) << f.kept;
  }
}

TEST(BuildTrayData, WithoutProjectsShowsThePlaceholders) {
  const std::vector<TrayRow> rows = {row("a", "a", 10), row("b", "b", 20)};
  // Each list takes one of the two rows, so nothing remains although the input is not empty.
  const std::vector<std::string> hidden = {"a"}, tray_hidden = {"b"};
  for (auto* input : {&rows}) {
    auto data = build_tray_data(*input, hidden, tray_hidden, TrayBarSort::RecentActivity, 8);
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->tooltip, "0 active projects");
    EXPECT_TRUE(data->next_commands.empty());
    EXPECT_EQ(data->average_progress, 0.0);
    const auto picture = testing::decode_picture(data->icon);
    EXPECT_EQ(picture.width, 32);
    // Three placeholder bars of 8 pixels with gaps of 4 fill the 32 pixels: 3 * 8 + 2 * 4.
    EXPECT_EQ(testing::black_spans(picture, 39), "0-7,12-19,24-31");
    auto visuals = initial_tray_visuals();
    ASSERT_TRUE(visuals.has_value());
    // The visuals shown before any load must match those of an empty load byte for byte.
    EXPECT_EQ(visuals->icon, data->icon);
    EXPECT_EQ(visuals->tooltip, "0 active projects");
  }
}

TEST(BuildTrayData, CarriesNextCommandsAverageAndTooltip) {
  // By name the order is "B&<b>", "c", "d", "e", "my_app", so the tooltip names the first three.
  // The other two still have to appear among the next commands.
  const std::vector<TrayRow> rows = {row("a", "my_app", 45, 1, "/vesk:plan-phase 2"), row("b", "B&<b>", -3, {}, "x"),
                                     row("c", "c", 250, {}, "y"), row("d", "d", 12.5, {}, "z"),
                                     row("e", "e", 99.5, {}, "w")};
  auto data = build_tray_data(rows, {}, {}, TrayBarSort::Name, 8);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->tooltip, "5 active projects · B&<b> 0% · c 100% · d 13%");
  EXPECT_EQ(data->next_commands.at("a"), "/vesk:plan-phase 2");
  EXPECT_EQ(data->next_commands.size(), 5u);
  // Progress is clamped to 0 to 100 before averaging but not rounded: -3 counts as 0, 250 as 100
  // and 12.5 stays, which gives 257 / 5 = 51.4.
  EXPECT_DOUBLE_EQ(data->average_progress, (45 + 0 + 100 + 12.5 + 99.5) / 5);
}

TEST(TrayTexts, PercentCellsAndLines) {
  struct P {
    double progress;
    int pct;
    int cells;
  };
  // Halves round up in both columns: 12.5 shows as 13%, and 5% fills one cell of ten while 4%
  // fills none. Infinities clamp to the ends of the range, and NaN counts as 0.
  for (auto c :
       {P{-3, 0, 0}, P{250, 100, 10}, P{12.5, 13, 1}, P{99.5, 100, 10}, P{0.5, 1, 0}, P{4, 4, 0}, P{5, 5, 1},
        P{95, 95, 10}, P{100, 100, 10}, P{45, 45, 5}, P{INFINITY, 100, 10}, P{-INFINITY, 0, 0}, P{NAN, 0, 0}}) {
    EXPECT_EQ(percent(c.progress), c.pct) << c.progress;
    const std::string line = project_detail_line(TrayProject{"i", "n", c.progress, {}});
    std::string bar;
    // Builds the expected bar on its own, full blocks first and light shades up to ten cells.
    for (int i = 0; i < 10; ++i) bar += i < c.cells ? "\u2588" : "\u2591";
    EXPECT_EQ(line, bar + " " + std::to_string(c.pct) + "% · no activity") << c.progress;
  }
  // A time as old as 17 still reads as recent activity: the text tells whether a time is set, not
  // how long ago it was.
  const TrayProject p{"a", "my_app", 45, 17};
  EXPECT_EQ(project_detail_line(p), "█████░░░░░ 45% · recent activity");
  EXPECT_EQ(project_bar_label(p), "my_app 45%");
  EXPECT_EQ(project_menu_title(p), "my_app · 45%");
  EXPECT_EQ(overview_line(3, 33.5), "3 active projects · avg 34%");
  EXPECT_EQ(tooltip_text({}, 0), "0 active projects");
  // Menu titles keep a name of any tested length whole; nothing shortens it.
  const std::string long_name(10000, 'x');
  EXPECT_EQ(project_menu_title(TrayProject{"l", long_name, 1, {}}), long_name + " · 1%");
}

TEST(BuildTrayMenu, WithoutDataHasSixEntries) {
  using K = TrayMenuEntry::Kind;
  // The two separators enclose the place of the project submenus, so without projects they stand
  // next to each other. The overview is disabled because it is a line to read, not an action.
  const TrayMenu expected = {{K::Item, "show_dashboard", "Show Dashboard", true, {}},
                             {K::Item, "preferences", "Preferences", true, {}},
                             {K::Item, "overview", "0 active projects · avg 0%", false, {}},
                             {K::Separator, "", "", true, {}},
                             {K::Separator, "", "", true, {}},
                             {K::Item, "quit", "Quit", true, {}}};
  EXPECT_EQ(build_tray_menu(nullptr), expected);
}

TEST(BuildTrayMenu, WithThreeProjectsHasNineEntries) {
  using K = TrayMenuEntry::Kind;
  // The rows are not given in progress order, so the menu order has to come from the sort: 100,
  // 45, 0. Their average of 48.33 shows as 48%.
  const std::vector<TrayRow> rows = {row("app-1", "my_app", 45, 1), row("rtl-2", "مشروع", 100), row("emo-3", "🚀 x", 0)};
  auto data = build_tray_data(rows, {}, {}, TrayBarSort::Progress, 8);
  ASSERT_TRUE(data.has_value());
  const TrayMenu menu = build_tray_menu(&*data);
  ASSERT_EQ(menu.size(), 9u);
  EXPECT_EQ(menu[2].text, "3 active projects · avg 48%");
  EXPECT_FALSE(menu[2].enabled);
  const std::vector<std::string> order = {"project:rtl-2", "project:app-1", "project:emo-3"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Four entries come before the projects: two items, the overview and the first separator.
    const auto& sub = menu[4 + i];
    EXPECT_EQ(sub.kind, K::Submenu);
    EXPECT_EQ(sub.id, order[i]);
    EXPECT_TRUE(sub.enabled);
    // Stops the test here on a wrong count, before the children are indexed.
    ASSERT_EQ(sub.children.size(), 2u);
    // "project:" is 8 characters long; the rest is the bare project id, which the children's ids
    // carry too.
    const std::string id = order[i].substr(8);
    EXPECT_EQ(
        sub.children[0],
        (TrayMenuEntry{K::Item, "project_detail:" + id, project_detail_line(data->shown_projects[i]), false, {}}));
    EXPECT_EQ(sub.children[1], (TrayMenuEntry{K::Item, "copy_next:" + id, "Copy Next Command", true, {}}));
  }
  EXPECT_EQ(menu[4].text, "مشروع · 100%");
  EXPECT_EQ(menu[5].text, "my_app · 45%");
  // After three submenus at 4 to 6, the second separator lands at index 7.
  EXPECT_EQ(menu[7].kind, K::Separator);
  EXPECT_EQ(menu[8].id, "quit");
}

TEST(BuildTrayData, FiveHundredProjectsShowSixteen) {
  std::vector<TrayRow> rows;
  // The progress runs through 0 to 100 repeatedly, and 97 to 100 occur four times each, so those
  // four values fill the sixteen places.
  for (int i = 0; i < 500; ++i) rows.push_back(row("p" + std::to_string(i), "n" + std::to_string(i), i % 101));
  auto data = build_tray_data(rows, {}, {}, TrayBarSort::Progress, 255);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->project_count, 16u);
  // Six entries are there with or without projects; each shown project adds one submenu.
  EXPECT_EQ(build_tray_menu(&*data).size(), 6u + 16u);
  EXPECT_TRUE(data->tooltip.starts_with("16 active projects · "));
}

}  // namespace
}  // namespace vesk::tray
