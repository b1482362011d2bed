// ScanEvent progress messages (snake_case data, always a data object) and the camelCase ScanSummary.
#include "scan/events.h"

#include <gtest/gtest.h>

namespace vesk::scan {
namespace {

// Pins the exact text that to_json gives for scan events and for the summary. The results are
// compared as plain strings, not parsed, so a renamed, dropped or reordered key fails here even
// where the JSON would mean the same. Both tests build the value in place and need no scan or
// files.
TEST(ScanEventJson, EveryVariantWithItsDataKeysInOrder) {
  struct Case {
    ScanEvent event;
    std::string_view expected;
  };
  // The error message carries quotes and a newline, and the raw string expects both in escaped
  // form. 18446744073709551615 is 2^64 - 1: it must come out digit for digit, neither negative nor
  // rounded as a double would be.
  const Case cases[] = {
      {scan_event::Started{2}, R"({"event":"started","data":{"root_count":2}})"},
      {scan_event::RootStarted{"/home/ada/Documents"},
       R"({"event":"rootStarted","data":{"root_path":"/home/ada/Documents"}})"},
      {scan_event::ProjectFound{"app-1a2b3c4d", "App", "/home/ada/Documents/app"},
       R"({"event":"projectFound","data":{"project_id":"app-1a2b3c4d","project_name":"App",)"
       R"("root_path":"/home/ada/Documents/app"}})"},
      {scan_event::ProjectParsed{"app-1a2b3c4d", "App"},
       R"({"event":"projectParsed","data":{"project_id":"app-1a2b3c4d","project_name":"App"}})"},
      {scan_event::ProjectParseError{"app-1a2b3c4d", "App", "/p/.planning", "2 problems: \"x\"\n"},
       R"({"event":"projectParseError","data":{"project_id":"app-1a2b3c4d","project_name":"App",)"
       R"("file_path":"/p/.planning","message":"2 problems: \"x\"\n"}})"},
      {scan_event::Finished{18446744073709551615ull, 0, 3},
       R"({"event":"finished","data":{"discovered_count":18446744073709551615,"parsed_count":0,"error_count":3}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(to_json(c.event), c.expected);
}

// Three different counts, so two swapped fields show up. The extra parentheses keep the macro from
// splitting the braced list at its commas.
TEST(ScanEventJson, SummaryIsCamelCase) {
  EXPECT_EQ((ScanSummary{4, 3, 1}.to_json()), R"({"discoveredCount":4,"parsedCount":3,"errorCount":1})");
}

}  // namespace
}  // namespace vesk::scan
