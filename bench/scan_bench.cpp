// Scanner benchmark: a home-like tree of 200 projects (each a git repository with a planning folder and an
// ignored node_modules of 2,000 files) and 100,000 other files. Times the discovery walk against ripgrep's
// single-threaded file listing of the same tree (both honour the same ignore files and skip hidden folders), and
// the whole scan loop that parses and stores the 200 projects. Prints the figures and ratios; asserts nothing.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/runtime.h"
#include "scan/discovery.h"
#include "scan/git_excludes.h"
#include "scan/service.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

// POSIX leaves it to the program to declare this. It is handed to posix_spawnp so that rg runs
// with the same environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kProjects = 200;
constexpr int kNodeModulesFiles = 2000;
// Counts source files inside the projects as well as the archive: build_tree puts 50,000 in each.
// Git, planning and node_modules files come on top.
constexpr int kOtherFiles = 100000;
// An odd number, so that the median is a real middle value.
constexpr int kRuns = 5;

// Creates or overwrites one file. The parent folder must exist, and empty content still leaves an
// empty file behind.
void put(const fs::path& path, std::string_view content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  if (!content.empty() && ::write(fd, content.data(), content.size()) < 0) std::perror("write");
  ::close(fd);
}

// Gives an empty string for a file that cannot be opened, which callers use to treat an absent
// template as an empty one.
std::string slurp(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return out;
}

// Planning files modelled on real projects: the real ROADMAP.md, STATE.md and config.json of the sample
// projects, and their real plan files (about 15 KB of front matter and task blocks each, no checkboxes); every
// third plan gets four checkbox items so that item storage is exercised too.
struct Templates {
  struct Project {
    std::string roadmap, state, config;
  };
  std::vector<Project> projects;
  std::vector<std::string> plans;
};

// Reads the sample projects into memory once, so building 200 projects does not read them again.
// The error_code overloads turn a folder that cannot be opened into an empty loop, and the
// fallbacks below then take over.
Templates load_templates() {
  Templates t;
  const fs::path root = vesk::testing::realdata_dir() / "planning";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path p = entry.path() / ".planning";
    t.projects.push_back({slurp(p / "ROADMAP.md"), slurp(p / "STATE.md"), slurp(p / "config.json")});
    for (const auto& f : fs::recursive_directory_iterator(p / "phases", ec)) {
      const std::string name = f.path().filename().string();
      // "-PLAN.md" is 8 characters long, so the size test asks for something in front of it.
      if (name.size() > 8 && name.ends_with("-PLAN.md")) t.plans.push_back(slurp(f.path()));
    }
  }
  // make_project takes an index modulo the size of both lists, so neither may be empty.
  if (t.projects.empty()) t.projects.push_back({"# Roadmap\n\n- [ ] **Phase 1: One** - a\n", "", "{}"});
  if (t.plans.empty()) t.plans.push_back("---\nphase: 01\nplan: 01\n---\n<task>\n<name>x</name>\n</task>\n");
  // Directory order is unspecified; sorting fixes which plan text goes with which number.
  std::sort(t.plans.begin(), t.plans.end());
  return t;
}

