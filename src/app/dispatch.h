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
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "app_state/app_state.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "core/runtime.h"

namespace vesk::dispatch {

// Posts one numbered message of a page channel towards the page. Called in index order for each channel, from
// any thread; fails with AppError::Io when the page can no longer receive it.
using ChannelPost = std::function<Result<void>(std::uint64_t channel, std::uint64_t index, std::string message_json)>;

// One page call, as the shell hands it over.
struct Call {
  std::string command;
  nlohmann::json args;  // the argument object (null: none)
  // Receives the answer envelope (dispatch_wire.h) exactly once, from any thread.
  std::function<void(std::string envelope)> respond;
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

  // A sink that numbers and posts the messages of one page channel (indexes continue across calls that reuse
  // the channel).
  ProgressSink channel_sink(std::uint64_t channel);
  // Messages posted so far on a channel.
  std::uint64_t sent_on(std::uint64_t channel) const;

 private:
  Runtime& runtime_;
  ChannelPost post_;
  mutable std::mutex mutex_;
  std::shared_ptr<const app_state::AppState> state_;
  mutable std::mutex channel_mutex_;
  std::unordered_map<std::uint64_t, std::uint64_t> sent_;  // channel → messages posted
};

}  // namespace vesk::dispatch
