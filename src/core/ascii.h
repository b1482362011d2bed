// Character classes and case of the C locale, whatever locale the process runs in: GTK sets the user's at start-up,
// and in a single-byte locale (Latin-1, say) the C library's tests would take bytes above 0x7F for letters, so an
// ignore pattern or a config key would read differently from how git reads it and from one start to another.
#pragma once

namespace vesk::ascii {

constexpr bool is_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
constexpr bool is_upper(unsigned char c) {
  return c >= 'A' && c <= 'Z';
}
constexpr bool is_lower(unsigned char c) {
  return c >= 'a' && c <= 'z';
}
constexpr bool is_alpha(unsigned char c) {
  return is_upper(c) || is_lower(c);
}
constexpr bool is_alnum(unsigned char c) {
  return is_alpha(c) || is_digit(c);
}
constexpr bool is_xdigit(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
constexpr bool is_space(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}
constexpr bool is_cntrl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}
constexpr bool is_print(unsigned char c) {
  return c >= 0x20 && c < 0x7F;
}
constexpr bool is_graph(unsigned char c) {
  return c > 0x20 && c < 0x7F;
}
constexpr bool is_punct(unsigned char c) {
  return is_graph(c) && !is_alnum(c);
}
constexpr char to_lower(char c) {
  return is_upper(static_cast<unsigned char>(c)) ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace vesk::ascii
