// Strict JSON pull reader. Error wording and positions follow serde_json's slice reader: a syntax error found by
// peeking points at the offending byte, one found after consuming points at the last consumed byte, and record
// errors (missing field) point just past the record's closing bracket.
#include "core/json_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/json_writer.h"
#include "core/utf8.h"

namespace vesk::json {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is no hex digit, so callers must test the sign before shifting the
// result into a code point.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits the code point into six-bit groups behind a lead byte that tells the length: U+20AC
// becomes E2 82 AC. It checks nothing itself; the string parser refuses lone surrogates before
// calling it, and a joined pair ends at U+10FFFF at the highest.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decimal magnitude of a number token (the exponent of its leading digit plus one), used only to tell an
// overflow from an underflow when the conversion reports a range error.
long long decimal_magnitude(std::string_view tok) {
  std::size_t i = 0;
  if (i < tok.size() && tok[i] == '-') ++i;
  long long int_digits = 0;
  bool seen_nonzero = false;
  long long leading_frac_zeros = 0;
  // Leading zeros don't count: only digits from the first nonzero one on raise the magnitude, so
  // 007 counts one digit.
  for (; i < tok.size() && is_digit(tok[i]); ++i) {
    if (tok[i] != '0') seen_nonzero = true;
    if (seen_nonzero) ++int_digits;
  }
  if (i < tok.size() && tok[i] == '.') {
    for (++i; i < tok.size() && is_digit(tok[i]); ++i) {
      // Once a nonzero digit has been seen, in the integer part or here, further fraction digits
      // cannot move the leading one. Only zeros directly after the point, with nothing but zeros
      // before it, lower the magnitude.
      if (!seen_nonzero) {
        if (tok[i] == '0') {
          ++leading_frac_zeros;
        } else {
          seen_nonzero = true;
        }
      }
    }
  }
  long long exp = 0;
  if (i < tok.size() && (tok[i] == 'e' || tok[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < tok.size() && (tok[i] == '+' || tok[i] == '-')) neg = tok[i++] == '-';
    // The cap keeps exp * 10 within long long however many exponent digits the token has. A
    // billion is far beyond the range of a double, though a token with about as many digits could
    // still offset it.
    for (; i < tok.size() && is_digit(tok[i]); ++i) exp = std::min<long long>(exp * 10 + (tok[i] - '0'), 1'000'000'000);
    if (neg) exp = -exp;
  }
  // 12.5e3 gives 2 + 3 = 5 (12500 has five integer digits); 0.001e5 gives -2 + 5 = 3 (the value is
  // 100). A positive result thus means the value is at least 1, which cannot be an underflow.
  return (int_digits > 0 ? int_digits : -leading_frac_zeros) + exp;
}

}  // namespace

// Takes the shortest digits that read back to the same double and places the point itself: plain
// decimals for moderate exponents, otherwise an exponent without plus sign or padding. Whole
// values in the plain form keep ".0", so a float stays distinguishable from an integer in a
// message.
std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  std::string out;
  // signbit rather than a comparison, because -0.0 < 0 is false and the minus of a negative zero
  // would be lost. The digits below come from the absolute value.
  if (std::signbit(value)) out += '-';
  if (value == 0.0) return out + "0.0";
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exp10 = 0;
  // std::from_chars accepts a leading minus but no plus, so the plus in a text such as 1.5e+03 is
  // stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
  const long length = static_cast<long>(digits.size());
  const long kk = exp10 + 1;  // 10^(kk-1) <= v < 10^kk
  const long k = kk - length;
  // All digits lie left of the point, with k zeros to fill: 1500 has digits 15, kk = 4 and k = 2,
  // giving 1500.0. At kk = 17 the exponent form takes over, so 1e16 prints as 1e16.
  if (k >= 0 && kk <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else if (length == 1) {
    out += digits;
    out += 'e';
    out += std::to_string(kk - 1);
  } else {
    out += digits[0];
    out += '.';
    out += digits.substr(1);
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

std::string describe_number(const Number& n) {
  switch (n.kind) {
    case Number::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
    case Number::Kind::Signed: return "integer `" + std::to_string(n.i) + "`";
    case Number::Kind::Float: return "floating point `" + float_text(n.f) + "`";
  }
  return {};
}

// The text is quoted and escaped in debug form by append_debug_string, so the message shows the
// string as a literal.
std::string describe_string(std::string_view text) {
  std::string out = "string ";
  append_debug_string(out, text);
  return out;
}

// ---- positions --------------------------------------------------------------------------------------------

namespace {

AppError positioned(std::string_view text, std::size_t index, std::string_view message) {
  index = std::min(index, text.size());
  const auto head = text.substr(0, index);
  const auto nl = head.rfind('\n');
  const std::size_t start_of_line = nl == std::string_view::npos ? 0 : nl + 1;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.begin() + start_of_line, '\n'));
  const std::size_t column = index - start_of_line;
  std::string out(message);
  out += " at line ";
  out += std::to_string(line);
  out += " column ";
  out += std::to_string(column);
  return AppError::store(std::move(out), AppError::Code::InvalidArgument);
}

}  // namespace

AppError Reader::error(std::string_view message) const {
  // For errors found after consuming: pos_ is already past the offending byte, so the column names
  // that byte. Callers must advance pos_ first where they want this.
  return positioned(text_, pos_, message);
}

AppError Reader::peek_error(std::string_view message) const {
  // For errors found by peeking: the offending byte is still unread, so one is added to reach it.
  // At the end of the text the clamp leaves the position on the last byte.
  return positioned(text_, std::min(pos_ + 1, text_.size()), message);
}

// ---- scanning -----------------------------------------------------------------------------------------------

void Reader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') break;
    ++pos_;
  }
}

