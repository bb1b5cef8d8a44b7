/*
 * Only a constructor, handing name, exclusive and temporary flags unchanged to TAbstractFile.
 */
#include "engine/files/MemoryFile.h"

#include <utility>

namespace strata {

TMemoryFile::TMemoryFile(std::string file_name, bool exclusive, bool temporary)
    : TAbstractFile(std::move(file_name), exclusive, temporary) {}

}  // namespace strata
