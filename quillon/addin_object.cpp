/*
 * Bridges the host's COM calls to the slots of a T_vk_object table. A call brings a slot number,
 * the object passes it on with a request code, and values travel through fields of the table such
 * as ResultValue, Params and ParamCount, which are reset or overwritten from call to call. Init
 * has to come first, since it creates the table and fetches the host's interfaces; before it and
 * after Done, calls that need the table return E_UNEXPECTED. Exceptions become result codes, and
 * standard ones raised while a property is read or set or a method runs also go to the host's
 * error log.
 */
#include "quillon/addin_object.h"

#include <new>
#include <stdexcept>

#include "platform/text/cp1251.h"
#include "platform/text/text.h"
#include "quillon/server_count.h"

namespace quillon {

using namespace platform;

namespace {

// Given to the host as the extension's name and also used as the source of events and error
// reports.
constexpr const char* kExtensionName = "Quillon";

// Runs one operation for the host: no exception ever crosses back to it.
template <typename F>
HRESULT Guarded(F&& body) {
    // Only what escapes the body arrives here. GetPropVal, SetPropVal and CallAsFunc catch
    // std::exception themselves, so a bad_alloc thrown by a slot is reported there and does not
    // become E_OUTOFMEMORY.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

// Takes the pointer by reference and clears it before Release, so code that re-enters during
// Release sees null and a repeated call does nothing.
template <typename T>
void ReleaseOnce(T*& reference) {
    if (reference != nullptr) {
        T* held = reference;
        reference = nullptr;
        held->Release();
    }
}

// Asks the connection for one of the host's interfaces; nothing when it has none.
template <typename T>
T* Ask(IDispatch* connection, const IID& iid) {
    void* found = nullptr;
    if (FAILED(connection->QueryInterface(iid, &found))) return nullptr;
    // A cast from void* adjusts nothing, so T must be the very interface that iid names. The
    // reference gained belongs to the caller, who gives it up through ReleaseOnce.
    return static_cast<T*>(found);
}

}  // namespace

AddInObject::AddInObject() { ObjectCreated(); }

// Repeats the releases of Done because the last reference may go without Done having been called;
// after Done they find null and do nothing. Connection is different: Done keeps it, so it is given
// up here.
AddInObject::~AddInObject() {
    Methods.reset();
    ReleaseOnce(StatusLine);
    ReleaseOnce(ExtWndsSupport);
    ReleaseOnce(ErrorLog);
    ReleaseOnce(AsyncEvent);
    ReleaseOnce(Connection);
    // Comes after the releases so that the object still counts as live while calls into the host
    // are running.
    ObjectDestroyed();
}

HRESULT AddInObject::QueryInterface(const IID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // Each of the three bases carries its own IUnknown, so the cast must choose one. COM identity
    // requires the same pointer for every IUnknown query, hence the fixed choice of
    // ILanguageExtender.
    if (iid == IID_IUnknown || iid == IID_ILanguageExtender) *object = static_cast<ILanguageExtender*>(this);
    else if (iid == IID_IInitDone) *object = static_cast<IInitDone*>(this);
    else if (iid == platform::IID_IDispatch) *object = static_cast<IDispatch*>(this);
    else return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG AddInObject::AddRef() { return ++references_; }

ULONG AddInObject::Release() {
    // The count is kept in a local because no member may be read after delete this. The atomic
    // decrement lets exactly one caller see zero.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
}

// ---- ILanguageExtender --------------------------------------------------------

HRESULT AddInObject::RegisterExtensionAs(BSTR* extensionName) {
    if (extensionName == nullptr) return E_POINTER;
    return Guarded([&] {
        *extensionName = AllocBstr(kExtensionName);
        return *extensionName != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT AddInObject::GetNProps(LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = T_vk_object::kPropertyCount;
    return S_OK;
}

// Asks the table for each slot's Russian name, then its English one, so the lowest matching slot
// wins: a name that is English in slot 2 and Russian in slot 5 gives 2. Methods must not be null,
// which FindProp and FindMethod check first.
LONG AddInObject::FindSlot(BSTR name, bool methods) {
    const std::string wanted = ToCp1251(BstrToUtf8(name, SysStringLen(name)));
    const int count = methods ? T_vk_object::kMethodCount : T_vk_object::kPropertyCount;
    for (int i = 0; i < count; ++i) {
        for (RequestCode code : {srNameRu, srNameEn}) {
            std::string slotName;
            if (methods) Methods->Method(i, code, slotName);
            else Methods->Property(i, code, slotName);
            if (ToCp1251(slotName) == wanted) return i;
        }
    }
    return -1;
}

HRESULT AddInObject::FindProp(BSTR name, LONG* number) {
    if (number == nullptr) return E_POINTER;
    *number = -1;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        *number = FindSlot(name, false);
        return *number >= 0 ? S_OK : S_FALSE;
    });
}

// Ignores number and alias and hands out an empty string; GetMethodName relies on that by passing
// zeros.
HRESULT AddInObject::GetPropName(LONG, LONG, BSTR* name) {
    if (name == nullptr) return E_POINTER;
    return Guarded([&] {
        *name = AllocBstr("");
        return *name != nullptr ? S_OK : E_OUTOFMEMORY;
    });
}

HRESULT AddInObject::GetPropVal(LONG number, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        // Cleared first so that a number out of range yields an empty value with S_FALSE, not the
        // result of an earlier call.
        VariantClear(&Methods->ResultValue);
        HRESULT answer = S_FALSE;
        try {
            if (number >= 0 && number < T_vk_object::kPropertyCount) {
                std::string unused;
                Methods->Property(number, srGetValue, unused);
                answer = S_OK;
            }
        } catch (const std::exception& e) {
            ReportError(std::string("Ошибка чтения свойства: ") + e.what());
            answer = S_FALSE;
        }
        // Runs after a failed read too. VariantCopy frees what the destination held, so the host
        // must pass an initialised VARIANT.
        VariantCopy(value, &Methods->ResultValue);
        return answer;
    });
}

HRESULT AddInObject::SetPropVal(LONG number, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        // The slot is handed no value argument; the new value reaches the table through
        // ResultValue, so this copy must precede the srSetValue request.
        VariantCopy(&Methods->ResultValue, value);
        if (number < 0 || number >= T_vk_object::kPropertyCount) return S_FALSE;
        try {
            std::string unused;
            Methods->Property(number, srSetValue, unused);
        } catch (const std::exception& e) {
            ReportError(std::string("Ошибка изменения свойства: ") + e.what());
            return S_FALSE;
        }
        return S_OK;
    });
}

