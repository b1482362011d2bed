// Per-file indexing: brings one session log up to date in the cache. The stored resume point says where the last
// pass stopped; only the bytes after it are read, merged into the totals kept with that point (the session of the
// lines before it), attributed, and written with the new resume point and totals in one transaction. A session
// that belongs to no project gets no session row, but its totals are kept, so its next pass costs only what was
// appended and a project found later gets the whole session. A resume point holds only for the file it was stored
// for: another file at the path is read from its first byte and replaces all the log had given.
// Planning (read, parse, decide, attribute) is separate from writing so that a full run can group the writes of
// many files into one transaction; a write is refused when another pass wrote the file meanwhile, and the file
// is then planned again from the new resume point.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/app_error.h"
#include "sessions/matcher.h"
#include "sessions/records.h"
#include "sessions/repo.h"
#include "store/pool.h"

namespace vesk::sessions {
class LineBudget;
class PartRunner;
}  // namespace vesk::sessions

namespace vesk::sessions::file_indexer {

// ---- reading one log ------------------------------------------------------------------------------------------
// The resumable reader folds the complete lines after a stored byte offset into one session record, in chunks,
// never holding a log whole, and a line longer than the buffer only under the run's line budget, charged with what
// its parse touches too (a line over either per-line cap is passed over unheld). Only the bytes the file had at
// opening are read (a line appended meanwhile is left for the next pass, not counted twice); a Claude Code message
// cut by the offset is found again by reading back the line before it, so its usage counts once across passes and
// restarts alike.

inline constexpr std::int64_t kMaxLineBytes = std::int64_t{256} << 20;
// What one line may cost to parse: its bytes, its structural index and its unescaped strings. Twice the byte cap, so
// a line of text nearly as long as that cap is still read (escaped text costs about its bytes twice, and a little
// index), while one such line, parsed alone, leaves the program well under a gigabyte; a line made of small values
// (4 index bytes for every value and comma) is refused from about 100 MiB.
inline constexpr std::int64_t kMaxLineParseBytes = std::int64_t{512} << 20;

struct ReaderOptions {
  std::int64_t max_line_bytes = kMaxLineBytes;
  // A stretch of at least two parts of this size is parsed in line-aligned parts at the same time, at most
  // max_parts of them: on the runner's threads when there is one, else on threads started for the file.
  std::int64_t min_part_bytes = std::int64_t{1} << 20;
  std::int64_t max_parts = 4;
  PartRunner* runner = nullptr;
  // Called as each part starts, with its first byte offset, on the thread that parses it. Tests use it to make
  // a part fail or wait; an exception it throws leaves parse_session_file once every part has finished.
  std::function<void(std::int64_t part_begin)> on_part_start = nullptr;
  // The budget a line longer than the reader's buffer is held under. Reads through a pool take the pool's one
  // budget (`Pool::attachment<LineBudget>`), shared by every index run and watcher pass on that cache, all their
  // parts and files; a read without a pool or a budget has one of its own (kLineBudgetBytes) for its parts.
  LineBudget* budget = nullptr;
  // A line whose parse would touch more than this (its bytes, index and copies) is passed over unheld.
  std::int64_t max_line_parse_bytes = kMaxLineParseBytes;
};

// The text form of a log file's path (U+FFFD for bytes that are not UTF-8): the file's key everywhere.
std::string source_path_text(const std::filesystem::path& path);

// Parses `path` from the offset of `previous`: from byte 0 when there is none, when it lies beyond the file's
// current length, or when the file is not the one it was stored for (another inode, other bytes before the offset;
// file_identity.h). The outcome carries the identity of the file read, hashed at its next offset.
// Errors: Io (open, length, read) with the system's text; nothing partial is returned.
Result<SessionParseOutcome> parse_session_file(store::SessionSource source, const std::filesystem::path& path,
                                               const std::optional<SessionIndexState>& previous,
                                               ReaderOptions limits = {});

// Completes a parsed record: the session id falls back to the file's stem, and id = "<source>:<session id>".
void finish_session_record(store::SessionSource source, const std::filesystem::path& path, SessionRecord& record);

// The file's resume point after a pass: its length and modification time now, and the values passed in (no
// identity: parse_and_stat_file gives it the identity of the file the pass read). Errors: Io when the file's
// metadata cannot be read.
Result<SessionIndexState> build_index_state(store::SessionSource source, const std::filesystem::path& path,
                                            std::int64_t next_offset, bool live_partial,
                                            std::optional<std::string> last_error);

// Parse, then build the state from the outcome. The first error wins.
Result<std::pair<SessionParseOutcome, SessionIndexState>> parse_and_stat_file(
    const std::optional<SessionIndexState>& previous, const std::filesystem::path& path, store::SessionSource source,
    ReaderOptions limits = {});

// Combines the session stored for a file with the session parsed from its new tail, so that the result is what
// one pass over the whole file gives: counts and plain token sums add up, a Codex running total read in the
// tail replaces the stored tokens, the first-seen texts (session id, id, cwd, model) stay those of the stored
// part (the session id only when a stored line named it, not the file's name), the last JSON error wins, the
// start is the earlier and the end the later time. Project and attribution stay the stored ones (the caller
// attributes again).
SessionRecord merge_session_records(const SessionRecord& stored, const SessionRecord& tail);

// ---- indexing one log -----------------------------------------------------------------------------------------

// Every stored project as a ProjectRoot, in the project list's order (latest activity first). Errors: Store.
Result<std::vector<ProjectRoot>> load_project_roots(store::Connection& db);
Result<std::vector<ProjectRoot>> load_project_roots(store::Pool& pool);

// What one pass decided for one file.
struct FilePlan {
  std::optional<repo::FileWrite> write;  // absent: nothing changed, nothing is written
  bool live_partial = false;
};

// The resume points of one root read in one query before its files are planned. A point that changes afterwards
// only makes that file's write be refused and planned again from the stored state.
using StateSnapshot = std::unordered_map<std::string, SessionIndexState>;

// True when `path` is the regular file `snapshot` stores a resume point for (same device, inode and status-change
// time) and its length is the stored offset: a pass would find nothing after that offset, so it needs no pass at
// all (one lstat).
bool unchanged_since(const StateSnapshot& snapshot, const std::filesystem::path& path);

// Reads the stored state (from `snapshot` when given) and, for a resumed file, the totals kept with it on pooled
// connections (one at a time, none held while parsing), parses the new part of the file and decides what to
// write. Errors: Store (database), Io (the file).
Result<FilePlan> plan_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                           const matcher::ProjectMatcher& matcher, ReaderOptions limits = {},
                           const StateSnapshot* snapshot = nullptr);

// The outcome to report for a plan: its sessions when `written`, none otherwise.
FileIndexOutcome outcome_of(const FilePlan& plan, bool written);

// plan_file, then the write in its own transaction; planned again (a few times at most) when another pass over the
// same file wrote first. The outcome names the rows written and the rows the write removed.
Result<FileIndexOutcome> index_file(store::Pool& pool, const std::filesystem::path& path, store::SessionSource source,
                                    const matcher::ProjectMatcher& matcher, ReaderOptions limits = {});

}  // namespace vesk::sessions::file_indexer
