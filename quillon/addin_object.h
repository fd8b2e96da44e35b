// The add-in object the host creates: it answers ILanguageExtender (the
// table of methods and properties), IInitDone (the connection to the host) and
// IDispatch (not implemented), and reports errors to the host's error log.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "quillon/addin_interfaces.h"
#include "quillon/vk_object.h"

namespace quillon {

class AddInObject final : public ILanguageExtender, public IInitDone, public IDispatch {
public:
    // A new object with one reference, counted by the library's server.
    AddInObject();
    ~AddInObject();
    AddInObject(const AddInObject&) = delete;
    AddInObject& operator=(const AddInObject&) = delete;

    // IUnknown
    HRESULT QueryInterface(const IID& iid, void** object) override;
    platform::ULONG AddRef() override;
    platform::ULONG Release() override;

    // ILanguageExtender
    HRESULT RegisterExtensionAs(BSTR* extensionName) override;
    HRESULT GetNProps(LONG* count) override;
    HRESULT FindProp(BSTR name, LONG* number) override;
    HRESULT GetPropName(LONG number, LONG alias, BSTR* name) override;
    HRESULT GetPropVal(LONG number, VARIANT* value) override;
    HRESULT SetPropVal(LONG number, VARIANT* value) override;
    HRESULT IsPropReadable(LONG number, BOOL* readable) override;
    HRESULT IsPropWritable(LONG number, BOOL* writable) override;
    HRESULT GetNMethods(LONG* count) override;
    HRESULT FindMethod(BSTR name, LONG* number) override;
    HRESULT GetMethodName(LONG number, LONG alias, BSTR* name) override;
    HRESULT GetNParams(LONG method, LONG* count) override;
    HRESULT GetParamDefValue(LONG method, LONG param, VARIANT* value) override;
    HRESULT HasRetVal(LONG method, BOOL* hasValue) override;
    HRESULT CallAsProc(LONG method, SAFEARRAY** params) override;
    HRESULT CallAsFunc(LONG method, VARIANT* result, SAFEARRAY** params) override;

    // IInitDone
    HRESULT Init(IDispatch* connection) override;
    HRESULT Done() override;
    HRESULT GetInfo(SAFEARRAY** info) override;

    // IDispatch: not implemented.
    HRESULT GetTypeInfoCount(platform::UINT* count) override;
    HRESULT GetTypeInfo(platform::UINT index, platform::LCID locale, void** typeInfo) override;
    HRESULT GetIDsOfNames(const IID& iid, platform::LPOLESTR* names, platform::UINT count, platform::LCID locale,
                          platform::DISPID* ids) override;
    HRESULT Invoke(platform::DISPID member, const IID& iid, platform::LCID locale, platform::WORD flags,
                   platform::DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception,
                   platform::UINT* argError) override;

    // Sends the message to the host's error log (code 1006, E_FAIL) unless it
    // is blank; dropped when the host gave no error log.
    void ReportError(const std::string& message);

private:
    // The number of the slot whose Russian or English name equals the host's
    // name (compared in the host's single-byte code page, case sensitive), -1
    // when none.
    LONG FindSlot(BSTR name, bool methods);

    std::atomic<platform::ULONG> references_{1};
    IDispatch* Connection = nullptr;
    IStatusLine* StatusLine = nullptr;
    IExtWndsSupport* ExtWndsSupport = nullptr;
    IErrorLog* ErrorLog = nullptr;
    IAsyncEvent* AsyncEvent = nullptr;
    std::unique_ptr<T_vk_object> Methods;
};

}  // namespace quillon
