/*
 * Implements the strings, variants and arrays that host and library exchange, all on malloc so
 * that either side can free them. Ownership follows the type tag: clearing a variant frees its
 * string, destroys its array or releases its object, while a by-reference variant owns nothing.
 * Copying and clearing recurse between variants and arrays, so nested arrays are handled too.
 * Conversions first reduce the source to a plain number or UTF-8 text, and touch the destination
 * only once that has succeeded.
 */
#include "platform/com/com.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "platform/text/cp1251.h"
#include "platform/text/date_time.h"
#include "platform/text/text.h"

namespace platform {

// ---- GUID -------------------------------------------------------------------

std::string GuidToString(const GUID& g) {
    // The text is always 38 characters, plus the terminator.
    char text[39];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// Checks the whole shape before parsing, because MakeGuid takes exactly 39 characters and throws
// on one that is not a hexadecimal digit. The output is left alone when the text is refused.
bool GuidFromString(std::string_view text, GUID& guid) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
    for (std::size_t i = 1; i < 37; ++i) {
        const char c = text[i];
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    char copy[39];
    std::memcpy(copy, text.data(), 38);
    copy[38] = '\0';
    guid = MakeGuid(copy);
    return true;
}

// ---- Strings ----------------------------------------------------------------

BSTR SysAllocStringLen(LPCOLESTR text, UINT length) {
    // The block holds a 4-byte length, the characters and a terminator. For "ab" that is 4 + 4 + 2
    // = 10 bytes with 4 stored as the length, which counts bytes and leaves out the terminator.
    const std::size_t bytes = std::size_t{length} * sizeof(OLECHAR);
    auto* block = static_cast<char*>(std::malloc(sizeof(std::uint32_t) + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    const auto prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, sizeof prefix);
    // The caller gets a pointer past the prefix, so it must go back through SysFreeString and not
    // straight to free.
    auto* chars = reinterpret_cast<BSTR>(block + sizeof prefix);
    // With no text given, the characters are zeroed and the caller can fill them in.
    if (text != nullptr && length > 0) std::memcpy(chars, text, bytes);
    else if (length > 0) std::memset(chars, 0, bytes);
    chars[length] = u'\0';
    return chars;
}

BSTR SysAllocString(LPCOLESTR text) {
    // Null stays null, whereas an empty text gives an allocated string of length 0.
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != u'\0') ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    // Steps back over the length prefix to the address malloc returned.
    if (text != nullptr) std::free(reinterpret_cast<char*>(text) - sizeof(std::uint32_t));
}

// Reads the stored length and does not search for a terminator, so zeros inside the text count.
// The pointer must come from the allocators above, or the bytes before it mean nothing.
UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<char*>(text) - sizeof bytes, sizeof bytes);
    return bytes / sizeof(OLECHAR);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    std::size_t pos = 0;
    while (pos < utf8.size()) {
        const char32_t c = NextCodePoint(utf8, pos);
        // Code points past the 16-bit range become a surrogate pair: U+1F600 less 0x10000 is
        // 0xF600, whose upper bits give 0xD83D and lower ten bits 0xDE00.
        if (c >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    out.reserve(utf16.size());
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        char32_t c = utf16[i];
        // A high half counts only when a low half follows at once; the bounds check comes first,
        // so a high half at the very end is treated as a lone one.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 && utf16[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (utf16[i + 1] - 0xDC00);
            // The low half has been used up together with the high one.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone half of a pair
        }
        AppendUtf8(out, c);
    }
    return out;
}

// Empty text still gives a real string, so a null result means that memory ran out;
// VariantChangeType relies on this.
BSTR AllocBstr(std::string_view utf8) {
    const std::u16string wide = Utf8ToUtf16(utf8);
    return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
}

std::string BstrToUtf8(LPCOLESTR text) {
    if (text == nullptr) return {};
    return Utf16ToUtf8(std::u16string_view(text));
}

