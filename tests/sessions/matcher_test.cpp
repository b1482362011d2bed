#include "sessions/matcher.h"

#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::sessions::matcher {
namespace {

namespace fs = std::filesystem;

SessionRecord session_with(std::optional<std::string> cwd, store::SessionSource source = store::SessionSource::Claude,
                           std::string source_path = "/h/.claude/projects/-x/1.jsonl") {
  SessionRecord s;
  s.source = source;
  s.cwd = std::move(cwd);
  s.source_path = std::move(source_path);
  return s;
}

TEST(PathStartsWith, ComparesWholeComponents) {
  struct Case {
    std::string_view path, base;
    bool result;
  };
  for (auto c :
       {Case{"/w/app/src", "/w/app", true}, Case{"/w/app", "/w/app", true}, Case{"/w/application", "/w/app", false},
        Case{"/w//app/./src/", "/w/app/", true}, Case{"/w/app/../x", "/w/x", false}, Case{"/W/app", "/w/app", false},
        Case{"w/app", "/w", false}, Case{"/anything", "/", true}}) {
    EXPECT_EQ(path_starts_with(c.path, c.base), c.result) << c.path << " in " << c.base;
  }
}

TEST(Attribution, DeepestRootWinsAndEqualLengthsGoToTheLater) {
  ProjectMatcher m({{"app", "/w/app"}, {"sub", "/w/app/sub"}, {"other", "/w/application"}});
  auto s = session_with("/w/app/sub/src");
  m.match_session(s);
  EXPECT_EQ(s.project_id, "sub");
  EXPECT_EQ(s.attribution_method, "cwd");
  ProjectMatcher tie({{"first", "/w/app/"}, {"second", "/w//app"}});
  s = session_with("/w/app/x");
  tie.match_session(s);
  EXPECT_EQ(s.project_id, "second");
}

TEST(Attribution, CanonicalFormsCount) {
  vesk::testing::TempDir dir;
  fs::create_directories(dir / "real/app/src");
  fs::create_directory_symlink(dir / "real", dir / "alias");
  ProjectMatcher m({{"app", (dir / "real/app").string()}});
  auto s = session_with((dir / "alias/app/src").string());
  m.match_session(s);
  EXPECT_EQ(s.project_id, "app");
}

TEST(Attribution, LinkedWorktreeGoesToItsMainRepository) {
  vesk::testing::TempDir dir;
  const fs::path main = dir / "w/app";
  const fs::path worktree = dir / "w/app-feature";
  fs::create_directories(main / ".git/worktrees/app-feature");
  fs::create_directories(worktree / "src");
  vesk::testing::write_file(worktree / ".git", "gitdir: " + (main / ".git/worktrees/app-feature").string() + "\n");
  // An ordinary repository further down and a .git file that is no worktree link are passed over.
  fs::create_directories(worktree / "src/.git");
  vesk::testing::write_file(worktree / "src/lib/.git", "gitdir: ../../elsewhere\n");
  EXPECT_EQ(find_worktree_main_root(worktree / "src/lib"), main);
  ProjectMatcher m({{"app", main.string()}});
  auto s = session_with((worktree / "src/lib").string());
  m.match_session(s);
  EXPECT_EQ(s.project_id, "app");
  EXPECT_EQ(s.attribution_method, "worktree_cwd");
  // A relative gitdir is joined to the folder holding the .git file; ".." stays, the canonical form resolves it.
  vesk::testing::write_file(worktree / ".git", "gitdir: ../app/.git/worktrees/app-feature");
  EXPECT_EQ(find_worktree_main_root(worktree), worktree / "../app");
  s = session_with(worktree.string());
  m.match_session(s);
  EXPECT_EQ(s.project_id, "app");
}

TEST(Attribution, AGitFileIsReadOnlyWhenItIsASmallRegularFileNotALink) {
  // A worktree's .git file is repository content: a link (even to a true worktree line), a FIFO or a file far
  // larger than one line is passed over, and nothing waits on the FIFO.
  vesk::testing::TempDir dir;
  const fs::path main = dir / "w/app";
  fs::create_directories(main / ".git/worktrees/app-feature");
  const std::string line = "gitdir: " + (main / ".git/worktrees/app-feature").string() + "\n";
  vesk::testing::write_file(dir / "elsewhere/gitfile", line);
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"link", [&](const fs::path& git) { fs::create_symlink(dir / "elsewhere/gitfile", git); }},
      {"fifo", [](const fs::path& git) { ASSERT_EQ(::mkfifo(git.c_str(), 0600), 0); }},
      {"large", [&](const fs::path& git) { vesk::testing::write_file(git, line + std::string(8192, ' ')); }},
  };
  for (const auto& c : cases) {
    const fs::path worktree = dir / ("w/" + c.name);
    fs::create_directories(worktree);
    c.make(worktree / ".git");
    EXPECT_EQ(find_worktree_main_root(worktree), std::nullopt) << c.name;
  }
  // The same line in a regular file is followed.
  fs::create_directories(dir / "w/plain");
  vesk::testing::write_file(dir / "w/plain/.git", line);
  EXPECT_EQ(find_worktree_main_root(dir / "w/plain"), main);
}

