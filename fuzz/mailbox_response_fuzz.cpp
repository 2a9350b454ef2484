// libFuzzer target: the three SOAP response decoders and the attachment walk
// read what a mail server sends. None may crash, hang or read out of bounds,
// whatever the input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mailbox/attachments.h"
#include "mailbox/records.h"
#include "mailbox/soap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)tolvo::mailbox::decodeAuthToken(in);
  (void)tolvo::mailbox::decodeSearch(in);
  if (auto m = tolvo::mailbox::decodeMessage(in)) {
    (void)tolvo::mailbox::collectXLSX(m->ID, m->Subject, m->Date, m->From, m->Parts);
  }
  (void)tolvo::mailbox::xmlEscape(in);
  return 0;
}
