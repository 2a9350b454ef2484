// Writes generated ledger documents as seeds for the codec fuzz target:
//   ledger_seeds FOLDER COUNT
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "doc_gen.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ledger_seeds FOLDER COUNT\n");
    return 2;
  }
  const int count = std::atoi(argv[2]);
  tolvo::ledger::testing::DocGen gen(1);
  for (int i = 0; i < count; ++i) {
    std::ofstream out(std::string(argv[1]) + "/gen-" + std::to_string(i) + ".json",
                      std::ios::binary);
    out << gen.document();
  }
  return 0;
}
