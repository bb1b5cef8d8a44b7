// Several processes changing one shared table at once while others walk it:
// four writers (forked children) append, or update and delete random
// records, and two readers walk the table in two orders the whole time. No
// record may be lost or appear twice, no update may be lost, no error may
// occur but the lock timeouts of a busy table (counted and retried), and the
// verifier must find the table clean at the end.
//
// The size is small by default; STRATA_STRESS_RECORDS sets the records (or
// operations) per writer, e.g. 10000 for the full run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/DataCursor.h"
#include "engine/DataDirectory.h"
#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/base/EngineError.h"
#include "engine/files/RecordImage.h"
#include "engine/files/TableCreator.h"
#include "support/ForkedChild.h"
#include "support/TableProblems.h"
#include "support/TempFolder.h"
#include "support/TestSize.h"

namespace strata {
namespace {

using strata_test::TForkedChild;

constexpr int kWriters = 4;
constexpr int kReaders = 2;
constexpr int kDefaultRecordsPerWriter = 80;
// Bound on a whole run of the children, generous for the full size.
constexpr int kRunBoundMs = 60 * 60 * 1000;
constexpr char kStop = 's';
const char* const kTable = "LOG";

constexpr int kId = 1;
constexpr int kWriter = 2;
constexpr int kHits = 3;

// Exit codes of the children.
constexpr int kChildOk = 0;
constexpr int kChildEngineError = 2;
constexpr int kChildWrongWalk = 3;
constexpr int kChildOtherError = 4;

int RecordsPerWriter() {
  return strata_test::SizeFromEnvironment("STRATA_STRESS_RECORDS", kDefaultRecordsPerWriter);
}

bool IsLockTimeout(uint16_t code) {
  return code == STRATA_LOCKTIMEOUT || code == STRATA_RECLOCKFAILED || code == STRATA_LOCKED;
}

// A session with one cursor on the table, for the life of a child.
class TTableUser {
 public:
  explicit TTableUser(const std::string& folder)
      : directory_(session_.OpenDataDirectory("", folder)) {
    cursor_ = std::make_unique<TDataCursor>(directory_);
    cursor_->SetTableName(kTable);
    cursor_->OpenCursor();
  }
  ~TTableUser() {
    cursor_.reset();
    session_.CloseDataDirectory(&directory_);
  }
  TDataCursor& Cursor() { return *cursor_; }

  int32_t Get(const std::vector<uint8_t>& record, int field) const {
    return TRecordImage(const_cast<uint8_t*>(record.data()), cursor_->RecordSize())
        .GetInteger(cursor_->Fields()[field - 1]);
  }
  void Set(std::vector<uint8_t>& record, int field, int32_t value) const {
    TRecordImage(record.data(), cursor_->RecordSize())
        .SetInteger(cursor_->Fields()[field - 1], value);
  }
  std::vector<uint8_t> NewRecord() {
    std::vector<uint8_t> record(static_cast<size_t>(cursor_->RecordSize()));
    cursor_->InitRecord(record.data());
    return record;
  }
  // The record with this id, or nothing.
  bool Find(int32_t id, std::vector<uint8_t>& found) {
    std::vector<uint8_t> key = NewRecord();
    Set(key, kId, id);
    found.assign(static_cast<size_t>(cursor_->RecordSize()), 0);
    return cursor_->Find(false, key.data(), found.data(), 0, false, 0);
  }

 private:
  TDataSession session_;
  TDataDirectory& directory_;
  std::unique_ptr<TDataCursor> cursor_;
};

// What a writer did, written to a file for the parent: one line per change
// that was reported done ("U id", "D id") and one per lock timeout ("T 0").
class TWriterLog {
 public:
  explicit TWriterLog(const std::string& path) : out_(path) {}
  void Done(char what, int32_t id) { out_ << what << ' ' << id << '\n'; }
  void Timeout() { out_ << "T 0\n"; }

