// Per-file indexing: chunked, resumable JSONL reading (pread into a buffer with simdjson's padding behind it, line
// by line, and the in-order merge of the parts a long stretch is cut into), then the decision of what a pass over
// one log writes.
#include "sessions/file_indexer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <memory>
#include <vector>

#include <simdjson.h>

#include "sessions/file_identity.h"
#include "sessions/line_budget.h"
#include "sessions/line_readers.h"
#include "sessions/parse_cost.h"
#include "sessions/part_runner.h"
#include "sessions/timestamps.h"
#include "settings/input.h"
#include "settings/settings.h"
#include "store/project_repo.h"

namespace vesk::sessions::file_indexer {

// ---- reading one log ------------------------------------------------------------------------------------------

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Reading back to the line before a resume offset stops here: assistant message lines are far shorter.
constexpr std::size_t kPreviousLineWindow = std::size_t{4} << 20;

class File {
 public:
  // Non-blocking, so that a FIFO or device named like a log cannot stall the run; a log replaced by a link is not
  // followed out of the log folder; anything but a regular file is refused as an Io error of that file.
  static Result<File> open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
    if (fd < 0) return fail(AppError::os(errno));
    File file(fd);
    if (::fstat(fd, &file.opened_) != 0) return fail(AppError::os(errno));
    if (!S_ISREG(file.opened_.st_mode)) return fail(AppError::io("not a regular file"));
    return file;
  }
  File(File&& other) noexcept : fd_(other.fd_), opened_(other.opened_) { other.fd_ = -1; }
  File& operator=(File&&) = delete;
  ~File() {
    if (fd_ >= 0) ::close(fd_);
  }

  // The file's metadata when it was opened: its length then, and what identifies it.
  const struct stat& opened() const { return opened_; }

