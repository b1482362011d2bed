// The ignore-pattern matcher: git's wildmatch cases and the line syntax of ignore files.
#include "scan/ignore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace vesk::scan::ignore {
namespace {

TEST(Wildmatch, FollowsGitRules) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  };
  // A closing bracket that comes first in a class is a member and not the end of the class. "[]-]"
  // therefore holds "]" and "-", which is why "a]b" and "a-b" match and "aab" does not. A class
  // takes exactly one character: the five in the "f...r" row take "o", "o", "-", "b" and "a" of
  // "foo-bar".
  const Case cases[] = {
      {"foo", "foo", true},
      {"bar", "foo", false},
      {"???", "foo", true},
      {"??", "foo", false},
      {"*", "foo", true},
      {"f*", "foo", true},
      {"*f", "foo", false},
      {"*foo*", "foo", true},
      {"*ob*a*r*", "foobar", true},
      {"*ab", "aaaaaaabababab", true},
      {"foo\\*", "foo*", true},
      {"foo\\*bar", "foobar", false},
      {"f\\\\oo", "f\\oo", true},
      {"*[al]?", "ball", true},
      {"[ten]", "ten", false},
      {"**[!te]", "ten", true},
      {"**[!ten]", "ten", false},
      {"t[a-g]n", "ten", true},
      {"t[!a-g]n", "ten", false},
      {"t[!a-g]n", "ton", true},
      {"t[^a-g]n", "ton", true},
      {"a[]]b", "a]b", true},
      {"a[]-]b", "a-b", true},
      {"a[]-]b", "a]b", true},
      {"a[]-]b", "aab", false},
      {"a[]a-]b", "aab", true},
      {"]", "]", true},
      // "*", "?" and classes never cross a slash; "**" between slashes does.
      {"foo*bar", "foo/baz/bar", false},
      {"foo**bar", "foo/baz/bar", false},
      {"foo**bar", "foobazbar", true},
      {"foo/**/bar", "foo/baz/bar", true},
      {"foo/**/**/bar", "foo/baz/bar", true},
      {"foo/**/bar", "foo/b/a/z/bar", true},
      {"foo/**/bar", "foo/bar", true},
      {"foo/**/**/bar", "foo/bar", true},
      {"foo?bar", "foo/bar", false},
      {"foo[/]bar", "foo/bar", false},
      {"foo[^a-z]bar", "foo/bar", false},
      {"f[^eiu][^eiu][^eiu][^eiu][^eiu]r", "foo-bar", true},
      {"**/foo", "foo", true},
      {"**/foo", "XXX/foo", true},
      {"**/foo", "bar/baz/foo", true},
      {"*/foo", "bar/baz/foo", false},
      {"**/bar*", "foo/bar/baz", false},
      {"**/bar/*", "deep/foo/bar/baz", true},
      {"**/bar/*", "deep/foo/bar/baz/", false},
      {"**/bar/**", "deep/foo/bar/baz/", true},
      {"**/bar/*", "deep/foo/bar", false},
      {"*/bar/**", "foo/bar/baz/x", true},
      {"*/bar/**", "deep/foo/bar/baz/x", false},
      {"**/bar/*/*", "deep/foo/bar/baz/x", true},
      {"a/**", "a/x/y", true},
      {"a/**", "a", false},
      {"abc/*", "abc/def/ghi", false},
      {"[[:alpha:]][[:digit:]][[:upper:]]", "a1B", true},
      {"[[:digit:][:upper:][:space:]]", "a", false},
      {"[[:digit:][:upper:][:space:]]", "A", true},
      {"[[:xdigit:]]", "5", true},
      {"[a-c[:digit:]x-z]", "5", true},
      {"[a-c[:digit:]x-z]", "q", false},
      {"[[:digit:][:upper:][:spaci:]]", "1", false},  // unknown class: never matches
      {"[!", "a", false},                             // no closing bracket: never matches
      {"a[", "a[", false},
      {"-*-*-*-*-*-*-12-*-*-*-m-*-*-*", "-adobe-courier-bold-o-normal--12-120-75-75-m-70-iso8859-1", true},
      {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal//12/120/75/75/m/70/iso8859/1", true},
      {"XXX/*/*/*/*/*/*/12/*/*/*/m/*/*/*", "XXX/adobe/courier/bold/o/normal//12/120/75/75/X/70/iso8859/1", false},
      {"**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txt", true},
      {"**/*a*b*g*n*t", "abcd/abcdefg/abcdefghijk/abcdefghijklmnop.txtz", false},
      {"Foo", "foo", false},  // case-sensitive
  };
  // A failing row does not stop the loop, and as rows carry no name the message prints the pattern
  // and the text instead.
  for (const auto& c : cases) EXPECT_EQ(wildmatch(c.pattern, c.text), c.match) << c.pattern << " vs " << c.text;
}

