// The updater against loopback servers: HTTPS only, our own error texts, limits, minisign checks in both forms,
// install by rename, and the package-manager text for a folder we cannot write to.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/temp_dir.h"
#include "support/update_server.h"
#include "updater/minisign.h"
#include "updater/semver.h"
#include "updater/updater.h"

namespace vesk::updater {
namespace {

using testing::base64_of;
using testing::MinisignKey;
using testing::TempDir;
using testing::unbase64;
using testing::UpdateServer;

// By-value parameter, so the caller's text stays as it was. The lambda takes unsigned char because
// std::tolower has undefined behaviour for a negative value, which a plain char above 127 can be.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// The panel reads either word as a signature failure.
bool reads_as_signature_failure(const std::string& text) {
  // The text is lowered first, so "Signature" and "signature" both count. The stem "verif" covers
  // verify, verified and verification alike.
  return lower(text).find("signature") != std::string::npos || lower(text).find("verif") != std::string::npos;
}

// Builds a manifest with exactly one platform entry, by default the one for this machine. The
// arguments are spliced in without JSON escaping, so they must hold no quotes or backslashes. The
// notes and the date are fixed, and the ReadManifest test expects these same values back as body
// and date.
std::string manifest(std::string_view version, std::string_view url, std::string_view signature,
                     std::string_view platform = platform_key()) {
  return R"({"version":")" + std::string(version) + R"(","notes":"Fixes","pub_date":"2026-12-01T00:00:00Z",)" +
         R"("platforms":{")" + std::string(platform) + R"(":{"url":")" + std::string(url) + R"(","signature":")" +
         std::string(signature) + R"("}}})";
}