 private:
  std::ofstream out_;
};

// A walk that showed a record twice, more records than there can be, or
// fewer than the walk before while records were only added.
struct TWrongWalk : std::runtime_error {
  TWrongWalk() : std::runtime_error("wrong walk") {}
};

// Runs a child's work and turns its failures into exit codes.
int ChildResult(const std::function<void()>& work) {
  try {
    work();
    return kChildOk;
  } catch (const EStrataEngineError& error) {
    fprintf(stderr, "child: %s\n", error.what());
    return kChildEngineError;
  } catch (const TWrongWalk&) {
    return kChildWrongWalk;
  } catch (const std::exception& error) {
    fprintf(stderr, "child: %s\n", error.what());
    return kChildOtherError;
  }
}

// Retries action while it fails with a lock timeout; each timeout is logged.
// 0 when it completed, else the accepted code it failed with (others pass).
uint16_t Retrying(TWriterLog& log, const std::set<uint16_t>& accepted,
                  const std::function<void()>& action) {
  for (;;) {
    try {
      action();
      return 0;
    } catch (const EStrataEngineError& error) {
      if (IsLockTimeout(error.ErrorCode)) {
        log.Timeout();
        continue;
      }
      if (accepted.count(error.ErrorCode) != 0) return error.ErrorCode;
      throw;
    }
  }
}

int32_t IdOf(int writer, int number) {
  return writer * 1000000 + number;
}

void AppendRecords(const std::string& folder, int writer, int count, TWriterLog& log) {
  TTableUser user(folder);
  for (int i = 0; i < count; ++i) {
    const int32_t id = IdOf(writer, i);
    int attempts = 0;
    const uint16_t code = Retrying(log, {STRATA_KEYVIOL}, [&] {
      std::vector<uint8_t> record = user.NewRecord();
      user.Set(record, kId, id);
      user.Set(record, kWriter, writer);
      user.Set(record, kHits, 0);
      ++attempts;
      user.Cursor().AppendRecord(record.data(), false);
    });
    // A key violation is only possible when a timed-out attempt had in fact
    // stored the record; the final content tells whether it did.
    if (code != 0 && attempts == 1) RaiseEngineError(code);
  }
}

void UpdateAndDelete(const std::string& folder, int writer, int count, int32_t id_range,
                     TWriterLog& log) {
  TTableUser user(folder);
  std::mt19937 random(static_cast<uint32_t>(writer * 7919 + 1));
  std::uniform_int_distribution<int32_t> pick(0, id_range - 1);
  for (int i = 0; i < count; ++i) {
    const int32_t id = IdOf(0, pick(random));
    const bool remove = random() % 4 == 0;
    std::vector<uint8_t> record;
    bool gone = false;
    const uint16_t code = Retrying(log, {STRATA_KEYORRECDELETED, STRATA_RECNOTFOUND}, [&] {
      user.Cursor().ReleaseEditState();  // an edit a timed-out attempt began
      if (!user.Find(id, record)) {
        gone = true;
        return;
      }
      if (remove) {
        user.Cursor().DeleteRecord(record.data(), false);
        return;
      }
      const uint16_t code = user.Cursor().GetCurRecordForEdit(record.data());
      if (code != 0) RaiseEngineError(code);
      user.Set(record, kHits, user.Get(record, kHits) + 1);
      user.Cursor().ModifyRecord(record.data(), true, false);
    });
    if (code == 0 && !gone) log.Done(remove ? 'D' : 'U', id);
  }
}

// Walks the table in primary-key order and by the secondary index until told
// to stop: no walk may show a record twice, and while records are only
// added a walk never shows fewer than the one before.
void WalkUntilStopped(const std::string& folder, TForkedChild::TChannel& channel, bool appends_only,
                      int32_t most) {
  TTableUser user(folder);
  TDataCursor& cursor = user.Cursor();
  std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
  size_t last_count = 0;
  for (int walk = 0; channel.Receive(0) != kStop; ++walk) {
    cursor.SetIndexName(walk % 2 == 0 ? "" : "ByWriter");
    std::set<int32_t> seen;
    try {
      cursor.SetToBegin();
      uint16_t code;
      while ((code = cursor.GetNextRecord(record.data())) == 0) {
        if (!seen.insert(user.Get(record, kId)).second) throw TWrongWalk();
      }
      if (code != STRATA_EOF) RaiseEngineError(code);
    } catch (const EStrataEngineError& error) {
      if (IsLockTimeout(error.ErrorCode)) continue;
      throw;
    }
    if (static_cast<int32_t>(seen.size()) > most) throw TWrongWalk();
    if (appends_only && seen.size() < last_count) throw TWrongWalk();
    last_count = seen.size();
  }
}

class SharedTableStressTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterDataTableFactory(); }

  void SetUp() override {
    ASSERT_TRUE(temp_.Created());
    CreateTable(folder_, kTable,
                {{.Name = "ID", .Type = TypeInteger},
                 {.Name = "WRITER", .Type = TypeInteger},
                 {.Name = "HITS", .Type = TypeInteger}},
                {"ID"}, {{.Name = "ByWriter", .Fields = {"WRITER", "ID"}, .Unique = true}}, {});
  }

  std::string LogPath(int writer) const { return temp_ / ("writer" + std::to_string(writer)); }

