#include "app/cli/AbortSignal.h"

#include <signal.h>

namespace morvasync::cli {
namespace {

volatile sig_atomic_t g_abort_signalled = 0;

void OnAbortSignal(int) {
  g_abort_signalled = 1;
}

}  // namespace

void InstallAbortHandlers() {
  struct sigaction action {};
  action.sa_handler = &OnAbortSignal;
  sigemptyset(&action.sa_mask);
  // A read of an answer on the terminal is not restarted, so a question
  // can be interrupted too.
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool AbortSignalled() {
  return g_abort_signalled != 0;
}

}  // namespace morvasync::cli
