// Session indexing benchmark. Generates, in a temporary folder, a log tree shaped like a heavy user's (by default
// 3,000 logs, 1.2 GiB: sizes log-normal around a 100 KB median with a 5 MB 99th percentile, plus one 90 MB log;
// Claude Code and Codex lines shaped like the real ones, sessions spread over 40 projects), then prints:
// a plain read of every byte (1 MiB chunks, warm cache), the first full index, an unchanged second run, a run over
// resume points stored without their file's identity (as an earlier version left them), a watcher pass after
// appending 1 MiB to one log, and the peak resident memory.
// Usage: index_bench [total MiB] [--home DIR] (default 1229 MiB; a small value such as 60 makes a quick smoke run).
// With --home the corpus is written under DIR (logs in DIR/.claude and DIR/.codex, project folders with a
// .planning folder in DIR/Documents/work) and kept, so the window benchmark can index the same files through the
// app after this headless run.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <simdjson.h>

#include "core/runtime.h"
#include "sessions/indexer.h"
#include "sessions/line_readers.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "store/project_repo.h"
#include "support/temp_dir.h"
#include "watcher/session_pass.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// CPU seconds (user + system) of the whole process so far: on a busy machine the wall times swing with the load,
// the CPU time much less.
double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024;
}

// Writes a file through a 1 MiB buffer, so that generating the corpus does not inflate the memory figure.
class Writer {
 public:
  explicit Writer(const fs::path& path, bool append = false) {
    fs::create_directories(path.parent_path());
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    buf_.reserve(1 << 20);
  }
  ~Writer() {
    flush();
    ::close(fd_);
  }
  void put(const std::string& text) {
    buf_ += text;
    written_ += text.size();
    if (buf_.size() >= (1u << 20)) flush();
  }
  std::size_t written() const { return written_; }

 private:
  void flush() {
    if (!buf_.empty() && ::write(fd_, buf_.data(), buf_.size()) < 0) std::perror("write");
    buf_.clear();
  }
  int fd_;
  std::string buf_;
  std::size_t written_ = 0;
};

std::string iso(std::int64_t ms) {
  const std::time_t secs = ms / 1000;
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms % 1000));
  return buf;
}

class LineMaker {
 public:
  explicit LineMaker(std::uint64_t seed) : rng_(seed) {}

  // Text of a typical content size: mostly short, sometimes a long tool result.
  std::string filler() {
    std::lognormal_distribution<double> len(std::log(600.0), 1.3);
    const auto n = static_cast<std::size_t>(std::min(len(rng_), 200000.0));
    std::string s;
    s.reserve(n);
    static const char kText[] = "the quick brown fox jumps over the lazy dog; const auto x = f(y) + 42;\\n";
    while (s.size() < n) s += kText;
    s.resize(n);
    if (!s.empty() && s.back() == '\\') s.back() = '.';
    return s;
  }

