// Hostile-repository benchmark: each case is one repository someone else wrote (ignore files of tens of thousands
// of "**/" groups, a sparse 2 GiB ".git" file, plan files linked to /dev/zero, a 20 MB STATE.md, phases linked to
// "/", planning files the markdown and YAML libraries would read in quadratic time or memory), scanned the way a scan
// does it (discovery, then every snapshot built) in a child process of its own with a 4 GiB address-space limit and a
// 60 s alarm. Prints per case the wall time, the child's peak resident memory above its start and the parse issues, or
// how the child ended; the four real planning folders are the baseline.
// Hostile session logs follow, each indexed by a full index run in a child of its own (see below).
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "scan/discovery.h"
#include "scan/snapshot.h"
#include "sessions/indexer.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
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

// A count with its thousands grouped, as the case names write it: 120000 → "120,000".
std::string grouped(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// Distinct short ignore lines ("x0", "x1", …) of at most `bytes` in all: no two patterns alike, none merged.
std::string distinct_lines(std::size_t bytes) {
  std::string out;
  out.reserve(bytes);
  for (std::size_t i = 0;; ++i) {
    const std::string line = "x" + std::to_string(i) + "\n";
    if (out.size() + line.size() > bytes) return out;
    out += line;
  }
}

// `count` distinct prefix lines ("x0*", "x1*", …): each folder's name is looked up once per prefix length.
std::string prefix_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "x" + std::to_string(i) + "*\n";
  return out;
}

// `count` distinct true wildcard lines ("*x0?", "*x1?", …): every folder of the walk is matched against each.
std::string wildcard_lines(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += "*x" + std::to_string(i) + "?\n";
  return out;
}

// `count` lines of 799 "**/*?" groups (4 KB each): slow to match against a deep path.
std::string slow_glob_lines(int count) {
  const std::string line = repeat("**/*?", 799) + "b";
  std::string out;
  for (int i = 0; i < count; ++i) out += line + std::to_string(i) + "\n";
  return out;
}

// A chain of `depth` folders below `p` with a planning folder at its end.
void folder_chain(const fs::path& p, int depth) {
  fs::path dir = p;
  for (int i = 0; i < depth; ++i) dir /= "folder-" + std::to_string(1000000 + i);
  fs::create_directories(dir / ".planning");
}

// A ".git" file in `p`/`sub` whose git folder lies in `p`/gitdir; `exclude` is laid out as its info/exclude.
void git_file_checkout(const fs::path& p, const std::function<void(const fs::path& exclude)>& exclude) {
  put(p / "sub" / ".git", "gitdir: ../gitdir\n");
  fs::create_directories(p / "gitdir" / "info");
  fs::create_directories(p / "sub" / "app" / ".planning");
  exclude(p / "gitdir" / "info" / "exclude");
}

long peak_kib() {
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Case {
  std::string name;
  std::function<void(const fs::path& project)> build;
};

// Runs `prepare`, then `work`, in a child of its own (a 60 s alarm, and a limit on its address space when one is
// given) and prints one line: the case's name, the wall time and the peak resident memory `work` added, and what it
// reported; or how the child ended. The child hands its figures over a pipe. Whatever holds threads or a database is
// made in the child, by `prepare`.
void run_in_child(const std::string& name, int name_width, std::optional<std::size_t> address_limit,
                  const char* failure, const std::function<void()>& prepare, const std::function<std::string()>& work) {
  int fds[2];
  if (::pipe(fds) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (address_limit) {
      const rlimit limit{*address_limit, *address_limit};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::alarm(60);
    prepare();
    const long start_kib = peak_kib();
    const auto start = std::chrono::steady_clock::now();
    const std::string reported = work();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    char line[256];
    const int n = std::snprintf(line, sizeof line, "%.1f %ld %s", ms, peak_kib() - start_kib, reported.c_str());
    if (::write(fds[1], line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1))) < 0) std::_Exit(3);
    std::_Exit(0);
  }
  ::close(fds[1]);
  char buffer[256] = {};
  const ssize_t got = ::read(fds[0], buffer, sizeof buffer - 1);
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    std::printf("%-*s %s (signal %d)\n", name_width, name.c_str(),
                sig == SIGALRM   ? "did not finish in 60 s"
                : sig == SIGSEGV ? "crashed"
                                 : "killed",
                sig);
    return;
  }
  double ms = 0;
  long kib = 0;
  int used = 0;
  if (got <= 0 || std::sscanf(buffer, "%lf %ld %n", &ms, &kib, &used) != 2) {
    std::printf("%-*s ended with code %d%s\n", name_width, name.c_str(), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                failure);
    return;
  }
  std::printf("%-*s %9.1f ms  peak +%7.1f MiB  %s\n", name_width, name.c_str(), ms, kib / 1024.0, buffer + used);
}

