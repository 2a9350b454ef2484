// The mail page (page 2): find XLSX attachments in a Zimbra folder and import
// one into the lane's review. Both requests are read-only jobs and need the
// password each time; it is never kept.
#include <chrono>
#include <memory>

#include "base/context.h"
#include "base/strings.h"
#include "desktop/desktop.h"
#include "desktop/text_format.h"
#include "mailbox/soap.h"

namespace tolvo::desktop {

namespace {

// One limit for a whole search or download. It starts inside the job, so time the clerk spends on
// the question is not counted.
constexpr auto kMailDeadline = std::chrono::seconds(90);

// passwordHolder carries the password to one request and wipes it as soon
// as the request returns.
struct passwordHolder {
  std::string value;
  void wipe() {
    // Writing through a volatile pointer keeps the compiler from dropping stores to memory that is
    // about to be given up. The clear must come last, since the loop needs the old size; a second
    // wipe then finds nothing to do.
    volatile char* p = value.data();
    for (size_t i = 0; i < value.size(); ++i) p[i] = '\0';
    value.clear();
  }
  // Covers the ways out on which no request is made, such as a missing field or a declined
  // question.
  ~passwordHolder() { wipe(); }
};

// validateMailAddress accepts one "@" between a non-empty local part of at
// most 64 characters and a domain of dot-separated, non-empty labels (at most
// 253 characters), with no white space, control characters or any of
// " ' < > & \ ( ) , ; : [ ].
Status validateMailAddress(std::string_view address) {
  // The checks run left to right, so the lengths are computed only once an "@" is found. For "a@b"
  // `at` is 1 and the domain is 3 - 1 - 1 = 1 character, the shortest accepted on both sides.
  size_t at = address.find('@');
  bool ok = at != std::string_view::npos && address.find('@', at + 1) == std::string_view::npos &&
            at >= 1 && at <= 64 && address.size() - at - 1 >= 1 && address.size() - at - 1 <= 253;
  for (char c : address) {
    // Without the cast, bytes of non-ASCII characters could be negative and be refused as control
    // characters.
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F ||
        std::string_view("\"'<>&\\(),;:[]").find(c) != std::string_view::npos) {
      ok = false;
    }
  }
  if (ok) {
    // Reached only when the length test passed, so the domain is not empty and front() and back()
    // are valid.
    std::string_view domain = address.substr(at + 1);
    ok = domain.front() != '.' && domain.back() != '.' &&
         domain.find("..") == std::string_view::npos;
  }
  if (!ok) return Fail("invalid email address");
  return OK();
}

}  // namespace

// Draws the page from what the last search left in the desktop: its server, address, folder and
// attachments. The password field starts empty at each build.
void Desktop::mailPage() {
  win.label(kNoId, "Zimbra    /    Select an attachment", 20, 112, 1010, 37, 2);
  win.label(kNoId,
            "Use your approved HTTPS server origin without a path. Each search and download "
            "requires your password. It is never saved.",
            20, 155, 1110, 27, 0);
  struct field {
    int id;
    const char* caption;
    int x;
    int w;
    std::string initial;
    bool password;
  };
  const field fields[] = {
      {kMailServerEdit, "Mail server URL", 20, 324, mailServer, false},
      {kMailAddressEdit, "Email address", 357, 249, mailAddress, false},
      {kMailPasswordEdit, "Password", 619, 222, "", true},
      {kMailFolderEdit, "Folder", 855, 275, mailFolder.empty() ? std::string("Inbox") : mailFolder,
       false},
  };
  for (const field& f : fields) {
    win.label(kNoId, f.caption, f.x, 198, f.w, 22, 1);
    win.edit(f.id, f.initial, f.x, 222, f.w, f.password);
  }
  win.btn(kFindAttachmentsButton, "Find attachments", 20, 273, 215, 34);
  win.btn(kImportAttachmentButton, "Import selected into " + lane, 250, 273, 260, 34);
  win.label(kNoId, "Searches up to 40 messages in the chosen folder. Select an XLSX to download.",
            20, 326, 1094, 26, 0);
  win.list(kAttachmentsList, 20, 360, 1110, 291);
  // Rows follow the order of `attachments`, because mailAction uses the selected row as an index
  // into it.
  for (const mailbox::Attachment& a : attachments) {
    win.add(kAttachmentsList, Str(Short(a.Name, 48), "  |  ", Short(a.Sender, 38), "  |  ",
                                  MailDate(a.Date), "  |  ", Short(a.Subject, 92)));
  }
}

