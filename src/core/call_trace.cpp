// The trace log: one mutex around a vector, taken only while tracing is on.
#include "core/call_trace.h"

#include <chrono>

#include "core/json_writer.h"

namespace vesk {

std::int64_t CallTrace::now_us() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void CallTrace::add(const Mark& mark) {
  std::lock_guard lock(mutex_);
  if (marks_.size() < kMaxMarks) marks_.push_back(mark);
}

std::string CallTrace::take_json() {
  std::vector<Mark> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(marks_);
  }
  json::Writer w;
  w.begin_array();
  for (const auto& m : taken) {
    w.begin_array().string(m.stage).unsigned_integer(m.key).integer(m.at_us).unsigned_integer(m.count).end_array();
  }
  w.end_array();
  return std::move(w).take();
}

}  // namespace vesk