// Takes the length from the caller, so zero characters inside the text are kept.
std::string BstrToUtf8(BSTR text, UINT length) {
    if (text == nullptr) return {};
    return Utf16ToUtf8(std::u16string_view(text, length));
}

// ---- VARIANT ----------------------------------------------------------------

void VariantInit(VARIANT* v) {
    if (v == nullptr) return;
    // Zeroes the value as well as the tag, and does so without freeing, so it must not be used on
    // a variant that still owns something.
    std::memset(v, 0, sizeof *v);
    v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
    if (v == nullptr) return E_INVALIDARG;
    // A by-reference variant only points at someone else's value, so nothing is freed.
    if ((v->vt & VT_BYREF) == 0) {
        if (v->vt & VT_ARRAY) {
            SafeArrayDestroy(v->parray);
        } else {
            switch (v->vt) {
                case VT_BSTR: SysFreeString(v->bstrVal); break;
                case VT_UNKNOWN:
                case VT_DISPATCH:
                    // Serves both object types, since IDispatch derives from IUnknown.
                    if (v->punkVal != nullptr) v->punkVal->Release();
                    break;
                default: break;
            }
        }
    }
    // Emptying it afterwards makes a second clear harmless.
    VariantInit(v);
    return S_OK;
}

namespace {

SAFEARRAY* CopyArray(const SAFEARRAY* src);

// Copies the bits first and then replaces whatever must not be shared. What dest held before is
// not released, so callers pass one that is already cleared or freshly initialised.
HRESULT CopyInto(VARIANT* dest, const VARIANT* src) {
    *dest = *src;
    if (src->vt & VT_BYREF) return S_OK;
    if (src->vt & VT_ARRAY) {
        dest->parray = CopyArray(src->parray);
        // A null source array copies successfully as null; only a copy that came out null from a
        // real array is an error.
        return src->parray == nullptr || dest->parray != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    switch (src->vt) {
        case VT_BSTR:
            // Copying by stored length keeps zeros inside the text, and a null string stays null.
            dest->bstrVal = src->bstrVal == nullptr ? nullptr : SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
            if (src->bstrVal != nullptr && dest->bstrVal == nullptr) {
                VariantInit(dest);
                return E_OUTOFMEMORY;
            }
            break;
        case VT_UNKNOWN:
        case VT_DISPATCH:
            // Both variants now hold the same object, so each needs a reference of its own to
            // release.
            if (src->punkVal != nullptr) src->punkVal->AddRef();
            break;
        default: break;
    }
    return S_OK;
}

// Builds a new vector with the same lower bound and copies the elements one by one through
// CopyInto. The new elements start out empty, so overwriting them loses nothing.
SAFEARRAY* CopyArray(const SAFEARRAY* src) {
    if (src == nullptr || src->cDims != 1 || (src->fFeatures & FADF_VARIANT) == 0) return nullptr;
    SAFEARRAY* out = SafeArrayCreateVector(VT_VARIANT, src->rgsabound[0].lLbound, src->rgsabound[0].cElements);
    if (out == nullptr) return nullptr;
    const auto* from = static_cast<const VARIANT*>(src->pvData);
    auto* to = static_cast<VARIANT*>(out->pvData);
    for (ULONG i = 0; i < src->rgsabound[0].cElements; ++i) CopyInto(&to[i], &from[i]);
    return out;
}

// Number text as a Russian system reads it: blanks around it, an optional sign,
// digits with a comma or a dot before the fraction, an optional exponent.
bool ParseNumber(std::string_view text, double& value) {
    std::string s = Trim(text);
    if (s.empty()) return false;
    // With one separator left, "1,234.5" becomes "1.234.5" and is refused at the second dot.
    for (char& c : s)
        if (c == ',') c = '.';
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    // Digits on either side of the separator are enough: ",5" and "5," pass, a lone "," does not.
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
    }
    if (!digits) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exponent = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, exponent = true;
        // An exponent mark needs digits after it, so "1e" is no number.
        if (!exponent) return false;
    }
    // Anything left over refuses the text. This also keeps out forms that strtod itself would
    // take, such as "0x10" or "inf".
    if (i != s.size()) return false;
    value = std::strtod(s.c_str(), nullptr);
    // A text like "1e999" has the right shape but becomes infinity, and is refused.
    return std::isfinite(value);
}

