// The request a second start of the desktop sends to the copy that is
// already running: come to the front.
//
// On Linux the running copy listens on a socket in its owner-only data
// folder; on Windows the request finds the running copy's main window by its
// window class, so nothing listens there.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/result.h"

namespace tolvo::platform {

// FrontListener receives the requests while it exists.
class FrontListener {
 public:
  virtual ~FrontListener() = default;
};

// ListenForFront starts receiving requests for the desktop whose data folder
// is `dataFolder` (its lock must be held, so no other copy listens there).
// onRequest runs on a thread of the listener's own, once per request; it
// must only hand the request over to the window's thread.
Result<std::unique_ptr<FrontListener>> ListenForFront(const std::filesystem::path& dataFolder,
                                                      std::function<void()> onRequest);

// RequestFront asks the running copy to come to the front: the listener of
// that data folder, or on Windows the first visible top-level window of
// `windowClass`. An error says only that no copy could be reached.
Status RequestFront(const std::filesystem::path& dataFolder, std::string_view windowClass);

}  // namespace tolvo::platform
