// The helper program the Windows process and lock tests start: one mode per
// behaviour a real child shows (argument parsing, environment, exit codes,
// floods, hangs, grandchildren, a held lock, a detached life).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/lock_file.h"
#include "platform/standard_streams.h"
#include "platform/text_path.h"

namespace {

std::string utf8(const wchar_t* s) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, s, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, s, -1, out.data(), n, nullptr, nullptr);
  return out;
}

void out(const std::string& s) {
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), s.data(), static_cast<DWORD>(s.size()), &n,
              nullptr);
}

void appendLine(const wchar_t* path, const std::string& line) {
  std::ofstream(path, std::ios::binary | std::ios::app) << line << "\n";
}

void sleepLong() { ::Sleep(60000); }

// startSelf starts this program again with the given arguments and returns
// its process id; the new process inherits our standard output, as a
// shell's background job would.
DWORD startSelf(const std::wstring& args) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" " + args;
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(self, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return 0;
  }
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return pi.dwProcessId;
}

// handleState tells whether a handle value of the parent is usable here.
const char* handleState(const wchar_t* value) {
  HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::wcstoull(value, nullptr, 10)));
  DWORD flags = 0;
  return ::GetHandleInformation(h, &flags) ? "inherited" : "closed";
}

std::string consoleState() {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  ::GetStartupInfoW(&si);
  std::string show = (si.dwFlags & STARTF_USESHOWWINDOW) ? std::to_string(si.wShowWindow) : "-";
  return std::string(::GetConsoleWindow() != nullptr ? "window" : "nowindow") + "|" + show;
}

}  // namespace