  // Reads up to `count` bytes at `offset`; fewer only at the end of the file.
  Result<std::size_t> read_at(char* out, std::size_t count, std::int64_t offset) const {
    std::size_t done = 0;
    while (done < count) {
      const ssize_t n = ::pread(fd_, out + done, count - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(AppError::os(errno));
      }
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  explicit File(int fd) : fd_(fd) {}
  int fd_;
  struct stat opened_ {};
};

// A growable byte buffer that always keeps simdjson's read-ahead padding behind its capacity.
class Buffer {
 public:
  explicit Buffer(std::size_t capacity) { grow(capacity, 0); }
  char* data() { return data_.get(); }
  std::size_t capacity() const { return capacity_; }
  // A new allocation of `capacity` bytes that keeps the first `keep` bytes.
  void grow(std::size_t capacity, std::size_t keep) {
    auto fresh = std::make_unique_for_overwrite<char[]>(capacity + line_padding());
    if (keep > 0) std::memcpy(fresh.get(), data_.get(), keep);
    std::memset(fresh.get() + capacity, 0, line_padding());
    data_ = std::move(fresh);
    capacity_ = capacity;
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t capacity_ = 0;
};

// Looks for the next line feed at or after `from` and before `limit` without keeping the bytes; the bytes before
// it go to `cost` when given. Reads grow from a few pages: a line feed is usually near, and a cut point is looked
// for several times per long log.
Result<std::optional<std::int64_t>> find_line_feed(const File& file, std::int64_t from, std::int64_t limit,
                                                   ParseCost* cost = nullptr) {
  std::unique_ptr<char[]> scratch = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  std::size_t step = std::size_t{16} << 10;
  for (; from < limit; step = std::min(step * 4, kChunkBytes)) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(limit - from, static_cast<std::int64_t>(step)));
    const std::size_t got = VESK_TRY(file.read_at(scratch.get(), want, from));
    if (got == 0) break;
    const auto* nl = static_cast<const char*>(std::memchr(scratch.get(), '\n', got));
    if (cost != nullptr) cost->add(std::string_view(scratch.get(), nl != nullptr ? nl - scratch.get() : got));
    if (nl != nullptr) return std::optional<std::int64_t>(from + (nl - scratch.get()));
    from += static_cast<std::int64_t>(got);
  }
  return std::optional<std::int64_t>();
}

// The assistant message the stored part of a Claude Code log ended with, read back from the line that ends at
// `offset`, so that a message whose content blocks straddle two passes counts its usage once.
std::optional<MessageUsage> message_before(const File& file, std::int64_t offset, LineFolder& folder) {
  if (offset <= 0) return std::nullopt;
  std::size_t window = std::min<std::size_t>(64 * 1024, static_cast<std::size_t>(offset));
  for (;;) {
    Buffer buf(window);
    const std::int64_t begin = offset - static_cast<std::int64_t>(window);
    auto got = file.read_at(buf.data(), window, begin);
    if (!got || *got != window || buf.data()[window - 1] != '\n') return std::nullopt;
    std::string_view text(buf.data(), window - 1);
    const std::size_t prev = text.rfind('\n');
    if (prev == std::string_view::npos && begin > 0) {
      if (window >= kPreviousLineWindow || window == static_cast<std::size_t>(offset)) return std::nullopt;
      window = std::min<std::size_t>(kPreviousLineWindow, static_cast<std::size_t>(offset));
      continue;
    }
    std::string_view line = prev == std::string_view::npos ? text : text.substr(prev + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return std::nullopt;
    SessionAccumulator scratch;
    if (folder.fold_copy(line, scratch)) return std::nullopt;
    return scratch.last_message;
  }
}

// The checked bytes before `offset` (file_identity.h): their hash, whether they end a line, and whether the file
// still held all of them.
struct Checked {
  std::int64_t hash = 0;
  bool ends_line = true;
  bool complete = true;
};

Result<Checked> check_before(const File& file, std::int64_t offset) {
  char bytes[kCheckedBytes];
  const std::int64_t from = checked_from(offset);
  const auto want = static_cast<std::size_t>(offset - from);
  const std::size_t got = VESK_TRY(file.read_at(bytes, want, from));
  const std::string_view text(bytes, got);
  // A stored offset follows a line feed, or the lone carriage return a final blank line leaves.
  const bool ends_line = text.empty() || text.back() == '\n' || text.back() == '\r';
  return Checked{hash_checked_bytes(text), ends_line, got == want};
}

// Whether a pass may resume at the stored offset of `previous` in `file` (which holds at least that many bytes):
// only when the file is the one the offset was stored for. A resume point stored before identities were kept is
// trusted once when its offset still ends a line of the file; the pass then stores the identity.
bool resumes_at(const File& file, const SessionIndexState& previous, const Checked& checked) {
  if (!checked.complete) return false;
  if (!previous.identity) return checked.ends_line;
  return holds_same_bytes(*previous.identity, static_cast<std::int64_t>(file.opened().st_ino), checked.hash);
}

// What the lines of one byte range held.
struct Pass {
  SessionAccumulator acc;
  std::int64_t errors = 0;
  std::optional<std::string> index_error;
  std::int64_t next_offset = 0;
  bool live = false;

  void error(std::string text) {
    ++errors;
    index_error = std::move(text);
  }
};

// Parses the complete lines of [pos, limit). Only the range that ends at the file's length can end in an
// unterminated line; the others end right after a line feed.
Result<Pass> parse_range(const File& file, store::SessionSource source, std::int64_t pos, std::int64_t limit,
                         const ReaderOptions& limits, std::optional<MessageUsage> seed) {
  LineFolder folder(source);
  Pass pass;
  if (seed) pass.acc.seed_previous_message(std::move(*seed));

  Buffer buf(static_cast<std::size_t>(std::min<std::int64_t>(kChunkBytes, std::max<std::int64_t>(limit - pos, 1))));
  std::size_t begin = 0;           // first byte of the current line in the buffer (file offset `pos`)
  std::size_t end = 0;             // end of the bytes read so far
  std::size_t scan = 0;            // where the search for the next line feed resumes
  std::int64_t read_offset = pos;  // file offset of buf[end]
  LineBudget::Lease held;          // the budget of the long line the buffer grew to hold, if it did

  auto finish = [&](std::int64_t next_offset, bool live) -> Result<Pass> {
    pass.next_offset = next_offset;
    pass.live = live;
    return std::move(pass);
  };
  // The bytes after the last complete line: nothing, a lone carriage return (a blank line), or the line the
  // agent is still writing, which the next pass reads again from its start.
  auto finish_at_end = [&]() {
    const std::size_t rest = end - begin;
    if (rest == 0) return finish(pos, false);
    if (rest == 1 && buf.data()[begin] == '\r') return finish(pos + 1, false);
    return finish(pos, true);
  };

  for (;;) {
    if (const void* hit = scan < end ? std::memchr(buf.data() + scan, '\n', end - scan) : nullptr) {
      const auto nl = static_cast<std::size_t>(static_cast<const char*>(hit) - buf.data());
      std::size_t len = nl - begin;
      if (len > 0 && buf.data()[begin + len - 1] == '\r') --len;
      if (len > 0) {
        const std::string_view line(buf.data() + begin, len);
        if (auto err = folder.fold(line, buf.capacity() + line_padding() - begin, pass.acc))
          pass.error(std::move(*err));
        // The parser grew with the long line: its memory goes back with the line's budget.
        if (held.bytes() > 0) folder.release_memory();
      }
      pos += static_cast<std::int64_t>(nl + 1 - begin);
      begin = scan = nl + 1;
      continue;
    }
    scan = end;
    if (read_offset >= limit) return finish_at_end();

    // Make room: move the partial line to the front (into a normal-sized buffer again after a long line).
    if (begin > 0) {
      const std::size_t rest = end - begin;
      if (buf.capacity() > kChunkBytes && rest < kChunkBytes) {
        Buffer fresh(kChunkBytes);
        std::memcpy(fresh.data(), buf.data() + begin, rest);
        buf = std::move(fresh);
        held = LineBudget::Lease();
      } else {
        std::memmove(buf.data(), buf.data() + begin, rest);
      }
      end = scan = rest;
      begin = 0;
    }
    if (end == buf.capacity()) {
      // The line outgrew the buffer. Find where it ends, and what parsing it will cost, before keeping any more of
      // it: its bytes pass by once, those in the buffer and those after them.
      ParseCost cost;
      cost.add(std::string_view(buf.data(), end));
      const std::optional<std::int64_t> line_feed = VESK_TRY(find_line_feed(file, read_offset, limit, &cost));
      if (!line_feed) return finish(pos, true);
      const std::int64_t line_bytes = *line_feed - pos;
      const std::int64_t parse_bytes = line_bytes + 1 + cost.parser_bytes();
      std::string refused;
      if (line_bytes > limits.max_line_bytes) {
        refused = "line of " + std::to_string(line_bytes) + " bytes exceeds the limit of " +
                  std::to_string(limits.max_line_bytes) + " bytes";
      } else if (parse_bytes > limits.max_line_parse_bytes) {
        refused = "line of " + std::to_string(line_bytes) + " bytes needs " + std::to_string(parse_bytes) +
                  " bytes to parse, exceeding the limit of " + std::to_string(limits.max_line_parse_bytes) + " bytes";
      }
      if (!refused.empty()) {
        pass.error(std::move(refused));
        pos = read_offset = *line_feed + 1;
        begin = end = scan = 0;
        continue;
      }
      // Held before it is read: the line's bytes and what its parse touches wait until they fit beside the other
      // readers' long lines. A buffer grown before (the file changed under the reader) gives its share back first,
      // so no reader holds two.
      held = LineBudget::Lease();
      held = limits.budget->acquire(parse_bytes);
      buf.grow(static_cast<std::size_t>(line_bytes) + 1, end);
    }
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buf.capacity() - end), limit - read_offset));
    const std::size_t got = VESK_TRY(file.read_at(buf.data() + end, want, read_offset));
    if (got == 0) return finish_at_end();  // the file shrank while it was read
    end += got;
    read_offset += static_cast<std::int64_t>(got);
  }
}

