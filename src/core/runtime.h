// The asynchronous runtime: a small thread pool that runs coroutines (commands, watcher tasks) and a larger
// blocking pool for everything that blocks (SQL, walks, file reads, parsing). Coroutines only await; blocking
// work goes through `blocking(...)`, which converts an escaping exception into an error value.
#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "core/app_error.h"
#include "core/call_trace.h"

namespace vesk {

template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<tl::expected<T, AppError>> : std::true_type {};

class Runtime {
 public:
  explicit Runtime(std::size_t async_threads = 2, std::size_t blocking_threads = 16)
      : async_(async_threads), blocking_(blocking_threads) {}
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime() { stop(); }

  asio::any_io_executor executor() { return async_.get_executor(); }
  asio::thread_pool& async_pool() { return async_; }
  asio::thread_pool& blocking_pool() { return blocking_; }
  // Stage timestamps for the window benchmarks; off unless a test build's automation session turns it on.
  CallTrace& trace() { return trace_; }

  // Runs `fn()` on a blocking worker and resumes the caller with its Result. A thrown exception becomes
  // AppError::Io "blocking task failed: …" (a task that could not be joined).
  // An ordinary function, not a coroutine: g++ 12 destroys a lambda temporary inside a co_await expression twice,
  // so the closure is moved into the spawned task before any co_await sees it. Callers whose closure captures
  // anything with a destructor pass it as a named local: `auto work = [...] {...}; co_await
  // rt.blocking(std::move(work));`
  template <class F>
  auto blocking(F&& fn) -> asio::awaitable<std::invoke_result_t<std::decay_t<F>&>> {
    using R = std::invoke_result_t<std::decay_t<F>&>;
    static_assert(is_result<R>::value, "blocking work returns a Result<T>");
    return asio::co_spawn(
        blocking_.get_executor(),
        [fn = std::decay_t<F>(std::forward<F>(fn)), &trace = trace_]() mutable -> asio::awaitable<R> {
          trace.mark("blocking.start");
          try {
            R result = fn();
            trace.mark("blocking.end");
            co_return result;
          } catch (const std::exception& e) {
            co_return fail(AppError::io(std::string("blocking task failed: ") + e.what()));
          } catch (...) {
            co_return fail(AppError::io("blocking task failed: Panic"));
          }
        },
        asio::use_awaitable);
  }

  void stop() {
    async_.stop();
    blocking_.stop();
    async_.join();
    blocking_.join();
  }

 private:
  asio::thread_pool async_;
  asio::thread_pool blocking_;
  CallTrace trace_;
};

}  // namespace vesk