std::optional<char> Reader::peek() {
  // Only white space is consumed; the returned byte stays unread. This is why callers advance pos_
  // themselves after acting on it, and why peek_error directly after a peek points at that byte.
  skip_ws();
  if (at_end()) return std::nullopt;
  return text_[pos_];
}

Result<void> Reader::expect_end() {
  skip_ws();
  if (!at_end()) return tl::unexpected(peek_error("trailing characters"));
  return {};
}

// The caller has already consumed the first letter, so rest is "ull", "rue" or "alse". A wrong
// byte is consumed before the comparison fails, which puts the error on it. What follows the word
// is left to the next read, so "nullx" fails there.
Result<void> Reader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return tl::unexpected(error("EOF while parsing a value"));
    if (text_[pos_++] != expected) return tl::unexpected(error("expected ident"));
  }
  return {};
}

// Starts just past the opening quote and ends just past the closing one. Runs of plain bytes are
// appended in one go, and each escape is decoded between two runs. The output is cleared first, so
// a caller can reuse one buffer for many strings.
Result<void> Reader::parse_string_into(std::string& out, bool validate_utf8) {
  out.clear();
  for (;;) {
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      // Compared as unsigned: where char is signed, the bytes of multi-byte UTF-8 characters would
      // be negative and pass for control characters.
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    out.append(text_.substr(start, pos_ - start));
    if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      // Checked once over the decoded whole, with the closing quote consumed. Escapes produce
      // valid UTF-8 on their own, so a failure comes from raw bytes of the input, and the error
      // points at the quote rather than at the bad byte.
      if (validate_utf8 && !utf8::is_valid(out)) return tl::unexpected(error("invalid unicode code point"));
      return {};
    }
    if (c != '\\') {
      ++pos_;
      return tl::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    ++pos_;
    if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
    const char esc = text_[pos_++];
    switch (esc) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto hex4 = [&]() -> Result<std::uint32_t> {
          // pos_ does not exceed the text's size, so the subtraction cannot wrap. With fewer than
          // four bytes left, the error is moved to the end of the text and reported as a truncated
          // string, even if one of those bytes is no hex digit.
          if (text_.size() - pos_ < 4) {
            pos_ = text_.size();
            return tl::unexpected(error("EOF while parsing a string"));
          }
          std::uint32_t v = 0;
          bool ok = true;
          // The four bytes are consumed together before a bad digit is reported, so the error
          // points at the last of them whichever one was wrong.
          for (int i = 0; i < 4; ++i) {
            const int h = hex_value(text_[pos_ + static_cast<std::size_t>(i)]);
            if (h < 0) ok = false;
            v = (v << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
          }
          pos_ += 4;
          if (!ok) return tl::unexpected(error("invalid escape"));
          return v;
        };
        auto n1 = hex4();
        if (!n1) return tl::unexpected(n1.error());
        std::uint32_t cp = *n1;
        // The second half of a surrogate pair has no meaning without the first, and encoding it
        // would give invalid UTF-8.
        if (cp >= 0xDC00 && cp <= 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
          if (text_[pos_] != '\\') {
            ++pos_;
            return tl::unexpected(error("unexpected end of hex escape"));
          }
          ++pos_;
          if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
          if (text_[pos_] != 'u') {
            ++pos_;
            return tl::unexpected(error("unexpected end of hex escape"));
          }
          ++pos_;
          auto n2 = hex4();
          if (!n2) return tl::unexpected(n2.error());
          if (*n2 < 0xDC00 || *n2 > 0xDFFF) return tl::unexpected(error("lone leading surrogate in hex escape"));
          cp = (((cp - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000;
        }
        append_utf8(out, cp);
        break;
      }
      default: return tl::unexpected(error("invalid escape"));
    }
  }
}

Result<void> Reader::ignore_string() {
  for (;;) {
    while (pos_ < text_.size()) {
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
    const char c = text_[pos_];
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c != '\\') return tl::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    ++pos_;
    if (at_end()) return tl::unexpected(error("EOF while parsing a string"));
    const char esc = text_[pos_++];
    switch (esc) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': break;
      case 'u': {
        if (text_.size() - pos_ < 4) {
          pos_ = text_.size();
          return tl::unexpected(error("EOF while parsing a string"));
        }
        bool ok = true;
        for (int i = 0; i < 4; ++i) ok = ok && hex_value(text_[pos_ + static_cast<std::size_t>(i)]) >= 0;
        pos_ += 4;
        if (!ok) return tl::unexpected(error("invalid escape"));
        break;
      }
      default: return tl::unexpected(error("invalid escape"));
    }
  }
}

// Syntax only, for skipped values: no range check, so a 400-digit number under an unknown key is fine.
Result<void> Reader::ignore_number() {
  if (!at_end() && text_[pos_] == '-') ++pos_;
  // The '\0' stands for the end of the text and matches neither digit branch, so a lone minus is
  // refused as an invalid number.
  const char first = at_end() ? '\0' : text_[pos_++];
  // A leading zero must stand alone: 0, 0.5 and 0e1 pass, 01 does not.
  if (first == '0') {
    if (!at_end() && is_digit(text_[pos_])) return tl::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  } else {
    return tl::unexpected(error("invalid number"));
  }
  if (!at_end() && text_[pos_] == '.') {
    ++pos_;
    const std::size_t digits = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    // The point needs at least one digit after it, so "1." fails although C would accept it.
    if (pos_ == digits) return tl::unexpected(peek_error("invalid number"));
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    const char d = at_end() ? '\0' : text_[pos_++];
    if (!is_digit(d)) return tl::unexpected(error("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  return {};
}

// Checks the grammar first and converts afterwards, so std::from_chars sees only text that is
// already a JSON number. Integers come back as Unsigned or Signed where they fit; a fraction, an
// exponent, -0 or an integer too large for its kind gives Float.
Result<Number> Reader::read_number_token() {
  skip_ws();
  const std::size_t start = pos_;
  bool negative = false;
  if (!at_end() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (at_end()) return tl::unexpected(error("EOF while parsing a value"));
  const char first = text_[pos_++];
  if (first == '0') {
    if (!at_end() && is_digit(text_[pos_])) return tl::unexpected(peek_error("invalid number"));
  } else if (first >= '1' && first <= '9') {
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  } else {
    return tl::unexpected(error("invalid number"));
  }
  // Without a fraction or exponent this is also the token's end; the digits for the integer
  // conversion are cut up to here.
  const std::size_t int_end = pos_;
  bool is_float = false;
  if (!at_end() && text_[pos_] == '.') {
    is_float = true;
    ++pos_;
    const std::size_t digits = pos_;
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
    if (pos_ == digits) return tl::unexpected(peek_error(at_end() ? "EOF while parsing a value" : "invalid number"));
  }
  if (!at_end() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (at_end()) return tl::unexpected(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_++])) return tl::unexpected(error("invalid number"));
    while (!at_end() && is_digit(text_[pos_])) ++pos_;
  }
  const std::string_view tok = text_.substr(start, pos_ - start);
  if (!is_float) {
    // The sign is cut off because std::from_chars accepts no minus for an unsigned type; it is
    // applied again below.
    const std::string_view digits = text_.substr(start + (negative ? 1 : 0), int_end - start - (negative ? 1 : 0));
    std::uint64_t sig = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), sig);
    // A magnitude beyond 64 bits fails this test and drops through to the floating-point
    // conversion: 18446744073709551615 stays an integer, 18446744073709551616 becomes a float.
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      Number n;
      if (!negative) {
        n.kind = Number::Kind::Unsigned;
        n.u = sig;
        return n;
      }
      // Like serde_json: "-0" and magnitudes beyond i64 become floats.
      if (sig != 0 && sig <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
        n.kind = Number::Kind::Signed;
        // The magnitude 2^63 does not fit in a positive int64, so it cannot be cast and negated
        // like the others and is mapped to the minimum directly.
        n.i = sig == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1
                  ? std::numeric_limits<std::int64_t>::min()
                  : -static_cast<std::int64_t>(sig);
        return n;
      }
    }
  }
  Number n;
  n.kind = Number::Kind::Float;
  auto [end, ec] = std::from_chars(tok.data(), tok.data() + tok.size(), n.f);
  (void)end;
  // std::from_chars reports overflow and underflow alike and leaves n.f untouched. 1e400 has
  // magnitude 401 and is refused; 1e-400 has magnitude -399 and becomes a zero that keeps its
  // sign.
  if (ec == std::errc::result_out_of_range) {
    if (decimal_magnitude(tok) > 0) return tl::unexpected(error("number out of range"));
    n.f = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || !std::isfinite(n.f)) {
    return tl::unexpected(error("number out of range"));
  }
  return n;
}