  // Starts the readers and the writers, waits for the writers, stops the
  // readers; every child must end well.
  void RunChildren(const std::function<void(int writer, TWriterLog&)>& write, bool appends_only,
                   int32_t most) {
    std::vector<std::unique_ptr<TForkedChild>> readers;
    for (int r = 0; r < kReaders; ++r) {
      readers.push_back(std::make_unique<TForkedChild>([&](TForkedChild::TChannel& channel) {
        return ChildResult([&] { WalkUntilStopped(folder_, channel, appends_only, most); });
      }));
    }
    std::vector<std::unique_ptr<TForkedChild>> writers;
    for (int w = 0; w < kWriters; ++w) {
      writers.push_back(std::make_unique<TForkedChild>([&, w](TForkedChild::TChannel&) {
        return ChildResult([&] {
          TWriterLog log(LogPath(w));
          write(w, log);
        });
      }));
    }
    for (int w = 0; w < kWriters; ++w) {
      EXPECT_EQ(kChildOk, writers[w]->Wait(kRunBoundMs)) << "writer " << w;
    }
    for (auto& reader : readers) {
      reader->Send(kStop);
      EXPECT_EQ(kChildOk, reader->Wait(kRunBoundMs)) << "reader";
    }
  }

  // The changes the writers reported, by kind and id; the lock timeouts are
  // counted.
  std::map<char, std::multiset<int32_t>> ReadLogs() {
    std::map<char, std::multiset<int32_t>> done;
    for (int w = 0; w < kWriters; ++w) {
      std::ifstream in(LogPath(w));
      char what = 0;
      int32_t id = 0;
      while (in >> what >> id) {
        if (what == 'T') {
          ++lock_timeouts_;
        } else {
          done[what].insert(id);
        }
      }
    }
    return done;
  }

  // Id and HITS of every record, walked in key order.
  std::map<int32_t, int32_t> Content() {
    std::map<int32_t, int32_t> content;
    TTableUser user(folder_);
    TDataCursor& cursor = user.Cursor();
    std::vector<uint8_t> record(static_cast<size_t>(cursor.RecordSize()));
    cursor.SetToBegin();
    while (cursor.GetNextRecord(record.data()) == 0) {
      EXPECT_TRUE(content.emplace(user.Get(record, kId), user.Get(record, kHits)).second)
          << "record " << user.Get(record, kId) << " twice";
    }
    EXPECT_EQ(static_cast<int32_t>(content.size()), cursor.GetRecordCount());
    return content;
  }

  strata_test::TTempFolder temp_{"strata_stress_"};
  std::string folder_ = temp_.Path() + "/";
  int lock_timeouts_ = 0;
};

TEST_F(SharedTableStressTest, FourAppendingProcessesLoseAndDuplicateNothing) {
  const int count = RecordsPerWriter();
  RunChildren([&](int writer, TWriterLog& log) { AppendRecords(folder_, writer, count, log); },
              true, kWriters * count);

  ReadLogs();
  const std::map<int32_t, int32_t> content = Content();
  std::set<int32_t> expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < count; ++i) expected.insert(IdOf(w, i));
  }
  std::set<int32_t> stored;
  for (const auto& [id, hits] : content) stored.insert(id);
  EXPECT_EQ(expected, stored);
  EXPECT_EQ(std::vector<std::string>{}, strata_test::TableProblems(folder_, kTable));
  RecordProperty("lock_timeouts", lock_timeouts_);
}

TEST_F(SharedTableStressTest, FourProcessesUpdatingAndDeletingLoseNoChange) {
  const int count = RecordsPerWriter();
  const int32_t id_range = kWriters * count;
  {
    TTableUser seeder(folder_);
    for (int32_t i = 0; i < id_range; ++i) {
      std::vector<uint8_t> record = seeder.NewRecord();
      seeder.Set(record, kId, IdOf(0, i));
      seeder.Set(record, kWriter, 0);
      seeder.Set(record, kHits, 0);
      seeder.Cursor().AppendRecord(record.data(), false);
    }
  }
  RunChildren(
      [&](int writer, TWriterLog& log) { UpdateAndDelete(folder_, writer, count, id_range, log); },
      false, id_range);

  std::map<char, std::multiset<int32_t>> done = ReadLogs();
  const std::map<int32_t, int32_t> content = Content();
  for (const int32_t id : done['D']) {
    EXPECT_EQ(1u, done['D'].count(id)) << "record " << id << " deleted twice";
    EXPECT_EQ(0u, content.count(id)) << "deleted record " << id << " is still there";
  }
  for (int32_t i = 0; i < id_range; ++i) {
    const int32_t id = IdOf(0, i);
    if (done['D'].count(id) != 0) continue;
    ASSERT_EQ(1u, content.count(id)) << "record " << id << " lost";
    EXPECT_EQ(static_cast<int32_t>(done['U'].count(id)), content.at(id))
        << "updates of record " << id;
  }
  EXPECT_EQ(std::vector<std::string>{}, strata_test::TableProblems(folder_, kTable));
  RecordProperty("lock_timeouts", lock_timeouts_);
}

}  // namespace
}  // namespace strata
