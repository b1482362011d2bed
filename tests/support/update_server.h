// Test helpers for the updater: loopback HTTPS servers with a throwaway CA (tests/updater/https_server.py, certificates
// made with openssl at start) and minisign key pairs and signatures made with Debian's minisign.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

#include "support/temp_dir.h"

namespace vesk::testing {

class UpdateServer {
 public:
  UpdateServer();
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  // The folder whose files the servers serve.
  std::filesystem::path files() const { return dir_ / "www"; }
  // The CA that signed the trusted server's certificate.
  std::filesystem::path ca_file() const { return dir_ / "certs" / "test-ca.crt"; }
  // `path` begins with "/".
  std::string url(std::string_view path) const { return base("https", https_port_) + std::string(path); }
  std::string other_host_url(std::string_view path) const { return base("https", other_port_) + std::string(path); }
  std::string unknown_ca_url(std::string_view path) const { return base("https", unknown_port_) + std::string(path); }
  std::string http_url(std::string_view path) const { return base("http", http_port_) + std::string(path); }

 private:
  static std::string base(const char* scheme, int port) {
    return std::string(scheme) + "://127.0.0.1:" + std::to_string(port);
  }
  TempDir dir_;
  pid_t pid_ = -1;
  int https_port_ = 0, other_port_ = 0, unknown_port_ = 0, http_port_ = 0;
};

// A minisign key pair in a temporary folder.
class MinisignKey {
 public:
  MinisignKey();
  // The base64 text of the public-key file (the form the build carries).
  std::string public_key_base64() const;
  // The base64 text of the .minisig file for `file` ("ED" unless `legacy`).
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   std::string_view trusted_comment = "vesk test release") const;

 private:
  TempDir dir_;
};

std::string base64_of(std::string_view bytes);
std::string unbase64(std::string_view text);

}  // namespace vesk::testing
