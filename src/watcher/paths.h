// The watcher's path rules: component-wise equality and prefix ("/" and "\" both separate; empty and "."
// components do not count; names compare exactly, case-sensitive), and the log-file extension test.
#pragma once

#include <filesystem>
#include <string_view>

namespace vesk::watcher {

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);
// True when `path` equals `root` or lies below it, comparing components.
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& root);
// The final component is exactly ".planning".
bool is_planning_folder(const std::filesystem::path& path);
// The text after the last "." of the final component is exactly "jsonl"; a name whose only "." is its first
// character has no extension.
bool has_jsonl_extension(const std::filesystem::path& path);

}  // namespace vesk::watcher
