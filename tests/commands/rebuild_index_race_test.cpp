// A cache rebuild against the session writers (a full index run, the watcher's passes over changed logs): whichever
// starts first and however they overlap, once both have answered every session is stored with its project, the
// lines appended meanwhile counted and the log that appeared meanwhile indexed. The overlap is exact, not timed: the
// first call is held at a message from inside its run (the rebuild after its clear, at its first project; the index
// run after its purge, as its root starts) until the second call either waits for its turn or reaches its own hold,
// where it stays until the first has answered.
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app_state/app_state.h"
#include "commands/scan_runs.h"
#include "commands/sessions_index.h"
#include "scan/scan_fixture.h"
#include "sessions/log_lines.h"
#include "watcher/session_pass.h"

namespace vesk::commands {
namespace {

namespace fs = std::filesystem;
using scan_testing::ScanEnv;
using vesk::sessions::testing::claude_line;
using vesk::testing::make_tree;
using vesk::testing::write_file;

constexpr std::string_view kRoadmap = "# Roadmap\n\n- [ ] **Phase 1: Setup** - scaffolding\n";
constexpr auto kPatience = std::chrono::seconds(60);  // only a broken build waits this long

// Where the two calls are; every change is announced to all who wait.
struct Race {
  std::mutex mutex;
  std::condition_variable cv;
  bool second_waits = false;  // the second call found it has to wait for its turn
  bool second_held = false;   // the second call reached its own hold (it runs beside the first)
  bool second_done = false;
  bool first_done = false;

  void set(bool Race::*flag) {
    {
      std::lock_guard lock(mutex);
      this->*flag = true;
    }
    cv.notify_all();
  }
  void wait(const std::function<bool()>& ready) {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, kPatience, ready)) ADD_FAILURE() << "the race did not move on";
  }
};

// Three projects under ~/work, one Claude Code log each, scanned and indexed.
class RaceBed {
 public:
  RaceBed() {
    for (const char* name : {"alpha", "beta", "gamma"}) {
      make_tree(env.home() / "work" / name / ".planning", {{"ROADMAP.md", kRoadmap}});
      write_log(name, std::string("s-") + name, 2);
    }
    env.set_scan_roots({"~/work"});
    state = app_state::AppState::create(env.pool().shared_from_this(), env.home(), env.home() / "data",
                                        env.pool().path(), {}, env.runtime(), {});
    scan::ScanRuns runs(env.runtime().executor());
    if (!env.run(runs.scan_projects(env.pool(), env.home(), quiet()))) throw std::runtime_error("scan failed");
    if (!env.run(sessions::index_sessions(env.pool(), env.home(), quiet(), *state.cache_turns)))
      throw std::runtime_error("index failed");
  }

  fs::path log_of(const std::string& session) const {
    return env.home() / ".claude/projects/-work" / (session + ".jsonl");
  }
  // A log of `lines` user messages in ~/work/<project>.
  void write_log(const std::string& project, const std::string& session, int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i)
      text += claude_line("user", "2025-03-0" + std::to_string(i + 1) + "T10:00:00Z", "",
                          (env.home() / "work" / project).string(), session);
    write_file(log_of(session), text);
  }
  // What the sessions table holds: session id → "<project name>/<messages>" ("none" without a project).
  std::map<std::string, std::string> listed() {
    std::map<std::string, std::string> out;
    for (const auto& row : env.column("SELECT s.id || '=' || COALESCE(p.name, 'none') || '/' || s.message_count "
                                      "FROM sessions s LEFT JOIN projects p ON p.id = s.project_id")) {
      out.emplace(row.substr(0, row.find('=')), row.substr(row.find('=') + 1));
    }
    return out;
  }

  static ProgressSink quiet() {
    return [](std::string) -> Result<void> { return {}; };
  }

  ScanEnv env;
  app_state::AppState state;
};

enum class Call { Rebuild, Index, Passes };

struct Outcome {
  bool ok = false;
  std::string error;
};

template <class T>
Outcome outcome_of(const Result<T>& r) {
  return r ? Outcome{true, {}} : Outcome{false, r.error().debug()};
}

