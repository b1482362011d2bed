/*
 * Feeds single log lines to the Claude and Codex readers and checks the session record they add up
 * to, along with the time and integer parsing beneath them. A line folder made for one source
 * folds lines one after another into an accumulator, which holds the record and the last message
 * whose usage was counted. A line that is not valid JSON must yield an error and leave the record
 * as it was. The expected values depend on line order for texts such as the working folder, but
 * not for the start and end times.
 */
#include "sessions/line_readers.h"

#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "sessions/timestamps.h"

namespace vesk::sessions {
namespace {

// One folder and one accumulator serve all the lines, so later lines see what earlier ones left.
// fold_copy returns something true on failure; a bad line is counted and folding goes on. The
// error count is assigned, not added to, so a variable reused for a second call holds that call's
// count alone.
SessionAccumulator fold_all(store::SessionSource source, std::initializer_list<std::string_view> lines,
                            int* errors = nullptr) {
  LineFolder folder(source);
  SessionAccumulator acc;
  int bad = 0;
  for (auto line : lines) {
    if (folder.fold_copy(line, acc)) ++bad;
  }
  if (errors) *errors = bad;
  return acc;
}

// Accepted forms include a lower-case t or z, a space in place of the T, and an offset, which is
// taken off: 02:47:19.2+02:00 is 00:47:19.200 UTC. Digits past the millisecond are cut, not
// rounded, so .293999 gives 293.
TEST(Timestamps, Rfc3339) {
  struct Case {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  // The leap second 23:59:60 at the end of 2016 gives the first millisecond of 2017. The refused
  // texts cover a day missing from its year, month 13, hour 24, no offset, a dot without digits,
  // an offset without its colon, trailing text and a one-digit month.
  for (auto c : {Case{"2025-09-03T00:47:19.293Z", 1756860439293}, Case{"2025-09-03T00:47:19.293999Z", 1756860439293},
                 Case{"2025-09-03t02:47:19.2+02:00", 1756860439200}, Case{"2025-09-02 19:47:19-05:00", 1756860439000},
                 Case{"2024-02-29T00:00:00z", 1709164800000}, Case{"2016-12-31T23:59:60Z", 1483228800000},
                 Case{"2023-02-29T00:00:00Z", std::nullopt}, Case{"2025-13-01T00:00:00Z", std::nullopt},
                 Case{"2025-01-01T24:00:00Z", std::nullopt}, Case{"2025-01-01T00:00:00", std::nullopt},
                 Case{"2025-01-01T00:00:00.Z", std::nullopt}, Case{"2025-01-01T00:00:00+0200", std::nullopt},
                 Case{"2025-01-01T00:00:00Zx", std::nullopt}, Case{"2025-1-01T00:00:00Z", std::nullopt},
                 Case{"", std::nullopt}}) {
    EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
  }
}

// Times a log can hold run from 2000-01-01T00:00:00Z to 9999-12-31T23:59:59.999Z; beyond either end a time is as
// unreadable as a text that is no time, in both forms a log writes (texts and integer seconds or milliseconds).
TEST(Timestamps, OnlyTheYears2000To9999AreTimes) {
  struct Text {
    std::string_view text;
    std::optional<std::int64_t> ms;
  };
  // The range is checked after the offset is applied. Half past midnight on 2000-01-01 at +01:00
  // is still 1999 in UTC and is refused, while at -01:00 it is 01:30 UTC, 5,400,000 ms past the
  // earliest time. The same rule pushes 23:30 at -01:00 on the last day into the year 10000.
  for (auto c : {Text{"2000-01-01T00:00:00Z", kEarliestLogTimeMs}, Text{"1999-12-31T23:59:59.999Z", std::nullopt},
                 Text{"2000-01-01T00:30:00+01:00", std::nullopt}, Text{"2000-01-01T00:30:00-01:00", 946690200000},
                 Text{"9999-12-31T23:59:59.999Z", kLatestLogTimeMs}, Text{"9999-12-31T23:30:00-01:00", std::nullopt},
                 Text{"1970-01-01T00:00:00Z", std::nullopt}, Text{"0001-01-01T00:00:00Z", std::nullopt},
                 Text{"0000-03-01T00:00:00Z", std::nullopt}}) {
    EXPECT_EQ(parse_rfc3339_ms(c.text), c.ms) << c.text;
  }
  struct Integer {
    std::int64_t value;
    std::optional<std::int64_t> ms;
  };
  // Size decides the unit: up to and including 10,000,000,000 a value is seconds, above that
  // milliseconds. So 10,000,000,000 is multiplied by 1000 and accepted, while 10,000,000,001 is
  // read as milliseconds, lands in 1970 and is refused. The largest values must be turned down
  // without overflowing.
  for (auto c : {Integer{0, std::nullopt}, Integer{1, std::nullopt}, Integer{-1, std::nullopt},
                 Integer{946'684'799, std::nullopt}, Integer{946'684'800, kEarliestLogTimeMs},
                 Integer{10'000'000'000, 10'000'000'000'000}, Integer{10'000'000'001, std::nullopt},
                 Integer{946'684'799'999, std::nullopt}, Integer{946'684'800'000, kEarliestLogTimeMs},
                 Integer{kLatestLogTimeMs, kLatestLogTimeMs}, Integer{kLatestLogTimeMs + 1, std::nullopt},
                 Integer{9'000'000'000'000'000, std::nullopt}, Integer{8'999'999'999'999'999, std::nullopt},
                 Integer{std::numeric_limits<std::int64_t>::max(), std::nullopt}}) {
    EXPECT_EQ(timestamp_from_integer(c.value), c.ms) << c.value;
  }
}

// Integer parsing is strict about the token's form: 1.0 and 1e3 are refused although their values
// are whole, and so is 01, which JSON does not allow.
TEST(Timestamps, IntegersAndTokens) {
  EXPECT_EQ(timestamp_from_integer(1756860439), 1756860439000);
  EXPECT_EQ(timestamp_from_integer(1756860439293), 1756860439293);
  EXPECT_EQ(timestamp_from_integer(-9'300'000'000'000'000), std::nullopt);
  struct Case {
    std::string_view token;
    std::optional<std::int64_t> value;
  };
  // Both ends of the 64-bit range parse; one past the upper end gives no value instead of a
  // clamped one.
  for (auto c :
       {Case{"0", 0}, Case{"-7", -7}, Case{"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        Case{"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
        Case{"9223372036854775808", std::nullopt}, Case{"12345678901234567890", std::nullopt},
        Case{"1.0", std::nullopt}, Case{"1e3", std::nullopt}, Case{"01", std::nullopt}, Case{"-", std::nullopt}}) {
    EXPECT_EQ(parse_json_integer(c.token), c.value) << c.token;
  }
  // Sums behave differently from parsing: they stop at the maximum instead of failing or wrapping
  // around.
  EXPECT_EQ(saturating_add(std::numeric_limits<std::int64_t>::max(), 1), std::numeric_limits<std::int64_t>::max());
}

// The first usable text wins: the empty cwd is passed over and /w/app stays in spite of the later
// /w/other, just as s1 stays in spite of s2.
TEST(ClaudeLines, AssistantLineCountsModelUsageTimeAndFirstTexts) {
  auto acc = fold_all(store::SessionSource::Claude,
                      {R"({"type":"summary","cwd":"","sessionId":"s1","timestamp":"2025-01-01T00:00:01Z"})",
                       R"({"type":"assistant","cwd":"/w/app","timestamp":"2025-01-01T00:00:03Z","message":{"id":"m1",)"
                       R"("model":"claude-x","usage":{"input_tokens":5,"cache_creation_input_tokens":0,)"
                       R"("cache_read_input_tokens":100,"output_tokens":7}},"requestId":"r1"})",
                       R"({"type":"user","cwd":"/w/other","sessionId":"s2","timestamp":"2025-01-01T00:00:02Z"})"});
  const auto& r = acc.record;
  // The summary line gives its session id and time but is no message, so two of the three lines
  // count.
  EXPECT_EQ(r.message_count, 2);
  EXPECT_EQ(r.cwd, "/w/app");
  EXPECT_EQ(r.source_session_id, "s1");
  EXPECT_EQ(r.model, "claude-x");
  // Input tokens include both cache figures: 5 + 0 + 100.
  EXPECT_EQ(r.tokens_in, 105);
  EXPECT_EQ(r.tokens_out, 7);
  EXPECT_EQ(r.started_at, 1735689601000);
  EXPECT_EQ(r.ended_at, 1735689603000);
  EXPECT_EQ(r.duration_ms, 2000);  // earliest and latest time, whatever the line order
}

// Usage belongs to a pair of message id and request id. The second m1 line replaces the first, so
// output is 322 and not 330, while m2 under r2 and under r3 are two requests and both count.
TEST(ClaudeLines, RepeatedMessageUsageCountsOnceFromItsLastLine) {
  auto acc = fold_all(
      store::SessionSource::Claude,
      {R"({"type":"assistant","requestId":"r1","message":{"id":"m1","usage":{"input_tokens":3,"cache_read_input_tokens":10,"output_tokens":8}}})",
       R"({"type":"assistant","requestId":"r1","message":{"id":"m1","usage":{"input_tokens":3,"cache_read_input_tokens":10,"output_tokens":322}}})",
       R"({"type":"user","message":{"role":"user","content":"ok"}})",
       R"({"type":"assistant","requestId":"r2","message":{"id":"m2","usage":{"input_tokens":1,"output_tokens":2}}})",
       R"({"type":"assistant","requestId":"r3","message":{"id":"m2","usage":{"input_tokens":1,"output_tokens":2}}})"});
  EXPECT_EQ(acc.record.message_count, 5);  // every line still counts as a message
  EXPECT_EQ(acc.record.tokens_in, 13 + 1 + 1);
  EXPECT_EQ(acc.record.tokens_out, 322 + 2 + 2);
  // The accumulator keeps the latest contribution, here that of m2 under r3, so that a further
  // line of the same message can replace it.
  ASSERT_TRUE(acc.last_message);
  EXPECT_EQ(acc.last_message->usage, (UsageContribution{1, 2}));
}

// Seeding acts as though this message had already been counted elsewhere, so the line adds just
// the difference: input 13 - 13 = 0 and output 322 - 8 = 314.
TEST(ClaudeLines, SeededMessageIsReplacedNotAdded) {
  LineFolder folder(store::SessionSource::Claude);
  SessionAccumulator acc;
  // The key joins message id and request id with the byte 0x1f, and has to match the key the
  // reader builds or the usage would be added in full. The escape ends at the r, which is no hex
  // digit.
  acc.seed_previous_message(MessageUsage{std::string("m1\x1fr1"), UsageContribution{13, 8}});
  ASSERT_FALSE(folder.fold_copy(
      R"({"type":"assistant","requestId":"r1","message":{"id":"m1","usage":{"input_tokens":3,"cache_read_input_tokens":10,"output_tokens":322}}})",
      acc));
  EXPECT_EQ(acc.record.tokens_in, 0);
  EXPECT_EQ(acc.record.tokens_out, 314);
}

// When the message object holds a model key, the top-level model of that line is ignored even if
// the inner one is null; the model then comes from the next line. A message that is plain text has
// no such key, so the top-level model is used.
TEST(ClaudeLines, ModelOfMessageDecidesEvenWhenUnusable) {
  auto acc =
      fold_all(store::SessionSource::Claude, {R"({"model":"top","message":{"model":null}})", R"({"model":"top2"})"});
  EXPECT_EQ(acc.record.model, "top2");
  acc = fold_all(store::SessionSource::Claude, {R"({"model":"top","message":"text"})"});
  EXPECT_EQ(acc.record.model, "top");
}

// Unusable figures are skipped one by one, without losing the rest of the line: a fraction, a
// number beyond 64 bits and a number in quotes. Negative integers are usable, so output is -1 + 4
// = 3.
TEST(ClaudeLines, TopLevelAndMessageUsageBothCountAndBadNumbersAreSkipped) {
  auto acc = fold_all(
      store::SessionSource::Claude,
      {R"({"usage":{"input_tokens":2,"output_tokens":-1},"message":{"usage":{"input_tokens":1.5,"output_tokens":12345678901234567890}}})",
       R"({"usage":{"input_tokens":"9","output_tokens":4}})"});
  EXPECT_EQ(acc.record.tokens_in, 2);
  EXPECT_EQ(acc.record.tokens_out, 3);
  // Neither line has a type, and for Claude a line without one is no message, though its tokens
  // count.
  EXPECT_EQ(acc.record.message_count, 0);
}

// The six lines are an object left open, blanks alone, two values on one line, a byte that is not
// UTF-8, an open array and a cut-off literal.
TEST(Lines, InvalidJsonChangesNothing) {
  int errors = 0;
  auto acc = fold_all(store::SessionSource::Claude,
                      {R"({"type":"user","timestamp":1700000000)", "   ", R"({"type":"user"} {"type":"user"})",
                       "{\"type\":\"user\",\"cwd\":\"\xff\"}", R"([1,2)", R"(tru)"},
                      &errors);
  EXPECT_EQ(errors, 6);
  EXPECT_EQ(acc.record, SessionRecord{});
  // Valid JSON that is not an object is no error. The count of 0 is this call's own, since
  // fold_all overwrites the earlier 6.
  acc = fold_all(store::SessionSource::Codex, {R"(42)", R"("text")", R"([{"type":"session_meta"}])"}, &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(acc.record.message_count, 3);  // a Codex line without "type" counts
}

// `levels` copies of `open`, then `inner`, then `levels` copies of `close`.
std::string nested(std::string_view open, std::string_view inner, std::string_view close, std::size_t levels) {
  std::string out;
  out.reserve(levels * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < levels; ++i) out += open;
  out += inner;
  for (std::size_t i = 0; i < levels; ++i) out += close;
  return out;
}

// Balanced lines that are still not JSON: the fault may sit in a value no reader uses, in one a reader reads
// but of another type, or deep inside the objects the readers walk. Each is an error and changes nothing, for
// both sources. Lines nested deeper than 1,024 objects and arrays are refused too, at any depth the line holds
// (a walk that followed the nesting on the call stack would overflow it long before the end of such a line).
TEST(Lines, BalancedButInvalidLinesChangeNothing) {
  const std::string lines[] = {
      R"({"type":"user","x":tru})",
      R"({"type":"user","x":01})",
      R"({"type":"user","x":[1,,2]})",
      R"({"type":"user","x":{"a" 1}})",
      R"({"type":"user","x":1.2.3})",
      R"({"type":"user","x":-})",
      R"({"type":"user","x":nul})",
      R"({"type":"user","x":1e400})",
      R"({"type":"user","x":"\q"})",
      R"({"type":"user","x\q":1})",
      R"({"type":"user","x":[{"a":[falsy]}]})",
      R"({"type":"user","timestamp":tru})",
      R"({"type":"user","cwd":[nul]})",
      R"({"type":"user","usage":{"input_tokens":01}})",
      R"({"type":"user","usage":{"input_tokens":5,"note":-}})",
      R"({"type":"user","message":{"content":[1,,2],"usage":{"input_tokens":5}}})",
      R"({"type":"user","payload":{"info":{"total_token_usage":{"input_tokens":7},"y":1.2.3}}})",
      R"({"type":"user","payload":{"session_meta":{"cwd":"/w","z":nul}}})",
      R"({"type":"user","payload":{"usage":{"input_tokens":3,"tokens_out":0x10}}})",
      R"({"timestamp":"2026","type":"eo":{"total_token_usage":{"input_tokens":7}},"session_meta":{"cwd":"/w"}}})",
      R"({"type":"user":1})",
      R"({"type":"user","cwd":"/w":2})",
      // Nesting: 1,025 levels in all (the line's object and 1,024 arrays), an object 100,000 deep inside a
      // message's content, 1,000,000 arrays, the same left open, and a line that is nothing but nested arrays.
      R"({"type":"user","x":)" + nested("[", "", "]", 1024) + "}",
      R"({"type":"user","message":{"role":"user","content":)" + nested(R"({"a":)", "1", "}", 100'000) + "}}",
      R"({"type":"user","x":)" + nested("[", "", "]", 1'000'000) + "}",
      R"({"type":"user","x":)" + std::string(1'000'000, '['),
      nested("[", "", "]", 1'000'000),
      R"({"type":"user","payload":{"info":{"total_token_usage":)" + nested("[", "", "]", 100'000) + "}}}",
  };
  for (store::SessionSource source : {store::SessionSource::Claude, store::SessionSource::Codex}) {
    // Each line gets a new accumulator, so a line that wrongly changes the record cannot hide
    // behind another.
    for (std::string_view line : lines) {
      int errors = 0;
      auto acc = fold_all(source, {line}, &errors);
      // The text is cut to 200 characters because some of these lines are megabytes long.
      EXPECT_EQ(errors, 1) << line.substr(0, 200);
      // Several lines hold good fields ahead of the fault, such as input_tokens 5 before a broken
      // note, or a complete cwd before a stray colon. The record must still equal an empty one, so
      // nothing may be left applied from a line that turns out bad.
      EXPECT_EQ(acc.record, SessionRecord{}) << line.substr(0, 200);
    }
  }
  // The same shapes written correctly still count.
  int errors = 0;
  // The nested lines sit exactly on the limit of 1,024 levels: the line's object plus 1,023
  // arrays, and the line's object, the message object and 1,022 more. The first line also shows
  // that an integer too big for 64 bits and an escape inside a key are valid where no reader needs
  // them.
  auto acc = fold_all(
      store::SessionSource::Claude,
      {R"({"type":"user","x":[1,{"a":null},true,false,-0.5e3,"\u00e9\n",123456789012345678901],"k\u0065y":{}})",
       R"({"type":"user","usage":{"input_tokens":5,"note":-1E+2},"message":{"content":[[],{}]}})",
       R"({"type":"user","x":)" + nested("[", "", "]", 1023) + "}",
       R"({"type":"user","message":{"content":)" + nested(R"({"a":)", "1", "}", 1022) + "}}"},
      &errors);
  EXPECT_EQ(errors, 0);
  EXPECT_EQ(acc.record.message_count, 4);
  EXPECT_EQ(acc.record.tokens_in, 5);
}

// Lines of type session_meta and turn_context describe the session and are not messages, so the
// count is 2. The id of the response item does not replace abc.
TEST(CodexLines, SessionMetaTurnContextAndMessages) {
  auto acc = fold_all(
      store::SessionSource::Codex,
      {R"({"timestamp":"2026-02-23T12:19:42.561Z","type":"session_meta","payload":{"id":"abc","timestamp":"2026-02-23T12:19:38.535Z","cwd":"/w/app"}})",
       R"({"timestamp":"bad","type":"turn_context","payload":{"cwd":"/w/x","model":"gpt-5","timestamp":1771849183}})",
       R"({"type":"response_item","payload":{"id":"other","type":"message"}})",
       R"({"type":"event_msg","payload":{"session_meta":{"timestamp":1771849190000,"cwd":"/w/y"}}})"});
  const auto& r = acc.record;
  EXPECT_EQ(r.source_session_id, "abc");
  EXPECT_EQ(r.cwd, "/w/app");
  EXPECT_EQ(r.model, "gpt-5");
  EXPECT_EQ(r.message_count, 2);
  // The first line's own time, 12:19:42.561, is used ahead of the earlier one in its payload. The
  // second line's text is unreadable, so its payload time, one second value, steps in; the last
  // line's time is found inside payload.session_meta.
  EXPECT_EQ(r.started_at, 1771849182561);
  EXPECT_EQ(r.ended_at, 1771849190000);
}

// A line whose time is out of range is read as one without a time: it still counts and gives its tokens, the
// session's times come from the other lines, and a Codex line falls through to the next time it holds.
TEST(Lines, TimesOutOfRangeAreNoTimes) {
  struct Case {
    store::SessionSource source;
    std::vector<std::string> lines;
    std::optional<std::int64_t> started_at, ended_at;
    std::int64_t messages;
  };
  // The time is inserted as raw JSON, so a text has to bring its own quotes while an integer is
  // passed bare.
  const auto claude = [](std::string_view time) {
    return R"({"type":"user","timestamp":)" + std::string(time) + R"(,"message":{"usage":{"input_tokens":2}}})";
  };
  const auto codex = [](std::string_view top, std::string_view payload) {
    return R"({"type":"event_msg","timestamp":)" + std::string(top) + R"(,"payload":{"timestamp":)" +
           std::string(payload) + R"(,"usage":{"input_tokens":2}}})";
  };
  // In the first case two of five times are usable and they alone set start and end. In the third,
  // both Codex lines have a bad top-level time and fall back to the payload. In the last,
  // 10000000001 is read as milliseconds in 1970, so no time is left at all.
  const Case cases[] = {
      {store::SessionSource::Claude,
       {claude("9000000000000000"), claude(R"("2025-01-01T00:00:00Z")"), claude("8999999999999999"),
        claude(R"("2025-01-01T00:00:05Z")"), claude("0")},
       1735689600000,
       1735689605000,
       5},
      {store::SessionSource::Claude,
       {claude(R"("1970-01-01T00:00:00Z")"), claude(R"("0001-01-01T00:00:00Z")"), claude("-1")},
       std::nullopt,
       std::nullopt,
       3},
      {store::SessionSource::Codex,
       {codex("9000000000000000", R"("2026-02-23T12:19:38.535Z")"), codex("0", "1771849190")},
       1771849178535,
       1771849190000,
       2},
      {store::SessionSource::Codex, {codex(R"("1970-01-01T00:00:00Z")", "10000000001")}, std::nullopt, std::nullopt, 1},
  };
  for (const auto& c : cases) {
    LineFolder folder(c.source);
    SessionAccumulator acc;
    int errors = 0;
    for (const auto& line : c.lines) errors += folder.fold_copy(line, acc) ? 1 : 0;
    const auto& r = acc.record;
    EXPECT_EQ(errors, 0) << c.lines.front();
    EXPECT_EQ(r.started_at, c.started_at) << c.lines.front();
    EXPECT_EQ(r.ended_at, c.ended_at) << c.lines.front();
    EXPECT_EQ(r.message_count, c.messages) << c.lines.front();
    // Every line carries 2 input tokens, so five lines must give 10 however many of their times
    // were dropped.
    EXPECT_EQ(r.tokens_in, 2 * static_cast<std::int64_t>(c.lines.size())) << c.lines.front();
  }
}

// A running total overwrites what was gathered so far, and the last_token_usage beside it is
// ignored: the 10 of the first line gives way to 100, and repeating that total changes nothing.
// The null info adds nothing. The final plain usage is added on top, 100 + 7 and 5 + 2, with
// tokens_in used because input_tokens is a text.
TEST(CodexLines, RunningTotalsSetAndPlainFiguresAdd) {
  auto acc = fold_all(
      store::SessionSource::Codex,
      {R"({"type":"event_msg","payload":{"type":"token_count","info":{"last_token_usage":{"input_tokens":10,"output_tokens":1}}}})",
       R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":100,"output_tokens":5},"last_token_usage":{"input_tokens":90,"output_tokens":4}}}})",
       R"({"type":"event_msg","payload":{"type":"token_count","info":{"total_token_usage":{"input_tokens":100,"output_tokens":5},"last_token_usage":{"input_tokens":90,"output_tokens":4}}}})",
       R"({"type":"event_msg","payload":{"type":"token_count","info":null}})",
       R"({"type":"x","payload":{"usage":{"input_tokens":"7","tokens_in":7,"completion_tokens":2}}})"});
  EXPECT_EQ(acc.record.tokens_in, 107);
  EXPECT_EQ(acc.record.tokens_out, 7);
  // The mark that a total was seen stays set after plain figures are added to it.
  EXPECT_TRUE(acc.record.tokens_in_is_total);
  acc = fold_all(store::SessionSource::Codex, {R"({"type":"x","usage":{"input_tokens":7}})"});
  EXPECT_EQ(acc.record.tokens_in, std::nullopt);  // no payload: never tokens
}

}  // namespace
}  // namespace vesk::sessions
