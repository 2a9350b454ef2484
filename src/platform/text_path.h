// Program text and the paths and texts of the operating system.
//
// Inside the program every text is UTF-8. A path made from program text (a
// command-line argument, a file name from a dialog, a folder read from the
// environment, a name joined from text) is made by PathFromUTF8, never by
// constructing a std::filesystem::path from a std::string: on Windows that
// constructor reads the bytes in the ANSI code page, so "Zähler" would name
// "ZÃ¤hler" and "検針" nothing at all. Appending ASCII literals to a path made
// here is fine.
//
// On Windows the conversions to and from UTF-16 for every system call live
// here too, as does the "\\?\" prefix that lets a call reach a path longer
// than MAX_PATH.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tolvo::platform {

// PathFromUTF8 is the path that the UTF-8 text names. Bytes that are not
// UTF-8 become U+FFFD on Windows, so such a path names no existing file
// rather than a different one; POSIX takes the bytes as they are.
std::filesystem::path PathFromUTF8(std::string_view text);

// PathToUTF8 is the path as UTF-8 program text, for messages and documents.
std::string PathToUTF8(const std::filesystem::path& path);

// ProgramArguments is the command line after the program name, as UTF-8.
// Windows reads it from GetCommandLineW, since argv there holds the ANSI
// code page's guess; POSIX takes argv as it is.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// EnvironmentVariable is the variable's value as UTF-8, or nothing when it is
// not set. Windows reads the UTF-16 environment.
std::optional<std::string> EnvironmentVariable(std::string_view name);

#ifdef _WIN32
// NarrowFromWide converts UTF-16 to UTF-8; an unpaired surrogate becomes
// U+FFFD.
std::string NarrowFromWide(std::wstring_view text);
// WideFromNarrow converts UTF-8 to UTF-16; text that is not UTF-8 fails with
// "text is not valid UTF-8".
Result<std::wstring> WideFromNarrow(std::string_view text);
// Win32Path is the path as a system call takes it. An absolute path that is
// too long for the classic limits (folders stop at MAX_PATH - 12 characters)
// is made whole (".", ".." and "/" resolved, since the prefix turns that off)
// and prefixed with "\\?\" ("\\?\UNC\" for a share).
std::wstring Win32Path(const std::filesystem::path& path);
#endif

}  // namespace tolvo::platform
