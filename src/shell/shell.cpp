// Window, view and navigation lock. The view only ever shows our own origin: every other navigation (file://
// from a dropped file, http(s) links, anything else) is refused, and no page can open a new window; links to the
// outside go through the opener operation instead.
#include "shell/shell.h"

#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>

#include "shell/scheme.h"
#include "shell/window_icon.h"

namespace vesk::shell {

namespace {

bool is_our_url(std::string_view uri) {
  const std::string_view origin = kOrigin;
  return uri == origin || (uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/');
}

}  // namespace

Shell::Shell(const AppConfiguration& config, Runtime& runtime, ShellOptions options)
    : config_(config),
      options_(std::move(options)),
      bridge_(config, queue_, runtime, options_.executable, options_.argv, options_.updater),
      dispatcher_(runtime, [this](std::uint64_t page, std::uint64_t channel, std::uint64_t index, std::string message) {
        return bridge_.post_channel(page, channel, index, std::move(message));
      }) {
  bridge_.set_dispatcher(&dispatcher_);
#if defined(VESK_AUTOMATION)
  bridge_.set_automation_session(options_.automation);
#endif

  auto data_manager =
      adopt(webkit_website_data_manager_new("base-data-directory", options_.web_data_dir.c_str(),
                                            "base-cache-directory", options_.web_cache_dir.c_str(), nullptr));
  context_ = adopt(webkit_web_context_new_with_website_data_manager(data_manager.get()));
  // The page and everything it loads come from the app itself: no memory cache of pages, resources or decoded
  // images is worth its size in the web process.
  webkit_web_context_set_cache_model(context_.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(context_.get(), config_);
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context_.get(), TRUE);
    g_signal_connect(context_.get(), "automation-started", G_CALLBACK(&Shell::on_automation_started), this);
  }

  create_window(std::nullopt, config_.window.visible);
}

void Shell::create_window(const std::optional<std::string>& route, bool visible) {
  auto content = adopt(webkit_user_content_manager_new());
  bridge_.install(content.get(), options_.report_first_paint);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, options_.console_to_stdout);
  // The page is a few cards, tables and SVG plots: drawn without accelerated compositing it paints as fast, and the
  // web process keeps no GL renderer and layer buffers (about 200 MiB of its memory on a software renderer).
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(), "user-content-manager",
                                       content.get(), "settings", settings, "is-controlled-by-automation",
                                       options_.automation ? TRUE : FALSE, nullptr));
  g_object_unref(settings);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&Shell::on_decide_policy), this);
  g_signal_connect(view_, "close", G_CALLBACK(&Shell::on_view_close), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&Shell::on_load_failed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&Shell::on_web_process_terminated), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  iconified_ = false;
  gtk_window_set_title(GTK_WINDOW(window_), config_.window.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), config_.window.width, config_.window.height);
  GdkGeometry hints{};
  hints.min_width = config_.window.min_width;
  hints.min_height = config_.window.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window_), config_.window.resizable);
  auto icon = draw_window_icon();
  if (icon) gtk_window_set_icon(GTK_WINDOW(window_), icon.get());
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&Shell::on_window_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&Shell::on_window_state), this);

  bridge_.attach(view_);
  std::string url = config_.window.url;
  if (route) {
    std::string_view path = *route;
    while (path.starts_with('/')) path.remove_prefix(1);
    url = std::string(kOrigin) + "/" + std::string(path);
  }
  webkit_web_view_load_uri(view_, url.c_str());
  if (visible) gtk_widget_show(window_);
}

Shell::~Shell() {
  // The process's tray service must not keep an icon that points at this shell.
  if (tray_active_) tray::process_tray().install(nullptr);
  tray_item_.reset();
  bridge_.detach();
  if (window_ != nullptr) gtk_widget_destroy(window_);
}

Result<void> Shell::show_main_window() {
  if (window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  gtk_window_deiconify(GTK_WINDOW(window_));
  gtk_widget_show(window_);
  gtk_window_present(GTK_WINDOW(window_));
  return {};
}

Result<void> Shell::show_for_another_start(const std::string& startup_id) {
  // Given before the window is presented, the id's time stamp is the one the window manager weighs the focus by.
  const bool existed = window_ != nullptr;
  if (existed && !startup_id.empty()) gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id.c_str());
  VESK_TRY(tray::show_dashboard(window_host_, std::nullopt));
  if (!existed && window_ != nullptr && !startup_id.empty())
    gtk_window_set_startup_id(GTK_WINDOW(window_), startup_id.c_str());
  return {};
}

