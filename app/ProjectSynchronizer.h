// TProjectSynchronizer: the synchronization behind the window: a run opens
// both projects in sessions of their own, writes the report MORVASYNC.TXT
// and runs the chosen steps in their fixed order.
//
// Invariants: the sessions a run opened stay open until the next run, the
// tops list or CloseSessions; no table is open between runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/ItemList.h"
#include "app/SyncProjects.h"
#include "app/Synchronizer.h"

namespace morvasync {

class TProjectSynchronizer : public ISynchronizer {
 public:
  // `clock` gives the time for the report's title line (seconds since
  // 1970); the default reads the system clock.
  using TClock = int64_t (*)();
  explicit TProjectSynchronizer(TClock clock = nullptr);

  void Run(const TRunChoice& choice, ISyncRunView& view) override;
  std::vector<TTopEntry> LoadTops(const std::string& source_path) override;
  void CloseSessions() override;
  void DeleteItemList() override { items_.DeleteItemList(); }
  // The additions of the last run.
  const TItemList& Items() const { return items_; }

 private:
  TClock clock_;
  TSyncProjects projects_;
  TItemList items_;
};

}  // namespace morvasync
