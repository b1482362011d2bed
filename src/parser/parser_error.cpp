// ParserError kind names and the ParseIssue texts built from them.
#include "parser/parser_error.h"

namespace vesk::parser {

std::string_view ParserError::kind_name() const {
  switch (kind_) {
    case Kind::InvalidUtf8: return "invalidUtf8";
    case Kind::Frontmatter: return "frontmatter";
    case Kind::Json: return "json";
  }
  // Reached only if kind_ holds none of the three enumerators; a Kind added without its own case
  // would be reported as "json".
  return "json";
}

ParseIssue parse_issue_from_error(const ParserError& error, std::string file_path) {
  // Stays empty when no case matches, leaving the message as the bare detail text.
  std::string_view prefix;
  switch (error.kind()) {
    case ParserError::Kind::InvalidUtf8: prefix = "input is not valid UTF-8: "; break;
    case ParserError::Kind::Frontmatter: prefix = "frontmatter could not be parsed: "; break;
    case ParserError::Kind::Json: prefix = "JSON could not be parsed: "; break;
  }
  std::string message(prefix);
  // Appends a copy, since the error is const and stays usable by the caller.
  message += error.message();
  return ParseIssue{std::move(file_path), std::string(error.kind_name()), std::move(message)};
}

}  // namespace vesk::parser
