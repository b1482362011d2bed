// Phase-number keys, loose name comparison and digit runs: ASCII-only rules, so any non-ASCII character is a
// separator in names and never a digit or letter in keys.
#include "parser/normalize.h"

#include "parser/text.h"

namespace vesk::parser {

namespace {

bool is_ascii_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}
char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string normalize_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (char c : text) {
    if (is_ascii_alpha(c) || is_ascii_digit(c)) {
      if (pending_space && !out.empty()) out.push_back(' ');
      pending_space = false;
      out.push_back(ascii_lower(c));
    } else {
      pending_space = true;
    }
  }
  return out;
}

bool text_eq_normalized(std::string_view a, std::string_view b) {
  return normalize_text(a) == normalize_text(b);
}

}  // namespace vesk::parser

namespace vesk::parser::roadmap {

std::string normalize_phase_number(std::string_view number) {
  std::string_view rest = number;
  if (std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    bool letters_only = true;
    for (std::size_t i = 0; i < dash; ++i) letters_only = letters_only && is_ascii_alpha(rest[i]);
    if (letters_only && dash + 1 < rest.size() && is_ascii_digit(rest[dash + 1])) rest.remove_prefix(dash + 1);
  }
  while (!rest.empty() && rest.front() == '0') rest.remove_prefix(1);
  rest = trim(rest);
  if (rest.empty()) return "0";
  std::string key(rest);
  for (char& c : key) c = ascii_lower(c);
  return key;
}

namespace {

// The length of the phase number at the start of `text`: digits, then any number of "." + digits groups; 0 when
// `text` does not begin with a digit. A dot not followed by a digit ends the number before it.
std::size_t leading_phase_number(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && is_ascii_digit(text[end])) ++end;
  if (end == 0) return 0;
  while (end + 1 < text.size() && text[end] == '.' && is_ascii_digit(text[end + 1])) {
    ++end;
    while (end < text.size() && is_ascii_digit(text[end])) ++end;
  }
  return end;
}

}  // namespace

std::string plan_phase_key(std::string_view value) {
  const std::size_t end = leading_phase_number(value);
  if (end > 0 && end + 1 < value.size() && value[end] == '-') return std::string(value.substr(0, end));
  return std::string(value);
}

std::optional<std::string> folder_phase_number(std::string_view folder_name) {
  const std::size_t end = leading_phase_number(folder_name);
  if (end == 0) return std::nullopt;
  if (end < folder_name.size()) {
    const char next = folder_name[end];
    if (is_ascii_alpha(next) || is_ascii_digit(next) || next == '.') return std::nullopt;
  }
  return std::string(folder_name.substr(0, end));
}

std::string phase_match_key(std::string_view number) {
  return normalize_phase_number(plan_phase_key(number));
}

std::vector<std::uint64_t> digit_runs(std::string_view text) {
  std::vector<std::uint64_t> values;
  std::size_t i = 0;
  while (i < text.size()) {
    if (!is_ascii_digit(text[i])) {
      ++i;
      continue;
    }
    std::uint64_t value = 0;
    bool fits = true;
    for (; i < text.size() && is_ascii_digit(text[i]); ++i) {
      const auto digit = static_cast<std::uint64_t>(text[i] - '0');
      if (value > (UINT64_MAX - digit) / 10) fits = false;
      if (fits) value = value * 10 + digit;
    }
    if (fits) values.push_back(value);
  }
  return values;
}

}  // namespace vesk::parser::roadmap
