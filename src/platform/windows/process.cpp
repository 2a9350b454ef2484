// Process launching on Windows.
//
// RunProcess starts the child suspended, puts it into a job object of its own
// that kills every member when its last handle closes, and only then lets it
// run: whatever the child starts joins the job too, so a deadline, or the end
// of the call, takes the whole tree down. StartDetached starts a process in a
// new process group without a console, outside our job where Windows allows
// it, and does not wait.
//
// The command line is built with the quoting rules of the C runtime and of
// CommandLineToArgvW (the two agree on what is produced here), so each
// argument reaches the child exactly as written. No shell is involved.
#include "platform/process.h"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <memory>
#include <vector>

#include "base/quote.h"
#include "base/strings.h"
#include "platform/windows/win_error.h"

namespace tolvo::platform {
namespace {

using windows::Handle;

constexpr DWORD kPollMillis = 20;
constexpr DWORD kPipeBuffer = 64 * 1024;

bool containsNul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

Error startError(const std::string& path, DWORD err) {
  return Error(Str("start ", path, ": ", windows::errorText(err)),
               windows::isNotFound(err) ? &kNotExist : nullptr);
}

// quoteArgument follows the rules the C runtime parses by: an argument with
// blanks or quotes is put in quotes; a quote inside is escaped with a
// backslash, and backslashes are doubled only where they precede a quote.
void quoteArgument(std::wstring_view arg, std::wstring& out) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    out += arg;
    return;
  }
  out += L'"';
  size_t i = 0;
  while (true) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      // The closing quote follows: every backslash before it is doubled.
      out.append(backslashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(backslashes * 2 + 1, L'\\');
    } else {
      out.append(backslashes, L'\\');
    }
    out += arg[i];
    ++i;
  }
  out += L'"';
}

