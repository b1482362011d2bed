// Test-build operations for end-to-end tests. They exist only in builds compiled with VESK_AUTOMATION, and the
// permission check grants them only when the app was started with --automation: a release build has none.
#pragma once

#if defined(VESK_AUTOMATION)

#include <nlohmann/json.hpp>

#include "core/call_trace.h"
#include "core/channel.h"
#include "shell/plugins.h"

namespace vesk::shell::automation {

// "automation:emit_to_main" {event, payload}: sends `payload` (any JSON value; missing means null) as the event
// `event` to the window `main` through the shell's real send, as the tray's navigation request travels. A test
// can then check the page's reaction to a backend event without a tray icon to click.
void emit_to_main(const nlohmann::json& args, const EventEmitter& emit, const Respond& respond);

// "automation:trace" {on}: switches the backend's stage trace on or off (the page's own marks are switched
// with window.__veskTrace). "automation:trace_take": answers the backend's marks so far and forgets them.
void trace(const nlohmann::json& args, CallTrace& trace, const Respond& respond);
void trace_take(CallTrace& trace, const Respond& respond);

}  // namespace vesk::shell::automation

#endif
