// The updater: checks the release manifest over HTTPS, downloads a newer release next to the running
// executable, checks its minisign signature against the compiled-in release key while it arrives, and installs
// it by renaming it over the executable (atomic; the running process keeps its old file until it restarts).
// Nothing unchecked is ever made executable. The release is the one self-contained executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.h"
#include "updater/https_client.h"
#include "updater/minisign.h"

namespace vesk::updater {

inline constexpr std::string_view kManifestPath = "/vesk-dashboard/updates/latest.json";
inline constexpr std::string_view kCurrentVersion = "0.1.8";
// The release key: the base64 text of the project's minisign public-key file. It is the trust anchor, so it is
// compiled in; no user setting can replace it.
inline constexpr std::string_view kReleasePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgQ0FDNzE4QTI3MkE5NDU2QgpSV1JyUmFseW9oakh5dFlJSjV4cFhMZ001bGs3cH"
    "JSQWI3aDVKT0R5SEdYSGxUaWlSSmcwN2JWbQo=";

struct UpdaterSettings {
  std::string endpoint;  // empty: this build has no update server
  std::string public_key = std::string(kReleasePublicKey);
  std::string current_version = std::string(kCurrentVersion);
  Transport transport;
  std::uint64_t max_manifest_bytes = 1024 * 1024;
  std::uint64_t max_download_bytes = 256ull * 1024 * 1024;
};

// The build's settings: the endpoint on the host given at configure time (VESK_UPDATE_HOST), the release key.
UpdaterSettings build_updater_settings();

// "linux-x86_64", "linux-aarch64": this build's entry in a manifest's "platforms".
std::string_view platform_key();

struct Release {
  std::string version;
  std::string current_version;
  std::string date;  // "pub_date", may be empty
  std::string body;  // "notes", may be empty
  std::string url;
  std::string signature;  // base64 of the .minisig file
};

// Reads a manifest. None when it offers nothing newer than `current_version` or has no entry for our platform.
Result<std::optional<Release>> read_manifest(std::string_view text, std::string_view current_version);

// The trusted comment of a release's signature, as scripts/release signs it: "vesk-dashboard <version> <platform>".
std::string release_trusted_comment(std::string_view version, std::string_view platform);

// The signature must be for this offer: its trusted comment (covered by the release key's global signature) names
// `version` and this build's platform as whole words, and `version` is newer than `current_version`. A signed older
// build (a rollback) or another platform's build is refused with a text that reads as a verification failure.
Result<void> check_signed_release(const Signature& signature, std::string_view version,
                                  std::string_view current_version);

// Fetches and reads the manifest; an offer's signature must be readable and by the release key, with an intact
// trusted comment that names this offer (the file itself is checked when it is downloaded).
Result<std::optional<Release>> check(const UpdaterSettings& settings);

// Opens a new file (mode 0600, exclusive, close-on-exec) in `folder` for the download. An unwritable folder
// means a package manager installed the program: the text says to update through it.
struct DownloadFile {
  int fd = -1;
  std::filesystem::path path;
};
Result<DownloadFile> create_download_file(const std::filesystem::path& folder);

struct InstallTimings {
  double download_ms = 0;  // transfer with the streamed hash
  double verify_ms = 0;    // the signature check after the last byte
  double install_ms = 0;   // mode, fsync, rename
};

// Downloads the release beside `executable`, checks it, and renames it over `executable`. On any failure the
// downloaded file is deleted and `executable` is untouched.
Result<void> download_and_install(const UpdaterSettings& settings, const Release& release,
                                  const std::filesystem::path& executable, InstallTimings* timings = nullptr);

}  // namespace vesk::updater
