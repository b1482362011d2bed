// Unicode White_Space trimming, shared by the settings (scan roots) and the project repository (the next
// command). Decodes UTF-8 at the two ends only; a byte sequence that is not valid UTF-8 stops the trim there.
#pragma once

#include <string_view>

namespace vesk::store {

// The code points with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// `text` without leading and trailing White_Space characters.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace vesk::store
