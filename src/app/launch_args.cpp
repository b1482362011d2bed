// Launch arguments: /proc/self/cmdline holds them NUL-terminated, one after the other.
#include "app/launch_args.h"

#include <fstream>
#include <iterator>
#include <string_view>
#include <utility>

namespace vesk::app_main {

// Splits at the NUL bytes. When the file cannot be opened the stream yields nothing, and the
// result is an empty list rather than an error.
std::vector<std::string> process_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::string current;
  for (char c : all) {
    if (c == '\0') {
      // Every NUL ends an argument, even an empty one: "a", NUL, NUL, "b", NUL gives "a", "" and
      // "b".
      args.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it is emptied before the next argument.
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) args.push_back(std::move(current));
  return args;
}

bool started_from_autostart(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (std::string_view(arg) == "--autostart") return true;
  }
  return false;
}

bool started_from_autostart() {
  return started_from_autostart(process_arguments());
}

}  // namespace vesk::app_main