// Reads the value that stands where another type was wanted, to name it in the message and to put
// the position at its end: true where a string is expected gives column 4 on the first line. If
// that value is itself malformed, its syntax error is returned instead.
AppError Reader::invalid_type(std::string_view expecting) {
  const auto next = peek();
  if (!next) return peek_error("EOF while parsing a value");
  std::string found;
  switch (*next) {
    case 'n': {
      ++pos_;
      if (auto r = parse_ident("ull"); !r) return r.error();
      found = "null";
      break;
    }
    case 't': {
      ++pos_;
      if (auto r = parse_ident("rue"); !r) return r.error();
      found = "boolean `true`";
      break;
    }
    case 'f': {
      ++pos_;
      if (auto r = parse_ident("alse"); !r) return r.error();
      found = "boolean `false`";
      break;
    }
    case '"': {
      ++pos_;
      std::string s;
      if (auto r = parse_string_into(s, true); !r) return r.error();
      found = describe_string(s);
      break;
    }
    // Arrays and objects are named by their opening bracket alone, which stays unread; their
    // content is not checked.
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default:
      if (*next == '-' || is_digit(*next)) {
        auto n = read_number_token();
        if (!n) return n.error();
        found = describe_number(*n);
        break;
      }
      return peek_error("expected value");
  }
  std::string message = "invalid type: " + found + ", expected ";
  message += expecting;
  return error(message);
}

