// The checks and confirmations that stand before every synchronization run.
#pragma once

#include <string>

#include "app/RunChoice.h"
#include "app/UserPrompts.h"

namespace morvasync {

// "Ready to Generate Report" or "Ready to Update Target Project".
std::string RunHeading(bool report_only);

// The confirmation text naming both projects and the operations.
std::string RunSummary(const TRunChoice& choice);

// Asks, in order: a Source and a Target must be chosen; different project
// names must be confirmed; something must be selected; an update must be
// confirmed with "Are You Sure?"; the summary must be accepted. Returns true
// when the run may start; false as soon as a check fails or an answer stops
// it. Nothing but the prompts is touched.
bool ConfirmRun(const TRunChoice& choice, IUserPrompts& prompts);

}  // namespace morvasync