// Discovery and every snapshot build, as a scan does them.
void run_case(const Case& c, const fs::path& home) {
  run_in_child(
      c.name, 50, std::size_t{4} << 30, " (out of memory under the 4 GiB limit, or failed)", [] {},
      [&] {
        std::size_t issues = 0;
        auto found = vesk::scan::discover_projects(home / "Documents", home);
        if (found) {
          for (const auto& candidate : *found) issues += vesk::scan::build_project_snapshot(candidate).issues.size();
        }
        return std::to_string(found ? found->size() : 0) + " projects, " + std::to_string(issues) + " issues";
      });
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
Case planning_file(std::string name, const char* file, std::function<std::string()> text) {
  return {std::move(name), [file, text = std::move(text)](const fs::path& p) { put(p / ".planning" / file, text()); }};
}

// ---- hostile session logs ---------------------------------------------------------------------------------------
// Each case is a home folder whose log roots hold one hostile log beside one ordinary session of a stored project,
// indexed the way index_sessions does it, in a child of its own with a 60 s alarm (no address-space limit: the JSON
// parser reserves far more than it touches). Every shape at two sizes, so the growth with the size shows.

struct LogCase {
  std::string name;
  std::function<void(const fs::path& home)> build;
};

// Writes `pieces` one after another without holding the file's content at once.
void put_pieces(const fs::path& path, const std::vector<std::function<void(std::ofstream&)>>& pieces) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  for (const auto& piece : pieces) piece(out);
}

std::function<void(std::ofstream&)> text(std::string t) {
  return [t = std::move(t)](std::ofstream& out) { out << t; };
}

std::function<void(std::ofstream&)> repeated(std::string piece, std::size_t times) {
  return [piece = std::move(piece), times](std::ofstream& out) {
    std::string block;
    while (block.size() < (std::size_t{1} << 20)) block += piece;
    const std::size_t per_block = block.size() / piece.size();
    std::size_t left = times;
    for (; left >= per_block; left -= per_block) out << block;
    out << block.substr(0, left * piece.size());
  };
}

void run_log_case(const LogCase& c) {
  vesk::testing::TempDir dir;
  const fs::path home = dir / "home";
  put(home / ".claude/projects/-w-app/ordinary.jsonl",
      R"({"type":"user","sessionId":"ordinary","cwd":"/w/app","timestamp":"2025-01-01T00:00:00Z"})"
      "\n");
  c.build(home);
  std::optional<vesk::Runtime> runtime;
  std::shared_ptr<vesk::store::Pool> pool;
  auto prepare = [&] {
    runtime.emplace();
    pool = vesk::store::Pool::create(dir / "cache.db", *runtime);
    (void)pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); });
    vesk::store::project_repo::ProjectRow row;
    row.id = "app";
    row.name = "app";
    row.root_path = "/w/app";
    row.planning_path = "/w/app/.planning";
    row.next_command = "/vesk-next";
    row.parsed_blob = "{}";
    row.last_scanned_at = 1000;
    (void)pool->with_connection(
        [&](vesk::store::Connection& db) { return vesk::store::project_repo::upsert_project(db, row, {}, 1000); });
  };
  run_in_child(c.name, 52, std::nullopt, "", prepare, [&] {
    auto summary =
        vesk::sessions::indexer::index_all_sessions(home, *pool, [](std::string) -> vesk::Result<void> { return {}; });
    return std::to_string(summary ? summary->files_processed : 0) + " logs, " +
           std::to_string(summary ? summary->sessions_persisted : 0) + " sessions stored, " +
           std::to_string(summary ? summary->error_count : 0) + " failed";
  });
}

