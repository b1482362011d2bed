// The text rules every planning parser shares: UTF-8 checking with the decoder's own fault texts, Unicode
// White_Space trimming (so a no-break or ideographic space trims like a blank), and the line split in which
// "\r\n" and "\n" end a line but a lone "\r" stays inside it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "parser/parser_error.h"

namespace vesk::parser {

// Returns `bytes` unchanged when they are UTF-8, else ParserError::InvalidUtf8 naming the first fault:
// "invalid utf-8 sequence of N bytes from index I" (N the maximal ill-formed subpart, 1..3) or
// "incomplete utf-8 byte sequence from index I" (the input ends inside a character).
ParseResult<std::string_view> validate_utf8(std::string_view bytes);

// Unicode White_Space (tab..CR, space, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F,
// U+3000). The text must be valid UTF-8.
bool is_unicode_space(char32_t c);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// Splits at "\n"; a "\r" right before a "\n" belongs to the line end; a final "\n" opens no further line; an
// empty text has no lines. The views point into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

// The same lines one at a time, for texts too large to index: `while (reader.next(line))`.
class LineReader {
 public:
  explicit LineReader(std::string_view text) : text_(text) {}
  bool next(std::string_view& line);
  // Where the next line starts (the text's size after the last line).
  std::size_t offset() const { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Decodes one code point of valid UTF-8 at `pos`, advancing `pos`.
char32_t decode_at(std::string_view text, std::size_t& pos);

}  // namespace vesk::parser
