// What the JSON parser touches, beyond a line's own bytes, to parse one log line: its structural index (one 4-byte
// entry per operator outside strings, per string and per start of any other value) and the copies of the strings
// it unescapes (those holding a backslash). Counted while the line's bytes stream past once, in pieces cut anywhere,
// by the rule the parser finds those elements with (a backslash escapes the next byte anywhere, unescaped quotes open
// and close strings), so the count never falls short of what a parse touches; it may pass it by a little.
#pragma once

#include <cstdint>
#include <string_view>

namespace vesk::sessions {

class ParseCost {
 public:
  // The line's next bytes, in order.
  void add(std::string_view bytes);

  // The structural elements of the bytes added so far (at least as many as the parser indexes).
  std::int64_t elements() const { return elements_; }
  // The bytes the parser touches for them beside the line: the index, the unescaped copies, a little slack.
  std::int64_t parser_bytes() const;

 private:
  std::int64_t elements_ = 0;
  std::int64_t copied_ = 0;       // the bytes of the closed strings that hold an escape, quotes included
  std::int64_t open_string_ = 0;  // the bytes of the string still open, its opening quote included
  bool in_string_ = false;
  bool string_escapes_ = false;  // the open string holds an escape
  bool escaped_ = false;         // the next byte is escaped by a backslash
  bool after_scalar_ = false;    // the last byte outside strings belongs to a value other than a string
};

}  // namespace vesk::sessions
