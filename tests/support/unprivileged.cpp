// fork, drop to `nobody` (groups, then gid, then uid), run the body, write its text to a pipe, _exit.
#include "support/unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace vesk::testing {

namespace {

// A pipe may take fewer bytes than offered, so the loop goes on from `done` until the whole text
// is written. An interrupted call is repeated; any other failure ends the writing without a
// report.
void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::string as_unprivileged_user(const std::function<std::string()>& body) {
  if (::geteuid() != 0) return body();
  // The entry lies in storage owned by the C library, so both ids are copied out before the fork.
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) throw std::runtime_error("no user `nobody` to run as");
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;

  int fds[2];
  if (::pipe(fds) != 0) throw std::runtime_error("pipe failed");
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(fds[0]);
    // Groups and gid go first, because once the uid is dropped the process may no longer change
    // them. Setting the real, effective and saved ids together leaves no root id to return to.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(gid, gid, gid) != 0 || ::setresuid(uid, uid, uid) != 0 ||
        ::geteuid() == 0)
      ::_exit(3);
    // An exception cannot cross into the parent, so it becomes exit status 4. `_exit` skips the
    // exit handlers and stdio buffers inherited from the test process.
    int status = 0;
    try {
      write_all(fds[1], body());
    } catch (...) {
      status = 4;
    }
    ::close(fds[1]);
    ::_exit(status);
  }
  ::close(fds[1]);
  // The parent has closed its own write end, so reading ends when the child's end closes. Reading
  // comes before waiting: a text larger than the pipe's buffer would otherwise block the child
  // while the parent waits for it.
  std::string out;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // `status` is the raw wait status, so in the message exit 3 reads as 768 and exit 4 as 1024.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the unprivileged run failed (status " + std::to_string(status) + ")");
  return out;
}

void open_to_everyone(const std::filesystem::path& dir) {
  namespace fs = std::filesystem;
  fs::permissions(dir,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec,
                  fs::perm_options::replace);
}

}  // namespace vesk::testing
