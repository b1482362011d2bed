// One running program per data folder. The first start holds an exclusive lock on `instance.lock` in the data
// folder for its whole life; a later start finds it held, asks the running program to show its window and ends.
// The lock is the kernel's (flock on a descriptor no child inherits), so a program that crashed leaves nothing to
// clean up; it works without a session bus, and it is tied to the data folder, which holds the cache that two
// programs must not share. Programs on other data folders (other users, tests) never meet it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/app_error.h"

namespace vesk::instance {

// The lock file's name inside the data folder.
inline constexpr std::string_view kLockFileName = "instance.lock";

class InstanceLock {
 public:
  // Creates the data folder (0700) when missing, opens its lock file (never through a link, a regular file only)
  // and tries to take the lock without waiting. Errors: Io with the system's text when the folder or the file
  // cannot be made or opened, or the lock cannot be asked for; a lock another process holds is no error (owned()
  // is false then).
  static Result<InstanceLock> acquire(const std::filesystem::path& app_data_dir);

  InstanceLock(InstanceLock&& other) noexcept;
  InstanceLock& operator=(InstanceLock&& other) noexcept;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

  // True when this process holds the lock: it is the program of the data folder. False: another process is.
  bool owned() const { return fd_ >= 0; }
  // The session-bus name the program of this data folder answers at (bus_name_for of the folder's real path).
  const std::string& bus_name() const { return bus_name_; }

 private:
  InstanceLock(int fd, std::string bus_name) : fd_(fd), bus_name_(std::move(bus_name)) {}
  int fd_ = -1;  // open and locked while owned
  std::string bus_name_;
};

// The session-bus name that stands for the data folder whose real path is `folder`: a fixed prefix and 16 hex
// digits of a hash of the path's bytes, a valid well-known name for every path.
std::string bus_name_for(std::string_view folder);

}  // namespace vesk::instance
