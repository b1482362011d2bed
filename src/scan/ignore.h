// Ignore-file patterns with git's rules: one compiled `.gitignore`/`.ignore`/exclude file and git's wildmatch.
// Matching is byte-wise and case-sensitive, as git does it; the last matching line of a file wins. Which file
// beats which (deeper first, `.ignore` before the git sources) is the walk's business, not this file's.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::scan::ignore {

enum class Match { None, Ignore, Whitelist };

// git's wildmatch with WM_PATHNAME: "*" and "?" never match "/", "**" between slashes (or at either end)
// matches any number of folders, "[...]" classes with "!"/"^", ranges and [:name:], "\" escapes one byte.
// A malformed class (no closing "]") never matches. Bounded whatever the pattern: a run of "**/" groups is
// matched as one, and a match that would nest past 1000 levels or take more than 2^20 steps counts as none.
bool wildmatch(std::string_view pattern, std::string_view text);

// One ignore file, compiled. Paths given to `matched` are relative to the folder the patterns are rooted at
// (the file's own folder; the repository root for info/exclude and the global excludes file), "/"-separated.
class PatternList {
 public:
  PatternList() = default;
  // Never fails: lines that cannot mean anything (empty after trimming) or are longer than 4096 bytes (no path
  // is that long) are dropped.
  static PatternList parse(std::string_view text);

  Match matched(std::string_view rel_path, bool is_dir) const;
  bool empty() const { return patterns_.empty(); }
  std::size_t size() const { return patterns_.size(); }

 private:
  struct Pattern {
    std::string glob;  // without "!", leading "/" and the trailing "/"
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // held a "/" before its end: matched against the whole relative path
  };
  void add(Pattern pattern);
  bool applies(const Pattern& p, std::string_view rel_path, std::string_view basename, bool is_dir) const;

  std::vector<Pattern> patterns_;
  // Patterns without glob characters, by their text, so a file of thousands of plain names stays cheap:
  // indexes of the basename patterns and of the anchored ones, each list ascending.
  std::unordered_map<std::string, std::vector<std::uint32_t>> literal_names_;
  std::unordered_map<std::string, std::vector<std::uint32_t>> literal_paths_;
  std::vector<std::uint32_t> globs_;  // ascending
};

}  // namespace vesk::scan::ignore