TEST(Wildmatch, DeepDoubleStarPatternsStayExactAndFinish) {
  std::string deep;
  for (int i = 0; i < 60; ++i) deep += "a/";
  std::string pattern;
  // Twelve groups can be laid over sixty folders in about 1.4 trillion ways (60 choose 12). A
  // pattern that fails only at its last component makes a plain backtracking matcher rule out all
  // of them.
  for (int i = 0; i < 12; ++i) pattern += "**/a/";
  // Without remembering partial results these take longer than any test run; with them, microseconds.
  EXPECT_FALSE(wildmatch(pattern + "**/c", deep + "b"));
  EXPECT_TRUE(wildmatch(pattern + "**/b", deep + "b"));
  EXPECT_TRUE(wildmatch(pattern + "b", deep + "b"));
  // Each group uses up one folder, so this pattern needs at least fourteen folders and the text
  // has two.
  EXPECT_FALSE(wildmatch(pattern + "*/*/b", "a/a/b"));
  // The same blow-up can happen inside a single path component, where only single stars are at
  // work.
  EXPECT_TRUE(wildmatch("*a*a*a*a*a*a*a*a*a*a*a*a*", std::string(300, 'a')));
}

// Ignore files come from repositories nobody here wrote. A run of "**/" groups is one group (the same matches,
// without one nesting level per group), and nothing in a pattern makes the matcher nest or work without bound.
TEST(Wildmatch, HostilePatternsFinishWithoutNestingPerGroup) {
  auto repeat = [](std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
  };
  // This is 180,000 characters of pattern. They go straight to wildmatch, so the length limit that
  // PatternList::parse puts on a line does not shorten them, and the matcher itself has to cope.
  const std::string groups = repeat("**/", 60000);
  struct Case {
    std::string pattern;
    std::string text;
    bool match;
  };
  // The rows that must fail cost the most, since no early success ends the search. 3,000 groups
  // that each need an "a" folder cannot fit into 200 folders, and 500 times "*a" followed by "b"
  // cannot match a text without a "b". The "a/" rows check that folding the groups into one leaves
  // the fixed part in front of them in force.
  const Case cases[] = {
      {groups + "x", "x", true},
      {groups + "x", "a/b/c/x", true},
      {groups + "x", "a/b/c/y", false},
      {"a/" + groups + "x", "a/x", true},
      {"a/" + groups + "x", "b/x", false},
      {"a/" + repeat("**/", 1000) + "**", "a/b/c", true},
      {repeat("**/a/", 3000) + "b", repeat("a/", 200) + "b", false},  // more groups than folders
      {repeat("*a", 500), std::string(1000, 'a'), true},
      {repeat("*a", 500) + "b", std::string(1000, 'a'), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildmatch(c.pattern, c.text), c.match) << c.pattern.substr(0, 20) << "… vs " << c.text.substr(0, 20);
  // A line longer than any path is not a rule: it is dropped, and the rest of the file still counts.
  const PatternList list = *PatternList::parse(repeat("**/", 20000) + "x\nkeep\n" + std::string(5000, 'k') + "\n");
  // Of the three lines, the first is 60,001 bytes long and the last 5,000, so "keep" is the one
  // that is left.
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.matched("a/keep", true), Match::Ignore);
  // The overlong first line would have matched this path, so None shows that it was dropped and
  // not cut down to something shorter.
  EXPECT_EQ(list.matched("a/x", true), Match::None);
}