// One project: a git repository with a planning folder, sources, and an ignored node_modules.
void make_project(const fs::path& root, int index, int source_files, const Templates& templates) {
  // HEAD, objects and refs are what git looks for in a repository, so together with the config
  // this is enough for the folder to count as one.
  fs::create_directories(root / ".git" / "objects" / "ab");
  fs::create_directories(root / ".git" / "refs" / "heads");
  put(root / ".git" / "HEAD", "ref: refs/heads/main\n");
  put(root / ".git" / "config", "[core]\n\trepositoryformatversion = 0\n");
  for (int i = 0; i < 20; ++i) put(root / ".git" / "objects" / "ab" / ("obj" + std::to_string(i)), "x");
  // Makes node_modules an ignored folder, so a walker that honours ignore files can skip its 2,000
  // files without entering it.
  put(root / ".gitignore", "node_modules/\ndist/\n*.log\n");

  const fs::path planning = root / ".planning";
  fs::create_directories(planning);
  const auto& project = templates.projects[static_cast<std::size_t>(index) % templates.projects.size()];
  put(planning / "ROADMAP.md", project.roadmap);
  // An empty template means the sample had no such file, or an empty one, so none is written here.
  if (!project.state.empty()) put(planning / "STATE.md", project.state);
  put(planning / "config.json", project.config);
  for (int p = 1; p <= 5; ++p) {
    const fs::path phase = planning / "phases" / ("0" + std::to_string(p) + "-part");
    fs::create_directories(phase);
    for (int n = 1; n <= 2; ++n) {
      // Numbers the plans through the whole tree, ten per project. Project 3, phase 2, plan 1
      // gives 30 + 2 + 0 = 32, so neighbouring projects start at different templates.
      const int k = index * 10 + (p - 1) * 2 + (n - 1);
      std::string text = templates.plans[static_cast<std::size_t>(k) % templates.plans.size()];
      // Plan 33 gets the checklist, 32 and 34 do not.
      if (k % 3 == 0) text += "\n## Success criteria\n\n- [x] one\n- [x] two\n- [ ] three\n- [ ] four\n";
      const std::string stem = "0" + std::to_string(p) + "-0" + std::to_string(n);
      put(phase / (stem + "-PLAN.md"), text);
      // The first two of five phases get summaries, so 4 of the 10 plans have one.
      if (p <= 2) put(phase / (stem + "-SUMMARY.md"), "done\n");
    }
  }

  for (int d = 0; d < 10; ++d) {
    const fs::path dir = root / "src" / ("mod" + std::to_string(d));
    fs::create_directories(dir);
    // With 250 source files this is 25 in each of the ten folders. The count should be a multiple
    // of 10, as the division drops the remainder.
    for (int f = 0; f < source_files / 10; ++f) put(dir / ("file" + std::to_string(f) + ".ts"), "export {}\n");
  }
  for (int pkg = 0; pkg < 40; ++pkg) {
    const fs::path dir = root / "node_modules" / ("pkg" + std::to_string(pkg)) / "lib";
    fs::create_directories(dir);
    // 2,000 / 40 gives 50 empty files per package.
    for (int f = 0; f < kNodeModulesFiles / 40; ++f) put(dir / ("m" + std::to_string(f) + ".js"), "");
  }
}