TEST(Attribution, ClaudeFolderName) {
  EXPECT_EQ(claude_project_folder("/h/.claude/projects/-w-app/1.jsonl"), "-w-app");
  EXPECT_EQ(claude_project_folder("/h/.claude/projects"), std::nullopt);
  EXPECT_EQ(claude_project_folder("/h/.claude/projects//1.jsonl"), std::nullopt);
  EXPECT_EQ(claude_project_folder("C:\\h\\.claude\\projects\\-w-app\\1.jsonl"), std::nullopt);
  EXPECT_TRUE(claude_folder_matches_root("-w-app-sub", "/w/app"));
  EXPECT_TRUE(claude_folder_matches_root("-w-app", "/w/app/sub"));
  EXPECT_FALSE(claude_folder_matches_root("-w-App", "/w/app"));
  EXPECT_FALSE(claude_folder_matches_root("-w-apple", "/w/app"));

  ProjectMatcher m({{"sub", "/w/app/sub"}, {"app", "/w/app"}});
  auto s = session_with(std::nullopt, store::SessionSource::Claude, "/h/.claude/projects/-w-app-sub/1.jsonl");
  m.match_session(s);
  EXPECT_EQ(s.project_id, "sub");
  EXPECT_EQ(s.attribution_method, "claude_path");
  auto codex = session_with("/nowhere", store::SessionSource::Codex, "/h/.claude/projects/-w-app/1.jsonl");
  codex.project_id = "stale";
  m.match_session(codex);
  EXPECT_EQ(codex.project_id, std::nullopt);
  EXPECT_EQ(codex.attribution_method, "unmatched");
}

// Working folders a log can name, a million names long: the attribution and the worktree lookup walk them once,
// not once per ancestor, and give what they give for a short path (tens of minutes before, quadratic in the names).
TEST(Attribution, WorkingFoldersOfAMillionNames) {
  vesk::testing::TempDir dir;
  const fs::path main = dir / "w/app";
  fs::create_directories(main / ".git/worktrees/deep");
  const fs::path worktree = dir / "w/deep";
  fs::create_directories(worktree);
  vesk::testing::write_file(worktree / ".git", "gitdir: " + (main / ".git/worktrees/deep").string() + "\n");
  const ProjectMatcher m({{"app", main.string()}, {"other", "/w/other"}});
  auto names = [](std::string_view base, std::string_view piece) {
    std::string out(base);
    out.reserve(base.size() + piece.size() * 1'000'000);
    for (int i = 0; i < 1'000'000; ++i) out += piece;
    return out;
  };
  struct Case {
    std::string what, cwd;
    std::optional<std::string> project;
    std::string method;
  };
  const Case cases[] = {
      {"outside every project", names("/nowhere", "/a"), std::nullopt, "unmatched"},
      {"inside a project root", names(main.string(), "/a"), "app", "cwd"},
      {"empty and '.' names only", names("/w/other", "/./"), "other", "cwd"},
      {"'..' names", names("/w/other", "/.."), "other", "cwd"},
      {"below a linked worktree", names(worktree.string(), "/b"), "app", "worktree_cwd"},
  };
  for (const auto& c : cases) {
    auto s = session_with(c.cwd, store::SessionSource::Codex);
    m.match_session(s);
    EXPECT_EQ(s.project_id, c.project) << c.what;
    EXPECT_EQ(s.attribution_method, c.method) << c.what;
  }
  EXPECT_EQ(find_worktree_main_root(names(worktree.string(), "/b")), main);
  EXPECT_EQ(find_worktree_main_root(names("/nowhere", "/a")), std::nullopt);
}

}  // namespace
}  // namespace vesk::sessions::matcher