// Where a long stretch is cut into parts that are parsed at the same time: each cut lies just after a line feed,
// so every part holds whole lines. Returns the part boundaries, first = `pos`, last = `size`.
// A large log then costs the time of one part instead of the whole, which is what a first index run waits for.
Result<std::vector<std::int64_t>> part_boundaries(const File& file, std::int64_t pos, std::int64_t size,
                                                  const ReaderOptions& options) {
  std::vector<std::int64_t> cuts{pos};
  const std::int64_t bytes = size - pos;
  const std::int64_t parts =
      std::min<std::int64_t>(options.max_parts, bytes / std::max<std::int64_t>(options.min_part_bytes, 1));
  for (std::int64_t i = 1; i < parts; ++i) {
    const std::int64_t nominal = std::max(pos + bytes * i / parts, cuts.back());
    const std::optional<std::int64_t> line_feed = VESK_TRY(find_line_feed(file, nominal, size));
    if (!line_feed || *line_feed + 1 >= size) break;
    if (*line_feed + 1 > cuts.back()) cuts.push_back(*line_feed + 1);
  }
  cuts.push_back(size);
  return cuts;
}

// Appends the result of the following part, giving exactly what one pass over both parts gives.
void append_part(Pass& into, Pass&& next) {
  SessionRecord& a = into.acc.record;
  SessionRecord& b = next.acc.record;
  if (b.started_at) a.started_at = a.started_at ? std::min(*a.started_at, *b.started_at) : *b.started_at;
  if (b.ended_at) a.ended_at = a.ended_at ? std::max(*a.ended_at, *b.ended_at) : *b.ended_at;
  a.duration_ms = a.started_at && a.ended_at ? std::optional(saturating_sub(*a.ended_at, *a.started_at)) : std::nullopt;
  if (!a.cwd) a.cwd = std::move(b.cwd);
  if (!a.source_session_id) a.source_session_id = std::move(b.source_session_id);
  if (!a.model) a.model = std::move(b.model);
  a.message_count = saturating_add(a.message_count, b.message_count);

  // A Claude Code message whose lines fall in both parts counts once, from its last line (in the later part).
  auto add = [](std::optional<std::int64_t>& to, std::optional<std::int64_t> v) {
    if (v) to = to ? saturating_add(*to, *v) : *v;
  };
  auto subtract = [](std::optional<std::int64_t>& from, std::optional<std::int64_t> v) {
    if (v) from = saturating_sub(from.value_or(0), *v);
  };
  for (auto& [key, usage] : next.acc.message_usage) {
    auto it = into.acc.message_usage.find(key);
    if (it == into.acc.message_usage.end()) {
      into.acc.message_usage.emplace(key, usage);
      continue;
    }
    subtract(a.tokens_in, it->second.in);
    subtract(a.tokens_out, it->second.out);
    it->second = usage;
  }
  // A Codex running total read in the later part is the figure so far.
  if (b.tokens_in_is_total) {
    a.tokens_in = b.tokens_in;
  } else {
    add(a.tokens_in, b.tokens_in);
  }
  if (b.tokens_out_is_total) {
    a.tokens_out = b.tokens_out;
  } else {
    add(a.tokens_out, b.tokens_out);
  }
  a.tokens_in_is_total = a.tokens_in_is_total || b.tokens_in_is_total;
  a.tokens_out_is_total = a.tokens_out_is_total || b.tokens_out_is_total;
  if (next.acc.last_message) into.acc.last_message = std::move(next.acc.last_message);

  into.errors += next.errors;
  if (next.index_error) into.index_error = std::move(next.index_error);
  into.next_offset = next.next_offset;
  into.live = next.live;
}

}  // namespace

