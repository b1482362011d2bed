// Ignore-matching benchmark. First the matching cost per folder: the folders of a generated source tree matched as
// discovery matches them inside a repository (its `.gitignore`, then the global excludes file when that says
// nothing), for an honest heavy list (576 lines: 181 `*.ext`, 218 other wildcard lines, 177 literal names) and for
// hostile lists; it prints the work each folder spent (the steps counted against discovery's allowance) and the
// time. Then a home of 40 git repositories of 650 folders each (about 600 of them walked), every one with that list
// as its `.gitignore` and as the global excludes file, scanned as the scan command does it: time, projects, and
// projects flagged. `ignore_bench [repositories] [folders]` sets the home's size.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"
#include "scan/discovery.h"
#include "scan/honest_ignore.h"
#include "scan/ignore.h"
#include "scan/service.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vesk::scan::ignore::Match;
using vesk::scan::ignore::MatchWork;
using vesk::scan::ignore::PatternList;

// Folder names as source trees hold them; a few of them are ignored by the honest list.
constexpr std::string_view kNames[] = {
    "src",          "lib",
    "include",      "test",
    "tests",        "docs",
    "examples",     "scripts",
    "tools",        "config",
    "components",   "utils",
    "hooks",        "styles",
    "assets",       "images",
    "fonts",        "api",
    "models",       "views",
    "controllers",  "services",
    "handlers",     "internal",
    "cmd",          "pkg",
    "core",         "common",
    "shared",       "widgets",
    "pages",        "routes",
    "store",        "state",
    "fixtures",     "mocks",
    "helpers",      "types",
    "schema",       "migrations",
    "templates",    "static",
    "public",       "i18n",
    "locales",      "parser",
    "runtime",      "platform",
    "linux",        "windows",
    "macos",        "android",
    "ios",          "web",
    "server",       "client",
    "proto",        "generated",
    "third_party",  "vendor",
    "deps",         "plugins",
    "extensions",   "themes",
    "icons",        "data",
    "samples",      "bench",
    "benchmarks",   "integration",
    "unit",         "e2e",
    "v1",           "v2",
    "net",          "io",
    "fs",           "db",
    "cache",        "auth",
    "build",        "node_modules",
    "__pycache__",  "Debug",
    "Release",      "dist",
    "target",       "coverage",
    "jquery.ui",    "foo.d",
    "v2.1.0",       "lib.rs.bk",
    "pkg.egg-info", "cmake-build-debug",
    "tmp",          "logs",
};

// Second words of two-word folder names.
constexpr std::string_view kWords[] = {"service", "client",   "loader",  "manager", "settings", "panel",   "handler",
                                       "worker",  "adapter",  "factory", "helpers", "provider", "reader",  "writer",
                                       "parser",  "renderer", "session", "profile", "account",  "payment", "order",
                                       "search",  "upload",   "export",  "import",  "report",   "events",  "queue"};

std::uint64_t next(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  return state >> 33;
}

// `count` folder paths of a source tree, "/"-separated and relative to its top, parents before children.
std::vector<std::string> source_folders(std::size_t count, std::uint64_t seed) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  std::uint64_t state = seed;
  while (out.size() < count) {
    const std::string parent = out.empty() || next(state) % 4 == 0 ? std::string() : out[next(state) % out.size()];
    if (std::count(parent.begin(), parent.end(), '/') >= 6) continue;
    // Source folders are named with one to four words ("src", "user-settings", "image_loader_worker").
    std::string name(kNames[next(state) % std::size(kNames)]);
    for (int words = static_cast<int>(next(state) % 4); words > 0; --words)
      name += (next(state) % 2 ? "-" : "_") + std::string(kWords[next(state) % std::size(kWords)]);
    std::string path = (parent.empty() ? "" : parent + "/") + name;
    if (seen.insert(path).second) out.push_back(std::move(path));
  }
  return out;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// `count` lines made by `line(i)`.
template <typename F>
std::string lines(std::size_t count, F line) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += line(i) + "\n";
  return out;
}

struct ListCase {
  const char* name;
  std::string text;
  std::size_t folders;  // how many of the folders it is matched against
};

// Each folder matched as discovery does: the repository's list, then the global one when the first says nothing.
// Work per folder is capped at 2^20 steps, so a hostile list shows what a step costs and how soon the cap is met.
void match_cost(const ListCase& c, const std::vector<std::string>& all_folders) {
  const std::vector<std::string> folders(
      all_folders.begin(), all_folders.begin() + static_cast<long>(std::min(c.folders, all_folders.size())));
  const auto list = PatternList::parse(c.text);
  if (!list) {
    std::printf("%-52s refused (over the budget)\n", c.name);
    return;
  }
  constexpr std::size_t kCap = std::size_t{1} << 20;
  std::size_t spent = 0, most = 0, ran_out = 0, ignored = 0;
  const auto start = Clock::now();
  for (const auto& folder : folders) {
    MatchWork work{kCap};
    Match m = list->matched(folder, true, work);
    if (m == Match::None) m = list->matched(folder, true, work);
    spent += kCap - work.left;
    most = std::max(most, kCap - work.left);
    ran_out += work.ran_out ? 1 : 0;
    ignored += m == Match::Ignore ? 1 : 0;
  }
  const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
  std::printf("%-52s %9.0f steps/folder (most %8zu)  %9.0f ns/folder  ran out %5zu  ignored %5zu of %zu\n", c.name,
              static_cast<double>(spent) / folders.size(), most, ns / folders.size(), ran_out, ignored, folders.size());
}