// ---- typed values -------------------------------------------------------------------------------------------

Result<bool> Reader::read_null() {
  const auto next = peek();
  // False means "not null", with only white space consumed, so the caller can go on to read the
  // real value. The end of the text also gives false and is left for that next read to report.
  if (!next || *next != 'n') return false;
  ++pos_;
  if (auto r = parse_ident("ull"); !r) return tl::unexpected(r.error());
  return true;
}

Result<bool> Reader::read_bool() {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
  if (*next == 't' || *next == 'f') {
    ++pos_;
    const bool value = *next == 't';
    if (auto r = parse_ident(value ? "rue" : "alse"); !r) return tl::unexpected(r.error());
    return value;
  }
  return tl::unexpected(invalid_type("a boolean"));
}

Result<std::string> Reader::read_string() {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
  if (*next != '"') return tl::unexpected(invalid_type("a string"));
  ++pos_;
  std::string out;
  if (auto r = parse_string_into(out, true); !r) return tl::unexpected(r.error());
  return out;
}

Result<std::uint64_t> Reader::read_unsigned(std::uint64_t max, std::string_view expecting) {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
  // Only something that is no number at all goes to invalid_type; numbers of the wrong kind or
  // size are judged after the token has been read.
  if (*next != '-' && !is_digit(*next)) return tl::unexpected(invalid_type(expecting));
  const Number n = VESK_TRY(read_number_token());
  // A float has the wrong type, while an integer outside the range has the wrong value. For u8,
  // 1.5 gives "invalid type: floating point `1.5`" and both 300 and -1 give "invalid value". 1.0
  // is refused too, as no float is converted to an integer.
  const std::string prefix = n.kind == Number::Kind::Float ? "invalid type: " : "invalid value: ";
  if (n.kind == Number::Kind::Unsigned && n.u <= max) return n.u;
  std::string message = prefix + describe_number(n) + ", expected ";
  message += expecting;
  return tl::unexpected(error(message));
}