HRESULT AddInObject::IsPropReadable(LONG, BOOL* readable) { return readable == nullptr ? E_POINTER : S_OK; }

HRESULT AddInObject::IsPropWritable(LONG, BOOL* writable) { return writable == nullptr ? E_POINTER : S_OK; }

HRESULT AddInObject::GetNMethods(LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = T_vk_object::kMethodCount;
    return S_OK;
}

HRESULT AddInObject::FindMethod(BSTR name, LONG* number) {
    if (number == nullptr) return E_POINTER;
    *number = -1;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        *number = FindSlot(name, true);
        return *number >= 0 ? S_OK : S_FALSE;
    });
}

HRESULT AddInObject::GetMethodName(LONG, LONG, BSTR* name) { return GetPropName(0, 0, name); }

HRESULT AddInObject::GetNParams(LONG method, LONG* count) {
    if (count == nullptr) return E_POINTER;
    *count = 0;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        // The slot answers through this field; zeroing it keeps the count of an earlier query from
        // showing through.
        Methods->ParamCount = 0;
        std::string unused;
        Methods->Method(method, srParamCount, unused);
        *count = Methods->ParamCount;
        return S_OK;
    });
}

HRESULT AddInObject::GetParamDefValue(LONG, LONG, VARIANT* value) {
    if (value == nullptr) return E_POINTER;
    VariantClear(value);
    return S_OK;
}

HRESULT AddInObject::HasRetVal(LONG, BOOL* hasValue) {
    if (hasValue == nullptr) return E_POINTER;
    *hasValue = 1;
    return S_OK;
}

// Runs nothing. HasRetVal reports a value for every method, and CallAsFunc is the path that
// executes them.
HRESULT AddInObject::CallAsProc(LONG, SAFEARRAY**) { return S_FALSE; }

