// TIndexFileCreation: the index-file step of creating a table.
//
// Kept in a translation unit of its own: the index file's key header and the
// data file's table header both declare the record-header size, so the two
// headers cannot be included together yet.
// TODO: fold this back into TableCreator.cpp once one declaration remains.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/files/FieldDescriptor.h"
#include "engine/files/FileHandler.h"
#include "engine/files/IndexDescriptor.h"
#include "engine/files/TableFileOwner.h"

namespace strata {

class TIndexFile;

class TIndexFileCreation {
 public:
  TIndexFileCreation(TTableFileOwner& owner, const std::string& file_name, bool in_memory,
                     bool encrypted);
  ~TIndexFileCreation();
  TIndexFileCreation(const TIndexFileCreation&) = delete;
  TIndexFileCreation& operator=(const TIndexFileCreation&) = delete;

  // Creates the file with the primary index (no fields: no primary key) and
  // the secondary indexes in slot order, writes its header and returns the
  // open file handler.
  TFileHandler& Create(const std::vector<TFieldDescriptor>& fields, uint16_t language_id,
                       uint16_t sort_id, const TIndexDescriptor& primary,
                       const std::vector<TIndexDescriptor>& secondary);

 private:
  std::unique_ptr<TIndexFile> file_;
};

}  // namespace strata
