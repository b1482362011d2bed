// The process's launch arguments and the one the program knows, --autostart. The arguments come from
// /proc/self/cmdline, as the kernel recorded them, because GTK edits argv during its start.
#pragma once

#include <string>
#include <vector>

namespace vesk::app_main {

// The process's arguments, the program path included.
std::vector<std::string> process_arguments();

// True when any argument, the program path included, is exactly "--autostart" (whole argument, byte for byte,
// case-sensitive).
bool started_from_autostart(const std::vector<std::string>& args);
// The same over this process's arguments.
bool started_from_autostart();

}  // namespace vesk::app_main
