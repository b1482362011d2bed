// The command dispatcher: `invoke_handler` matches one of the 17 command names, reads the command's arguments
// with their exact rejection texts, runs the command as its own task on the asynchronous runtime and answers the
// page with the result's JSON or the AppError object. Free of GTK: the shell hands calls in and answers out
// through plain callbacks, so the whole path from call text to answer text is tested headless.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "app_state/app_state.h"
#include "commands/scan_runs.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "core/runtime.h"

namespace vesk::dispatch {

// Posts one numbered message of a page channel towards the page load `page` the call came from. Called in index
// order for each call's channel, from any thread; fails with AppError::Io when the window can no longer receive
// it. A message for a page load that has been replaced (the page reloaded) is dropped, not refused, so the
// command that sends it runs to its end.
using ChannelPost = std::function<Result<void>(std::uint64_t page, std::uint64_t channel, std::uint64_t index,
                                               std::string message_json)>;

// One page call, as the shell hands it over.
struct Call {
  std::string command;
  nlohmann::json args;  // the argument object (null: none)
  // Receives the answer envelope (dispatch_wire.h) exactly once, from any thread.
  std::function<void(std::string envelope)> respond;
  // The page load the call came from (the shell counts loads); its channel messages go to that load only.
  std::uint64_t page = 0;
  // The page's number of the call (only the stage trace reads it).
  std::uint64_t call_id = 0;
};

// The progress channel of one call: its messages are numbered from 0 for that call alone (the page numbers a
// channel's messages per call as well), and posted in that order.
class CallChannel : public std::enable_shared_from_this<CallChannel> {
 public:
  CallChannel(ChannelPost post, std::uint64_t page, std::uint64_t channel)
      : post_(std::move(post)), page_(page), channel_(channel) {}

  std::uint64_t channel() const { return channel_; }
  // The sink a command sends through; it keeps the channel alive.
  ProgressSink sink();
  // Messages posted so far.
  std::uint64_t sent() const;

 private:
  ChannelPost post_;
  std::uint64_t page_;
  std::uint64_t channel_;
  mutable std::mutex mutex_;
  std::uint64_t sent_ = 0;
};

// "state not managed for field `state` on command `<name>`": a call before setup stored the state.
std::string state_not_managed_text(std::string_view command);

class Dispatcher {
 public:
  Dispatcher(Runtime& runtime, ChannelPost post);
  Dispatcher(const Dispatcher&) = delete;
  Dispatcher& operator=(const Dispatcher&) = delete;

  // Stores the application state (once, by setup). Commands called before it reject.
  void manage(app_state::AppState state);
  std::shared_ptr<const app_state::AppState> state() const;

  // Matches the name against the 17 commands (exact, case-sensitive). A match moves the call into a detached
  // task and returns true at once; no match returns false and leaves answering to the caller ("not found").
  bool invoke_handler(Call call);

  // The channel `channel` of one call from the page load `page`. Nothing is kept per channel id: a reloaded
  // page that starts its ids again starts with fresh channels.
  std::shared_ptr<CallChannel> open_channel(std::uint64_t page, std::uint64_t channel);

  // scan_projects and rebuild_cache take turns through this: one at a time in this process.
  commands::scan::ScanRuns& scan_runs() { return scan_runs_; }

 private:
  Runtime& runtime_;
  ChannelPost post_;
  commands::scan::ScanRuns scan_runs_;
  mutable std::mutex mutex_;
  std::shared_ptr<const app_state::AppState> state_;
};

}  // namespace vesk::dispatch
