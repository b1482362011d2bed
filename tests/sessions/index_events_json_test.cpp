// SessionIndexEvent progress messages, the snake_case SessionIndexSummary and ClearSessionIndexResult.
#include "sessions/index_events.h"

#include <gtest/gtest.h>

namespace vesk::sessions {
namespace {

// Whole strings are compared, so spelling, key order and the lack of spaces are all part of the
// contract. The event tag is camelCase while the keys inside data are snake_case; the app variant
// nests a second event object as its data.
TEST(SessionIndexEventJson, EveryVariantWithItsDataKeysInOrder) {
  struct Case {
    SessionIndexEvent event;
    std::string_view expected;
  };
  const Case cases[] = {
      {index_event::App{events::DailyActivityUpdated{}},
       R"({"event":"app","data":{"event":"daily_activity_updated"}})"},
      {index_event::Started{2}, R"({"event":"started","data":{"root_count":2}})"},
      {index_event::SourceStarted{"claude", "/home/ada/.claude/projects"},
       R"({"event":"sourceStarted","data":{"source":"claude","root_path":"/home/ada/.claude/projects"}})"},
      {index_event::FileIndexed{"codex", "/c/s.jsonl", 0, true},
       R"({"event":"fileIndexed","data":{"source":"codex","source_path":"/c/s.jsonl","sessions_persisted":0,)"
       R"("live_partial":true}})"},
      {index_event::FileIndexError{"claude", "/c/\u00e9.jsonl", "stream did not contain valid UTF-8"},
       "{\"event\":\"fileIndexError\",\"data\":{\"source\":\"claude\",\"source_path\":\"/c/\u00e9.jsonl\","
       "\"message\":\"stream did not contain valid UTF-8\"}}"},
      {index_event::Finished{10, 7, 2, 1},
       R"({"event":"finished","data":{"files_processed":10,"sessions_persisted":7,"unmatched_count":2,"error_count":1}})"},
  };
  // The text goes through unescaped where JSON allows it: the é in the path of the error case
  // comes out as the same UTF-8 bytes.
  for (const auto& c : cases) EXPECT_EQ(to_json(c.event), c.expected);
}

// The summary writes snake_case keys and the clear result camelCase ones, so one shared naming
// rule for both would break a reader of either. Zero counts are written out, not dropped, as
// indexStatesCleared shows.
TEST(SessionIndexEventJson, ResultsKeepTheirOwnKeyStyles) {
  EXPECT_EQ((SessionIndexSummary{2, 10, 7, 2, 1}.to_json()),
            R"({"root_count":2,"files_processed":10,"sessions_persisted":7,"unmatched_count":2,"error_count":1})");
  EXPECT_EQ((ClearSessionIndexResult{12, 0}.to_json()), R"({"sessionsCleared":12,"indexStatesCleared":0})");
}

}  // namespace
}  // namespace vesk::sessions
