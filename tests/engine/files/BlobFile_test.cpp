// Tests of the BLOB file: layouts, chains, the free chain, the block cache and
// corrupt files. Files live in memory; hand-built fixtures are written raw
// through the file handler and then read back by a fresh TBlobFile.
#include "engine/files/BlobFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/base/EngineError.h"
#include "engine/files/BlobBuffer.h"
#include "support/EngineErrorCode.h"
#include "support/TempFolder.h"

namespace strata {
namespace {

class TTestOwner : public TTableFileOwner {
 public:
  std::string OwnerTableName() const override { return "BLOBTEST"; }
  void SetWritten() override { Written = true; }
  bool CheckForChanges() override {
    ++Checks;
    if (ChangesToReport > 0) {
      --ChangesToReport;
      if (File != nullptr) File->DropBlockCache();
      return true;
    }
    return false;
  }
  bool StrictChangeDetection() const override { return Strict; }
  bool TransactionLocked() const override { return TransactionLock; }
  bool TableWritten() const override { return Written; }

  TBlobFile* File = nullptr;
  int Checks = 0;
  int ChangesToReport = 0;
  bool Strict = false;
  bool TransactionLock = false;
  bool Written = false;
};

using strata_test::CodeOf;

std::vector<uint8_t> Pattern(size_t length, uint8_t seed) {
  std::vector<uint8_t> value(length);
  for (size_t i = 0; i < length; ++i) value[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
  return value;
}

std::string UniqueName(const char* suffix = "") {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string("blobtest/") + info->test_suite_name() + "_" + info->name() + suffix + ".BLB";
}

// A BLOB file in memory with its test owner.
class BlobFileTest : public ::testing::Test {
 protected:
  void Create(uint32_t block_size, const std::string& name = UniqueName()) {
    NewFileObject(name, block_size, max_blob_buffer_size_);
    file_->CreateNew();
  }

  // Closes the file and opens it again through a fresh object.
  void Reopen() {
    const std::string name = file_->FileName;
    const uint32_t block_size = file_->BlockSize;
    const int32_t max_size = file_->MaxBlobBufferSize;
    file_->Close();
    NewFileObject(name, block_size, max_size);
    file_->Open();
  }

  // A fresh, not yet opened file object on the in-memory file name.
  void NewFileObject(const std::string& name, uint32_t block_size, int32_t max_size) {
    file_ = std::make_unique<TBlobFile>(&owner_);
    owner_.File = file_.get();
    file_->InMemory = in_memory_;
    file_->FileName = name;
    file_->BlockSize = block_size;
    file_->Encrypted = encrypted_;
    file_->MaxBlobBufferSize = max_size;
  }

  void Flush() {
    file_->WriteBackBlocks();
    file_->WriteHeader(false);
  }

  // Saves a value under a new owner id and returns the buffer.
  TBlobBuffer Save(const std::vector<uint8_t>& value, int32_t owner_id, int32_t first = 0) {
    TBlobBuffer buffer;
    buffer.FirstBlock = first;
    buffer.OwnerId = owner_id;
    buffer.Value = value;
    buffer.SaveBlob(*file_);
    return buffer;
  }

  std::vector<uint8_t> Load(int32_t first, int32_t owner_id) {
    TBlobBuffer buffer;
    buffer.FirstBlock = first;
    buffer.OwnerId = owner_id;
    buffer.LoadBlob(*file_);
    return buffer.Value;
  }

  // The next link of a cached block.
  int32_t CachedNextLink(int32_t number) {
    TBlock* block = nullptr;
    if (!file_->GetBlock(number, block, 1, false)) return -1;
    const int32_t next = block->Header.NextBlock;
    file_->ReleaseBlock(block);
    return next;
  }

  std::vector<uint8_t> RawRead(int64_t offset, int64_t count) {
    std::vector<uint8_t> bytes(static_cast<size_t>(count));
    TFileGuard guard(*file_);
    file_->SeekTo(SEEK_FROM_START, offset);
    const int64_t got = file_->ReadBytes(bytes.data(), count, true);
    bytes.resize(static_cast<size_t>(got));
    return bytes;
  }

  void RawWrite(int64_t offset, const std::vector<uint8_t>& bytes) {
    TFileGuard guard(*file_);
    file_->SeekTo(SEEK_FROM_START, offset);
    file_->WriteBytes(bytes.data(), static_cast<int64_t>(bytes.size()));
  }

  TBlobBlockHeader RawBlockHeader(int32_t number) {
    const std::vector<uint8_t> bytes = RawRead(
        TBlobHeader::BlockOffset(number, file_->EffectiveBlockSize()), TBlobBlockHeader::kSize);
    TBlobBlockHeader header;
    header.Decode(bytes.data());
    return header;
  }

  // Writes a hand-built file: header and blocks (header, data filled with
  // fill bytes), then reads it back through a fresh object.
  struct TRawBlock {
    TBlobBlockHeader Header;
    uint8_t Fill = 0;
  };
  void BuildFixture(uint32_t block_size, int32_t first_free, const std::vector<TRawBlock>& blocks,
                    int32_t next_block = 0) {
    Create(block_size);
    TBlobHeader header;
    header.FormatVersion = kBlobFormatVersion;
    header.FirstFreeBlock = first_free;
    header.NextBlockNumber = next_block != 0 ? next_block : static_cast<int32_t>(blocks.size()) + 1;
    std::vector<uint8_t> image(TBlobHeader::kSize + blocks.size() * block_size);
    header.Encode(image.data());
    for (size_t i = 0; i < blocks.size(); ++i) {
      uint8_t* block = image.data() + TBlobHeader::kSize + i * block_size;
      blocks[i].Header.Encode(block);
      std::memset(block + TBlobBlockHeader::kSize, blocks[i].Fill, BlockDataSize(block_size));
    }
    RawWrite(0, image);
    Reopen();
  }

  TTestOwner owner_;
  bool encrypted_ = false;
  bool in_memory_ = true;
  int32_t max_blob_buffer_size_ = kDefaultMaxBlobBufferSize;
  std::unique_ptr<TBlobFile> file_;
};

TEST(BlobLayoutTest, HeaderAndBlockHeaderByteForByte) {
  TBlobHeader header;
  header.ChangeCount = 0x01020304;
  header.FormatVersion = 5;
  header.FirstFreeBlock = 0x0A0B0C0D;
  header.NextBlockNumber = 0x11223344;
  header.PendingFlag = true;
  uint8_t image[TBlobHeader::kSize];
  std::memset(image, 0xEE, sizeof image);
  header.Encode(image);
  const uint8_t expected_front[18] = {0x04, 0x03, 0x02, 0x01, 0,    0,    0,    0,    5,
                                      0x0D, 0x0C, 0x0B, 0x0A, 0x44, 0x33, 0x22, 0x11, 1};
  EXPECT_EQ(0, std::memcmp(image, expected_front, sizeof expected_front));
  for (int i = 18; i < TBlobHeader::kSize; ++i) ASSERT_EQ(0, image[i]) << "offset " << i;
  TBlobHeader decoded;
  decoded.Decode(image);
  EXPECT_EQ(0x01020304, decoded.ChangeCount);
  EXPECT_EQ(0x0A0B0C0D, decoded.FirstFreeBlock);
  EXPECT_EQ(0x11223344, decoded.NextBlockNumber);
  EXPECT_FALSE(decoded.PendingFlag);  // readers take the flag as 0

  TBlobBlockHeader block;
  block.PrevBlock = 7;
  block.NextBlock = -2;
  block.UsedBytes = 0xABCD;
  block.OwnerId = 0x55667788;
  block.TotalLength = 1000;
  uint8_t bytes[TBlobBlockHeader::kSize];
  block.Encode(bytes);
  const uint8_t expected_block[18] = {7,    0,    0,    0,    0xFE, 0xFF, 0xFF, 0xFF, 0xCD,
                                      0xAB, 0x88, 0x77, 0x66, 0x55, 0xE8, 0x03, 0,    0};
  EXPECT_EQ(0, std::memcmp(bytes, expected_block, sizeof bytes));
  EXPECT_EQ(512 + 2 * 64, TBlobHeader::BlockOffset(3, 64));
  EXPECT_EQ(46u, BlockDataSize(64));
  EXPECT_EQ(494u, BlockDataSize(512));
}

TEST_F(BlobFileTest, NewFileHeaderReachesTheFileAtWriteBack) {
  Create(512);
  EXPECT_EQ(0, file_->GetFileSize());  // nothing is written before the write-back
  EXPECT_TRUE(file_->WriteHeader(false));
  EXPECT_FALSE(file_->WriteHeader(false));  // no longer pending
  const std::vector<uint8_t> image = RawRead(0, 1024);
  ASSERT_EQ(512u, image.size());
  TBlobHeader header;
  header.Decode(image.data());
  EXPECT_EQ(1, header.ChangeCount);
  EXPECT_EQ(5, header.FormatVersion);
  EXPECT_EQ(0, header.FirstFreeBlock);
  EXPECT_EQ(1, header.NextBlockNumber);
  EXPECT_EQ(1, image[TBlobHeader::kOffPendingFlag]);  // as it stood when written
  Reopen();
  EXPECT_NO_THROW(file_->VerifyBlobHeader());
  EXPECT_FALSE(file_->Header().PendingFlag);
}

// Chain shapes by block size and value length, checked in the file itself
// and by reading the value back through a fresh object.
TEST_F(BlobFileTest, ChainShapesByBlockSizeAndLength) {
  struct TCase {
    uint32_t BlockSize;
    size_t Length;
    int32_t Blocks;
    uint16_t LastUsed;
  };
  const TCase cases[] = {
      {512, 1, 1, 1},           {512, 494, 1, 494}, {512, 495, 2, 1}, {512, 988, 2, 494},
      {512, 989, 3, 1},         {64, 46, 1, 46},    {64, 47, 2, 1},   {64, 460, 10, 46},
      {0, 495, 2, 1},  // a stored block size of 0 means 512
      {65535, 65517, 1, 65517},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE("block size " + std::to_string(c.BlockSize) + ", length " +
                 std::to_string(c.Length));
    Create(c.BlockSize, UniqueName(std::to_string(c.BlockSize).c_str()));
    const std::vector<uint8_t> value = Pattern(c.Length, 3);
    TBlobBuffer buffer = Save(value, 41);
    EXPECT_EQ(1, buffer.FirstBlock);
    EXPECT_FALSE(buffer.Modified);
    Flush();
    const uint32_t size = file_->EffectiveBlockSize();
    EXPECT_EQ(512 + static_cast<int64_t>(c.Blocks) * size, file_->GetFileSize());
    for (int32_t n = 1; n <= c.Blocks; ++n) {
      const TBlobBlockHeader header = RawBlockHeader(n);
      EXPECT_EQ(n - 1, header.PrevBlock);
      EXPECT_EQ(n == c.Blocks ? 0 : n + 1, header.NextBlock);
      EXPECT_EQ(n == c.Blocks ? c.LastUsed : BlockDataSize(size), header.UsedBytes);
      EXPECT_EQ(41, header.OwnerId);
      EXPECT_EQ(n == 1 ? static_cast<int32_t>(c.Length) : 0, header.TotalLength);
    }
    Reopen();
    EXPECT_EQ(c.Blocks + 1, file_->Header().NextBlockNumber);
    EXPECT_EQ(value, Load(1, 41));
  }
}

TEST_F(BlobFileTest, ShorterRewriteFreesSurplusAndReusesLastFreedFirst) {
  Create(512);
  const TBlobBuffer other = Save(Pattern(100, 9), 5);  // block 1, keeps its place
  TBlobBuffer buffer = Save(Pattern(1200, 1), 6);      // blocks 2, 3, 4
  ASSERT_EQ(2, buffer.FirstBlock);
  buffer.OwnerId = 7;
  buffer.Value = Pattern(300, 2);
  buffer.SaveBlob(*file_);
  EXPECT_EQ(2, buffer.FirstBlock);  // the chain is reused from its start
  // Blocks 3 then 4 were freed: 4 heads the free chain and links to 3.
  EXPECT_EQ(4, file_->Header().FirstFreeBlock);
  Flush();
  EXPECT_EQ(0, RawBlockHeader(2).NextBlock);
  EXPECT_EQ(3, RawBlockHeader(4).NextBlock);
  EXPECT_EQ(0, RawBlockHeader(3).NextBlock);

  // The next allocations take 4, then 3, then append 5.
  const TBlobBuffer next = Save(Pattern(1000, 4), 8);
  EXPECT_EQ(4, next.FirstBlock);
  EXPECT_EQ(0, file_->Header().FirstFreeBlock);
  Flush();
  EXPECT_EQ(3, RawBlockHeader(4).NextBlock);
  EXPECT_EQ(5, RawBlockHeader(3).NextBlock);
  EXPECT_EQ(6, file_->Header().NextBlockNumber);
  Reopen();
  EXPECT_EQ(Pattern(100, 9), Load(other.FirstBlock, 5));
  EXPECT_EQ(Pattern(300, 2), Load(2, 7));
  EXPECT_EQ(Pattern(1000, 4), Load(4, 8));
}

TEST_F(BlobFileTest, LongerRewriteReusesTheChainAndAppendsTheRest) {
  Create(64);
  TBlobBuffer buffer = Save(Pattern(90, 1), 3);  // blocks 1, 2
  buffer.OwnerId = 4;
  buffer.Value = Pattern(200, 2);  // five blocks of 46 bytes
  buffer.SaveBlob(*file_);
  EXPECT_EQ(1, buffer.FirstBlock);
  EXPECT_EQ(6, file_->Header().NextBlockNumber);
  Flush();
  Reopen();
  EXPECT_EQ(Pattern(200, 2), Load(1, 4));
  // Every block of the chain now carries the new owner.
  for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(4, RawBlockHeader(n).OwnerId);
}

TEST_F(BlobFileTest, DiscardFreesTheChainAndEmptyValuesWriteNothing) {
  Create(64);
  TBlobBuffer empty = Save({}, 1);
  EXPECT_EQ(0, empty.FirstBlock);
  EXPECT_EQ(1, file_->Header().NextBlockNumber);
  TBlobBuffer buffer = Save(Pattern(100, 1), 2);  // blocks 1..3
  buffer.DiscardBlob(*file_);
  EXPECT_EQ(0, buffer.FirstBlock);
  EXPECT_EQ(3, file_->Header().FirstFreeBlock);
  TBlobBuffer none;
  none.DiscardBlob(*file_);  // nothing to free
  EXPECT_EQ(3, file_->Header().FirstFreeBlock);
  // Freeing the head of the free chain again would make it link to itself.
  TBlock* head = nullptr;
  ASSERT_TRUE(file_->GetBlock(3, head, 1, false));
  EXPECT_EQ(STRATA_MEMOCORRUPT, CodeOf([&] { file_->FreeBlock(head); }));
  file_->ReleaseBlock(head);
  EXPECT_EQ(2, CachedNextLink(3));
  // A load of no chain gives the empty value.
  EXPECT_TRUE(Load(0, 2).empty());
}

TEST_F(BlobFileTest, OwnerMismatchesOnReadingAndFreeing) {
  Create(512);
  TBlobBuffer buffer = Save(Pattern(600, 1), 10);
  // Another writer replaced the value: the reference's owner id is stale.
  EXPECT_EQ(STRATA_KEYORRECDELETED, CodeOf([&] { Load(buffer.FirstBlock, 9); }));
  // Freeing without force refuses a chain of another owner and frees nothing.
  int32_t first = buffer.FirstBlock;
  EXPECT_EQ(STRATA_MEMOCORRUPT, CodeOf([&] { file_->FreeChain(first, false, 9); }));
  EXPECT_EQ(1, first);
  EXPECT_EQ(0, file_->Header().FirstFreeBlock);
  // With force the chain's own owner is taken.
  file_->FreeChain(first, true, 9);
  EXPECT_EQ(0, first);
  EXPECT_EQ(2, file_->Header().FirstFreeBlock);
}

TEST_F(BlobFileTest, ErrorsNameTheTable) {
  Create(512);
  try {
    TBlock* block = nullptr;
    file_->GetBlock(0, block, 1, false);
    FAIL() << "block 0 accepted";
  } catch (const EStrataEngineError& e) {
    EXPECT_EQ(STRATA_MEMOCORRUPT, e.ErrorCode);
    EXPECT_EQ("BLOB block buffers corrupt in the table 'BLOBTEST'", e.MessageText);
  }
}

// Hand-built corrupt chains: reading, rewriting and freeing each raise the
// file's error and leave the free chain untouched.
TEST_F(BlobFileTest, CorruptChainsRaiseInsteadOfLoopingOrOverreading) {
  auto block = [](int32_t prev, int32_t next, int used, int32_t owner, int32_t total) {
    TBlobBlockHeader h;
    h.PrevBlock = prev;
    h.NextBlock = next;
    h.UsedBytes = static_cast<uint16_t>(used);
    h.OwnerId = owner;
    h.TotalLength = total;
    return TRawBlock{h, 0x5A};
  };
  struct TCase {
    const char* Name;
    std::vector<TRawBlock> Blocks;
    TEngineErrorCode LoadError;
    TEngineErrorCode FreeError;  // FreeChain with force
  };
  const std::vector<TCase> cases = {
      {"two-block cycle",
       {block(0, 2, 46, 1, 1000), block(1, 1, 46, 1, 0)},
       STRATA_MEMOCORRUPT,
       STRATA_MEMOCORRUPT},
      {"self link", {block(0, 1, 46, 1, 100)}, STRATA_MEMOCORRUPT, STRATA_MEMOCORRUPT},
      {"link beyond the file", {block(0, 9, 46, 1, 100)}, STRATA_MEMOCORRUPT, STRATA_MEMOCORRUPT},
      {"negative link", {block(0, -3, 46, 1, 100)}, STRATA_MEMOCORRUPT, STRATA_MEMOCORRUPT},
      {"used bytes beyond the block", {block(0, 0, 47, 1, 47)}, STRATA_INVALIDBLOBLEN, STRATA_NONE},
      {"chain shorter than its length", {block(0, 0, 46, 1, 100)}, STRATA_ENDOFBLOB, STRATA_NONE},
      {"huge length, one block", {block(0, 0, 46, 1, 2000000000)}, STRATA_ENDOFBLOB, STRATA_NONE},
      {"negative length", {block(0, 0, 46, 1, -5)}, STRATA_MEMOCORRUPT, STRATA_NONE},
      {"partly used middle block",
       {block(0, 2, 20, 1, 60), block(1, 0, 14, 1, 0)},
       STRATA_ENDOFBLOB,
       STRATA_NONE},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BuildFixture(64, 0, c.Blocks);
    EXPECT_EQ(c.LoadError, CodeOf([&] { Load(1, 1); }));
    int32_t first = 1;
    EXPECT_EQ(c.FreeError, CodeOf([&] { file_->FreeChain(first, true, 1); }));
    if (c.FreeError != STRATA_NONE) {
      EXPECT_EQ(1, first);
      EXPECT_EQ(0, file_->Header().FirstFreeBlock);  // nothing was freed
    }
    // No block stays pinned after an error.
    for (int32_t n = 1; n <= static_cast<int32_t>(c.Blocks.size()); ++n) {
      TBlock* b = nullptr;
      ASSERT_TRUE(file_->GetBlock(n, b, 1, false));
      EXPECT_EQ(1, b->PinCount);
      file_->ReleaseBlock(b);
    }
  }
}

TEST_F(BlobFileTest, RewriteNeverTouchesAnotherValuesBlocks) {
  // Value A (owner 1) in block 1 links by mistake into value B (owner 2).
  TBlobBlockHeader a{0, 2, 46, 1, 92};
  TBlobBlockHeader b{0, 0, 30, 2, 30};
  BuildFixture(64, 0, {{a, 0x11}, {b, 0x22}});
  EXPECT_EQ(STRATA_KEYORRECDELETED, CodeOf([&] { Load(1, 1); }));
  // Rewriting A with a long value treats A's chain as ending before B.
  TBlobBuffer buffer = Save(Pattern(100, 1), 3, 1);
  EXPECT_EQ(1, buffer.FirstBlock);
  EXPECT_EQ(Pattern(100, 1), Load(1, 3));
  EXPECT_EQ(std::vector<uint8_t>(30, 0x22), Load(2, 2));
  // Freeing A with force leaves B alone as well.
  int32_t first = 1;
  file_->FreeChain(first, true, 3);
  EXPECT_EQ(std::vector<uint8_t>(30, 0x22), Load(2, 2));
}

TEST_F(BlobFileTest, FreeChainHeadIsValidatedBeforeReuse) {
  TBlobBlockHeader live{0, 2, 46, 1, 92};
  TBlobBlockHeader live2{1, 0, 46, 1, 0};
  TBlobBlockHeader free_self{0, 3, 46, 9, 46};  // a free block linking to itself
  TBlobBlockHeader free_a{0, 5, 46, 9, 46};
  TBlobBlockHeader free_b{0, 4, 46, 9, 46};  // 4 -> 5 -> 4: a free-chain cycle
  struct TCase {
    const char* Name;
    int32_t FirstFree;
    size_t Length;  // of the value written into a fresh chain
  };
  const TCase cases[] = {
      {"head beyond the file", 9, 10},   {"negative head", -1, 10},
      {"head linking to itself", 3, 10}, {"free chain cycle", 4, 150},  // needs 4, 5, then 4 again
      {"head inside the value", 1, 150},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    BuildFixture(64, c.FirstFree,
                 {{live, 1}, {live2, 1}, {free_self, 0}, {free_a, 0}, {free_b, 0}});
    if (c.FirstFree == 1) {
      // Rewriting value 1..2 longer: the head is the value's own first block.
      EXPECT_EQ(STRATA_MEMOCORRUPT, CodeOf([&] { Save(Pattern(c.Length, 1), 2, 1); }));
    } else {
      EXPECT_EQ(STRATA_MEMOCORRUPT, CodeOf([&] { Save(Pattern(c.Length, 1), 2); }));
    }
    // A head refused on sight stays where it was: nothing was handed out.
    if (c.Length == 10 || c.FirstFree == 1) {
      EXPECT_EQ(c.FirstFree, file_->Header().FirstFreeBlock);
    }
  }
}

TEST_F(BlobFileTest, HeaderChecks) {
  struct TCase {
    const char* Name;
    uint8_t Version;
    int32_t FirstFree;
    int32_t Next;
    TEngineErrorCode Expected;
  };
  const TCase cases[] = {
      {"fresh", 5, 0, 1, STRATA_NONE},
      {"free head in range", 5, 3, 4, STRATA_NONE},
      {"free head without blocks", 5, 1, 1, STRATA_HEADERCORRUPT},
      {"free head past the last block", 5, 4, 4, STRATA_HEADERCORRUPT},
      {"negative free head", 5, -1, 4, STRATA_HEADERCORRUPT},
      {"next block number 0", 5, 0, 0, STRATA_HEADERCORRUPT},
      {"wrong format", 4, 0, 1, STRATA_OLDVERSION},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(512);
    TBlobHeader header;
    header.FormatVersion = c.Version;
    header.FirstFreeBlock = c.FirstFree;
    header.NextBlockNumber = c.Next;
    std::vector<uint8_t> image(TBlobHeader::kSize);
    header.Encode(image.data());
    RawWrite(0, image);
    file_->ReadHeader();
    EXPECT_EQ(c.Expected, CodeOf([&] { file_->VerifyBlobHeader(); }));
  }
}

TEST_F(BlobFileTest, OpeningRefusesWrongFormatAndTruncatedHeader) {
  Create(512);
  std::vector<uint8_t> image(TBlobHeader::kSize);
  TBlobHeader header;
  header.FormatVersion = 4;
  header.NextBlockNumber = 1;
  header.Encode(image.data());
  RawWrite(0, image);
  EXPECT_EQ(STRATA_OLDVERSION, CodeOf([&] { Reopen(); }));
  EXPECT_FALSE(file_->IsOpen);

  Create(512, UniqueName("short"));
  RawWrite(0, std::vector<uint8_t>(100, 0));
  EXPECT_EQ(STRATA_HEADERCORRUPT, CodeOf([&] { Reopen(); }));
  EXPECT_FALSE(file_->IsOpen);
}

TEST_F(BlobFileTest, GrowthLimits) {
  struct TCase {
    uint32_t BlockSize;
    int32_t Next;
    TEngineErrorCode Expected;
  };
  const TCase cases[] = {
      {64, 62499992, STRATA_NONE},  // 512 + n * 64 is exactly 4,000,000,000
      {64, 62499993, STRATA_TABLEFULL},
      {65535, 61036, STRATA_NONE},
      {65535, 61037, STRATA_TABLEFULL},
  };
  // On disk: the file must hold the blocks below Next (sparsely), which an
  // in-memory file cannot do at these sizes.
  strata_test::TTempFolder folder;
  ASSERT_TRUE(folder.Created());
  in_memory_ = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Next);
    const std::string name = folder / (std::to_string(c.Next) + ".BLB");
    Create(c.BlockSize, name);
    std::vector<uint8_t> image(TBlobHeader::kSize);
    TBlobHeader header;
    header.FormatVersion = 5;
    header.NextBlockNumber = c.Next;
    header.Encode(image.data());
    RawWrite(0, image);
    std::filesystem::resize_file(name, TBlobHeader::BlockOffset(c.Next, c.BlockSize));
    file_->ReadHeader();
    TBlock* block = nullptr;
    EXPECT_EQ(c.Expected, CodeOf([&] { file_->AllocateBlock(block); }));
    if (block != nullptr) {
      EXPECT_EQ(c.Next, block->Number);
      file_->ReleaseBlock(block);
    } else {
      EXPECT_EQ(c.Next, file_->Header().NextBlockNumber);  // nothing changed
    }
    file_->DropBlockCache();
    file_->Close();
  }
}

// A header whose NextBlockNumber lies far beyond the file's blocks is
// damaged: appending there would grow the file by gigabytes of orphan
// blocks. The file holds 3 blocks; the header's NextBlockNumber is changed
// from 4 to the values below.
TEST_F(BlobFileTest, AppendBeyondTheFileEndIsRefused) {
  struct TCase {
    const char* Name;
    int32_t Next;
    TEngineErrorCode Expected;
  };
  const TCase cases[] = {
      {"as written", 4, STRATA_NONE},
      {"one block beyond", 5, STRATA_HEADERCORRUPT},
      {"three million", 3'000'000, STRATA_HEADERCORRUPT},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Create(64, UniqueName(c.Name));
    for (int i = 0; i < 3; ++i) {
      TBlock* block = nullptr;
      ASSERT_TRUE(file_->AllocateBlock(block));
      block->MarkDirty();
      file_->ReleaseBlock(block);
    }
    Flush();
    const int64_t size = file_->GetFileSize();
    ASSERT_EQ(TBlobHeader::BlockOffset(4, 64), size);
    std::vector<uint8_t> image = RawRead(0, TBlobHeader::kSize);
    TBlobHeader header;
    header.Decode(image.data());
    header.NextBlockNumber = c.Next;
    header.Encode(image.data());
    RawWrite(0, image);
    Reopen();
    TBlock* block = nullptr;
    EXPECT_EQ(c.Expected, CodeOf([&] { file_->AllocateBlock(block); }));
    if (block != nullptr) file_->ReleaseBlock(block);
    Flush();
    // No write grows the file by more than it writes.
    EXPECT_LE(file_->GetFileSize(), TBlobHeader::BlockOffset(5, 64));
    file_->Close();
  }
}

// A cache of one block still reads and writes every value correctly.
TEST_F(BlobFileTest, OneBlockCacheKeepsValuesIntact) {
  max_blob_buffer_size_ = 64;
  Create(64);
  ASSERT_EQ(1u, file_->CacheLimit());
  std::vector<TBlobBuffer> buffers;
  const size_t lengths[] = {46, 47, 300, 1, 500, 92};
  int32_t owner = 100;
  for (const size_t length : lengths) {
    ++owner;
    buffers.push_back(Save(Pattern(length, static_cast<uint8_t>(owner)), owner));
  }
  // Rewrite two of them, one shorter and one longer.
  buffers[2].Value = Pattern(50, 1);
  buffers[2].SaveBlob(*file_);
  buffers[4].Value = Pattern(700, 2);
  buffers[4].SaveBlob(*file_);
  file_->TrimBlockCache();
  for (const TBlobBuffer& b : buffers) EXPECT_EQ(b.Value, Load(b.FirstBlock, b.OwnerId));
  Flush();
  file_->TrimBlockCache();
  EXPECT_LE(file_->CachedBlockCount(), 1u);
  Reopen();
  for (const TBlobBuffer& b : buffers) EXPECT_EQ(b.Value, Load(b.FirstBlock, b.OwnerId));
}

TEST_F(BlobFileTest, WriteBackGroupsRunsOfConsecutiveBlocks) {
  Create(64);
  Save(Pattern(100, 1), 1);  // blocks 1..3
  Save(Pattern(10, 1), 2);   // block 4
  Flush();
  ASSERT_EQ(1, file_->StatWrites);
  // Dirty blocks 1, 2 and 4 go out in two transfers.
  TBlock* block = nullptr;
  for (const int32_t n : {1, 2, 4}) {
    ASSERT_TRUE(file_->GetBlock(n, block, 1, false));
    block->SetUsedBytes(block->Header.UsedBytes);
    file_->ReleaseBlock(block);
  }
  EXPECT_TRUE(file_->WriteBackBlocks());
  EXPECT_EQ(3, file_->StatWrites);
  EXPECT_FALSE(file_->WriteBackBlocks());
  // A pinned dirty block stays dirty until it is released.
  ASSERT_TRUE(file_->GetBlock(3, block, 1, false));
  block->SetUsedBytes(block->Header.UsedBytes);
  EXPECT_FALSE(file_->WriteBackBlocks());
  file_->ReleaseBlock(block);
  EXPECT_TRUE(file_->WriteBackBlocks());
}

TEST_F(BlobFileTest, DirtyListFollowsChangesWriteBackAndDrops) {
  Create(64);
  Save(Pattern(100, 1), 1);  // blocks 1..3
  Save(Pattern(10, 2), 2);   // block 4
  EXPECT_EQ(4u, file_->DirtyBlockCount());
  Flush();
  EXPECT_EQ(0u, file_->DirtyBlockCount());

  // A pinned dirty block stays listed until it can be written.
  TBlock* block = nullptr;
  ASSERT_TRUE(file_->GetBlock(2, block, 1, false));
  block->SetUsedBytes(block->Header.UsedBytes);
  block->SetOwnerId(block->Header.OwnerId);  // a block changed twice is listed once
  EXPECT_EQ(1u, file_->DirtyBlockCount());
  EXPECT_FALSE(file_->WriteBackBlocks());
  EXPECT_EQ(1u, file_->DirtyBlockCount());
  file_->ReleaseBlock(block);
  EXPECT_TRUE(file_->WriteBackBlocks());
  EXPECT_EQ(0u, file_->DirtyBlockCount());

  // Freeing a chain dirties its blocks; reusing the freed head resets it and
  // the allocation dirties it again once written.
  int32_t first = 1;
  file_->FreeChain(first, false, 1);
  EXPECT_EQ(3u, file_->DirtyBlockCount());
  ASSERT_TRUE(file_->AllocateBlock(block));
  EXPECT_FALSE(block->Dirty());
  EXPECT_EQ(2u, file_->DirtyBlockCount());
  file_->ReleaseBlock(block);

  // Dropping the cache takes the unpinned dirty blocks off the list.
  file_->DropBlockCache();
  EXPECT_EQ(0u, file_->DirtyBlockCount());
  EXPECT_FALSE(file_->WriteBackBlocks());
}

TEST_F(BlobFileTest, FailedWriteBackKeepsBlocksDirty) {
  // A file on disk opened read-only: every write fails.
  const strata_test::TTempFolder folder("blobfile_");
  ASSERT_TRUE(folder.Created());
  const std::string name = folder / "WELL.BLB";
  NewFileObject(name, 64, kDefaultMaxBlobBufferSize);
  file_->InMemory = false;
  file_->CreateNew();
  Save(Pattern(60, 3), 7);  // blocks 1 and 2
  Flush();
  file_->Close();
  NewFileObject(name, 64, kDefaultMaxBlobBufferSize);
  file_->InMemory = false;
  file_->ReadOnly = true;
  file_->Open();
  TBlock* block = nullptr;
  ASSERT_TRUE(file_->GetBlock(2, block, 1, false));
  block->Data[0] ^= 0xFF;
  block->SetUsedBytes(block->Header.UsedBytes);
  file_->ReleaseBlock(block);
  EXPECT_NE(STRATA_NONE, CodeOf([&] { file_->WriteBackBlocks(); }));
  EXPECT_TRUE(file_->IsCached(2));
  EXPECT_EQ(1u, file_->DirtyBlockCount());
  ASSERT_TRUE(file_->GetBlock(2, block, 1, false));
  EXPECT_TRUE(block->Dirty());
  file_->ReleaseBlock(block);
}

TEST_F(BlobFileTest, ReadAheadKeepsPinnedAndRecentBlocks) {
  // Four cached blocks of 64 bytes against a read-ahead of 256 blocks.
  max_blob_buffer_size_ = 4 * 64;
  Create(64);
  const TBlobBuffer value = Save(Pattern(46 * 20, 5), 3);  // blocks 1..20
  Flush();
  Reopen();
  TBlock* pinned = nullptr;
  ASSERT_TRUE(file_->GetBlock(15, pinned, 1, false));
  TBlock* block = nullptr;
  ASSERT_TRUE(file_->GetBlock(10, block, 1, false));
  file_->ReleaseBlock(block);
  ASSERT_TRUE(file_->GetBlock(1, block, 20, true));
  file_->ReleaseBlock(block);
  EXPECT_LE(file_->CachedBlockCount(), 4u);
  EXPECT_TRUE(file_->IsCached(15));
  EXPECT_TRUE(file_->IsCached(10));
  // The block next to the asked one was kept.
  EXPECT_TRUE(file_->IsCached(2));
  file_->ReleaseBlock(pinned);
  EXPECT_EQ(value.Value, Load(value.FirstBlock, value.OwnerId));
}

TEST_F(BlobFileTest, EncryptedFileScramblesHeaderAndEachBlockPart) {
  encrypted_ = true;
  Create(64);
  const std::vector<uint8_t> value = Pattern(60, 3);
  Save(value, 12);
  Flush();
  // The header is one unit; a block's header and data are two.
  std::vector<uint8_t> header = RawRead(0, TBlobHeader::kSize);
  ScrambleBytes(header.data(), header.size(), kDataScrambleSeed);
  TBlobHeader decoded;
  decoded.Decode(header.data());
  EXPECT_EQ(5, decoded.FormatVersion);
  EXPECT_EQ(3, decoded.NextBlockNumber);
  std::vector<uint8_t> block = RawRead(TBlobHeader::kSize, 64);
  ScrambleBytes(block.data(), TBlobBlockHeader::kSize, kDataScrambleSeed);
  ScrambleBytes(block.data() + TBlobBlockHeader::kSize, 46, kDataScrambleSeed);
  TBlobBlockHeader first;
  first.Decode(block.data());
  EXPECT_EQ(60, first.TotalLength);
  EXPECT_EQ(2, first.NextBlock);
  EXPECT_EQ(12, first.OwnerId);
  EXPECT_TRUE(std::equal(value.begin(), value.begin() + 46, block.begin() + 18));
  Reopen();
  EXPECT_EQ(value, Load(1, 12));
}

TEST_F(BlobFileTest, CacheMissAsksForChangesAndLoadRestarts) {
  Create(64);
  TBlobBuffer buffer = Save(Pattern(200, 5), 3);
  Flush();
  file_->DropBlockCache();
  owner_.Checks = 0;
  owner_.ChangesToReport = 1;  // the first miss finds another writer's change
  EXPECT_EQ(Pattern(200, 5), Load(buffer.FirstBlock, 3));
  EXPECT_GE(owner_.Checks, 2);
  // Cache hits ask nothing.
  owner_.Checks = 0;
  EXPECT_EQ(Pattern(200, 5), Load(buffer.FirstBlock, 3));
  EXPECT_EQ(0, owner_.Checks);
  // With strict change detection the cursor checks before, never on a miss.
  owner_.Strict = true;
  file_->DropBlockCache();
  EXPECT_EQ(Pattern(200, 5), Load(buffer.FirstBlock, 3));
  EXPECT_EQ(0, owner_.Checks);
  // A change reported on every attempt ends the load instead of looping.
  owner_.Strict = false;
  file_->DropBlockCache();
  owner_.ChangesToReport = 1000;
  EXPECT_EQ(STRATA_KEYORRECDELETED, CodeOf([&] { Load(buffer.FirstBlock, 3); }));
  owner_.ChangesToReport = 0;
}

// Random saves, rewrites and discards against a model of the values: after
// each round every value reads back, and every block of the file belongs to
// exactly one value or to the free chain.
TEST_F(BlobFileTest, RandomRewritesKeepValuesAndLoseNoBlock) {
  max_blob_buffer_size_ = 64 * 3;  // a cache of three blocks
  Create(64);
  std::mt19937 random(20261212);
  struct TModel {
    TBlobBuffer Buffer;
    std::vector<uint8_t> Value;
  };
  std::vector<TModel> values(12);
  int32_t next_owner = 1;
  auto check = [&] {
    std::vector<int> uses(static_cast<size_t>(file_->Header().NextBlockNumber), 0);
    for (TModel& m : values) {
      ASSERT_EQ(m.Value, Load(m.Buffer.FirstBlock, m.Buffer.OwnerId));
      for (const int32_t n : file_->CollectChain(m.Buffer.FirstBlock, false, m.Buffer.OwnerId)) {
        ++uses[static_cast<size_t>(n)];
      }
    }
    int32_t free_block = file_->Header().FirstFreeBlock;
    for (size_t steps = 0; free_block != 0; ++steps) {
      ASSERT_LT(steps, uses.size()) << "free chain does not end";
      ++uses[static_cast<size_t>(free_block)];
      TBlock* block = nullptr;
      ASSERT_TRUE(file_->GetBlock(free_block, block, 1, false));
      free_block = block->Header.NextBlock;
      file_->ReleaseBlock(block);
    }
    for (size_t n = 1; n < uses.size(); ++n) ASSERT_EQ(1, uses[n]) << "block " << n;
  };
  for (int round = 0; round < 40; ++round) {
    for (int step = 0; step < 25; ++step) {
      TModel& m = values[random() % values.size()];
      const int action = static_cast<int>(random() % 10);
      if (action == 0) {
        m.Buffer.DiscardBlob(*file_);
        m.Value.clear();
      } else {
        const size_t length = action < 5 ? random() % 50 : random() % 600;
        m.Value = Pattern(length, static_cast<uint8_t>(random()));
        m.Buffer.OwnerId = next_owner++;
        m.Buffer.Value = m.Value;
        if (length == 0) {
          m.Buffer.DiscardBlob(*file_);  // an empty value is freed, not saved
        } else {
          m.Buffer.SaveBlob(*file_);
        }
      }
    }
    check();
    if (round % 8 == 7) {
      Flush();
      Reopen();
      check();
    } else if (round % 3 == 0) {
      file_->TrimBlockCache();
    }
  }
}

// Two file objects on one file stand for two processes sharing the table.
TEST_F(BlobFileTest, ValueReplacedByAnotherWriterIsSeenAsChanged) {
  Create(64);
  TBlobBuffer mine = Save(Pattern(100, 1), 1);
  Flush();
  Reopen();  // a created file is held exclusively by its creator
  TTestOwner other_owner;
  TBlobFile other(&other_owner);
  other.InMemory = true;
  other.FileName = file_->FileName;
  other.BlockSize = 64;
  other.Open();
  EXPECT_FALSE(file_->HeaderChanged());
  // The other writer replaces the value under a new owner id.
  TBlobBuffer theirs;
  theirs.FirstBlock = mine.FirstBlock;
  theirs.OwnerId = 2;
  theirs.Value = Pattern(30, 2);
  theirs.SaveBlob(other);
  other.WriteBackBlocks();
  other.WriteHeader(true);
  // This side sees the header move; its stale reference no longer reads.
  EXPECT_TRUE(file_->HeaderChanged());
  file_->DropBlockCache();
  EXPECT_EQ(STRATA_KEYORRECDELETED, CodeOf([&] { Load(mine.FirstBlock, 1); }));
  EXPECT_EQ(Pattern(30, 2), Load(theirs.FirstBlock, 2));
  EXPECT_EQ(file_->Header().FirstFreeBlock, other.Header().FirstFreeBlock);
  other.Close();
}

TEST_F(BlobFileTest, ShortBatchReadIsAcceptedOnlyForAWrittenExclusiveTable) {
  // The header claims four blocks, the file holds two.
  TBlobBlockHeader a{0, 2, 46, 1, 92};
  TBlobBlockHeader b{1, 0, 46, 1, 0};
  struct TCase {
    bool Exclusive;
    bool TransactionLock;
    bool Written;
    TEngineErrorCode Expected;
  };
  const TCase cases[] = {
      {false, false, false, STRATA_READERR}, {false, false, true, STRATA_READERR},
      {true, false, false, STRATA_READERR},  {true, false, true, STRATA_NONE},
      {false, true, true, STRATA_NONE},
  };
  for (const TCase& c : cases) {
    BuildFixture(64, 0, {{a, 7}, {b, 8}}, 5);
    file_->Exclusive = c.Exclusive;
    owner_.TransactionLock = c.TransactionLock;
    owner_.Written = c.Written;
    TBlock* block = nullptr;
    EXPECT_EQ(c.Expected, CodeOf([&] {
                if (file_->GetBlock(1, block, 4, true)) file_->ReleaseBlock(block);
              }));
    if (c.Expected == STRATA_NONE) {
      EXPECT_TRUE(file_->IsCached(2));
    }
    // A block wholly beyond the end of the file is never accepted.
    EXPECT_EQ(STRATA_READERR, CodeOf([&] {
                if (file_->GetBlock(4, block, 1, false)) file_->ReleaseBlock(block);
              }));
  }
  owner_.TransactionLock = false;
}

}  // namespace
}  // namespace strata