// The call itself: rebuild_cache and index_sessions as the dispatcher runs them, or the watcher's passes over the
// two logs that changed (as a refresh of the session root runs them, one after another).
asio::awaitable<Outcome> run_call(RaceBed& bed, scan::ScanRuns& runs, Call call, ProgressSink sink) {
  store::Pool& pool = bed.env.pool();
  const fs::path home = bed.env.home();
  app_state::CacheTurns& turns = *bed.state.cache_turns;
  switch (call) {
    case Call::Rebuild: {
      auto rebuild = runs.rebuild_cache(pool, home, std::move(sink), turns);
      co_return outcome_of(co_await std::move(rebuild));
    }
    case Call::Index: {
      auto index = sessions::index_sessions(pool, home, std::move(sink), turns);
      co_return outcome_of(co_await std::move(index));
    }
    case Call::Passes:
      for (const char* session : {"s-alpha", "s-delta"}) {
        auto pass =
            watcher::runtime::index_changed_session_files(bed.state, bed.log_of(session), store::SessionSource::Claude);
        co_await std::move(pass);
      }
      co_return Outcome{true, {}};
  }
  co_return Outcome{};
}

// The message a call is held at: the rebuild's first project (after its clear, before any project is stored
// again), the index run's root (after its purge, before any log is read).
std::string_view hold_tag(Call call) {
  return call == Call::Rebuild ? "projectFound" : call == Call::Index ? "sourceStarted" : "";
}

ProgressSink holding_at(std::string_view tag, std::function<void()> hold) {
  return [tag = std::string(tag), hold = std::move(hold)](std::string message) -> Result<void> {
    if (message.find("\"event\":\"" + tag + "\"") != std::string::npos) hold();
    return {};
  };
}

TEST(RebuildAndSessionWriters, EverySessionIsListedWhicheverStartsFirst) {
  struct Case {
    const char* what;
    Call first;
    Call second;
  };
  for (const auto& c : {Case{"index asked for during a rebuild", Call::Rebuild, Call::Index},
                        Case{"rebuild asked for during an index run", Call::Index, Call::Rebuild},
                        Case{"watcher passes during a rebuild", Call::Rebuild, Call::Passes}}) {
    RaceBed bed;
    // What the race has to index: a line appended to alpha's log, and a new log in beta.
    {
      std::ofstream(bed.log_of("s-alpha"), std::ios::app)
          << claude_line("user", "2025-03-05T10:00:00Z", "", (bed.env.home() / "work/alpha").string(), "s-alpha");
    }
    bed.write_log("beta", "s-delta", 3);

    Race race;
    bed.state.cache_turns->on_wait([&](app_state::CacheTurns::Kind) { race.set(&Race::second_waits); });
    scan::ScanRuns runs(bed.env.runtime().executor());
    auto spawn = [&](Call call, ProgressSink sink, bool Race::*done) {
      return asio::co_spawn(
          bed.env.runtime().executor(),
          [&bed, &runs, &race, call, sink = std::move(sink), done]() -> asio::awaitable<Outcome> {
            auto task = run_call(bed, runs, call, sink);
            Outcome outcome = co_await std::move(task);
            race.set(done);
            co_return outcome;
          },
          asio::use_future);
    };

    // The second call stays at its own hold until the first has answered.
    auto second_hold = [&] {
      race.set(&Race::second_held);
      race.wait([&] { return race.first_done; });
    };
    std::future<Outcome> second;
    auto first_hold = [&] {
      if (second.valid()) return;
      second = spawn(c.second, holding_at(hold_tag(c.second), second_hold), &Race::second_done);
      race.wait([&] { return race.second_waits || race.second_held || race.second_done; });
    };
    const Outcome first = spawn(c.first, holding_at(hold_tag(c.first), first_hold), &Race::first_done).get();
    ASSERT_TRUE(second.valid()) << c.what;
    const Outcome then = second.get();

    EXPECT_TRUE(first.ok) << c.what << ": " << first.error;
    EXPECT_TRUE(then.ok) << c.what << ": " << then.error;
    EXPECT_EQ(bed.listed(), (std::map<std::string, std::string>{{"claude:s-alpha", "alpha/3"},
                                                                {"claude:s-beta", "beta/2"},
                                                                {"claude:s-delta", "beta/3"},
                                                                {"claude:s-gamma", "gamma/2"}}))
        << c.what;
  }
}

}  // namespace
}  // namespace vesk::commands
