// The scan loop. Messages and stores follow the projects one by one, in discovery order; only the parsing of the
// next few projects runs ahead on the blocking pool (parsing is most of a scan's time), and the loop never blocks a
// runtime thread.
// Closures handed to blocking work capture pointers into this coroutine's frame, which outlives each await.
#include "scan/service.h"

#include <algorithm>
#include <deque>
#include <future>
#include <utility>

#include <asio/post.hpp>

#include "scan/persistence.h"
#include "settings/input.h"

namespace vesk::scan {

namespace {

Result<void> send(const ProgressSink& on_event, const ScanEvent& event) {
  return on_event(to_json(event));
}

}  // namespace

asio::awaitable<Result<BuiltSnapshot>> parse_project(Runtime& runtime, ProjectCandidate candidate) {
  auto build = [c = &candidate]() -> Result<BuiltSnapshot> { return build_project_snapshot(*c); };
  co_return co_await runtime.blocking(std::move(build));
}

asio::awaitable<Result<ScanSummary>> scan_all_roots(std::vector<std::filesystem::path> roots,
                                                    std::filesystem::path home, store::Pool& pool,
                                                    ProgressSink on_event) {
  Runtime& runtime = pool.runtime();
  if (auto r = send(on_event, scan_event::Started{roots.size()}); !r) co_return fail(r.error());
  ScanSummary summary;

  for (const auto& root : roots) {
    if (auto r = send(on_event, scan_event::RootStarted{settings::display_path(root)}); !r) co_return fail(r.error());
    auto discover = [r = &root, h = &home] { return discover_projects(*r, *h); };
    auto candidates = co_await runtime.blocking(std::move(discover));
    if (!candidates) co_return fail(candidates.error());

    // Snapshots of the next projects are built ahead, each task owning its candidate, so a scan that stops early
    // leaves nothing that points into this frame.
    constexpr std::size_t kParseAhead = 8;
    std::deque<std::future<BuiltSnapshot>> ahead;
    std::size_t launched = 0;
    auto launch_up_to = [&](std::size_t end) {
      for (; launched < std::min(end, candidates->size()); ++launched) {
        std::packaged_task<BuiltSnapshot()> task(
            [candidate = (*candidates)[launched]] { return build_project_snapshot(candidate); });
        ahead.push_back(task.get_future());
        asio::post(runtime.blocking_pool(), std::move(task));
      }
    };

    for (std::size_t i = 0; i < candidates->size(); ++i) {
      const ProjectCandidate& candidate = (*candidates)[i];
      ++summary.discovered_count;
      launch_up_to(i + 1 + kParseAhead);
      auto identify = [c = &candidate]() -> Result<ProjectIdentity> { return project_identity(*c); };
      auto identity = co_await runtime.blocking(std::move(identify));
      if (!identity) co_return fail(identity.error());
      if (auto r = send(on_event, scan_event::ProjectFound{identity->id, identity->name,
                                                           settings::display_path(candidate.root_path)});
          !r)
        co_return fail(r.error());

      auto wait = [next = &ahead.front()]() -> Result<BuiltSnapshot> { return next->get(); };
      auto built = co_await runtime.blocking(std::move(wait));
      ahead.pop_front();
      if (!built) co_return fail(built.error());
      const bool has_issues = !built->issues.empty();
      // The id it is stored under: its own, or a derived one when another folder's row holds that (a collision).
      auto stored =
          co_await scan::persistence::persist_snapshot(pool, candidate, *identity, std::move(built->snapshot));
      if (stored) identity->id = std::move(*stored);

      Result<void> sent;
      if (!stored) {
        // One project that cannot be stored is that project's problem: it is reported like one that cannot be
        // parsed, with the store's reason, and the scan goes on, so the projects after it stay current.
        ++summary.error_count;
        sent = send(on_event, scan_event::ProjectParseError{identity->id, identity->name,
                                                            settings::display_path(candidate.planning_path),
                                                            std::string(kStoreErrorPrefix) + stored.error().display()});
      } else if (has_issues) {
        ++summary.error_count;
        sent = send(on_event, scan_event::ProjectParseError{identity->id, identity->name,
                                                            settings::display_path(candidate.planning_path),
                                                            std::string(kParseErrorMessage)});
      } else {
        ++summary.parsed_count;
        sent = send(on_event, scan_event::ProjectParsed{identity->id, identity->name});
      }
      if (!sent) co_return fail(sent.error());
    }
  }

  if (auto r =
          send(on_event, scan_event::Finished{summary.discovered_count, summary.parsed_count, summary.error_count});
      !r)
    co_return fail(r.error());
  co_return summary;
}

}  // namespace vesk::scan
