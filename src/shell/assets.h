// The front end's files, compiled into the executable at build time (embed_assets.py writes the table), and the
// lookup the custom scheme serves them from. Entries are sorted by path; the lookup is an exact match.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vesk::shell {

struct AssetEntry {
  std::string_view path;  // "/index.html", "/assets/index-1a2b.js"
  const unsigned char* data;
  std::size_t size;

  std::string_view bytes() const { return {reinterpret_cast<const char*>(data), size}; }
};

// The generated table (sorted by path, byte order).
std::span<const AssetEntry> embedded_assets();

// The entry whose path is exactly `path`, or null.
const AssetEntry* find_asset(std::span<const AssetEntry> table, std::string_view path);

// The MIME type served for a file, from its extension ("application/octet-stream" when unknown).
std::string_view mime_type_for(std::string_view path);

}  // namespace vesk::shell
