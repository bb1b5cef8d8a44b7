// TMemoryFile: a shared file that lives only in the process's memory (the
// files of in-memory tables). It uses the in-memory semantics of
// TAbstractFile unchanged: each handle has its own position, the buffer grows
// in 4096-byte steps up to a signed 32-bit capacity, byte-range locks are
// emulated by the lock list. A non-temporary memory file stays in the
// open-file list after its last handle is released, contents and all, until
// it is deleted or the process ends.
#pragma once

#include <string>

#include "engine/files/AbstractFile.h"

namespace strata {

class TMemoryFile : public TAbstractFile {
 public:
  TMemoryFile(std::string file_name, bool exclusive, bool temporary);
  bool IsMemoryFile() const override { return true; }
};

}  // namespace strata
