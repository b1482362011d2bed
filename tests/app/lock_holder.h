// Another process holding a data folder's instance lock, for the tests of the lock and of a later start.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/instance_lock.h"

namespace vesk::app::testing_support {

// A process that takes the lock of `folder` with plain system calls (nothing else is safe after fork in a test
// process) and keeps it until it is killed.
class OtherProcess {
 public:
  explicit OtherProcess(const std::filesystem::path& folder) {
    const std::string path = (folder / instance::kLockFileName).string();
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
      (void)::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char answer = 0;
    EXPECT_EQ(::read(ready[0], &answer, 1), 1);
    ::close(ready[0]);
    EXPECT_EQ(answer, 'y');
  }
  OtherProcess(const OtherProcess&) = delete;
  OtherProcess& operator=(const OtherProcess&) = delete;
  // Ends the process as a crash would: no clean-up of its own.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  ~OtherProcess() { kill(); }

 private:
  pid_t pid_ = -1;
};

}  // namespace vesk::app::testing_support
