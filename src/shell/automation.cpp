// The send goes through the same emitter the tray and the watcher hold, so the test sees what they would send.
#include "shell/automation.h"

#if defined(VESK_AUTOMATION)

#include "app/dispatch_wire.h"
#include "commands/args.h"

namespace vesk::shell::automation {

// Handlers that check their arguments, act on the emitter or the call trace, and answer once on
// every path, with an error envelope when the arguments are refused. The emitter and the trace are
// the caller's, so nothing is kept here between calls.
void emit_to_main(const nlohmann::json& args, const EventEmitter& emit, const Respond& respond) {
  // Anything but an object becomes an empty one, so the lookups below always have an object to
  // search.
  const nlohmann::json object = args.is_object() ? args : nlohmann::json::object();
  commands::Args reader("automation:emit_to_main", object);
  auto event = reader.required_text("event");
  if (!event) {
    respond(dispatch::err_text_envelope(event.error()));
    return;
  }
  const auto payload = object.find("payload");
  auto sent = emit(*event, payload == object.end() ? "null" : payload->dump(), EventTarget::MainWindow);
  if (!sent) {
    respond(dispatch::err_text_envelope(sent.error().display()));
    return;
  }
  respond(dispatch::ok_envelope("null"));
}

void trace(const nlohmann::json& args, CallTrace& trace, const Respond& respond) {
  const auto on = args.is_object() ? args.find("on") : args.end();
  // The object test comes first, so the iterator is dereferenced only when it points at a member.
  if (!args.is_object() || on == args.end() || !on->is_boolean()) {
    respond(dispatch::err_text_envelope("automation:trace expects {\"on\": true or false}"));
    return;
  }
  trace.enable(on->get<bool>());
  respond(dispatch::ok_envelope("null"));
}

void trace_take(CallTrace& trace, const Respond& respond) {
  respond(dispatch::ok_envelope(trace.take_json()));
}

}  // namespace vesk::shell::automation

#endif
