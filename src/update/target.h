// What this build of the program is, as the update checks see it.
//
// The Windows build ships a PE image named "Tolvo-v5.exe"; the Linux build an
// ELF image named "tolvo-v5". Both image readers are always compiled so either
// build can check either format; these constants pick the one that applies.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolvo::update {

// The build number of the program that is running.
inline constexpr int64_t kRunningBuild = 50001;

#if defined(_WIN32)
inline constexpr std::string_view kTargetOS = "windows";
inline constexpr std::string_view kImageName = "Tolvo-v5.exe";
inline constexpr std::string_view kExecutableSuffix = ".exe";
#else
inline constexpr std::string_view kTargetOS = "linux";
inline constexpr std::string_view kImageName = "tolvo-v5";
inline constexpr std::string_view kExecutableSuffix = "";
#endif

#if defined(__x86_64__) || defined(_M_X64) || defined(_M_AMD64)
inline constexpr std::string_view kExpectedArch = "amd64";
#elif defined(__i386__) || defined(_M_IX86)
inline constexpr std::string_view kExpectedArch = "386";
#else
// No package can match an architecture the feed does not publish.
inline constexpr std::string_view kExpectedArch = "unsupported";
#endif

// The two operating-system words a manifest may name, and their image formats.
inline constexpr std::string_view kOSWindows = "windows";
inline constexpr std::string_view kOSLinux = "linux";

// Largest image a manifest may announce (64 MiB), and the manifest bound.
inline constexpr int64_t kMaxImageSize = 64 << 20;
inline constexpr int64_t kMaxManifestSize = 8192;

}  // namespace tolvo::update