  // One Claude Code exchange: a user line, then an assistant message written as 1-4 content-block lines that
  // repeat the message id, request id and usage, then a tool result.
  std::string claude_turn(const std::string& session, const std::string& cwd, std::int64_t& t, int& message) {
    std::string out;
    auto common = [&](std::string_view type) {
      t += 700 + static_cast<std::int64_t>(rng_() % 4000);
      return R"({"parentUuid":"00000000-0000-0000-0000-000000000000","isSidechain":false,"userType":"external","cwd":")" +
             cwd + R"(","sessionId":")" + session + R"(","version":"1.0.98","gitBranch":"main","type":")" +
             std::string(type) + R"(","timestamp":")" + iso(t) + "\"";
    };
    out += common("user") + R"(,"message":{"role":"user","content":")" + filler() +
           R"("},"uuid":"11111111-1111-1111-1111-111111111111"})" + "\n";
    const std::string id = "msg_" + std::to_string(++message);
    const int blocks = 1 + static_cast<int>(rng_() % 4);
    const std::string usage =
        R"({"input_tokens":)" + std::to_string(rng_() % 50) + R"(,"cache_creation_input_tokens":)" +
        std::to_string(rng_() % 3000) + R"(,"cache_read_input_tokens":)" + std::to_string(rng_() % 60000) +
        R"(,"cache_creation":{"ephemeral_5m_input_tokens":0,"ephemeral_1h_input_tokens":0},"output_tokens":)";
    for (int b = 0; b < blocks; ++b) {
      out +=
          common("assistant") + R"(,"message":{"id":")" + id +
          R"(","type":"message","role":"assistant","model":"claude-sonnet-4-20250514","content":[{"type":"text","text":")" +
          filler() + R"("}],"stop_reason":null,"stop_sequence":null,"usage":)" + usage + std::to_string(10 + b * 100) +
          R"(,"service_tier":"standard"}},"requestId":"req_)" + id +
          R"(","uuid":"22222222-2222-2222-2222-222222222222"})" + "\n";
    }
    out += common("user") +
           R"(,"message":{"role":"user","content":[{"tool_use_id":"toolu_1","type":"tool_result","content":")" +
           filler() + R"("}]},"uuid":"33333333-3333-3333-3333-333333333333","toolUseResult":{"stdout":"ok"}})" + "\n";
    return out;
  }

  std::string codex_meta(const std::string& id, const std::string& cwd, std::int64_t t) {
    return R"({"timestamp":")" + iso(t) + R"(","type":"session_meta","payload":{"id":")" + id + R"(","timestamp":")" +
           iso(t) + R"(","cwd":")" + cwd +
           R"(","originator":"codex_cli_rs","cli_version":"0.104.0","source":"cli","model_provider":"openai"}})" + "\n";
  }

  // One Codex turn: turn context, reasoning, a function call and its output, a message, and token counts (every
  // other one repeating the running total unchanged).
  std::string codex_turn(const std::string& cwd, std::int64_t& t, std::int64_t& total_in, std::int64_t& total_out) {
    auto at = [&] {
      t += 500 + static_cast<std::int64_t>(rng_() % 3000);
      return R"({"timestamp":")" + iso(t) + "\"";
    };
    std::string out;
    out += at() + R"(,"type":"turn_context","payload":{"cwd":")" + cwd +
           R"(","approval_policy":"on-request","model":"gpt-5.3-codex","effort":"high"}})" + "\n";
    out += at() + R"(,"type":"response_item","payload":{"type":"reasoning","summary":[],"encrypted_content":")" +
           filler() + R"("}})" + "\n";
    out += at() + R"(,"type":"response_item","payload":{"type":"function_call","name":"exec_command","arguments":")" +
           filler() + R"(","call_id":"call_1"}})" + "\n";
    out += at() + R"(,"type":"response_item","payload":{"type":"function_call_output","call_id":"call_1","output":")" +
           filler() + R"("}})" + "\n";
    out +=
        at() +
        R"(,"type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
        filler() + R"("}]}})" + "\n";
    const std::int64_t last_in = 1000 + static_cast<std::int64_t>(rng_() % 30000),
                       last_out = 50 + static_cast<std::int64_t>(rng_() % 900);
    total_in += last_in;
    total_out += last_out;
    const std::string count =
        R"(,"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":)" +
        std::to_string(total_in) + R"(,"cached_input_tokens":0,"output_tokens":)" + std::to_string(total_out) +
        R"(},"last_token_usage":{"input_tokens":)" + std::to_string(last_in) + R"(,"output_tokens":)" +
        std::to_string(last_out) +
        R"(},"model_context_window":258400},"rate_limits":{"primary":{"used_percent":19.0}}}})" + "\n";
    out += at() + count;
    out += at() + count;
    return out;
  }

  std::mt19937_64& rng() { return rng_; }

 private:
  std::mt19937_64 rng_;
};

struct Corpus {
  std::vector<fs::path> files;
  std::size_t bytes = 0;
  fs::path append_target;
};

