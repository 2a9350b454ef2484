// Starting this test program again as a child with extra environment
// variables, for the tests that run real processes against one store and
// kill them (Linux only: posix_spawn of /proc/self/exe).
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/strings.h"

extern char** environ;

namespace tolvo::ledger::testing {

// SpawnSelf starts this program with the environment plus `extra`
// ("NAME=value" each); the child's id, or -1.
inline pid_t SpawnSelf(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = "/proc/self/exe";
  char* argv[] = {self.data(), nullptr};
  pid_t pid = 0;
  if (::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  return pid;
}

// EnvNumber is a positive number from the environment, else the fallback.
inline int64_t EnvNumber(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  int64_t n = 0;
  return v != nullptr && ParseInt64(v, n) && n > 0 ? n : fallback;
}

}  // namespace tolvo::ledger::testing
