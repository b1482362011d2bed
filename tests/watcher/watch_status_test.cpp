// Watch status: the classification of watch-error texts (the usual wordings and ours), the entries built from a
// category, and the list operations with their "changed" result.
#include "watcher/watch_status.h"

#include <gtest/gtest.h>

namespace vesk::watcher::service {
namespace {

using app_state::WatchReasonCategory;

// Matching ignores letter case, as the lower- and upper-case permission texts show, and a text
// that fits more than one category takes the first in table order: "PERMISSION problem; operation
// not supported" is Permission although "not supported" also points to Filesystem. Ordinary
// missing-path errors and the empty text must fall through to Unknown.
TEST(WatchStatus, ClassifiesErrorTexts) {
  const std::pair<const char*, WatchReasonCategory> cases[] = {
      {"Access is denied. (os error 5)", WatchReasonCategory::Permission},
      {"Permission denied", WatchReasonCategory::Permission},
      {"PERMISSION problem; operation not supported", WatchReasonCategory::Permission},  // table order
      {"OS file watch limit reached.", WatchReasonCategory::WatchLimit},
      {"inotify watch limit reached", WatchReasonCategory::WatchLimit},
      {"Too many open files", WatchReasonCategory::WatchLimit},
      {"watch limit reached (No space left on device)", WatchReasonCategory::WatchLimit},
      {"ENOSPC", WatchReasonCategory::WatchLimit},
      {"The filesystem is odd", WatchReasonCategory::Filesystem},
      {"native change events are not supported on this network file system", WatchReasonCategory::Filesystem},
      {"No path was found.", WatchReasonCategory::Unknown},
      {"No such file or directory", WatchReasonCategory::Unknown},
      {"Not a directory", WatchReasonCategory::Unknown},
      {"", WatchReasonCategory::Unknown},
  };
  // Streaming the text names the failing row, since EXPECT_EQ lets the loop go on to the remaining
  // rows.
  for (const auto& [text, category] : cases) EXPECT_EQ(classify_watch_error(text), category) << text;
}

// The expected texts are spelled out here, so any rewording of a reason or hint must be made in
// this table too.
TEST(WatchStatus, PollingEntriesCarryTheFixedTexts) {
  const std::tuple<WatchReasonCategory, const char*, const char*> cases[] = {
      {WatchReasonCategory::Permission, "Permission denied",
       "Check folder permissions, then restart the app to restore native watching."},
      {WatchReasonCategory::WatchLimit, "System watch limit reached",
       "Increase system watch/file descriptor limits or consult your OS docs, then restart the app."},
      {WatchReasonCategory::Filesystem, "Filesystem does not support native watching",
       "Move the project to a local folder or keep polling enabled."},
      {WatchReasonCategory::Unknown, "Native watcher unavailable", "No action needed unless updates feel stale."},
  };
  for (const auto& [category, reason, hint] : cases) {
    const auto entry = polling_status("/r", category);
    EXPECT_EQ(entry.mode, app_state::WatchMode::Polling);
    EXPECT_EQ(entry.reason_category, category);
    EXPECT_EQ(entry.reason, reason);
    EXPECT_EQ(entry.fix_hint, hint);
    EXPECT_EQ(entry.polling_interval_seconds, 60u);
    EXPECT_FALSE(entry.retry_enabled);
  }
  // The byte 0xFF can never occur in valid UTF-8, so the JSON carries U+FFFD (EF BF BD) in its
  // place. The exact comparison also shows that a native entry leaves out the reason, category,
  // hint and interval keys.
  EXPECT_EQ(native_statuses({"/a/.planning", "/b\xff"}).at(1).to_json(),
            "{\"root\":\"/b\xEF\xBF\xBD\",\"mode\":\"native\",\"retryEnabled\":false}");
}

// The steps share one list, so their order matters: it goes from [/a, /b] to [/b, /a], then /a
// turns to polling, /c is appended, and removing /a leaves [/b, /c].
TEST(WatchStatus, ReplaceUpsertAndRemoveReportChanges) {
  app_state::WatchStatusList list;
  const auto ab = native_statuses({"/a", "/b"});
  EXPECT_TRUE(replace_status(list, ab));
  EXPECT_FALSE(replace_status(list, ab)) << "equal list";
  EXPECT_TRUE(replace_status(list, native_statuses({"/b", "/a"}))) << "other order";
  EXPECT_FALSE(upsert_root_status(list, native_statuses({"/a"}).front())) << "equal entry";
  EXPECT_TRUE(upsert_root_status(list, polling_status("/a", WatchReasonCategory::Permission)));
  // Index 1 is /a because the reordering above put it second; the upsert replaced it in place.
  EXPECT_EQ(read_status(list).at(1).mode, app_state::WatchMode::Polling) << "position kept";
  // A root not yet in the list is added at the end.
  EXPECT_TRUE(upsert_root_status(list, polling_status("/c", WatchReasonCategory::Unknown)));
  EXPECT_EQ(read_status(list).size(), 3u);
  EXPECT_EQ(read_status(list).back().root, "/c");
  // One match is enough to report a change; the unknown root /zz is ignored.
  EXPECT_TRUE(remove_root_statuses(list, {"/a", "/zz"}));
  EXPECT_FALSE(remove_root_statuses(list, {"/a"}));
  EXPECT_EQ(read_status(list).size(), 2u);
}

}  // namespace
}  // namespace vesk::watcher::service
