// The scan loop over roots and projects: its progress messages, counts, stored rows and failures.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <unordered_map>

#include <gtest/gtest.h>

#include "scan/identity.h"
#include "scan/scan_fixture.h"
#include "scan/service.h"
#include "settings/input.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::RecordingSink;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;
using vesk::testing::realdata_dir;

// Drives scan_all_roots over temporary folder trees and checks three views of one run: the
// returned ScanSummary, the messages a RecordingSink kept, and the rows in the cache. A run sends
// started, then for each root rootStarted followed by projectFound and an outcome message per
// project, then finished. Indexes into the messages and the expected totals below rest on that
// order. ScanSummary lists discovered, parsed and error counts, in that order.
constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";

std::string hex8(std::uint32_t v) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", static_cast<unsigned>(v));
  return buf;
}

// A roadmap alone is enough for a project that parses without issues, so tests using this helper
// expect it under the parsed count.
void add_project(const fs::path& root) {
  make_tree(root / ".planning", {{"ROADMAP.md", kRoadmap}});
}

TEST(ScanRun, RealPlanningFolders) {
  VESK_NEEDS_REALDATA();
  ScanEnv env;
  const fs::path work = env.home() / "work";
  fs::create_directories(work);
  // Copied below the temporary home, because the scan checks its roots against the home it is
  // given.
  fs::copy(realdata_dir() / "planning", work, fs::copy_options::recursive);
  RecordingSink events;
  auto summary = env.run(scan_all_roots({work}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(*summary, (ScanSummary{4, 4, 0}));

  struct Expected {
    const char* folder;
    const char* name;
    const char* phase;  // current_phase_number
    const char* next_command;
  };
  // Read from the STATE.md files: schedoodle's status is "Complete" (no current phase, its command still names
  // phase 19); BS2BG's "Phase: Next milestone planning" names no phase and its roadmap lists no phase lines.
  const Expected expected[] = {
      {"BS2BG", "BS2BG", "NULL", "/vesk-next"},
      {"photophore", "photophore", "1", "/vesk-execute-phase 1"},
      {"schedoodle", "schedoodle", "NULL", "/vesk-execute-phase 19"},
      {"wp-sudo", "wp sudo", "8", "/vesk-execute-phase 8"},
  };
  for (const auto& e : expected) {
    // The id hashes the canonical path, so a temporary folder reached through a symbolic link
    // still gives the same id here. root_path, checked below, is stored as the scan was given it,
    // without resolving links.
    const std::string id = project_slug(e.folder) + "-" + hex8(fnv1a_low32((fs::canonical(work / e.folder)).string()));
    const std::string where = " FROM projects WHERE id = '" + id + "'";
    EXPECT_EQ(env.text("SELECT name" + where), e.name) << id;
    EXPECT_EQ(env.text("SELECT current_phase_number" + where), e.phase) << id;
    EXPECT_EQ(env.text("SELECT next_command" + where), e.next_command) << id;
    EXPECT_EQ(env.text("SELECT root_path" + where), (work / e.folder).string());
  }
  EXPECT_EQ(env.text("SELECT current_phase_name FROM projects WHERE name = 'photophore'"),
            "Foundations — Audit Log and Trust Store");
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM scan_log"), 0);
  EXPECT_GT(env.number("SELECT COUNT(*) FROM phase_plans"), 0);

  const auto tags = events.tags();
  // started, rootStarted and finished make 3, and four projects with projectFound and
  // projectParsed make 8.
  ASSERT_EQ(tags.size(), 11u);
  EXPECT_EQ(tags.front(), "started");
  EXPECT_EQ(tags[1], "rootStarted");
  EXPECT_EQ(tags.back(), "finished");
  EXPECT_EQ(events.messages().back(),
            R"({"event":"finished","data":{"discovered_count":4,"parsed_count":4,"error_count":0}})");
}

TEST(ScanRun, EmptyAndMissingRootsStillFinish) {
  ScanEnv env;
  fs::create_directories(env.home() / "empty");
  add_project(env.home() / "later" / "app");
  RecordingSink events;
  // The two roots without projects come first, so the project in the third shows that neither an
  // empty nor a missing root stops the loop. A missing root adds nothing to the error count.
  auto summary = env.run(scan_all_roots({env.home() / "empty", env.home() / "missing", env.home() / "later"},
                                        env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (ScanSummary{1, 1, 0}));
  EXPECT_EQ(events.tags(), (std::vector<std::string>{"started", "rootStarted", "rootStarted", "rootStarted",
                                                     "projectFound", "projectParsed", "finished"}));
  EXPECT_EQ(events.messages()[0], R"({"event":"started","data":{"root_count":3}})");
  // Index 2 is the second root: started is 0 and the empty root's rootStarted is 1. The missing
  // root is announced like any other.
  EXPECT_EQ(events.messages()[2],
            R"({"event":"rootStarted","data":{"root_path":")" + (env.home() / "missing").string() + "\"}}");
}

TEST(ScanRun, ProjectWithParseIssuesIsCountedAsErrorAndStored) {
  ScanEnv env;
  const fs::path app = env.home() / "work" / "app";
  // Three separate problems in one project: the byte 0xff never occurs in valid UTF-8, a lone
  // brace is unfinished JSON, and the roadmap is absent.
  make_tree(app / ".planning", {{"STATE.md", "\xff"}, {"config.json", "{"}});  // and no ROADMAP.md
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home() / "work"}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  // Errors are counted per project, not per file: three bad files give one error, and the project
  // leaves the parsed count.
  EXPECT_EQ(*summary, (ScanSummary{1, 0, 1}));
  const auto id = project_identity({app, app / ".planning"}).id;
  // Index 3 follows started, rootStarted and projectFound. The message gives the planning folder
  // as its path, since it speaks for several files at once; the single files are found in
  // scan_log.
  EXPECT_EQ(events.messages()[3], R"({"event":"projectParseError","data":{"project_id":")" + id +
                                      R"(","project_name":"app","file_path":")" + (app / ".planning").string() +
                                      R"(","message":"One or more planning files could not be parsed"}})");
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 1);
  // Ordering by id shows the order the rows were written in: roadmap, state, config. The next
  // check depends on it, as the project's parse_error repeats the message of the first row.
  EXPECT_EQ(
      env.column("SELECT file_path FROM scan_log ORDER BY id"),
      (std::vector<std::string>{(app / ".planning" / "ROADMAP.md").string(), (app / ".planning" / "STATE.md").string(),
                                (app / ".planning" / "config.json").string()}));
  EXPECT_EQ(env.text("SELECT parse_error FROM projects"), env.text("SELECT message FROM scan_log ORDER BY id LIMIT 1"));
  // Each of the three rows carries the same errors_json, so the value belongs to the project and
  // not to the row's own file.
  EXPECT_EQ(env.number("SELECT COUNT(DISTINCT errors_json) FROM scan_log"), 1);
  EXPECT_EQ(env.text("SELECT status FROM scan_log LIMIT 1"), "parseError");
}

