// Which MIME parts are XLSX attachments.
//
// Internal to mailbox; declared here for its tests.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mailbox/mailbox.h"
#include "mailbox/records.h"

namespace tolvo::mailbox {

// The text from the last "." to the end, searched backwards and stopping at
// a "/"; empty when there is none.
std::string_view fileExtension(std::string_view name);
bool isXLSX(const mimePart& part);
std::vector<Attachment> collectXLSX(std::string_view id, std::string_view subject,
                                    std::string_view date, const std::vector<addressEntry>& from,
                                    const std::vector<mimePart>& parts);

}  // namespace tolvo::mailbox
