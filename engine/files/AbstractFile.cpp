#include "engine/files/AbstractFile.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "engine/base/EngineError.h"

namespace strata {

namespace {

// In-memory storage grows in steps of this many bytes.
constexpr int64_t kMemoryGrowStep = 4096;
// The buffer's capacity is a signed 32-bit number of bytes: the largest
// multiple of the grow step that fits.
constexpr int64_t kMaxMemoryCapacity =
    (std::numeric_limits<int32_t>::max() / kMemoryGrowStep) * kMemoryGrowStep;

// A lock range is valid when it is non-empty and its last byte is representable.
bool ValidRange(int64_t length, int64_t offset) {
  return length > 0 && offset >= 0 && offset <= std::numeric_limits<int64_t>::max() - length + 1;
}

}  // namespace

TAbstractFile::TAbstractFile(std::string file_name, bool exclusive, bool temporary)
    : Exclusive(exclusive), Temporary(temporary), FileName(std::move(file_name)) {}

TAbstractFile::~TAbstractFile() = default;

int TAbstractFile::FindHandle(int32_t id) const {
  if (OpenCount == 0) return -1;
  for (size_t i = 0; i < Handles.size(); ++i) {
    if (Handles[i].Id == id) return static_cast<int>(i);
  }
  return -1;
}

THandleEntry* TAbstractFile::Handle(int32_t id) {
  const int index = FindHandle(id);
  return index < 0 ? nullptr : &Handles[static_cast<size_t>(index)];
}

int32_t TAbstractFile::AddHandle() {
  if (OpenCount == std::numeric_limits<int16_t>::max() ||
      NextHandleId == std::numeric_limits<int32_t>::max()) {
    return -static_cast<int32_t>(STRATA_OSEMFILE);
  }
  ++OpenCount;
  ++NextHandleId;
  Handles.push_back({NextHandleId, 0});
  return NextHandleId;
}

int64_t TAbstractFile::GetSize() {
  std::lock_guard guard(Section);
  return Size;
}

int32_t TAbstractFile::CreateNew() {
  std::lock_guard guard(Section);
  SetCapacity(0);
  Size = 0;
  return AddHandle();
}

int32_t TAbstractFile::OpenHandle() {
  std::lock_guard guard(Section);
  return AddHandle();
}

void TAbstractFile::ReleaseHandle(int32_t id) {
  std::lock_guard guard(Section);
  const int index = FindHandle(id);
  if (index < 0) return;
  Handles.erase(Handles.begin() + index);
  --OpenCount;
}

int32_t TAbstractFile::RenameTo(const std::string& new_name) {
  std::lock_guard guard(Section);
  FileName = new_name;
  return 0;
}

int32_t TAbstractFile::RemoveFile() {
  return 0;
}

bool TAbstractFile::SetCapacity(int64_t capacity) {
  if (capacity < 1) {
    std::vector<uint8_t>().swap(Buffer);
    return true;
  }
  if (capacity > kMaxMemoryCapacity) return false;
  const int64_t rounded = (capacity + kMemoryGrowStep - 1) / kMemoryGrowStep * kMemoryGrowStep;
  if (rounded <= Capacity()) return true;
  try {
    Buffer.resize(static_cast<size_t>(rounded), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

int64_t TAbstractFile::ReadBytes(int32_t id, void* buffer, int64_t count) {
  std::lock_guard guard(Section);
  THandleEntry* handle = Handle(id);
  if (handle == nullptr || count < 0) return -1;
  if (handle->Position < 0 || handle->Position >= Size || count == 0) return 0;
  const int64_t n = std::min(count, Size - handle->Position);
  std::memcpy(buffer, Buffer.data() + handle->Position, static_cast<size_t>(n));
  handle->Position += n;
  return n;
}

int64_t TAbstractFile::WriteBytes(int32_t id, const void* buffer, int64_t count) {
  std::lock_guard guard(Section);
  THandleEntry* handle = Handle(id);
  if (handle == nullptr || count < 0 || handle->Position < 0) return -1;
  if (count == 0) {
    // Truncate (or extend with zeros) at the position. The bytes beyond the
    // new size are cleared so that a later extension reads zeros, not old data.
    if (handle->Position > kMaxMemoryCapacity) return -1;
    if (handle->Position < Size) {
      std::fill(Buffer.begin() + handle->Position, Buffer.begin() + Size, uint8_t{0});
    }
    if (!SetCapacity(handle->Position)) return -1;
    Size = handle->Position;
    return 0;
  }
  if (handle->Position > kMaxMemoryCapacity - count) return -1;
  const int64_t end = handle->Position + count;
  if (!SetCapacity(end)) return -1;
  std::memcpy(Buffer.data() + handle->Position, buffer, static_cast<size_t>(count));
  handle->Position = end;
  Size = std::max(Size, end);
  return count;
}

bool TAbstractFile::Flush() {
  return true;
}

int64_t TAbstractFile::SeekTo(int32_t id, int origin, int64_t offset) {
  std::lock_guard guard(Section);
  THandleEntry* handle = Handle(id);
  if (handle == nullptr) return -1;
  int64_t base = 0;
  switch (origin) {
    case 0:
      base = 0;
      break;
    case 1:
      base = handle->Position;
      break;
    case 2:
      base = Size;
      break;
    default:
      return -1;
  }
  // Like the operating system: the offset is added to the origin, and a
  // negative result is refused.
  if ((offset > 0 && base > std::numeric_limits<int64_t>::max() - offset) || base + offset < 0) {
    return -1;
  }
  handle->Position = base + offset;
  return handle->Position;
}

bool TAbstractFile::LockListAllows(int64_t length, int64_t offset) const {
  if (!ValidRange(length, offset)) return false;
  const int64_t last = offset + length - 1;
  // Listed ranges never overlap, so only the one starting last at or before
  // the new range's last byte can overlap it.
  auto next = Locks.upper_bound(last);
  if (next == Locks.begin()) return true;
  return std::prev(next)->second.Last < offset;
}

bool TAbstractFile::HasLock(int64_t length, int64_t offset) const {
  const auto found = Locks.find(offset);
  return found != Locks.end() && found->second.Length == length;
}

void TAbstractFile::AddLock(int64_t length, int64_t offset) {
  Locks.emplace(offset, TLockEntry{offset, offset + length - 1, length});
}

bool TAbstractFile::LockBytes(int64_t length, int64_t offset) {
  std::lock_guard guard(Section);
  if (!LockListAllows(length, offset)) return false;
  AddLock(length, offset);
  return true;
}

bool TAbstractFile::UnlockBytes(int64_t length, int64_t offset) {
  std::lock_guard guard(Section);
  if (!HasLock(length, offset)) return false;
  Locks.erase(offset);
  return true;
}

}  // namespace strata