TEST(ScanRun, OverlappingAndRepeatedRootsCountTwice) {
  ScanEnv env;
  const fs::path docs = env.home() / "Documents";
  add_project(docs / "team" / "app");
  RecordingSink events;
  // The project lies below all three entries and is found once for each, giving 3 discovered and 3
  // parsed. Roots are not merged beforehand; the store ends with one row because each pass
  // computes the same id.
  auto summary = env.run(scan_all_roots({docs, docs / "team", docs}, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary);
  EXPECT_EQ(*summary, (ScanSummary{3, 3, 0}));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 1);
}

TEST(ScanRun, RootOutsideHomeFailsDuringDiscovery) {
  ScanEnv env;
  RecordingSink events;
  // The home's parent contains the home itself, which makes it too broad a root. Unlike a broken
  // project, this fails the whole run.
  auto summary = env.run(scan_all_roots({env.home().parent_path()}, env.home(), env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_EQ(summary.error().reason(), settings::kScanRootTooBroad);
  // The error arises after the root is announced, and no finished message follows, so a listener
  // has to learn of the end from the returned error.
  EXPECT_EQ(events.tags(), (std::vector<std::string>{"started", "rootStarted"}));
}

// A store that fails for one project (a trigger in this cache refuses its root path) is that project's problem: it
// is reported with the store's reason and counted as an error, and the projects after it are stored all the same.
TEST(ScanRun, AProjectThatCannotBeStoredIsReportedAndTheScanGoesOn) {
  ScanEnv env;
  // One root per project, so that the refused one is the third of five.
  const std::vector<std::string> names{"one", "two", "three", "four", "five"};
  std::vector<fs::path> roots;
  for (const auto& name : names) {
    roots.push_back(env.home() / name);
    // The project sits one level below its root, as in three/three, so each root yields exactly
    // one project.
    add_project(env.home() / name / name);
  }
  const fs::path refused = env.home() / "three" / "three";
  // RAISE(ABORT) makes the insert fail with the given text, which must reappear in the progress
  // message. The WHEN clause compares the stored root path, so the other four inserts pass.
  env.exec("CREATE TRIGGER refuse_three BEFORE INSERT ON projects WHEN NEW.root_path = '" + refused.string() +
           "' BEGIN SELECT RAISE(ABORT, 'refused by the test'); END");
  RecordingSink events;
  auto summary = env.run(scan_all_roots(roots, env.home(), env.pool(), events.sink()));
  ASSERT_TRUE(summary) << summary.error().debug();
  EXPECT_EQ(*summary, (ScanSummary{5, 4, 1}));
  std::vector<std::string> expected{"started"};
  for (const auto& name : names) {
    // A refused project is still announced by projectFound, because storing comes later; only its
    // last message differs.
    expected.insert(expected.end(),
                    {"rootStarted", "projectFound", name == "three" ? "projectParseError" : "projectParsed"});
  }
  expected.push_back("finished");
  EXPECT_EQ(events.tags(), expected);
  const auto id = project_identity({refused, refused / ".planning"}).id;
  // Each root sends three messages after started, so root one has 1 to 3, two has 4 to 6 and three
  // has 7 to 9. Index 9 is the outcome of the refused project.
  EXPECT_EQ(events.messages()[9], R"({"event":"projectParseError","data":{"project_id":")" + id +
                                      R"(","project_name":"three","file_path":")" + (refused / ".planning").string() +
                                      R"(","message":"The project could not be stored: refused by the test"}})");
  EXPECT_EQ(env.column("SELECT name FROM projects ORDER BY name"),
            (std::vector<std::string>{"five", "four", "one", "two"}));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM phase_plans WHERE project_id = '" + id + "'"), 0);
}