HRESULT ToInt32(double value, LONG& out) {
    if (!std::isfinite(value)) return DISP_E_OVERFLOW;
    // So 2.5 gives 2 and 3.5 gives 4. The range is checked after rounding: 2147483647.4 still
    // fits, 2147483647.5 does not.
    const double rounded = std::nearbyint(value);  // half to even in the default rounding mode
    if (rounded < std::numeric_limits<LONG>::min() || rounded > std::numeric_limits<LONG>::max()) return DISP_E_OVERFLOW;
    out = static_cast<LONG>(rounded);
    return S_OK;
}

HRESULT ToInt32(const VARIANT& v, LONG& out) {
    // Range check shared by the integer types. Unsigned values are compared as unsigned, since a
    // large 64-bit one would turn negative if made signed first.
    auto whole = [&](auto value) -> HRESULT {
        using T = decltype(value);
        if constexpr (std::is_signed_v<T>) {
            if (value < std::numeric_limits<LONG>::min() || value > std::numeric_limits<LONG>::max())
                return DISP_E_OVERFLOW;
        } else {
            if (value > static_cast<std::uint64_t>(std::numeric_limits<LONG>::max())) return DISP_E_OVERFLOW;
        }
        out = static_cast<LONG>(value);
        return S_OK;
    };
    switch (v.vt) {
        case VT_EMPTY: out = 0; return S_OK;
        case VT_I1: return whole(std::int64_t{v.cVal});
        case VT_UI1: return whole(std::int64_t{v.bVal});
        case VT_I2: return whole(std::int64_t{v.iVal});
        case VT_UI2: return whole(std::int64_t{v.uiVal});
        case VT_I4:
        case VT_INT: return whole(std::int64_t{v.lVal});
        case VT_UI4:
        case VT_UINT: return whole(std::uint64_t{v.ulVal});
        case VT_I8: return whole(v.llVal);
        case VT_UI8: return whole(v.ullVal);
        // The widening to double selects the overload that rounds.
        case VT_R4: return ToInt32(double{v.fltVal}, out);
        case VT_R8:
        case VT_DATE: return ToInt32(v.dblVal, out);
        // Any nonzero boolean counts as true and gives -1, not 1.
        case VT_BOOL: out = v.boolVal != 0 ? -1 : 0; return S_OK;
        case VT_BSTR: {
            double value = 0;
            // Text goes through a double, so "2,5" gives 2 by the same rounding. A null or blank
            // string is no number and gives a type mismatch.
            if (!ParseNumber(BstrToUtf8(v.bstrVal, SysStringLen(v.bstrVal)), value)) return DISP_E_TYPEMISMATCH;
            return ToInt32(value, out);
        }
        default: return DISP_E_TYPEMISMATCH;
    }
}