// Matches can share a limit on their work: one that runs out counts as no match and says so, and every wildcard
// line tried costs a step, so many cheap lines run out too; literal lines need no work at all, and an extension,
// prefix or suffix line costs one lookup of the name.
TEST(Wildmatch, SharedWorkRunsOutAndCountsAsNoMatch) {
  struct Case {
    std::string pattern;
    std::string text;
    std::size_t left;
    bool match;
    // Kept apart from the verdict because a plain false does not tell "does not match" from "gave
    // up".
    bool ran_out;
    bool unlimited;  // the verdict without a limit
  };
  const std::string deep = [] {
    std::string path;
    for (int i = 0; i < 300; ++i) path += "aa/";
    return path + "b";
  }();
  std::string slow;
  // The 800 wildcard groups followed by "c" can never match a path that ends in "b", so a limit of
  // 1000 is used up before that is settled. Without a limit the answer is the same false, but
  // reached by finishing the search.
  for (int i = 0; i < 800; ++i) slow += "**/*?";
  const Case cases[] = {
      {"*.log", "build.log", 1000, true, false, true}, {"*.log", "build.log", 3, false, true, true},
      {slow + "c", deep, 1000, false, true, false},    {"**/b", deep, 100000, true, false, true},
      {"**/b", deep, 100, false, true, true},
  };
  for (const auto& c : cases) {
    // The matcher draws its steps from this object and records in it that they ran out, so each
    // row needs a fresh one; a used one would carry the spent steps and the flag into the next
    // row.
    MatchWork work{c.left};
    EXPECT_EQ(wildmatch(c.pattern, c.text, work), c.match) << c.pattern.substr(0, 20) << " " << c.left;
    EXPECT_EQ(work.ran_out, c.ran_out) << c.pattern.substr(0, 20) << " " << c.left;
    // Work may only be used up. A counter that slipped below zero and wrapped round would come out
    // larger than the starting value and fail here.
    EXPECT_LE(work.left, c.left);
    EXPECT_EQ(wildmatch(c.pattern, c.text), c.unlimited) << c.pattern.substr(0, 20);
  }
  const PatternList list = *PatternList::parse("name\na?\nb?\nc?\n");
  // The three globs come after "name" in the file, so any of them would overrule it if it matched.
  // With no steps left they are skipped, and ran_out has to say so even though a verdict was
  // found.
  MatchWork none{0};
  EXPECT_EQ(list.matched("name", true, none), Match::Ignore);  // the literal line decides, the globs went untried
  EXPECT_TRUE(none.ran_out);
  // Each wildcard line tried costs at least one step, so two steps do not cover three globs. "a1"
  // does match "a?", but the verdict is None because the work ended first.
  MatchWork little{2};
  EXPECT_EQ(list.matched("a1", true, little), Match::None);
  EXPECT_TRUE(little.ran_out);
  MatchWork enough{1000};
  EXPECT_EQ(list.matched("a1", true, enough), Match::Ignore);
  EXPECT_FALSE(enough.ran_out);

  // A thousand extension, prefix and suffix lines cost a lookup per "." of the name and per length held.
  std::string classified;
  // A thousand different extensions show that the price does not grow with the number of lines:
  // the limits in the rows below are at most 3.
  for (int i = 0; i < 1000; ++i) classified += "*.e" + std::to_string(i) + "\n";
  classified += "pre*\n*~\n";
  const PatternList lookups = *PatternList::parse(classified);
  struct Lookup {
    const char* path;
    std::size_t left;
    Match match;
    bool ran_out;
  };
  // The file holds one prefix length ("pre") and one suffix length ("~"). "x.e999" has one dot, so
  // it costs 1 + 1 + 1 = 3 lookups; "prefix", "notes~" and "plain" have no dot and cost 2. With
  // one step less, "notes~" finds nothing and reports running out, while "plain" with its full 2
  // is a true None.
  for (const auto& c : {Lookup{"src/x.e999", 3, Match::Ignore, false}, Lookup{"prefix", 2, Match::Ignore, false},
                        Lookup{"notes~", 2, Match::Ignore, false}, Lookup{"x.e999", 0, Match::None, true},
                        Lookup{"notes~", 1, Match::None, true}, Lookup{"plain", 2, Match::None, false}}) {
    MatchWork work{c.left};
    EXPECT_EQ(lookups.matched(c.path, true, work), c.match) << c.path;
    EXPECT_EQ(work.ran_out, c.ran_out) << c.path;
  }
}