std::vector<LogCase> hostile_log_cases() {
  std::vector<LogCase> cases;
  const fs::path log = ".claude/projects/-w-app/hostile.jsonl";
  for (std::size_t depth : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    cases.push_back({"log line: object nested " + std::to_string(depth) + " deep", [=](const fs::path& home) {
                       put_pieces(home / log,
                                  {text(R"({"type":"user","message":{"content":)"), repeated(R"({"a":)", depth),
                                   text("1"), repeated("}", depth), text("}}\n")});
                     }});
  }
  for (std::size_t depth : {std::size_t{1'000'000}, std::size_t{10'000'000}}) {
    cases.push_back({"log line: " + std::to_string(depth) + " nested arrays", [=](const fs::path& home) {
                       put_pieces(home / log, {text(R"({"type":"user","message":{"content":)"), repeated("[", depth),
                                               repeated("]", depth), text("}}\n")});
                     }});
  }
  for (std::size_t names : {std::size_t{100'000}, std::size_t{1'000'000}}) {
    cases.push_back({"cwd of " + std::to_string(names) + " names outside every project", [=](const fs::path& home) {
                       put_pieces(home / ".codex/sessions/2026/01/01/rollout-deep.jsonl",
                                  {text(R"({"type":"session_meta","payload":{"id":"deep","cwd":"/nowhere)"),
                                   repeated("/a", names), text("\"}}\n"),
                                   text(R"({"type":"response_item","payload":{"type":"message"}})"
                                        "\n")});
                     }});
  }
  for (std::size_t mib : {std::size_t{120}, std::size_t{240}}) {
    cases.push_back({"two logs of four " + std::to_string(mib) + " MiB lines", [=](const fs::path& home) {
                       for (const char* name : {"long-1.jsonl", "long-2.jsonl"}) {
                         std::vector<std::function<void(std::ofstream&)>> pieces;
                         for (int i = 0; i < 4; ++i) {
                           pieces.push_back(text(R"({"type":"user","message":{"content":")"));
                           pieces.push_back(repeated("x", mib << 20));
                           pieces.push_back(text("\"}}\n"));
                         }
                         put_pieces(home / ".claude/projects/-w-app" / name, pieces);
                       }
                     }});
  }
  // Lines of small values: the parser indexes 4 bytes per value and comma, five times the line's bytes.
  for (std::size_t mib : {std::size_t{60}, std::size_t{240}}) {
    cases.push_back({"two logs of four " + std::to_string(mib) + " MiB lines of [0,0,...]", [=](const fs::path& home) {
                       for (const char* name : {"zeros-1.jsonl", "zeros-2.jsonl"}) {
                         std::vector<std::function<void(std::ofstream&)>> pieces;
                         for (int i = 0; i < 4; ++i) {
                           pieces.push_back(text(R"({"type":"user","message":{"content":[)"));
                           pieces.push_back(repeated("0,", (mib << 20) / 2));
                           pieces.push_back(text("0]}}\n"));
                         }
                         put_pieces(home / ".claude/projects/-w-app" / name, pieces);
                       }
                     }});
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  // `hostile_bench <text>` runs only the cases whose names hold the text.
  const std::string only = argc > 1 ? argv[1] : "";
  auto chosen = [&only](const std::string& name) { return name.find(only) != std::string::npos; };
  const fs::path realdata = vesk::testing::realdata_dir() / "planning";
  std::vector<Case> cases = {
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
  };
  // Planning files the markdown and YAML libraries read in quadratic time or memory unguarded, each at two sizes:
  // twice the input should cost about twice the time (parser_bench sets them beside the libraries).
  for (std::size_t n : {120'000, 240'000})
    cases.push_back(planning_file("ROADMAP: 4 paragraphs of " + grouped(n) + " '<?'", "ROADMAP.md",
                                  [n] { return repeat("x" + repeat("<?", n) + "\n\n", 4); }));
  for (const char* opener : {"<!X ", "<![CDATA["})
    for (std::size_t n : {100'000, 200'000})
      cases.push_back(planning_file("ROADMAP: 4 paragraphs of " + grouped(n) + " '" + opener + "'", "ROADMAP.md",
                                    [n, opener] { return repeat("x" + repeat(opener, n) + "\n\n", 4); }));
  for (std::size_t n : {500'000, 1'000'000})
    cases.push_back(planning_file("ROADMAP: 4 paragraphs of " + grouped(n) + " '\"'", "ROADMAP.md",
                                  [n] { return repeat(repeat("\"", n) + "\n\n", 4); }));
  for (const char* opener : {"<!-- ", "<a:b"})
    for (std::size_t n : {100'000, 200'000})
      cases.push_back(planning_file("ROADMAP: 4 paragraphs of " + grouped(n) + " '" + opener + "'", "ROADMAP.md",
                                    [n, opener] { return repeat("x" + repeat(opener, n) + "\n\n", 4); }));
  for (std::size_t tables : {8, 16})
    cases.push_back(planning_file(
        "ROADMAP: " + std::to_string(tables) + " tables 49,000 columns wide", "ROADMAP.md",
        [tables] { return repeat("|" + repeat("a|", 49'000) + "\n|" + repeat("-|", 49'000) + "\n\n", tables); }));
  for (std::size_t mb : {4, 8})
    cases.push_back(
        planning_file("ROADMAP: " + std::to_string(mb) + " MB of tables 998 columns wide", "ROADMAP.md", [mb] {
          const std::string row = "|" + repeat("a|", 998) + "\n";
          return repeat(row + "|" + repeat("-|", 998) + "\n" + repeat(row, 98) + "\n", 5 * mb);
        }));
  for (const char* marker : {"- ", "> "})
    for (std::size_t n : {500'000, 1'000'000})
      cases.push_back(planning_file("ROADMAP: " + grouped(n) + " '" + marker + "' on one line", "ROADMAP.md",
                                    [n, marker] { return repeat(marker, n) + "deep\n"; }));
  for (std::size_t mb : {4, 8})
    cases.push_back(planning_file("ROADMAP: lists nested by indent, " + std::to_string(mb) + " MB", "ROADMAP.md", [mb] {
      std::string text;
      for (std::size_t level = 0; text.size() < mb * 1'000'000; ++level)
        text += std::string(2 * level, ' ') + "- level\n";
      return text;
    }));
  for (std::size_t n : {30'000, 60'000})
    cases.push_back(planning_file("STATE: front matter of " + grouped(n) + " distinct keys", "STATE.md",
                                  [n] { return distinct_keys(n); }));
  for (std::size_t n : {100'000, 4'000'000})
    cases.push_back(planning_file("STATE: front matter " + grouped(n) + " '[' deep", "STATE.md",
                                  [n] { return "---\nk: " + repeat("[", n) + "\n---\nPhase: 2\n"; }));
  for (std::size_t n : {40'000, 80'000})
    cases.push_back(planning_file("STATE: front matter directive of " + grouped(n) + " bytes", "STATE.md",
                                  [n] { return "---\n%FOO " + std::string(n, 'a') + "\nk: 1\n---\nPhase: 2\n"; }));
  for (std::size_t n : {40'000, 80'000})
    cases.push_back(planning_file("STATE: front matter of " + grouped(n) + " aliases", "STATE.md", [n] {
      return "---\na: &a [" + repeat("x,", 98) + "x]\nb: [" + repeat("*a,", n) + "*a]\n---\nPhase: 2\n";
    }));
  for (std::size_t n : {1'000'000, 2'000'000})
    cases.push_back(planning_file("config.json: " + grouped(n) + " arrays nested", "config.json",
                                  [n] { return R"({"x":)" + repeat("[", n) + repeat("]", n) + "}"; }));
  cases.push_back(
      {"phases linked to /", [](const fs::path& p) { fs::create_directory_symlink("/", p / ".planning" / "phases"); }});

  // Ignore files of many distinct lines, and git files inside the tree that lead elsewhere, each at two sizes.
  for (std::size_t mib : {4, 16}) {
    cases.push_back({".gitignore: " + std::to_string(mib) + " MiB of distinct short lines", [mib](const fs::path& p) {
                       fs::create_directories(p / ".git");
                       put(p / ".gitignore", distinct_lines(mib << 20));
                     }});
  }
  for (std::size_t mib : {4, 16}) {
    cases.push_back({"ten nested folders, each a " + std::to_string(mib) + " MiB .gitignore", [mib](const fs::path& p) {
                       const std::string lines = distinct_lines(mib << 20);
                       fs::path dir = p;
                       for (int i = 0; i < 10; ++i, dir /= "d") put(dir / ".gitignore", lines);
                       fs::create_directories(dir / "app" / ".planning");
                     }});
  }
  struct LineKind {
    const char* name;
    std::string (*make)(int count);
  };
  for (const LineKind kind : {LineKind{"prefix", prefix_lines}, LineKind{"wildcard", wildcard_lines}}) {
    for (int folders : {1000, 4000}) {
      cases.push_back({".gitignore: 100,000 " + std::string(kind.name) + " lines, " +
                           grouped(static_cast<std::size_t>(folders)) + " folders",
                       [folders, kind](const fs::path& p) {
                         fs::create_directories(p / ".git");
                         put(p / ".gitignore", kind.make(99999));
                         for (int i = 0; i < folders; ++i) fs::create_directories(p / "f" / std::to_string(i));
                       }});
    }
  }
  for (int lines : {200, 2000}) {
    cases.push_back({".gitignore: " + grouped(static_cast<std::size_t>(lines)) + " slow 4 KB lines, 250 deep",
                     [lines](const fs::path& p) {
                       fs::create_directories(p / ".git");
                       put(p / ".gitignore", slow_glob_lines(lines));
                       folder_chain(p, 250);
                     }});
  }
  cases.push_back({".git file: exclude linked to /dev/zero", [](const fs::path& p) {
                     git_file_checkout(p, [](const fs::path& e) { fs::create_symlink("/dev/zero", e); });
                   }});
  cases.push_back({".git file: commondir and exclude FIFOs", [](const fs::path& p) {
                     git_file_checkout(p, [&](const fs::path& e) {
                       ::mkfifo(e.c_str(), 0644);
                       ::mkfifo((p / "gitdir" / "commondir").c_str(), 0644);
                     });
                   }});
  cases.push_back({".git file: exclude a device", [](const fs::path& p) {
                     git_file_checkout(p, [](const fs::path& e) { ::mknod(e.c_str(), S_IFCHR | 0644, makedev(1, 5)); });
                   }});
  for (std::size_t mib : {4, 16}) {
    cases.push_back({".git file: exclude of " + std::to_string(mib) + " MiB distinct lines", [mib](const fs::path& p) {
                       git_file_checkout(p, [mib](const fs::path& e) { put(e, distinct_lines(mib << 20)); });
                     }});
  }
  cases.push_back({".git file: exclude linked to 16 MiB outside", [](const fs::path& p) {
                     git_file_checkout(p, [&](const fs::path& e) {
                       put(p.parent_path().parent_path() / "outside-exclude", distinct_lines(std::size_t{16} << 20));
                       fs::create_symlink(p.parent_path().parent_path() / "outside-exclude", e);
                     });
                   }});
  std::printf("hostile repositories: discovery + snapshot builds, one child process per case\n");
  for (const auto& c : cases) {
    if (!chosen(c.name)) continue;
    vesk::testing::TempDir home;
    const fs::path project = home / "Documents" / "hostile";
    put(project / ".planning" / "ROADMAP.md", "# Roadmap\n\n- [ ] **Phase 1: Setup** - start\n");
    c.build(project);
    run_case(c, home.path());
  }
  std::printf("hostile session logs: a full index run, one child process per case\n");
  for (const auto& c : hostile_log_cases())
    if (chosen(c.name)) run_log_case(c);
  return 0;
}