// Shortest decimal text that reads back as the same value, comma before the
// fraction.
std::string FormatReal(double value, int digits) {
    char text[64];
    // The precision counts significant digits, and trailing zeros are dropped: 2.50 gives "2,5".
    // With 15 digits, 1e15 already switches to the exponent form "1E+15".
    std::snprintf(text, sizeof text, "%.*G", digits, value);
    std::string s = text;
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

HRESULT ToText(const VARIANT& v, std::string& out) {
    switch (v.vt) {
        case VT_EMPTY: out.clear(); return S_OK;
        case VT_BSTR: out = BstrToUtf8(v.bstrVal, SysStringLen(v.bstrVal)); return S_OK;
        case VT_BOOL: out = v.boolVal != 0 ? "-1" : "0"; return S_OK;
        // A float holds about 7 digits; with 15, 0.1f would come out as 0,100000001490116.
        case VT_R4: out = FormatReal(v.fltVal, 7); return S_OK;
        case VT_R8: out = FormatReal(v.dblVal, 15); return S_OK;
        case VT_DATE: {
            // Keeps infinities, NaN and far-off day counts away from the calendar conversion.
            if (!std::isfinite(v.date) || std::fabs(v.date) > 3e6) return DISP_E_OVERFLOW;
            const DateTime when = FromDayCount(v.date);
            // Whole days print as a date alone, day 0 included; a bare fraction such as 0.5 prints
            // as a time alone; 2.25 prints both.
            if (v.date == std::trunc(v.date)) out = FormatDate(when);
            else if (std::trunc(v.date) == 0) out = FormatTime(when);
            else out = FormatDate(when) + " " + FormatTime(when);
            return S_OK;
        }
        // These types are printed directly, because their larger values would overflow on the
        // 32-bit path below.
        case VT_UI4:
        case VT_UINT: out = std::to_string(v.ulVal); return S_OK;
        case VT_UI8: out = std::to_string(v.ullVal); return S_OK;
        case VT_I8: out = std::to_string(v.llVal); return S_OK;
        // The smaller integers go through ToInt32, which also rejects null, objects and arrays.
        default: {
            LONG n = 0;
            const HRESULT hr = ToInt32(v, n);
            if (FAILED(hr)) return hr == DISP_E_OVERFLOW ? hr : DISP_E_TYPEMISMATCH;
            out = std::to_string(n);
            return S_OK;
        }
    }
}

}  // namespace

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    // Without this test, the clear below would free the very value to be copied.
    if (dest == src) return S_OK;
    VariantClear(dest);
    return CopyInto(dest, src);
}

// The result is worked out in locals and dest is cleared only afterwards, which is why dest may be
// src and why a failed conversion leaves dest as it was.
HRESULT VariantChangeType(VARIANT* dest, const VARIANT* src, USHORT /*flags*/, VARTYPE type) {
    if (dest == nullptr || src == nullptr) return E_INVALIDARG;
    VARIANT value;
    VariantInit(&value);
    const VARIANT* from = src;
    if ((src->vt & VT_BYREF) != 0 && (src->vt & VT_ARRAY) == 0) {
        if (src->byref == nullptr) return E_INVALIDARG;
        // A reference to a whole variant is simply followed; its type is then that of the variant
        // it points at.
        if ((src->vt & ~VT_BYREF) == VT_VARIANT) {
            from = src->pvarVal;
        } else {
            value.vt = static_cast<VARTYPE>(src->vt & ~VT_BYREF);
            // Only as many bytes are read as the referenced type has, since the caller's variable
            // may be no larger: 2 for a boolean, 8 for a double or a date. The rest of the value
            // stays zero.
            std::size_t size = 8;
            if (value.vt == VT_BSTR || value.vt == VT_UNKNOWN || value.vt == VT_DISPATCH) size = sizeof(void*);
            else if (value.vt == VT_I1 || value.vt == VT_UI1) size = 1;
            else if (value.vt == VT_I2 || value.vt == VT_UI2 || value.vt == VT_BOOL) size = 2;
            else if (value.vt == VT_I4 || value.vt == VT_UI4 || value.vt == VT_INT || value.vt == VT_UINT ||
                     value.vt == VT_R4 || value.vt == VT_ERROR) size = 4;
            // Members of the union start at the same address, so copying to its start suits
            // whichever type is read later.
            std::memcpy(&value.llVal, src->byref, size);
            from = &value;  // borrowed: never cleared
        }
    }
    switch (type) {
        case VT_I4: {
            LONG n = 0;
            const HRESULT hr = ToInt32(*from, n);
            if (FAILED(hr)) return hr;
            VariantClear(dest);
            dest->vt = VT_I4;
            dest->lVal = n;
            return S_OK;
        }
        case VT_BSTR: {
            std::string text;
            const HRESULT hr = ToText(*from, text);
            if (FAILED(hr)) return hr;
            BSTR b = AllocBstr(text);
            if (b == nullptr) return E_OUTOFMEMORY;
            VariantClear(dest);
            dest->vt = VT_BSTR;
            dest->bstrVal = b;
            return S_OK;
        }
        // Needs no conversion, so it also works for sources that have no text or number form.
        case VT_EMPTY: VariantClear(dest); return S_OK;
        default: return DISP_E_BADVARTYPE;
    }
}