TEST(PatternList, LineSyntax) {
  struct Case {
    const char* file;
    const char* path;
    bool is_dir;
    // Whitelist means that the deciding line was negated, None that no line matched at all. The
    // two must stay apart, because None leaves the question open and Whitelist answers it.
    Match expected;
  };
  // A slash at the front or in the middle ties a line to the top folder, but one at the end does
  // not: "build/" still finds "x/build", while "a/b" does not find "x/a/b". The end slash limits
  // the line to folders instead, so the same "foo/" ignores a folder "foo" and passes over a file
  // of that name.
  const Case cases[] = {
      {"foo\n", "foo", true, Match::Ignore},
      {"foo\n", "a/b/foo", false, Match::Ignore},  // no slash: any level
      {"/foo\n", "foo", true, Match::Ignore},
      {"/foo\n", "a/foo", true, Match::None},  // leading slash anchors
      {"a/b\n", "a/b", true, Match::Ignore},
      {"a/b\n", "x/a/b", true, Match::None},  // a middle slash anchors too
      {"foo/\n", "foo", true, Match::Ignore},
      {"foo/\n", "foo", false, Match::None},  // folders only
      {"build/\nfoo\n", "x/build", true, Match::Ignore},
      {"*.log\n!keep.log\n", "keep.log", false, Match::Whitelist},
      {"!keep.log\n*.log\n", "keep.log", false, Match::Ignore},  // the last matching line decides
      {"node_modules\n!node_modules\nnode_modules/\n", "node_modules", true, Match::Ignore},
      {"node_modules/\n!node_modules\n", "node_modules", true, Match::Whitelist},
      {"x/\nx\n!x/\n", "x", false, Match::Ignore},  // a folder-only line is passed over for files
      {"\\!important\n", "!important", true, Match::Ignore},
      {"\\#hash\n", "#hash", true, Match::Ignore},
      {"#hash\n", "#hash", true, Match::None},
      {"foo\\ \n", "foo ", true, Match::Ignore},
      {"foo   \n", "foo", true, Match::Ignore},
      {"foo\r\nbar\r\n", "bar", true, Match::Ignore},
      {"\xEF\xBB\xBF"
       "foo\n",
       "foo", true, Match::Ignore},
      {"**/node_modules\n", "a/b/node_modules", true, Match::Ignore},
      {"doc/**/gen\n", "doc/gen", true, Match::Ignore},
      {"doc/**/gen\n", "doc/a/b/gen", true, Match::Ignore},
      {"doc/**\n", "doc", true, Match::None},
      {"doc/**\n", "doc/x", true, Match::Ignore},
      {"*\n!*/\n", "src", true, Match::Whitelist},
      {"\n\n   \n/\n!\n", "anything", true, Match::None},  // lines with nothing left add nothing
      {"foo//\n", "foo", true, Match::None},               // git keeps the second slash: never matches
      {"[abc\n", "a", true, Match::None},
  };
  for (const auto& c : cases) {
    // parse returns nothing for a file over its budget, and dereferencing that would be undefined.
    // These files are a few short lines, well within the default.
    const PatternList list = *PatternList::parse(c.file);
    EXPECT_EQ(list.matched(c.path, c.is_dir), c.expected) << "file " << c.file << " path " << c.path;
  }
}

