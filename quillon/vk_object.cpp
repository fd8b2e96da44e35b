/*
 * Answers the host's numbered requests. Property and Method look the slot number up in a table of
 * handlers, and the handler chosen switches on the request code: it fills in the name, the
 * parameter count or the result value, or carries out the call. Before an execute request Params
 * must point to the host's arguments, which the handlers read through the two converting getters.
 * Errors leave as exceptions for the caller to turn into an answer.
 */
#include "quillon/vk_object.h"

#include <stdexcept>

#include "platform/com/beep.h"
#include "quillon/picture_ops.h"

namespace quillon {

using namespace platform;

const T_vk_object::Handler T_vk_object::kProperties[kPropertyCount] = {
    &T_vk_object::PropertyStub, &T_vk_object::PropertyStub, &T_vk_object::PropertyStub, &T_vk_object::PropertyStub};
// The position in the table is the number the host calls by, so reordering the entries would send
// its calls to other methods.
const T_vk_object::Handler T_vk_object::kMethods[kMethodCount] = {
    &T_vk_object::MethResizeImage, &T_vk_object::MethMessageBeep, &T_vk_object::MethAddWaterMark,
    &T_vk_object::MethodStub};

// ResultValue holds a valid empty string from the start, so it can be cleared or replaced at any
// time.
T_vk_object::T_vk_object() {
    VariantInit(&ResultValue);
    ResultValue.vt = VT_BSTR;
    ResultValue.bstrVal = AllocBstr("");
}

// Frees the string held by ResultValue; Params belongs to the host and is left alone.
T_vk_object::~T_vk_object() { VariantClear(&ResultValue); }

void T_vk_object::Property(int number, RequestCode code, std::string& name) {
    if (number < 0 || number >= kPropertyCount) return;
    (this->*kProperties[number])(code, name);
}

// A number outside the table is ignored, leaving name and ParamCount as they were.
void T_vk_object::Method(int number, RequestCode code, std::string& name) {
    if (number < 0 || number >= kMethodCount) return;
    (this->*kMethods[number])(code, name);
}

// The caller owns the returned value and must clear it.
VARIANT T_vk_object::Param(int i) const {
    VARIANT value;
    VariantInit(&value);
    LONG index = i;
    if (Params != nullptr) SafeArrayGetElement(Params, &index, &value);  // a missing element stays empty
    return value;
}

std::string T_vk_object::GetParamAsString(int i) const {
    VARIANT value = Param(i);
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_BSTR);
    std::string text;
    // Only a successful conversion makes bstrVal valid to read.
    if (SUCCEEDED(hr)) text = BstrToUtf8(value.bstrVal, SysStringLen(value.bstrVal));
    // Cleared before the throw below, so a failed conversion leaks nothing. The message counts
    // parameters from 1, the index from 0.
    VariantClear(&value);
    if (FAILED(hr))
        throw std::runtime_error("Параметр номер " + std::to_string(i + 1) + " не может быть преобразован в строку.");
    return text;
}

LONG T_vk_object::GetParamAsInteger(int i) const {
    VARIANT value = Param(i);
    const HRESULT hr = VariantChangeType(&value, &value, 0, VT_I4);
    const LONG number = SUCCEEDED(hr) ? value.lVal : 0;
    VariantClear(&value);
    if (FAILED(hr))
        throw std::runtime_error("Параметр номер " + std::to_string(i + 1) +
                                 " не может быть преобразован в целое число.");
    return number;
}

void T_vk_object::PropertyStub(RequestCode code, std::string& name) {
    switch (code) {
        case srNameRu:
        case srNameEn: name.clear(); break;
        case srGetValue:
            // The old value is released first; overwriting the pointer would leak its string.
            VariantClear(&ResultValue);
            ResultValue.vt = VT_BSTR;
            ResultValue.bstrVal = AllocBstr("");
            break;
        default: break;
    }
}

void T_vk_object::MethResizeImage(RequestCode code, std::string& name) {
    switch (code) {
        case srNameRu: name = "ИзменитьРазмерИзо"; break;
        case srNameEn: name = "ResizeImage"; break;
        case srParamCount: ParamCount = 5; break;
        case srExecute: {
            // All arguments are converted before the work begins, so one of the wrong type raises
            // its error with no file written.
            const std::string folder = GetParamAsString(0);
            const std::string file = GetParamAsString(1);
            const std::string newFile = GetParamAsString(2);
            const LONG width = GetParamAsInteger(3);
            const LONG height = GetParamAsInteger(4);
            ResizePicture(folder, file, newFile, width, height);
            break;
        }
        default: break;
    }
}

void T_vk_object::MethMessageBeep(RequestCode code, std::string& name) {
    switch (code) {
        case srNameRu: name = "Сигнал"; break;
        case srNameEn: name = "MessageBeep"; break;
        case srParamCount: ParamCount = 1; break;
        // The cast keeps the bits, so -1 arrives as 0xFFFFFFFF.
        case srExecute: platform::MessageBeep(static_cast<unsigned>(GetParamAsInteger(0))); break;
        default: break;
    }
}

void T_vk_object::MethAddWaterMark(RequestCode code, std::string& name) {
    switch (code) {
        case srNameRu: name = "ДобВодянойЗнак"; break;
        case srNameEn: name = "AddWaterMark"; break;
        case srParamCount: ParamCount = 5; break;
        case srExecute: {
            const std::string picture = GetParamAsString(0);
            const std::string logo = GetParamAsString(1);
            const LONG position = GetParamAsInteger(2);
            // Keeps the low byte, so opacity is 0 to 255 by wrapping, not clamping: 256 becomes 0
            // and 300 becomes 44.
            const LONG opacity = GetParamAsInteger(3) & 0xFF;
            const LONG size = GetParamAsInteger(4);
            WatermarkPicture(picture, logo, position, opacity, size);
            break;
        }
        default: break;
    }
}

// Reports an empty name and no parameters; executing it does nothing.
void T_vk_object::MethodStub(RequestCode code, std::string& name) {
    if (code == srNameRu || code == srNameEn) name.clear();
    if (code == srParamCount) ParamCount = 0;
}

}  // namespace quillon
