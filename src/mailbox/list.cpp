#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "mailbox/attachments.h"
#include "mailbox/mailbox.h"
#include "mailbox/soap.h"

namespace tolvo::mailbox {

namespace {

constexpr size_t kMaxWorkers = 4;

}  // namespace

Result<std::vector<Attachment>> List(const Context& ctx, const net::Client& client,
                                     std::string_view server, std::string_view user,
                                     std::string_view password, std::string_view folder,
                                     const Progress& progress) {
  auto base = validateBaseURL(server);
  if (!base) return Fail(base.error());
  if (auto ok = validateFolder(folder); !ok) return Fail(ok.error());
  auto token = authenticate(ctx, client, *base, user, password);
  if (!token) return Fail(token.error());
  auto ids = search(ctx, client, *base, *token, folder);
  if (!ids) return Fail(ids.error());

  const size_t n = ids->size();
  std::vector<std::vector<Attachment>> results(n);
  std::vector<std::optional<Error>> errors(n);
  std::vector<char> done(n, 0);  // not vector<bool>: workers write neighbouring slots
  // The work queue is the indices 0..n-1 in order, closed from the start: an
  // atomic counter hands each index to exactly one worker.
  std::atomic<size_t> next{0};
  std::atomic<int64_t> read{0};
  if (progress) progress(0, static_cast<int64_t>(n));
  // The shared stop signal: one failing message stops the others before
  // their next message and cancels their requests in flight.
  Context shared = ctx.WithCancel();

  auto worker = [&] {
    while (true) {
      size_t i = next.fetch_add(1);
      if (i >= n) return;
      if (shared.Done()) return;
      auto msg = getMessage(shared, client, *base, *token, (*ids)[i]);
      if (!msg) {
        errors[i] = msg.error();
        shared.Cancel();
        return;
      }
      results[i] = collectXLSX(msg->ID, msg->Subject, msg->Date, msg->From, msg->Parts);
      done[i] = 1;
      if (progress) progress(read.fetch_add(1) + 1, static_cast<int64_t>(n));
    }
  };

  {
    std::vector<std::jthread> workers;
    workers.reserve(std::min(n, kMaxWorkers));
    for (size_t w = 0; w < std::min(n, kMaxWorkers); ++w) {
      // A thread the system refuses only means fewer workers: the queue is
      // drained by those that did start, or by this thread when none did.
      try {
        workers.emplace_back(worker);
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers.empty()) worker();
  }  // every worker has stopped here
  shared.Cancel();

  for (size_t i = 0; i < n; ++i) {
    if (errors[i]) return Fail(*errors[i]);
  }
  // Workers stop without recording anything only when the caller cancelled
  // or ran out of time. Such a listing is incomplete, and showing it as the
  // folder's contents would hide workbooks from the clerk, so it is reported
  // as the cancellation it is.
  for (size_t i = 0; i < n; ++i) {
    if (!done[i]) return Fail("SOAP request timed out or was canceled");
  }
  std::vector<Attachment> out;
  for (auto& r : results) {
    for (auto& a : r) out.push_back(std::move(a));
  }
  return out;
}

}  // namespace tolvo::mailbox