Corpus generate(const fs::path& home, const fs::path& work, double total_mib) {
  const double scale = total_mib / 1229.0;
  const std::size_t file_count = std::max<std::size_t>(10, static_cast<std::size_t>(3000 * scale));
  const std::size_t big_bytes = static_cast<std::size_t>(90.0 * (1 << 20) * scale);
  const double budget = total_mib * (1 << 20) - static_cast<double>(big_bytes);

  LineMaker maker(42);
  std::lognormal_distribution<double> size_dist(std::log(100.0 * 1024), 1.68);
  std::vector<double> sizes(file_count - 1);
  double sum = 0;
  for (auto& s : sizes) {
    s = std::min(size_dist(maker.rng()), 40.0 * (1 << 20));
    sum += s;
  }
  for (auto& s : sizes) s *= budget / sum;
  sizes.push_back(static_cast<double>(big_bytes));

  Corpus corpus;
  std::size_t median_index = 0;
  std::vector<std::size_t> order(sizes.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](auto a, auto b) { return sizes[a] < sizes[b]; });
  median_index = order[order.size() / 2];

  for (std::size_t i = 0; i < sizes.size(); ++i) {
    const int project = static_cast<int>(i % 40);
    const std::string cwd = (work / ("project-" + std::to_string(project))).string() + (i % 3 == 0 ? "/src" : "");
    const bool claude = i % 10 < 7;
    std::int64_t t = 1767225600000 + static_cast<std::int64_t>(i) * 3600000;
    char uuid[64];
    std::snprintf(uuid, sizeof uuid, "%08zx-4455-4414-9ccd-%012zx", i, i * 7919);
    fs::path path;
    if (claude) {
      std::string folder = (work / ("project-" + std::to_string(project))).string();
      std::replace(folder.begin(), folder.end(), '/', '-');
      path = home / ".claude/projects" / folder / (std::string(uuid) + ".jsonl");
      Writer w(path);
      int message = 0;
      while (static_cast<double>(w.written()) < sizes[i]) w.put(maker.claude_turn(uuid, cwd, t, message));
      corpus.bytes += w.written();
    } else {
      char day[32];
      std::snprintf(day, sizeof day, "2026/%02zu/%02zu", 1 + i % 12, 1 + i % 28);
      path = home / ".codex/sessions" / day / ("rollout-2026-01-01T00-00-00-" + std::string(uuid) + ".jsonl");
      Writer w(path);
      w.put(maker.codex_meta(uuid, cwd, t));
      std::int64_t total_in = 0, total_out = 0;
      while (static_cast<double>(w.written()) < sizes[i]) w.put(maker.codex_turn(cwd, t, total_in, total_out));
      corpus.bytes += w.written();
    }
    corpus.files.push_back(path);
    if (i == median_index || (corpus.append_target.empty() && claude && i > median_index)) corpus.append_target = path;
  }
  if (corpus.append_target.extension() != ".jsonl" ||
      corpus.append_target.native().find(".claude") == std::string::npos) {
    for (const auto& f : corpus.files) {
      if (f.native().find(".claude") != std::string::npos) {
        corpus.append_target = f;
        break;
      }
    }
  }
  return corpus;
}

double plain_read(const std::vector<fs::path>& files) {
  std::vector<char> buf(1 << 20);
  std::size_t total = 0;
  const auto start = Clock::now();
  for (const auto& f : files) {
    const int fd = ::open(f.c_str(), O_RDONLY);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += static_cast<std::size_t>(n);
    ::close(fd);
  }
  const double s = seconds_since(start);
  if (total == 0) std::printf("(nothing read)\n");
  return s;
}

