/*
 * Checks how scan roots are judged and how a settings input becomes stored settings. The text
 * check expands `~`, normalises the path and demands a place strictly inside the home folder; the
 * resolved check also follows links, so its test builds real folders and links. The list forms
 * first trim the entries, drop blanks and fill in `~/Documents`, then test the roots in order. The
 * later tests cover the normalising of a whole SettingsInput, which applies the same list rule,
 * and the text forms of the tray sort.
 */
#include "settings/input.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace vesk::settings {
namespace {

// Home folder for the checks that go by text. The expected paths below spell it out, so the two
// must change together.
const std::filesystem::path kHome = "/home/ada";

// The length check notices an edit to the constant itself, which the last comparison can't, as it
// takes its expected text from that same constant. The error names the expanded path, /home/ada,
// not the `~` that was given.
TEST(ScanRoot, TheReasonTextIsFixed) {
  EXPECT_EQ(kScanRootTooBroad.size(), 125u);
  auto refused = validate_scan_root("~", kHome);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), AppError::invalid_scan_root("/home/ada", std::string(kScanRootTooBroad)));
}

// Being equal to the home folder is refused just like being outside it. For example,
// `~/Documents/../..` expands to /home/ada/Documents/../.., which normalises to /home and is
// refused under that path.
TEST(ScanRoot, OnlyFoldersStrictlyInsideTheHomeFolderPass) {
  struct Case {
    std::string root;
    // The path as the error names it, after expansion and normalising. `../home/ada/x` is
    // therefore expected as `home/ada/x`: a `..` with nothing before it to cancel is dropped.
    std::optional<std::string> refused_path;  // none: the root passes
  };
  const std::vector<Case> cases = {
      {"~/Documents", std::nullopt},
      {"~/a/./b/../c", std::nullopt},
      {"/home/ada/Projects/app", std::nullopt},
      {"/home/ada//Projects/./app/", std::nullopt},
      {"/home/ada/../ada/work", std::nullopt},
      {"/home/ada/x\xff", std::nullopt},  // not valid UTF-8: no reason to refuse
      {"~/ Documents", std::nullopt},     // inner white space is part of the name
      {"~", "/home/ada"},
      {"~/", "/home/ada"},
      {"/home/ada", "/home/ada"},
      {"/home/ada/", "/home/ada"},
      {"/home/Ada/Projects", "/home/Ada/Projects"},  // components compare with their case
      {"/home/adam/Work", "/home/adam/Work"},        // a sibling whose name begins with the home folder's
      {"/home", "/home"},
      {"/", "/"},
      {"", ""},
      {"~/Documents/../..", "/home"},
      {"/home/ada/..", "/home"},
      {"~//etc", "/etc"},                    // an absolute rest replaces the home folder
      {"~\\Documents", "~\\Documents"},      // not "~/": taken as a relative path
      {"~ada/Documents", "~ada/Documents"},  // no user-name expansion
      {"Documents", "Documents"},
      {"../home/ada/x", "home/ada/x"},
  };
  for (const auto& c : cases) {
    auto result = validate_scan_root(c.root, kHome);
    if (!c.refused_path) {
      // The text after << is built only when the expectation fails, so error() is not called on a
      // root that passed.
      EXPECT_TRUE(result) << c.root << " → " << result.error().debug();
      continue;
    }
    // Ends the test if the root passed, because the checks below read an error that would not be
    // there.
    ASSERT_FALSE(result) << c.root;
    EXPECT_EQ(result.error().kind(), AppError::Kind::InvalidScanRoot) << c.root;
    EXPECT_EQ(result.error().path(), *c.refused_path) << c.root;
    EXPECT_EQ(result.error().reason(), kScanRootTooBroad) << c.root;
  }
}

