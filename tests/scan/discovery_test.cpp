// Discovery: which `.planning` folders a walk of one scan root yields, under the ignore, hidden-folder,
// linked-checkout and link rules.
#include "scan/discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "scan/honest_ignore.h"
#include "scan/scan_fixture.h"
#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::distinct_lines;
using vesk::testing::make_tree;
using vesk::testing::TempDir;
using vesk::testing::write_file;

void mkdirs(const fs::path& root, std::initializer_list<std::string_view> dirs) {
  for (auto d : dirs) fs::create_directories(root / d);
}

// Project folders found, relative to `root`, as a set ("." for the root itself).
std::set<std::string> found(const fs::path& root, const WalkOptions& options = {}) {
  std::set<std::string> out;
  for (const auto& c : walk_planning_folders(root, options)) {
    EXPECT_EQ(c.planning_path, c.root_path / ".planning");
    out.insert(c.root_path.lexically_relative(root).string());
  }
  return out;
}

TEST(Discovery, FindsProjectsAtEveryDepthIncludingTheRoot) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {".planning", "app/.planning", "app/packages/lib/.planning", "a/b/c/d/e/.planning", "empty"});
  EXPECT_EQ(found(root), (std::set<std::string>{".", "app", "app/packages/lib", "a/b/c/d/e"}));

  const auto candidates = walk_planning_folders(root, {});
  const auto top = std::find_if(candidates.begin(), candidates.end(),
                                [&](const ProjectCandidate& c) { return c.root_path == root; });
  ASSERT_NE(top, candidates.end());
  EXPECT_EQ(top->planning_path, root / ".planning");
}

// The walk recurses once per folder level, so a repository cannot make it nest without bound: projects deeper than
// 256 levels below the root are not found, shallower ones in the same tree are. Ignore files inside the tree are
// not read through links (a linked .ignore would otherwise hide a project with someone else's rules).
TEST(Discovery, TheWalkIsBoundedAndReadsNoLinkedIgnoreFile) {
  TempDir t;
  const fs::path root = t / "work";
  fs::path deep = root;
  for (int level = 1; level <= 300; ++level) {
    deep /= "d";
    if (level == 200 || level == 299) fs::create_directories(deep / ".planning");
  }
  fs::create_directories(deep);
  std::string at200 = "d";
  for (int level = 2; level <= 200; ++level) at200 += "/d";
  EXPECT_EQ(found(root), (std::set<std::string>{at200}));

  TempDir u;
  write_file(u / "rules", "app\n");
  mkdirs(u.path(), {"work/app/.planning"});
  fs::create_symlink(u / "rules", u / "work" / ".ignore");
  EXPECT_EQ(found(u / "work"), (std::set<std::string>{"app"}));
}

TEST(Discovery, PathsKeepTheRootAsGiven) {
  TempDir t;
  mkdirs(t.path(), {"real/app/.planning"});
  fs::create_directory_symlink(t / "real", t / "link");
  // The root itself may be a link; the paths keep the link's name, not the canonical one.
  const auto candidates = walk_planning_folders(t / "link", {});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].root_path, t / "link" / "app");
  EXPECT_EQ(candidates[0].planning_path, t / "link" / "app" / ".planning");
  // A trailing slash does not leak into the paths.
  const auto slashed = walk_planning_folders(fs::path((t / "real").string() + "/"), {});
  ASSERT_EQ(slashed.size(), 1u);
  EXPECT_EQ(slashed[0].root_path, t / "real" / "app");
}

TEST(Discovery, HiddenFoldersBelowTheRootAreSkipped) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {".hidden/app/.planning", ".hidden/.planning", "app/.planning/archive/.planning", "ok/.planning"});
  EXPECT_EQ(found(root), (std::set<std::string>{"app", "ok"}));
  // With the hidden folder as the root, its projects are found.
  EXPECT_EQ(found(root / ".hidden"), (std::set<std::string>{".", "app"}));
}

TEST(Discovery, NameThatIsNotUtf8CountsAsNotHidden) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {".\xff/app/.planning"});
  EXPECT_EQ(found(root), (std::set<std::string>{".\xff/app"}));
}

