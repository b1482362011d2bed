// Test bed for the scan loop and the scan commands: a temporary home, a migrated cache in its own folder, a
// runtime with a pool, a recording progress sink, and one-value queries.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "core/channel.h"
#include "core/runtime.h"
#include "settings/settings.h"
#include "store/connection.h"
#include "store/migrations.h"
#include "store/pool.h"
#include "support/temp_dir.h"

namespace vesk::scan_testing {

// Distinct short ignore lines ("x0", "x1", …) after `head`, of at most `bytes` in all: no two patterns alike.
inline std::string distinct_lines(std::string head, std::size_t bytes) {
  for (std::size_t i = 0;; ++i) {
    const std::string line = "x" + std::to_string(i) + "\n";
    if (head.size() + line.size() > bytes) return head;
    head += line;
  }
}

// Collects every message sent; fails (Io "channel closed") from the `fail_at`-th message on (0-based).
class RecordingSink {
 public:
  explicit RecordingSink(std::size_t fail_at = SIZE_MAX) : state_(std::make_shared<State>()) {
    state_->fail_at = fail_at;
  }
  ProgressSink sink() const {
    return [state = state_](std::string message) -> Result<void> {
      std::lock_guard lock(state->mutex);
      if (state->attempts++ >= state->fail_at) return fail(AppError::io("channel closed"));
      state->messages.push_back(std::move(message));
      return {};
    };
  }
  std::vector<std::string> messages() const {
    std::lock_guard lock(state_->mutex);
    return state_->messages;
  }
  // The "event" tags in order.
  std::vector<std::string> tags() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) {
      const auto start = m.find("\"event\":\"") + 9;
      out.push_back(m.substr(start, m.find('"', start) - start));
    }
    return out;
  }

 private:
  struct State {
    std::mutex mutex;
    std::vector<std::string> messages;
    std::size_t attempts = 0;
    std::size_t fail_at = SIZE_MAX;
  };
  std::shared_ptr<State> state_;
};

class ScanEnv {
 public:
  ScanEnv() : runtime_(2, 4) {
    pool_ = store::Pool::create(data_ / "cache.db", runtime_);
    auto migrated = pool_->with_connection([](store::Connection& db) { return store::migrate_to_latest(db); });
    if (!migrated) throw std::runtime_error(migrated.error().display());
  }
  ~ScanEnv() { runtime_.stop(); }

  const std::filesystem::path& home() const { return home_.path(); }
  store::Pool& pool() { return *pool_; }
  Runtime& runtime() { return runtime_; }

  template <class T>
  T run(asio::awaitable<T> work) {
    return asio::co_spawn(runtime_.executor(), std::move(work), asio::use_future).get();
  }

  // Writes the settings row with these scan roots as stored text, bypassing the root check.
  void set_scan_roots(const std::vector<std::string>& roots) {
    std::string json = "[";
    for (const auto& r : roots) json += (json.size() > 1 ? ",\"" : "\"") + r + "\"";
    json += "]";
    auto loaded =
        pool_->with_connection([&](store::Connection& db) { return settings::load_settings(db, home_.path()); });
    if (!loaded) throw std::runtime_error(loaded.error().display());
    exec("UPDATE settings SET scan_roots_json = '" + json + "'");
  }

  void exec(const std::string& sql) {
    auto r = pool_->with_connection([&](store::Connection& db) { return db.exec(sql); });
    if (!r) throw std::runtime_error(r.error().display() + " in " + sql);
  }

  // The first column of the first row as text ("NULL" for NULL).
  std::string text(const std::string& sql) {
    auto r = pool_->with_connection([&](store::Connection& db) -> Result<std::string> {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      auto row = stmt->step();
      if (!row) return fail(row.error());
      if (!*row) return fail(AppError::store("no row for " + sql));
      return stmt->type(0) == store::Statement::Type::Null ? std::string("NULL") : stmt->text(0);
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }
  std::int64_t number(const std::string& sql) { return std::stoll(text(sql)); }

  // Every row's first column as text.
  std::vector<std::string> column(const std::string& sql) {
    auto r = pool_->with_connection([&](store::Connection& db) -> Result<std::vector<std::string>> {
      auto stmt = db.prepare(sql);
      if (!stmt) return fail(stmt.error());
      std::vector<std::string> out;
      for (;;) {
        auto row = stmt->step();
        if (!row) return fail(row.error());
        if (!*row) break;
        out.push_back(stmt->type(0) == store::Statement::Type::Null ? std::string("NULL") : stmt->text(0));
      }
      return out;
    });
    if (!r) throw std::runtime_error(r.error().display());
    return *r;
  }

 private:
  testing::TempDir home_;
  testing::TempDir data_;
  Runtime runtime_;
  std::shared_ptr<store::Pool> pool_;
};

}  // namespace vesk::scan_testing
