// Call routing: parse → our page? → permission set → shell operation or command dispatcher → one answer.
// Replies are answered from the window thread (posted there by whichever thread finished the call).
#include "shell/bridge.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <memory>
#include <utility>

#include <unistd.h>

#include "app/dispatch_permissions.h"
#include "app/dispatch_wire.h"
#include "core/json_writer.h"
#include "shell/automation.h"
#include "shell/bridge_script.h"
#include "store/project_repo.h"

namespace vesk::shell {

namespace {

// Holds the page's pending promise until the answer is ready.
class PendingReply {
 public:
  PendingReply(JSCContext* context, WebKitScriptMessageReply* reply, CallTrace& trace)
      : context_(JSC_CONTEXT(g_object_ref(context))), reply_(webkit_script_message_reply_ref(reply)), trace_(trace) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() { webkit_script_message_reply_unref(reply_); }

  void set_call_id(std::uint64_t id) { call_id_ = id; }

  void answer(const std::string& envelope) {
    trace_.mark("bridge.answer", call_id_, envelope.size());
    // From bytes, not from a C string: the same string, made about forty times faster (no per-character
    // decoding loop), which is most of what a large answer costs on this side.
    GBytes* bytes = g_bytes_new_static(envelope.data(), envelope.size());
    JSCValue* value = jsc_value_new_string_from_bytes(context_.get(), bytes);
    g_bytes_unref(bytes);
    trace_.mark("bridge.value", call_id_);
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    trace_.mark("bridge.answered", call_id_);
  }

 private:
  GObjectPtr<JSCContext> context_;
  WebKitScriptMessageReply* reply_;
  CallTrace& trace_;
  std::uint64_t call_id_ = 0;
};

// Milliseconds since this process started (from the kernel's start time), for the first-paint marker.
long long process_age_millis() {
  FILE* stat = std::fopen("/proc/self/stat", "r");
  if (!stat) return -1;
  char buffer[1024] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, stat);
  std::fclose(stat);
  std::string text(buffer, n);
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Fields after the command name; starttime is field 22 overall, the 20th after ")".
  std::size_t pos = close + 2;
  for (int field = 3; field < 22 && pos != std::string::npos; ++field) pos = text.find(' ', pos) + 1;
  const long long start_ticks = std::atoll(text.c_str() + pos);
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  const long long ticks_per_second = sysconf(_SC_CLK_TCK);
  const long long now_millis = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  return now_millis - start_ticks * 1000 / ticks_per_second;
}

}  // namespace

Bridge::Bridge(const AppConfiguration& config, MainThreadQueue& queue, Runtime& runtime,
               std::filesystem::path executable, std::vector<std::string> argv,
               updater::UpdaterSettings updater_settings)
    : config_(config),
      queue_(queue),
      opener_(runtime, queue, [this] { return project_roots(); }),
      restart_(executable, std::move(argv)),
      runtime_(runtime),
      updater_(std::move(updater_settings), executable) {
  queue_.set_trace(&runtime.trace());
}

std::vector<std::string> Bridge::project_roots() const {
  auto state = dispatcher_ ? dispatcher_->state() : nullptr;
  if (!state) return {};
  auto projects =
      state->pool->with_connection([](store::Connection& db) { return store::project_repo::list_projects(db); });
  std::vector<std::string> roots;
  if (!projects) return roots;
  for (auto& project : *projects) roots.push_back(std::move(project.root_path));
  return roots;
}

void Bridge::stop_background_work() {
  auto state = dispatcher_ ? dispatcher_->state() : nullptr;
  if (!state) return;
  std::shared_ptr<watcher::WatcherRuntime> watcher;
  {
    std::lock_guard lock(state->watcher_runtime->mutex);
    watcher = std::move(state->watcher_runtime->runtime);
  }
  watcher.reset();  // dropping the running watcher stops it
  state->pool->close_idle();
}

