// mailbox: the XLSX attachments of a Zimbra mailbox folder, and their download.
//
// Both calls authenticate afresh with the clerk's address and password;
// nothing is kept between calls. The password and the session token live
// only in memory and never appear in an error message.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/limits.h"
#include "base/result.h"
#include "net/client.h"

namespace tolvo::mailbox {

// One downloadable XLSX attachment; a plain value the caller hands back to
// Fetch unchanged.
struct Attachment {
  std::string ID;       // message id
  std::string Part;     // MIME part number ("2", "2.1")
  std::string Subject;  // message subject
  std::string Sender;   // address of the first "f" entry, or empty
  std::string Date;     // the message's date attribute, unchanged
  std::string Name;     // the attachment's file name
};

// Every bound an attachment meets: announced size, declared length and read.
inline constexpr int64_t kMaxAttachmentBytes = kWorkbookLimit;
// Messages a listing looks at.
inline constexpr int kSearchLimit = 40;

// NewClient builds the shared HTTPS client for mail requests: 30 seconds per
// request, redirects refused with "redirects are not allowed". Build it
// once and use it for every call, from any thread. `extraCAFile` is for
// tests only (a test CA trusted beside the system roots); leave it empty.
Result<net::Client> NewClient(const std::string& extraCAFile = {});

// Progress learns how far a request is: `done` of `total` (total is -1 when
// it is not known). It may be called from several threads at once, and must
// not block.
using Progress = std::function<void(int64_t done, int64_t total)>;

// List returns the XLSX attachments of up to 40 messages of `folder`, in the
// server's message order, reading at most four message descriptions at once.
// `progress`, when set, hears the messages read of those found.
Result<std::vector<Attachment>> List(const Context& ctx, const net::Client& client,
                                     std::string_view server, std::string_view user,
                                     std::string_view password, std::string_view folder,
                                     const Progress& progress = {});

// Fetch downloads one attachment's bytes (at most 12 MiB, beginning "PK").
// `progress`, when set, hears the bytes received of the declared length.
Result<std::string> Fetch(const Context& ctx, const net::Client& client, std::string_view server,
                          std::string_view user, std::string_view password,
                          const Attachment& attachment, const Progress& progress = {});

}  // namespace tolvo::mailbox