std::string source_path_text(const std::filesystem::path& path) {
  // Valid UTF-8 (nearly every path) is its own display text; only the rest is converted byte by byte.
  const std::string& native = path.native();
  if (simdjson::validate_utf8(native.data(), native.size())) return native;
  return settings::display_path(path);
}

Result<SessionParseOutcome> parse_session_file(store::SessionSource source, const std::filesystem::path& path,
                                               const std::optional<SessionIndexState>& previous, ReaderOptions limits) {
  LineBudget own_budget;
  if (limits.budget == nullptr) limits.budget = &own_budget;
  const File file = VESK_TRY(File::open(path));
  const auto size = static_cast<std::int64_t>(file.opened().st_size);

  // The stored offset counts only for the bytes it was stored for: a file now shorter than it, or another file at
  // the path (renamed over it, rewritten in place), is read from its first byte.
  std::int64_t pos = 0;
  std::optional<Checked> at_pos;
  if (previous && previous->last_parsed_byte_offset >= 0 && previous->last_parsed_byte_offset <= size) {
    const Checked checked = VESK_TRY(check_before(file, previous->last_parsed_byte_offset));
    if (resumes_at(file, *previous, checked)) {
      pos = previous->last_parsed_byte_offset;
      at_pos = checked;
    }
  }

  std::optional<MessageUsage> seed;
  if (source == store::SessionSource::Claude && pos > 0 && pos < size) {
    LineFolder folder(source);
    seed = message_before(file, pos, folder);
  }

  const std::vector<std::int64_t> cuts = VESK_TRY(part_boundaries(file, pos, size, limits));
  // The later parts run on other threads while this thread parses the first; results merge in order.
  std::vector<std::future<Result<Pass>>> later;
  for (std::size_t i = 1; i + 1 < cuts.size(); ++i) {
    auto part = [&file, source, &limits, from = cuts[i], to = cuts[i + 1]] {
      if (limits.on_part_start) limits.on_part_start(from);
      return parse_range(file, source, from, to, limits, std::nullopt);
    };
    if (limits.runner != nullptr) {
      auto task = std::make_shared<std::packaged_task<Result<Pass>()>>(std::move(part));
      later.push_back(task->get_future());
      limits.runner->post([task] { (*task)(); });
    } else {
      later.push_back(std::async(std::launch::async, std::move(part)));
    }
  }
  // The parts read through `file` and `limits`: every one is waited for before anything leaves this frame, an
  // exception included (the first one is rethrown once all parts are done).
  std::exception_ptr thrown;
  std::optional<Result<Pass>> first;
  try {
    if (limits.on_part_start) limits.on_part_start(pos);
    first = parse_range(file, source, pos, cuts[1], limits, std::move(seed));
  } catch (...) {
    thrown = std::current_exception();
  }
  for (auto& part : later) {
    try {
      auto next = part.get();
      if (thrown) continue;
      Result<Pass>& pass = *first;
      if (pass && !next) pass = fail(next.error());
      if (pass && next) append_part(*pass, std::move(*next));
    } catch (...) {
      if (!thrown) thrown = std::current_exception();
    }
  }
  if (thrown) std::rethrow_exception(thrown);
  Result<Pass>& pass = *first;
  if (!pass) return fail(pass.error());

  SessionParseOutcome out;
  out.session = std::move(pass->acc.record);
  out.session.source = source;
  out.session.source_path = source_path_text(path);
  out.session.index_error = std::move(pass->index_error);
  finish_session_record(source, path, out.session);
  out.nonfatal_errors = pass->errors;
  if (pass->live) out.live_partial_reason = std::string(kLiveSessionReason);
  out.next_offset = pass->next_offset;
  out.start_offset = pos;
  // What the next pass checks: the bytes before the new offset (read again only when this pass consumed any).
  if (!at_pos || out.next_offset != pos) at_pos = VESK_TRY(check_before(file, out.next_offset));
  out.identity = identity_of(file.opened(), at_pos->hash);
  return out;
}