void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The home of the heavy-list report: `repos` git repositories under ~/work, each with `folders` source folders,
// a planning folder, and `list` as its `.gitignore`; `list` is also the global excludes file. Returns how many of
// the folders the walk enters (those below no ignored folder).
std::size_t heavy_home(const fs::path& home, int repos, std::size_t folders, const std::string& list) {
  put(home / ".config/git/ignore", list);
  const auto rules = PatternList::parse(list);
  std::size_t entered = 0;
  for (int r = 0; r < repos; ++r) {
    const fs::path repo = home / "work" / ("repo-" + std::to_string(r));
    put(repo / ".git/HEAD", "ref: refs/heads/main\n");
    put(repo / ".gitignore", list);
    put(repo / ".planning/ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Setup** - start\n");
    for (const auto& folder : source_folders(folders, static_cast<std::uint64_t>(r) + 7)) {
      fs::create_directories(repo / folder);
      bool below_ignored = false;
      for (std::size_t end = folder.find('/'); !below_ignored; end = folder.find('/', end + 1)) {
        below_ignored = rules && rules->matched(folder.substr(0, end), true) == Match::Ignore;
        if (end == std::string::npos) break;
      }
      entered += below_ignored ? 0 : 1;
    }
  }
  return entered;
}

void scan_heavy_home(int repos, std::size_t folders, int copies) {
  vesk::testing::TempDir home;
  const std::size_t entered = heavy_home(home.path(), repos, folders, vesk::scan_testing::honest_ignore_file(copies));
  std::printf("  %zu folders, %zu of them below no ignored folder\n", static_cast<std::size_t>(repos) * folders,
              entered);
  const fs::path work = home / "work";
  vesk::testing::TempDir data;
  vesk::Runtime runtime(2, 4);
  auto pool = vesk::store::Pool::create(data / "cache.db", runtime);
  if (!pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); })) {
    std::fprintf(stderr, "migration failed\n");
    std::exit(1);
  }
  vesk::ProgressSink sink = [](std::string) -> vesk::Result<void> { return {}; };
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto summary = asio::co_spawn(runtime.executor(), vesk::scan::scan_all_roots({work}, home.path(), *pool, sink),
                                  asio::use_future)
                       .get();
    const double scan_s = seconds_since(start);
    if (!summary) {
      std::fprintf(stderr, "scan failed: %s\n", summary.error().display().c_str());
      std::exit(1);
    }
    std::printf("  scan %d: %.2f s, %llu projects, %llu flagged as errors\n", run + 1, scan_s,
                static_cast<unsigned long long>(summary->discovered_count),
                static_cast<unsigned long long>(summary->error_count));
  }
  const auto start = Clock::now();
  const auto found = vesk::scan::walk_planning_folders(work, {home / ".config/git/ignore"});
  const double walk_s = seconds_since(start);
  std::size_t flagged = 0;
  for (const auto& candidate : found) flagged += candidate.discovery_issues.empty() ? 0 : 1;
  std::printf("  discovery alone: %.2f s, %zu projects, %zu with an ignore-file issue%s%s\n", walk_s, found.size(),
              flagged, flagged ? ": " : "", flagged ? found.back().discovery_issues.front().message.c_str() : "");
  runtime.stop();
}

}  // namespace

int main(int argc, char** argv) {
  // The global excludes file is found the way git finds it: from the home folder, not from the caller's settings.
  ::unsetenv("XDG_CONFIG_HOME");
  const std::vector<std::string> folders = source_folders(20000, 1);
  std::printf(
      "matching cost per folder: the folders of a source tree, matched against the repository's list, then "
      "the global one (the same list)\n");
  const std::string slow = repeat("**/*?", 799) + "b";
  const std::vector<ListCase> cases = {
      {"honest: the 576-line list", vesk::scan_testing::honest_ignore_file(), 20000},
      {"honest: the list twice over (1,152 lines)", vesk::scan_testing::honest_ignore_file(2), 20000},
      {"honest: 400 wildcard lines *[Mm]od<n>.[ch]",
       lines(400, [](std::size_t i) { return "*[Mm]od" + std::to_string(i) + ".[ch]"; }), 20000},
      {"hostile: 100,000 prefix lines x<n>*", lines(99999, [](std::size_t i) { return "x" + std::to_string(i) + "*"; }),
       1000},
      {"hostile: 100,000 suffix lines *<n>x", lines(99999, [](std::size_t i) { return "*" + std::to_string(i) + "x"; }),
       1000},
      {"hostile: 100,000 wildcard lines *x<n>?",
       lines(99999, [](std::size_t i) { return "*x" + std::to_string(i) + "?"; }), 1000},
      {"hostile: 200 slow 4 KB lines", lines(200, [&](std::size_t i) { return slow + std::to_string(i); }), 1000},
  };
  for (const auto& c : cases) match_cost(c, folders);

  const int repos = argc > 1 ? std::atoi(argv[1]) : 40;
  const std::size_t per_repo = argc > 2 ? static_cast<std::size_t>(std::atoi(argv[2])) : 650;
  std::printf(
      "home of %d git repositories of %zu folders, the 576-line list as each .gitignore and as the global "
      "excludes file\n",
      repos, per_repo);
  scan_heavy_home(repos, per_repo, 1);
  return 0;
}
