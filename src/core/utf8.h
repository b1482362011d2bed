// UTF-8 validity, shared by the JSON reader (kept strings must be text) and the scanner (folder and file names
// are bytes on Linux; a name that is not UTF-8 text gets the scan rules' fallbacks).
#pragma once

#include <string_view>

namespace vesk::utf8 {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid(std::string_view bytes);

}  // namespace vesk::utf8