void build_tree(const fs::path& work) {
  const Templates templates = load_templates();
  const int per_project_sources = 250;  // 200 × 250 = 50,000 of the other files inside projects
  for (int i = 0; i < kProjects; ++i)
    make_project(work / ("group" + std::to_string(i % 10)) / ("project-" + std::to_string(i)), i, per_project_sources,
                 templates);
  // 100,000 - 200 × 250 leaves 50,000, which the loop spreads over 500 folders of 100 files.
  const int rest = kOtherFiles - kProjects * per_project_sources;
  for (int d = 0; d < rest / 100; ++d) {
    const fs::path dir = work / "archive" / ("year" + std::to_string(d % 10)) / ("folder" + std::to_string(d));
    fs::create_directories(dir);
    for (int f = 0; f < 100; ++f) put(dir / ("doc" + std::to_string(f) + ".txt"), "text\n");
  }
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs rg --files -j1 in `dir`, its output to /dev/null; returns the wall time.
double time_ripgrep(const fs::path& dir) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child opens /dev/null as its output, so the time holds no cost for a reader or a terminal.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  // Changes the folder in the child alone; this process keeps its own working directory.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  // Writable arrays, because argv takes char* and string literals are const.
  char arg0[] = "rg", arg1[] = "--files", arg2[] = "-j1";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid = 0;
  const auto start = Clock::now();
  // Looks rg up in PATH. The clock is already running, so process start-up counts towards its
  // time.
  if (posix_spawnp(&pid, "rg", &actions, nullptr, argv, environ) != 0) {
    std::fprintf(stderr, "cannot start rg\n");
    std::exit(1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double t = seconds_since(start);
  posix_spawn_file_actions_destroy(&actions);
  return t;
}

// Takes a copy to sort, so the caller's order survives; main still needs scans.front() to be the
// first run. The list must not be empty. Five values give v[2], three give v[1].
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main() {
  vesk::testing::TempDir home;
  const fs::path work = home / "work";
  std::printf("building the tree (%d projects, %d node_modules files each, %d other files)...\n", kProjects,
              kNodeModulesFiles, kOtherFiles);
  const auto build_start = Clock::now();
  build_tree(work);
  std::printf("  built in %.1f s\n", seconds_since(build_start));

  // Warm the page cache for both walkers alike.
  time_ripgrep(work);
  // Resolved against the temporary home and not the real one.
  const vesk::scan::WalkOptions options{vesk::scan::global_excludes_file(home.path())};

  std::vector<double> ours, theirs;
  std::size_t found = 0;
  // The two walkers take turns, so a slow spell of the machine tends to hit both and disturbs the
  // ratio less.
  for (int run = 0; run < kRuns; ++run) {
    auto start = Clock::now();
    found = vesk::scan::walk_planning_folders(work, options).size();
    ours.push_back(seconds_since(start));
    theirs.push_back(time_ripgrep(work));
  }
  const double walk = median(ours), rg = median(theirs);
  std::printf("discovery: %zu projects, median %.1f ms; rg --files -j1: median %.1f ms; ratio %.2f (target <= 1.5)\n",
              found, walk * 1e3, rg * 1e3, walk / rg);

  {
    // The walk is done before the clock starts, so the figure covers building snapshots alone, one
    // after another and without storing them.
    const auto candidates = vesk::scan::walk_planning_folders(work, options);
    const auto start = Clock::now();
    std::size_t issues = 0;
    for (const auto& c : candidates) issues += vesk::scan::build_project_snapshot(c).issues.size();
    std::printf("building %zu snapshots alone: %.0f ms (%zu issues)\n", candidates.size(), seconds_since(start) * 1e3,
                issues);
  }

  // A second temporary folder keeps the cache file out of the tree being scanned.
  vesk::testing::TempDir data;
  vesk::Runtime runtime(2, 16);
  auto pool = vesk::store::Pool::create(data / "cache.db", runtime);
  // The tables have to exist before the scan stores anything, so this comes first and a failure
  // ends the run.
  if (auto m = pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); });
      !m) {
    std::fprintf(stderr, "migration failed: %s\n", m.error().display().c_str());
    return 1;
  }
  // Accepts and drops progress messages, so reporting adds next to nothing to the scan time.
  vesk::ProgressSink sink = [](std::string) -> vesk::Result<void> { return {}; };
  std::vector<double> scans;
  // The three scans share one database: the first fills it, the later two meet projects that are
  // already stored.
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    auto summary = asio::co_spawn(runtime.executor(), vesk::scan::scan_all_roots({work}, home.path(), *pool, sink),
                                  asio::use_future)
                       .get();
    scans.push_back(seconds_since(start));
    if (!summary) {
      std::fprintf(stderr, "scan failed: %s\n", summary.error().display().c_str());
      return 1;
    }
    // The counts are printed for the first scan, the one that starts from an empty cache.
    if (run == 0)
      std::printf("scan: discovered %llu, parsed %llu, errors %llu\n",
                  static_cast<unsigned long long>(summary->discovered_count),
                  static_cast<unsigned long long>(summary->parsed_count),
                  static_cast<unsigned long long>(summary->error_count));
  }
  // The first scan is shown separately, but it is also one of the three values in the median.
  std::printf("full scan of %d projects: first %.0f ms, median %.0f ms (target < 1000 ms)\n", kProjects,
              scans.front() * 1e3, median(scans) * 1e3);
  // Stops the runtime while the pool and the temporary folders still exist.
  runtime.stop();
  return 0;
}
