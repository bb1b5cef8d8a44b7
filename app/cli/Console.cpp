/*
 * Builds a TConsole on the process's standard streams and tests descriptors 0 and 2 with isatty.
 */
#include "app/cli/Console.h"

#include <unistd.h>

#include <iostream>

namespace morvasync::cli {

TConsole ProcessConsole() {
  return {.In = std::cin,
          .Out = std::cout,
          .Err = std::cerr,
          .InIsTerminal = isatty(STDIN_FILENO) == 1,
          .ErrIsTerminal = isatty(STDERR_FILENO) == 1};
}

}  // namespace morvasync::cli