void finish_session_record(store::SessionSource source, const std::filesystem::path& path, SessionRecord& record) {
  record.id_from_file_name = !record.source_session_id;
  if (!record.source_session_id) {
    const std::string stem = path.filename().stem().native();
    if (simdjson::validate_utf8(stem.data(), stem.size())) record.source_session_id = stem;
  }
  record.id = std::string(source_text(source)) + ":" +
              (record.source_session_id ? *record.source_session_id : record.source_path);
}

Result<SessionIndexState> build_index_state(store::SessionSource source, const std::filesystem::path& path,
                                            std::int64_t next_offset, bool live_partial,
                                            std::optional<std::string> last_error) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return fail(AppError::os(errno));
  if (!S_ISREG(st.st_mode)) return fail(AppError::io("not a regular file"));
  SessionIndexState state;
  state.source_path = source_path_text(path);
  state.source = source;
  state.file_size = static_cast<std::int64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) state.file_mtime = static_cast<std::int64_t>(st.st_mtim.tv_sec);
  state.last_parsed_byte_offset = next_offset;
  state.live_partial = live_partial;
  state.last_error = std::move(last_error);
  return state;
}

Result<std::pair<SessionParseOutcome, SessionIndexState>> parse_and_stat_file(
    const std::optional<SessionIndexState>& previous, const std::filesystem::path& path, store::SessionSource source,
    ReaderOptions limits) {
  auto outcome = VESK_TRY(parse_session_file(source, path, previous, limits));
  auto state = VESK_TRY(build_index_state(source, path, outcome.next_offset, outcome.live_partial_reason.has_value(),
                                          outcome.session.index_error));
  // The identity of the file read, not of whatever the path names now: a file renamed over the log during the
  // pass then fails the next pass's check and is read from its first byte.
  state.identity = outcome.identity;
  return std::pair{std::move(outcome), std::move(state)};
}

