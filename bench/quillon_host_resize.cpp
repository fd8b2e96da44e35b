// The host's side of the resize benchmark: loads libquillon.so, creates the
// add-in object through its class factory and calls "ResizeImage" with bounds
// 300 x 300 for every file given, as a 1C script would in a loop.
//   quillon_host_resize <libquillon.so> <picture>...
#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/com/com.h"
#include "quillon/addin_interfaces.h"

using namespace platform;
using namespace quillon;

namespace {

// A connection that offers none of the host's interfaces.
struct Connection final : IDispatch {
    // Clears the caller's pointer before answering, so a caller that looks only at the pointer
    // finds null and not an old value.
    HRESULT QueryInterface(REFIID, void** object) override { return *object = nullptr, E_NOINTERFACE; }
    // The counts are constants because the object lives on main's stack: no Release may ever
    // delete it, and it has to outlive the add-in's Done call.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override { return E_NOTIMPL; }
};

// Takes over value: the array stores its own copy of the element, so the one passed in is cleared
// here, which frees the BSTR that Text allocated.
void Put(SAFEARRAY* array, LONG index, VARIANT value) {
    SafeArrayPutElement(array, &index, &value);
    VariantClear(&value);
}
// The VARIANT returned owns a new BSTR, so whoever receives it must clear it; here Put does.
VARIANT Text(const std::string& s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = AllocBstr(s);
    return v;
}
VARIANT Int(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s libquillon.so picture...\n", argv[0]);
        return 2;
    }
    // RTLD_NOW resolves the library's symbols at load, so a missing one is reported here and not
    // in the middle of the pictures.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(library, "DllGetClassObject"));
    IClassFactory* factory = nullptr;
    ILanguageExtender* extender = nullptr;
    IInitDone* initDone = nullptr;
    // The order matters: each step uses the pointer the step before it filled, and the first
    // failure skips the rest.
    if (get == nullptr || get(CLSID_Quillon, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK ||
        factory->CreateInstance(nullptr, IID_IInitDone, reinterpret_cast<void**>(&initDone)) != S_OK ||
        initDone->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender)) != S_OK) {
        std::fprintf(stderr, "the add-in object was not created\n");
        return 1;
    }
    // The factory has done its work once the object exists. initDone and extender each hold a
    // reference of their own and are released separately at the end.
    factory->Release();
    Connection connection;
    initDone->Init(&connection);
    BSTR name = AllocBstr("ResizeImage");
    LONG method = -1;
    extender->FindMethod(name, &method);
    SysFreeString(name);
    for (int i = 2; i < argc; ++i) {
        const std::filesystem::path file = argv[i];
        SAFEARRAY* params = SafeArrayCreateVector(VT_VARIANT, 0, 5);
        // Folder and name go as separate arguments: "/pics/a.jpg" becomes "/pics/" and "a.jpg".
        Put(params, 0, Text(file.parent_path().string() + "/"));
        Put(params, 1, Text(file.filename().string()));
        Put(params, 2, Text(""));
        Put(params, 3, Int(300));
        Put(params, 4, Int(300));
        VARIANT result;
        VariantInit(&result);
        // The array stays the caller's, so it is destroyed after each call together with the
        // strings inside it, and the next picture gets a new one.
        extender->CallAsFunc(method, &result, &params);
        VariantClear(&result);
        SafeArrayDestroy(params);
    }
    initDone->Done();
    initDone->Release();
    extender->Release();
    return 0;
}
