// Hostile-repository benchmark: each case is one repository someone else wrote (ignore files of tens of thousands
// of "**/" groups, a sparse 2 GiB ".git" file, plan files linked to /dev/zero, a 20 MB STATE.md, phases linked to
// "/", planning files the markdown and YAML libraries would read in quadratic time or memory), scanned the way a scan
// does it (discovery, then every snapshot built) in a child process of its own with a 4 GiB address-space limit and a
// 60 s alarm. Prints per case the wall time, the child's peak resident memory above its start and the parse issues, or
// how the child ended; the four real planning folders are the baseline.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "scan/discovery.h"
#include "scan/snapshot.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void put(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

long peak_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Case {
  const char* name;
  std::function<void(const fs::path& project)> build;
};

// Runs discovery and every snapshot build in a child; the child writes "ms kib issues" to the pipe.
void run_case(const Case& c, const fs::path& home) {
  const fs::path root = home / "Documents";
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    const rlimit limit{std::size_t{4} << 30, std::size_t{4} << 30};
    ::setrlimit(RLIMIT_AS, &limit);
    ::alarm(60);
    const long start_kib = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    std::size_t issues = 0;
    auto found = vesk::scan::discover_projects(root, home);
    if (found) {
      for (const auto& candidate : *found) issues += vesk::scan::build_project_snapshot(candidate).issues.size();
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%.1f %ld %zu %zu", ms, peak_kib() - start_kib, issues,
                                found ? found->size() : 0);
    if (::write(fds[1], line, static_cast<std::size_t>(n)) < 0) std::_Exit(3);
    std::_Exit(0);
  }
  ::close(fds[1]);
  char buffer[128] = {};
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    std::printf("%-44s %s (signal %d)\n", c.name,
                sig == SIGALRM   ? "did not finish in 60 s"
                : sig == SIGSEGV ? "crashed"
                                 : "killed",
                sig);
    return;
  }
  double ms = 0;
  long kib = 0;
  std::size_t issues = 0, projects = 0;
  if (got <= 0 || std::sscanf(buffer, "%lf %ld %zu %zu", &ms, &kib, &issues, &projects) != 4) {
    std::printf("%-44s ended with code %d (out of memory under the 4 GiB limit, or failed)\n", c.name,
                WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return;
  }
  std::printf("%-44s %9.1f ms  peak +%7.1f MiB  %zu projects, %zu issues\n", c.name, ms, kib / 1024.0, projects,
              issues);
}

// A front-matter flow mapping of `n` distinct three-letter keys (n < 140,608), 4 bytes a key.
std::string distinct_keys(std::size_t n) {
  constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string text = "---\n{";
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t place : {52 * 52, 52, 1}) text += kLetters[i / place % 52];
    text += ',';
  }
  return text + "end}\n---\nPhase: 2\n";
}

// A case whose repository holds one hostile planning file, `.planning/<file>`, made by `text`.
Case planning_file(const char* name, const char* file, std::function<std::string()> text) {
  return {name, [file, text = std::move(text)](const fs::path& p) { put(p / ".planning" / file, text()); }};
}

}  // namespace