SessionRecord merge_session_records(const SessionRecord& stored, const SessionRecord& tail) {
  SessionRecord m = tail;
  // The session is named by the first line that names it; by the file's name only when no line does.
  if (!stored.id_from_file_name) {
    if (!stored.id.empty()) m.id = stored.id;
    if (stored.source_session_id) m.source_session_id = stored.source_session_id;
    m.id_from_file_name = false;
  }
  m.project_id = stored.project_id;
  m.attribution_method = stored.attribution_method;
  if (stored.cwd) m.cwd = stored.cwd;
  if (stored.model) m.model = stored.model;
  if (!tail.index_error) m.index_error = stored.index_error;

  if (stored.started_at && tail.started_at) {
    m.started_at = std::min(*stored.started_at, *tail.started_at);
  } else if (stored.started_at) {
    m.started_at = stored.started_at;
  }
  if (stored.ended_at && tail.ended_at) {
    m.ended_at = std::max(*stored.ended_at, *tail.ended_at);
  } else if (stored.ended_at) {
    m.ended_at = stored.ended_at;
  }
  m.duration_ms = m.started_at && m.ended_at ? std::optional(saturating_sub(*m.ended_at, *m.started_at)) : std::nullopt;
  m.message_count = saturating_add(stored.message_count, tail.message_count);

  auto tokens = [](std::optional<std::int64_t> s, std::optional<std::int64_t> t, bool tail_is_total) {
    if (tail_is_total || !s) return t;
    if (!t) return s;
    return std::optional(saturating_add(*s, *t));
  };
  m.tokens_in = tokens(stored.tokens_in, tail.tokens_in, tail.tokens_in_is_total);
  m.tokens_out = tokens(stored.tokens_out, tail.tokens_out, tail.tokens_out_is_total);
  m.tokens_in_is_total = stored.tokens_in_is_total || tail.tokens_in_is_total;
  m.tokens_out_is_total = stored.tokens_out_is_total || tail.tokens_out_is_total;
  return m;
}

// ---- indexing one log -----------------------------------------------------------------------------------------