// Two folders whose ids meet (their canonical paths share the hash's 32 bits): the second is stored under a derived
// id. Once the first folder is deleted, its row (scans keep rows) no longer blocks the id, but the second folder
// keeps the row it has: taking the first id over would move that row onto the second's root path, which another
// row holds. Every scan after the deletion stores every project.
TEST(ScanRun, AFolderKeepsItsIdAfterTheFolderItCollidedWithIsDeleted) {
  ScanEnv env;
  // The ids hash canonical paths, so the search must hash the same spelling. With an unresolved
  // link in the home, the pair found here would not collide in project_identity.
  const fs::path real_home = fs::canonical(env.home());
  // Folders c<n>/app until two of them hash alike: a birthday search over 32 bits needs about 80,000 names.
  std::unordered_map<std::uint32_t, int> seen;
  seen.reserve(1 << 18);
  const std::string prefix = (real_home / "c").string();
  int first = -1, second = -1;
  // The bound keeps the loop finite. With evenly spread hashes, 4,000,000 names would hold about
  // 1,860 colliding pairs, so running out is no realistic outcome.
  for (int n = 0; n < 4'000'000 && first < 0; ++n) {
    // emplace leaves an existing entry alone and returns it, so on a repeated hash it->second is
    // the earlier number and n the later one. Setting first also ends the loop.
    const auto [it, fresh] = seen.emplace(fnv1a_low32(prefix + std::to_string(n) + "/app"), n);
    if (!fresh) first = it->second, second = n;
  }
  ASSERT_GE(first, 0) << "no two folder names collide";
  const fs::path a_root = env.home() / ("c" + std::to_string(first));
  const fs::path b_root = env.home() / ("c" + std::to_string(second));
  const fs::path a = a_root / "app", b = b_root / "app";
  add_project(a);
  add_project(b);
  add_project(env.home() / "later" / "zeta");
  // Both folders are called app, so the slug part of the ids agrees and the hash alone decides.
  // The id is taken while the folder still exists, since it depends on the canonical path.
  const std::string x = project_identity({a, a / ".planning"}).id;
  ASSERT_EQ(project_identity({b, b / ".planning"}).id, x) << "the two folders compute one id";
  const std::vector<fs::path> roots{a_root, b_root, env.home() / "later"};
  // A fatal assertion cannot be used in a lambda that returns a value. On failure the default
  // summary goes back instead, and the caller's comparison fails as well.
  auto scan = [&]() {
    RecordingSink events;
    auto summary = env.run(scan_all_roots(roots, env.home(), env.pool(), events.sink()));
    EXPECT_TRUE(summary) << summary.error().debug();
    return summary.value_or(ScanSummary{});
  };
  auto id_of = [&](const fs::path& root) {
    return env.text("SELECT id FROM projects WHERE root_path = '" + root.string() + "'");
  };

  // Roots are scanned in the order given, so the first folder claims the shared id and the second
  // has to take the derived one.
  EXPECT_EQ(scan(), (ScanSummary{3, 3, 0}));
  EXPECT_EQ(id_of(a), x);
  const std::string derived = id_of(b);
  EXPECT_NE(derived, x);

  // Only the app folder goes; its root stays in the list as an empty folder. Later scans therefore
  // find two projects, while the table keeps three rows.
  fs::remove_all(a);
  // The second round shows that the first scan after the deletion left a state which the next scan
  // does not change.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(scan(), (ScanSummary{2, 2, 0})) << "scan " << round + 2;
    EXPECT_EQ(id_of(b), derived) << "scan " << round + 2;
    EXPECT_EQ(id_of(a), x) << "the deleted folder's row stays as it was";
    EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 3);
  }
}

