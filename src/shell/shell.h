// The desktop shell: one GTK window `main` holding one WebKit view over our own origin, the script bridge, the
// command dispatcher and the main loop. Built before setup runs (window hidden, page loading), it runs setup as
// the first thing of the loop and then lives in the loop until the window is closed (or, with a tray icon, until
// Quit).
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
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
#include "shell/status_notifier.h"
#include "tray/actions.h"

namespace vesk::shell {

struct ShellOptions {
  // Accept WebDriver automation (only in builds with automation and when started with --automation).
  bool automation = false;
  // Print "vesk-first-paint <ms> ms" on stdout when the page first paints.
  bool report_first_paint = false;
  // Copy the page's console lines to stdout (debugging).
  bool console_to_stdout = false;
  std::vector<std::string> argv;     // for the process restart
  std::filesystem::path executable;  // the program's file, taken at start: what a restart runs, what an update replaces
  updater::UpdaterSettings updater;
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
  // The window `main` as the tray drives it: created again (visible, at a route) after it was closed.
  tray::WindowHost& window_host() { return window_host_; }
  // Shows the window for a later start of the program, as the tray's "open" does; `startup_id` (that start's
  // startup-notification id, "" for none) lets it take the focus and ends the launcher's busy cursor.
  Result<void> show_for_another_start(const std::string& startup_id);

  // Creates the tray icon and, once it is registered, hands it to the process's tray service. `done` runs on the
  // window thread with the outcome. While a tray icon exists, closing the window destroys it (its web process
  // goes with it) and the program keeps running; without one, closing the window ends the program.
  void start_tray(const app_state::AppState& state, std::chrono::milliseconds wait,
                  std::function<void(Result<void>)> done);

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
  static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);

  // The window factory: the configured window `main` (size, minimum size, icon, scheme, policy, bridge) loading
  // the entry page, or the route's path when given.
  void create_window(const std::optional<std::string>& route, bool visible);

  class Host : public tray::WindowHost {
   public:
    explicit Host(Shell& shell) : shell_(shell) {}
    bool exists() override;
    Result<void> create(const std::optional<std::string>& route) override;
    Result<void> unminimize() override;
    Result<void> show() override;
    Result<void> focus() override;
    Result<void> hide() override;
    Result<bool> is_visible() override;
    Result<bool> is_focused() override;

   private:
    Shell& shell_;
  };

  const AppConfiguration& config_;
  ShellOptions options_;
  MainThreadQueue queue_;
  Bridge bridge_;
  dispatch::Dispatcher dispatcher_;
  GObjectPtr<WebKitWebContext> context_;
  GtkWidget* window_ = nullptr;    // owned by GTK; null once destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  bool iconified_ = false;
  Host window_host_{*this};
  std::shared_ptr<StatusNotifierItem> tray_item_;  // set while the icon is being created and once it exists
  bool tray_active_ = false;
  int exit_code_ = 0;
};

}  // namespace vesk::shell
