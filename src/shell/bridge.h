// The backend side of the script bridge for the window `main`: receives each call the page posts, checks that it
// comes from one of our pages and that the permission set grants it, routes it to a shell operation or to the
// command dispatcher, and answers through the reply of the script message. Channel messages and events go to the
// page through window.__veskDeliver with JSON string arguments only, batched per main-loop turn. Every page load
// (a reload included) is counted: a call is tagged with the load it came from, and channel messages of a call
// from an earlier load are dropped. Everything touching WebKit runs on the window thread; the posting entry
// points may be called from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit2.h>

#include "app/dispatch.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "shell/app_config.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"
#include "shell/plugins.h"

namespace vesk::shell {

class Bridge {
 public:
  // `executable` and `argv`: the program's path and arguments taken at start (for the restart and the updater).
  Bridge(const AppConfiguration& config, MainThreadQueue& queue, Runtime& runtime, std::filesystem::path executable,
         std::vector<std::string> argv, updater::UpdaterSettings updater_settings);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Adds the bridge script (and, when asked, the first-paint reporter) to `manager` and registers the message
  // handlers. Call before the view that uses `manager` loads anything.
  void install(WebKitUserContentManager* manager, bool report_first_paint);
  // The view whose page the bridge serves; null once the window is gone (later deliveries then fail).
  void attach(WebKitWebView* view);
  // Window thread: a new document replaced the page (first load, reload, or a load after the web process ended).
  void page_committed();
  void detach();

  void set_dispatcher(dispatch::Dispatcher* dispatcher) { dispatcher_ = dispatcher; }
  // Grants the test-build operations (shell/automation.h) to this session; the shell calls it only in builds
  // with VESK_AUTOMATION started with --automation.
  void set_automation_session(bool on) { automation_session_ = on; }

  // Any thread. One numbered message of a channel of a call from the page load `page`. Io when the window is
  // gone; dropped (and not refused) when that page load has been replaced.
  Result<void> post_channel(std::uint64_t page, std::uint64_t channel, std::uint64_t index, std::string message_json);
  // Any thread. An event to the page (there is one window, so a broadcast and a send to `main` both reach it).
  // Io for a name outside the allowed characters, or when the page is gone.
  Result<void> emit(std::string_view name, std::string payload_json, EventTarget target);
  EventEmitter event_emitter();

 private:
  static gboolean on_call(WebKitUserContentManager* manager, JSCValue* message, WebKitScriptMessageReply* reply,
                          gpointer self);
  static void on_first_paint(WebKitUserContentManager* manager, JSCValue* message, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static gboolean on_draw(GtkWidget* view, cairo_t* cr, gpointer self);

  void handle(tl::expected<dispatch::BridgeCall, std::string> call, Respond respond);
  bool from_our_page() const;
  void schedule_flush();
  void flush_deliveries();
  // Before a restart: stops the watcher and closes the cache's free connections.
  void stop_background_work();
  // The stored projects' root folders, the opener's scope (blocking: runs on a worker).
  std::vector<std::string> project_roots() const;

  const AppConfiguration& config_;
  MainThreadQueue& queue_;
  dispatch::Dispatcher* dispatcher_ = nullptr;
  WebKitWebView* view_ = nullptr;  // owned by the window; only touched on the window thread
  gulong load_handler_ = 0;        // our load-changed handler on view_
  gulong draw_handler_ = 0;        // our draw handler on view_ (stage trace)
  std::atomic<bool> page_alive_{false};
  std::atomic<std::uint64_t> page_load_{0};  // counts committed loads; the current page is the last one
  dispatch::DeliveryBatch deliveries_;
  bool first_paint_reported_ = false;
  std::uint64_t traced_flushes_ = 0;  // deliveries sent while tracing (window thread only)
  bool automation_session_ = false;
  ClipboardPlugin clipboard_;
  OpenerPlugin opener_;
  RestartPlugin restart_;
  Runtime& runtime_;
  UpdaterPlugin updater_;
};

}  // namespace vesk::shell