HRESULT AddInObject::CallAsFunc(LONG method, VARIANT* result, SAFEARRAY** params) {
    if (result == nullptr) return E_POINTER;
    if (!Methods) return E_UNEXPECTED;
    return Guarded([&] {
        // Presets an integer 0, so a number out of range or a slot that throws still leaves the
        // host a defined result.
        VariantClear(result);
        result->vt = VT_I4;
        result->lVal = 0;
        // The same preset for the table: a method that sets no result returns 0, not the value
        // left by the previous call.
        VariantClear(&Methods->ResultValue);
        Methods->ResultValue.vt = VT_I4;
        Methods->ResultValue.lVal = 0;
        // The host's array is borrowed for this call only.
        struct Borrow {
            T_vk_object& table;
            // Runs on every way out of the body, including the early return and exceptions, so
            // Params cannot keep pointing at the host's array.
            ~Borrow() { table.Params = nullptr; }
        } borrow{*Methods};
        Methods->Params = params != nullptr ? *params : nullptr;
        // An event is recognised by a non-empty name, so a leftover one would be sent again after
        // the next method.
        Methods->EventName.clear();
        Methods->EventData.clear();
        if (method < 0 || method >= T_vk_object::kMethodCount) return S_FALSE;
        try {
            std::string unused;
            Methods->Method(method, srExecute, unused);
            VariantCopy(result, &Methods->ResultValue);
            // The event goes out only after the method has succeeded and its result has been
            // copied; a method that throws sends none.
            if (!Methods->EventName.empty() && AsyncEvent != nullptr) {
                BSTR source = AllocBstr(kExtensionName);
                BSTR message = AllocBstr(Methods->EventName);
                BSTR data = AllocBstr(Methods->EventData);
                AsyncEvent->ExternalEvent(source, message, data);
                SysFreeString(source);
                SysFreeString(message);
                SysFreeString(data);
            }
        } catch (const std::exception& e) {
            ReportError(e.what());
        }
        // Also the answer after a caught exception: the host learns of the failure from the error
        // log, not from the return code.
        return S_OK;
    });
}

// ---- IInitDone --------------------------------------------------------------

HRESULT AddInObject::Init(IDispatch* connection) {
    if (connection == nullptr) return E_POINTER;
    if (Methods) return E_UNEXPECTED;  // already initialised
    return Guarded([&] {
        // Built before the object changes, so if this throws, the old state stands and Init can be
        // tried again. It moves into Methods last, because a non-null Methods marks the object as
        // initialised.
        auto table = std::make_unique<T_vk_object>();
        // Taken before the old reference is dropped: the host may pass the same connection again,
        // and releasing first could destroy it.
        connection->AddRef();
        ReleaseOnce(Connection);  // from an earlier Init and Done
        Connection = connection;
        // Each of these four pointers may be null when the host lacks the interface, so every use
        // needs a check, as in ReportError.
        ErrorLog = Ask<IErrorLog>(connection, IID_IErrorLog);
        StatusLine = Ask<IStatusLine>(connection, IID_IStatusLine);
        AsyncEvent = Ask<IAsyncEvent>(connection, IID_IAsyncEvent);
        ExtWndsSupport = Ask<IExtWndsSupport>(connection, IID_IExtWndsSupport);
        Methods = std::move(table);
        return S_OK;
    });
}

HRESULT AddInObject::Done() {
    if (!Methods) return E_UNEXPECTED;
    ReleaseOnce(StatusLine);
    ReleaseOnce(ExtWndsSupport);
    ReleaseOnce(ErrorLog);
    ReleaseOnce(AsyncEvent);
    // Makes later calls that need the table return E_UNEXPECTED and lets Init run again.
    Methods.reset();
    return S_OK;
}

HRESULT AddInObject::GetInfo(SAFEARRAY** info) {
    if (info == nullptr || *info == nullptr) return E_POINTER;
    return Guarded([&] {
        VARIANT version;
        VariantInit(&version);
        version.vt = VT_BSTR;
        version.bstrVal = AllocBstr("2000");
        LONG index = 0;
        const HRESULT hr = SafeArrayPutElement(*info, &index, &version);
        // SafeArrayPutElement stores a copy, so the local string must still be freed, whether or
        // not the call succeeded.
        VariantClear(&version);
        return SUCCEEDED(hr) ? S_OK : hr;
    });
}

// ---- IDispatch --------------------------------------------------------------

HRESULT AddInObject::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }
HRESULT AddInObject::GetTypeInfo(UINT, LCID, void**) { return E_NOTIMPL; }
HRESULT AddInObject::GetIDsOfNames(const IID&, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT AddInObject::Invoke(DISPID, const IID&, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) {
    return E_NOTIMPL;
}

// ---- Errors -----------------------------------------------------------------

void AddInObject::ReportError(const std::string& message) {
    // A missing error log is normal before Init, after Done, or with a host that offers none.
    if (Trim(message).empty() || ErrorLog == nullptr) return;
    EXCEPINFO info{};
    info.wCode = 1006;
    info.scode = E_FAIL;
    info.bstrSource = AllocBstr(kExtensionName);
    info.bstrDescription = AllocBstr(message);
    ErrorLog->AddError(nullptr, &info);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrDescription);
}

}  // namespace quillon
