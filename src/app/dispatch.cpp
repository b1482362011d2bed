// The command table and the per-call task. Each entry reads its arguments in the documented order (the first
// unreadable one rejects the call before the body runs), awaits the command and turns its Result into the
// answer: the record's JSON, or the AppError object.
#include "app/dispatch.h"

#include <algorithm>
#include <array>
#include <exception>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "commands/args.h"
#include "commands/projects.h"
#include "commands/scan.h"
#include "commands/sessions_index.h"
#include "commands/sessions_queries.h"
#include "commands/settings.h"
#include "core/json_fields.h"
#include "core/json_value.h"
#include "core/json_writer.h"
#include "queries/filters.h"
#include "queries/heatmap.h"
#include "queries/records.h"
#include "scan/events.h"
#include "sessions/index_events.h"
#include "settings/json.h"
#include "tray/service.h"
#include "watcher/service.h"

namespace vesk::dispatch {

// The command name goes into the text as given. run_call wraps the result with refuse, so the page
// receives it as a JSON string under "err".
std::string state_not_managed_text(std::string_view command) {
  return "state not managed for field `state` on command `" + std::string(command) + "`";
}

namespace {

namespace cmd = ::vesk::commands;

// What goes back to the page: a JSON value under "ok" or under "err" (an AppError object or a dispatch text).
struct Answer {
  // Selects the envelope key in run_call. It starts false, so an Answer that nobody fills in goes
  // out as an error.
  bool ok = false;
  // Must be one complete JSON value, because the envelope splices it in without encoding or
  // checking it.
  std::string json;
};

// Encodes the text as a quoted JSON string and leaves ok false. Argument rejections and dispatch
// failures take this form, while a command's own failure goes through error() as an object, so
// "err" can hold either shape.
Answer refuse(std::string_view text) {
  Answer a;
  json::append_string(a.json, text);
  return a;
}

Answer error(const AppError& e) {
  return Answer{false, e.to_json()};
}

// The JSON text of a result record or list, from the records' field tables.
template <class T>
std::string json_of(const T& value) {
  return json::to_text(value);
}

// Everything a command body gets: the state, its arguments and the channels it opens.
struct CallContext {
  // The references are borrowed from run_call's coroutine frame, which holds the state pointer and
  // the arguments until the body has finished. A body must not hand them to work that outlives it.
  const app_state::AppState& state;
  const cmd::Args& args;
  Dispatcher& dispatcher;
  CallTrace& trace;
  std::uint64_t call_id = 0;
  std::uint64_t page = 0;
  // Channels opened during the call, kept here so that run_call can read their message counts once
  // the body is done.
  std::vector<std::shared_ptr<CallChannel>> channels{};

