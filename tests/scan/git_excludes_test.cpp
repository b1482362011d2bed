// Locating git's exclude files: core.excludesFile in the user's configuration, its defaults, and the
// info/exclude of a linked checkout.
#include "scan/git_excludes.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using vesk::testing::make_tree;
using vesk::testing::TempDir;

TEST(GitExcludes, ReadsCoreExcludesFileSetting) {
  struct Case {
    const char* config;
    std::optional<std::string> value;
  };
  const Case cases[] = {
      {"[core]\n\texcludesFile = ~/.gitignore_global\n", "~/.gitignore_global"},
      {"[CORE]\nEXCLUDESFILE=/x/y\n", "/x/y"},
      {"[core]\n  excludesfile = \"/with space/ig\" ; comment\n", "/with space/ig"},
      {"[core]\nexcludesfile = /a # comment\n[core]\nexcludesfile = /b\n", "/b"},  // the last one wins
      {"[user]\nexcludesfile = /no\n", std::nullopt},
      {"[core \"sub\"]\nexcludesfile = /no\n", std::nullopt},
      {"[core]\nautocrlf = false\n", std::nullopt},
      {"[core]\nexcludesfile = /a\\\"b\\\\c\n", "/a\"b\\c"},
      {"# only a comment\n[broken", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(core_excludes_file_setting(c.config), c.value) << c.config;
}

TEST(GitExcludes, GlobalFileLocation) {
  TempDir home;
  EXPECT_EQ(global_excludes_file(home.path(), ""), home / ".config/git/ignore");
  EXPECT_EQ(global_excludes_file(home.path(), "/xdg"), fs::path("/xdg/git/ignore"));
  make_tree(home.path(), {{".config/git/config", "[core]\nexcludesFile = ~/from-xdg\n"}});
  EXPECT_EQ(global_excludes_file(home.path(), ""), home / "from-xdg");
  // ~/.gitconfig is read after the XDG file, so it wins.
  make_tree(home.path(), {{".gitconfig", "[core]\nexcludesFile = /abs/ignore\n"}});
  EXPECT_EQ(global_excludes_file(home.path(), ""), fs::path("/abs/ignore"));
}

TEST(GitExcludes, RepositoryExcludeFile) {
  TempDir t;
  fs::create_directories(t / "repo/.git/info");
  EXPECT_EQ(repository_exclude_file(t / "repo"), t / "repo/.git/info/exclude");
  make_tree(t.path(), {{"sub/.git", "gitdir: /abs/modules/sub\n"},
                       {"wt/.git", "gitdir: ../repo/.git/worktrees/wt\n"},
                       {"repo/.git/worktrees/wt/commondir", "../..\n"},
                       {"bad/.git", "not a pointer\n"}});
  EXPECT_EQ(repository_exclude_file(t / "sub"), fs::path("/abs/modules/sub/info/exclude"));
  EXPECT_EQ(repository_exclude_file(t / "wt"), t / "wt/../repo/.git/worktrees/wt/../../info/exclude");
  EXPECT_EQ(repository_exclude_file(t / "bad"), std::nullopt);
  EXPECT_EQ(repository_exclude_file(t / "none"), std::nullopt);
}

}  // namespace
}  // namespace vesk::scan
