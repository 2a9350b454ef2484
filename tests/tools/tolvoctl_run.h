// Runs the built tolvoctl with arguments and captures what it prints.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tolvo::testing {

struct Run {
  int exitCode = -1;
  std::string out, err;
};

inline std::string slurpFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

#if defined(_WIN32)

// quoteArgument quotes one argument the way the C runtime's command-line
// parser reads it back: backslashes double only before a quote.
inline std::wstring quoteArgument(const std::wstring& a) {
  if (!a.empty() && a.find_first_of(L" \t\n\v\"") == std::wstring::npos) return a;
  std::wstring q = L"\"";
  for (size_t i = 0;; ++i) {
    size_t slashes = 0;
    while (i < a.size() && a[i] == L'\\') ++i, ++slashes;
    if (i == a.size()) {
      q.append(slashes * 2, L'\\');
      break;
    }
    if (a[i] == L'"') {
      q.append(slashes * 2 + 1, L'\\');
    } else {
      q.append(slashes, L'\\');
    }
    q += a[i];
  }
  return q + L"\"";
}

inline HANDLE inheritableFile(const std::filesystem::path& p) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  return ::CreateFileW(p.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

// runTolvoctl writes the child's stdout and stderr to files in `scratch`.
inline Run runTolvoctl(const std::filesystem::path& scratch, std::vector<std::string> args) {
  args.insert(args.begin(), TOLVOCTL_PATH);
  std::wstring line;
  for (const std::string& a : args) {
    if (!line.empty()) line += L' ';
    line += quoteArgument(std::filesystem::path(std::u8string(a.begin(), a.end())).wstring());
  }
  auto outPath = scratch / "stdout", errPath = scratch / "stderr";
  Run r;
  HANDLE out = inheritableFile(outPath), err = inheritableFile(errPath);
  if (out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si,
                         &pi)) {
      ::WaitForSingleObject(pi.hProcess, INFINITE);
      DWORD code = 0;
      if (::GetExitCodeProcess(pi.hProcess, &code)) r.exitCode = static_cast<int>(code);
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
  }
  if (out != INVALID_HANDLE_VALUE) ::CloseHandle(out);
  if (err != INVALID_HANDLE_VALUE) ::CloseHandle(err);
  r.out = slurpFile(outPath);
  r.err = slurpFile(errPath);
  return r;
}

#else

// Streams says how the child's standard streams are set up. By default
// stdin is inherited and stdout and stderr are captured in files.
struct Streams {
  std::optional<std::string> Input;  // stdin reads a file holding this text
  int Out = -1;                      // a descriptor to become stdout instead of a file
  int Err = -1;                      // likewise for stderr
  bool CloseOut = false;             // start the child with stdout closed
  bool CloseErr = false;
};

// runTolvoctl runs tolvoctl with its streams set up as `streams` says; what
// is captured is read back from files in `scratch`.
inline Run runTolvoctl(const std::filesystem::path& scratch, std::vector<std::string> args,
                       const Streams& streams = {}) {
  args.insert(args.begin(), TOLVOCTL_PATH);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string inPath = (scratch / "stdin").string(), outPath = (scratch / "stdout").string(),
                    errPath = (scratch / "stderr").string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (streams.Input) {
    std::ofstream(inPath, std::ios::binary) << *streams.Input;
    posix_spawn_file_actions_addopen(&actions, 0, inPath.c_str(), O_RDONLY, 0);
  }
  auto place = [&](int fd, int given, bool closed, const std::string& file) {
    if (closed) {
      posix_spawn_file_actions_addclose(&actions, fd);
    } else if (given >= 0) {
      posix_spawn_file_actions_adddup2(&actions, given, fd);
    } else {
      posix_spawn_file_actions_addopen(&actions, fd, file.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                       0600);
    }
  };
  place(1, streams.Out, streams.CloseOut, outPath);
  place(2, streams.Err, streams.CloseErr, errPath);
  Run r;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return r;
  int status = 0;
  if (waitpid(pid, &status, 0) == pid) {
    // A death by a signal is no exit code at all: 1000 + the signal.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  }
  if (streams.Out < 0 && !streams.CloseOut) r.out = slurpFile(outPath);
  if (streams.Err < 0 && !streams.CloseErr) r.err = slurpFile(errPath);
  return r;
}

#endif

}  // namespace tolvo::testing
