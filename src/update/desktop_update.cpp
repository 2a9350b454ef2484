/*
 * Finds a signed update in an HTTPS feed or a local folder, installs it over the current
 * executable and starts the new build, rolling back if the start fails. At startup
 * checkUpdatesStartup runs the whole sequence in one call. The idle check is split:
 * idleUpdateCheckKey decides whether to look and yields the key, and finishIdleUpdateCheck takes
 * the fetched result. Both paths end in applyVerifiedUpdateIfIdle, which swaps the program and
 * hands over the desktop lock. An empty release key turns updates off.
 */
#include "update/desktop_update.h"

#include "base/encoding.h"
#include "base/strings.h"
#include "base/utf8.h"
#include "net/url.h"
#include "platform/plain_file.h"
#include "platform/process.h"
#include "platform/text_path.h"
#include "update/ed25519.h"
#include "update/fetch.h"
#include "update/install.h"
#include "update/target.h"
#include "update/verify.h"

namespace tolvo::update {

namespace {

Status startDetached(const std::filesystem::path& exe) {
  platform::ProcessSpec proc;
  proc.Path = platform::PathToUTF8(exe);
  return platform::StartDetached(proc);
}

// The feed URL as configured, trimmed and without trailing "/".
std::string feedBase(std::string_view configured) {
  // "feed// " becomes "feed", so appending "/manifest.json" gives a single slash. A value of only
  // slashes and spaces becomes empty, which counts as no feed.
  std::string_view f = TrimSpace(configured);
  while (!f.empty() && f.back() == '/') f.remove_suffix(1);
  return std::string(f);
}

UpdateOutcome failed(Error err, bool relaunched = false) {
  return UpdateOutcome{relaunched, std::move(err)};
}

}  // namespace

UpdateRuntime::UpdateRuntime()
    : ExecutablePath([] { return platform::ExecutablePath(); }), StartProgram(startDetached) {}

// An empty setting succeeds without a key, which callers read as updates being off. Bad base64 or
// a wrong length is an error, so a mistyped key is not mistaken for that.
Result<std::optional<std::string>> parsePublisherKey(const UpdateSettings& settings) {
  if (settings.ReleasePublicKey.empty()) return std::optional<std::string>();
  auto key = Base64Decode(settings.ReleasePublicKey);
  if (!key || key->size() != kPublicKeySize) return Fail("invalid release key");
  return std::optional<std::string>(std::move(*key));
}

// A configured feed replaces the incoming folder entirely: the folder is not consulted even when
// the feed fails or has nothing newer. Found is false when there is nothing to install; other
// obstacles are errors.
Result<FoundUpdate> fetchVerifiedUpdate(const Context& ctx, const std::filesystem::path& dataDir,
                                        std::string_view key, const UpdateRuntime& runtime) {
  const std::string feed = feedBase(runtime.Settings.UpdateFeedURL);
  if (!feed.empty()) {
    auto url = net::URL::Parse(feed);
    // This error keeps its own text instead of being reported as a malformed URL.
    if (!url && Is(url.error(), net::kUnavailable)) return Fail(url.error());
    if (!url || url->Scheme() != "https" || url->Hostname().empty()) {
      return Fail("invalid HTTPS update feed URL");
    }
    // One timeout covers the whole FetchFromFeed call, manifest and image together.
    Context fetchCtx = ctx.WithTimeout(runtime.FetchTimeout);
    const net::Client* client = runtime.FeedClient ? &*runtime.FeedClient : nullptr;
    auto pkg = FetchFromFeed(fetchCtx, client, feed + "/manifest.json", Str(feed, "/", kImageName),
                             kRunningBuild, {url->Hostname()}, key, kExpectedArch);
    if (!pkg) {
      if (IsNotNewer(pkg.error())) return FoundUpdate{};
      return Fail(pkg.error());
    }
    return FoundUpdate{true, std::move(pkg->ManifestBytes), std::move(pkg->Image)};
  }

  const std::filesystem::path incoming = dataDir / "incoming";
  // Only a missing manifest means that no update is waiting. A manifest without its image fails in
  // the read below.
  if (auto look = platform::LookNoFollow(incoming / "manifest.json"); !look) {
    if (IsNotExist(look.error())) return FoundUpdate{};
    // Anything else in the way is for ReadRegularLimited to report.
  }
  auto manifestBytes = ReadRegularLimited(incoming / "manifest.json", kMaxManifestSize);
  if (!manifestBytes) return Fail(manifestBytes.error());
  auto image = ReadRegularLimited(incoming / platform::PathFromUTF8(kImageName), kMaxImageSize);
  if (!image) return Fail(image.error());
  // A refusal here is returned as an error; the exception for a build that is not newer applies
  // only to the feed.
  auto m = Verify(*manifestBytes, *image, key, kRunningBuild, kExpectedArch);
  if (!m) return Fail(m.error());
  return FoundUpdate{true, std::move(*manifestBytes), std::move(*image)};
}

UpdateOutcome applyVerifiedUpdateIfIdle(UpdateDesktop& desktop, std::string_view manifestBytes,
                                        std::string_view image, std::string_view key,
                                        const UpdateRuntime& runtime) {
  // Idleness is asked again because work may have begun while the update was being fetched.
  auto idle = isIdleForUpdate(desktop);
  if (!idle) return failed(idle.error());
  if (!*idle) return failed(Error(std::string(kDeferredMessage)));
  auto exe = runtime.ExecutablePath();
  if (!exe) return failed(exe.error());
  auto backup =
      InstallVerified(*exe, manifestBytes, image, kRunningBuild, key, kExpectedArch, true);
  if (!backup) return failed(backup.error());

  // The new build takes the desktop lock itself as it starts.
  if (ledger::ReleaseFunc& unlock = desktop.unlockDesktop(); unlock) {
    (void)unlock();
    // unlock refers to the desktop's own member, so clearing it keeps the released lock from being
    // released a second time.
    unlock = nullptr;
  }
  auto started = runtime.StartProgram(*exe);
  if (started) return UpdateOutcome{true, std::nullopt};

  const Error startErr = started.error();
  // The old program is put back before the lock is taken again, and the lock is tried even if the
  // rollback failed. Both results are judged afterwards.
  auto rolledBack = Rollback(*exe, *backup);
  auto relock = ledger::LockDesktop(desktop.dataDir());
  if (!relock) {
    // The outcome says relaunched although nothing started: this process no longer holds the
    // desktop lock, and finishIdleUpdateCheck passes that flag to its caller.
    return failed(Error(Str("relaunch failed (", startErr.message(),
                            ") and lock re-acquire failed (", relock.error().message(), ")")),
                  true);
  }
  // Storing the lock before looking at rolledBack means both remaining failures return with it
  // held.
  desktop.unlockDesktop() = std::move(*relock);
  if (!rolledBack) {
    return failed(Error(Str("relaunch failed (", startErr.message(), ") and rollback failed (",
                            rolledBack.error().message(), ")")));
  }
  return failed(Wrap("relaunch failed and rolled back", startErr));
}

// An empty outcome means there was nothing to do: self-test, no key or no update. Idleness is
// checked before the fetch so that a busy desktop downloads nothing.
UpdateOutcome checkUpdatesStartup(UpdateDesktop& desktop, const UpdateRuntime& runtime,
                                  const Context& ctx) {
  if (desktop.selfTest()) return {};
  auto key = parsePublisherKey(runtime.Settings);
  if (!key) return failed(key.error());
  if (!key->has_value()) return {};
  auto idle = isIdleForUpdate(desktop);
  if (!idle) return failed(idle.error());
  if (!*idle) return failed(Error(std::string(kDeferredMessage)));
  desktop.setUpdateStatus(NoUpdateWaitingStatus());
  auto found = fetchVerifiedUpdate(ctx, desktop.dataDir(), **key, runtime);
  if (!found) return failed(found.error());
  if (!found->Found) return {};
  return applyVerifiedUpdateIfIdle(desktop, found->ManifestBytes, found->Image, **key, runtime);
}

// Every reason not to check gives nullopt, including an invalid key or a failed idle query, and no
// status is set.
std::optional<std::string> idleUpdateCheckKey(const UpdateDesktop& desktop,
                                              const UpdateRuntime& runtime, bool updateInFlight) {
  if (desktop.selfTest() || updateInFlight) return std::nullopt;
  auto key = parsePublisherKey(runtime.Settings);
  if (!key || !key->has_value()) return std::nullopt;
  auto idle = isIdleForUpdate(desktop);
  if (!idle || !*idle) return std::nullopt;
  return **key;
}

bool finishIdleUpdateCheck(UpdateDesktop& desktop, const Result<FoundUpdate>& fetched,
                           std::string_view key, const UpdateRuntime& runtime) {
  if (!fetched) {
    desktop.setUpdateStatus(PausedUpdateStatus(fetched.error()));
    return false;
  }
  if (!fetched->Found) {
    desktop.setUpdateStatus(NoUpdateWaitingStatus());
    return false;
  }
  UpdateOutcome out =
      applyVerifiedUpdateIfIdle(desktop, fetched->ManifestBytes, fetched->Image, key, runtime);
  // Err and Relaunched are independent: a failed relock sets both, so the status is updated and
  // true is still returned.
  if (out.Err) desktop.setUpdateStatus(PausedUpdateStatus(*out.Err));
  return out.Relaunched;
}

}  // namespace tolvo::update
