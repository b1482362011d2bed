// Update test helpers: the servers run as a child process ended with the helper (and with the test process).
#include "support/update_server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace vesk::testing {

namespace {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// Single quotes keep spaces and shell signs in the path literal; the path itself must hold no
// single quote.
std::string quoted(const std::filesystem::path& p) {
  return "'" + p.string() + "'";
}

// The index of a character is its 6-bit value. The array also ends in a NUL, which is why lookups
// search 64 characters and not the array's size.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string base64_of(std::string_view bytes) {
  std::string out;
  std::size_t i = 0;
  // Three bytes form 24 bits, read as four 6-bit indexes from the top: "Man" gives 19, 22, 5, 46,
  // so "TWFu". Writing the test as `i + 2 < size` keeps it from wrapping round on input shorter
  // than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  // One byte left over fills two characters, with zero bits at the end: "M" gives "TQ==". Two fill
  // three: "Ma" gives "TWE=".
  if (i + 1 == bytes.size()) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == bytes.size()) {
    const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// `bits` counts the bits in `v` not yet written out; older ones simply shift out of the top.
// Characters outside the alphabet, padding and line breaks among them, are skipped, and fewer than
// eight bits left at the end are dropped: "TQ==" carries 12 bits and yields just "M".
std::string unbase64(std::string_view text) {
  std::string out;
  unsigned v = 0;
  int bits = 0;
  for (char c : text) {
    const char* p = std::char_traits<char>::find(kAlphabet, 64, c);
    if (p == nullptr) continue;
    v = (v << 6) | static_cast<unsigned>(p - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((v >> bits) & 0xff);
    }
  }
  return out;
}

UpdateServer::UpdateServer() {
  const std::filesystem::path source = VESK_SOURCE_DIR "/tests/updater";
  std::filesystem::create_directories(dir_ / "www");
  std::filesystem::create_directories(dir_ / "certs");
  run("sh " + quoted(source / "make_certs.sh") + " " + quoted(dir_ / "certs"));
  int out[2];
  // Close-on-exec keeps both pipe ends out of the server; the copy `dup2` puts on its standard
  // output does not carry the flag and stays open.
  if (pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  pid_ = fork();
  if (pid_ == 0) {
    // The setting survives the exec. The signal comes when the thread that forked ends, so that
    // thread has to outlive the use of the servers.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(out[1], 1);
    const std::string script = (source / "https_server.py").string();
    const std::string www = (dir_ / "www").string();
    const std::string certs = (dir_ / "certs").string();
    execlp("python3", "python3", script.c_str(), www.c_str(), certs.c_str(), static_cast<char*>(nullptr));
    // Reached when python3 cannot be started. The pipe then closes without a line, and the
    // constructor throws.
    _exit(127);
  }
  // Without this close the parent would hold a write end itself and wait forever if the server
  // died before its first newline.
  close(out[1]);
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
  close(out[0]);
  if (std::sscanf(line.c_str(), "ports %d %d %d %d", &https_port_, &other_port_, &unknown_port_, &http_port_) != 4)
    throw std::runtime_error("the test servers did not start: " + line);
}

// The wait reaps the child and makes sure it has ended before `dir_`, which it serves from, is
// destroyed.
UpdateServer::~UpdateServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

MinisignKey::MinisignKey() {
  // `-W` leaves the secret key without a password, so neither this call nor `sign` stops at a
  // prompt.
  run("minisign -G -W -p " + quoted(dir_ / "key.pub") + " -s " + quoted(dir_ / "key.sec") + " >/dev/null");
}

std::string MinisignKey::public_key_base64() const {
  return base64_of(read_file(dir_ / "key.pub"));
}

// The trusted comment goes into a single-quoted shell word, so it must hold no single quote. Each
// call uses the same output name, and the signature of an earlier call is removed first.
std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy, std::string_view trusted_comment) const {
  const auto sig = dir_ / "out.minisig";
  std::filesystem::remove(sig);
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(dir_ / "key.sec") + " -m " + quoted(file) +
      " -x " + quoted(sig) + " -t '" + std::string(trusted_comment) + "' >/dev/null");
  return base64_of(read_file(sig));
}

}  // namespace vesk::testing
