// Tray service (see the header). Failures that reach nobody are printed as one line with their fixed prefix.
#include "tray/service.h"

#include <iostream>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include "core/events.h"
#include "settings/settings.h"
#include "store/project_repo.h"

namespace vesk::tray {

namespace {

// Loads tray data on a pooled connection and moves the results from runtime tasks to the window
// thread. A refresh request claims refresh_pending_ and spawns refresh(), which waits, loads,
// builds the visuals and menu and passes them to publish(); a menu click spawns
// handle_menu_action(), which may load data again before it posts its effect. Both reach the
// desktop only through post(), and the posted work holds a shared_ptr that keeps the desktop alive
// until it runs. install() has to come before a refresh finishes, or that result is dropped.
Result<TrayData> load_on(store::Connection& db, const std::filesystem::path& home) {
  const auto settings = VESK_TRY(settings::load_settings(db, home));
  const auto rows = VESK_TRY(store::project_repo::list_projects(db));
  std::vector<TrayRow> tray_rows;
  tray_rows.reserve(rows.size());
  for (const auto& row : rows) tray_rows.push_back(tray_row(row));
  return build_tray_data(tray_rows, settings);
}

}  // namespace

// The path is copied into the work, so the callable does not depend on this frame. Settings and
// project rows are read in the same callable, hence on the same connection.
asio::awaitable<Result<TrayData>> load_tray_data(app_state::AppState state) {
  if (!state.pool) co_return fail(AppError::store("no connection pool"));
  auto work = [home = state.home_dir](store::Connection& db) { return load_on(db, home); };
  co_return co_await state.pool->run(std::move(work));
}

TrayService::TrayService(std::chrono::milliseconds delay, Loader loader)
    : delay_(delay), loader_(loader ? std::move(loader) : Loader(&load_tray_data)) {}

void TrayService::install(std::shared_ptr<TrayDesktop> desktop) {
  std::lock_guard lock(mutex_);
  desktop_ = std::move(desktop);
}

std::shared_ptr<TrayDesktop> TrayService::desktop() const {
  std::lock_guard lock(mutex_);
  return desktop_;
}

std::uint64_t TrayService::last_published() const {
  std::lock_guard lock(mutex_);
  return last_published_;
}

void TrayService::request_refresh(const app_state::AppState& state) {
  bool expected = false;
  if (!refresh_pending_.compare_exchange_strong(expected, true)) return;  // the waiting task covers this one
  if (state.runtime == nullptr) {
    // Without a runtime no task will ever clear the flag, so it is released here; otherwise later
    // requests would be swallowed.
    refresh_pending_ = false;
    return;
  }
  started_.fetch_add(1);
  asio::co_spawn(state.runtime->executor(), refresh(state), asio::detached);
}

// Takes the state by value: the detached task outlives the reference its caller held.
asio::awaitable<void> TrayService::refresh(app_state::AppState state) {
  // A task dropped while it waits (the runtime stopping) must not leave the flag set for good.
  struct ClearIfDropped {
    std::atomic<bool>& flag;
    bool armed = true;
    ~ClearIfDropped() {
      if (armed) flag = false;
    }
  } guard{refresh_pending_};
  asio::steady_timer timer(co_await asio::this_coro::executor, delay_);
  co_await timer.async_wait(asio::use_awaitable);
  // Disarm before releasing the flag. While loader_ runs, a new request may set the flag for its
  // own task, and a guard still armed would clear that claim when this frame ends. Releasing
  // before the load also means a change made during the load gets a fresh refresh.
  guard.armed = false;
  refresh_pending_.exchange(false);
  // Numbers start at 1, because 0 in last_published_ means nothing was handed over.
  const std::uint64_t generation = next_generation_.fetch_add(1) + 1;

  auto data = co_await loader_(state);
  if (!data) {
    std::cerr << "tray refresh failed: " << data.error().display() << std::endl;
    co_return;
  }
  TrayVisuals visuals{std::move(data->icon), data->tooltip};
  TrayMenu menu = build_tray_menu(&*data);
  // This check exists for the message; publish() tests desktop_ again under its lock and returns
  // silently.
  if (!desktop()) {
    std::cerr << "tray refresh failed: tray icon not initialized" << std::endl;
    co_return;
  }
  publish(generation, std::move(visuals), std::move(menu));
}

void TrayService::publish(std::uint64_t generation, TrayVisuals visuals, TrayMenu menu) {
  // Checked and posted under one lock: the window thread runs posted work in order, so it applies results in
  // increasing generation.
  std::lock_guard lock(mutex_);
  // If refresh 1 loads slowly and refresh 2 publishes first, last_published_ is 2 and result 1 is
  // dropped here.
  if (generation <= last_published_ || !desktop_) return;
  last_published_ = generation;
  // post() runs with mutex_ held, so an implementation must queue the work: running it inline
  // would deadlock as soon as it called desktop() or last_published().
  desktop_->post([desktop = desktop_, visuals = std::move(visuals), menu = std::move(menu)] {
    auto applied = desktop->apply(visuals, menu);
    if (!applied) std::cerr << "tray refresh failed: " << applied.error().display() << std::endl;
  });
}

void TrayService::on_menu_event(const app_state::AppState& state, std::string id) {
  if (state.runtime == nullptr) return;
  asio::co_spawn(state.runtime->executor(), handle_menu_action(state, std::move(id)), asio::detached);
}

// Unknown ids, failed loads and a missing desktop end the action without a message.
asio::awaitable<void> TrayService::handle_menu_action(app_state::AppState state, std::string id) {
  auto action = parse_menu_id(id);
  if (!action) co_return;
  if (needs_tray_data(*action)) {
    // Only the project entries need the data: the project must still be shown.
    auto data = co_await loader_(state);
    if (!data) co_return;
    // Replaces the action parsed from the id alone with one checked against the loaded data; an
    // empty result means the entry no longer applies.
    action = resolve_menu_action(id, &*data);
    if (!action) co_return;
  }
  auto desk = desktop();
  if (!desk) co_return;

  switch (action->kind) {
    case TrayAction::Kind::ShowDashboard:
    case TrayAction::Kind::Preferences:
    case TrayAction::Kind::OpenProject: {
      auto route = action_route(*action);
      desk->post([desk, route, emit = state.emit] {
        auto shown = show_dashboard(desk->window(), route);
        if (!shown) {
          std::cerr << "failed to show dashboard from tray route: " << shown.error().display() << std::endl;
          return;
        }
        // Navigation is sent only after the window was shown; an action without a route sends "/".
        if (!emit) return;
        const events::AppEvent event = events::TrayNavigate{route.value_or("/")};
        (void)emit(events::event_name(event), events::to_json(event), EventTarget::MainWindow);
      });
      break;
    }
    case TrayAction::Kind::Quit: desk->post([desk] { desk->exit(0); }); break;
    case TrayAction::Kind::CopyNextCommand: {
      // The second load decides: the tray may have changed since the first.
      auto again = co_await loader_(state);
      if (!again) co_return;
      auto found = again->next_commands.find(action->project_id);
      if (found == again->next_commands.end()) co_return;
      desk->post([desk, text = found->second] { desk->write_clipboard(text); });
      break;
    }
  }
}

TrayService& process_tray() {
  static TrayService service;
  return service;
}

namespace service {

void setup_tray(const app_state::AppState& state, std::shared_ptr<TrayDesktop> desktop) {
  process_tray().install(std::move(desktop));
  process_tray().request_refresh(state);
}

void request_tray_refresh(const app_state::AppState& state) {
  process_tray().request_refresh(state);
}

}  // namespace service

}  // namespace vesk::tray