namespace {

constexpr int kWriteAttempts = 4;

// The session to write for a file, attributed; none when it has no project.
std::vector<SessionRecord> attributed(SessionRecord session, const matcher::ProjectMatcher& matcher) {
  matcher.match_session(session);
  std::vector<SessionRecord> out;
  if (session.project_id) out.push_back(std::move(session));
  return out;
}

// What the file's write keeps of `whole`, the session of every line before the new resume point: all of it as the
// file's totals, and a session row when it counts a message and has a project.
void keep(repo::FileWrite& write, SessionRecord whole, const matcher::ProjectMatcher& matcher) {
  if (whole.message_count > 0) write.sessions = attributed(whole, matcher);
  whole.project_id.reset();
  whole.attribution_method = "unmatched";
  write.totals = std::move(whole);
}

// What a resumed pass merges its new lines into: the file's totals at the stored offset, kept whether or not the
// session has a project. A resume point stored before totals were kept has only the file's session row, if any
// (normally under the tail's id; by the file's path when the tail yields another id).
Result<std::optional<SessionRecord>> lines_before(store::Pool& pool, const SessionRecord& tail, std::int64_t offset) {
  return pool.with_connection([&](store::Connection& db) -> Result<std::optional<SessionRecord>> {
    auto totals = VESK_TRY(repo::get_index_totals(db, tail.source_path, offset));
    if (totals) return totals;
    auto by_id = VESK_TRY(repo::get_session(db, tail.id));
    if (by_id && by_id->source_path == tail.source_path) return by_id;
    return repo::get_session_by_source_path(db, tail.source_path);
  });
}

// Unchanged since the last pass: the same regular file (device, inode, status-change time), whose length is the
// stored offset, has nothing after it, which is all a parse from that offset would find. One lstat instead of an
// open and two reads. Length and modification time alone would let a file renamed over the log, or rewritten in
// place (`cp -p` sets the old modification time), pass for the one indexed.
bool unchanged(const std::filesystem::path& path, const SessionIndexState& stored) {
  struct stat st {};
  return stored.identity && stored.last_parsed_byte_offset > 0 && ::lstat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode) && static_cast<std::int64_t>(st.st_size) == stored.last_parsed_byte_offset &&
         metadata_unchanged(*stored.identity, st);
}

// A resume point to store again after a pass that found nothing new: its identity was not known, or the file ends
// at the offset and only its metadata moved (a change of mode, a renumbered device), so the skip above can hold.
bool identity_outdated(const SessionIndexState& stored, const SessionIndexState& now) {
  if (!stored.identity) return now.identity.has_value();
  return now.identity && *now.identity != *stored.identity && now.file_size == now.last_parsed_byte_offset;
}

}  // namespace

bool unchanged_since(const StateSnapshot& snapshot, const std::filesystem::path& path) {
  auto it = snapshot.find(source_path_text(path));
  return it != snapshot.end() && unchanged(path, it->second);
}

Result<std::vector<ProjectRoot>> load_project_roots(store::Connection& db) {
  auto projects = VESK_TRY(store::project_repo::list_projects(db));
  std::vector<ProjectRoot> roots;
  roots.reserve(projects.size());
  for (auto& p : projects) roots.push_back(ProjectRoot{std::move(p.id), std::move(p.root_path)});
  return roots;
}

Result<std::vector<ProjectRoot>> load_project_roots(store::Pool& pool) {
  return pool.with_connection([](store::Connection& db) { return load_project_roots(db); });
}

