// The count of live add-in objects and of the host's server locks, behind
// DllCanUnloadNow.
#pragma once

namespace quillon {

void ObjectCreated();
void ObjectDestroyed();
// Each gives the count of locks after the change.
long ServerLocked();
long ServerUnlocked();
// True when no object lives and no lock is held.
bool ServerIdle();

}  // namespace quillon