TEST(Discovery, RootThatIsAPlanningFolder) {
  TempDir t;
  mkdirs(t.path(), {"proj/.planning/sub/.planning"});
  const auto candidates = walk_planning_folders(t / "proj" / ".planning", {});
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0].root_path, t / "proj");  // the root is the walk's first entry
  EXPECT_EQ(candidates[1].root_path, t / "proj" / ".planning" / "sub");
}

TEST(Discovery, LinkedCheckoutsAndLinksAreNotProjects) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"worktree/.planning", "repo/.git", "repo/.planning", "target/.planning", "planless"});
  write_file(root / "worktree" / ".git", "gitdir: ../repo/.git/worktrees/wt\n");
  fs::create_directory_symlink(root / "target", root / "linked");                                // a link to a project
  fs::create_directory_symlink(root / "target" / ".planning", root / "planless" / ".planning");  // a linked .planning
  fs::create_directory_symlink(root, root / "target" / "loop");  // a loop, never followed
  EXPECT_EQ(found(root), (std::set<std::string>{"repo", "target"}));
}

TEST(Discovery, MissingRootOrFileRootGivesNothing) {
  TempDir t;
  EXPECT_TRUE(walk_planning_folders(t / "missing", {}).empty());
  write_file(t / "file", "x");
  EXPECT_TRUE(walk_planning_folders(t / "file", {}).empty());
  write_file(t / "work" / ".planning", "a file, not a folder");
  EXPECT_TRUE(walk_planning_folders(t / "work", {}).empty());
}

TEST(Discovery, GitSourcesApplyOnlyInsideRepositories) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"repo/.git/info", "repo/vendor/dep/.planning", "repo/keep/.planning", "plain/vendor/dep/.planning",
                "plain/keep/.planning"});
  make_tree(root, {{"repo/.gitignore", "vendor/\n"}, {"plain/.gitignore", "vendor/\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/keep", "plain/keep", "plain/vendor/dep"}));
}

TEST(Discovery, DotIgnoreAppliesEverywhereAndBeatsGitignore) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"plain/skip/.planning", "repo/.git", "repo/gen/.planning", "repo/other/.planning"});
  make_tree(root, {{"plain/.ignore", "skip\n"},
                   {"repo/.gitignore", "gen\nother\n"},
                   {"repo/.ignore", "!gen\n"}});  // a .ignore whitelist wins over the .gitignore
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/gen"}));
}

TEST(Discovery, IgnoredPlanningFolderAndDeeperFilesOverride) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"repo/.git", "repo/a/.planning", "repo/b/.planning", "repo/b/c/.planning"});
  make_tree(root, {{"repo/.gitignore", ".planning/\n"}, {"repo/b/.gitignore", "!.planning\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/b", "repo/b/c"}));
}

TEST(Discovery, AnchoredPatternsAreRelativeToTheirFile) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"repo/.git", "repo/build/.planning", "repo/src/build/.planning", "repo/src/gen/x/.planning",
                "repo/gen/x/.planning"});
  make_tree(root, {{"repo/.gitignore", "/build\nsrc/**/x\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/src/build", "repo/gen/x"}));
}

TEST(Discovery, NestedRepositoryStopsTheOuterGitRules) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"outer/.git", "outer/inner/.git", "outer/inner/lib/.planning", "outer/lib/.planning"});
  make_tree(root, {{"outer/.gitignore", "lib\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"outer/inner/lib"}));
}

TEST(Discovery, InfoExcludeAndGlobalExcludes) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"repo/.git/info", "repo/excluded/.planning", "repo/global/.planning", "repo/sub/global/.planning",
                "plain/global/.planning", "wt/.planning"});
  make_tree(root, {{"repo/.git/info/exclude", "excluded\n"}, {"wt/sub/keep", ""}});
  write_file(t / "global-ignore", "/global\n");  // anchored at each repository's top
  const WalkOptions options{t / "global-ignore"};
  EXPECT_EQ(found(root, options), (std::set<std::string>{"repo/sub/global", "plain/global", "wt"}));
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/global", "repo/sub/global", "plain/global", "wt"}));
}

