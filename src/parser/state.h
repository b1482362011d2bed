// STATE.md: where a project stands (milestone, phase, status, next workflow command) from the body's labels,
// falling back to the front matter for milestone and status; and a short excerpt of its "Current Position"
// section for the phase panel. The next command ends up on the clipboard, so only a plain slash command is taken
// from the file; anything else gives way to the default command and is reported. A front matter that does not read (the
// planning workflow writes unquoted ": " into values) costs only its own values: the body is still read and the failure
// travels beside the result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "parser/frontmatter.h"
#include "parser/parser_error.h"
#include "parser/records.h"

namespace vesk::parser::state {

struct ParsedState {
  std::optional<StateProgress> progress;       // the front matter's progress block
  std::optional<MilestoneIdentity> milestone;  // index always 1
  std::optional<PhaseIdentity> phase;          // from the body only; name may be empty
  std::optional<std::string> status;
  std::string next_command;  // never empty: found, else "/vesk-execute-phase N", else "/vesk-next"
  // Set when the front matter did not read (malformed YAML or a value of the wrong kind); its values then count
  // as absent. The scanner records it as the file's parse issue.
  std::optional<ParserError> frontmatter_error;
  // The section's command line, or the default built from the phase, was not a plain slash command: the default
  // (or "/vesk-next") is `next_command` instead.
  bool refused_next_command = false;
  friend bool operator==(const ParsedState&, const ParsedState&) = default;
};

// Errors: ParserError::InvalidUtf8 only; a front-matter failure is `frontmatter_error` of the result.
ParseResult<ParsedState> parse_state(std::string_view bytes);

// The "Current Position" section (the whole text without one), fenced blocks dropped, its first `max_lines`
// lines joined by "\n" and trimmed, then cut to `max_bytes` on a character boundary. `text` is valid UTF-8.
std::string current_position_excerpt(std::string_view text, std::size_t max_lines, std::size_t max_bytes);

// A command that may be copied into a terminal or an agent's prompt: "/", a name of ASCII letters, digits, "-",
// "_" and ":", then optionally a space and arguments of printable ASCII without ; | & $ ` < > ' or ". Anything
// else (shell syntax, control, bidi or zero-width characters) could run or hide more than the command shows.
bool is_plain_slash_command(std::string_view line);

// Drops everything but ASCII letters, digits, '.' and '-' from both ends of a word.
std::string_view trim_phase_token(std::string_view word);

}  // namespace vesk::parser::state