// The text of a root may lie inside the home folder while the folder it names does not: links are resolved
// before the check (for a root that exists), and the home folder is compared by its own real path.
TEST(ScanRoot, TheResolvedCheckJudgesARootByWhereItLeads) {
  namespace fs = std::filesystem;
  // Two separate temporary folders, so that nothing under `outside` lies inside the home folder.
  testing::TempDir base;
  testing::TempDir outside;
  fs::create_directories(base / "real-home" / "real");
  fs::create_directory_symlink(base / "real-home", base / "home");  // the home folder itself reached by a link
  // The home folder is passed by its link name, while its real path is base/real-home. If only the
  // root were resolved, even `~/real` would seem to lie outside.
  const fs::path home = base / "home";
  fs::create_directory_symlink(home / "real", home / "inside-link");
  fs::create_directories(outside / "app");
  fs::create_directory_symlink(outside.path(), home / "link-to-root");
  // A relative link target counts from the folder that holds the link, here real-home, so `up`
  // leads to `base`, one level above the home folder.
  fs::create_directory_symlink("..", home / "up");
  fs::create_directory_symlink("/", home / "slash");
  struct Case {
    std::string root;
    bool passes;
  };
  const Case cases[] = {
      {"~/real", true},
      {"~/inside-link", true},
      {(home / "real").string(), true},
      {"~/missing/child", true},  // nothing there to walk
      {"~/link-to-root", false},
      {"~/link-to-root/app", false},
      {(home / "link-to-root").string(), false},
      {"~/up", false},
      {"~/slash", false},
      {"~", false},
  };
  for (const auto& c : cases) {
    auto checked = validate_scan_root_resolved(c.root, home);
    EXPECT_EQ(checked.has_value(), c.passes) << c.root;
    if (checked) continue;
    // The error names the root as it was given, expanded but with its links unresolved: `~/up` is
    // reported as home/up, not as the folder it leads to.
    EXPECT_EQ(checked.error(),
              AppError::invalid_scan_root(display_path(expand_home(c.root, home)), std::string(kScanRootTooBroad)))
        << c.root;
  }
  // The text check alone cannot see it; lists report their first failure.
  EXPECT_TRUE(validate_scan_root("~/link-to-root", home));
  auto listed = validate_scan_roots_resolved({"~/real", "~/slash", "~/up"}, home);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().path(), (home / "slash").string());
}

// Expansion does not judge: /srv/x lies outside the home folder and still comes back, only without
// its trailing slash. In the ill-formed case \xff and \xfe give one U+FFFD each and the cut-off
// \xe2\x82 gives one for both bytes. That literal is split in two because `b` is a hex digit and
// would otherwise be read as part of the \xfe escape.
TEST(ScanRoot, ExpansionAndDisplay) {
  EXPECT_EQ(display_path(expand_home("~/Documents", kHome)), "/home/ada/Documents");
  EXPECT_EQ(display_path(expand_home("~/a/./b/../c", kHome)), "/home/ada/a/c");
  EXPECT_EQ(display_path(expand_home("~", "/home/ada/")), "/home/ada");
  EXPECT_EQ(display_path(expand_home("", kHome)), "");
  EXPECT_EQ(display_path(expand_home("/srv/x/", kHome)), "/srv/x");
  // Bytes that are not UTF-8 display as U+FFFD, one per ill-formed sequence.
  EXPECT_EQ(display_path(std::filesystem::path("/home/ada/a\xff\xfe"
                                               "b\xe2\x82")),
            "/home/ada/a\uFFFD\uFFFDb\uFFFD");
  EXPECT_EQ(display_path(std::filesystem::path("/home/ada/caf\xc3\xa9")), "/home/ada/caf\u00e9");
}

// These rules differ from std::filesystem's lexically_normal, which turns `a/../../b` into `../b`
// and keeps `.`. Here the first `..` cancels `a`, the second finds nothing to cancel and is
// dropped, and `b` remains.
TEST(ScanRoot, LexicalNormalisation) {
  struct Case {
    std::string in, out;
  };
  for (const auto& c : std::vector<Case>{{"/a/./b/../c", "/a/c"},
                                         {"/..", "/"},
                                         {"/../a", "/a"},
                                         {"a/../../b", "b"},
                                         {"//a//b//", "/a/b"},
                                         {".", ""},
                                         {"", ""}}) {
    // Compares the strings, since comparing two paths goes by their components and would hide
    // doubled slashes.
    EXPECT_EQ(normalize_path_lexically(c.in).native(), c.out) << c.in;
  }
}

TEST(ScanRoot, ListsAreNormalisedThenTestedInOrder) {
  // The blank entry must be gone before the testing starts; otherwise it would be refused first
  // and the error would name another path.
  auto blank_then_home = validate_scan_roots({" ", "~"}, kHome);
  ASSERT_FALSE(blank_then_home);
  EXPECT_EQ(blank_then_home.error().path(), "/home/ada");

  EXPECT_TRUE(validate_scan_roots({"", " \t"}, kHome));  // tested as ~/Documents
  EXPECT_TRUE(validate_scan_roots({}, kHome));

  auto two_bad = validate_scan_roots({"/", "~"}, kHome);
  ASSERT_FALSE(two_bad);
  EXPECT_EQ(two_bad.error().path(), "/");

  // Without trimming, the leading space would make the first root a relative path, which is
  // refused.
  EXPECT_TRUE(validate_scan_roots({" ~/Work\u3000", "~/Documents"}, kHome));
}