void Bridge::install(WebKitUserContentManager* manager, bool report_first_paint) {
  // Main frame only, our origin only: no other document ever sees window.vesk.
  const std::string allow = std::string(kOrigin) + "/*";
  const char* allow_list[] = {allow.c_str(), nullptr};
  const std::string script = bridge_script(automation_session_);
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
  webkit_user_content_manager_add_script(manager, user_script);
  webkit_user_script_unref(user_script);

  const std::string name(kBridgeHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, name.c_str(), nullptr);
  const std::string signal = "script-message-with-reply-received::" + name;
  g_signal_connect(manager, signal.c_str(), G_CALLBACK(&Bridge::on_call), this);

  if (report_first_paint) {
    const std::string paint(first_paint_script());
    WebKitUserScript* paint_script =
        webkit_user_script_new(paint.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(manager, paint_script);
    webkit_user_script_unref(paint_script);
    const std::string paint_name(kPaintHandlerName);
    webkit_user_content_manager_register_script_message_handler(manager, paint_name.c_str());
    const std::string paint_signal = "script-message-received::" + paint_name;
    g_signal_connect(manager, paint_signal.c_str(), G_CALLBACK(&Bridge::on_first_paint), this);
  }
}

void Bridge::attach(WebKitWebView* view) {
  if (view_ != nullptr && load_handler_ != 0) g_signal_handler_disconnect(view_, load_handler_);
  if (view_ != nullptr && draw_handler_ != 0) g_signal_handler_disconnect(view_, draw_handler_);
  load_handler_ = 0;
  draw_handler_ = 0;
  view_ = view;
  page_alive_ = view != nullptr;
  if (view != nullptr)
    load_handler_ = g_signal_connect(view, "load-changed", G_CALLBACK(&Bridge::on_load_changed), this);
  // Traced: each paint of the view (while the page paints, the window thread turns at its frames).
  if (view != nullptr) draw_handler_ = g_signal_connect(view, "draw", G_CALLBACK(&Bridge::on_draw), this);
}

gboolean Bridge::on_draw(GtkWidget*, cairo_t*, gpointer self) {
  static_cast<Bridge*>(self)->runtime_.trace().mark("view.draw");
  return FALSE;
}

void Bridge::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_COMMITTED) static_cast<Bridge*>(self)->page_committed();
}

void Bridge::detach() {
  attach(nullptr);
}

void Bridge::page_committed() {
  // Channels and listeners live in the page's script; the old document took them along. What is still queued
  // for it is dropped by the next flush.
  ++page_load_;
}

bool Bridge::from_our_page() const {
  if (view_ == nullptr) return false;
  const char* uri = webkit_web_view_get_uri(view_);
  if (uri == nullptr) return false;
  const std::string prefix = std::string(kOrigin) + "/";
  return std::string_view(uri).starts_with(prefix);
}

gboolean Bridge::on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                         gpointer self_ptr) {
  auto* self = static_cast<Bridge*>(self_ptr);
  CallTrace& trace = self->runtime_.trace();
  const std::int64_t received = trace.enabled() ? CallTrace::now_us() : 0;
  // The reply value is made in the message's own context: a context of our own, made before the engine starts
  // its first page, would stall every load.
  auto pending = std::make_shared<PendingReply>(jsc_value_get_context(message), reply, trace);
  std::string text;
  if (jsc_value_is_string(message)) {
    GCharPtr raw(jsc_value_to_string(message));
    if (raw) text = raw.get();
  }
  MainThreadQueue& queue = self->queue_;
  // The answer may come from any thread; it is always handed to the page from the window thread.
  Respond respond = [pending, &queue](std::string envelope) {
    queue.post([pending, envelope = std::move(envelope)] { pending->answer(envelope); });
  };
  auto call = dispatch::parse_bridge_call(text);
  if (call) {
    pending->set_call_id(call->call_id);
    trace.mark_at("bridge.received", call->call_id, received, text.size());
    trace.mark("bridge.parsed", call->call_id);
  }
  self->handle(std::move(call), std::move(respond));
  return TRUE;
}

