#include "engine/Engine.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <random>

#include "engine/DataSession.h"
#include "engine/DataTable.h"
#include "engine/RecordsBitmap.h"
#include "engine/base/EngineError.h"
#include "engine/files/FileList.h"

namespace strata {

namespace {

struct TEngineState {
  std::recursive_mutex lock;
  bool initialized = false;
  std::unique_ptr<TDataSession> own_session;  // created by InitializeEngine
  TDataSession* default_session = nullptr;    // own_session unless replaced
  std::mt19937 random;
  bool random_seeded = false;
};

// Never destroyed, so that sessions freed during static destruction can
// still check whether they are the default.
TEngineState& State() {
  static TEngineState* const state = new TEngineState;
  return *state;
}

void SeedRandomOnce(TEngineState& state) {
  if (state.random_seeded) return;
  std::random_device device;
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  std::seed_seq seed{device(), device(), static_cast<unsigned>(now),
                     static_cast<unsigned>(static_cast<uint64_t>(now) >> 32)};
  state.random.seed(seed);
  state.random_seeded = true;
}

}  // namespace

void InitializeEngine() {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  if (state.initialized) return;
  SeedRandomOnce(state);
  // Process-wide pools and lists, in the order the engine's parts need them.
  // The open-file list lives until the process ends, so that file handlers
  // destroyed late can still detach; it is made here at the latest.
  FileList();
  CreateRecordsBitmapPool();
  // Sessions create their shared table objects through this factory.
  RegisterDataTableFactory();
  // The default engine session comes last: it may use everything above.
  state.own_session = std::make_unique<TDataSession>(false);
  state.default_session = state.own_session.get();
  state.initialized = true;
}

void FinalizeEngine() {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  if (!state.initialized) return;
  state.default_session = nullptr;
  state.own_session.reset();
  FreeRecordsBitmapPool();
  state.initialized = false;
}

bool IsEngineInitialized() {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  return state.initialized;
}

TDataSession& DefaultEngineSession() {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  if (!state.initialized || state.default_session == nullptr) {
    RaiseEngineError(STRATA_NOTINITIALIZED);
  }
  return *state.default_session;
}

void SetDefaultEngineSession(TDataSession* session) {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  if (!state.initialized) return;
  state.default_session = session != nullptr ? session : state.own_session.get();
}

TDataSession* CreateEngineSession(bool is_server) {
  return new TDataSession(is_server);
}

void FreeEngineSession(TDataSession* session) {
  if (session == nullptr) return;
  {
    TEngineState& state = State();
    std::lock_guard guard(state.lock);
    if (session == state.own_session.get()) return;
  }
  delete session;
}

void ForgetEngineSession(TDataSession* session) {
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  if (session != nullptr && session == state.default_session) {
    state.default_session = state.own_session.get();
  }
}

uint32_t EngineRandom(uint32_t range) {
  if (range == 0) return 0;
  TEngineState& state = State();
  std::lock_guard guard(state.lock);
  SeedRandomOnce(state);
  return std::uniform_int_distribution<uint32_t>(0, range - 1)(state.random);
}

}  // namespace strata