Result<FilePlan> plan_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                           const matcher::ProjectMatcher& matcher, ReaderOptions limits,
                           const StateSnapshot* snapshot) {
  // Every reader of one cache shares its long-line budget: index runs and the watcher's passes may overlap.
  if (limits.budget == nullptr) limits.budget = pool.attachment<LineBudget>().get();
  const std::string source_path = source_path_text(path);
  Result<std::optional<SessionIndexState>> stored_state = std::optional<SessionIndexState>();
  if (snapshot != nullptr) {
    if (auto it = snapshot->find(source_path); it != snapshot->end()) {
      if (unchanged(path, it->second)) return FilePlan{};
      stored_state = it->second;
    }
  } else {
    stored_state = pool.with_connection([&](store::Connection& db) { return repo::get_index_state(db, source_path); });
    if (stored_state && *stored_state && unchanged(path, **stored_state)) return FilePlan{};
  }
  if (!stored_state) return fail(stored_state.error());
  const std::int64_t previous = *stored_state ? (*stored_state)->last_parsed_byte_offset : 0;

  auto [outcome, state] = VESK_TRY(parse_and_stat_file(*stored_state, path, source, limits));

  FilePlan plan;
  plan.live_partial = outcome.live_partial_reason.has_value();
  // Nothing new: the pass resumed where the last one stopped and consumed nothing. Only a resume point whose
  // identity is unknown or outdated is stored again, so that the next pass can skip the file unread.
  if (outcome.start_offset == previous && outcome.next_offset <= previous) {
    if (*stored_state && identity_outdated(**stored_state, state)) {
      repo::FileWrite write;
      write.started_from = repo::stamp_of(**stored_state);
      write.state = **stored_state;
      write.state.identity = state.identity;
      write.state.file_size = state.file_size;
      write.state.file_mtime = state.file_mtime;
      write.state_only = true;
      plan.write = std::move(write);
    }
    return plan;
  }

  repo::FileWrite write;
  if (*stored_state) write.started_from = repo::stamp_of(**stored_state);
  write.state = std::move(state);

  if (outcome.start_offset == 0) {
    // Read from the first byte: the file's rows become what was read.
    keep(write, std::move(outcome.session), matcher);
    plan.write = std::move(write);
    return plan;
  }

  // Resumed: the new lines are merged into those before the stored offset, so a pass costs what was appended,
  // also for a session that has no project (no row) yet.
  const std::optional<SessionRecord> before = VESK_TRY(lines_before(pool, outcome.session, previous));
  if (before) {
    keep(write, merge_session_records(*before, outcome.session), matcher);
    plan.write = std::move(write);
    return plan;
  }
  // Nothing kept of the earlier lines (a resume point stored before their totals were): the file is read whole
  // once, and later passes resume from its totals.
  auto [whole, whole_state] = VESK_TRY(parse_and_stat_file(std::nullopt, path, source, limits));
  plan.live_partial = whole.live_partial_reason.has_value();
  write.state = std::move(whole_state);
  keep(write, std::move(whole.session), matcher);
  plan.write = std::move(write);
  return plan;
}

FileIndexOutcome outcome_of(const FilePlan& plan, bool written) {
  FileIndexOutcome out;
  out.live_partial = plan.live_partial;
  if (!written || !plan.write) return out;
  for (const auto& s : plan.write->sessions) out.written_sessions.push_back(WrittenSession{s.id, s.project_id});
  out.sessions_persisted = out.written_sessions.size();
  return out;
}

Result<FileIndexOutcome> index_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                                    const matcher::ProjectMatcher& matcher, ReaderOptions limits) {
  FilePlan plan;
  for (int attempt = 0; attempt < kWriteAttempts; ++attempt) {
    plan = VESK_TRY(plan_file(pool, path, source, matcher, limits));
    if (!plan.write) return outcome_of(plan, false);
    const std::int64_t now = settings::now_unix_seconds();
    std::vector<WrittenSession> removed;
    const repo::WriteStatus status = VESK_TRY(pool.with_connection(
        [&](store::Connection& db) { return repo::replace_file_sessions(db, *plan.write, now, &removed); }));
    if (status == repo::WriteStatus::Written) {
      FileIndexOutcome out = outcome_of(plan, true);
      out.removed_sessions = std::move(removed);
      return out;
    }
  }
  return outcome_of(plan, false);
}

}  // namespace vesk::sessions::file_indexer
