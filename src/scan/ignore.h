// Ignore-file patterns with git's rules: one compiled `.gitignore`/`.ignore`/exclude file and git's wildmatch.
// Matching is byte-wise and case-sensitive, as git does it; the last matching line of a file wins. Which file
// beats which (deeper first, `.ignore` before the git sources) is the walk's business, not this file's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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
//
// Each line is classified once, by what it tests: a literal name or path, an extension ("*.ext"), a prefix
// ("name*"), a suffix ("*name"), or anything ("*"), each looked up by the name's own text; only the rest are true
// wildcard lines, tried with wildmatch. A line "**/x" of one component x tests the name as "x" does, and a
// line "/x" tests only names at the top. Every line keeps its index, and the highest index that matches decides,
// whichever class it is in: exactly the last matching line, as git finds it by trying every line in turn.
class PatternList {
 public:
  PatternList() = default;
  // Lines that cannot mean anything (empty after trimming) or are longer than 4096 bytes (no path is that long)
  // are dropped. None when the file holds more patterns or pattern bytes than `budget`: the parse stops at the
  // first pattern past it, so its cost is linear in the text read, whatever the file's size.
  static std::optional<PatternList> parse(std::string_view text, const Budget& budget = {});
  // The same lines kept unclassified: every one, literal or not, is a wildcard line tried with wildmatch in turn.
  // The plain matcher that the classified lookups must agree with, for tests and benchmarks.
  static std::optional<PatternList> parse_unclassified(std::string_view text, const Budget& budget = {});

  Match matched(std::string_view rel_path, bool is_dir) const;
  // The same within `work`. Literal names and paths are looked up for free; each lookup of an extension, prefix or
  // suffix costs a step (more for a long text), and each wildcard line tried a step and what wildmatch does. What
  // goes untried for want of work is passed over, and `work.ran_out` says so.
  Match matched(std::string_view rel_path, bool is_dir, MatchWork& work) const;
  bool empty() const { return count_ == 0; }
  std::size_t size() const { return count_; }
  // The bytes of pattern text held (each pattern as matched, without "!", anchoring and trailing "/").
  std::size_t text_bytes() const { return text_bytes_; }

 private:
  // Of the lines that test one text the same way: the last one, and the last one that also matches files (not
  // "dir/"). Any two such lines match the same names, so only the last of them can decide.
  struct LastLine {
    std::int64_t any = -1;
    std::int64_t files = -1;
    bool any_negated = false;
    bool files_negated = false;
    void note(std::uint32_t index, bool negated, bool dir_only);
  };
  // The deciding line so far: the highest index that matched.
  struct Best {
    std::int64_t index = -1;
    bool negated = false;
    void take(const LastLine& line, bool is_dir);
  };
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  using Lines = std::unordered_map<std::string, LastLine, TextHash, std::equal_to<>>;
  // The lines that test one name against a fixed text, by how they test it.
  struct NameClasses {
    Lines exact;                              // "name"
    Lines extension;                          // "*.ext", "*.tar.gz": looked up at each "." of the name
    Lines prefix;                             // "name*": looked up by each prefix length held
    Lines suffix;                             // "*name", not starting with ".": by each suffix length held
    LastLine anything;                        // "*"
    std::vector<std::size_t> prefix_lengths;  // distinct, ascending
    std::vector<std::size_t> suffix_lengths;
    std::size_t longest_extension = 0;
    std::int64_t last_index = -1;  // of any line here: lookups that cannot beat the best so far are not made
    void find(std::string_view name, bool is_dir, Best& best, MatchWork& work) const;
  };
  struct Glob {
    std::string glob;  // without "!", leading "/" and the trailing "/"
    std::uint32_t index = 0;
    bool negated = false;
    bool dir_only = false;
    bool anchored = false;  // held a "/" before its end: matched against the whole relative path
    bool top_only = false;  // anchored, without any "/" or "**": can only match a path of one component
    // For a line of one component (no "/", no "**") whose every token after its last "*" reads one character:
    // that piece (from `tail_at`) must match the name's last `tail_width` characters, and a line without "*"
    // needs a name of exactly that many. A cheap test that every match passes, made before wildmatch.
    bool tail_known = false;
    bool starless = false;
    std::uint32_t tail_at = 0;
    std::uint32_t tail_width = 0;
  };
  static std::optional<PatternList> parse_lines(std::string_view text, const Budget& budget, bool classify);
  void add(std::string_view line, std::uint32_t index, bool negated, bool dir_only, bool anchored, bool classify);
  static bool add_to_class(NameClasses& classes, std::string_view segment, std::uint32_t index, bool negated,
                           bool dir_only);

  NameClasses names_;        // unanchored lines (and "**/x"): the folder's own name, at any depth
  NameClasses top_names_;    // "/x" lines: the name of a folder directly below the patterns' folder
  Lines paths_;              // anchored literal paths
  std::vector<Glob> globs_;  // the true wildcard lines, in file order
  std::size_t count_ = 0;
  std::size_t text_bytes_ = 0;
};

}  // namespace vesk::scan::ignore
