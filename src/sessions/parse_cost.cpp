// The parse cost counter: a byte-class table outside strings, and inside a string a jump to its next quote or
// backslash, each found by memchr from where the last search stopped, so every byte is looked at a bounded number
// of times however the pieces are cut.
#include "sessions/parse_cost.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vesk::sessions {

namespace {

enum ByteClass : std::uint8_t { kValue, kOperator, kSpace, kQuote, kBackslash };

constexpr std::array<ByteClass, 256> kClasses = [] {
  std::array<ByteClass, 256> classes{};
  for (const unsigned char c : std::string_view("{}[]:,")) classes[c] = kOperator;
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
  // The next quote and backslash at or after p inside a string (end: none left), searched again only once passed.
  const char* quote = nullptr;
  const char* backslash = nullptr;
  auto next = [&](const char*& found, char c) {
    if (found == nullptr || found < p) {
      const void* hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
      found = hit != nullptr ? static_cast<const char*>(hit) : end;
    }
    return found;
  };

  while (p < end) {
    if (in_string_) {
      if (escaped_) {
        escaped_ = false;
        ++open_string_;
        ++p;
        continue;
      }
      const char* stop = std::min(next(quote, '"'), next(backslash, '\\'));
      open_string_ += stop - p;
      p = stop;
      if (p == end) break;
      ++open_string_;
      if (*p++ == '\\') {
        escaped_ = string_escapes_ = true;
        continue;
      }
      // The closing quote: the string is one element, counted when it opened.
      if (string_escapes_) copied_ += open_string_;
      in_string_ = false;
      after_scalar_ = false;
      continue;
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
