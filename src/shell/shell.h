// The desktop shell: one GTK window `main` holding one WebKit view over our own origin, the script bridge, the
// command dispatcher and the main loop. Built before setup runs (window hidden, page loading), it runs setup as
// the first thing of the loop and then lives in the loop until the window is closed.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/dispatch.h"
#include "core/app_error.h"
#include "core/channel.h"
#include "core/runtime.h"
#include "shell/app_config.h"
#include "shell/bridge.h"
#include "shell/gobject_ptr.h"
#include "shell/main_thread.h"

namespace vesk::shell {

struct ShellOptions {
  // Accept WebDriver automation (only in builds with automation and when started with --automation).
  bool automation = false;
  // Print "vesk-first-paint <ms> ms" on stdout when the page first paints.
  bool report_first_paint = false;
  // Copy the page's console lines to stdout (debugging).
  bool console_to_stdout = false;
  std::vector<std::string> argv;       // for the process restart
  std::filesystem::path web_data_dir;  // the web view's storage (local storage keeps the theme)
  std::filesystem::path web_cache_dir;
};

class Shell {
 public:
  // Needs an initialised GTK. `config` must outlive the shell.
  Shell(const AppConfiguration& config, Runtime& runtime, ShellOptions options);
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;
  ~Shell();

  dispatch::Dispatcher& dispatcher() { return dispatcher_; }
  EventEmitter event_emitter() { return bridge_.event_emitter(); }

  // Unminimises, shows and focuses the window `main`. Io when it no longer exists.
  Result<void> show_main_window();

  // Runs the main loop; `setup` runs first, once the loop is ready. A setup error is fatal: its display text
  // is printed and run() returns 1. Otherwise returns when the window is closed (0) or quit() is called.
  int run(std::function<Result<void>()> setup);
  void quit(int exit_code);

 private:
  static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);
  static void on_window_destroy(GtkWidget* widget, gpointer self);
  static void on_view_close(WebKitWebView* view, gpointer self);
  static gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent event, gchar* uri, GError* error, gpointer self);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer self);
  static void on_automation_started(WebKitWebContext* context, WebKitAutomationSession* session, gpointer self);
  static WebKitWebView* on_automation_create_view(WebKitAutomationSession* session, gpointer self);

  const AppConfiguration& config_;
  ShellOptions options_;
  MainThreadQueue queue_;
  Bridge bridge_;
  dispatch::Dispatcher dispatcher_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  int exit_code_ = 0;
};

}  // namespace vesk::shell
