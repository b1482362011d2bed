// ParserError: the failure value of every planning-file parser (invalid UTF-8, unreadable front matter, unreadable
// JSON), and its conversion into the ParseIssue a snapshot carries. It is not an AppError: a parse problem is a
// finding about a user's file, never a failure of the program, so callers keep it apart and record it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

#include "parser/records.h"

namespace vesk::parser {

class ParserError {
 public:
  enum class Kind { InvalidUtf8, Frontmatter, Json };

  static ParserError invalid_utf8(std::string message) { return {Kind::InvalidUtf8, std::move(message)}; }
  static ParserError frontmatter(std::string message) { return {Kind::Frontmatter, std::move(message)}; }
  static ParserError json(std::string message) { return {Kind::Json, std::move(message)}; }

  Kind kind() const { return kind_; }
  // The detail text: the decoder's, the front-matter reader's or the JSON reader's own words.
  const std::string& message() const { return message_; }
  // The ParseIssue kind: "invalidUtf8", "frontmatter" or "json".
  std::string_view kind_name() const;

  friend bool operator==(const ParserError&, const ParserError&) = default;

 private:
  ParserError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  Kind kind_;
  std::string message_;
};

template <class T>
using ParseResult = tl::expected<T, ParserError>;

inline tl::unexpected<ParserError> parse_fail(ParserError error) {
  return tl::unexpected<ParserError>(std::move(error));
}

// The ParseIssue a snapshot records for `error` met in the file `file_path`: kind as kind_name(), message
// "input is not valid UTF-8: ", "frontmatter could not be parsed: " or "JSON could not be parsed: " + detail.
ParseIssue parse_issue_from_error(const ParserError& error, std::string file_path);

}  // namespace vesk::parser
