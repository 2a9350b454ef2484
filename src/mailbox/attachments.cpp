#include "mailbox/attachments.h"

#include <utility>

#include "base/utf8.h"
#include "mailbox/patterns.h"

namespace tolvo::mailbox {

std::string_view fileExtension(std::string_view name) {
  for (size_t i = name.size(); i > 0; --i) {
    char c = name[i - 1];
    if (c == '/') break;
    if (c == '.') return name.substr(i - 1);
  }
  return {};
}

bool isXLSX(const mimePart& part) {
  if (!EqualFoldASCII(fileExtension(part.Filename), ".xlsx")) return false;
  const std::string& ct = part.ContentType;
  return ct.empty() ||
         EqualFoldASCII(ct, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet") ||
         EqualFoldASCII(ct, "application/octet-stream");
}

std::vector<Attachment> collectXLSX(std::string_view id, std::string_view subject,
                                    std::string_view date, const std::vector<addressEntry>& from,
                                    const std::vector<mimePart>& parts) {
  std::string sender;
  for (const auto& e : from) {
    if (e.Type == "f") {
      sender = e.Address;
      break;
    }
  }
  std::vector<Attachment> out;
  // Depth first in document order without recursion: a part before its
  // children, its children before its next sibling. The stack holds parts
  // still to visit, pushed in reverse so the first comes off first.
  std::vector<const mimePart*> stack;
  for (auto it = parts.rbegin(); it != parts.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const mimePart* p = stack.back();
    stack.pop_back();
    bool take = isXLSX(*p) && matchPart(p->Part) && !p->Filename.empty() &&
                p->Filename.find_first_of("/\\") == std::string::npos &&
                p->Size <= kMaxAttachmentBytes;
    if (take) {
      out.push_back(Attachment{std::string(id), p->Part, std::string(subject), sender,
                               std::string(date), p->Filename});
    }
    for (auto it = p->Children.rbegin(); it != p->Children.rend(); ++it) stack.push_back(&*it);
  }
  return out;
}

}  // namespace tolvo::mailbox
