// Engine initialisation and finalisation, and the default engine session.
//
// InitializeEngine creates the process-wide state that the engine's parts
// share (the record-bitmap pool and the other pools and lists, then the
// default engine session) and FinalizeEngine frees it in the reverse order.
// Both are idempotent. The state is guarded by one lock, so sessions may be
// created and freed from any thread.
//
// Invariants: while initialised there is always a default engine session; the
// engine owns the session it created itself and frees it at finalisation, a
// session installed with SetDefaultEngineSession stays owned by its creator.
#pragma once

#include <cstdint>

namespace strata {

class TDataSession;

void InitializeEngine();
void FinalizeEngine();
bool IsEngineInitialized();

// The default engine session; raises STRATA_NOTINITIALIZED (all context items
// empty) before InitializeEngine.
TDataSession& DefaultEngineSession();
// Makes another session the default one (the component layer does so when
// its default session changes); nullptr restores the engine's own session.
void SetDefaultEngineSession(TDataSession* session);

// A new session with the default settings, and freeing it again (nullptr is
// ignored). The engine's own session is freed only by FinalizeEngine and is
// ignored here.
TDataSession* CreateEngineSession(bool is_server);
void FreeEngineSession(TDataSession* session);

// Called by every session as it is destroyed, however it was created: when it
// is the default session, the engine's own session becomes the default again,
// so the default never names a freed session.
void ForgetEngineSession(TDataSession* session);

// A pseudo-random number in [0, range) from the engine's generator, seeded
// once at engine initialisation (the table read lock draws its slot from it).
// 0 when range is 0.
uint32_t EngineRandom(uint32_t range);

}  // namespace strata
