/*
 * Checks the COM-style string, GUID, VARIANT and SAFEARRAY calls against fixed inputs and results.
 * Small builders make tagged values, and tables of cases run them through VariantChangeType, into
 * a new target for integers and in place for strings. Copies are released apart from their source,
 * so the tests also show who owns what.
 */
#include "platform/com/com.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;

TEST(ComStrings, BstrCarriesLengthAndConvertsBothWays) {
    BSTR text = AllocBstr("Привет, мир");
    EXPECT_EQ(SysStringLen(text), 11u);
    EXPECT_EQ(BstrToUtf8(text), "Привет, мир");
    SysFreeString(text);

    const char16_t withZero[] = {u'a', u'\0', u'b'};
    BSTR counted = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(counted), 3u);
    // The stored length carries the conversion past the inner zero. The cast in the next check
    // picks the form without a length, which stops at that zero and gives only "a".
    EXPECT_EQ(BstrToUtf8(counted, SysStringLen(counted)), std::string("a\0b", 3));
    EXPECT_EQ(BstrToUtf8(static_cast<LPCOLESTR>(counted)), "a");
    SysFreeString(counted);

    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(BstrToUtf8(static_cast<LPCOLESTR>(nullptr)), "");
    SysFreeString(nullptr);

    // Characters beyond the first plane travel as surrogate pairs; a lone half
    // becomes U+FFFD.
    EXPECT_EQ(Utf8ToUtf16("\xF0\x9F\x98\x80").size(), 2u);
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
    // The literal is split after \xBD because a hex escape takes every hex digit that follows, and
    // the b would be read as part of it.
    EXPECT_EQ(Utf16ToUtf8(std::u16string{u'a', char16_t(0xD800), u'b'}), "a\xEF\xBF\xBD" "b");
}

TEST(ComGuid, TextRoundTrip) {
    constexpr GUID g = MakeGuid("{1F4E2D34-6EDC-42C2-9E79-2494E4E29295}");
    EXPECT_EQ(g.Data1, 0x1F4E2D34u);
    EXPECT_EQ(g.Data4[7], 0x95);
    EXPECT_EQ(GuidToString(g), "{1F4E2D34-6EDC-42C2-9E79-2494E4E29295}");
    GUID back;
    ASSERT_TRUE(GuidFromString("{1f4e2d34-6edc-42c2-9e79-2494e4e29295}", back));
    EXPECT_TRUE(back == g);
    for (const char* bad : {"", "1F4E2D34-6EDC-42C2-9E79-2494E4E29295", "{1F4E2D34-6EDC-42C2-9E79-2494E4E2929G}",
                            "{1F4E2D34+6EDC-42C2-9E79-2494E4E29295}"})
        EXPECT_FALSE(GuidFromString(bad, back)) << bad;
}

VARIANT Make(VARTYPE vt) {
    VARIANT v;
    VariantInit(&v);
    v.vt = vt;
    return v;
}
// The result owns a new BSTR, so whoever takes it must pass it to VariantClear.
VARIANT Text(const char* utf8) {
    VARIANT v = Make(VT_BSTR);
    v.bstrVal = AllocBstr(utf8);
    return v;
}
VARIANT Real(double d) {
    VARIANT v = Make(VT_R8);
    v.dblVal = d;
    return v;
}

struct IntCase {
    const char* what;
    VARIANT value;
    HRESULT hr;
    LONG expected;
};

TEST(ComVariant, ToInteger) {
    VARIANT i2 = Make(VT_I2);
    i2.iVal = -5;
    VARIANT yes = Make(VT_BOOL);
    yes.boolVal = VARIANT_TRUE;
    VARIANT big = Make(VT_UI4);
    big.ulVal = 0xFFFFFFFFu;
    LONG referenced = 77;
    VARIANT byRef = Make(VT_I4 | VT_BYREF);
    byRef.byref = &referenced;
    // Halves round to the even neighbour, in text too: 2.5 gives 2, 3.5 gives 4 and "-1.5" gives
    // -2. Text may have blanks around it but must be a number as a whole. 3e9 and 4294967295
    // exceed the largest LONG, 2147483647, and overflow instead of wrapping.
    IntCase cases[] = {
        {"empty", Make(VT_EMPTY), S_OK, 0},
        {"short", i2, S_OK, -5},
        {"true", yes, S_OK, -1},
        {"2.5 to even", Real(2.5), S_OK, 2},
        {"3.5 to even", Real(3.5), S_OK, 4},
        {"-2.5 to even", Real(-2.5), S_OK, -2},
        {"text with blanks", Text(" 42 "), S_OK, 42},
        {"comma fraction", Text("12,6"), S_OK, 13},
        {"dot fraction", Text("-1.5"), S_OK, -2},
        {"letters", Text("abc"), DISP_E_TYPEMISMATCH, 0},
        {"empty text", Text(""), DISP_E_TYPEMISMATCH, 0},
        {"digits then letters", Text("12px"), DISP_E_TYPEMISMATCH, 0},
        {"null", Make(VT_NULL), DISP_E_TYPEMISMATCH, 0},
        {"object", Make(VT_DISPATCH), DISP_E_TYPEMISMATCH, 0},
        {"too big real", Real(3e9), DISP_E_OVERFLOW, 0},
        {"too big text", Text("99999999999"), DISP_E_OVERFLOW, 0},
        {"too big unsigned", big, DISP_E_OVERFLOW, 0},
        {"by reference", byRef, S_OK, 77},
    };
    for (IntCase& c : cases) {
        VARIANT out = Make(VT_EMPTY);
        EXPECT_EQ(VariantChangeType(&out, &c.value, 0, VT_I4), c.hr) << c.what;
        if (c.hr == S_OK) {
            EXPECT_EQ(out.vt, VT_I4) << c.what;
            EXPECT_EQ(out.lVal, c.expected) << c.what;
        }
        VariantClear(&out);
        // The by-reference case only borrows the local variable referenced, so there is nothing to
        // free; the text cases own their strings.
        if ((c.value.vt & VT_BYREF) == 0) VariantClear(&c.value);
    }
}

