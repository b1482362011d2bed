// Line readers: fold one complete JSONL line of a Claude Code or Codex log into the session being built. Only a
// few keys per line matter. One walk over the line reads them and checks everything else as a full parse would
// (integers beyond 64 bits are JSON; objects and arrays nested deeper than 1,024 levels are not taken), so the
// walk alone decides whether a line is valid. A line that is not exactly one valid JSON value changes nothing and
// is reported.
//
// Token rules that keep a session's figures right when the agents repeat themselves:
// - Claude Code writes one line per content block of an assistant message, each repeating the message's `usage`.
//   A message's usage counts once, from its last line: lines sharing the (message.id, requestId) key replace the
//   earlier line's contribution instead of adding to it.
// - Codex writes running totals (`info.total_token_usage`): such a line SETS the session's tokens; a plain
//   per-turn figure (`last_token_usage`, `usage`, `token_usage`) is added only on lines that carry no total.
// A session runs from its earliest timestamp to its latest, whatever order the lines hold them in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "sessions/records.h"

namespace vesk::sessions {

// The tokens one Claude Code line contributes (its top-level `usage` plus `message.usage`).
struct UsageContribution {
  std::optional<std::int64_t> in;  // input + cache creation + cache read
  std::optional<std::int64_t> out;
  friend bool operator==(const UsageContribution&, const UsageContribution&) = default;
};

// The last assistant message that carried usage: its key and what it contributed. A message can be split across
// two passes (the agent was still writing it); the next pass starts from this to replace rather than add.
struct MessageUsage {
  std::string key;
  UsageContribution usage;
  friend bool operator==(const MessageUsage&, const MessageUsage&) = default;
};

// The session being built by one pass, with what the token rules need to remember.
struct SessionAccumulator {
  SessionRecord record;
  std::unordered_map<std::string, UsageContribution> message_usage;  // Claude Code: per message key, this pass
  std::optional<MessageUsage> last_message;                          // Claude Code: the last keyed message
  std::string key_scratch;                                           // reused for the message key of each line

  // Declares a message the stored part of the file already counted, so that its later lines replace it.
  void seed_previous_message(MessageUsage previous);
};

// Bytes that must be readable after a line handed to LineFolder::fold (simdjson reads ahead).
std::size_t line_padding();

// Parses lines and folds them into an accumulator. Owns the JSON parser, reused from line to line.
class LineFolder {
 public:
  explicit LineFolder(store::SessionSource source);
  ~LineFolder();
  LineFolder(const LineFolder&) = delete;
  LineFolder& operator=(const LineFolder&) = delete;

  // Folds one line (no line end). `readable` is how many bytes from line.data() may be read, at least
  // line.size() + line_padding(). Returns the JSON reader's error text when the line is not one valid JSON value.
  std::optional<std::string> fold(std::string_view line, std::size_t readable, SessionAccumulator& acc);
  // The same for a line without padding (copies it); for tests and the few lines read outside the main loop.
  std::optional<std::string> fold_copy(std::string_view line, SessionAccumulator& acc);

  // Parser memory grows to the longest line seen; a pass calls this after an unusually long line.
  void release_memory();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vesk::sessions