bool sameName(std::wstring_view a, std::wstring_view b) {
  // Windows treats variable names without regard to case.
  return a.size() == b.size() &&
         ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Prepared holds what CreateProcessW needs, in UTF-16.
struct Prepared {
  std::wstring application;
  std::wstring commandLine;
  std::wstring environment;  // NAME=VALUE\0...\0
};

Result<Prepared> prepare(const ProcessSpec& proc) {
  if (proc.Path.empty()) return Fail("start: no executable given");
  if (containsNul(proc.Path)) return Fail(Str("start ", proc.Path, ": path contains a NUL byte"));
  // A quote cannot be part of a Windows file name, and would end the
  // program name in the command line early.
  if (proc.Path.find('"') != std::string::npos) {
    return Fail(Str("start ", proc.Path, ": path contains a quote"));
  }
  Prepared p;
  auto app = windows::widen(proc.Path);
  if (!app) return Fail(Str("start ", proc.Path, ": path is not valid UTF-8"));
  p.application = *app;
  p.commandLine = L"\"" + p.application + L"\"";
  for (const auto& a : proc.Args) {
    if (containsNul(a)) return Fail(Str("start ", proc.Path, ": argument contains a NUL byte"));
    auto wide = windows::widen(a);
    if (!wide) return Fail(Str("start ", proc.Path, ": argument is not valid UTF-8"));
    p.commandLine += L' ';
    quoteArgument(*wide, p.commandLine);
  }

  std::vector<std::pair<std::wstring, std::wstring>> extra;
  for (const auto& [name, value] : proc.Env) {
    if (name.empty() || name.find('=') != std::string::npos || containsNul(name) ||
        containsNul(value)) {
      return Fail(Str("start ", proc.Path, ": invalid environment variable ", Quote(name)));
    }
    auto wname = windows::widen(name);
    auto wvalue = windows::widen(value);
    if (!wname || !wvalue) {
      return Fail(Str("start ", proc.Path, ": invalid environment variable ", Quote(name)));
    }
    extra.emplace_back(*wname, *wvalue);
  }
  wchar_t* block = ::GetEnvironmentStringsW();
  if (block != nullptr) {
    for (const wchar_t* e = block; *e != L'\0'; e += std::wcslen(e) + 1) {
      std::wstring_view entry(e);
      // Entries such as "=C:=C:\work" name a drive's current folder; their
      // name runs to the second "=".
      size_t eq = entry.find(L'=', 1);
      std::wstring_view name = entry.substr(0, eq);
      bool replaced = false;
      for (const auto& x : extra) {
        if (sameName(x.first, name)) replaced = true;
      }
      if (!replaced) {
        p.environment += entry;
        p.environment += L'\0';
      }
    }
    ::FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : extra) {
    p.environment += name;
    p.environment += L'=';
    p.environment += value;
    p.environment += L'\0';
  }
  // The block ends with an empty entry; an empty block still needs both NULs.
  if (p.environment.empty()) p.environment += L'\0';
  p.environment += L'\0';
  return p;
}

// An inheritable handle on the null device.
Handle openNull(DWORD access) {
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  return Handle(::CreateFileW(L"NUL", access, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// AttributeList limits what the child inherits to its three standard
// handles, so it never holds another thread's pipe or file open.
class AttributeList {
 public:
  explicit AttributeList(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    SIZE_T size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    if (size == 0) return;
    storage_ = std::make_unique<char[]>(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get());
    if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
    initialized_ = true;
    if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                     handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return;
    }
    list_ = list;
  }
  ~AttributeList() {
    if (initialized_) {
      ::DeleteProcThreadAttributeList(
          reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.get()));
    }
  }
  AttributeList(const AttributeList&) = delete;
  AttributeList& operator=(const AttributeList&) = delete;
  LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

 private:
  std::vector<HANDLE> handles_;
  std::unique_ptr<char[]> storage_;
  bool initialized_ = false;
  LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

struct Launched {
  Handle process;
  Handle thread;
};

// launch creates the process with the three standard handles given; on
// failure `failure` holds the Windows error.
Result<Launched> launch(const ProcessSpec& proc, Prepared& p, HANDLE in, HANDLE out, HANDLE err,
                        DWORD flags, DWORD& failure) {
  std::vector<HANDLE> inherit{in, out};
  if (err != in && err != out) inherit.push_back(err);
  AttributeList attributes(inherit);

  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = in;
  si.StartupInfo.hStdOutput = out;
  si.StartupInfo.hStdError = err;
  if (proc.HideWindow) {
    si.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    si.StartupInfo.wShowWindow = SW_HIDE;
  }
  flags |= CREATE_UNICODE_ENVIRONMENT;
  if (attributes.get() != nullptr) {
    si.lpAttributeList = attributes.get();
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION pi{};
  // The application name is used as given: no search path, no ".exe" added.
  if (!::CreateProcessW(p.application.c_str(), p.commandLine.data(), nullptr, nullptr, TRUE, flags,
                        p.environment.data(), nullptr, &si.StartupInfo, &pi)) {
    failure = ::GetLastError();
    return Fail(startError(proc.Path, failure));
  }
  Launched l;
  l.process.reset(pi.hProcess);
  l.thread.reset(pi.hThread);
  return l;
}

// A job whose members all die when its last handle is closed.
Result<Handle> newKillJob(const std::string& path) {
  Handle job(::CreateJobObjectW(nullptr, nullptr));
  if (!job.valid()) return Fail(startError(path, ::GetLastError()));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!::SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
    return Fail(startError(path, ::GetLastError()));
  }
  return job;
}

// keep appends what fits under the limit and notes what did not.
void keep(const char* data, size_t n, const ProcessSpec& proc, ProcessResult& out) {
  size_t room = proc.OutputLimit - std::min(proc.OutputLimit, out.Output.size());
  size_t kept = std::min(room, n);
  out.Output.append(data, kept);
  if (kept < n) out.OutputTruncated = true;
}

// OutputPipe is our end of the child's standard output, read without ever
// blocking: only what the pipe already holds is taken.
class OutputPipe {
 public:
  explicit OutputPipe(HANDLE h) : h_(h) {}

  // buffered is what the pipe holds now; false once every writer has closed
  // it and nothing is left.
  bool buffered(DWORD& avail) const {
    avail = 0;
    return ::PeekNamedPipe(h_, nullptr, 0, nullptr, &avail, nullptr) != 0;
  }
  // take reads `n` buffered bytes into the result. Returns false when the
  // pipe has ended.
  bool take(DWORD n, const ProcessSpec& proc, ProcessResult& out) {
    while (n > 0) {
      DWORD got = 0;
      if (!::ReadFile(h_, buf_, std::min<DWORD>(n, sizeof buf_), &got, nullptr) || got == 0) {
        return false;
      }
      keep(buf_, got, proc, out);
      n -= got;
    }
    return true;
  }

 private:
  HANDLE h_;
  char buf_[64 * 1024];
};

}  // namespace

Result<ProcessResult> RunProcess(const Context& ctx, const ProcessSpec& proc) {
  auto prepared = prepare(proc);
  if (!prepared) return Fail(prepared.error());
  if (auto st = ctx.Err(); !st) return Fail(Wrap(Str("start ", proc.Path), st.error()));

  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readRaw = nullptr, writeRaw = nullptr;
  if (!::CreatePipe(&readRaw, &writeRaw, &sa, kPipeBuffer)) {
    return Fail(startError(proc.Path, ::GetLastError()));
  }
  Handle readEnd(readRaw), writeEnd(writeRaw);
  // Only the child's end is inherited.
  if (!::SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0)) {
    return Fail(startError(proc.Path, ::GetLastError()));
  }
  Handle nullIn = openNull(GENERIC_READ);
  Handle nullErr = openNull(GENERIC_WRITE);
  if (!nullIn.valid() || !nullErr.valid()) return Fail(startError(proc.Path, ::GetLastError()));

  auto job = newKillJob(proc.Path);
  if (!job) return Fail(job.error());

  DWORD flags = CREATE_SUSPENDED;
  if (proc.HideWindow) flags |= CREATE_NO_WINDOW;
  DWORD failure = 0;
  auto child = launch(proc, *prepared, nullIn.get(), writeEnd.get(), nullErr.get(), flags, failure);
  // Our copy of the write side must go, or the pipe never reports its end.
  writeEnd.reset();
  nullIn.reset();
  nullErr.reset();
  if (!child) return Fail(child.error());
  // The child joins the job before it runs a single instruction, so nothing
  // it starts can escape.
  if (!::AssignProcessToJobObject(job->get(), child->process.get())) {
    DWORD err = ::GetLastError();
    ::TerminateProcess(child->process.get(), 1);
    return Fail(startError(proc.Path, err));
  }
  if (::ResumeThread(child->thread.get()) == static_cast<DWORD>(-1)) {
    DWORD err = ::GetLastError();
    ::TerminateJobObject(job->get(), 1);
    return Fail(startError(proc.Path, err));
  }
  child->thread.reset();

  ProcessResult result;
  auto pipe = std::make_unique<OutputPipe>(readEnd.get());
  bool open = true;
  bool expired = false;
  for (;;) {
    DWORD ready = 0;
    if (open) open = pipe->buffered(ready) && (ready == 0 || pipe->take(ready, proc, result));
    DWORD wait = ::WaitForSingleObject(child->process.get(), ready > 0 ? 0 : kPollMillis);
    if (wait == WAIT_OBJECT_0) {
      // What the child wrote before it ended is already in the pipe; what
      // its leftovers write from now on is not its output.
      if (open && pipe->buffered(ready)) pipe->take(ready, proc, result);
      break;
    }
    if (wait == WAIT_FAILED) {
      DWORD err = ::GetLastError();
      ::TerminateJobObject(job->get(), 1);
      return Fail(Str("run ", proc.Path, ": ", windows::errorText(err)));
    }
    if (ctx.Done()) {
      expired = true;
      break;
    }
  }

  // On the deadline this ends the whole tree; after a normal exit it ends
  // whatever the child left behind, so nothing outlives the call.
  ::TerminateJobObject(job->get(), 1);
  if (expired) {
    ::WaitForSingleObject(child->process.get(), 5000);
    auto st = ctx.Err();
    return Fail(Wrap(Str("run ", proc.Path), st ? Error("context done") : st.error()));
  }
  DWORD code = 0;
  if (!::GetExitCodeProcess(child->process.get(), &code)) {
    return Fail(Str("run ", proc.Path, ": exit status not available"));
  }
  // Windows has no signals: an exit code is all there is (a crash shows as
  // an NTSTATUS code such as 0xC0000005, here negative).
  result.ExitCode = static_cast<int>(code);
  result.TermSignal = 0;
  return result;
}

Status StartDetached(const ProcessSpec& proc) {
  auto prepared = prepare(proc);
  if (!prepared) return Fail(prepared.error());
  Handle nullIn = openNull(GENERIC_READ);
  Handle nullOut = openNull(GENERIC_WRITE);
  if (!nullIn.valid() || !nullOut.valid()) return Fail(startError(proc.Path, ::GetLastError()));
  // No console, a process group of its own, and out of our job: the new
  // process must outlive us (an update relaunch is started just before we end).
  DWORD flags = DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_BREAKAWAY_FROM_JOB;
  DWORD failure = 0;
  auto child = launch(proc, *prepared, nullIn.get(), nullOut.get(), nullOut.get(), flags, failure);
  if (!child && failure == ERROR_ACCESS_DENIED) {
    // A job that does not allow leaving it refuses the breakaway; its owner
    // then decides how long the process may live.
    child = launch(proc, *prepared, nullIn.get(), nullOut.get(), nullOut.get(),
                   flags & ~DWORD{CREATE_BREAKAWAY_FROM_JOB}, failure);
  }
  if (!child) return Fail(child.error());
  return OK();
}

}  // namespace tolvo::platform
