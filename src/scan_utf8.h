// UTF-8 validity as the scanner needs it: folder and file names are bytes on Linux, and a name that is not
// UTF-8 text gets the fallbacks the scan rules give it (not hidden, not a plan file, the name "project").
#pragma once

#include <string_view>

namespace vesk::scan_service {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

}  // namespace vesk::scan_service
