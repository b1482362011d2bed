// The send goes through the same emitter the tray and the watcher hold, so the test sees what they would send.
#include "shell/automation.h"

#if defined(VESK_AUTOMATION)

#include "app/dispatch_wire.h"
#include "commands/args.h"

namespace vesk::shell::automation {

void emit_to_main(const nlohmann::json& args, const EventEmitter& emit, const Respond& respond) {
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

}  // namespace vesk::shell::automation

#endif
