// The command groups of tolvoctl. Each takes the arguments after its group
// name and returns the process exit code (see cli.h for the conventions).
// A new group adds one declaration here and one line in main.cpp's table.
#pragma once

#include <span>
#include <string>

namespace tolvo::tools {

int CmdPreview(std::span<const std::string> args);
int CmdLedger(std::span<const std::string> args);
int CmdScreen(std::span<const std::string> args);
int CmdUpdate(std::span<const std::string> args);
int CmdMail(std::span<const std::string> args);
int CmdReview(std::span<const std::string> args);
int CmdSamples(std::span<const std::string> args);
int CmdReadWorkbook(std::span<const std::string> args);

}  // namespace tolvo::tools
