// Locating git's exclude files: core.excludesFile in the user's configuration, its defaults, and reading the
// info/exclude of a linked checkout without being led through links or to devices.
#include "scan/git_excludes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using vesk::testing::make_tree;
using vesk::testing::TempDir;
using vesk::testing::write_file;

// Checks the way from git's own settings to the exclude files that apply. Configuration text is
// first parsed alone, then as files under a temporary home, where the setting found there replaces
// the default location. The last test starts at a checkout's ".git" file and follows the folders
// it names to info/exclude, comparing status, bytes and the reported path. Its cases share one set
// of target folders, but each gets a fresh checkout folder.
TEST(GitExcludes, ReadsCoreExcludesFileSetting) {
  struct Case {
    const char* config;
    std::optional<std::string> value;
  };
  // The parser returns the value as written, with quotes, comments and backslash escapes resolved
  // but "~" left alone; global_excludes_file expands that. Section and key names match in either
  // case, and a [core "sub"] section does not count as [core]. Text that breaks off inside a
  // section header gives no value rather than an error.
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
  // These two run before any configuration is written, so they see the defaults. The answer is a
  // location only: nothing exists at .config/git/ignore in the new home, and its path is returned
  // all the same.
  EXPECT_EQ(global_excludes_file(home.path(), ""), home / ".config/git/ignore");
  EXPECT_EQ(global_excludes_file(home.path(), "/xdg"), fs::path("/xdg/git/ignore"));
  make_tree(home.path(), {{".config/git/config", "[core]\nexcludesFile = ~/from-xdg\n"}});
  // "~" becomes the home passed in, not that of the user running the tests.
  EXPECT_EQ(global_excludes_file(home.path(), ""), home / "from-xdg");
  // ~/.gitconfig is read after the XDG file, so it wins.
  make_tree(home.path(), {{".gitconfig", "[core]\nexcludesFile = /abs/ignore\n"}});
  EXPECT_EQ(global_excludes_file(home.path(), ""), fs::path("/abs/ignore"));
}

