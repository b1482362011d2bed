// Project identity: a stable id (slug of the folder name, "-", eight hex digits of the canonical path's
// FNV-1a hash) and a display name, both from the project folder alone, so a moved or renamed folder is a
// new project. A folder that no longer exists is hashed by its path as given, which keeps the refresh of a
// deleted project pointing at some id rather than failing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "scan/candidate.h"

namespace vesk::scan {

// ASCII letters lower-cased, ASCII letters and digits kept, every other character (one per Unicode scalar
// value) a hyphen; hyphens trimmed from both ends (inner runs stay); "project" when nothing is left.
// `name_source` is valid UTF-8.
std::string project_slug(std::string_view name_source);

// The name source with every "-" and "_" turned into one space; nothing else changes.
std::string project_display_name(std::string_view name_source);

// Low 32 bits of 64-bit FNV-1a over the bytes.
std::uint32_t fnv1a_low32(std::string_view bytes);

// Reads the file system once (the canonical path). Cannot fail.
ProjectIdentity project_identity(const ProjectCandidate& candidate);

}  // namespace vesk::scan
