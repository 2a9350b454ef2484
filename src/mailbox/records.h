// The few response records the mail client reads, decoded by local name.
//
// Internal to mailbox; declared here for its tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvo::mailbox {

struct searchMessage {
  std::string ID;
};

// One MIME part of a message; Children are its "mp" child elements.
struct mimePart {
  std::string Part;
  std::string ContentType;
  std::string Filename;
  int64_t Size = 0;
  std::vector<mimePart> Children;

  mimePart() = default;
  mimePart(const mimePart&) = default;
  mimePart(mimePart&&) noexcept = default;
  mimePart& operator=(const mimePart&) = default;
  mimePart& operator=(mimePart&&) noexcept = default;
  // Server-made trees can nest a million levels within the 4 MiB bound; the
  // destructor takes them apart without recursion.
  ~mimePart();
};

struct addressEntry {
  std::string Address;  // attribute "a"
  std::string Type;     // attribute "t"
};

struct message {
  std::string ID;
  std::string Subject;
  std::string Date;
  std::vector<addressEntry> From;
  std::vector<mimePart> Parts;
};

// Decoders of the three responses. Each fails on malformed XML or a
// non-numeric size; a missing element or attribute leaves its field empty.
Result<std::string> decodeAuthToken(std::string_view xml);
Result<std::vector<searchMessage>> decodeSearch(std::string_view xml);
Result<message> decodeMessage(std::string_view xml);

}  // namespace tolvo::mailbox
