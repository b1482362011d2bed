// A compact copy of the session figures the global charts fold (start, duration, token total, source, project,
// local day, hour and weekday of every session that has a start), kept between calls: a filter the session totals
// cannot answer (a wide date window, a duration or token bound) then folds memory instead of reading a covering
// index row by row. A copy belongs to one state of the cache: session_changes counts every change of these figures
// (by any process), and a copy serves only the readers whose transaction sees the count it was read at.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app_error.h"
#include "store/connection.h"

namespace vesk::queries {

struct SessionFigures {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;  // no project, no local day
  static constexpr std::uint8_t kCodex = 1;            // flags: the source is codex (else claude)
  static constexpr std::uint8_t kHasDuration = 2;      // flags: duration_ms is not NULL

  std::int64_t generation = 0;  // the session_changes count of the state it was read from
  // False when a row holds what the chart statement reads differently or refuses (a value of another storage class,
  // a token total outside 0..2^40): that statement then answers, failures included, and no columns are kept.
  bool usable = true;

  // One entry per session with a start, by start ascending.
  std::vector<std::int64_t> started_at;
  std::vector<std::int64_t> duration_ms;  // 0 where NULL (see kHasDuration)
  std::vector<std::int64_t> tokens;       // the token total
  std::vector<std::uint32_t> project;     // index into project_ids, kNone where NULL
  std::vector<std::uint32_t> day;         // index into days, kNone where NULL
  std::vector<std::uint8_t> flags;
  std::vector<std::int8_t> hour;     // -1 where NULL or outside 0..23
  std::vector<std::int8_t> weekday;  // -1 where NULL or outside 0..6
  std::vector<std::string> project_ids;
  std::vector<std::string> days;

  std::size_t size() const { return started_at.size(); }
};

// The session_changes count of the state `db` reads (inside the caller's transaction, the one it read).
Result<std::int64_t> session_generation(store::Connection& db);

// Reads the copy for the state `db` reads (one pass over the start index); the caller holds the read transaction
// and passes the count it read in it. Errors: SQLite's message.
Result<SessionFigures> load_session_figures(store::Connection& db, std::int64_t generation);

// The copy a process keeps (one per connection pool, store::Pool::attachment). Any thread.
class SessionFigureCache {
 public:
  // The kept copy when it was read at `generation` (a usable one counted as one more call it served), else null.
  std::shared_ptr<const SessionFigures> at(std::int64_t generation);
  // Asked by a call that found no usable copy of its state: whether to read one now (about as dear as the statement
  // once, cheap for every later call of the same state). Never when an unusable copy of this state is kept: it stays
  // unusable until the cache changes. Yes when the kept copy served a call after the one that read it, or when an
  // earlier call already found no copy of this same state: calls come faster than the changes. No otherwise, so a
  // cache that changes between every two calls (a live index) keeps the statement's cost.
  bool worth_reading(std::int64_t generation);
  // Keeps `figures` unless the kept copy is of a later state.
  void keep(std::shared_ptr<const SessionFigures> figures);

 private:
  std::mutex mutex_;
  std::shared_ptr<const SessionFigures> kept_;
  int kept_served_ = 0;  // calls the kept copy served after the one that read it
  std::optional<std::int64_t> last_missed_;
};

}  // namespace vesk::queries
