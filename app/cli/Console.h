// The standard streams of a command and whether they are terminals.
#pragma once

#include <istream>
#include <ostream>

namespace morvasync::cli {

struct TConsole {
  std::istream& In;
  std::ostream& Out;
  std::ostream& Err;
  bool InIsTerminal = false;
  bool ErrIsTerminal = false;
};

// The process's own streams.
TConsole ProcessConsole();

}  // namespace morvasync::cli