// A linked checkout's info/exclude, reached through its ".git" file, the git folder and "commondir". The checkout
// is someone else's: a link, a FIFO, a device or an oversize file anywhere on that way means no exclude file,
// while a git folder outside the checkout is what a worktree has.
TEST(GitExcludes, LinkedCheckoutExclude) {
  // `t` holds the main repository and the checkouts, `outside` what links and absolute paths lead
  // to. The text in "secret" is a marker that no case may return.
  TempDir t;
  TempDir outside;
  make_tree(outside.path(), {{"secret", "OUTSIDE-SECRET\n"}, {"modules/sub/info/exclude", "abs-sub\n"}});
  fs::create_directories(t / "repo/.git/info");
  // "../.." is taken from the folder that holds commondir: repo/.git/worktrees/wt goes up two to
  // repo/.git, whose info/exclude holds "repo-rules".
  make_tree(t.path(), {{"repo/.git/info/exclude", "repo-rules\n"}, {"repo/.git/worktrees/wt/commondir", "../..\n"}});
  struct Case {
    const char* name;
    std::function<void(const fs::path& tree)> build;  // lays out tree/.git and what it leads to
    OpenStatus status;
    std::string bytes;  // when Ok
    std::string path;   // when reached: the file as the git files name it, below `t` or `outside`
  };
  const fs::path repo = t / "repo";
  // The status tells where the way ended. Trouble before the exclude file (the pointer, the git
  // folder, commondir or info) gives Missing and no path to compare; trouble with the exclude file
  // itself gives Link, WrongType or TooLarge, and its path is still reported.
  const Case cases[] = {
      {"a worktree: gitdir outside the checkout, commondir up two",
       [&](const fs::path& w) { write_file(w / ".git", "gitdir: " + (repo / ".git/worktrees/wt").string() + "\n"); },
       OpenStatus::Ok, "repo-rules\n", (repo / ".git/worktrees/wt/../../info/exclude").string()},
      {"a relative gitdir with a trailing slash",
       [&](const fs::path& w) { write_file(w / ".git", "gitdir: ../repo/.git/worktrees/wt/\n"); }, OpenStatus::Ok,
       "repo-rules\n", ""},
      {"an absolute gitdir without commondir",
       [&](const fs::path& w) { write_file(w / ".git", "gitdir: " + (outside / "modules/sub").string() + "\n"); },
       OpenStatus::Ok, "abs-sub\n", (outside / "modules/sub/info/exclude").string()},
      {"no pointer in the .git file", [](const fs::path& w) { write_file(w / ".git", "not a pointer\n"); },
       OpenStatus::Missing, "", ""},
      {".git is a folder", [](const fs::path& w) { fs::create_directories(w / ".git/info"); }, OpenStatus::Missing, "",
       ""},
      {"no .git", [](const fs::path&) {}, OpenStatus::Missing, "", ""},
      {".git a link to a pointer file",
       [&](const fs::path& w) {
         // The pointer is valid and leads to a readable exclude file, so the link alone accounts
         // for Missing.
         write_file(outside / "pointer", "gitdir: " + (outside / "modules/sub").string() + "\n");
         fs::create_symlink(outside / "pointer", w / ".git");
       },
       OpenStatus::Missing, "", ""},
      {".git of more than 4 KiB",
       [&](const fs::path& w) {
         // The first line is a complete pointer, so a reader that stopped at 4 KiB and used what
         // it had would return "abs-sub". The whole file has to be refused.
         write_file(w / ".git", "gitdir: " + (outside / "modules/sub").string() + "\n" + std::string(4096, ' '));
       },
       OpenStatus::Missing, "", ""},
      {"gitdir a link to a git folder",
       [&](const fs::path& w) {
         fs::create_directory_symlink(outside / "modules/sub", w / "gitdir");
         write_file(w / ".git", "gitdir: gitdir\n");
       },
       OpenStatus::Missing, "", ""},
      {"gitdir a link, written with a trailing slash",
       [&](const fs::path& w) {
         fs::create_directory_symlink(outside / "modules/sub", w / "gitdir");
         // On Linux a trailing slash makes path lookup follow a final link even under O_NOFOLLOW,
         // so the slashes must not hide that "gitdir" is a link.
         write_file(w / ".git", "gitdir: gitdir//\n");
       },
       OpenStatus::Missing, "", ""},
      {"commondir a link",
       [&](const fs::path& w) {
         // The git folder has an exclude file of its own. Missing shows that an unusable commondir
         // is not treated like an absent one, which would fall back to "own".
         make_tree(w, {{".git", "gitdir: g\n"}, {"g/info/exclude", "own\n"}});
         write_file(outside / "common", "../../modules/sub\n");
         fs::create_symlink(outside / "common", w / "g/commondir");
       },
       OpenStatus::Missing, "", ""},
      {"commondir a FIFO",
       [&](const fs::path& w) {
         make_tree(w, {{".git", "gitdir: g\n"}, {"g/info/exclude", "own\n"}});
         ASSERT_EQ(::mkfifo((w / "g/commondir").c_str(), 0644), 0);
       },
       OpenStatus::Missing, "", ""},
      {"the common folder a link",
       [&](const fs::path& w) {
         // Here commondir is a plain file and only the folder it names is a link, so checking the
         // file alone would not be enough.
         make_tree(w, {{".git", "gitdir: g\n"}, {"g/commondir", "common\n"}});
         fs::create_directory_symlink(outside / "modules/sub", w / "g/common");
       },
       OpenStatus::Missing, "", ""},
      {"info a link",
       [&](const fs::path& w) {
         write_file(w / ".git", "gitdir: g\n");
         fs::create_directories(w / "g");
         // The exclude file behind this link is a regular one. O_NOFOLLOW guards just the last
         // part of a path, so info needs its own check.
         fs::create_directory_symlink(outside / "modules/sub/info", w / "g/info");
       },
       OpenStatus::Missing, "", ""},
      {"exclude a link to a file outside",
       [&](const fs::path& w) {
         write_file(w / ".git", "gitdir: g\n");
         fs::create_directories(w / "g/info");
         fs::create_symlink(outside / "secret", w / "g/info/exclude");
       },
       OpenStatus::Link, "", "g/info/exclude"},
      {"exclude a FIFO",
       [&](const fs::path& w) {
         write_file(w / ".git", "gitdir: g\n");
         fs::create_directories(w / "g/info");
         ASSERT_EQ(::mkfifo((w / "g/info/exclude").c_str(), 0644), 0);
       },
       OpenStatus::WrongType, "", "g/info/exclude"},
      {"exclude a device",
       [&](const fs::path& w) {
         write_file(w / ".git", "gitdir: g\n");
         fs::create_directories(w / "g/info");
         // Creating a character device takes CAP_MKNOD on Linux, so this case needs a privileged
         // run.
         ASSERT_EQ(::mknod((w / "g/info/exclude").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
       },
       OpenStatus::WrongType, "", "g/info/exclude"},
      {"exclude of more than 1 MiB",
       [&](const fs::path& w) {
         make_tree(w, {{".git", "gitdir: g\n"}});
         // One byte over the limit, 1,048,577 in all.
         write_file(w / "g/info/exclude", std::string((std::size_t{1} << 20) + 1, '#'));
       },
       OpenStatus::TooLarge, "", "g/info/exclude"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each checkout lies beside "repo", which is what makes the relative "../repo/..." pointer
    // resolve.
    const fs::path tree = t / ("wt" + std::to_string(n++));
    fs::create_directories(tree);
    // A failed ASSERT inside a builder leaves only that lambda; the checks below still run for the
    // case.
    c.build(tree);
    const Fd fd(::open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    const LinkedExclude got = read_linked_exclude(fd.get(), tree);
    EXPECT_EQ(got.read.status, c.status);
    if (c.status == OpenStatus::Ok) {
      EXPECT_EQ(got.read.bytes, c.bytes);
    }
    // Checked for every status, so a refused file must not leave its content in the result either.
    EXPECT_EQ(got.read.bytes.find("OUTSIDE-SECRET"), std::string::npos);
    if (!c.path.empty()) {
      // The path is compared as text, so "wt/../../info/exclude" must stay unnormalised. A
      // relative one is put below the case's folder: "g/info/exclude" in wt14 becomes
      // <t>/wt14/g/info/exclude.
      EXPECT_EQ(got.path, c.path.front() == '/' ? c.path : (tree / c.path).string());
    }
  }
}

}  // namespace
}  // namespace vesk::scan
