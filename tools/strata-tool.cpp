// strata-tool: inspect, verify, create, dump, load and change Strata tables from the command line.
// The commands live in tools/lib (ToolCommandLine.h); this is only the entry.
#include <iostream>
#include <string>
#include <vector>

#include "tools/lib/ToolCommandLine.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return strata::tool::RunStrataTool(args, std::cout, std::cerr);
}
