// The indexer against real Claude Code and Codex logs: every session's figures must equal those computed
// independently from the raw files by expected_figures.py, after one full run, after a second run (which must
// change nothing), and when the logs are written in pieces with a pass after each piece.
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "sessions/file_indexer.h"
#include "sessions/index_fixture.h"
#include "sessions/indexer.h"
#include "support/realdata.h"
#include "support/temp_dir.h"

namespace vesk::sessions {
namespace {

using namespace vesk::sessions::testing;
namespace fs = std::filesystem;

// Pairs a raw log with the place its copy takes in a test home. The original path is read for
// content and handed to the figures script, and the source goes to both the script and index_file.
struct LogFile {
  fs::path original;
  fs::path relative;  // below the home folder
  store::SessionSource source;
};

// Takes each entry directly inside the two folders, without descending, so a stray file there
// would count as a log and break the expected total of 8.
std::vector<LogFile> real_logs() {
  std::vector<LogFile> out;
  const fs::path base = vesk::testing::realdata_dir();
  for (const auto& e : fs::directory_iterator(base / "claude/sample-project"))
    out.push_back(
        {e.path(), fs::path(".claude/projects/-path-to-Demo") / e.path().filename(), store::SessionSource::Claude});
  for (const auto& e : fs::directory_iterator(base / "codex/2026/02/23"))
    out.push_back(
        {e.path(), fs::path(".codex/sessions/2026/02/23") / e.path().filename(), store::SessionSource::Codex});
  // Directory iteration has no defined order. Sorting by relative path makes runs repeatable and
  // puts Claude logs before Codex ones.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.relative < b.relative; });
  return out;
}

// expected_figures.py over the original files, keyed by file name.
std::map<std::string, nlohmann::json> expected_figures(const std::vector<LogFile>& logs) {
  std::map<std::string, nlohmann::json> out;
  // The script takes one source per call, so it runs twice and both results land in one map. File
  // names must therefore differ across the two sources.
  for (store::SessionSource source : {store::SessionSource::Claude, store::SessionSource::Codex}) {
    std::string cmd = "python3 '" + std::string(VESK_SOURCE_DIR) + "/tests/sessions/expected_figures.py' " +
                      std::string(source_text(source));
    for (const auto& log : logs) {
      if (log.source == source) cmd += " '" + log.original.string() + "'";
    }
    // The deleter closes the pipe on each way out, also when parsing the output throws.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    if (!pipe) throw std::runtime_error("cannot run " + cmd);
    std::string text;
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe.get())) text.append(buf, n);
    const nlohmann::json parsed = nlohmann::json::parse(text);
    // Only the file name of each key is kept, because the indexed copies lie under another folder
    // and check_all can look them up by name alone.
    for (auto it = parsed.begin(); it != parsed.end(); ++it) out[fs::path(it.key()).filename().string()] = it.value();
  }
  return out;
}