TEST(SemVer, ParsesOnlyFullVersionsAndOrdersByPrecedence) {
  // Each of these breaks one rule: a leading v, too few or too many numbers, a leading zero in the
  // core or in a numeric pre-release part, a letter as patch number, or nothing after the "-" or
  // "+".
  for (std::string_view bad : {"v1.0", "1.0", "1.0.0.0", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.x", "", "1.2.3+"})
    EXPECT_FALSE(parse_semver(bad)) << bad;
  // Each is lower than the next.
  const std::string_view ordered[] = {"0.1.7",
                                      "0.1.8-rc.1",
                                      "0.1.8",
                                      "0.1.9-alpha",
                                      "1.0.0-alpha",
                                      "1.0.0-alpha.1",
                                      "1.0.0-alpha.beta",
                                      "1.0.0-beta",
                                      "1.0.0-beta.2",
                                      "1.0.0-beta.11",
                                      "1.0.0-rc.1",
                                      "1.0.0",
                                      "1.10.0",
                                      "18446744073709551615.0.0"};
  // Neighbours are compared in both directions, so a comparison that answers "less" for everything
  // fails too. The list pins that numeric parts compare as numbers (beta.2 before beta.11, though
  // "11" sorts first as text) and that a pre-release comes before its release. The last entry is
  // 2^64 - 1, so a major number must keep the full unsigned 64-bit range.
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less) << ordered[i] << " < " << ordered[i + 1];
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in precedence: a rebuild of 0.1.8 is no newer than 0.1.8.
  EXPECT_EQ(compare(*parse_semver("0.1.8+build.7"), *parse_semver("0.1.8")), std::strong_ordering::equal);
}

TEST(ReadManifest, OffersOnlyNewerReleasesForThisPlatform) {
  // Three outcomes are told apart: an offer, a readable manifest with nothing to offer, and a
  // manifest that is an error. The last two both have an empty `offered`; only `fails` separates
  // them.
  struct Case {
    std::string text;
    std::optional<std::string> offered;  // the version offered; none: no offer
    bool fails = false;
  };
  // All cases run against 0.1.8. So 0.1.9-beta.1 is offered although it is a pre-release, while
  // 0.1.8-rc.2 is not, because it precedes 0.1.8. A malformed version is an error, not a silent
  // "no offer", and so is an entry for this platform that lacks its signature.
  const Case cases[] = {
      {manifest("0.2.0", "https://h/a", "sig"), "0.2.0"},
      {manifest("0.1.9-beta.1", "https://h/a", "sig"), "0.1.9-beta.1"},
      {manifest("0.1.8", "https://h/a", "sig"), std::nullopt},
      {manifest("0.1.8-rc.2", "https://h/a", "sig"), std::nullopt},
      {manifest("0.0.9", "https://h/a", "sig"), std::nullopt},
      // A newer release without a build for this machine is not offered.
      {manifest("0.2.0", "https://h/a", "sig", "windows-x86_64"), std::nullopt},
      {manifest("v1.0", "https://h/a", "sig"), std::nullopt, true},
      {manifest("1.0", "https://h/a", "sig"), std::nullopt, true},
      {"not json", std::nullopt, true},
      {"[]", std::nullopt, true},
      {R"({"notes":"x","platforms":{}})", std::nullopt, true},
      {R"({"version":"0.2.0"})", std::nullopt, true},
      {R"({"version":2,"platforms":{}})", std::nullopt, true},
      {R"({"version":"0.2.0","platforms":{")" + std::string(platform_key()) + R"(":{"url":"https://h/a"}}})",
       std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto read = read_manifest(c.text, "0.1.8");
    // ASSERT, not EXPECT: the lines below read either the error or the value, and each exists only
    // in its own outcome.
    ASSERT_EQ(read.has_value(), !c.fails) << c.text;
    if (c.fails) {
      // A broken manifest must not be shown to the user as a signature problem, so both the
      // wording and the code are checked.
      EXPECT_FALSE(reads_as_signature_failure(read.error().message())) << read.error().message();
      EXPECT_EQ(read.error().code(), AppError::Code::InvalidArgument) << read.error().message();
      continue;
    }
    // Two layers: the outer result says whether the manifest could be read, the inner optional
    // whether it holds an offer.
    ASSERT_EQ(read->has_value(), c.offered.has_value()) << c.text;
    if (c.offered) {
      EXPECT_EQ((*read)->version, *c.offered);
      EXPECT_EQ((*read)->current_version, "0.1.8");
      EXPECT_EQ((*read)->body, "Fixes");
      EXPECT_EQ((*read)->date, "2026-12-01T00:00:00Z");
      EXPECT_EQ((*read)->url, "https://h/a");
    }
  }
}

TEST(ReleaseKey, TheCompiledKeyIsAMinisignPublicKey) {
  // The length catches a key that lost or gained characters; the parse below catches one of the
  // right length that is malformed.
  EXPECT_EQ(kReleasePublicKey.size(), 152u);
  EXPECT_TRUE(parse_public_key(kReleasePublicKey));
}

// Googletest builds a new fixture for each test, so every test has its own server, files and
// signing key, and nothing written by one is visible to another.
class UpdaterNetwork : public ::testing::Test {
 protected:
  // Connecting and answering get a minute: the loopback servers are one Python process that a busy machine can keep
  // waiting for seconds. Only the stalling route, which never answers, is given up on after one silent second.
  UpdaterSettings settings_for(std::string endpoint, long stall_seconds = 60) const {
    UpdaterSettings s;
    s.endpoint = std::move(endpoint);
    // Only signatures by key_ are accepted under these settings; a test makes a second MinisignKey
    // to get a well-formed signature by the wrong key.
    s.public_key = key_.public_key_base64();
    // The server's own CA file is what lets its certificate pass; the unknown-CA address is
    // rejected under the same settings.
    s.transport.ca_file = server_.ca_file().string();
    s.transport.connect_timeout_seconds = 60;
    s.transport.stall_seconds = stall_seconds;
    return s;
  }
  UpdateServer server_;
  MinisignKey key_;
};

TEST_F(UpdaterNetwork, CheckReadsTheManifestOverHttpsOnly) {
  // The file has to be written before the manifests below, since sign() works on the file at this
  // path.
  testing::write_file(server_.files() / "app", "release");
  // The trusted comment ties a signature to one version and one platform. That is how a genuine
  // signature can still be refused when the manifest offers something else.
  const std::string release_comment = release_trusted_comment("0.2.0", platform_key());
  testing::write_file(
      server_.files() / "latest.json",
      manifest("0.2.0", server_.url("/app"), key_.sign(server_.files() / "app", false, release_comment)));
  MinisignKey other_key;
  testing::write_file(
      server_.files() / "other-key.json",
      manifest("0.2.0", server_.url("/app"), other_key.sign(server_.files() / "app", false, release_comment)));
  // A manifest that offers 0.2.0 with the signed file of an older release, or of another platform's.
  testing::write_file(
      server_.files() / "rollback.json",
      manifest("0.2.0", server_.url("/app"),
               key_.sign(server_.files() / "app", false, release_trusted_comment("0.1.5", platform_key()))));
  // Right version, wrong platform: the error text names only the version, so it is the same as for
  // the rollback case.
  testing::write_file(
      server_.files() / "other-platform.json",
      manifest("0.2.0", server_.url("/app"),
               key_.sign(server_.files() / "app", false, release_trusted_comment("0.2.0", "windows-x86_64"))));
  testing::write_file(server_.files() / "garbage-sig.json", manifest("0.2.0", server_.url("/app"), "%%%"));
  // Ten MiB of spaces is no JSON either, so the expected size error shows that the limit is
  // applied before any parsing.
  testing::write_file(server_.files() / "big.json", std::string(10 * 1024 * 1024, ' '));
  struct Case {
    std::string endpoint;
    std::string error_part;  // empty: an offer
    // Overridden only for the stalling route; the other cases keep the full minute so that a slow
    // machine does not turn them into a stall.
    long stall_seconds = 60;
  };
  const Case cases[] = {
      {server_.url("/latest.json"), ""},
      {server_.http_url("/latest.json"), "not an https address"},
      {server_.url("/redirect-http"), "redirected to an address that is not https"},
      {server_.unknown_ca_url("/latest.json"), "could not reach the update server securely: certificate rejected"},
      {server_.other_host_url("/latest.json"), "certificate rejected"},
      {server_.url("/status/404"), "update server answered 404"},
      {server_.url("/status/500"), "update server answered 500"},
      {server_.url("/stall"), "stopped answering", 1},
      {server_.url("/big.json"), "update manifest is larger than 1 MB"},
      {server_.url("/huge-chunked"), "update manifest is larger than 1 MB"},
      {"", "no update server"},
  };
  // Signature problems that need no download are found by the check, and read as such.
  for (auto [file, part] : {std::pair{"/other-key.json", "signature was made with another key"},
                            std::pair{"/garbage-sig.json", "signature is not readable"},
                            std::pair{"/rollback.json", "signature is not for version 0.2.0"},
                            std::pair{"/other-platform.json", "signature is not for version 0.2.0"}}) {
    auto checked = check(settings_for(server_.url(file)));
    ASSERT_FALSE(checked) << file;
    EXPECT_NE(checked.error().message().find(part), std::string::npos) << checked.error().message();
    EXPECT_TRUE(reads_as_signature_failure(checked.error().message())) << checked.error().message();
    // The code and the wording must agree, because callers may go by either one.
    EXPECT_EQ(checked.error().code(), AppError::Code::Signature) << checked.error().message();
  }
  for (const auto& c : cases) {
    auto checked = check(settings_for(c.endpoint, c.stall_seconds));
    // This branch has to come first: searching for an empty text succeeds in any message, so an
    // offer case that failed would otherwise pass below.
    if (c.error_part.empty()) {
      ASSERT_TRUE(checked) << c.endpoint << ": " << checked.error().message();
      ASSERT_TRUE(checked->has_value());
      EXPECT_EQ((*checked)->version, "0.2.0");
      continue;
    }
    ASSERT_FALSE(checked) << c.endpoint;
    EXPECT_NE(checked.error().message().find(c.error_part), std::string::npos)
        << c.endpoint << ": " << checked.error().message();
    // Transport, status and size failures must not read as signature failures, for instance
    // through a word like "verify" in a certificate error.
    EXPECT_FALSE(reads_as_signature_failure(checked.error().message())) << checked.error().message();
    EXPECT_NE(checked.error().code(), AppError::Code::Signature) << checked.error().message();
  }
}

// Directory iteration has no fixed order, so the names are sorted to make the result comparable
// with a literal list.
std::vector<std::string> folder_names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(UpdaterNetwork, InstallsOnlyAReleaseSignedByTheReleaseKey) {
  std::string release(300 * 1024, '\0');
  // The bytes repeat every 251 positions (0, 131, 11, ...), which does not line up with
  // power-of-two buffers, so a lost, doubled or swapped block changes the content. The pattern
  // also holds zero bytes and bytes above 127.
  for (std::size_t i = 0; i < release.size(); ++i) release[i] = static_cast<char>(i * 131 % 251);
  testing::write_file(server_.files() / "app", release);
  std::string flipped = release;
  // One bit of one byte changes (229 becomes 228) and the length stays, so only the signature can
  // tell the files apart.
  flipped[1000] ^= 1;
  testing::write_file(server_.files() / "flipped", flipped);
  testing::write_file(server_.files() / "other", "another file");

  MinisignKey other_key;
  const std::string comment = release_trusted_comment("0.2.0", platform_key());
  const std::string good = key_.sign(server_.files() / "app", false, comment);
  // The flag selects the older form, which signs the file itself; false selects the prehashed
  // form. Both must install.
  const std::string legacy = key_.sign(server_.files() / "app", true, comment);
  std::string forged = unbase64(good);
  // The searched text is 18 characters long, so the offset lands on the first character of the
  // comment. The leading newline keeps the search from matching inside "untrusted comment: " on
  // the first line. The file's signature is untouched, so only the signature over the comment can
  // fail.
  forged.replace(forged.find("\ntrusted comment: ") + 18, 4, "evil");
  // Same lines, unknown algorithm tag.
  std::string unknown = unbase64(good);
  {
    // The second line carries the signature in base64. Its first two decoded bytes are the
    // algorithm tag, so it is decoded, changed there and encoded again in place.
    const auto start = unknown.find('\n') + 1;
    const auto end = unknown.find('\n', start);
    std::string raw = unbase64(unknown.substr(start, end - start));
    raw[0] = 'X';
    raw[1] = 'Y';
    unknown.replace(start, end - start, base64_of(raw));
  }

  struct Case {
    const char* name;
    std::string path;
    std::string signature;
    std::string error_part;  // empty: installs
    // Kept apart from error_part because a download that breaks off, is too large or is missing
    // fails without being a signature failure.
    bool signature_failure = false;
    std::string version = "0.2.0";  // the offered version
  };
  // The two "not newer" cases are signed for exactly the version they offer, so their signatures
  // match and the comparison with 0.1.8 is what refuses them. The download failures use the good
  // signature, which leaves the transfer as the only cause.
  const Case cases[] = {
      {"prehashed", "/app", good, ""},
      {"legacy", "/app", legacy, ""},
      {"flipped byte", "/flipped", good, "signature does not match", true},
      {"another key", "/app", other_key.sign(server_.files() / "app", false, comment),
       "signature was made with another key", true},
      {"forged trusted comment", "/app", base64_of(forged), "signature's trusted comment", true},
      {"another file's signature", "/app", key_.sign(server_.files() / "other", false, comment),
       "signature does not match", true},
      {"an older release signed (rollback)", "/app",
       key_.sign(server_.files() / "app", false, release_trusted_comment("0.1.5", platform_key())),
       "signature is not for version 0.2.0", true},
      {"another platform's release", "/app",
       key_.sign(server_.files() / "app", false, release_trusted_comment("0.2.0", "linux-riscv64")),
       "signature is not for version 0.2.0", true},
      {"a comment without the version", "/app", key_.sign(server_.files() / "app"), "signature is not for version",
       true},
      {"the running version offered again", "/app",
       key_.sign(server_.files() / "app", false, release_trusted_comment("0.1.8", platform_key())),
       "which is not newer than the running version 0.1.8", true, "0.1.8"},
      {"an older version offered", "/app",
       key_.sign(server_.files() / "app", false, release_trusted_comment("0.1.5", platform_key())),
       "which is not newer than the running version 0.1.8", true, "0.1.5"},
      {"unknown algorithm", "/app", base64_of(unknown), "signature uses an unknown algorithm", true},
      {"base64 garbage", "/app", "!!not base64!!", "signature is not readable", true},
      {"truncated", "/truncated", good, "broke off before the update download was complete"},
      {"1 GB", "/huge", good, "update download is larger than"},
      {"missing", "/status/404", good, "update server answered 404"},
      {"plain http", "", good, "not an https address"},
  };
  for (const auto& c : cases) {
    // A new folder for each case, so a file left behind or installed by one case cannot affect the
    // next.
    TempDir install;
    const auto exe = install / "vesk-dashboard";
    testing::write_file(exe, "old executable");
    std::filesystem::permissions(exe, std::filesystem::perms(0755));
    // The release is built by hand and skips the manifest check, so the install step must refuse a
    // bad offer by itself. An empty path stands for the plain http address.
    Release r{c.version, "0.1.8", "", "", c.path.empty() ? server_.http_url("/app") : server_.url(c.path), c.signature};
    auto installed = download_and_install(settings_for(server_.url("/latest.json")), r, exe);
    // Checked after success and failure alike: the download file must be gone, either renamed over
    // the executable or removed.
    EXPECT_EQ(folder_names(install.path()), std::vector<std::string>{"vesk-dashboard"}) << c.name;
    if (c.error_part.empty()) {
      ASSERT_TRUE(installed) << c.name << ": " << installed.error().message();
      // A plain comparison inside EXPECT_TRUE keeps a failure from printing 300 KiB of binary
      // data.
      EXPECT_TRUE(testing::read_file(exe) == release) << c.name;
      struct stat st {};
      ASSERT_EQ(stat(exe.c_str(), &st), 0);
      // The download file starts as 0600, so the executable's 0755 has to be given to it before or
      // after the rename. The mask drops the file type bits and keeps the permission bits.
      EXPECT_EQ(st.st_mode & 07777, 0755u) << c.name;
      continue;
    }
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().message().find(c.error_part), std::string::npos)
        << c.name << ": " << installed.error().message();
    EXPECT_EQ(reads_as_signature_failure(installed.error().message()), c.signature_failure)
        << c.name << ": " << installed.error().message();
    EXPECT_EQ(installed.error().code() == AppError::Code::Signature, c.signature_failure)
        << c.name << ": " << installed.error().message();
    // A failed install leaves the running program's file exactly as it was.
    EXPECT_EQ(testing::read_file(exe), "old executable") << c.name;
  }
}

// Runs `body` in a child process without the right to write to `folder`: as the unprivileged user "nobody" when
// we are root (root may write anywhere), else as ourselves with the folder made read-only.
int exit_code_without_write_access(const std::filesystem::path& folder, const std::function<int()>& body) {
  // Done before the fork, while this process still has the right to change the folder.
  std::filesystem::permissions(folder, std::filesystem::perms(0555));
  const pid_t pid = fork();
  if (pid == 0) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      // The group goes first: once setuid has given up root, setgid would no longer be allowed.
      // Exit code 90 marks a failed switch and lies outside the codes that the body returns.
      if (nobody == nullptr || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0) _exit(90);
    }
    // _exit skips destructors and exit handlers, so the child neither deletes the parent's
    // temporary folders nor flushes its buffered test output a second time.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Write access is given back so that the temporary folder can be cleaned up.
  std::filesystem::permissions(folder, std::filesystem::perms(0755));
  // 99 stands for a child that was ended by a signal and so has no exit code of its own.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST(DownloadFile, IsPrivateAndExclusiveAndAnUnwritableFolderNamesThePackageManager) {
  TempDir dir;
  auto first = create_download_file(dir.path());
  auto second = create_download_file(dir.path());
  ASSERT_TRUE(first && second);
  // Two calls for the same folder must not share a file, even while both are open.
  EXPECT_NE(first->path, second->path);
  struct stat st {};
  ASSERT_EQ(fstat(first->fd, &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // With close-on-exec set, a program started during the download does not inherit the open file.
  EXPECT_EQ(fcntl(first->fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  close(first->fd);
  close(second->fd);

  TempDir parent;
  // When the child runs as "nobody", it must be able to pass through the parent folder; otherwise
  // the failure would come from there and not from the unwritable folder.
  std::filesystem::permissions(parent.path(), std::filesystem::perms(0755));
  const auto system_folder = parent / "usr-bin";
  std::filesystem::create_directories(system_folder);
  // A failed EXPECT in the child would be lost to the parent, so the result travels as an exit
  // code: 1 the file was created, 2 the package manager is not named, 3 the text reads as a
  // signature failure, 0 all as expected.
  const int code = exit_code_without_write_access(system_folder, [&] {
    auto created = create_download_file(system_folder);
    if (created) return 1;
    const std::string& text = created.error().message();
    if (text.find("update it through the package manager") == std::string::npos) return 2;
    return reads_as_signature_failure(text) ? 3 : 0;
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace vesk::updater