Result<std::uint8_t> Reader::read_u8() {
  // The cast loses nothing, since read_unsigned has already refused values above the limit, which
  // is itself allowed.
  return static_cast<std::uint8_t>(VESK_TRY(read_unsigned(0xFF, "u8")));
}

Result<std::uint32_t> Reader::read_u32() {
  return static_cast<std::uint32_t>(VESK_TRY(read_unsigned(0xFFFFFFFFu, "u32")));
}

Result<std::uint64_t> Reader::read_u64() {
  return read_unsigned(std::numeric_limits<std::uint64_t>::max(), "u64");
}

Result<std::int64_t> Reader::read_i64() {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
  if (*next != '-' && !is_digit(*next)) return tl::unexpected(invalid_type("i64"));
  const Number n = VESK_TRY(read_number_token());
  switch (n.kind) {
    case Number::Kind::Signed: return n.i;
    // Tokens without a minus arrive as Unsigned, so the ordinary positive numbers pass through
    // here and only those above 2^63 - 1 fail.
    case Number::Kind::Unsigned:
      if (n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(n.u);
      return tl::unexpected(error("invalid value: " + describe_number(n) + ", expected i64"));
    // Covers fractions, exponents and -0, and also integers too large for the integer kinds, which
    // are therefore reported as a wrong type rather than a wrong value.
    case Number::Kind::Float: break;
  }
  return tl::unexpected(error("invalid type: " + describe_number(n) + ", expected i64"));
}

Result<std::vector<std::string>> Reader::read_string_list() {
  return read_list([this] { return read_string(); });
}

// The caller keeps `first` across calls and starts it at true. A true result leaves pos_ on the
// first byte of an element with its comma consumed; a false one leaves the closing bracket unread
// for end_array.
Result<bool> Reader::has_next_element(bool& first) {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a list"));
  if (*next == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (*next != ',') return tl::unexpected(peek_error("expected `,` or `]`"));
  ++pos_;
  // Looks past the comma so that [1,] is reported as a trailing comma here instead of as a bad
  // element by the caller's reader.
  const auto after = peek();
  if (!after) return tl::unexpected(peek_error("EOF while parsing a value"));
  if (*after == ']') return tl::unexpected(peek_error("trailing comma"));
  return true;
}

Result<void> Reader::end_array() {
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a list"));
  if (*next == ']') {
    ++pos_;
    return {};
  }
  // Reached when the caller wants no more elements but the array goes on. The comma is consumed to
  // tell [1,] (trailing comma) from [1,2] (trailing characters); both fail.
  if (*next == ',') {
    ++pos_;
    const auto after = peek();
    if (after && *after == ']') return tl::unexpected(peek_error("trailing comma"));
  }
  return tl::unexpected(peek_error("trailing characters"));
}

// Iterative: the open containers live on a heap stack of bytes ('[' or '{'), never on the call stack.
Result<void> Reader::skip_value() {
  std::vector<char> stack;
  // The innermost open container is held here and goes onto the stack only when another opens
  // inside it, so a flat array or object needs no heap allocation.
  std::optional<char> enclosing;
  for (;;) {
    const auto next = peek();
    if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
    std::optional<char> frame;
    switch (*next) {
      case 'n':
        ++pos_;
        if (auto r = parse_ident("ull"); !r) return r;
        break;
      case 't':
        ++pos_;
        if (auto r = parse_ident("rue"); !r) return r;
        break;
      case 'f':
        ++pos_;
        if (auto r = parse_ident("alse"); !r) return r;
        break;
      case '"':
        ++pos_;
        if (auto r = ignore_string(); !r) return r;
        break;
      case '[':
      case '{':
        // The container around this one is saved before the new one takes its place; it is popped
        // again when the new one closes.
        if (enclosing) stack.push_back(*enclosing);
        enclosing.reset();
        ++pos_;
        frame = *next;
        break;
      default:
        if (*next == '-' || is_digit(*next)) {
          if (auto r = ignore_number(); !r) return r;
          break;
        }
        return tl::unexpected(peek_error("expected value"));
    }

    // False directly after an opening bracket, where a comma separates nothing: [,1] then leaves
    // the comma to the next round, which fails with "expected value". After a finished value it is
    // true, and a comma or the closing bracket must follow.
    bool accept_comma = false;
    char current = 0;
    if (frame) {
      current = *frame;
    } else if (enclosing) {
      current = *enclosing;
      enclosing.reset();
      accept_comma = true;
    } else if (!stack.empty()) {
      current = stack.back();
      stack.pop_back();
      accept_comma = true;
    } else {
      // A scalar outside of any container was the whole value, so the skip is done.
      return {};
    }

    // Closes as many containers as end here. For [[1]] the first ] closes the inner array and pops
    // the outer one, and the second finds the stack empty and returns. A comma leaves the loop for
    // the next element.
    for (;;) {
      const auto c = peek();
      if (!c)
        return tl::unexpected(peek_error(current == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      if (*c == ',' && accept_comma) {
        ++pos_;
        break;
      }
      const bool closes = (*c == ']' && current == '[') || (*c == '}' && current == '{');
      if (!closes) {
        if (accept_comma)
          return tl::unexpected(peek_error(current == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        break;
      }
      ++pos_;
      if (stack.empty()) return {};
      current = stack.back();
      stack.pop_back();
      accept_comma = true;
    }

    // In an object a key and colon come before every value. They are consumed here, so the outer
    // loop always starts at a value. After a comma, a closing brace lands here too and fails as a
    // key that is not a string.
    if (current == '{') {
      const auto q = peek();
      if (!q) return tl::unexpected(peek_error("EOF while parsing an object"));
      if (*q != '"') return tl::unexpected(peek_error("key must be a string"));
      ++pos_;
      if (auto r = ignore_string(); !r) return r;
      const auto colon = peek();
      if (!colon) return tl::unexpected(peek_error("EOF while parsing an object"));
      if (*colon != ':') return tl::unexpected(peek_error("expected `:`"));
      ++pos_;
    }
    enclosing = current;
  }
}

// ---- records ------------------------------------------------------------------------------------------------

Result<void> Reader::read_record(const RecordSpec& spec, const std::function<Result<void>(std::size_t)>& read_field) {
  // Takes the record as an object or, if the spec allows it, as a positional array. It handles
  // keys, separators and presence, while read_field must consume exactly one value, that of the
  // field whose index it gets.
  const auto next = peek();
  if (!next) return tl::unexpected(peek_error("EOF while parsing a value"));
  const std::size_t count = spec.fields.size();

  if (*next == '{') {
    ++pos_;
    std::vector<bool> seen(count, false);
    bool first = true;
    std::string key;
    for (;;) {
      const auto c = peek();
      if (!c) return tl::unexpected(peek_error("EOF while parsing an object"));
      if (*c == '}') break;
      if (first) {
        first = false;
        if (*c != '"') return tl::unexpected(peek_error("key must be a string"));
      } else if (*c == ',') {
        ++pos_;
        const auto d = peek();
        if (!d) return tl::unexpected(peek_error("EOF while parsing a value"));
        if (*d == '}') return tl::unexpected(peek_error("trailing comma"));
        if (*d != '"') return tl::unexpected(peek_error("key must be a string"));
      } else {
        return tl::unexpected(peek_error("expected `,` or `}`"));
      }
      ++pos_;
      if (auto r = parse_string_into(key, true); !r) return r;
      // The index count stands for an unknown key. An alias resolves to the same index as the main
      // name, so an object holding both spellings is refused as a duplicate.
      std::size_t index = count;
      for (std::size_t i = 0; i < count; ++i) {
        const auto& f = spec.fields[i];
        if (key == f.name || (!f.alias.empty() && key == f.alias)) {
          index = i;
          break;
        }
      }
      if (index < count && seen[index]) {
        // White space after the key is consumed first, so the reported position lies just before
        // the next token. Only known fields are tracked; an unknown key may repeat.
        skip_ws();
        return tl::unexpected(error("duplicate field `" + std::string(spec.fields[index].name) + "`"));
      }
      const auto colon = peek();
      if (!colon) return tl::unexpected(peek_error("EOF while parsing an object"));
      if (*colon != ':') return tl::unexpected(peek_error("expected `:`"));
      ++pos_;
      if (index == count) {
        // The value still has to be well formed, but its strings and numbers get the looser checks
        // of the skipping functions.
        if (auto r = skip_value(); !r) return r;
        continue;
      }
      seen[index] = true;
      if (auto r = read_field(index); !r) return r;
    }
    ++pos_;  // the closing brace
    for (std::size_t i = 0; i < count; ++i) {
      // The first missing field in table order is reported. Fields with another presence are
      // passed over without calling read_field, so the caller's initial value for them stands.
      if (!seen[i] && spec.fields[i].presence == Presence::Required)
        return tl::unexpected(error("missing field `" + std::string(spec.fields[i].name) + "`"));
    }
    return {};
  }

  if (*next == '[' && spec.array_form) {
    ++pos_;
    bool first = true;
    std::size_t present = 0;
    // Elements are matched to fields by position. A short array ends the loop early with `present`
    // at the number read; a surplus one fills all fields and is then refused by end_array.
    for (; present < count; ++present) {
      auto more = has_next_element(first);
      if (!more) return tl::unexpected(more.error());
      if (!*more) break;
      if (auto r = read_field(present); !r) return r;
    }
    if (auto r = end_array(); !r) return r;
    for (std::size_t i = present; i < count; ++i) {
      // Stricter than the object form: a missing tail is accepted only for Defaulted fields, not
      // for Optional ones. With two required fields, ["a"] fails with "invalid length 1" and "2
      // elements".
      if (spec.fields[i].presence != Presence::Defaulted) {
        return tl::unexpected(error("invalid length " + std::to_string(i) + ", expected " +
                                    std::string(spec.expecting) + " with " + std::to_string(count) +
                                    (count == 1 ? " element" : " elements")));
      }
    }
    return {};
  }

  // An array also ends up here when the spec has no array form, and is reported as a sequence.
  return tl::unexpected(invalid_type(spec.expecting));
}

Result<std::vector<std::string>> read_string_list(std::string_view text) {
  Reader r(text);
  auto list = VESK_TRY(r.read_string_list());
  // Without this check, text after the closing bracket would be ignored and ["a"]x would pass as a
  // list.
  VESK_TRY(r.expect_end());
  return list;
}

}  // namespace vesk::json
