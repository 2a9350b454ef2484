// tolvo: the Tolvo v5 desktop. "--self-test" alone runs the built-in check.
#include <string>
#include <vector>

#include "desktop/desktop.h"
#include "platform/standard_streams.h"
#include "platform/text_path.h"

int main(int argc, char** argv) {
  tolvo::platform::UseBinaryStandardStreams();
  // The arguments as UTF-8 (Windows reads the UTF-16 command line), handed on
  // in the argv form the start-up expects.
  std::vector<std::string> args = tolvo::platform::ProgramArguments(argc, argv);
  std::vector<char*> list{argc > 0 ? argv[0] : nullptr};
  for (std::string& a : args) list.push_back(a.data());
  list.push_back(nullptr);
  return tolvo::desktop::RunMain(static_cast<int>(list.size() - 1), list.data());
}