TEST(Discovery, LinkedCheckoutReadsTheCommonExcludeFile) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"main/.git/info", "main/.git/worktrees/wt", "wt/tmp/.planning", "wt/app/.planning"});
  make_tree(root, {{"main/.git/info/exclude", "tmp\n"},
                   {"main/.git/worktrees/wt/commondir", "../..\n"},
                   {"wt/.git", "gitdir: ../main/.git/worktrees/wt\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"wt/app"}));
}

TEST(Discovery, IgnoreFilesAboveTheRootCount) {
  TempDir t;
  mkdirs(t.path(), {"repo/.git", "repo/work/dist/.planning", "repo/work/app/.planning", "other/work/dist/.planning"});
  make_tree(t.path(), {{"repo/.gitignore", "dist\n"}, {".ignore", "nothing-here\n"}});
  EXPECT_EQ(found(t / "repo" / "work"), (std::set<std::string>{"app"}));
  EXPECT_EQ(found(t / "other" / "work"), (std::set<std::string>{"dist"}));
}

TEST(Discovery, BadIgnoreFilesAreSkippedSilently) {
  TempDir t;
  const fs::path root = t / "work";
  mkdirs(root, {"a/.gitignore", "a/.git", "a/p/.planning", "b/.git", "b/p/.planning"});
  // A FIFO named .gitignore would block a reader that waits for a writer; it must read as absent.
  ASSERT_EQ(::mkfifo((root / "b" / ".gitignore").c_str(), 0644), 0);
  make_tree(root, {{"a/.ignore", "[unclosed\n\\\n!\n"}});
  EXPECT_EQ(found(root), (std::set<std::string>{"a/p", "b/p"}));
}

TEST(Discovery, HugeGitignoreStillMatches) {
  TempDir t;
  const fs::path root = t / "work";
  std::string patterns;
  for (int i = 0; i < 10000; ++i) patterns += "dir" + std::to_string(i) + "/\n*.gen" + std::to_string(i) + "\n";
  mkdirs(root, {"repo/.git", "repo/dir9999/.planning", "repo/x.gen5/.planning", "repo/keep/.planning"});
  make_tree(root, {{"repo/.gitignore", patterns}});
  EXPECT_EQ(found(root), (std::set<std::string>{"repo/keep"}));
}

// The ignore files along one path hold at most 100,000 patterns and 8 MiB of pattern text. A file past that (or
// met below one that was) is not used, so what it would have hidden is found, and every project found below it
// names it in an issue; a sibling path has its own budget, and the files read before it keep their rules. A file
// of millions of distinct lines costs a read and what the budget allows of parsing, whatever its size.
TEST(Discovery, IgnoreFilesPastTheBudgetAreNotUsedAndNamed) {
  TempDir t;
  const std::string huge = distinct_lines("hidden\n", (std::size_t{16} << 20) - 1);
  write_file(t / "huge", huge);
  std::string part;  // 15,000 patterns: seven files of them are too many for one path
  for (int i = 0; i < 15000; ++i) part += "y" + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> build;
    // Each project found, with the files its issues name (below the root) and a part of their messages.
    std::map<std::string, std::vector<std::string>> issues;
    std::string message;
  };
  const Case cases[] = {
      {"a .gitignore of 16 MiB of distinct short lines",
       [&](const fs::path& root) {
         mkdirs(root, {"repo/.git", "repo/hidden/.planning", "repo/app/.planning"});
         fs::create_hard_link(t / "huge", root / "repo/.gitignore");
       },
       {{"repo/hidden", {"repo/.gitignore"}}, {"repo/app", {"repo/.gitignore"}}},
       "ignore file not read: the ignore files on its path would hold more than 100000 patterns or 8 MiB"},
      {"the same file in ten nested folders",
       [&](const fs::path& root) {
         fs::path dir = root / "repo";
         fs::create_directories(dir / ".git");
         for (int i = 0; i < 10; ++i, dir /= "d") {
           fs::create_directories(dir);
           fs::create_hard_link(t / "huge", dir / ".gitignore");
         }
         fs::create_directories(dir / "hidden/.planning");
       },
       {{"repo/d/d/d/d/d/d/d/d/d/d/hidden",
         {"repo/.gitignore", "repo/d/.gitignore", "repo/d/d/.gitignore", "repo/d/d/d/.gitignore",
          "repo/d/d/d/d/.gitignore", "repo/d/d/d/d/d/.gitignore", "repo/d/d/d/d/d/d/.gitignore",
          "repo/d/d/d/d/d/d/d/.gitignore", "repo/d/d/d/d/d/d/d/d/.gitignore", "repo/d/d/d/d/d/d/d/d/d/.gitignore"}}},
       "ignore file not read"},
      {"ten nested folders of 15,000 patterns each: the seventh and below are not read",
       [&](const fs::path& root) {
         fs::path dir = root;
         for (int i = 1; i <= 10; ++i) {
           dir /= "d" + std::to_string(i);
           write_file(dir / ".ignore", (i == 1 ? "skip-me\n" : "") + part);
           fs::create_directories(dir / "skip-me/.planning");
           if (i == 6 || i == 10) fs::create_directories(dir / "app/.planning");
         }
       },
       {{"d1/d2/d3/d4/d5/d6/app", {}},
        {"d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/app",
         {"d1/d2/d3/d4/d5/d6/d7/.ignore", "d1/d2/d3/d4/d5/d6/d7/d8/.ignore", "d1/d2/d3/d4/d5/d6/d7/d8/d9/.ignore",
          "d1/d2/d3/d4/d5/d6/d7/d8/d9/d10/.ignore"}}},
       "ignore file not read"},
      {"a sibling path reads its own files",
       [&](const fs::path& root) {
         mkdirs(root, {"a/p/.planning", "b/hidden/.planning", "b/q/.planning"});
         fs::create_hard_link(t / "huge", root / "a/.ignore");
         write_file(root / "b/.ignore", "hidden\n");
       },
       {{"a/p", {"a/.ignore"}}, {"b/q", {}}},
       "ignore file not read"},
      {"an info/exclude of more than 1 MiB",
       [&](const fs::path& root) {
         mkdirs(root, {"repo/.git/info", "repo/hidden/.planning"});
         write_file(root / "repo/.git/info/exclude", "hidden\n" + std::string(1 << 20, '#'));
       },
       {{"repo/hidden", {"repo/.git/info/exclude"}}},
       "ignore file not read: file is larger than 1 MiB"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = t / ("work" + std::to_string(n++));
    fs::create_directories(root);
    c.build(root);
    std::map<std::string, std::vector<std::string>> issues;
    for (const auto& candidate : walk_planning_folders(root, {})) {
      auto& files = issues[candidate.root_path.lexically_relative(root).string()];
      for (const auto& issue : candidate.discovery_issues) {
        files.push_back(fs::path(issue.file_path).lexically_relative(root).string());
        EXPECT_EQ(issue.kind, "io");
        EXPECT_NE(issue.message.find(c.message), std::string::npos) << issue.message;
      }
    }
    EXPECT_EQ(issues, c.issues);
  }
}

// Matching folders against lines with wildcards gets a little work per folder walked, saved up to a limit. Two
// thousand 4 KB lines of "**/*?" against a chain of folders 250 deep took 15 s; now the work runs out, the walk
// goes on without the lines it could not try, and the projects found from then on name the file in an issue. An
// ordinary ignore file over a thousand folders never comes near it.
TEST(Discovery, MatchingWorkIsBoundedPerFolder) {
  TempDir t;
  std::string slow;
  for (int i = 0; i < 799; ++i) slow += "**/*?";
  std::string hostile;
  for (int i = 0; i < 2000; ++i) hostile += slow + "b" + std::to_string(i) + "\n";
  const std::string ordinary =
      "node_modules/\n*.log\nnpm-debug.log*\n.env.*\n!.env.example\ndist/\nbuild/\ncoverage/\n*.tsbuildinfo\n"
      "**/__pycache__/\n*.py[cod]\n*$py.class\n*.egg-info/\n.venv\nenv/\nvenv/\n/site\n.mypy_cache/\nout\n";
  struct Case {
    const char* name;
    std::string gitignore;
    std::function<std::string(const fs::path& repo)> build;  // returns the project below `repo`
    bool cut_short;
  };
  const Case cases[] = {
      {"2,000 slow lines over a chain 250 deep", hostile,
       [](const fs::path& repo) {
         fs::path dir = repo;
         for (int i = 0; i < 250; ++i) dir /= "folder-" + std::to_string(1000000 + i);
         fs::create_directories(dir / ".planning");
         return dir.lexically_relative(repo.parent_path()).string();
       },
       true},
      {"an ordinary .gitignore over 1,000 folders", ordinary,
       [](const fs::path& repo) {
         for (int i = 0; i < 1000; ++i) fs::create_directories(repo / "src" / ("module-" + std::to_string(i)) / "lib");
         fs::create_directories(repo / "src/module-7/lib/app/.planning");
         return std::string("repo/src/module-7/lib/app");
       },
       false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = t / ("work" + std::to_string(n++));
    fs::create_directories(root / "repo/.git");
    write_file(root / "repo/.gitignore", c.gitignore);
    const std::string project = c.build(root / "repo");
    const auto candidates = walk_planning_folders(root, {});
    ASSERT_EQ(candidates.size(), 1u);
    EXPECT_EQ(candidates[0].root_path, root / project);
    const auto& issues = candidates[0].discovery_issues;
    ASSERT_EQ(issues.size(), c.cut_short ? 1u : 0u);
    if (c.cut_short) {
      EXPECT_EQ(issues[0].file_path, (root / "repo/.gitignore").string());
      EXPECT_NE(issues[0].message.find("ignore file not fully applied"), std::string::npos) << issues[0].message;
    }
  }
}

// Heavy but honest lists: the 576-line template list three times over (1,197 wildcard lines, 543 of them
// `*.ext`), as every repository's .gitignore and as the global excludes file, over 4,000 source folders. Its
// extension, prefix, suffix and literal lines are lookups, so only its true wildcard lines spend matching work,
// and the allowance every folder brings is never used up; the lines still ignore what they say, in every class.
TEST(Discovery, HeavyHonestListsStackedTwiceAreAppliedInFull) {
  TempDir t;
  const std::string list = scan_testing::honest_ignore_file(3);
  const fs::path global = t / "home/.config/git/ignore";
  write_file(global, list + "only-in-global/\n");
  const fs::path root = t / "home/work";
  const char* words[] = {"settings_panel", "image-loader", "payment_gateway-client", "user-profile", "search"};
  for (int r = 0; r < 8; ++r) {
    const fs::path repo = root / ("repo-" + std::to_string(r));
    mkdirs(repo, {".git", ".planning"});
    write_file(repo / ".gitignore", list);
    for (int i = 0; i < 500; ++i)
      fs::create_directories(repo / "src" / ("group-" + std::to_string(i % 25)) /
                             ("module-" + std::to_string(i) + "-" + words[i % 5]));
  }
  const fs::path repo = root / "repo-0";
  // Ignored by a literal, an extension of two dots, a folders-only extension, a prefix, a suffix, a class, a "**/"
  // line, a copy's line and the global file; kept by a negation after an extension, and by nothing matching.
  for (const char* ignored :
       {"build/app", "src/node_modules/pkg", "a.sln.docstates", "tool.egg-info", "cmake-build-debug", "notes~", "Debug",
        "src/lib/__pycache__", "dist-2", "only-in-global"})
    fs::create_directories(repo / ignored / ".planning");
  for (const char* kept : {"gradle-wrapper.jar", "src/kept", "egg-info", "tool.egg-info-3"})
    fs::create_directories(repo / kept / ".planning");

  const auto candidates = walk_planning_folders(root, {global});
  std::set<std::string> projects;
  for (const auto& candidate : candidates) {
    projects.insert(candidate.root_path.lexically_relative(root).string());
    for (const auto& issue : candidate.discovery_issues)
      ADD_FAILURE() << candidate.root_path << ": " << issue.file_path << ": " << issue.message;
  }
  EXPECT_EQ(projects, (std::set<std::string>{"repo-0", "repo-1", "repo-2", "repo-3", "repo-4", "repo-5", "repo-6",
                                             "repo-7", "repo-0/gradle-wrapper.jar", "repo-0/src/kept",
                                             "repo-0/egg-info", "repo-0/tool.egg-info-3"}));
}

// A linked checkout's git files lie in someone else's tree: none is read through a link, so rules from a file
// outside (or from a device) never hide a project, while a worktree's git folder outside the tree still counts.
TEST(Discovery, LinkedCheckoutFilesAreNotReadThroughLinks) {
  TempDir t;
  write_file(t / "outside/rules", "app\n");
  make_tree(t / "outside", {{"git/info/exclude", "app\n"}, {"main/.git/info/exclude", "tmp\n"}});
  fs::create_directories(t / "outside/main/.git/worktrees/wt");
  write_file(t / "outside/main/.git/worktrees/wt/commondir", "../..\n");
  struct Case {
    const char* name;
    std::function<void(const fs::path& wt)> build;  // lays out wt/.git and what it leads to
    std::set<std::string> found;
  };
  const Case cases[] = {
      {"exclude a link to a file outside",
       [&](const fs::path& wt) {
         write_file(wt / ".git", "gitdir: ../g\n");
         fs::create_directories(wt.parent_path() / "g/info");
         fs::create_symlink(t / "outside/rules", wt.parent_path() / "g/info/exclude");
       },
       {"wt/app", "wt/tmp"}},
      {"gitdir a link to a git folder outside",
       [&](const fs::path& wt) {
         fs::create_directory_symlink(t / "outside/git", wt.parent_path() / "g");
         write_file(wt / ".git", "gitdir: ../g\n");
       },
       {"wt/app", "wt/tmp"}},
      {"commondir a link",
       [&](const fs::path& wt) {
         write_file(t / "outside/common", t.path().string() + "/outside/git\n");
         fs::create_directories(wt.parent_path() / "g");
         fs::create_symlink(t / "outside/common", wt.parent_path() / "g/commondir");
         write_file(wt / ".git", "gitdir: ../g\n");
       },
       {"wt/app", "wt/tmp"}},
      {"a worktree whose git folder lies outside",
       [&](const fs::path& wt) {
         write_file(wt / ".git", "gitdir: " + t.path().string() + "/outside/main/.git/worktrees/wt\n");
       },
       {"wt/app"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = t / ("work" + std::to_string(n++));
    mkdirs(root, {"wt/app/.planning", "wt/tmp/.planning"});
    c.build(root / "wt");
    EXPECT_EQ(found(root), c.found);
  }
}

// Run as an ordinary user even when the tests run as root: folder modes do not stop root.
TEST(Discovery, UnreadableFolderHidesOnlyItself) {
  TempDir t;
  vesk::testing::open_to_everyone(t.path());
  const fs::path root = t / "work";
  mkdirs(root, {"locked/app/.planning", "open/.planning"});
  fs::permissions(root / "locked", fs::perms::none);
  const std::string outcome = vesk::testing::as_unprivileged_user([&] {
    std::string names;
    for (const auto& name : found(root)) names += name + ";";
    return names;
  });
  EXPECT_EQ(outcome, "open;");
}

TEST(Discovery, DeepTreesBeyondTheDescriptorBudget) {
  TempDir t;
  const fs::path root = t / "work";
  fs::path deep = root;
  for (int i = 0; i < 140; ++i) deep /= "d";
  fs::create_directories(deep / ".planning");
  const auto candidates = walk_planning_folders(root, {});
  ASSERT_EQ(candidates.size(), 1u);
  EXPECT_EQ(candidates[0].root_path, deep);
}

TEST(DiscoverProjects, ChecksTheRootFirst) {
  TempDir home;
  mkdirs(home.path(), {".planning", "work/app/.planning"});
  for (const fs::path& bad : {home.path(), fs::path("/"), home.path().parent_path() / "elsewhere"}) {
    auto r = discover_projects(bad, home.path());
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error().kind(), AppError::Kind::InvalidScanRoot);
  }
  auto ok = discover_projects(home / "work", home.path());
  ASSERT_TRUE(ok.has_value());
  ASSERT_EQ(ok->size(), 1u);
  EXPECT_EQ((*ok)[0].root_path, home / "work" / "app");
  auto missing = discover_projects(home / "missing", home.path());
  ASSERT_TRUE(missing.has_value());
  EXPECT_TRUE(missing->empty());
}

}  // namespace
}  // namespace vesk::scan