// standIn plays Windows PowerShell under a test SystemRoot (the capture
// contract of the terminal check; terminal_windows_test places copies of this
// program there). TOLVO_TEST_STANDIN holds "<SysWOW64 part>|<System32 part>",
// each "exit:N", "json:FILE" (print the file, exit 0), "hang:PIDFILE" or
// "tree:PIDFILE". Each start records its arguments and the session variable
// it received, NUL-separated, in TOLVO_TEST_STANDIN_REPORT + ".SysWOW64" or
// ".System32".
int standIn(int argc, wchar_t** argv) {
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  bool wow = std::wstring(self).find(L"\\SysWOW64\\") != std::wstring::npos;
  wchar_t buf[4096] = L"";
  ::GetEnvironmentVariableW(L"TOLVO_TEST_STANDIN", buf, 4096);
  std::wstring all = buf;
  size_t bar = all.find(L'|');
  std::wstring part =
      bar == std::wstring::npos ? all : (wow ? all.substr(0, bar) : all.substr(bar + 1));
  wchar_t report[MAX_PATH] = L"";
  wchar_t session[64] = L"";
  ::GetEnvironmentVariableW(L"TOLVO_PCOMM_SESSION", session, 64);
  if (::GetEnvironmentVariableW(L"TOLVO_TEST_STANDIN_REPORT", report, MAX_PATH) > 0) {
    std::string record;
    for (int i = 1; i < argc; ++i) record += utf8(argv[i]) + '\0';
    record += "session=" + utf8(session);
    std::wstring file = std::wstring(report) + (wow ? L".SysWOW64" : L".System32");
    std::ofstream(file.c_str(), std::ios::binary) << record;
  }
  size_t colon = part.find(L':');
  std::wstring kind = part.substr(0, colon);
  std::wstring arg = colon == std::wstring::npos ? L"" : part.substr(colon + 1);
  auto pid = std::to_string(::GetCurrentProcessId());
  if (kind == L"exit") return std::wcstol(arg.c_str(), nullptr, 10);
  if (kind == L"json") {
    std::ifstream in(arg.c_str(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    out(text);
    return 0;
  }
  if (kind == L"hang") {
    appendLine(arg.c_str(), pid);
    sleepLong();
    return 0;
  }
  if (kind == L"tree") {
    appendLine(arg.c_str(), std::to_string(startSelf(L"sleep")));
    appendLine(arg.c_str(), pid);
    sleepLong();
    return 0;
  }
  return 1;
}

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 100;
  if (std::wstring(argv[1]) == L"-NoProfile") return standIn(argc, argv);
  std::wstring mode = argv[1];
  auto pid = std::to_string(::GetCurrentProcessId());

  if (mode == L"with-env" && argc >= 5) {
    // Runs a program with one variable set, from inside Windows: Wine sets
    // some variables (SystemRoot) from its registry for a program started
    // from Linux.
    ::SetEnvironmentVariableW(argv[2], argv[3]);
    std::wstring cmd;
    for (int i = 4; i < argc; ++i) {
      cmd += (i > 4 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(argv[4], cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                          &pi)) {
      return 102;
    }
    ::CloseHandle(pi.hThread);
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    return static_cast<int>(code);
  }
  if (mode == L"gone") {
    // Exit 0 once every listed process has ended (at most 5 s each).
    for (int i = 2; i < argc; ++i) {
      HANDLE h = ::OpenProcess(SYNCHRONIZE, FALSE, std::wcstoul(argv[i], nullptr, 10));
      if (h == nullptr) continue;
      DWORD r = ::WaitForSingleObject(h, 5000);
      ::CloseHandle(h);
      if (r != WAIT_OBJECT_0) return 1;
    }
    return 0;
  }
  if (mode == L"args") {
    // What the C runtime parsed, then what CommandLineToArgvW parses.
    std::string s;
    for (int i = 2; i < argc; ++i) s += utf8(argv[i]) + '\0';
    s += '\x01';
    int n = 0;
    wchar_t** parsed = ::CommandLineToArgvW(::GetCommandLineW(), &n);
    for (int i = 2; i < n; ++i) s += utf8(parsed[i]) + '\0';
    ::LocalFree(parsed);
    out(s);
    return 0;
  }
  if (mode == L"program-args") {
    // What the programs' own entry sees: the arguments after the program
    // name, as UTF-8, each ended by a NUL.
    std::string s;
    for (const std::string& a : tolvo::platform::ProgramArguments(0, nullptr)) s += a + '\0';
    out(s);
    return 0;
  }
  if (mode == L"print" && argc >= 3) {
    // The text through std::cout as the programs print, in two writes that
    // split a character, then flushed.
    tolvo::platform::UseBinaryStandardStreams();
    std::string text = utf8(argv[2]);
    std::cout << text.substr(0, 2) << std::flush << text.substr(2) << "\n" << std::flush;
    return std::cout.good() ? 0 : 3;
  }
  if (mode == L"env") {
    // For each name: how often the block holds it, and its value.
    wchar_t* block = ::GetEnvironmentStringsW();
    for (int i = 2; i < argc; ++i) {
      std::wstring name = argv[i];
      int count = 0;
      for (const wchar_t* e = block; *e; e += std::wcslen(e) + 1) {
        std::wstring entry = e;
        size_t eq = entry.find(L'=', 1);
        if (eq == name.size() && ::_wcsnicmp(entry.c_str(), name.c_str(), name.size()) == 0)
          ++count;
      }
      wchar_t value[1024] = L"";
      ::GetEnvironmentVariableW(name.c_str(), value, 1024);
      out(std::to_string(count) + "|" + utf8(value) + "\n");
    }
    ::FreeEnvironmentStringsW(block);
    return 0;
  }
  if (mode == L"exit" && argc >= 3) {
    if (argc >= 4) out(utf8(argv[3]));
    return std::wcstol(argv[2], nullptr, 10);
  }
  if (mode == L"streams") {
    // Standard error goes nowhere; standard input is empty.
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), "err\n", 4, &n, nullptr);
    char c;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n > 0) {
    }
    out("out\ndone\n");
    return 0;
  }
  if (mode == L"console") {
    out(consoleState() + "\n");
    return 0;
  }
  if (mode == L"handle" && argc >= 3) {
    out(std::string(handleState(argv[2])) + "\n");
    return 0;
  }
  if (mode == L"flood" && argc >= 3) {
    unsigned long long left = std::wcstoull(argv[2], nullptr, 10);
    std::string chunk(64 * 1024, 'x');
    while (left > 0) {
      size_t n = left < chunk.size() ? static_cast<size_t>(left) : chunk.size();
      out(chunk.substr(0, n));
      left -= n;
    }
    return 3;
  }
  if (mode == L"hang" && argc >= 3) {
    appendLine(argv[2], pid);
    sleepLong();
    return 0;
  }
  if (mode == L"touch" && argc >= 3) {
    appendLine(argv[2], pid);
    sleepLong();
    return 0;
  }
  if (mode == L"sleep") {
    sleepLong();
    return 0;
  }
  if (mode == L"tree" && argc >= 3) {
    // A grandchild that hangs too, then this process hangs.
    appendLine(argv[2], std::to_string(startSelf(L"sleep")));
    appendLine(argv[2], pid);
    sleepLong();
    return 0;
  }
  if (mode == L"leave" && argc >= 3) {
    // The grandchild keeps the output pipe open after this process ends.
    appendLine(argv[2], std::to_string(startSelf(L"sleep")));
    out("early\n");
    return 0;
  }
  if (mode == L"closed" && argc >= 3) {
    appendLine(argv[2], pid);
    ::CloseHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
    sleepLong();
    return 0;
  }
  if (mode == L"floodforever" && argc >= 3) {
    appendLine(argv[2], pid);
    std::string chunk(4096, 'y');
    for (;;) out(chunk);
  }
  if (mode == L"lock" && argc >= 4) {
    auto lock = tolvo::platform::LockFile::TryLock(argv[2]);
    appendLine(argv[3], std::string(lock ? "L " : "F ") + pid);
    sleepLong();
    return 0;
  }
  if (mode == L"detached" && argc >= 6) {
    // argv: report, release, a word, a handle value of the parent.
    std::string report = utf8(argv[4]) + "|" + handleState(argv[5]) + "|" + consoleState() + "|";
    wchar_t value[256] = L"";
    ::GetEnvironmentVariableW(L"TOLVO_TEST_DETACHED", value, 256);
    report += utf8(value);
    appendLine(argv[2], report);
    // Stay until told to go, so the test sees it outlive the call.
    for (int i = 0; i < 3000 && ::GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i) {
      ::Sleep(10);
    }
    appendLine(argv[2], "released");
    return 0;
  }
  return 101;
}