double thread_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The validating line parsers side by side on one core, over the first `limit` bytes of the corpus held in memory:
// the reader's fold (one on-demand walk per line: the keys folded, every other value checked as it is passed), a
// DOM parse per line (full validation, nothing folded; it refuses integers beyond 64 bits, which JSON allows),
// simdjson's document stream over each whole file (parse_many: one structural pass per batch of lines, full validation)
// and, as floors, the on-demand stream (iterate_many: structure only) and a plain scan for line feeds. The figures
// decide which form the reader uses.
void compare_line_parsers(const Corpus& corpus, std::size_t limit) {
  std::vector<std::pair<simdjson::padded_string, vesk::store::SessionSource>> files;
  std::size_t bytes = 0;
  for (const auto& f : corpus.files) {
    if (bytes >= limit) break;
    auto loaded = simdjson::padded_string::load(f.string());
    if (loaded.error()) continue;
    bytes += loaded.value().size();
    const auto source = f.native().find("/.claude/") != std::string::npos ? vesk::store::SessionSource::Claude
                                                                          : vesk::store::SessionSource::Codex;
    files.emplace_back(std::move(loaded.value()), source);
  }
  auto each_line = [&](auto&& fn) {
    for (auto& [text, source] : files) {
      std::string_view rest(text.data(), text.size());
      std::size_t at = 0;
      while (at < rest.size()) {
        std::size_t nl = rest.find('\n', at);
        if (nl == std::string_view::npos) nl = rest.size();
        if (nl > at) fn(source, rest.substr(at, nl - at), text.size() + simdjson::SIMDJSON_PADDING - at);
        at = nl + 1;
      }
    }
  };
  auto timed = [&](const char* name, auto&& body) {
    const double cpu = thread_cpu_seconds();
    const auto start = Clock::now();
    const std::size_t count = body();
    const double wall = seconds_since(start);
    return std::tuple<const char*, double, double, std::size_t>(name, wall, thread_cpu_seconds() - cpu, count);
  };
  std::vector<std::tuple<const char*, double, double, std::size_t>> rows;
  rows.push_back(timed("line-feed scan (floor)", [&] {
    std::size_t n = 0;
    each_line([&](auto, std::string_view, std::size_t) { ++n; });
    return n;
  }));
  rows.push_back(timed("the reader's fold (one walk, values checked)", [&] {
    std::size_t errors = 0;
    vesk::sessions::LineFolder claude(vesk::store::SessionSource::Claude), codex(vesk::store::SessionSource::Codex);
    vesk::sessions::SessionAccumulator acc;
    each_line([&](vesk::store::SessionSource source, std::string_view line, std::size_t readable) {
      auto& folder = source == vesk::store::SessionSource::Claude ? claude : codex;
      if (folder.fold(line, readable, acc)) ++errors;
    });
    return errors;
  }));
  rows.push_back(timed("DOM parse per line", [&] {
    std::size_t errors = 0;
    simdjson::dom::parser parser;
    each_line([&](auto, std::string_view line, std::size_t) {
      simdjson::dom::element e;
      if (parser.parse(line.data(), line.size(), false).get(e)) ++errors;
    });
    return errors;
  }));
  rows.push_back(timed("parse_many per file (DOM stream)", [&] {
    std::size_t docs = 0;
    simdjson::dom::parser parser;
    for (auto& [text, source] : files) {
      simdjson::dom::document_stream stream;
      if (parser.parse_many(text.data(), text.size(), 1 << 20).get(stream)) continue;
      for (auto doc : stream) {
        simdjson::dom::element e;
        if (!doc.get(e)) ++docs;
      }
    }
    return docs;
  }));
  rows.push_back(timed("iterate_many per file (structure only)", [&] {
    std::size_t docs = 0;
    simdjson::ondemand::parser parser;
    for (auto& [text, source] : files) {
      simdjson::ondemand::document_stream stream;
      if (parser.iterate_many(text.data(), text.size(), 1 << 20).get(stream)) continue;
      for (auto doc : stream) {
        simdjson::ondemand::json_type t;
        if (!doc.type().get(t)) ++docs;
      }
    }
    return docs;
  }));
  std::printf("line parsers, one core, %.1f MiB in memory (%zu files):\n", static_cast<double>(bytes) / (1 << 20),
              files.size());
  const double floor = std::get<1>(rows.front());
  for (const auto& [name, wall, cpu, count] : rows) {
    std::printf("  %-40s %7.3f s  %6.2f GB/s  cpu %.3f s  %5.1f x the line-feed scan  (%zu)\n", name, wall,
                static_cast<double>(bytes) / wall / 1e9, cpu, wall / floor, count);
  }
}

}  // namespace

