// Ignore-file patterns with git's rules: one compiled `.gitignore`/`.ignore`/exclude file and git's wildmatch.
// Matching is byte-wise and case-sensitive, as git does it; the last matching line of a file wins. Which file
// beats which (deeper first, `.ignore` before the git sources) is the walk's business, not this file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vesk::scan::ignore {

enum class Match { None, Ignore, Whitelist };

// The work that matches may do, shared by many of them: run() calls, bytes of pattern and text stepped over,
// remembered cells. A match that runs out counts as no match, and so do the lines not tried after it.
struct MatchWork {
  std::size_t left = SIZE_MAX;
  bool ran_out = false;  // some match or line went without: what it would have decided is not known
};

// git's wildmatch with WM_PATHNAME: "*" and "?" never match "/", "**" between slashes (or at either end)
// matches any number of folders, "[...]" classes with "!"/"^", ranges and [:name:], "\" escapes one byte.
// A malformed class (no closing "]") never matches. Bounded whatever the pattern: a run of "**/" groups is
// matched as one, and a match that would nest past 1000 levels or take more than 2^20 steps counts as none.
bool wildmatch(std::string_view pattern, std::string_view text);
bool wildmatch(std::string_view pattern, std::string_view text, MatchWork& work);

// How many patterns, and how many bytes of pattern text, the ignore files along one path may hold in all. Real
// ignore files hold hundreds of lines, generated ones thousands; a file of millions of distinct lines costs
// memory and time on every folder below it and is refused whole.
struct Budget {
  std::size_t patterns = 100000;
  std::size_t bytes = std::size_t{8} << 20;
};

// One ignore file, compiled. Paths given to `matched` are relative to the folder the patterns are rooted at
// (the file's own folder; the repository root for info/exclude and the global excludes file), "/"-separated.
class PatternList {
 public:
  PatternList() = default;
  // Lines that cannot mean anything (empty after trimming) or are longer than 4096 bytes (no path is that long)
  // are dropped. None when the file holds more patterns or pattern bytes than `budget`: the parse stops at the
  // first pattern past it, so its cost is linear in the text read, whatever the file's size.
  static std::optional<PatternList> parse(std::string_view text, const Budget& budget = {});

  Match matched(std::string_view rel_path, bool is_dir) const;
  // The same within `work`: the glob lines not tried, or not finished, for want of it are passed over.
  Match matched(std::string_view rel_path, bool is_dir, MatchWork& work) const;
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // The bytes of pattern text held (each pattern as matched, without "!", anchoring and trailing "/").
  std::size_t text_bytes() const { return text_bytes_; }

 private:
  // Of the lines with one literal text: the last one, and the last one that also matches files (not "dir/").
  struct LastLiteral {
    std::int64_t any = -1;
    std::int64_t files = -1;
    bool any_negated = false;
    bool files_negated = false;
  };
  struct Glob {
    std::string glob;  // without "!", leading "/" and the trailing "/"
    std::uint32_t index = 0;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // held a "/" before its end: matched against the whole relative path
  };
  using Literals = std::unordered_map<std::string, LastLiteral>;
  static void note(Literals& map, std::string_view text, std::uint32_t index, bool negated, bool dir_only);

  // Patterns without glob characters, by their text, so a file of thousands of plain names stays cheap: one
  // entry per distinct name (basename patterns) or path (anchored ones); the glob lines in file order.
  Literals literal_names_;
  Literals literal_paths_;
  std::vector<Glob> globs_;
  std::size_t count_ = 0;
  std::size_t text_bytes_ = 0;
};

}  // namespace vesk::scan::ignore
