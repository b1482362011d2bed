// Updater figures on loopback HTTPS (throwaway CA and key made at start): the median of 20 manifest checks, and
// for a 20 MB release the download with its streamed hash, the signature check after the last byte, and the
// install (mode, fsync, rename), each on its own, median of 5 runs. Prints its figures; asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/update_server.h"
#include "updater/updater.h"

namespace {

// Sorts its own copy and needs at least one value. The 5 install runs give index 2, the true
// middle; the 20 checks give index 10, the upper of the two middle values.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  using namespace vesk;
  testing::UpdateServer server;
  // This key signs the release, and its public half goes into the settings below; the two must
  // match for the signature check to pass.
  testing::MinisignKey key;
  std::string release(20 * 1024 * 1024, '\0');
  // Fills the 20,971,520 bytes with a fixed pattern that is the same on each start. The cast keeps
  // the low byte after the shift: i = 1 gives 0x9E, i = 2 gives 0x3C.
  for (std::size_t i = 0; i < release.size(); ++i) release[i] = static_cast<char>((i * 2654435761u) >> 24);
  testing::write_file(server.files() / "app", release);
  // The signed comment names the same version and platform as the manifest below, so both have to
  // be changed together.
  const std::string signature =
      key.sign(server.files() / "app", false, updater::release_trusted_comment("0.2.0", updater::platform_key()));
  // Written after signing because it carries the signature. The values are pasted into the JSON
  // unescaped, so they must hold no quote, backslash or line break.
  testing::write_file(server.files() / "latest.json",
                      R"({"version":"0.2.0","platforms":{")" + std::string(updater::platform_key()) + R"(":{"url":")" +
                          server.url("/app") + R"(","signature":")" + signature + R"("}}})");

  updater::UpdaterSettings settings;
  settings.endpoint = server.url("/latest.json");
  settings.public_key = key.public_key_base64();
  // The server's certificate comes from its own throwaway CA, which the transport would otherwise
  // not know.
  settings.transport.ca_file = server.ca_file().string();

  std::vector<double> checks;
  std::optional<updater::Release> offer;
  for (int i = 0; i < 20; ++i) {
    const auto start = std::chrono::steady_clock::now();
    auto checked = updater::check(settings);
    checks.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    // Two cases end the run: the check failed, or it succeeded but offered no release.
    if (!checked || !checked->has_value()) {
      std::fprintf(stderr, "check failed\n");
      return 1;
    }
    // Each passed check overwrites the offer, so it is set once the loop is done and can be
    // dereferenced below.
    offer = **checked;
  }
  std::printf("update check (loopback HTTPS, new connection each): median %.1f ms over 20\n", median(checks));

  std::vector<double> download, verify, install, total;
  for (int i = 0; i < 5; ++i) {
    // A new folder for each run, so that each install replaces the same small old file and not the
    // result of the run before.
    testing::TempDir folder;
    const auto exe = folder / "vesk-dashboard";
    testing::write_file(exe, "old");
    updater::InstallTimings timings;
    const auto start = std::chrono::steady_clock::now();
    auto installed = updater::download_and_install(settings, *offer, exe, &timings);
    // Measured around the whole call, so it also holds work that lies between the three timed
    // stages. As each median is taken on its own, the printed parts need not add up to the whole.
    total.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!installed) {
      std::fprintf(stderr, "install failed: %s\n", installed.error().message().c_str());
      return 1;
    }
    download.push_back(timings.download_ms);
    verify.push_back(timings.verify_ms);
    install.push_back(timings.install_ms);
  }
  std::printf(
      "20 MB release, median of 5: download with streamed hash %.1f ms, signature check %.2f ms, "
      "install %.1f ms, whole %.1f ms\n",
      median(download), median(verify), median(install), median(total));
  return 0;
}
