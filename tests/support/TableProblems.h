// The verifier's findings for a table, as text lines ("FILE: where: what"),
// for tests that check a table is sound after stress, faults or crashes.
#pragma once

#include <string>
#include <vector>

#include "tools/lib/TablePath.h"
#include "tools/lib/TableVerifier.h"
#include "tools/lib/ToolTable.h"

namespace strata_test {

// folder ends with '/'; engine errors of opening the table pass.
inline std::vector<std::string> TableProblems(const std::string& folder, const std::string& table) {
  strata::tool::TToolTable opened(strata::tool::TTablePath{folder, table});
  opened.Open("");
  std::vector<std::string> texts;
  for (const auto& problem : strata::tool::TTableVerifier(opened).Run()) {
    texts.push_back(problem.Text());
  }
  return texts;
}

}  // namespace strata_test
