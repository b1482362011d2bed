/*
 * Checks the two steps that choose what a full index reads: finding the log folders that exist
 * under a home folder, then listing the session files below one of them. The first step leaves out
 * a folder that is absent, while the second reports an error instead of a shorter list. Every test
 * builds its own tree in a temporary folder, so they share no state.
 */
#include "sessions/indexer.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace vesk::sessions::indexer {
namespace {

namespace fs = std::filesystem;

// The same home grows step by step, and the expected roots follow: none, Codex alone, still Codex
// alone when a plain file sits at the Claude path, then both.
TEST(SessionRoots, OnlyExistingFoldersClaudeFirst) {
  vesk::testing::TempDir home;
  EXPECT_TRUE(existing_session_roots(home.path()).empty());
  fs::create_directories(home / ".codex/sessions");
  EXPECT_EQ(existing_session_roots(home.path()),
            (std::vector<SessionLogRoot>{{home / ".codex/sessions", store::SessionSource::Codex}}));
  vesk::testing::write_file(home / ".claude/projects", "a file, not a folder");
  EXPECT_EQ(existing_session_roots(home.path()).size(), 1u);
  // The plain file has to go first, since a link cannot be created over an existing path.
  fs::remove(home / ".claude/projects");
  fs::create_directories(home / "elsewhere");
  // A root may itself be a link to a folder, unlike the links met inside a walk, which are
  // skipped.
  fs::create_directory_symlink(home / "elsewhere", home / ".claude/projects");
  auto roots = existing_session_roots(home.path());
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0], (SessionLogRoot{home / ".claude/projects", store::SessionSource::Claude}));
}

// Order goes by path component: x sorts before x-y, and x-y before x.jsonl. Comparing whole
// strings would put x/1.jsonl last of the three, because '-' and '.' sort before '/'. The folder
// name index and the extension are matched with their case, at any depth.
TEST(SessionWalk, CollectsJsonlFilesSkipsLinksAndIndexFoldersAndSortsByComponent) {
  vesk::testing::TempDir root;
  vesk::testing::make_tree(root.path(), {{"x/1.jsonl", ""},
                                         {"x-y/2.jsonl", ""},
                                         {"x.jsonl", ""},
                                         {"index/skipped.jsonl", ""},
                                         {"deep/index/skipped.jsonl", ""},
                                         {"deep/Index/kept.jsonl", ""},
                                         {"deep/index2/kept.jsonl", ""},
                                         {"index.jsonl", ""},
                                         {"a.JSONL", ""},
                                         {"a.jsonl.bak", ""},
                                         {"a.json", ""},
                                         {".jsonl", ""},
                                         {"outside/linked.jsonl", ""}});
  // The file behind this link is still listed once, under its real path in outside.
  fs::create_directory_symlink(root / "outside", root / "link-to-folder");
  fs::create_symlink(root / "x.jsonl", root / "link.jsonl");
  auto files = list_session_files(root.path());
  ASSERT_TRUE(files);
  std::vector<std::string> rel;
  for (const auto& f : *files) rel.push_back(f.lexically_relative(root.path()).string());
  EXPECT_EQ(rel, (std::vector<std::string>{"deep/Index/kept.jsonl", "deep/index2/kept.jsonl", "index.jsonl",
                                           "outside/linked.jsonl", "x/1.jsonl", "x-y/2.jsonl", "x.jsonl"}));
}

// Run as an ordinary user even when the tests run as root: folder modes do not stop root.
TEST(SessionWalk, UnreadableFolderFailsTheWholeListing) {
  vesk::testing::TempDir root;
  vesk::testing::open_to_everyone(root.path());
  vesk::testing::make_tree(root.path(), {{"a.jsonl", ""}, {"locked/b.jsonl", ""}});
  fs::permissions(root / "locked", fs::perms::none);
  const std::string outcome = vesk::testing::as_unprivileged_user([&] {
    auto files = list_session_files(root.path());
    return files ? "listed " + std::to_string(files->size()) : "error " + files.error().message();
  });
  // The readable a.jsonl is not returned as a partial list; that would have given "listed 1".
  EXPECT_EQ(outcome, "error Permission denied (os error 13)");
}

TEST(SessionWalk, MissingRootIsAnIoError) {
  vesk::testing::TempDir root;
  auto files = list_session_files(root / "missing");
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace vesk::sessions::indexer