TEST(ScanRoots, TrimUnicodeWhiteSpaceDropBlanksKeepOrderAndDuplicates) {
  // Trimming touches only the ends, so the space inside `~/c d` stays, and the second `~/a` is
  // kept.
  EXPECT_EQ(normalize_scan_roots({"  ~/a  ", "\u00a0~/b\u3000", "", " \t\n\r\v\f", "~/a", "\u2028~/c d\u205f"}),
            (std::vector<std::string>{"~/a", "~/b", "~/a", "~/c d"}));
  // U+200B (zero width space) is not White_Space and stays.
  EXPECT_EQ(normalize_scan_roots({"\u200b~/a"}), (std::vector<std::string>{"\u200b~/a"}));
  // A list with no root left, whether empty from the start or made of blanks, becomes the one
  // default root.
  EXPECT_EQ(normalize_scan_roots({}), (std::vector<std::string>{"~/Documents"}));
  EXPECT_EQ(normalize_scan_roots({"\u0085", "\u1680\u2000\u200a\u2029\u202f"}),
            (std::vector<std::string>{"~/Documents"}));
}

// Only the scan roots are cleaned. Project ids keep their blanks, repeats and outer spaces.
TEST(SettingsInput, NormalisationKeepsListsAndRangeRule) {
  SettingsInput input;
  input.scan_roots = {" ~/Work ", ""};
  input.hidden_project_ids = {"", "a", "a"};
  input.tray_hidden_project_ids = {" b "};
  input.autostart_enabled = true;
  // Zero is a value of its own and is not replaced by the default of 8.
  input.tray_bar_max_projects = 0;
  input.tray_bar_sort = TrayBarSort::Name;
  input.global_sessions_default_range = "30d";
  const AppSettings out = normalize_settings_input(input);
  EXPECT_EQ(out.scan_roots, (std::vector<std::string>{"~/Work"}));
  EXPECT_EQ(out.hidden_project_ids, input.hidden_project_ids);
  EXPECT_EQ(out.tray_hidden_project_ids, input.tray_hidden_project_ids);
  EXPECT_TRUE(out.autostart_enabled);
  EXPECT_EQ(out.tray_bar_max_projects, 0);
  EXPECT_EQ(out.tray_bar_sort, TrayBarSort::Name);
  EXPECT_EQ(out.global_sessions_default_range, "30d");

  for (std::string range : {"7d", "30d", "90d", "all"}) {
    input.global_sessions_default_range = range;
    EXPECT_EQ(normalize_settings_input(input).global_sessions_default_range, range);
  }
  // The range must match exactly, without the trimming that roots get, and an unknown one falls
  // back to 7d instead of causing an error.
  for (std::string range : {"30D", "30 d", " 7d", "1y", "", "ALL"}) {
    input.global_sessions_default_range = range;
    EXPECT_EQ(normalize_settings_input(input).global_sessions_default_range, "7d") << range;
  }
}

// The last comparison takes the defaults through SettingsInput and back, so saving settings that
// were loaded and left alone doesn't alter them.
TEST(SettingsInput, DefaultsRoundTripThroughTheInputForm) {
  const AppSettings defaults = AppSettings::defaults();
  EXPECT_EQ(defaults.scan_roots, (std::vector<std::string>{"~/Documents"}));
  EXPECT_TRUE(defaults.hidden_project_ids.empty());
  EXPECT_TRUE(defaults.tray_hidden_project_ids.empty());
  EXPECT_FALSE(defaults.autostart_enabled);
  EXPECT_EQ(defaults.tray_bar_max_projects, 8);
  EXPECT_EQ(defaults.tray_bar_sort, TrayBarSort::RecentActivity);
  EXPECT_EQ(defaults.global_sessions_default_range, "7d");
  EXPECT_EQ(normalize_settings_input(SettingsInput::from(defaults)), defaults);
}

// Only the stored spelling is read here. The camelCase form belongs to the JSON input reader,
// which accepts both.
TEST(TrayBarSort, TextsBothWays) {
  for (auto sort : {TrayBarSort::Name, TrayBarSort::Progress, TrayBarSort::RecentActivity}) {
    EXPECT_EQ(tray_bar_sort_from_text(tray_bar_sort_text(sort)), sort);
  }
  EXPECT_EQ(tray_bar_sort_text(TrayBarSort::RecentActivity), "recent_activity");
  EXPECT_EQ(tray_bar_sort_from_text("recentActivity"), std::nullopt);
  EXPECT_EQ(tray_bar_sort_from_text("Name"), std::nullopt);
}

}  // namespace
}  // namespace vesk::settings