TEST(ScanRun, MessageFailureEndsTheRun) {
  ScanEnv env;
  add_project(env.home() / "work" / "a");
  RecordingSink events(/*fail_at=*/2);  // started and rootStarted go out, projectFound does not
  auto summary = env.run(scan_all_roots({env.home() / "work"}, env.home(), env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  // The sink's own error comes back unchanged, and the empty table shows that a project is
  // announced before it is stored.
  EXPECT_EQ(summary.error(), AppError::io("channel closed"));
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 0);
}

TEST(ScanRun, TwoRunsAtOnceBothFinish) {
  ScanEnv env;
  for (int i = 0; i < 6; ++i) add_project(env.home() / "work" / ("p" + std::to_string(i)));
  RecordingSink a, b;
  // Both scans are spawned before either is waited for, so they can overlap on one runtime and
  // pool. ScanEnv::run would block on the first and run them one after the other.
  auto fa = asio::co_spawn(env.runtime().executor(),
                           scan_all_roots({env.home() / "work"}, env.home(), env.pool(), a.sink()), asio::use_future);
  auto fb = asio::co_spawn(env.runtime().executor(),
                           scan_all_roots({env.home() / "work"}, env.home(), env.pool(), b.sink()), asio::use_future);
  // Both futures are collected before any assertion. A failed ASSERT leaves the test at once, and
  // the environment would be torn down while the other scan was still running.
  auto ra = fa.get();
  auto rb = fb.get();
  ASSERT_TRUE(ra) << ra.error().debug();
  ASSERT_TRUE(rb) << rb.error().debug();
  EXPECT_EQ(*ra, (ScanSummary{6, 6, 0}));
  EXPECT_EQ(*rb, (ScanSummary{6, 6, 0}));
  // started, rootStarted and finished make 3, and six projects with two messages each make 12.
  // Each run reports its full set, though both write the same six rows.
  EXPECT_EQ(a.tags().size(), 15u);
  EXPECT_EQ(b.tags().size(), 15u);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 6);
}

}  // namespace
}  // namespace vesk::scan