void Bridge::handle(tl::expected<dispatch::BridgeCall, std::string> call, Respond respond) {
  if (!call) {
    respond(dispatch::err_text_envelope(call.error()));
    return;
  }
  const std::string& command = call->command;
  // Only our own pages in the window `main` may call anything, and only what the permission set grants.
  if (!from_our_page() || !dispatch::main_window_allows(command, automation_session_)) {
    respond(dispatch::err_text_envelope(dispatch::not_allowed_text(command)));
    return;
  }

  if (command == "plugin:app|version") {
    std::string version;
    json::append_string(version, config_.version);
    respond(dispatch::ok_envelope(version));
  } else if (command == "plugin:clipboard|write_text") {
    clipboard_.write_text(call->args, respond);
  } else if (command == "plugin:opener|open_url") {
    opener_.open_url(call->args, respond);
  } else if (command == "plugin:opener|reveal_item_in_dir") {
    opener_.reveal_item_in_dir(call->args, respond);
  } else if (command == "plugin:process|restart") {
    restart_.restart(respond, [this] { stop_background_work(); });
  } else if (command == "plugin:updater|check") {
    updater_.check(runtime_, respond);
  } else if (command == "plugin:updater|download_and_install") {
    updater_.download_and_install(runtime_, call->args, respond);
  } else if (command == "plugin:resource|close") {
    updater_.close_resource(call->args, respond);
#if defined(VESK_AUTOMATION)
  } else if (command == "automation:emit_to_main") {
    automation::emit_to_main(call->args, event_emitter(), respond);
  } else if (command == "automation:trace") {
    automation::trace(call->args, runtime_.trace(), respond);
  } else if (command == "automation:trace_take") {
    automation::trace_take(runtime_.trace(), respond);
#endif
  } else if (command.starts_with("plugin:")) {
    respond(dispatch::err_text_envelope(dispatch::not_found_text(command)));
  } else {
    std::string name = command;
    if (dispatcher_ == nullptr ||
        !dispatcher_->invoke_handler(dispatch::Call{std::move(call->command), std::move(call->args), respond,
                                                    page_load_.load(), call->call_id})) {
      respond(dispatch::err_text_envelope(dispatch::not_found_text(name)));
    }
  }
}

void Bridge::on_first_paint(WebKitUserContentManager*, JSCValue*, gpointer self_ptr) {
  auto* self = static_cast<Bridge*>(self_ptr);
  if (self->first_paint_reported_) return;
  self->first_paint_reported_ = true;
  std::cout << "vesk-first-paint " << process_age_millis() << " ms" << std::endl;
}

void Bridge::schedule_flush() {
  // One flush per main-loop turn carries everything queued until it runs; answers posted after a message are
  // queued behind that flush, so they still reach the page after the message.
  queue_.post([this] { flush_deliveries(); });
}

void Bridge::flush_deliveries() {
  CallTrace& trace = runtime_.trace();
  const std::int64_t started = trace.enabled() ? CallTrace::now_us() : 0;
  std::string script = deliveries_.take(page_load_.load());
  if (view_ == nullptr || script.empty()) return;
  if (trace.enabled()) {
    // The page's marks of this delivery carry the same number.
    const std::uint64_t seq = ++traced_flushes_;
    script.insert(script.size() - 2, "," + std::to_string(seq));
    trace.mark_at("flush.start", seq, started);
    trace.mark("flush.script", seq, script.size());
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    trace.mark("flush.evaluated", seq);
    return;
  }
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

Result<void> Bridge::post_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t index,
                                  std::string message_json) {
  if (!page_alive_) return fail(AppError::io("the window main is closed; the progress message was not sent"));
  if (page != page_load_.load()) return {};  // the page that opened the channel has been replaced
  runtime_.trace().mark("channel.queued", index);
  if (deliveries_.add_channel(page, channel, index, message_json)) schedule_flush();
  return {};
}

Result<void> Bridge::emit(std::string_view name, std::string payload_json, EventTarget) {
  if (!dispatch::valid_event_name(name)) {
    return fail(AppError::io("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  if (!page_alive_) return fail(AppError::io("the window main is closed; the event was not sent"));
  // Events are broadcasts: they go to whichever page is shown when they leave.
  if (deliveries_.add_event(name, payload_json)) schedule_flush();
  return {};
}

EventEmitter Bridge::event_emitter() {
  return [this](std::string_view name, std::string payload_json, EventTarget target) {
    return emit(name, std::move(payload_json), target);
  };
}

}  // namespace vesk::shell