int Shell::run(std::function<Result<void>()> setup) {
  struct Start {
    Shell* shell;
    std::function<Result<void>()> setup;
  };
  // Owned by the idle source below and freed by its destroy notify.
  Start* start = std::make_unique<Start>(Start{this, std::move(setup)}).release();
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      [](gpointer data) -> gboolean {
        auto* s = static_cast<Start*>(data);
        auto done = s->setup();
        if (!done) {
          std::cerr << "error while running Vesk Dashboard: " << done.error().display() << std::endl;
          s->shell->quit(1);
        }
        return G_SOURCE_REMOVE;
      },
      start, [](gpointer data) { std::unique_ptr<Start> owned(static_cast<Start*>(data)); });
  gtk_main();
  return exit_code_;
}

void Shell::quit(int exit_code) {
  exit_code_ = exit_code;
  if (gtk_main_level() > 0) gtk_main_quit();
}

gboolean Shell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
      WebKitURIRequest* request = webkit_navigation_action_get_request(action);
      const char* uri = webkit_uri_request_get_uri(request);
      if (uri != nullptr && is_our_url(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: webkit_policy_decision_ignore(decision); return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      // A response the view cannot show would become a download: refuse it.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      if (!webkit_response_policy_decision_is_mime_type_supported(response)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      return FALSE;
    }
    default: return FALSE;
  }
}

void Shell::on_window_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->bridge_.detach();
  self->window_ = nullptr;
  self->view_ = nullptr;
  // With a tray icon the program stays reachable and the tray creates the window again; without one, closing
  // the one window ends the program.
  if (!self->tray_active_) self->quit(self->exit_code_);
}

gboolean Shell::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  // A refused navigation also ends here; only real failures of our own pages are worth a line.
  if (uri != nullptr && is_our_url(uri) &&
      !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
      !g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
    std::cerr << "page failed to load: " << uri << ": " << (error ? error->message : "unknown error") << std::endl;
  }
  return FALSE;
}

void Shell::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
  std::cerr << "web process ended ("
            << (reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "crashed"
                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                     : "terminated")
            << "); reloading the page" << std::endl;
  webkit_web_view_reload(view);
}

void Shell::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  if (self->window_ != nullptr) gtk_widget_destroy(self->window_);
}

void Shell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->config_.product_name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  std::sscanf(self->config_.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(&Shell::on_automation_create_view), self);
}

WebKitWebView* Shell::on_automation_create_view(WebKitAutomationSession*, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  // The session drives the one view we have; it must be visible to receive input.
  if (self->window_ == nullptr) self->create_window(std::nullopt, true);
  self->show_main_window();
  return self->view_;
}

gboolean Shell::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self_ptr) {
  auto* self = static_cast<Shell*>(self_ptr);
  self->iconified_ = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

void Shell::start_tray(const app_state::AppState& state, std::chrono::milliseconds wait,
                       std::function<void(Result<void>)> done) {
  StatusNotifierItem::Hooks hooks;
  hooks.queue = &queue_;
  hooks.window = &window_host_;
  hooks.exit = [this](int code) { quit(code); };
  hooks.on_menu_event = [state](std::string id) { tray::process_tray().on_menu_event(state, std::move(id)); };
  hooks.on_activate = [this] { tray::toggle_dashboard(window_host_); };
  tray_item_ = std::make_shared<StatusNotifierItem>(std::move(hooks));
  tray_item_->start(wait, [this, state, done = std::move(done)](Result<void> outcome) {
    if (outcome) {
      tray_active_ = true;
      tray::service::setup_tray(state, tray_item_);
    } else {
      // Dropped from the loop's next turn: this callback runs inside the item.
      queue_.post([this] { tray_item_.reset(); });
    }
    done(std::move(outcome));
  });
}

bool Shell::Host::exists() {
  return shell_.window_ != nullptr;
}

Result<void> Shell::Host::create(const std::optional<std::string>& route) {
  shell_.create_window(route, true);
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main could not be created"));
  gtk_window_present(GTK_WINDOW(shell_.window_));
  return {};
}

Result<void> Shell::Host::unminimize() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  gtk_window_deiconify(GTK_WINDOW(shell_.window_));
  return {};
}

Result<void> Shell::Host::show() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  gtk_widget_show(shell_.window_);
  return {};
}

Result<void> Shell::Host::focus() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  gtk_window_present(GTK_WINDOW(shell_.window_));
  return {};
}

Result<void> Shell::Host::hide() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  gtk_widget_hide(shell_.window_);
  return {};
}

Result<bool> Shell::Host::is_visible() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  return gtk_widget_get_visible(shell_.window_) && !shell_.iconified_;
}

Result<bool> Shell::Host::is_focused() {
  if (shell_.window_ == nullptr) return fail(AppError::io("the window main does not exist"));
  return gtk_window_is_active(GTK_WINDOW(shell_.window_)) != FALSE;
}

}  // namespace vesk::shell
