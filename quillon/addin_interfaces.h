// The interfaces between the 1C host and an add-in of the "V7 AddIn 2.0" kind:
// those the add-in object offers (ILanguageExtender, IInitDone) and those of
// the host that it uses (IErrorLog, IStatusLine, IAsyncEvent, IExtWndsSupport).
// Host programs include this header too.
#pragma once

#include "platform/com/com.h"

namespace quillon {

using platform::BOOL;
using platform::BSTR;
using platform::DWORD;
using platform::EXCEPINFO;
using platform::HRESULT;
using platform::IDispatch;
using platform::IID;
using platform::IUnknown;
using platform::LONG;
using platform::LPCOLESTR;
using platform::MakeGuid;
using platform::SAFEARRAY;
using platform::VARIANT;

// The host works by number: FindProp or FindMethod turns a name into one, and the other calls take
// it. The order of the virtual methods fixes their vtable slots, so moving, inserting or removing
// one breaks hosts already built against this header.
struct ILanguageExtender : IUnknown {
    virtual HRESULT RegisterExtensionAs(BSTR* extensionName) = 0;
    virtual HRESULT GetNProps(LONG* count) = 0;
    // AddInObject answers an unknown name with S_FALSE and the number -1. S_FALSE is a success
    // code, so the SUCCEEDED test alone does not tell that the name was found.
    virtual HRESULT FindProp(BSTR name, LONG* number) = 0;
    virtual HRESULT GetPropName(LONG number, LONG alias, BSTR* name) = 0;
    virtual HRESULT GetPropVal(LONG number, VARIANT* value) = 0;
    virtual HRESULT SetPropVal(LONG number, VARIANT* value) = 0;
    virtual HRESULT IsPropReadable(LONG number, BOOL* readable) = 0;
    virtual HRESULT IsPropWritable(LONG number, BOOL* writable) = 0;
    virtual HRESULT GetNMethods(LONG* count) = 0;
    virtual HRESULT FindMethod(BSTR name, LONG* number) = 0;
    virtual HRESULT GetMethodName(LONG number, LONG alias, BSTR* name) = 0;
    virtual HRESULT GetNParams(LONG method, LONG* count) = 0;
    virtual HRESULT GetParamDefValue(LONG method, LONG param, VARIANT* value) = 0;
    virtual HRESULT HasRetVal(LONG method, BOOL* hasValue) = 0;
    virtual HRESULT CallAsProc(LONG method, SAFEARRAY** params) = 0;
    // AddInObject does its work through this call and answers CallAsProc with S_FALSE. The array
    // stays the host's; it is used only until the call returns.
    virtual HRESULT CallAsFunc(LONG method, VARIANT* result, SAFEARRAY** params) = 0;

protected:
    // Protected and not virtual, so nobody can delete through an interface pointer; lifetime goes
    // through Release alone.
    ~ILanguageExtender() = default;
};
inline constexpr IID IID_ILanguageExtender = MakeGuid("{AB634003-F13D-11D0-A459-004095E1DAEA}");

// AddInObject refuses a second Init until Done has run, and refuses Done before Init; after Done a
// new Init is accepted.
struct IInitDone : IUnknown {
    virtual HRESULT Init(IDispatch* connection) = 0;
    virtual HRESULT Done() = 0;
    // The caller supplies the array, and AddInObject stores its version string in element 0.
    virtual HRESULT GetInfo(SAFEARRAY** info) = 0;

protected:
    ~IInitDone() = default;
};
inline constexpr IID IID_IInitDone = MakeGuid("{AB634001-F13D-11D0-A459-004095E1DAEA}");

struct IErrorLog : IUnknown {
    // The strings inside info remain the caller's. AddInObject frees them as soon as the call
    // returns, so an implementation must copy what it keeps.
    virtual HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) = 0;

protected:
    ~IErrorLog() = default;
};
inline constexpr IID IID_IErrorLog = MakeGuid("{3127CA40-446E-11CE-8135-00AA004BB851}");

struct IStatusLine : IUnknown {
    virtual HRESULT SetStatusLine(BSTR text) = 0;
    virtual HRESULT ResetStatusLine() = 0;

protected:
    ~IStatusLine() = default;
};
inline constexpr IID IID_IStatusLine = MakeGuid("{AB634005-F13D-11D0-A459-004095E1DAEA}");

struct IAsyncEvent : IUnknown {
    virtual HRESULT SetEventBufferDepth(LONG depth) = 0;
    virtual HRESULT GetEventBufferDepth(LONG* depth) = 0;
    // As with AddError, the add-in frees all three strings right after the call, so a host that
    // queues events must copy them.
    virtual HRESULT ExternalEvent(BSTR source, BSTR message, BSTR data) = 0;
    virtual HRESULT CleanBuffer() = 0;

protected:
    ~IAsyncEvent() = default;
};
inline constexpr IID IID_IAsyncEvent = MakeGuid("{AB634004-F13D-11D0-A459-004095E1DAEA}");

struct IExtWndsSupport : IUnknown {
    virtual HRESULT GetAppMainFrame(void** window) = 0;
    virtual HRESULT GetAppMDIFrame(void** window) = 0;
    virtual HRESULT CreateAddInWindow(BSTR progId, BSTR windowName, DWORD style, DWORD exStyle, void* rect,
                                      DWORD flags, void** window, IDispatch** control) = 0;

protected:
    ~IExtWndsSupport() = default;
};
inline constexpr IID IID_IExtWndsSupport = MakeGuid("{EFE19EA0-09E4-11D2-A601-008048DA00DE}");

// The add-in's class and the names it is registered under.
inline constexpr platform::CLSID CLSID_Quillon = MakeGuid("{1F4E2D34-6EDC-42C2-9E79-2494E4E29295}");
// Serves both as a key under HKEY_CLASSES_ROOT and as the value of the class's ProgID subkey, so
// registration and removal must use the same text.
inline constexpr const char* kQuillonProgId = "AddIn.Quillon";
inline constexpr const char* kQuillonDescription = "V7 AddIn 2.0";

// The library's four exports.
extern "C" {
using DllGetClassObjectFn = HRESULT (*)(const platform::CLSID& clsid, const IID& iid, void** object);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
}

}  // namespace quillon
