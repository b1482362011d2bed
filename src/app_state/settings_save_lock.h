// SettingsSaveLock: the asynchronous mutex that save_settings holds for its whole run, so two saves never
// interleave their load, store and watcher restart. A coroutine waits for it without blocking its thread.
#pragma once

#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

namespace vesk::app_state {

// Waiters get it in the order they asked. One slot of a channel is the token: sending takes it (waiting while it
// is taken), receiving gives it back.
class SettingsSaveLock {
 public:
  explicit SettingsSaveLock(asio::any_io_executor executor) : slot_(std::move(executor), 1) {}
  SettingsSaveLock(const SettingsSaveLock&) = delete;
  SettingsSaveLock& operator=(const SettingsSaveLock&) = delete;

  class Guard {
   public:
    Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (lock_) lock_->release();
    }

   private:
    friend class SettingsSaveLock;
    explicit Guard(SettingsSaveLock* lock) : lock_(lock) {}
    SettingsSaveLock* lock_;
  };

  // Waits until the lock is free and takes it; the guard gives it back.
  asio::awaitable<Guard> acquire();

 private:
  void release();
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> slot_;
};

}  // namespace vesk::app_state
