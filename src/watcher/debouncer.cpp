// The change layer's debouncer (see the header).
#include "watcher/debouncer.h"

#include <algorithm>

namespace vesk::watcher {

Debouncer::Debouncer(std::chrono::milliseconds timeout) : timeout_(timeout) {}

std::chrono::milliseconds Debouncer::tick() const {
  // Below 4 ms the integer division gives 0, which would make a reader poll without pause.
  return std::max(std::chrono::milliseconds(1), timeout_ / 4);
}

void Debouncer::mark(const std::filesystem::path& path, Clock::time_point now) {
  // With a timeout of 400 ms, changes at 0 and 300 ms leave together at 400, because emplace keeps
  // the entry made at 0.
  pending_.emplace(path, now);
}

std::vector<std::filesystem::path> Debouncer::take_due(Clock::time_point now) {
  std::vector<std::filesystem::path> due;
  for (auto it = pending_.begin(); it != pending_.end();) {
    if (it->second + timeout_ <= now) {
      due.push_back(it->first);
      it = pending_.erase(it);
    } else {
      ++it;
    }
  }
  return due;
}

}  // namespace vesk::watcher
