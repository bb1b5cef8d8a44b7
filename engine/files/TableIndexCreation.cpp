/*
 * Builds a table's index file in two steps: the constructor fills in a new TIndexFile's owner,
 * name and in-memory and encryption flags, then Create sets the table context, creates the file,
 * adds the indexes and writes the header.
 */
#include "engine/files/TableIndexCreation.h"

#include "engine/files/IndexFile.h"

namespace strata {

TIndexFileCreation::TIndexFileCreation(TTableFileOwner& owner, const std::string& file_name,
                                       bool in_memory, bool encrypted)
    : file_(std::make_unique<TIndexFile>()) {
  file_->Owner = &owner;
  file_->InMemory = in_memory;
  file_->Encrypted = encrypted;
  file_->FileName = file_name;
}

TIndexFileCreation::~TIndexFileCreation() = default;

TFileHandler& TIndexFileCreation::Create(const std::vector<TFieldDescriptor>& fields,
                                         uint16_t language_id, uint16_t sort_id,
                                         const TIndexDescriptor& primary,
                                         const std::vector<TIndexDescriptor>& secondary) {
  file_->SetTableContext(fields, language_id, sort_id);
  file_->CreateNew();
  file_->SetPrimaryIndex(primary.FieldCount > 0 ? primary : TIndexDescriptor());
  for (const TIndexDescriptor& index : secondary) file_->AddSecondaryIndex(index);
  // The header is written last, after the primary and every secondary index have been set.
  file_->WriteIndexHeader(true);
  // The file is owned by file_, so this reference is valid only while this object lives.
  return *file_;
}

}  // namespace strata
