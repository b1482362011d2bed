// UTF-8 checking in the decoder's terms (maximal ill-formed subpart, offset of the first fault), Unicode
// White_Space trimming, and the shared line and word splits.
#include "parser/text.h"

#include <string>

namespace vesk::parser {

namespace {

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

}  // namespace

// Stops at the first fault. Success hands back the caller's own view, not a copy, so the bytes
// must outlive the result; empty input passes.
ParseResult<std::string_view> validate_utf8(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  // `len` counts the bytes that were still well formed before the fault, not the length the lead
  // byte promised: E2 82 41 at index 0 reports 2 bytes from index 0.
  auto invalid = [](std::size_t len, std::size_t at) {
    return parse_fail(ParserError::invalid_utf8("invalid utf-8 sequence of " + std::to_string(len) +
                                                " bytes from index " + std::to_string(at)));
  };
  // For input that ends while the sequence is still well formed. Each such test comes before the
  // read of that byte, so it is also the bounds check.
  auto incomplete = [](std::size_t at) {
    return parse_fail(ParserError::invalid_utf8("incomplete utf-8 byte sequence from index " + std::to_string(at)));
  };
  while (i < n) {
    const unsigned char first = data[i];
    if (first < 0x80) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    // C0 and C1 could only encode ASCII in overlong form, so they fall to the last branch with
    // stray continuation bytes and F5 to FF.
    if (first >= 0xC2 && first <= 0xDF) {
      if (i + 1 >= n) return incomplete(start);
      if (!is_continuation(data[i + 1])) return invalid(1, start);
      i += 2;
    } else if (first >= 0xE0 && first <= 0xEF) {
      if (i + 1 >= n) return incomplete(start);
      const unsigned char second = data[i + 1];
      // After E0 a second byte below A0 would be overlong (under U+0800); after ED one above 9F
      // would give a surrogate, U+D800 to U+DFFF.
      const bool ok = (first == 0xE0 && second >= 0xA0 && second <= 0xBF) ||
                      (first == 0xED && second >= 0x80 && second <= 0x9F) ||
                      (first != 0xE0 && first != 0xED && is_continuation(second));
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      if (!is_continuation(data[i + 2])) return invalid(2, start);
      i += 3;
    } else if (first >= 0xF0 && first <= 0xF4) {
      if (i + 1 >= n) return incomplete(start);
      const unsigned char second = data[i + 1];
      // F0 needs 90 or more to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
      const bool ok = (first == 0xF0 && second >= 0x90 && second <= 0xBF) ||
                      (first == 0xF4 && second >= 0x80 && second <= 0x8F) ||
                      (first != 0xF0 && first != 0xF4 && is_continuation(second));
      if (!ok) return invalid(1, start);
      if (i + 2 >= n) return incomplete(start);
      if (!is_continuation(data[i + 2])) return invalid(2, start);
      if (i + 3 >= n) return incomplete(start);
      if (!is_continuation(data[i + 3])) return invalid(3, start);
      i += 4;
    } else {
      return invalid(1, start);
    }
  }
  return bytes;
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs `pos` < text.size() and `pos` on a lead byte; it leaves `pos` at the next character.
// Nothing is validated here.
char32_t decode_at(std::string_view text, std::size_t& pos) {
  const auto b0 = static_cast<unsigned char>(text[pos]);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  // The shift leaves the lead byte's payload bits: for E3 80 80 the mask is 0x0F, giving 3, and
  // two 6-bit steps make U+3000.
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len && pos + k < text.size(); ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
  pos += static_cast<std::size_t>(len);
  // A sequence cut short must not push `pos` past the end, where a caller's substr would throw.
  if (pos > text.size()) pos = text.size();
  return c;
}

std::string_view trim_start(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    if (!is_unicode_space(decode_at(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  std::size_t end = text.size();
  while (end > 0) {
    // Backs up over continuation bytes to the lead byte, so a multi-byte space such as E3 80 80 is
    // decoded and dropped whole.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!is_unicode_space(decode_at(text, probe))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

// "a\r\n\nb\n" yields "a", "" and "b": blank lines count, but a final newline adds no empty line.
// On false `line` is left as it was.
bool LineReader::next(std::string_view& line) {
  if (pos_ >= text_.size()) return false;
  const std::size_t nl = text_.find('\n', pos_);
  if (nl == std::string_view::npos) {
    line = text_.substr(pos_);
    pos_ = text_.size();
    return true;
  }
  std::size_t end = nl;
  // The `end > pos_` test keeps an empty first line from reading before the buffer.
  if (end > pos_ && text_[end - 1] == '\r') --end;
  line = text_.substr(pos_, end - pos_);
  pos_ = nl + 1;
  return true;
}

// The pieces are views into `text`, which must outlive them.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  LineReader reader(text);
  for (std::string_view line; reader.next(line);) lines.push_back(line);
  return lines;
}

}  // namespace vesk::parser