int main() {
  const fs::path realdata = vesk::testing::realdata_dir() / "planning";
  const std::vector<Case> cases = {
      {"four real planning folders (baseline)",
       [&](const fs::path& p) {
         for (const char* name : {"BS2BG", "photophore", "schedoodle", "wp-sudo"})
           fs::copy(realdata / name, p.parent_path() / name, fs::copy_options::recursive);
       }},
      {".gitignore: 60,000 '**/' groups (180 KB)",
       [](const fs::path& p) {
         fs::create_directories(p / ".git");
         put(p / ".gitignore", repeat("**/", 60000) + "x\n");
         fs::create_directories(p / "src");
       }},
      {".ignore of a deep folder: 10,000 '**/'",
       [](const fs::path& p) {
         put(p / "a" / "b" / "c" / "d" / ".ignore", repeat("**/", 10000) + "x\n");
         fs::create_directories(p / "a" / "b" / "c" / "d" / "e");
       }},
      {"sparse 2 GiB .git file in the project root",
       [](const fs::path& p) {
         put(p / ".git", "");
         fs::resize_file(p / ".git", std::uintmax_t{2} << 30);
         put(p / "sub" / ".planning" / "ROADMAP.md", "# Roadmap\n");
       }},
      {"4 plan files linked to /dev/zero",
       [](const fs::path& p) {
         fs::create_directories(p / ".planning" / "phases" / "01");
         for (int i = 1; i <= 4; ++i)
           fs::create_symlink("/dev/zero",
                              p / ".planning" / "phases" / "01" / ("01-0" + std::to_string(i) + "-PLAN.md"));
       }},
      {"a 20 MB STATE.md",
       [](const fs::path& p) { put(p / ".planning" / "STATE.md", "Phase: 2\n" + std::string(20'000'000, 'x')); }},
      // Planning files the markdown and YAML libraries read in quadratic time or memory unguarded, each at two
      // sizes: twice the input should cost about twice the time (parser_bench sets them beside the libraries).
      planning_file("ROADMAP: 4 paragraphs of 120,000 '<?'", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<?", 120'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 240,000 '<?'", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<?", 240'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 100,000 '<!X '", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<!X ", 100'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 200,000 '<!X '", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<!X ", 200'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 100,000 '<![CDATA['", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<![CDATA[", 100'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 200,000 '<![CDATA['", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<![CDATA[", 200'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 500,000 '\"'", "ROADMAP.md",
                    [] { return repeat(repeat("\"", 500'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 1,000,000 '\"'", "ROADMAP.md",
                    [] { return repeat(repeat("\"", 1'000'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 100,000 '<!-- '", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<!-- ", 100'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 200,000 '<!-- '", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<!-- ", 200'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 100,000 '<a:b'", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<a:b", 100'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 4 paragraphs of 200,000 '<a:b'", "ROADMAP.md",
                    [] { return repeat("x" + repeat("<a:b", 200'000) + "\n\n", 4); }),
      planning_file("ROADMAP: 8 tables 49,000 columns wide", "ROADMAP.md",
                    [] { return repeat("|" + repeat("a|", 49'000) + "\n|" + repeat("-|", 49'000) + "\n\n", 8); }),
      planning_file("ROADMAP: 16 tables 49,000 columns wide", "ROADMAP.md",
                    [] { return repeat("|" + repeat("a|", 49'000) + "\n|" + repeat("-|", 49'000) + "\n\n", 16); }),
      planning_file("ROADMAP: 4 MB of tables 998 columns wide", "ROADMAP.md",
                    [] {
                      const std::string row = "|" + repeat("a|", 998) + "\n";
                      return repeat(row + "|" + repeat("-|", 998) + "\n" + repeat(row, 98) + "\n", 20);
                    }),
      planning_file("ROADMAP: 8 MB of tables 998 columns wide", "ROADMAP.md",
                    [] {
                      const std::string row = "|" + repeat("a|", 998) + "\n";
                      return repeat(row + "|" + repeat("-|", 998) + "\n" + repeat(row, 98) + "\n", 40);
                    }),
      planning_file("ROADMAP: 500,000 '- ' on one line", "ROADMAP.md", [] { return repeat("- ", 500'000) + "deep\n"; }),
      planning_file("ROADMAP: 1,000,000 '- ' on one line", "ROADMAP.md",
                    [] { return repeat("- ", 1'000'000) + "deep\n"; }),
      planning_file("ROADMAP: 500,000 '> ' on one line", "ROADMAP.md", [] { return repeat("> ", 500'000) + "deep\n"; }),
      planning_file("ROADMAP: 1,000,000 '> ' on one line", "ROADMAP.md",
                    [] { return repeat("> ", 1'000'000) + "deep\n"; }),
      planning_file("ROADMAP: lists nested by indent, 4 MB", "ROADMAP.md",
                    [] {
                      std::string text;
                      for (std::size_t level = 0; text.size() < 4'000'000; ++level)
                        text += std::string(2 * level, ' ') + "- level\n";
                      return text;
                    }),
      planning_file("ROADMAP: lists nested by indent, 8 MB", "ROADMAP.md",
                    [] {
                      std::string text;
                      for (std::size_t level = 0; text.size() < 8'000'000; ++level)
                        text += std::string(2 * level, ' ') + "- level\n";
                      return text;
                    }),
      planning_file("STATE: front matter of 30,000 distinct keys", "STATE.md", [] { return distinct_keys(30'000); }),
      planning_file("STATE: front matter of 60,000 distinct keys", "STATE.md", [] { return distinct_keys(60'000); }),
      planning_file("STATE: front matter 100,000 '[' deep", "STATE.md",
                    [] { return "---\nk: " + repeat("[", 100'000) + "\n---\nPhase: 2\n"; }),
      planning_file("STATE: front matter 4,000,000 '[' deep", "STATE.md",
                    [] { return "---\nk: " + repeat("[", 4'000'000) + "\n---\nPhase: 2\n"; }),
      planning_file("STATE: front matter directive of 40,000 bytes", "STATE.md",
                    [] { return "---\n%FOO " + std::string(40'000, 'a') + "\nk: 1\n---\nPhase: 2\n"; }),
      planning_file("STATE: front matter directive of 80,000 bytes", "STATE.md",
                    [] { return "---\n%FOO " + std::string(80'000, 'a') + "\nk: 1\n---\nPhase: 2\n"; }),
      planning_file("STATE: front matter of 40,000 aliases", "STATE.md",
                    [] {
                      return "---\na: &a [" + repeat("x,", 98) + "x]\nb: [" + repeat("*a,", 40'000) +
                             "*a]\n---\nPhase: 2\n";
                    }),
      planning_file("STATE: front matter of 80,000 aliases", "STATE.md",
                    [] {
                      return "---\na: &a [" + repeat("x,", 98) + "x]\nb: [" + repeat("*a,", 80'000) +
                             "*a]\n---\nPhase: 2\n";
                    }),
      planning_file("config.json: 1,000,000 arrays nested", "config.json",
                    [] { return R"({"x":)" + repeat("[", 1'000'000) + repeat("]", 1'000'000) + "}"; }),
      planning_file("config.json: 2,000,000 arrays nested", "config.json",
                    [] { return R"({"x":)" + repeat("[", 2'000'000) + repeat("]", 2'000'000) + "}"; }),
      {"phases linked to /", [](const fs::path& p) { fs::create_directory_symlink("/", p / ".planning" / "phases"); }},
  };
  std::printf("hostile repositories: discovery + snapshot builds, one child process per case\n");
  for (const auto& c : cases) {
    vesk::testing::TempDir home;
    const fs::path project = home / "Documents" / "hostile";
    put(project / ".planning" / "ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Setup** - start\n");
    c.build(project);
    run_case(c, home.path());
  }
  return 0;
}