// Turns an absent value into JSON null, so that a missing figure and a figure of zero compare as
// different.
template <class T>
nlohmann::json as_json(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

void expect_figures(const SessionRecord& row, const nlohmann::json& f, const std::string& what) {
  EXPECT_EQ(row.id, f["id"].get<std::string>()) << what;
  EXPECT_EQ(as_json(row.source_session_id), f["source_session_id"]) << what;
  EXPECT_EQ(as_json(row.cwd), f["cwd"]) << what;
  EXPECT_EQ(as_json(row.model), f["model"]) << what;
  EXPECT_EQ(as_json(row.started_at), f["started_at"]) << what;
  EXPECT_EQ(as_json(row.ended_at), f["ended_at"]) << what;
  EXPECT_EQ(as_json(row.duration_ms), f["duration_ms"]) << what;
  EXPECT_EQ(row.message_count, f["message_count"].get<std::int64_t>()) << what;
  EXPECT_EQ(as_json(row.tokens_in), f["tokens_in"]) << what;
  EXPECT_EQ(as_json(row.tokens_out), f["tokens_out"]) << what;
  // Only the presence of an error is compared: the script counts errors, while the row holds at
  // most one error value.
  EXPECT_EQ(row.index_error.has_value(), f["errors"].get<int>() > 0) << what;
}

class RealLogs : public ::testing::Test {
 protected:
  void SetUp() override {
    VESK_NEEDS_REALDATA();
    logs = real_logs();
    figures = expected_figures(logs);
  }

  // One project per distinct working folder, so every real session has a project.
  void add_projects(IndexFixture& fx) {
    // Maps each working folder to its project id. A log without a cwd would make get throw here,
    // so each real log must have one.
    std::map<std::string, std::string> ids;
    for (const auto& [name, f] : figures) {
      const std::string cwd = f["cwd"].get<std::string>();
      if (!ids.count(cwd)) {
        // The right side is evaluated before ids[cwd] inserts its entry, so the first folder
        // becomes project-0 and the second project-1.
        ids[cwd] = "project-" + std::to_string(ids.size());
        fx.add_project(ids[cwd], cwd);
      }
    }
    // check_all reads this map, so add_projects has to run first; otherwise each expected project
    // id would be an empty string.
    project_of = ids;
  }

  // A failing ASSERT in here leaves only this helper, and the calling test goes on.
  void check_all(IndexFixture& fx, const std::string& what) {
    auto rows = fx.sessions();
    ASSERT_EQ(rows.size(), logs.size()) << what;
    for (const auto& row : rows) {
      const std::string name = fs::path(row.source_path).filename().string();
      // Checked before figures[name] is used, as operator[] would quietly insert a null entry for
      // an unknown name.
      ASSERT_TRUE(figures.count(name)) << row.source_path;
      expect_figures(row, figures[name], what + " " + name);
      EXPECT_EQ(row.project_id, project_of[figures[name]["cwd"].get<std::string>()]) << name;
      EXPECT_EQ(row.attribution_method, "cwd") << name;
    }
  }

  std::vector<LogFile> logs;
  std::map<std::string, nlohmann::json> figures;
  std::map<std::string, std::string> project_of;
};

TEST_F(RealLogs, FullRunMatchesTheIndependentFiguresAndASecondRunChangesNothing) {
  ASSERT_EQ(logs.size(), 8u);
  IndexFixture fx;
  add_projects(fx);
  for (const auto& log : logs)
    vesk::testing::write_file(fx.home() / log.relative, vesk::testing::read_file(log.original));

  std::vector<std::string> messages;
  ProgressSink sink = [&](std::string m) -> Result<void> {
    messages.push_back(std::move(m));
    return {};
  };
  auto first = value_or_throw(indexer::index_all_sessions(fx.home(), fx.pool(), sink));
  EXPECT_EQ(first, (SessionIndexSummary{2, 8, 8, 0, 0}));
  check_all(fx, "first run");

  // The dump is taken between the runs, so any row the second run rewrites with other values shows
  // up as a difference.
  const std::string before = fx.dump();
  messages.clear();
  auto second = value_or_throw(indexer::index_all_sessions(fx.home(), fx.pool(), sink));
  EXPECT_EQ(second, (SessionIndexSummary{2, 8, 0, 0, 0}));
  EXPECT_EQ(fx.dump(), before);
  // 13 messages in all: 2 and 8 match the roots and files of the summary, and the first and the
  // last two are checked by their text.
  ASSERT_EQ(messages.size(), 1u + 2u + 8u + 1u + 1u);
  EXPECT_EQ(messages.front(), R"({"event":"started","data":{"root_count":2}})");
  EXPECT_EQ(messages[messages.size() - 2], R"({"event":"app","data":{"event":"daily_activity_updated"}})");
  EXPECT_EQ(
      messages.back(),
      R"({"event":"finished","data":{"files_processed":8,"sessions_persisted":0,"unmatched_count":0,"error_count":0}})");
}

// Cut points: the middle of the file (usually inside a line), and for Claude Code also right after the first line
// of an assistant message whose next line repeats it; the rest is appended in two steps with a pass after each.
std::vector<std::size_t> cut_points(const std::string& content, store::SessionSource source) {
  std::vector<std::size_t> cuts{content.size() / 2};
  if (source != store::SessionSource::Claude) return cuts;
  std::string previous_request;
  std::size_t line_start = 0;
  while (line_start < content.size()) {
    const std::size_t nl = content.find('\n', line_start);
    const std::string_view line(content.data() + line_start, nl - line_start);
    std::string request;
    if (auto at = line.find(R"("requestId":")"); at != std::string_view::npos) {
      // The marker "requestId":" is 13 characters long with its quotes and colon, so begin is the
      // first character of the id.
      const std::size_t begin = at + 13;
      request = std::string(line.substr(begin, line.find('"', begin) - begin));
    }
    // Cutting at the start of the repeating line leaves the first piece ending in a complete line.
    // Only the first such pair is used, so a log has at most two cuts.
    if (!request.empty() && request == previous_request) {
      cuts.push_back(line_start);
      break;
    }
    // A line without a request id resets this to empty, so only directly adjacent lines count as a
    // repeat.
    previous_request = request;
    line_start = nl + 1;
  }
  return cuts;
}

TEST_F(RealLogs, WritingALogInPiecesGivesTheSameSessionAsReadingItWhole) {
  // Variant 0 cuts in the middle, variant 1 at the repeated message. Each starts with an empty
  // cache.
  for (int variant = 0; variant < 2; ++variant) {
    IndexFixture fx;
    add_projects(fx);
    matcher::ProjectMatcher matcher(fx.roots());
    std::size_t written = 0;
    for (const auto& log : logs) {
      const std::string content = vesk::testing::read_file(log.original);
      const auto cuts = cut_points(content, log.source);
      // Codex logs have a single cut, so variant 1 passes over them, as it does over Claude logs
      // without a repeated request.
      if (static_cast<std::size_t>(variant) >= cuts.size()) continue;
      const std::size_t cut = cuts[variant];
      // Halves what is left: with 1000 bytes and a cut at 500, the pieces end at 500, 750 and
      // 1000.
      const std::size_t second_cut = cut + (content.size() - cut) / 2;
      const fs::path path = fx.home() / log.relative;
      fs::create_directories(path.parent_path());
      std::size_t done = 0;
      for (std::size_t end : {cut, second_cut, content.size()}) {
        // The temporary stream is closed at the end of this statement, so the whole piece is in
        // the file before index_file reads it.
        std::ofstream(path, std::ios::binary | std::ios::app) << content.substr(done, end - done);
        done = end;
        value_or_throw(file_indexer::index_file(fx.pool(), path, log.source, matcher));
      }
      ++written;
      const std::string name = log.original.filename().string();
      bool found = false;
      // The cache also holds the logs of earlier rounds, so this log's row is picked out by its
      // file name.
      for (const auto& row : fx.sessions()) {
        if (fs::path(row.source_path).filename() == name) {
          found = true;
          expect_figures(row, figures[name], "variant " + std::to_string(variant) + " " + name);
        }
      }
      EXPECT_TRUE(found) << name;
    }
    // Fails if no log had a cut for this variant, which would otherwise pass without comparing
    // anything.
    EXPECT_GT(written, 0u);
  }
}

}  // namespace
}  // namespace vesk::sessions