TEST(ComVariant, ToStringInPlace) {
    VARIANT i4 = Make(VT_I4);
    i4.lVal = -7;
    VARIANT yes = Make(VT_BOOL);
    yes.boolVal = VARIANT_TRUE;
    VARIANT date = Make(VT_DATE);
    // A date counts days from 30 December 1899, with the time as the fraction: 45000 is 15 March
    // 2023 and .5 is noon. A whole number of days prints no time.
    date.date = 45000.5;
    VARIANT day = Make(VT_DATE);
    day.date = 45000;
    struct Case {
        VARIANT value;
        HRESULT hr;
        const char* expected;
    } cases[] = {
        {Make(VT_EMPTY), S_OK, ""},        {i4, S_OK, "-7"},
        {Real(1.5), S_OK, "1,5"},          {Real(100), S_OK, "100"},
        {yes, S_OK, "-1"},                 {date, S_OK, "15.03.2023 12:00:00"},
        {day, S_OK, "15.03.2023"},         {Text("путь/к/файлу"), S_OK, "путь/к/файлу"},
        {Make(VT_NULL), DISP_E_TYPEMISMATCH, ""}, {Make(VT_UNKNOWN), DISP_E_TYPEMISMATCH, ""},
    };
    for (Case& c : cases) {
        // In place, as the add-in converts its parameters.
        EXPECT_EQ(VariantChangeType(&c.value, &c.value, 0, VT_BSTR), c.hr) << c.expected;
        if (c.hr == S_OK) {
            EXPECT_EQ(c.value.vt, VT_BSTR);
            EXPECT_EQ(BstrToUtf8(c.value.bstrVal, SysStringLen(c.value.bstrVal)), c.expected);
        }
        VariantClear(&c.value);
    }
}

// An object that counts its references.
struct Counted final : IUnknown {
    // Starts at 1 for the test's own hold. Release never deletes, so the object can live on the
    // stack and its count can be read after the last VariantClear.
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
};

TEST(ComVariant, CopyAndClearOwnWhatTheyHold) {
    VARIANT a = Text("abc");
    VARIANT b = Make(VT_EMPTY);
    ASSERT_EQ(VariantCopy(&b, &a), S_OK);
    // Different pointers show that the text itself was copied; with a shared BSTR the two clears
    // below would free it twice.
    EXPECT_NE(a.bstrVal, b.bstrVal);
    EXPECT_EQ(BstrToUtf8(b.bstrVal), "abc");
    VariantClear(&a);
    VariantClear(&b);
    EXPECT_EQ(b.vt, VT_EMPTY);

    Counted object;
    VARIANT u = Make(VT_UNKNOWN);
    u.punkVal = &object;
    // The reference that u holds. The count goes from 1 to 2 here and to 3 with the copy, and each
    // VariantClear takes one off, back to 1.
    object.AddRef();
    VARIANT copy = Make(VT_EMPTY);
    VariantCopy(&copy, &u);
    EXPECT_EQ(object.refs, 3u);
    VariantClear(&copy);
    VariantClear(&u);
    EXPECT_EQ(object.refs, 1u);
}

TEST(ComSafeArray, OneDimensionOfVariants) {
    EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 3), nullptr);
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, 0, 3);
    ASSERT_NE(array, nullptr);
    LONG lower = -1, upper = -1;
    EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 2);

    VARIANT value = Text("элемент");
    LONG index = 1;
    EXPECT_EQ(SafeArrayPutElement(array, &index, &value), S_OK);
    VariantClear(&value);  // the array holds its own copy
    // Goes in without VariantInit, so SafeArrayGetElement has to treat it as output only. It is
    // cleared before the next use because it then owns a copy of the string.
    VARIANT got;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &got), S_OK);
    EXPECT_EQ(BstrToUtf8(got.bstrVal), "элемент");
    VariantClear(&got);

    index = 0;
    EXPECT_EQ(SafeArrayGetElement(array, &index, &got), S_OK);
    EXPECT_EQ(got.vt, VT_EMPTY);
    for (LONG bad : {-1, 3}) {
        index = bad;
        EXPECT_EQ(SafeArrayGetElement(array, &index, &got), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(array, &index, &got), DISP_E_BADINDEX);
    }
    // Dimensions count from 1, so 2 is past the only one.
    EXPECT_EQ(SafeArrayGetLBound(array, 2, &lower), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(array), S_OK);  // frees the string inside
}

}  // namespace
