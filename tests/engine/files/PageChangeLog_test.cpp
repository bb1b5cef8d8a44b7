/*
 * Tests a page change log that follows a page's edits and hands the page back to its owner's
 * TakeImage. The owner copies the page and asks the log to Undo the copy, which rebuilds the page
 * as it was when following began. A page starts following with Follow(log, id). It hands its image
 * over when following ends, whether by Follow(nullptr), by Reset or destruction, or part-way
 * through a change. Each test compares the entries and compressed size of that image with a
 * snapshot taken before any change.
 */
#include "engine/files/PageChangeLog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/files/IndexPage.h"

namespace strata {
namespace {

// Entries reads exactly this many bytes from each key, so every key built here must have this
// length.
constexpr uint16_t kKeyLength = 5;

// Takes the image of a page as an undo does: a copy with the logged steps
// taken back.
class TImageTaker : public TPageChangeLog::TOwner {
 public:
  // The log is built with this taker as its owner, so a page following the log hands its image
  // back to TakeImage here.
  TImageTaker() : log_(*this) {}
  TPageChangeLog& Log() { return log_; }
  const std::vector<TPage>& Images() const { return images_; }

  // Undo works on a copy, so the page that was handed over keeps its current state, and images_
  // collects pages as they were before following.
  void TakeImage(int id, const TPage& page) override {
    TPage copy = page;
    log_.Undo(id, copy);
    images_.push_back(copy);
  }

 private:
  TPageChangeLog log_;
  std::vector<TPage> images_;
};

std::vector<uint8_t> KeyOf(uint8_t v) {
  // Distinct v give distinct keys; for example, v = 10 gives {1, 0, 0, 10, 0x50}.
  return {1, 0, 0, v, static_cast<uint8_t>(v ^ 0x5A)};
}

// An interior page with counted entries 10, 20, ... 80.
void Fill(TPage& page) {
  page.Level = LEVEL_INTERIOR;
  for (int i = 1; i <= 8; ++i) {
    // Each insert appends after the i-1 entries already present, so entry i gets key KeyOf(10*i),
    // pointer 100+i and subtree count 1000*i.
    page.InsertEntry(i, KeyOf(static_cast<uint8_t>(10 * i)).data(), 100 + i, 1000 * i);
  }
}

struct TEntry {
  std::vector<uint8_t> Key;
  int32_t Pointer = 0;
  int32_t Count = 0;
  bool operator==(const TEntry&) const = default;
};

std::vector<TEntry> Entries(const TPage& page) {
  std::vector<TEntry> out;
  // Positions are one-based, from 1 through Count().
  for (int pos = 1; pos <= page.Count(); ++pos) {
    out.push_back({std::vector<uint8_t>(page.Key(pos), page.Key(pos) + kKeyLength),
                   page.Pointer(pos), page.SubtreeCount(pos)});
  }
  return out;
}

// Each sequence of changes, taken back, leaves the entries as they were,
// also when the page hands its image over half-way (moving entries to
// another page, clearing).
TEST(PageChangeLog, StepsTakeTheChangesBack) {
  struct TCase {
    std::string Name;
    std::function<void(TPage&, TPage&)> Change;
  };
  const std::vector<TCase> cases = {
      {"insert at front, middle and end",
       [](TPage& p, TPage&) {
         p.InsertEntry(1, KeyOf(5).data(), 1, 2);
         p.InsertEntry(5, KeyOf(35).data(), 3, 4);
         p.InsertEntry(p.Count() + 1, KeyOf(95).data(), 5, 6);
       }},
      {"delete first, last and one inserted before",
       [](TPage& p, TPage&) {
         p.InsertEntry(3, KeyOf(25).data(), 7, 8);
         p.DeleteEntry(1);
         p.DeleteEntry(p.Count());
         p.DeleteEntry(2);
       }},
      {"keys, pointers and counts set twice",
       [](TPage& p, TPage&) {
         p.SetKey(2, KeyOf(11).data());
         p.SetKey(2, KeyOf(12).data());
         p.SetPointer(3, 999);
         p.SetSubtreeCount(4, 1);
         p.SetSubtreeCount(4, 2);
       }},
      {"count set on an entry inserted later shifted",
       [](TPage& p, TPage&) {
         p.SetSubtreeCount(6, 77);
         p.InsertEntry(2, KeyOf(15).data(), 9, 0);
         p.SetSubtreeCount(7, 78);
         p.DeleteEntry(7);
       }},
      {"split after changes",
       [](TPage& p, TPage& other) {
         p.InsertEntry(4, KeyOf(33).data(), 1, 1);
         p.SetSubtreeCount(1, 5);
         // Entries after position 5 leave for the other page, yet the image must still show all
         // eight, so the log has to cover entries that moved away.
         p.MoveTailTo(5, other);
         p.InsertEntry(1, KeyOf(1).data(), 2, 2);
       }},
      {"cleared after changes",
       [](TPage& p, TPage&) {
         p.DeleteEntry(3);
         p.SetKey(1, KeyOf(2).data());
         p.Clear();
       }},
  };
  TIndexKeyLayout layout;
  layout.KeyLength = kKeyLength;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TImageTaker taker;
    TPage page(&layout);
    Fill(page);
    const std::vector<TEntry> before = Entries(page);
    // The compressed size is compared as well, so the image must match the page's stored form and
    // not only its entries.
    const int size_before = page.CompressedSize();
    TPage other(&layout);
    other.Level = LEVEL_INTERIOR;
    // Following starts after Fill, so the snapshot in before is exactly what the rebuilt image
    // must equal.
    page.Follow(&taker.Log(), 0);
    c.Change(page, other);
    // A change may end the following itself and hand the image over; handing it again would give a
    // second image. Only a page still followed is handed over here, so each case ends with exactly
    // one image.
    if (page.Followed()) {
      page.Follow(nullptr, 0);
      taker.TakeImage(0, page);
    }
    ASSERT_EQ(taker.Images().size(), 1U);
    EXPECT_EQ(Entries(taker.Images()[0]), before);
    EXPECT_EQ(taker.Images()[0].CompressedSize(), size_before);
  }
}

// A page object destroyed or reused while followed hands its image over
// first; a copy of a followed page does not follow.
TEST(PageChangeLog, PageLeavingHandsItsImageOver) {
  TIndexKeyLayout layout;
  layout.KeyLength = kKeyLength;
  TImageTaker taker;
  std::vector<TEntry> before;
  {
    TPage page(&layout);
    Fill(page);
    before = Entries(page);
    page.Follow(&taker.Log(), 0);
    page.DeleteEntry(4);
    // The copy does not follow, so its destruction at the end of the block hands nothing over and
    // only one image is expected.
    const TPage copy = page;
    EXPECT_FALSE(copy.Followed());
  }
  ASSERT_EQ(taker.Images().size(), 1U);
  EXPECT_EQ(Entries(taker.Images()[0]), before);

  TPage reused(&layout);
  Fill(reused);
  reused.Follow(&taker.Log(), 1);
  reused.InsertEntry(1, KeyOf(3).data(), 1, 1);
  // Reset on a followed page hands the image over first, and that image shows the filled page
  // without the entry inserted at position 1.
  reused.Reset(&layout, 42);
  ASSERT_EQ(taker.Images().size(), 2U);
  EXPECT_EQ(Entries(taker.Images()[1]), before);
}

}  // namespace
}  // namespace strata
