// Test helpers: a temporary folder removed at the end of the test, and make_tree() to lay out small file trees.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "support/realdata.h"

namespace vesk::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view rel) const { return path_ / rel; }

 private:
  std::filesystem::path path_;
};

// Writes each (relative path, content) pair under `root`, creating folders as needed.
void make_tree(const std::filesystem::path& root,
               std::initializer_list<std::pair<std::string_view, std::string_view>> files);
void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);

}  // namespace vesk::testing
