// The records of the session index: one session (a `sessions` row), the resume point of one log file (a
// `session_index_state` row), the result of parsing a file from an offset, and the result of indexing one file.
// Plain values that own their texts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sessions/file_identity.h"
#include "store/session_source.h"

namespace vesk::sessions {

inline constexpr std::string_view kLiveSessionReason = "Live session still writing";

struct SessionRecord {
  std::string id;  // "<source>:<source_session_id>" (or "<source>:<source_path>" without a usable stem)
  store::SessionSource source = store::SessionSource::Claude;
  std::string source_path;
  std::optional<std::string> source_session_id;
  std::optional<std::string> project_id;
  std::optional<std::string> cwd;
  std::optional<std::int64_t> started_at;  // ms since the Unix epoch: the earliest timestamp read
  std::optional<std::int64_t> ended_at;    // the latest (so duration_ms is never negative)
  std::optional<std::int64_t> duration_ms;
  std::int64_t message_count = 0;
  std::optional<std::int64_t> tokens_in;
  std::optional<std::int64_t> tokens_out;
  std::optional<std::string> model;
  std::string attribution_method = "unmatched";
  std::optional<std::string> index_error;

  // Not stored. Set when the pass read a Codex running total (`total_token_usage`): the token field then holds
  // the session's total so far, and merging it with a stored session replaces the stored value instead of adding.
  bool tokens_in_is_total = false;
  bool tokens_out_is_total = false;
  // Not stored in the session row. Set when no line named the session, so that the id and source_session_id come
  // from the file's name (or path): merged with later lines, the first line that names the session wins.
  bool id_from_file_name = false;

  friend bool operator==(const SessionRecord&, const SessionRecord&) = default;
};

struct SessionIndexState {
  std::string source_path;
  store::SessionSource source = store::SessionSource::Claude;
  std::int64_t file_size = 0;
  std::optional<std::int64_t> file_mtime;  // whole seconds; absent before the epoch
  std::int64_t last_parsed_byte_offset = 0;
  bool live_partial = false;
  std::optional<std::string> last_error;
  // The file and the bytes before last_parsed_byte_offset; absent in a resume point stored before they were kept.
  std::optional<FileIdentity> identity;

  friend bool operator==(const SessionIndexState&, const SessionIndexState&) = default;
};

struct SessionParseOutcome {
  SessionRecord session;  // what the lines of this pass held (only those lines)
  std::int64_t nonfatal_errors = 0;
  std::optional<std::string> live_partial_reason;  // kLiveSessionReason when the pass stopped at an unterminated line
  std::int64_t next_offset = 0;
  std::int64_t start_offset = 0;  // where this pass began: the stored offset, or 0 when it read from the start
  FileIdentity identity;          // of the file read, its hash over the bytes before next_offset
};

struct WrittenSession {
  std::string id;
  std::optional<std::string> project_id;

  friend bool operator==(const WrittenSession&, const WrittenSession&) = default;
};

struct FileIndexOutcome {
  std::vector<WrittenSession> written_sessions;
  // Rows of the file that its write deleted and did not put back under the same project: the log was emptied,
  // shrunk or replaced and no longer gives that session (or gives it to another project).
  std::vector<WrittenSession> removed_sessions;
  std::uint64_t sessions_persisted = 0;  // 0 or 1: a log file holds one session
  bool live_partial = false;
};

}  // namespace vesk::sessions