// Every line is sorted into a class once (literal name or path, extension, prefix, suffix, anything, true
// wildcard), and the last matching line across all of them decides. The same files read unclassified, every line
// tried in turn with wildmatch, must decide the same for every path, folder or file.
TEST(PatternList, ClassifiedLinesDecideAsTryingEveryLine) {
  struct Case {
    const char* name;
    // A std::string and not a plain pointer, because one row contains NUL bytes. Built from a
    // pointer it would end at the first NUL and keep 4 of its 14 bytes, so that row passes its
    // length.
    std::string file;
    std::vector<std::pair<const char*, Match>> folders;  // a few verdicts spelled out; every path is compared
  };
  // In the extensions row, "a.tar.gz" matches both "!*.gz" and the later "*.tar.gz", so the later
  // line makes it Ignore, while "a.gz" matches the first alone and is Whitelist. In the next row
  // "build-keep" matches the prefix line "build*" and then the suffix line "!*-keep", so the
  // winner has to be picked by line order across classes and not within one.
  const Case cases[] = {
      {"each class alone",
       "*.log\n*.tar.gz\nnpm-debug*\n*~\n*\n",
       {{"a/x.log", Match::Ignore}, {"anything", Match::Ignore}}},
      {"extensions: several dots, only the name's own tail, case kept",
       "!*.gz\n*.tar.gz\n*.LOG\n",
       {{"a.tar.gz", Match::Ignore},
        {"a.gz", Match::Whitelist},
        {"x.log", Match::None},
        {"x.LOG", Match::Ignore},
        {".gz", Match::Whitelist},
        {".tar.gz", Match::Ignore},
        {"tar.gz/x", Match::None},
        {"a.tar.gzip", Match::None}}},
      {"negation crossing classes, both ways",
       "*.log\n!keep.log\nbuild*\n!*-keep\nkeep-*\n!keep-this\n",
       {{"keep.log", Match::Whitelist},
        {"x.log", Match::Ignore},
        {"build-keep", Match::Whitelist},
        {"keep-this", Match::Whitelist},
        {"keep-that", Match::Ignore}}},
      {"a later class line beats an earlier literal, and the other way round",
       "!keep.log\n*.log\nbuild\n!b*\nx*\n!x?z\n",
       {{"keep.log", Match::Ignore}, {"build", Match::Whitelist}, {"xyz", Match::Whitelist}, {"xy", Match::Ignore}}},
      {"folders only, in every class",
       "*.d/\nout*/\n*-cache/\nplain/\n[Dd]ebug/\n!*.d\n",
       {{"x.d", Match::Whitelist}, {"out1", Match::Ignore}, {"a-cache", Match::Ignore}, {"Debug", Match::Ignore}}},
      {"anchored lines only at the top",
       "/*.log\n/tmp*\n/site\n/*~\n/[Ll]ogs\n/**\n!/**/x\n",
       {{"a.log", Match::Ignore}, {"d/a.log", Match::Ignore}, {"d/x", Match::Whitelist}}},
      {"anchored lines of one component",
       "/*.log\n/tmp*\n/site\n/*~\n/[Ll]ogs\n",
       {{"a.log", Match::Ignore},
        {"d/a.log", Match::None},
        {"tmp1", Match::Ignore},
        {"d/tmp1", Match::None},
        {"Logs", Match::Ignore},
        {"d/Logs", Match::None}}},
      {"**/ forms of one component",
       "**/*.log\n**/node_modules\n**/**/cache*\n**/*~\n**/[Bb]in\n**/*\n!**/keep\n",
       {{"a/b/c.log", Match::Ignore}, {"keep", Match::Whitelist}, {"a/keep", Match::Whitelist}}},
      {"**/ forms that stay wildcards (\"**/\" is \"**\" for folders)",
       "**/\n**/a/b\n**/a**\n**/*/x\nd/**\n",
       {{"d", Match::Ignore}, {"d/e", Match::Ignore}, {"q/a/b", Match::Ignore}, {"a/x", Match::Ignore}}},
      {"paths: literal, escaped, with wildcards",
       "a/b\ndocs/_build/\n/x/y\nsrc/*.gen\nsrc/\\*lit\n!a/b\na\\/c\n",
       {{"a/b", Match::Whitelist},
        {"docs/_build", Match::Ignore},
        {"src/x.gen", Match::Ignore},
        {"src/*lit", Match::Ignore},
        {"src/xlit", Match::None},
        {"a/c", Match::Ignore}}},
      {"escapes: literal stars, marks, a lone backslash at the end",
       "\\*.log\n\\!important\n\\#hash\nfoo\\*\n\\*bar\nodd\\\nback\\\\slash\nq\\?\n",
       {{"*.log", Match::Ignore},
        {"x.log", Match::None},
        {"!important", Match::Ignore},
        {"#hash", Match::Ignore},
        {"foo*", Match::Ignore},
        {"foox", Match::None},
        {"*bar", Match::Ignore},
        {"xbar", Match::None},
        {"odd", Match::None},
        {"back\\slash", Match::Ignore},
        {"q?", Match::Ignore},
        {"qx", Match::None}}},
      {"trailing spaces: trimmed unless escaped",
       "a   \nb\\ \n*.x  \npre\\ *\n",
       {{"a", Match::Ignore},
        {"b ", Match::Ignore},
        {"b", Match::None},
        {"y.x", Match::Ignore},
        {"pre 1", Match::Ignore}}},
      {"stars that are not one class",
       "a*b\n**c\nd**\n*e*\n*.py[cod]\n*.sw?\n[._]*.s[a-v][a-z]\n*[Mm]od\n",
       {{"axb", Match::Ignore},
        {"xc", Match::Ignore},
        {"dx", Match::Ignore},
        {"xex", Match::Ignore},
        {"a.pyc", Match::Ignore},
        {".x.swp", Match::Ignore},
        {"xMod", Match::Ignore}}},
      {"a NUL ends the pattern",
       std::string("*.lo\0g\nkeep\0x\n", 14),
       {{"a.lo", Match::Ignore}, {"a.log", Match::None}, {"keep", Match::Ignore}}},
      {"wildcard lines read from their end first, plain classes or not",
       "*[Mm]od\n*?\n[Dd]ebug\n!*[]]x\n*[!]x]\n*\\*\n*[*]\n*[a-]\n*[[:alpha:]]1\nq*\\\n!?\n*[!a-c]?\n*.[ch]\n"
       "/[Ll]ogs?\n/*[0-9]\n!/x*[0-9]\n",
       {{"xMod", Match::Ignore},
        {"Debug", Match::Ignore},
        {"a", Match::Whitelist},
        {"x7", Match::Whitelist},
        {"d/x7", Match::Ignore},
        {"y7", Match::Ignore}}},
      {"the same text in several classes, last one wins",
       "x.log\n*.log\n!x.log\nx*\n!*g\n",
       {{"x.log", Match::Whitelist}, {"y.log", Match::Whitelist}, {"xa", Match::Ignore}}},
  };
  // Every file is tried against the whole list, so a path added for one row also probes the
  // others. Near misses stand beside hits: "foox" next to "foo*" shows whether an escaped star was
  // still treated as a wildcard.
  const char* paths[] = {
      "a",      "a.gz",       ".tar.gz",     "b",         "b ",        "x.log",        "a/x.log",
      "x.LOG",  "keep.log",   "d/keep.log",  "a.tar.gz",  ".gz",       "tar.gz/x",     "a.tar.gzip",
      "build",  "build-keep", "keep-this",   "keep-that", "keep",      "a/keep",       "xyz",
      "xy",     "x.d",        "out1",        "a-cache",   "Debug",     "debug",        "plain",
      "a.log",  "d/a.log",    "tmp1",        "d/tmp1",    "site",      "d/site",       "Logs",
      "d/Logs", "notes~",     "d/notes~",    "d/x",       "a/b/c.log", "node_modules", "a/node_modules/b",
      "cache1", "q/cache1",   "bin",         "q/Bin",     "d",         "d/e",          "q/a/b",
      "a/x",    "a/b",        "docs/_build", "src/x.gen", "src/*lit",  "src/xlit",     "a/c",
      "*.log",  "!important", "#hash",       "foo*",      "foox",      "*bar",         "xbar",
      "odd",    "odd\\",      "back\\slash", "q?",        "qx",        "y.x",          "pre 1",
      "axb",    "xc",         "dx",          "xex",       "a.pyc",     ".x.swp",       "xMod",
      "a.lo",   "x",          "xa",          "y.log",     "..",        "a.",           ".",
      "mod",    "Debugx",     "]x",          "a]x",       "y*",        "z*",           "a-",
      "x1",     "q\\",        "x7",          "d/x7",      "y7",        "Logs1",        "d/Logs1",
      "x.c",    "xy.h",       "ab"};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const PatternList classified = *PatternList::parse(c.file);
    const PatternList plain = *PatternList::parse_unclassified(c.file);
    // Both readings must keep and drop the same lines; if one lost a line, the verdicts below
    // would differ for a reason that has nothing to do with classes.
    ASSERT_EQ(classified.size(), plain.size());
    // Comparing the two readings cannot reveal a mistake they share, so these verdicts are written
    // out and checked against both.
    for (const auto& [path, expected] : c.folders) {
      EXPECT_EQ(classified.matched(path, true), expected) << path;
      EXPECT_EQ(plain.matched(path, true), expected) << path;
    }
    for (const char* path : paths)
      for (bool is_dir : {true, false})
        EXPECT_EQ(classified.matched(path, is_dir), plain.matched(path, is_dir)) << path << (is_dir ? "/" : "");
  }
}

