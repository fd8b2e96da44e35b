// The four functions a host looks up in the library. Nothing else is exported
// (see exports.map).
#include "quillon/com_server.h"

using platform::CLSID;
using platform::HRESULT;
using platform::IID;

extern "C" {

__attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    return quillon::GetClassObject(clsid, iid, object);
}

__attribute__((visibility("default"))) HRESULT DllCanUnloadNow() { return quillon::CanUnloadNow(); }

__attribute__((visibility("default"))) HRESULT DllRegisterServer() { return quillon::RegisterServer(); }

__attribute__((visibility("default"))) HRESULT DllUnregisterServer() { return quillon::UnregisterServer(); }

}  // extern "C"
