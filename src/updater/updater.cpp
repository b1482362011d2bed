// Manifest reading, the check, and download → check → install. The download file lives in the executable's own
// folder so the final rename never crosses file systems.
#include "updater/updater.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "updater/semver.h"

#ifndef VESK_UPDATE_HOST
// Turns a JSON manifest into an offer and an offer into a replaced executable. check() fetches the
// text into memory, read_manifest() picks this platform's entry, and the signing data is tested
// before the offer is returned. download_and_install() repeats those tests on the Release it is
// given, streams the body to disk and into SignatureCheck at once, and renames only after the
// final check passes. Failures leave early through VESK_TRY, so cleanup rests on DownloadGuard.
#define VESK_UPDATE_HOST ""
#endif

namespace vesk::updater {

namespace {

double millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

AppError manifest_error(std::string detail) {
  return AppError::io("the update manifest is not readable: " + std::move(detail), AppError::Code::InvalidArgument);
}

// `label` names the field in the error: the panel would read a text naming the signature field as a signature
// failure, so that field is described instead of named.
Result<std::string> text_field(const nlohmann::json& object, const char* key, bool required,
                               std::string_view label = {}) {
  const std::string name = label.empty() ? "\"" + std::string(key) + "\"" : std::string(label);
  auto it = object.find(key);
  // A JSON null counts as absent: an optional field then yields an empty text, a required one
  // fails. A value of another type, such as a number, fails even for an optional field.
  if (it == object.end() || it->is_null()) {
    if (required) return fail(manifest_error("missing " + name));
    return std::string();
  }
  if (!it->is_string()) return fail(manifest_error(name + " is not a text"));
  return it->get<std::string>();
}

// Deletes the download file unless it was installed.
class DownloadGuard {
 public:
  explicit DownloadGuard(DownloadFile file) : file_(std::move(file)) {}
  DownloadGuard(const DownloadGuard&) = delete;
  DownloadGuard& operator=(const DownloadGuard&) = delete;
  ~DownloadGuard() {
    close_fd();
    if (!installed_) ::unlink(file_.path.c_str());
  }
  int fd() const { return file_.fd; }
  const std::filesystem::path& path() const { return file_.path; }
  void close_fd() {
    if (file_.fd >= 0) ::close(file_.fd);
    // Resetting to -1 makes a second close a no-op. Without it the destructor could close a number
    // the process has since reused for another file.
    file_.fd = -1;
  }
  void installed() { installed_ = true; }

 private:
  DownloadFile file_;
  bool installed_ = false;
};

bool write_all(int fd, std::span<const unsigned char> bytes) {
  // write() may take less than it was given: of 10 bytes it may accept 4, and the next round sends
  // the remaining 6. An interruption by a signal before any byte was written is retried.
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

// "<what>: <system text>", marked as the operating-system failure `error`.
AppError os_failure(const std::string& what, int error) {
  return AppError::io(what + ": " + std::strerror(error)).with_os_error(error);
}

// Makes a finished rename durable: the directory entry belongs to the folder, so flushing the file
// alone does not cover it.
Result<void> sync_folder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(os_failure("could not open " + folder.string(), errno));
  const int rc = ::fsync(fd);
  ::close(fd);
  if (rc != 0) return fail(os_failure("could not flush " + folder.string(), errno));
  return {};
}

}  // namespace

UpdaterSettings build_updater_settings() {
  UpdaterSettings settings;
  const std::string_view host = VESK_UPDATE_HOST;
  if (!host.empty()) settings.endpoint = "https://" + std::string(host) + std::string(kManifestPath);
  return settings;
}

// The same text is the lookup key in the manifest and a word required in the trusted comment, so a
// change here must be matched where releases are signed and published.
std::string_view platform_key() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view current_version) {
  nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  if (doc.is_discarded()) return fail(manifest_error("not JSON"));
  if (!doc.is_object()) return fail(manifest_error("not an object"));
  auto version = VESK_TRY(text_field(doc, "version", true));
  auto notes = VESK_TRY(text_field(doc, "notes", false));
  auto date = VESK_TRY(text_field(doc, "pub_date", false));
  auto offered = parse_semver(version);
  if (!offered) return fail(manifest_error("\"" + version + "\" is not a semantic version"));
  auto platforms = doc.find("platforms");
  if (platforms == doc.end() || !platforms->is_object()) return fail(manifest_error("missing \"platforms\""));
  auto current = parse_semver(current_version);
  if (!current)
    return fail(AppError::io("the running version is not a semantic version", AppError::Code::InvalidArgument));
  // With 0.1.8 running, 0.1.9 passes; 0.1.8, 0.1.8-rc.1 and 0.1.8+5 do not. The version and the
  // "platforms" object were tested first, so a malformed manifest is an error even when it offers
  // nothing newer.
  if (compare(*offered, *current) != std::strong_ordering::greater) return std::optional<Release>();
  // A newer release without a build for this machine is not offered.
  auto entry = platforms->find(std::string(platform_key()));
  if (entry == platforms->end()) return std::optional<Release>();
  if (!entry->is_object()) return fail(manifest_error("the platform entry is not an object"));
  auto url = VESK_TRY(text_field(*entry, "url", true));
  auto signature = VESK_TRY(text_field(*entry, "signature", true, "the signing data of the platform entry"));
  // The version stays the manifest's own text, because check_signed_release() compares it with the
  // trusted comment character by character.
  return std::optional<Release>(Release{std::move(version), std::string(current_version), std::move(date),
                                        std::move(notes), std::move(url), std::move(signature)});
}

std::string release_trusted_comment(std::string_view version, std::string_view platform) {
  return "vesk-dashboard " + std::string(version) + " " + std::string(platform);
}