// The same comparison over many small files made of the shapes above, with negations and folder-only marks
// scattered, against paths made of the same pieces.
TEST(PatternList, ClassifiedLinesDecideAsTryingEveryLineOnGeneratedFiles) {
  // Pieces are joined without regard to sense, so they also form shapes nobody would write: "*"
  // and "*.b" give "**.b", "[a" may never be closed, and a final "\\" or " " tests the handling of
  // line ends.
  const char* pieces[] = {"a",   "b",    "ab",   "a.b",  "*",     "*.b",   "a*",          "*b",  "**/", "/",
                          "?",   "[ab]", "\\*",  ".b",   "b.b.b", "*.a.b", "**",          "a/",  "\\",  " ",
                          "*a*", "c",    "[!a]", "[]a]", "[a-b]", "[*]",   "[[:alpha:]]", "[!]", "[a",  "[^b]"};
  const char* names[] = {"a", "b", "ab", "a.b", ".b", "b.b.b", "ba", "abb", "c.a.b", "*", "a b", "c", "]", "[a", "-"};
  // The fixed start value makes every run build the same files, so a failure can be reproduced.
  std::uint64_t state = 42;
  auto next = [&state](std::size_t n) {
    // The unsigned multiplication wraps modulo 2^64, which is well defined. The low bits of such a
    // generator repeat after short periods, so the result is taken from the upper 31.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  };
  std::vector<std::string> paths;
  // Fifteen names alone and in pairs give 15 + 15 * 15 = 240 paths. Asked as folder and as file
  // against 10,000 files, that makes 4.8 million comparisons, so paths and files are kept short.
  for (const char* x : names) {
    paths.emplace_back(x);
    for (const char* y : names) paths.push_back(std::string(x) + "/" + y);
  }
  for (int file = 0; file < 10000; ++file) {
    std::string text;
    // next() is drawn once in the loop head, giving one to six lines of one to three pieces. About
    // a quarter of the lines are negated and a quarter get an extra end slash, so several lines
    // often compete for one path.
    for (std::size_t line = 1 + next(6); line > 0; --line) {
      if (next(4) == 0) text += "!";
      for (std::size_t piece = 1 + next(3); piece > 0; --piece) text += pieces[next(std::size(pieces))];
      if (next(4) == 0) text += "/";
      text += "\n";
    }
    const PatternList classified = *PatternList::parse(text);
    const PatternList plain = *PatternList::parse_unclassified(text);
    // The first difference ends the test and prints the whole generated file, which is enough to
    // turn it into a named row of the test above.
    for (const auto& path : paths)
      for (bool is_dir : {true, false})
        ASSERT_EQ(classified.matched(path, is_dir), plain.matched(path, is_dir))
            << "file:\n"
            << text << "path " << path << (is_dir ? "/" : "");
  }
}

TEST(PatternList, ManyPlainNamesStayExact) {
  std::string file;
  for (int i = 0; i < 10000; ++i) file += "name" + std::to_string(i) + "\n";
  // These come last, so "!name42" overrules the earlier "name42", and the "*.tmp" line has to be
  // found although thousands of literal names surround it.
  file += "!name42\n*.tmp\n";
  const PatternList list = *PatternList::parse(file);
  EXPECT_EQ(list.size(), 10002u);
  EXPECT_EQ(list.matched("a/name9999", true), Match::Ignore);
  EXPECT_EQ(list.matched("name42", true), Match::Whitelist);
  EXPECT_EQ(list.matched("x.tmp", true), Match::Ignore);
  // The names end at "name9999", but "name1000" is a beginning of this one, so a lookup that
  // compared only the start of a name would wrongly ignore it.
  EXPECT_EQ(list.matched("name10000", true), Match::None);
}

// A file holds at most the budget's patterns and pattern bytes; past either it is refused whole, and the parse
// stops at the first pattern past it, so a file of millions of distinct lines costs what the budget allows.
TEST(PatternList, AFileOverTheBudgetIsRefusedWhole) {
  std::string many;  // distinct short lines, just under 16 MiB
  // The size is checked before a line is added, so the last line may pass the mark by its own
  // length. Lines here reach 9 bytes, and the margin of 16 keeps the text below 16 MiB.
  for (std::size_t i = 0; many.size() < (std::size_t{16} << 20) - 16; ++i) many += "x" + std::to_string(i) + "\n";
  struct Case {
    const char* name;
    std::string text;
    Budget budget;
    std::optional<std::size_t> patterns;  // none: refused
  };
  // Budget takes the number of patterns first, then their bytes. Only the bare text is counted:
  // "abc" and "!/de/" cost 3 + 2 = 5, without the mark and the outer slashes, while "!/def/" makes
  // it 6 and is refused. Comments, blank lines and the 5,000-byte line are free, so "keep" alone
  // fills a budget of one pattern and 4 bytes.
  const Case cases[] = {
      {"16 MiB of distinct short lines", many, Budget{}, std::nullopt},
      {"as many patterns as allowed", "a\n# comment\n\n!b/\n/c\n", Budget{3, 100}, 3},
      {"one pattern more", "a\nb\nc\nd\n", Budget{3, 100}, std::nullopt},
      {"as many bytes as allowed", "abc\n!/de/\n", Budget{10, 5}, 2},
      {"one byte more", "abc\n!/def/\n", Budget{10, 5}, std::nullopt},
      {"dropped lines cost nothing", "\n#x\n   \n" + std::string(5000, 'k') + "\nkeep\n", Budget{1, 4}, 1},
  };
  for (const auto& c : cases) {
    const auto list = PatternList::parse(c.text, c.budget);
    // Stops the test on a mismatch, since the checks below read the expected count and may do so
    // only when both sides hold a value.
    ASSERT_EQ(list.has_value(), c.patterns.has_value()) << c.name;
    if (list) {
      EXPECT_EQ(list->size(), *c.patterns) << c.name;
      EXPECT_LE(list->text_bytes(), c.budget.bytes) << c.name;
    }
  }
  // Within the budget the same lines match as before: the last matching line of one name decides.
  const PatternList kept = *PatternList::parse("dir/\n!dir\nfile\n!file/\n");
  // For a folder, "dir/" and "!dir" both apply and the later wins. For a file, "dir/" is passed
  // over, which leaves "!dir" with the same verdict. With "file" the order is reversed: "!file/"
  // overrules for folders, but a file falls back to the plain "file" line and stays ignored.
  EXPECT_EQ(kept.matched("dir", true), Match::Whitelist);
  EXPECT_EQ(kept.matched("dir", false), Match::Whitelist);
  EXPECT_EQ(kept.matched("file", true), Match::Whitelist);
  EXPECT_EQ(kept.matched("file", false), Match::Ignore);
  // 3 + 3 + 4 + 4: a name that appears on two lines is counted both times, and the marks add
  // nothing.
  EXPECT_EQ(kept.text_bytes(), 14u);
}

}  // namespace
}  // namespace vesk::scan::ignore
