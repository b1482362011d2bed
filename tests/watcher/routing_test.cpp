// Change routing and the small pure pieces of the dispatch: path equality and prefix, the log extension, the
// polling list, the session-root test, the log walk (with link cycles) and the clock.
#include "watcher/routing.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "watcher/paths.h"
#include "watcher/polling.h"
#include "watcher/refresh.h"
#include "watcher/session_pass.h"

namespace vesk::watcher {
namespace {

namespace fs = std::filesystem;

// Stands in for the receiving end of the watcher's messages. With `open` false it records nothing
// and reports the refusal to the router, as a closed channel would.
struct Capture {
  std::vector<WatcherMessage> sent;
  bool open = true;
  // The router's send callback holds `this`, so the Capture must stay in place and outlive the
  // router. Each call makes fresh debounce states, one for projects and one for sessions, so
  // nothing pending carries over between routers.
  ChangeRouter router(std::vector<fs::path> roots) {
    auto shared = std::make_shared<WatchedRoots>();
    shared->all = std::move(roots);
    return ChangeRouter{shared, std::make_shared<DebounceState>(), std::make_shared<DebounceState>(),
                        [this](const WatcherMessage& m) {
                          if (open) sent.push_back(m);
                          return open;
                        }};
  }
};

// Each inner list becomes one event, so a case can put several paths in one event or repeat a path
// across events.
DebounceResult events(std::initializer_list<std::vector<fs::path>> batches) {
  std::vector<DebouncedEvent> out;
  for (const auto& paths : batches) out.push_back(DebouncedEvent{paths});
  return out;
}

TEST(Routing, CoalescesPerProjectAndPerLogInPathOrder) {
  Capture capture;
  // `/h/b` is neither a planning folder nor a log folder, so `/h/b/other.jsonl` lies under a
  // watched root and still sends nothing. It stands after `/h/b/.planning` because the first root
  // containing a path decides.
  const auto router =
      capture.router({"/h/b/.planning", "/h/a/.planning", "/h/.claude/projects", "/h/.codex/sessions", "/h/b"});
  on_debounced_events(
      router,
      events({{"/h/.claude/projects/p/s2.jsonl", "/h/b/.planning/STATE.md"},
              {"/h/a/.planning/ROADMAP.md", "/h/b/.planning/phases/01/x.md"},
              {"/h/.claude/projects/p/s1.jsonl", "/h/.claude/projects/p/s2.jsonl"},
              {"/h/.codex/sessions/2026/r.jsonl", "/h/.codex/sessions/a.JSONL", "/h/.codex/sessions/.jsonl"},
              {"/h/.claude/projects/p", "/h/.claude/projects/n.txt", "/elsewhere/x.jsonl"},
              {"/h/b/other.jsonl"}}),
      1000);
  // Projects come before logs, each group sorted by path: `/h/a` leads although `/h/b` changed
  // first. `s2.jsonl` changes twice and is sent once, as are the two changes below
  // `/h/b/.planning`. The names `a.JSONL`, `.jsonl`, `n.txt` and the bare folder `p` are no logs,
  // and `/elsewhere` is under no root.
  const std::vector<WatcherMessage> expected{
      ProjectChanged{"/h/a/.planning"},
      ProjectChanged{"/h/b/.planning"},
      SessionFileChanged{"/h/.claude/projects/p/s1.jsonl", store::SessionSource::Claude},
      SessionFileChanged{"/h/.claude/projects/p/s2.jsonl", store::SessionSource::Claude},
      SessionFileChanged{"/h/.codex/sessions/2026/r.jsonl", store::SessionSource::Codex},
  };
  EXPECT_EQ(capture.sent, expected);
  // Everything was sent within the call itself, so neither state holds a change back for a later
  // one.
  EXPECT_TRUE(router.projects->pending.empty());
  EXPECT_TRUE(router.sessions->pending.empty());
}

TEST(Routing, FirstContainingRootDecidesAndErrorsPassUnchanged) {
  Capture capture;
  // The session root listed first wins over the `.planning` folder inside it.
  const auto router = capture.router({"/h/.claude/projects", "/h/.claude/projects/x/.planning"});
  // The path falls to the session root, where `STATE.md` is no log. The search does not go on to
  // the second root, so no ProjectChanged is sent either.
  on_debounced_events(router, events({{"/h/.claude/projects/x/.planning/STATE.md"}}), 5);
  EXPECT_TRUE(capture.sent.empty());

  // Both errors travel in a single message, including the one that names no path.
  const std::vector<WatchError> errors{{"Permission denied", {"/h/a"}}, {"boom", {}}};
  on_debounced_events(router, errors, 5);
  ASSERT_EQ(capture.sent.size(), 1u);
  EXPECT_EQ(capture.sent[0], WatcherMessage(Errors{errors}));

  capture.open = false;  // receiving end gone: the sends fail quietly and the call ends
  on_debounced_events(router, events({{"/h/.claude/projects/a.jsonl"}, {"/h/.claude/projects/b.jsonl"}}), 5);
  // A change whose send failed is not kept for another try.
  EXPECT_TRUE(router.sessions->pending.empty());
}

TEST(Paths, EqualityPrefixAndExtension) {
  // Doubled and trailing separators and `.` parts do not count, and a backslash equals a slash.
  // Letter case does count, and a relative path never equals an absolute one here.
  const std::tuple<const char*, const char*, bool> equal[] = {
      {"/a/b", "/a//b/", true}, {"/a/./b", "/a/b", true}, {"/a\\b", "/a/b", true},   {"\\a\\b\\", "/a/b", true},
      {"/a/B", "/a/b", false},  {"a/b", "/a/b", false},   {"/a/b/c", "/a/b", false}, {"/", "/", true},
  };
  for (const auto& [a, b, same] : equal) EXPECT_EQ(same_path(a, b), same) << a << " " << b;
  EXPECT_TRUE(path_starts_with("/a/b/c", "/a/b/"));
  EXPECT_TRUE(path_starts_with("/a/b", "/a/b"));
  // The prefix is compared by whole components: the text `/a/bc` begins with `/a/b`, but its last
  // component is `bc`, not `b`.
  EXPECT_FALSE(path_starts_with("/a/bc", "/a/b"));
  EXPECT_TRUE(is_planning_folder("/p/.planning/"));
  EXPECT_FALSE(is_planning_folder("/p/.Planning"));
  // `.jsonl` alone is a hidden file's name without an extension. `/x.jsonl/` counts despite the
  // trailing slash, although std::filesystem sees an empty filename there and so no extension.
  const std::pair<const char*, bool> logs[] = {{"a.jsonl", true},  {"/x/b.c.jsonl", true}, {"a.JSONL", false},
                                               {".jsonl", false},  {"a.jsonl.bak", false}, {"jsonl", false},
                                               {"/x.jsonl/", true}};
  for (const auto& [name, yes] : logs) EXPECT_EQ(has_jsonl_extension(name), yes) << name;
}

TEST(Paths, PollingListKeepsOneOfEachPath) {
  runtime::PollingRoots roots;
  // The first three spellings name one folder and the first one added is kept. `/h/A` differs in
  // case and stays a root of its own, which makes three entries from five calls.
  for (const char* path : {"/h/a/.planning", "/h/a/.planning/", "\\h\\a\\.planning", "/h/A/.planning", "/h/b"}) {
    runtime::add_polling_root(roots, path);
  }
  EXPECT_EQ(runtime::polling_snapshot(roots), (std::vector<fs::path>{"/h/a/.planning", "/h/A/.planning", "/h/b"}));
  // Removal compares paths the same way, so the spelling with a trailing slash takes out the entry
  // stored without it.
  runtime::remove_polling_root(roots, "/h/a/.planning/");
  EXPECT_EQ(runtime::polling_snapshot(roots).size(), 2u);
}

// Spelling differences such as extra slashes are accepted, but a folder inside a session root, or
// one in another letter case, is not a session root.
TEST(Dispatch, SessionRootsAreTheTwoFoldersThemselves) {
  const fs::path home = "/home/u";
  EXPECT_EQ(refresh::session_source_of(home, "/home/u/.claude/projects/"), store::SessionSource::Claude);
  EXPECT_EQ(refresh::session_source_of(home, "/home/u//.codex/sessions"), store::SessionSource::Codex);
  EXPECT_EQ(refresh::session_source_of(home, "/home/u/.claude/projects/p"), std::nullopt);
  EXPECT_EQ(refresh::session_source_of(home, "/home/u/.Claude/projects"), std::nullopt);
}

TEST(Dispatch, CollectsLogsOnceThroughLinksAndCycles) {
  vesk::testing::TempDir dir;
  const fs::path root = dir / "home/.claude/projects";
  // `b.jsonl` is a folder with a log's name: it must be walked for `c.jsonl`, not collected
  // itself.
  vesk::testing::make_tree(root, {{"p/a.jsonl", "x"},
                                  {"p/deep/index/b.jsonl", "x"},
                                  {"p/a.JSONL", "x"},
                                  {"p/.jsonl", "x"},
                                  {"p/a.jsonl.bak", "x"},
                                  {"b.jsonl/c.jsonl", "x"}});
  // Followed blindly, this link would give `p/a.jsonl` again as `p/deep/loop/a.jsonl`, and so on
  // without end.
  fs::create_directory_symlink(root / "p", root / "p/deep/loop");  // cycle
  fs::create_directory_symlink("/", root / "slash");               // contains the root: not entered
  fs::create_directory_symlink(dir / "home", root / "up");         // an ancestor too
  fs::create_directory_symlink(dir / "outside", root / "ext");     // dangling link
  vesk::testing::make_tree(dir / "other", {{"o.jsonl", "x"}});
  fs::create_directory_symlink(dir / "other", root / "linked");  // a linked folder is walked
  std::vector<fs::path> files;
  refresh::collect_jsonl_files(root, files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.lexically_relative(root).string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  // A log reached through a link is listed under the link's path, `linked/o.jsonl`, not under its
  // target's.
  EXPECT_EQ(names,
            (std::vector<std::string>{"b.jsonl/c.jsonl", "linked/o.jsonl", "p/a.jsonl", "p/deep/index/b.jsonl"}));
  // A missing root is no failure: it adds nothing to the list.
  std::vector<fs::path> none;
  refresh::collect_jsonl_files(dir / "missing", none);
  EXPECT_TRUE(none.empty());
}

TEST(Dispatch, NowUnixMillisFromAnInjectedClock) {
  using std::chrono::system_clock;
  // The epoch gives 0, and a time before it is raised to 0 instead of going negative.
  EXPECT_EQ(runtime::now_unix_millis(system_clock::time_point{}), 0);
  EXPECT_EQ(runtime::now_unix_millis(system_clock::time_point{std::chrono::milliseconds(-5)}), 0);
  // The 999 leftover microseconds are cut off, not rounded up: the result ends in 123, not 124.
  EXPECT_EQ(runtime::now_unix_millis(system_clock::time_point{std::chrono::microseconds(1'700'000'000'123'999)}),
            1'700'000'000'123);
  // The latest time the clock can hold converts exactly, without being capped.
  const auto max = system_clock::time_point::max();
  EXPECT_EQ(runtime::now_unix_millis(max),
            std::chrono::duration_cast<std::chrono::milliseconds>(max.time_since_epoch()).count());
  // Without an argument the real clock is read, so this check needs a machine whose clock is set
  // past that value.
  EXPECT_GT(runtime::now_unix_millis(), 1'700'000'000'000);
}

}  // namespace
}  // namespace vesk::watcher
