/*
 * Creates add-in objects for the host and records the library in the registry so that it can be
 * found. A class request is checked against CLSID_Quillon and answered by one static factory,
 * which makes a new AddInObject for each successful CreateInstance. References to the factory and
 * LockServer calls go through the same server lock functions, and CanUnloadNow answers from the
 * server's idle state. Registration is separate: it works on the registry and turns exceptions
 * into E_FAIL.
 */
#include "quillon/com_server.h"

#include <dlfcn.h>

#include <filesystem>
#include <new>
#include <string>

#include "platform/com/registry.h"
#include "quillon/addin_object.h"
#include "quillon/server_count.h"

namespace quillon {

using namespace platform;

namespace {

class ClassFactory final : public IClassFactory {
public:
    HRESULT QueryInterface(const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (!(iid == IID_IUnknown || iid == IID_IClassFactory)) return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    // A reference to the static factory is a server lock, so Release deletes nothing. The added 1
    // stands for the factory's permanent existence: a lock count of 0 is reported as 1.
    ULONG AddRef() override { return static_cast<ULONG>(ServerLocked()) + 1; }
    ULONG Release() override { return static_cast<ULONG>(ServerUnlocked()) + 1; }

    HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        AddInObject* created = new (std::nothrow) AddInObject();
        if (created == nullptr) return E_OUTOFMEMORY;
        // On success the count goes from 1 to 2 and back to 1 with the Release below. If the
        // interface is unknown, that Release drops the only reference and destroys the object,
        // while the host's pointer stays null.
        const HRESULT hr = created->QueryInterface(iid, object);
        created->Release();  // the host's reference is the one QueryInterface gave
        return hr;
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock) ServerLocked();
        else ServerUnlocked();
        return S_OK;
    }
};

ClassFactory g_factory;

const std::string kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\" + GuidToString(CLSID_Quillon);
const std::string kProgIdKey = std::string("HKEY_CLASSES_ROOT\\") + kQuillonProgId;

// The library's own file, as the host should load it.
std::string LibraryPath() {
    // The address of a function inside this library lets dladdr name the file that contains it,
    // wherever it was loaded from.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&RegisterServer), &info) == 0 || info.dli_fname == nullptr)
        throw RegistryError("The library cannot find its own file");
    std::error_code ec;
    const auto path = std::filesystem::canonical(info.dli_fname, ec);
    // If the path cannot be resolved, the name reported by the loader is used unchanged.
    return ec ? std::string(info.dli_fname) : path.string();
}

}  // namespace

HRESULT GetClassObject(const CLSID& clsid, const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(clsid == CLSID_Quillon)) return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, object);
}

HRESULT CanUnloadNow() { return ServerIdle() ? S_OK : S_FALSE; }

HRESULT RegisterServer() {
    try {
        Registry registry(Registry::DefaultFile());
        registry.SetDefaultValue(kClassKey, kQuillonDescription);
        registry.SetDefaultValue(kClassKey + "\\InprocServer32", LibraryPath());
        registry.SetDefaultValue(kProgIdKey, kQuillonDescription);
        // Links the two keys: a host starting from AddIn.Quillon reads the class id here, then
        // finds the library's path under that class's InprocServer32.
        registry.SetDefaultValue(kProgIdKey + "\\Clsid", GuidToString(CLSID_Quillon));
        registry.SetDefaultValue(kClassKey + "\\ProgID", kQuillonProgId);
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT UnregisterServer() {
    HRESULT answer = S_OK;
    try {
        Registry registry(Registry::DefaultFile());
        // Every key is tried; a key already gone is no failure.
        for (const std::string& key : {kClassKey + "\\ProgID", kProgIdKey + "\\Clsid", kProgIdKey,
                                       kClassKey + "\\InprocServer32", kClassKey}) {
            // Caught per key so that one failure does not stop the rest, while answer remembers
            // it. The list names subkeys before their parents, and that order should be kept when
            // adding keys.
            try {
                registry.DeleteKey(key);
            } catch (...) {
                answer = E_FAIL;
            }
        }
    } catch (...) {
        answer = E_FAIL;
    }
    return answer;
}

}  // namespace quillon
