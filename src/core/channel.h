// How long-running work talks to the page without knowing about the window: a progress sink that sends one
// JSON message of a command's progress channel, and an event emitter for the broadcast events.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesk {

// Sends one progress message ({"event":…,"data":{…}}, already JSON) on a command's channel, in order.
// Fails with AppError::Io when the page can no longer receive it.
using ProgressSink = std::function<Result<void>(std::string message_json)>;

// Where an event goes: every page of the app, or the window `main` only.
enum class EventTarget { Broadcast, MainWindow };

// Emits the event `name` with its payload (JSON text). Fails with AppError::Io when the shell cannot send it.
using EventEmitter = std::function<Result<void>(std::string_view name, std::string payload_json, EventTarget target)>;

}  // namespace vesk