  // The progress sink of the channel argument `key`, or the argument's rejection text.
  tl::expected<ProgressSink, std::string> channel(std::string_view key) {
    // A rejected argument returns before anything is opened, so the channel list stays as it was.
    auto id = args.progress_channel(key);
    if (!id) return tl::unexpected(id.error());
    channels.push_back(dispatcher.open_channel(page, *id));
    return channels.back()->sink();
  }
};

using Body = asio::awaitable<Answer> (*)(CallContext&);

// The body's result as the answer: the record's JSON, or the AppError object.
template <class T, class Write>
Answer answer(CallContext& c, const Result<T>& result, Write write) {
  // Marked before the record is written, so the time up to "dispatch.json" includes the conversion
  // to JSON. Failures are marked too.
  c.trace.mark("dispatch.result", c.call_id);
  if (!result) return error(result.error());
  return Answer{true, write(*result)};
}

tl::expected<queries::GlobalSessionFilters, std::string> read_filters(const cmd::Args& args) {
  return args.required<queries::GlobalSessionFilters>("filters", queries::read_global_session_filters);
}

// Reads sort, direction, page and pageSize (in that order) of the two session lists.
struct PageArgs {
  std::optional<std::string> sort;
  std::optional<std::string> direction;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
};

// Each test looks at the outer expected: it fails only for an unreadable argument. An empty
// optional inside passes on to the command as "not given". With both sort and page unreadable, the
// caller sees the text for sort, since reading stops there.
tl::expected<PageArgs, std::string> read_page_args(const cmd::Args& args) {
  PageArgs out;
  auto sort = args.optional_text("sort");
  if (!sort) return tl::unexpected(sort.error());
  auto direction = args.optional_text("direction");
  if (!direction) return tl::unexpected(direction.error());
  auto page = args.optional_integer("page");
  if (!page) return tl::unexpected(page.error());
  auto page_size = args.optional_integer("pageSize");
  if (!page_size) return tl::unexpected(page_size.error());
  out.sort = std::move(*sort);
  out.direction = std::move(*direction);
  out.page = *page;
  out.page_size = *page_size;
  return out;
}

// ---- the 17 commands -------------------------------------------------------------------------------------------

asio::awaitable<Answer> get_boot_status(CallContext& c) {
  // Answers from the state without awaiting anything or going through answer(), so this call has
  // no "dispatch.result" mark.
  co_return Answer{true, cmd::settings::get_boot_status(c.state).to_json()};
}

asio::awaitable<Answer> get_settings(CallContext& c) {
  auto result = co_await cmd::settings::get_settings(c.state);
  co_return answer(c, result, [](const settings::AppSettings& s) { return settings::to_json(s); });
}

asio::awaitable<Answer> save_settings(CallContext& c) {
  // Reading comes before the first co_await, so a rejected input never reaches the settings
  // command.
  auto input = c.args.settings_input("input");
  if (!input) co_return refuse(input.error());
  auto result = co_await cmd::settings::save_settings(c.state, std::move(*input));
  co_return answer(c, result, [](const settings::AppSettings& s) { return settings::to_json(s); });
}

asio::awaitable<Answer> get_watcher_status(CallContext& c) {
  auto result = co_await cmd::settings::get_watcher_status(c.state);
  co_return answer(c, result, [](const app_state::WatcherStatus& s) { return s.to_json(); });
}

asio::awaitable<Answer> scan_projects(CallContext& c) {
  // The channel is opened before the scan is requested. An unreadable onEvent therefore rejects
  // the call without starting a scan.
  auto sink = c.channel("onEvent");
  if (!sink) co_return refuse(sink.error());
  auto result = co_await c.dispatcher.scan_runs().scan_projects(*c.state.pool, c.state.home_dir, std::move(*sink));
  // Awaited whether or not the scan succeeded, since the watches are matched to the stored
  // projects either way. The page gets its answer only after this step.
  co_await watcher::service::sync_project_watches(c.state);  // projects stored by the scan are watched from now on
  // Only a successful scan asks for a new tray; a failed one goes straight to the error answer.
  if (result) tray::service::request_tray_refresh(c.state);
  co_return answer(c, result, json_of<scan::ScanSummary>);
}

asio::awaitable<Answer> rebuild_cache(CallContext& c) {
  auto sink = c.channel("onEvent");
  if (!sink) co_return refuse(sink.error());
  // Goes through scan_runs like scan_projects, and also passes the state's cache_turns, the same
  // object index_sessions receives. Keep both when changing this call, as each coordinates with a
  // different command.
  auto result = co_await c.dispatcher.scan_runs().rebuild_cache(*c.state.pool, c.state.home_dir, std::move(*sink),
                                                                *c.state.cache_turns);
  co_await watcher::service::sync_project_watches(c.state);  // and those a rebuild removed are dropped
  if (result) tray::service::request_tray_refresh(c.state);
  co_return answer(c, result, json_of<scan::ScanSummary>);
}

asio::awaitable<Answer> index_sessions(CallContext& c) {
  auto sink = c.channel("onEvent");
  if (!sink) co_return refuse(sink.error());
  // Does not go through scan_runs; what it shares with rebuild_cache is cache_turns.
  auto result =
      co_await cmd::sessions::index_sessions(*c.state.pool, c.state.home_dir, std::move(*sink), *c.state.cache_turns);
  co_return answer(c, result, json_of<sessions::SessionIndexSummary>);
}

asio::awaitable<Answer> clear_session_index(CallContext& c) {
  auto result = co_await cmd::sessions::clear_session_index(*c.state.pool);
  co_return answer(c, result, json_of<sessions::ClearSessionIndexResult>);
}

asio::awaitable<Answer> get_portfolio(CallContext& c) {
  auto result = co_await cmd::projects::get_portfolio(*c.state.pool, c.state.home_dir);
  co_return answer(c, result, json_of<queries::Portfolio>);
}

asio::awaitable<Answer> get_portfolio_heatmap(CallContext& c) {
  // Days is passed on as an optional, so a missing value is left for the command to handle and
  // only an unreadable one is refused here.
  auto days = c.args.optional_integer("days");
  if (!days) co_return refuse(days.error());
  auto result = co_await cmd::projects::get_portfolio_heatmap(*c.state.pool, *days);
  co_return answer(c, result, json_of<std::vector<queries::heatmap::HeatmapDay>>);
}

asio::awaitable<Answer> get_project(CallContext& c) {
  auto id = c.args.required_text("projectId");
  if (!id) co_return refuse(id.error());
  auto result = co_await cmd::projects::get_project(*c.state.pool, std::move(*id));
  co_return answer(c, result, json_of<queries::ProjectSummary>);
}

asio::awaitable<Answer> get_project_milestones(CallContext& c) {
  auto id = c.args.required_text("projectId");
  if (!id) co_return refuse(id.error());
  auto result = co_await cmd::projects::get_project_milestones(*c.state.pool, std::move(*id));
  co_return answer(c, result, json_of<std::vector<queries::MilestoneSummary>>);
}

asio::awaitable<Answer> get_project_phase_panel(CallContext& c) {
  auto id = c.args.required_text("projectId");
  if (!id) co_return refuse(id.error());
  auto result = co_await cmd::projects::get_project_phase_panel(*c.state.pool, std::move(*id));
  co_return answer(c, result, json_of<queries::PhasePanel>);
}

asio::awaitable<Answer> list_project_sessions(CallContext& c) {
  // The project id is read before the paging arguments, so a call that gets both wrong is refused
  // for projectId.
  auto id = c.args.required_text("projectId");
  if (!id) co_return refuse(id.error());
  auto page = read_page_args(c.args);
  if (!page) co_return refuse(page.error());
  auto result = co_await cmd::projects::list_project_sessions(*c.state.pool, std::move(*id), std::move(page->sort),
                                                              std::move(page->direction), page->page, page->page_size);
  co_return answer(c, result, json_of<queries::ProjectSessionPage>);
}

asio::awaitable<Answer> get_project_chart_data(CallContext& c) {
  auto id = c.args.required_text("projectId");
  if (!id) co_return refuse(id.error());
  auto range = c.args.optional_text("range");
  if (!range) co_return refuse(range.error());
  auto result = co_await cmd::projects::get_project_chart_data(*c.state.pool, std::move(*id), std::move(*range));
  co_return answer(c, result, json_of<queries::ProjectChartData>);
}

asio::awaitable<Answer> list_global_sessions(CallContext& c) {
  // Filters come before paging here, which decides the rejection text when several arguments are
  // unreadable.
  auto filters = read_filters(c.args);
  if (!filters) co_return refuse(filters.error());
  auto page = read_page_args(c.args);
  if (!page) co_return refuse(page.error());
  auto result = co_await cmd::sessions::list_global_sessions(*c.state.pool, std::move(*filters), std::move(page->sort),
                                                             std::move(page->direction), page->page, page->page_size);
  co_return answer(c, result, json_of<queries::GlobalSessionPage>);
}

asio::awaitable<Answer> get_global_chart_data(CallContext& c) {
  auto filters = read_filters(c.args);
  if (!filters) co_return refuse(filters.error());
  auto result = co_await cmd::sessions::get_global_chart_data(*c.state.pool, std::move(*filters));
  co_return answer(c, result, json_of<queries::GlobalChartData>);
}

// The body is a plain function pointer, which lets the whole table be a compile-time constant.
struct Entry {
  std::string_view name;
  Body body;
};

// The rows repeat the names and order of kProgramCommands in dispatch_permissions.cpp, and a new
// command has to be added to both: the permission check there and the lookup here are separate.
// The array size must match too. Extra rows fail to compile, but missing ones would leave an entry
// with an empty name and a null body.
constexpr std::array<Entry, 17> kCommands{{
    {"get_project", get_project},
    {"get_settings", get_settings},
    {"get_portfolio", get_portfolio},
    {"rebuild_cache", rebuild_cache},
    {"scan_projects", scan_projects},
    {"save_settings", save_settings},
    {"index_sessions", index_sessions},
    {"get_boot_status", get_boot_status},
    {"get_watcher_status", get_watcher_status},
    {"clear_session_index", clear_session_index},
    {"list_global_sessions", list_global_sessions},
    {"get_portfolio_heatmap", get_portfolio_heatmap},
    {"list_project_sessions", list_project_sessions},
    {"get_global_chart_data", get_global_chart_data},
    {"get_project_chart_data", get_project_chart_data},
    {"get_project_milestones", get_project_milestones},
    {"get_project_phase_panel", get_project_phase_panel},
}};

// The argument object of a call. A value that is neither an object nor null is refused with the reader's text.
tl::expected<cmd::Args, std::string> make_args(const std::string& command, nlohmann::json args) {
  // Null counts as "no arguments", so commands that take none can be called without an object.
  if (args.is_object() || args.is_null()) return cmd::Args(command, std::move(args));
  // Writing the value back to text and parsing it gives the reader's own rejection, so an array
  // such as [1] is refused in the reader's words and not in a second wording kept here.
  return cmd::Args::parse(command, args.dump());
}

// The call is taken by value because the task runs on after invoke_handler returns; the coroutine
// frame then owns the command name, the arguments and the respond callback. The three references
// are not owned: the dispatcher and the trace must outlive the task, and the entry lives in the
// static table.
asio::awaitable<void> run_call(Dispatcher& dispatcher, CallTrace& trace, const Entry& entry, Call call) {
  trace.mark("dispatch.started", call.call_id);
  // Declared outside the try block, because the envelope is built from them after any of the
  // outcomes below.
  Answer result;
  std::vector<ChannelCount> counts;
  try {
    // Holds its own shared reference, so the state stays alive and unchanged for this call across
    // each suspension, even if manage stores another one meanwhile.
    auto state = dispatcher.state();
    if (!state) {
      result = refuse(state_not_managed_text(entry.name));
    } else if (auto args = make_args(call.command, std::move(call.args)); !args) {
      result = refuse(args.error());
    } else {
      // Built only once both state and args have been checked, since it dereferences them.
      CallContext context{*state, *args, dispatcher, trace, call.call_id, call.page};
      result = co_await entry.body(context);
      trace.mark("dispatch.json", call.call_id, result.json.size());
      // Read after the body has finished, so the counts cover what it sent. Error answers returned
      // by the body carry them as well. A channel that posted indexes 0 to 4 is reported with 5.
      for (const auto& channel : context.channels) counts.push_back({channel->channel(), channel->sent()});
    }
  } catch (const std::exception& e) {
    // The task is spawned detached, which discards an escaping exception. Without these handlers
    // the call would end with no answer to the page.
    result = refuse(std::string("command task failed: ") + e.what());
  } catch (...) {
    result = refuse("command task failed");
  }
  std::string envelope = result.ok ? ok_envelope(result.json, counts) : err_envelope(result.json, counts);
  // The size is taken before the next line moves the envelope away.
  trace.mark("dispatch.envelope", call.call_id, envelope.size());
  call.respond(std::move(envelope));
  trace.mark("dispatch.responded", call.call_id);
}

}  // namespace

Dispatcher::Dispatcher(Runtime& runtime, ChannelPost post)
    : runtime_(runtime), post_(std::move(post)), scan_runs_(runtime.executor()) {}

void Dispatcher::manage(app_state::AppState state) {
  // The copy for sharing is allocated before locking, so the mutex covers only the pointer
  // assignment.
  auto stored = std::make_shared<const app_state::AppState>(std::move(state));
  std::lock_guard lock(mutex_);
  state_ = std::move(stored);
}

// Returns a shared reference taken under the lock, or null until manage has run. Callers must test
// it, as run_call does.
std::shared_ptr<const app_state::AppState> Dispatcher::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool Dispatcher::invoke_handler(Call call) {
  auto it = std::find_if(kCommands.begin(), kCommands.end(), [&](const Entry& e) { return e.name == call.command; });
  // Nothing has been spawned and respond has not been called, so the caller can still answer.
  if (it == kCommands.end()) return false;
  // Marked before spawning, because another thread may start the task at once and because the next
  // line moves the call away.
  runtime_.trace().mark("dispatch.spawned", call.call_id);
  asio::co_spawn(runtime_.executor(), run_call(*this, runtime_.trace(), *it, std::move(call)), asio::detached);
  return true;
}

std::shared_ptr<CallChannel> Dispatcher::open_channel(std::uint64_t page, std::uint64_t channel) {
  return std::make_shared<CallChannel>(post_, page, channel);
}

// The lambda holds a shared pointer to the channel, so a sink kept by a command stays usable after
// the call context is gone. shared_from_this needs a shared owner to exist already, which
// open_channel provides through make_shared.
ProgressSink CallChannel::sink() {
  return [self = shared_from_this()](std::string message_json) -> Result<void> {
    // Numbering and posting under one lock keeps the call's messages in index order.
    std::lock_guard lock(self->mutex_);
    // The post callback runs while the channel's mutex is held. It must not use this channel's
    // sink or sent(), because the mutex is not recursive.
    auto posted = self->post_(self->page_, self->channel_, self->sent_, std::move(message_json));
    // A failed post does not use up its number. After indexes 0, 1 and 2 have gone out, a refused
    // fourth message leaves sent_ at 3, and the next attempt is posted as 3 again, so the page
    // sees no gap.
    if (posted) ++self->sent_;
    return posted;
  };
}

std::uint64_t CallChannel::sent() const {
  // Takes the same mutex as the sink, which may be posting from another thread.
  std::lock_guard lock(mutex_);
  return sent_;
}

}  // namespace vesk::dispatch
