// Discovery: which `.planning` folders a walk of one scan root yields, under the ignore, hidden-folder,
// linked-checkout and link rules.
#include "scan/discovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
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
