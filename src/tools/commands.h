// The command groups (verbs) of tolvoctl. Each takes the arguments after its
// name and returns the process exit code (see cli.h for the conventions);
// its Forms are the command lines it accepts, as its usage text shows them.
// A new verb adds its two declarations here and one line in main.cpp's table.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace tolvo::tools {

int CmdPreview(std::span<const std::string> args);
int CmdLedger(std::span<const std::string> args);
int CmdScreen(std::span<const std::string> args);
int CmdUpdate(std::span<const std::string> args);
int CmdMail(std::span<const std::string> args);
int CmdReview(std::span<const std::string> args);
int CmdSamples(std::span<const std::string> args);
int CmdReadWorkbook(std::span<const std::string> args);

std::string_view PreviewForms();
std::string_view LedgerForms();
std::string_view ScreenForms();
std::string_view UpdateForms();
std::string_view MailForms();
std::string_view ReviewForms();
std::string_view SamplesForms();
std::string_view ReadWorkbookForms();

}  // namespace tolvo::tools
