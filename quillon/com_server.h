// The library's side of the host's loading: the class factory, the count of
// live objects and server locks behind DllCanUnloadNow, and the class's
// registration in the registry.
#pragma once

#include "quillon/addin_interfaces.h"

namespace quillon {

HRESULT GetClassObject(const platform::CLSID& clsid, const IID& iid, void** object);
HRESULT CanUnloadNow();
HRESULT RegisterServer();
HRESULT UnregisterServer();

}  // namespace quillon