// ---- SAFEARRAY --------------------------------------------------------------

SAFEARRAY* SafeArrayCreateVector(VARTYPE type, LONG lowerBound, ULONG count) {
    // The limit is 16,777,216 elements, which at 16 bytes each comes to 256 MiB.
    if (type != VT_VARIANT || count > (1u << 24)) return nullptr;
    auto* array = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
    if (array == nullptr) return nullptr;
    array->cDims = 1;
    array->fFeatures = FADF_VARIANT;
    array->cbElements = sizeof(VARIANT);
    array->rgsabound[0] = {count, lowerBound};
    // An empty vector still gets room for one element, so a null pointer here can only mean
    // failure.
    array->pvData = std::calloc(count == 0 ? 1 : count, sizeof(VARIANT));
    if (array->pvData == nullptr) {
        std::free(array);
        return nullptr;
    }
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (ULONG i = 0; i < count; ++i) VariantInit(&items[i]);
    return array;
}

// Elements are cleared before their memory goes, which releases strings, objects and nested
// arrays. An array of another shape is refused and left untouched.
HRESULT SafeArrayDestroy(SAFEARRAY* array) {
    if (array == nullptr) return S_OK;
    if (array->cDims != 1 || (array->fFeatures & FADF_VARIANT) == 0) return E_INVALIDARG;
    auto* items = static_cast<VARIANT*>(array->pvData);
    for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) VariantClear(&items[i]);
    std::free(array->pvData);
    std::free(array);
    return S_OK;
}

namespace {

// Turns a caller's index into an element pointer, or null with the reason in hr. With lower bound
// 1 and 3 elements, index 1 is the first, 3 the last, and 0 or 4 a bad index.
VARIANT* Element(SAFEARRAY* array, const LONG* indices, HRESULT& hr) {
    hr = E_INVALIDARG;
    if (array == nullptr || indices == nullptr || array->cDims != 1 || (array->fFeatures & FADF_VARIANT) == 0)
        return nullptr;
    // Computed in 64 bits, because the distance between two 32-bit values may not fit in 32.
    const std::int64_t at = std::int64_t{indices[0]} - array->rgsabound[0].lLbound;
    if (at < 0 || at >= std::int64_t{array->rgsabound[0].cElements}) {
        hr = DISP_E_BADINDEX;
        return nullptr;
    }
    hr = S_OK;
    return static_cast<VARIANT*>(array->pvData) + at;
}

}  // namespace

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* indices, void* out) {
    HRESULT hr = S_OK;
    const VARIANT* item = Element(array, indices, hr);
    if (item == nullptr) return hr;
    if (out == nullptr) return E_INVALIDARG;
    auto* target = static_cast<VARIANT*>(out);
    VariantInit(target);
    // The caller owns this copy and has to clear it.
    return CopyInto(target, item);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* indices, void* value) {
    HRESULT hr = S_OK;
    VARIANT* item = Element(array, indices, hr);
    if (item == nullptr) return hr;
    if (value == nullptr) return E_INVALIDARG;
    // The element's old value is released first, and the caller keeps ownership of the value
    // passed in.
    return VariantCopy(item, static_cast<const VARIANT*>(value));
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    // Dimensions are counted from 1.
    if (dimension != 1 || array->cDims != 1) return DISP_E_BADINDEX;
    *bound = array->rgsabound[0].lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dimension, LONG* bound) {
    if (array == nullptr || bound == nullptr) return E_INVALIDARG;
    if (dimension != 1 || array->cDims != 1) return DISP_E_BADINDEX;
    *bound = static_cast<LONG>(std::int64_t{array->rgsabound[0].lLbound} + array->rgsabound[0].cElements - 1);
    return S_OK;
}

}  // namespace platform