// Searches the folder, or with `download` fetches the selected attachment. Both share the checks,
// the question and the emptied password field, then start a job that works on copies. The
// completion the job returns runs on the UI thread, and only there are the desktop's members
// changed.
void Desktop::mailAction(bool download) {
  std::string server = win.text(kMailServerEdit);
  std::string address = win.text(kMailAddressEdit);
  // The job copies the pointer and not the text, so one wipe reaches the value that all holders
  // share.
  auto password = std::make_shared<passwordHolder>();
  password->value = win.read(kMailPasswordEdit);
  std::string folder = win.text(kMailFolderEdit);
  if (server.empty() || address.empty() || password->value.empty() || folder.empty()) {
    win.warn(Error("complete the server, email, password and folder fields"));
    return;
  }
  mailbox::Attachment chosen;
  if (download) {
    int i = win.index(kAttachmentsList);
    // The list belongs to the last search. If a field was edited since, the selected row would be
    // requested from an account or folder it was not found in.
    if (i < 0 || i >= static_cast<int>(attachments.size()) || server != mailServer ||
        address != mailAddress || folder != mailFolder) {
      win.warn(Error("search this account and select an attachment first"));
      return;
    }
    chosen = attachments[static_cast<size_t>(i)];
  }
  // Everything the request would refuse is refused before the question, so
  // a typo never costs the clerk the typed password.
  if (Result<net::URL> base = mailbox::validateBaseURL(server); !base) {
    win.warn(base.error());
    return;
  }
  if (Status valid = validateMailAddress(address); !valid) {
    win.warn(valid);
    return;
  }
  if (Status valid = mailbox::validateFolder(folder); !valid) {
    win.warn(valid);
    return;
  }
  if (!win.ask("Connect to " + server + " as " + address + " for this read-only mail request?")) {
    return;
  }
  // Emptied only after the clerk agrees, so the refusals above leave the password in place for
  // another try.
  win.set(kMailPasswordEdit, "");
  Result<net::Client> client = mailClient();
  if (!client) {
    win.warn(client.error());
    return;
  }
  // The job needs a client of its own, as `client` ends with this function while the request may
  // still be running.
  net::Client c = *client;
  if (!download) {
    std::shared_ptr<ProgressSlot> progress = win.progressHandle();
    win.job("  Reading Zimbra over HTTPS\u2026",
            [this, c, server, address, folder, password, progress]() -> Completion {
              Context ctx = Context::Background().WithTimeout(kMailDeadline);
              Result<std::vector<mailbox::Attachment>> found =
                  mailbox::List(ctx, c, server, address, password->value, folder,
                                [progress](int64_t done, int64_t total) {
                                  progress->Put(Str("  Reading Zimbra over HTTPS: ", done, " of ",
                                                    total, " messages\u2026"));
                                });
              // Wiped before the completion is handed back, so the password does not wait for the
              // UI thread to take its turn.
              password->wipe();
              return [this, found = std::move(found), server, address, folder] {
                // A failed search empties the list but still stores the fields, so rows of an
                // earlier search cannot be taken for results of this one and the rebuilt page
                // shows what the clerk typed.
                attachments = found ? *found : std::vector<mailbox::Attachment>{};
                mailServer = server;
                mailAddress = address;
                mailFolder = folder;
                showPage(kMailPage);
                if (!found) {
                  win.warn(found.error());
                  return;
                }
                win.notify(Str("  Found ", attachments.size(),
                               " XLSX attachments. Enter your password again to retrieve the "
                               "selected one."));
              };
            });
    return;
  }
  std::shared_ptr<ProgressSlot> progress = win.progressHandle();
  win.job("  Reading Zimbra over HTTPS\u2026",
          [this, c, server, address, folder, chosen, password, progress]() -> Completion {
            Context ctx = Context::Background().WithTimeout(kMailDeadline);
            Result<std::string> bytes = mailbox::Fetch(
                ctx, c, server, address, password->value, chosen,
                [progress](int64_t received, int64_t declared) {
                  // A negative `declared` means the total is unknown, and only the received amount
                  // is shown. Received rounds down and the total up: 1100 of 2500 bytes reads "1
                  // of 3 KiB".
                  progress->Put(
                      declared >= 0
                          ? Str("  Reading Zimbra over HTTPS: ", received / 1024, " of ",
                                (declared + 1023) / 1024, " KiB\u2026")
                          : Str("  Reading Zimbra over HTTPS: ", received / 1024, " KiB\u2026"));
                });
            password->wipe();
            return [this, bytes = std::move(bytes), chosen, folder] {
              if (!bytes) {
                win.warn(bytes.error());
                return;
              }
              // Import happens in the completion because it changes the review state, which
              // belongs to the UI thread. The date is passed in the form the list showed, not as
              // the raw number.
              win.warn(intake(*bytes, chosen.Name, folder, chosen.Sender, MailDate(chosen.Date),
                              chosen.Subject));
            };
          });
}

}  // namespace tolvo::desktop