Result<void> check_signed_release(const Signature& signature, std::string_view version,
                                  std::string_view current_version) {
  bool names_version = false;
  bool names_platform = false;
  // Splits the comment at spaces and tabs, for example "vesk-dashboard 0.1.9 linux-x86_64" into
  // three words. A flag stays set once its word was seen, so order and extra words do not matter.
  std::string_view rest = signature.trusted_comment;
  while (!rest.empty()) {
    const std::size_t start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // The last word has no blank after it, so the search gives npos, which is cut down to the
    // remaining length; remove_prefix() past the end would be undefined.
    const std::size_t end = std::min(rest.find_first_of(" \t"), rest.size());
    const std::string_view word = rest.substr(0, end);
    // Whole-word equality keeps 0.1.9 from matching a comment that names 0.1.90.
    names_version = names_version || word == version;
    names_platform = names_platform || word == platform_key();
    rest.remove_prefix(end);
  }
  if (!names_version || !names_platform)
    return fail(signature_error("update signature is not for version " + std::string(version) + " on " +
                                std::string(platform_key()) + " (its trusted comment reads \"" +
                                signature.trusted_comment + "\")"));
  auto offered = parse_semver(version);
  auto current = parse_semver(current_version);
  if (!offered || !current || compare(*offered, *current) != std::strong_ordering::greater)
    return fail(signature_error("update signature is for version " + std::string(version) +
                                ", which is not newer than the running version " + std::string(current_version)));
  return {};
}

Result<std::optional<Release>> check(const UpdaterSettings& settings) {
  if (settings.endpoint.empty())
    return fail(AppError::io("this build has no update server; install new versions by hand"));
  std::string body;
  auto append = [&](std::span<const unsigned char> bytes) {
    body.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
  };
  VESK_TRY(https_get(settings.endpoint, settings.transport, settings.max_manifest_bytes, "update manifest", append));
  auto offer = read_manifest(body, settings.current_version);
  // A failed read and a manifest with nothing to offer both leave here unchanged, so the key and
  // signature are parsed only for a real offer.
  if (!offer || !offer->has_value()) return offer;
  // What can be checked without the file is checked now: an offer signed with another key or with a forged
  // trusted comment is refused as a signature failure before the user is asked to install it.
  const auto key = VESK_TRY(parse_public_key(settings.public_key));
  const auto signature = VESK_TRY(parse_signature((*offer)->signature));
  VESK_TRY(check_signer(key, signature));
  VESK_TRY(check_signed_release(signature, (*offer)->version, settings.current_version));
  return offer;
}

Result<DownloadFile> create_download_file(const std::filesystem::path& folder) {
  // mkostemp() overwrites the six X characters in place, so the template must be a writable
  // string; afterwards it holds the real file name.
  std::string name = (folder / ".vesk-dashboard-update-XXXXXX").string();
  // mkostemp: a fresh name, O_EXCL, mode 0600.
  const int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    // Saved at once, because the calls that build the message may change errno.
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS)
      return fail(AppError::io("Vesk Dashboard is installed in " + folder.string() +
                               ", which you cannot write to; update it through the package manager that "
                               "installed it."));
    return fail(os_failure("could not create the download file in " + folder.string(), error));
  }
  return DownloadFile{fd, name};
}

Result<void> download_and_install(const UpdaterSettings& settings, const Release& release,
                                  const std::filesystem::path& executable, InstallTimings* timings) {
  // The Release is an argument, so nothing is taken over from an earlier check(); signer, version
  // and platform are tested again here.
  const auto key = VESK_TRY(parse_public_key(settings.public_key));
  auto signature = VESK_TRY(parse_signature(release.signature));
  // A signature by another key, with a forged comment or for another release is refused before anything is fetched.
  VESK_TRY(check_signer(key, signature));
  VESK_TRY(check_signed_release(signature, release.version, settings.current_version));

  // From this point each early return deletes the partial file through the guard's destructor.
  DownloadGuard file(VESK_TRY(create_download_file(executable.parent_path())));
  SignatureCheck checker(key, std::move(signature));

  auto start = std::chrono::steady_clock::now();
  bool write_failed = false;
  auto write = [&](std::span<const unsigned char> bytes) {
    // Checker and disk get the same chunk in one pass, so the file need not be read again for
    // hashing. One failed write makes every later call return false too.
    checker.update(bytes);
    if (!write_all(file.fd(), bytes)) write_failed = true;
    return !write_failed;
  };
  VESK_TRY(https_get(release.url, settings.transport, settings.max_download_bytes, "update download", write));
  if (::fsync(file.fd()) != 0) return fail(os_failure("could not write the update to " + file.path().string(), errno));
  if (timings) timings->download_ms = millis_since(start);

  start = std::chrono::steady_clock::now();
  // Must come before the mode change and the rename: until it succeeds the file keeps mode 0600
  // under its temporary name.
  VESK_TRY(checker.finish(file.path()));
  if (timings) timings->verify_ms = millis_since(start);

  start = std::chrono::steady_clock::now();
  // Works on the open descriptor rather than the path, so the mode lands on the very file that was
  // written. The second flush covers the new mode.
  if (::fchmod(file.fd(), 0755) != 0 || ::fsync(file.fd()) != 0)
    return fail(os_failure("could not prepare the update", errno));
  // Linux refuses to execute a file that is open for writing, so the descriptor is closed before
  // the file takes the executable's name.
  file.close_fd();
  if (::rename(file.path().c_str(), executable.c_str()) != 0)
    return fail(os_failure("could not replace " + executable.string(), errno));
  // The temporary name no longer exists after the rename, so the guard must not try to delete it.
  file.installed();
  VESK_TRY(sync_folder(executable.parent_path()));
  if (timings) timings->install_ms = millis_since(start);
  return {};
}

}  // namespace vesk::updater