int main(int argc, char** argv) {
  double total_mib = 1229.0;
  std::optional<fs::path> kept_home;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--home" && i + 1 < argc) {
      kept_home = fs::path(argv[++i]);
    } else {
      total_mib = std::atof(argv[i]);
    }
  }
  vesk::testing::TempDir dir;
  const fs::path home = kept_home ? *kept_home : dir / "home";
  // Under ~/Documents, the app's default scan root: there its scan on opening finds the 40 projects (a session is
  // stored only when it belongs to one).
  const fs::path work = home / "Documents" / "work";
  for (int p = 0; p < 40; ++p) {
    const fs::path project = work / ("project-" + std::to_string(p));
    fs::create_directories(project / "src");
    fs::create_directories(project / ".planning");
    Writer(project / ".planning" / "STATE.md").put("# State\n\nPhase: 1 of 3 (Start)\n");
  }

  auto gen_start = Clock::now();
  Corpus corpus = generate(home, work, total_mib);
  std::printf("corpus: %zu files, %.1f MiB, generated in %.2f s\n", corpus.files.size(),
              static_cast<double>(corpus.bytes) / (1 << 20), seconds_since(gen_start));

  vesk::Runtime runtime;
  auto pool = vesk::store::Pool::create(dir / "cache.db", runtime);
  (void)pool->with_connection([](vesk::store::Connection& db) { return vesk::store::migrate_to_latest(db); });
  for (int p = 0; p < 40; ++p) {
    vesk::store::project_repo::ProjectRow row;
    row.id = "project-" + std::to_string(p);
    row.name = row.id;
    row.root_path = (work / row.id).string();
    row.planning_path = row.root_path + "/.planning";
    row.next_command = "/vesk-next";
    row.parsed_blob = "{}";
    row.last_scanned_at = 1000 + p;
    (void)pool->with_connection([&](vesk::store::Connection& db) {
      return vesk::store::project_repo::upsert_project(db, row, {}, row.last_scanned_at);
    });
  }

  const std::size_t rss_before = static_cast<std::size_t>(peak_rss_mib());
  plain_read(corpus.files);  // warm the cache
  if (std::getenv("VESK_COMPARE_PARSERS") != nullptr) compare_line_parsers(corpus, std::size_t{400} << 20);
  double cpu = cpu_seconds();
  const double read_s = plain_read(corpus.files);
  std::printf("plain read:        %8.3f s  (%.2f GB/s; cpu %.3f s)\n", read_s,
              static_cast<double>(corpus.bytes) / read_s / 1e9, cpu_seconds() - cpu);

  std::size_t messages = 0;
  vesk::ProgressSink sink = [&](std::string) -> vesk::Result<void> {
    ++messages;
    return {};
  };
  cpu = cpu_seconds();
  auto start = Clock::now();
  auto first = vesk::sessions::indexer::index_all_sessions(home, *pool, sink);
  const double first_cpu = cpu_seconds() - cpu;
  const double first_s = seconds_since(start);
  if (!first) {
    std::printf("first run failed: %s\n", first.error().debug().c_str());
    return 1;
  }
  std::printf("first full index:  %8.3f s  (%.2f x plain read; cpu %.3f s; %llu files, %llu sessions, %llu errors)\n",
              first_s, first_s / read_s, first_cpu, static_cast<unsigned long long>(first->files_processed),
              static_cast<unsigned long long>(first->sessions_persisted),
              static_cast<unsigned long long>(first->error_count));

  // The unchanged re-run several times (VESK_RERUNS, default 5): its median and fastest, as one run is short
  // enough for a busy machine to move it.
  const int reruns = std::max(1, std::getenv("VESK_RERUNS") ? std::atoi(std::getenv("VESK_RERUNS")) : 5);
  std::vector<double> rerun_s, rerun_cpu;
  std::uint64_t rerun_written = 0;
  for (int i = 0; i < reruns; ++i) {
    if (std::getenv("VESK_TRACE")) runtime.trace().enable(true);
    cpu = cpu_seconds();
    start = Clock::now();
    const std::int64_t start_us = vesk::CallTrace::now_us();
    auto second = vesk::sessions::indexer::index_all_sessions(home, *pool, sink);
    rerun_s.push_back(seconds_since(start));
    if (std::getenv("VESK_TRACE")) {
      runtime.trace().enable(false);
      std::printf("  stages of re-run %d (ms from its start): ", i + 1);
      const std::string marks = runtime.trace().take_json();
      std::size_t at = 0;
      while ((at = marks.find("[\"", at)) != std::string::npos) {
        const auto name_end = marks.find('"', at + 2);
        const auto time_at = marks.find(',', marks.find(',', name_end) + 1) + 1;
        const auto count_at = marks.find(',', time_at) + 1;
        std::printf("%s %.1f (%lld)  ", marks.substr(at + 2, name_end - at - 2).c_str(),
                    static_cast<double>(std::atoll(marks.c_str() + time_at) - start_us) / 1000.0,
                    std::atoll(marks.c_str() + count_at));
        at = name_end;
      }
      std::printf("\n");
    }
    rerun_cpu.push_back(cpu_seconds() - cpu);
    if (second) rerun_written += second->sessions_persisted;
  }
  std::vector<double> sorted = rerun_s;
  std::sort(sorted.begin(), sorted.end());
  std::sort(rerun_cpu.begin(), rerun_cpu.end());
  std::printf("unchanged re-run:  %8.3f s  (median of %d, fastest %.3f s; cpu %.3f s; %llu sessions written)\n",
              sorted[sorted.size() / 2], reruns, sorted.front(), rerun_cpu[rerun_cpu.size() / 2],
              static_cast<unsigned long long>(rerun_written));
  std::printf("  each re-run, in order:");
  for (double s : rerun_s) std::printf(" %.1f ms", s * 1000);
  std::printf("\n");

  // Resume points as an earlier version stored them, without the identity of their file: the first run opens each
  // log once (its offset is trusted when it still ends a line) and stores its identity, reading no log again; the
  // run after it is an unchanged re-run.
  (void)pool->with_connection([](vesk::store::Connection& db) {
    return db.exec(
        "UPDATE session_index_state SET file_device = NULL, file_inode = NULL, file_change_ns = NULL, "
        "offset_hash = NULL");
  });
  cpu = cpu_seconds();
  start = Clock::now();
  auto filled = vesk::sessions::indexer::index_all_sessions(home, *pool, sink);
  const double filled_s = seconds_since(start);
  const double filled_cpu = cpu_seconds() - cpu;
  start = Clock::now();
  (void)vesk::sessions::indexer::index_all_sessions(home, *pool, sink);
  std::printf("identities filled: %8.3f s  (cpu %.3f s; %llu sessions written; the run after it %.3f s)\n", filled_s,
              filled_cpu, static_cast<unsigned long long>(filled ? filled->sessions_persisted : 0),
              seconds_since(start));

  {
    LineMaker maker(7);
    Writer w(corpus.append_target, true);
    std::int64_t t = 1800000000000;
    int message = 100000;
    const std::string stem = corpus.append_target.stem().string();
    while (w.written() < (1u << 20)) w.put(maker.claude_turn(stem, (work / "project-0").string(), t, message));
  }
  std::size_t events = 0;
  vesk::EventEmitter emit = [&](std::string_view, std::string, vesk::EventTarget) -> vesk::Result<void> {
    ++events;
    return {};
  };
  start = Clock::now();
  vesk::watcher::runtime::index_changed_session_file(*pool, emit, corpus.append_target,
                                                     vesk::store::SessionSource::Claude);
  const double append_s = seconds_since(start);
  std::printf("1 MiB append pass: %8.3f s  (%zu events, %s)\n", append_s, events,
              fs::path(corpus.append_target).filename().c_str());
  std::printf("peak memory:       %8ld MiB (before indexing: %zu MiB)\n", peak_rss_mib(), rss_before);
  return 0;
}
