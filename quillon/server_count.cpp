#include "quillon/server_count.h"

#include <atomic>

namespace quillon {

namespace {

std::atomic<long> g_objects{0};  // live add-in objects
std::atomic<long> g_locks{0};    // server locks and references to the factory held by the host

}  // namespace

void ObjectCreated() { ++g_objects; }
void ObjectDestroyed() { --g_objects; }
long ServerLocked() { return ++g_locks; }
long ServerUnlocked() { return --g_locks; }
bool ServerIdle() { return g_objects == 0 && g_locks == 0; }

}  // namespace quillon
