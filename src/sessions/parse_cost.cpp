// The parse cost counter: a byte-class table outside strings; inside a string a jump (memchr) to its next quote,
// which is escaped when an odd run of backslashes stands right before it, so every byte is looked at a bounded
// number of times however the pieces are cut.
#include "sessions/parse_cost.h"

#include <array>
#include <cstring>

namespace vesk::sessions {

namespace {

enum ByteClass : std::uint8_t { kValue, kOperator, kSpace, kQuote, kBackslash };

// The parser's first stage finds operators by their low bits and 0x20 set: it takes the control bytes form feed
// and SUB for ',' and ':' (a later stage refuses them), and indexes them as operators.
constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (const unsigned char c : std::string_view("{}[]:,\x0c\x1a")) classes[c] = kOperator;
  for (const unsigned char c : std::string_view(" \t\n\r")) classes[c] = kSpace;
  classes['"'] = kQuote;
  classes['\\'] = kBackslash;
  return classes;
}();

// Index entries the parser writes past the last element (end markers, entries written ahead in blocks), bytes its
// unescaping writes past the last copy, and a page of each buffer that is touched in part.
constexpr std::int64_t kSlackElements = 128;
constexpr std::int64_t kSlackBytes = 64 + 2 * 4096;

}  // namespace

std::int64_t ParseCost::parser_bytes() const {
  const std::int64_t copies = copied_ + (in_string_ && string_escapes_ ? open_string_ : 0);
  return 4 * (elements_ + kSlackElements) + copies + kSlackBytes;
}

void ParseCost::add(std::string_view bytes) {
  const char* p = bytes.data();
  const char* const end = p + bytes.size();
  while (p < end) {
    if (in_string_) {
      // Up to the next quote (or the piece's end): whether the string holds an escape, and whether that quote is
      // escaped, which only the backslashes right before it decide (an odd run escapes it, counting the one a
      // piece or an earlier byte left open).
      const auto* quote = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(end - p)));
      const char* stop = quote != nullptr ? quote : end;
      if (!string_escapes_ && std::memchr(p, '\\', static_cast<std::size_t>(stop - p)) != nullptr)
        string_escapes_ = true;
      const char* run = stop;
      while (run > p && run[-1] == '\\') --run;
      const bool stop_escaped = ((stop - run) + (run == p && escaped_ ? 1 : 0)) % 2 == 1;
      open_string_ += stop - p;
      p = stop;
      if (quote == nullptr) {
        escaped_ = stop_escaped;
        break;
      }
      ++open_string_;
      ++p;
      escaped_ = false;
      if (stop_escaped) continue;
      // The closing quote: the string is one element, counted when it opened.
      if (string_escapes_) copied_ += open_string_;
      in_string_ = false;
      after_scalar_ = false;
      continue;
    }

    // Operators, spaces and the other values' bytes, the bulk of a line of small values, without a branch (and in
    // locals: the line's bytes may alias the members).
    if (!escaped_) {
      std::int64_t elements = elements_;
      bool after_scalar = after_scalar_;
      for (; p < end; ++p) {
        const ByteClass c = kClasses[static_cast<unsigned char>(*p)];
        if (c >= kQuote) break;
        const bool value = c == kValue;
        elements += static_cast<std::int64_t>(c == kOperator || (value && !after_scalar));
        after_scalar = value;
      }
      elements_ = elements;
      after_scalar_ = after_scalar;
      if (p == end) break;
    }

    ByteClass c = kClasses[static_cast<unsigned char>(*p++)];
    if (escaped_) {
      // An escaped byte outside a string opens nothing and escapes nothing: a quote or backslash is any other byte.
      escaped_ = false;
      if (c == kQuote || c == kBackslash) c = kValue;
    }
    switch (c) {
      case kOperator:
        ++elements_;
        after_scalar_ = false;
        break;
      case kSpace: after_scalar_ = false; break;
      case kQuote:
        // Counted even right after another value's byte, where the parser would not start an element.
        ++elements_;
        in_string_ = true;
        string_escapes_ = false;
        open_string_ = 1;
        break;
      case kBackslash: escaped_ = true; [[fallthrough]];
      case kValue:
        if (!after_scalar_) ++elements_;
        after_scalar_ = true;
        break;
    }
  }
}

}  // namespace vesk::sessions
