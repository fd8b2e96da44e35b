// Loads libquillon.so the way the 1C host does: registration, lookup of the
// library by its ProgID in the registry, dlopen, the class factory, Init with
// the host's own interfaces, and calls by method name.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/imaging/imaging.h"
#include "platform/com/registry.h"
#include "quillon/addin_interfaces.h"
#include "tests/support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace platform;
using namespace quillon;
using testsupport::TempDir;

// ---- The host's objects -----------------------------------------------------

// Reference counting shared by the host's fakes; they live on the test's stack
// and are never deleted by a release.
struct HostObject {
    // The count starts at 1 for the test's own hold, so a fake that reads 1 again has had back
    // every reference the add-in took. Nothing is destroyed at 0.
    ULONG refs = 1;
};

// Serves as the host's error log: AddError stores one Entry per report, and the tests read entries
// for the number, order and wording of the add-in's errors.
struct RecordingErrorLog final : IErrorLog {
    struct Entry {
        std::string source, description;
        WORD code;
        SCODE scode;
        bool propertyNameGiven;
    };
    HostObject counter;
    std::vector<Entry> entries;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        // A refusal leaves *object unwritten here, while Connection::QueryInterface nulls it
        // first.
        if (!(iid == IID_IUnknown || iid == IID_IErrorLog)) return E_NOINTERFACE;
        *object = static_cast<IErrorLog*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++counter.refs; }
    ULONG Release() override { return --counter.refs; }
    HRESULT AddError(LPCOLESTR propertyName, EXCEPINFO* info) override {
        // The strings are copied into UTF-8 at once, so an Entry stays readable after the caller
        // disposes of its EXCEPINFO. The BSTRs are only read and not freed here. Of the property
        // name, only its presence is kept.
        entries.push_back({BstrToUtf8(static_cast<LPCOLESTR>(info->bstrSource)),
                           BstrToUtf8(static_cast<LPCOLESTR>(info->bstrDescription)), info->wCode, info->scode,
                           propertyName != nullptr});
        return S_OK;
    }
};

struct RecordingEvents final : IAsyncEvent {
    HostObject counter;
    int events = 0;
    // Refuses every interface, IUnknown included, so the events object can be reached only through
    // Connection. QuietStatusLine answers in the same way.
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++counter.refs; }
    ULONG Release() override { return --counter.refs; }
    HRESULT SetEventBufferDepth(LONG) override { return S_OK; }
    HRESULT GetEventBufferDepth(LONG*) override { return S_OK; }
    // The comma expression counts the event first and then answers S_OK; SetStatusLine and
    // ResetStatusLine count their calls likewise. The tests use these totals to show that no
    // events or status texts were sent.
    HRESULT ExternalEvent(BSTR, BSTR, BSTR) override { return ++events, S_OK; }
    HRESULT CleanBuffer() override { return S_OK; }
};

struct QuietStatusLine final : IStatusLine {
    HostObject counter;
    int calls = 0;
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++counter.refs; }
    ULONG Release() override { return --counter.refs; }
    HRESULT SetStatusLine(BSTR) override { return ++calls, S_OK; }
    HRESULT ResetStatusLine() override { return ++calls, S_OK; }
};

// The connection the host hands to Init: gives the error log, the status line
// and the events, and no window support.
struct Connection final : IDispatch {
    HostObject counter;
    RecordingErrorLog* log = nullptr;
    RecordingEvents* events = nullptr;
    QuietStatusLine* status = nullptr;
    HRESULT QueryInterface(REFIID iid, void** object) override {
        *object = nullptr;
        // A known interface whose field is still null ends up like an unknown one: found stays
        // null and the answer is E_NOINTERFACE. A Connection can therefore stand for a host
        // without a log, events or status line.
        IUnknown* found = nullptr;
        if (iid == IID_IErrorLog) found = log;
        else if (iid == IID_IAsyncEvent) found = events;
        else if (iid == IID_IStatusLine) found = status;
        else if (iid == IID_IUnknown || iid == platform::IID_IDispatch) found = this;
        if (found == nullptr) return E_NOINTERFACE;
        // The reference is taken on the object handed out, not on the connection, so each fake's
        // own counter shows how long the add-in holds it.
        found->AddRef();
        *object = found;
        return S_OK;
    }
    ULONG AddRef() override { return ++counter.refs; }
    ULONG Release() override { return --counter.refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
        return E_NOTIMPL;
    }
};

// ---- Helpers ----------------------------------------------------------------

struct Bstr {
    // Owned by this object and freed once in the destructor. Pass value on, but do not copy the
    // struct, since both copies would free the same string.
    BSTR value;
    explicit Bstr(const char* utf8) : value(AllocBstr(utf8)) {}
    ~Bstr() { SysFreeString(value); }
};

// The returned VARIANT owns its string. Params clears the values it is given; a caller that uses
// the value in another way must call VariantClear itself.
VARIANT Text(const std::string& utf8) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = AllocBstr(utf8);
    return v;
}
VARIANT Int(LONG n) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = n;
    return v;
}

// A parameter array as the host builds it, destroyed with the object.
struct Params {
    SAFEARRAY* array;
    explicit Params(std::vector<VARIANT> values) {
        // An empty list still makes an array, with no elements. That is a different input from
        // passing no array at all, and ParameterErrorsReachTheErrorLog uses both.
        array = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(values.size()));
        for (LONG i = 0; i < static_cast<LONG>(values.size()); ++i) {
            // The array stores its own copy of the VARIANT, string included, so the original is
            // cleared right after; otherwise the strings made by Text would leak.
            SafeArrayPutElement(array, &i, &values[i]);
            VariantClear(&values[i]);
        }
    }
    ~Params() { SafeArrayDestroy(array); }
};

// Returns what the command writes to standard output, or an empty string if the pipe cannot be
// opened. The exit status is dropped, so callers must expect some definite text in the output to
// notice a command that failed.
std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

const std::string kClassKey = "HKEY_CLASSES_ROOT\\CLSID\\{1F4E2D34-6EDC-42C2-9E79-2494E4E29295}";

// An animated GIF written byte by byte: `frames` frames on a width x height
// screen, frame i painting a block x block square in the bottom right corner
// red (i even) or blue (i odd) over the frames before, each shown 40 ms, with
// the repeat count `repeats`. (Decoders take a screen above 2048 on a side
// from the frames' extent, which the corner gives.) The pixels are stored in
// the plainest LZW form: a clear code before every 100 codes, so that each
// code is one byte.
std::string BlockAnimation(int width, int height, int frames, int block, int repeats) {
    std::string gif = "GIF89a";
    // Writes 16 bits with the low byte first, as GIF wants: 1000 is 0x03E8 and goes out as E8 03.
    // Values above 65535 would lose their upper bits.
    const auto word = [&gif](int value) {
        gif += static_cast<char>(value & 0xFF);
        gif += static_cast<char>((value >> 8) & 0xFF);
    };
    word(width);
    word(height);
    gif += '\xF6';  // a colour table of 128 entries follows
    // The background index and the aspect ratio, both zero. The length is given explicitly because
    // a literal appended as a C string would stop at its first zero byte.
    gif += std::string(2, '\0');
    // Three bytes per entry, all black to begin with. Entry 1 starts at byte 3, its red component;
    // entry 2 covers bytes 6 to 8, so byte 8 is its blue one.
    std::string colours(128 * 3, '\0');
    colours[3] = '\xFF';  // 1: red
    colours[8] = '\xFF';  // 2: blue
    gif += colours;
    // This literal holds no zero byte, so appending it as a C string keeps all of it. The repeat
    // count and the closing zero are added separately because they do contain zeros.
    gif += "\x21\xFF\x0BNETSCAPE2.0\x03\x01";
    word(repeats);
    gif += '\0';
    for (int i = 0; i < frames; ++i) {
        gif += std::string("\x21\xF9\x04\x04", 4);  // drawn over the frames before
        word(4);                                      // 40 ms
        gif += std::string(2, '\0');
        gif += '\x2C';
        // The offset puts the block against the right and bottom edges: a block of 100 on a 1000 x
        // 1000 screen starts at (900, 900) and ends exactly at the screen's corner.
        word(width - block);
        word(height - block);
        word(block);
        word(block);
        gif += '\0';
        std::string codes;
        // With 7-bit pixels the clear code is 128, the end code 129 and the first free table entry
        // 130. A run of 100 codes adds 99 entries, up to 228, so the table stays below 256 and the
        // codes stay 8 bits wide. Much longer runs would widen the codes and break the one-byte
        // form.
        for (int left = block * block; left > 0; left -= 100) {
            codes += '\x80';  // clear
            codes += std::string(static_cast<std::size_t>(std::min(left, 100)), static_cast<char>(1 + i % 2));
        }
        codes += '\x81';  // end
        gif += '\x07';     // 7-bit pixels, 8-bit codes
        // A GIF data block has a one-byte length, hence at most 255 bytes each. A 100 x 100 block
        // gives 10000 pixels, 100 clear codes and the end code, 10101 bytes: 39 full parts and one
        // of 156. The zero after the loop ends the list.
        for (std::size_t at = 0; at < codes.size(); at += 255) {
            const std::string part = codes.substr(at, 255);
            gif += static_cast<char>(part.size());
            gif += part;
        }
        gif += '\0';
    }
    gif += '\x3B';
    return gif;
}

// The library, loaded from where the registry says.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_DATA_HOME", dataHome_.path().c_str(), 1);
        // XDG_DATA_HOME is set before the load, so the library's registry file falls into this
        // test's temporary folder and not the user's. RTLD_NOW makes an unresolved symbol fail
        // here instead of in the middle of a test.
        library_ = ::dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << ::dlerror();
        getClassObject_ = reinterpret_cast<DllGetClassObjectFn>(::dlsym(library_, "DllGetClassObject"));
        canUnloadNow_ = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(library_, "DllCanUnloadNow"));
        register_ = reinterpret_cast<DllRegisterServerFn>(::dlsym(library_, "DllRegisterServer"));
        unregister_ = reinterpret_cast<DllUnregisterServerFn>(::dlsym(library_, "DllUnregisterServer"));
        ASSERT_TRUE(getClassObject_ && canUnloadNow_ && register_ && unregister_);
    }
    void TearDown() override {
        // TearDown runs even when SetUp stopped at a failed assertion, so the handle may still be
        // null.
        if (library_ != nullptr) ::dlclose(library_);
        ::unsetenv("XDG_DATA_HOME");
    }

    fs::path RegistryFile() const { return dataHome_ / "OrvalisKit" / "registry.ini"; }

    // Creates the add-in object through the registry and the class factory, as
    // the host does for "AddIn.Quillon".
    ILanguageExtender* CreateByProgId() {
        // Needs register_() to have succeeded: the ProgID leads to the CLSID, and the CLSID to the
        // library's path, each read from the file. A missing key at either step gives nullptr.
        Registry registry(RegistryFile());
        const auto clsidText = registry.DefaultValue("HKEY_CLASSES_ROOT\\AddIn.Quillon\\Clsid");
        CLSID clsid;
        if (!clsidText || !GuidFromString(*clsidText, clsid)) return nullptr;
        const auto path = registry.DefaultValue("HKEY_CLASSES_ROOT\\CLSID\\" + *clsidText + "\\InprocServer32");
        if (!path) return nullptr;
        // RTLD_NOLOAD loads nothing: it returns a handle only if that path is already in the
        // process. Comparing it with library_ proves that the registered path leads to the very
        // library under test.
        void* loaded = ::dlopen(path->c_str(), RTLD_NOW | RTLD_NOLOAD);  // the same library, already loaded
        if (loaded != library_) return nullptr;
        ::dlclose(loaded);
        // The handle still works after the dlclose, which gave back only the reference taken by
        // RTLD_NOLOAD; the one from SetUp keeps the library loaded.
        auto get = reinterpret_cast<DllGetClassObjectFn>(::dlsym(loaded, "DllGetClassObject"));
        IClassFactory* factory = nullptr;
        if (get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) return nullptr;
        ILanguageExtender* object = nullptr;
        // The result code is not examined, so callers must check the returned pointer for null, as
        // AddInSession::SetUp does. The factory is released straight after, and the object has to
        // live on without it.
        factory->CreateInstance(nullptr, IID_ILanguageExtender, reinterpret_cast<void**>(&object));
        factory->Release();
        return object;
    }

    TempDir dataHome_;
    void* library_ = nullptr;
    DllGetClassObjectFn getClassObject_ = nullptr;
    DllCanUnloadNowFn canUnloadNow_ = nullptr;
    DllRegisterServerFn register_ = nullptr;
    DllUnregisterServerFn unregister_ = nullptr;
};

TEST_F(HostTest, ExportsExactlyTheFourFunctionsAndLinksNoQt) {
    std::set<std::string> exported;
    const std::string symbols = RunCommand(std::string("nm -D --defined-only ") + QUILLON_LIBRARY);
    std::size_t start = 0;
    while (start < symbols.size()) {
        const std::size_t end = symbols.find('\n', start);
        const std::string line = symbols.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An nm line ends with the symbol's name, after the address and the type letter, so the
        // text behind the last space is the name. A line without a space is passed over.
        const std::size_t last = line.rfind(' ');
        if (last != std::string::npos) exported.insert(line.substr(last + 1));
        // Without this break, a last line with no newline would set start to npos + 1, which wraps
        // to 0, and the loop would begin again for ever.
        if (end == std::string::npos) break;
        start = end + 1;
    }
    EXPECT_EQ(exported, (std::set<std::string>{"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                                               "DllUnregisterServer"}));
    const std::string needed = RunCommand(std::string("ldd ") + QUILLON_LIBRARY);
    // This check also guards the next one: if ldd failed and printed nothing, the search for Qt
    // would find nothing and pass, but this line would not.
    EXPECT_NE(needed.find("libvips"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("Qt"), std::string::npos) << needed;
}

TEST_F(HostTest, RegistersFiveKeysAndUnregistersThem) {
    ASSERT_EQ(register_(), S_OK);
    Registry registry(RegistryFile());
    const std::string lib = fs::canonical(QUILLON_LIBRARY).string();
    const std::pair<std::string, std::string> expected[] = {
        {kClassKey, "V7 AddIn 2.0"},
        {kClassKey + "\\InprocServer32", lib},
        {"HKEY_CLASSES_ROOT\\AddIn.Quillon", "V7 AddIn 2.0"},
        {"HKEY_CLASSES_ROOT\\AddIn.Quillon\\Clsid", "{1F4E2D34-6EDC-42C2-9E79-2494E4E29295}"},
        {kClassKey + "\\ProgID", "AddIn.Quillon"},
    };
    // The count together with the five values below shows that registration writes these keys and
    // no others.
    EXPECT_EQ(registry.Keys().size(), 5u);
    for (const auto& [key, value] : expected) EXPECT_EQ(registry.DefaultValue(key), value) << key;

    // A key of someone else's survives; ours go, and going again is no error.
    registry.SetDefaultValue("HKEY_CLASSES_ROOT\\Other", "x");
    EXPECT_EQ(unregister_(), S_OK);
    // The file is opened anew, so the check reads what the library left on disk and does not
    // depend on what the earlier Registry object holds.
    EXPECT_EQ(Registry(RegistryFile()).Keys(), std::vector<std::string>{"HKEY_CLASSES_ROOT\\Other"});
    EXPECT_EQ(unregister_(), S_OK);
}

TEST_F(HostTest, RegistryThatCannotBeWrittenAnswersFail) {
    // A folder at the file's path cannot be opened for writing even by root, whom permission bits
    // would not stop, so the failure does not depend on who runs the test.
    fs::create_directories(RegistryFile());  // a folder where the file should be
    EXPECT_EQ(register_(), E_FAIL);
    EXPECT_EQ(unregister_(), E_FAIL);
}

TEST_F(HostTest, FactoryAndReferenceCounts) {
    IClassFactory* factory = nullptr;
    const CLSID other = MakeGuid("{00000000-0000-0000-0000-000000000001}");
    EXPECT_EQ(getClassObject_(other, IID_IClassFactory, reinterpret_cast<void**>(&factory)), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(factory, nullptr);
    EXPECT_EQ(getClassObject_(CLSID_Quillon, IID_IClassFactory, nullptr), E_POINTER);
    ASSERT_EQ(getClassObject_(CLSID_Quillon, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the host holds the factory

    void* object = nullptr;
    // The outer pointer only has to be non-null. It is the address of a local variable and not a
    // real IUnknown, so the factory must refuse it without calling through it.
    EXPECT_EQ(factory->CreateInstance(reinterpret_cast<IUnknown*>(&factory), IID_IInitDone, &object),
              CLASS_E_NOAGGREGATION);
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IInitDone, &object), S_OK);
    // A cast from void* is valid only to the interface that was asked for, here IInitDone; the
    // object's other interfaces must come from QueryInterface.
    auto* initDone = static_cast<IInitDone*>(object);
    ILanguageExtender* extender = nullptr;
    ASSERT_EQ(initDone->QueryInterface(IID_ILanguageExtender, reinterpret_cast<void**>(&extender)), S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(initDone->QueryInterface(platform::IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);
    UINT count = 0;
    EXPECT_EQ(dispatch->GetTypeInfoCount(&count), E_NOTIMPL);
    EXPECT_EQ(dispatch->Invoke(0, IID_IUnknown, 0, 0, nullptr, nullptr, nullptr, nullptr), E_NOTIMPL);
    // Starts as a non-null value so that the null check below proves QueryInterface wrote the
    // pointer when it refused.
    void* none = reinterpret_cast<void*>(1);
    EXPECT_EQ(initDone->QueryInterface(IID_IClassFactory, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);

    factory->LockServer(1);
    factory->Release();
    // All three interfaces share one count: creation made it 1 and the two QueryInterface calls 3,
    // so the releases answer 2, 1 and 0.
    EXPECT_EQ(dispatch->Release(), 2u);
    EXPECT_EQ(extender->Release(), 1u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the object lives
    EXPECT_EQ(initDone->Release(), 0u);
    EXPECT_EQ(canUnloadNow_(), S_FALSE);  // the server is locked
    // The lock belongs to the server and not to the factory released above, so a newly fetched
    // factory can lift it. Only with no object, no factory and no lock left does the library agree
    // to unload.
    ASSERT_EQ(getClassObject_(CLSID_Quillon, IID_IClassFactory, reinterpret_cast<void**>(&factory)), S_OK);
    factory->LockServer(0);
    factory->Release();
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

// The host's session with one add-in object.
class AddInSession : public HostTest {
protected:
    void SetUp() override {
        // The base part comes first because it finds register_ and sets where the registry lies.
        // Init is left to each test, since the refusal of calls made before it is tested too.
        HostTest::SetUp();
        ASSERT_EQ(register_(), S_OK);
        extender_ = CreateByProgId();
        ASSERT_NE(extender_, nullptr);
        ASSERT_EQ(extender_->QueryInterface(IID_IInitDone, reinterpret_cast<void**>(&initDone_)), S_OK);
        connection_.log = &log_;
        connection_.events = &events_;
        connection_.status = &status_;
    }
    void TearDown() override {
        // Both references go before the base class closes the library, because Release runs code
        // inside it. A test that released them itself must null the pointers, or they would be
        // released twice.
        if (initDone_ != nullptr) initDone_->Release();
        if (extender_ != nullptr) extender_->Release();
        HostTest::TearDown();
    }

    LONG Find(const char* name, HRESULT* hr = nullptr) {
        Bstr text(name);
        // 99 is no method's number, so a FindMethod that failed to write its output would show up
        // in a comparison with -1 or a real number.
        LONG number = 99;
        const HRESULT answer = extender_->FindMethod(text.value, &number);
        if (hr != nullptr) *hr = answer;
        return number;
    }

    // Calls a method by its number; returns the answer, the result in *result.
    HRESULT Call(LONG method, std::vector<VARIANT> params, VARIANT* result) {
        Params array(std::move(params));
        // Sets the VARIANT to empty without freeing anything, so callers may pass an uninitialised
        // one. A result that owned a string would have to be cleared before the same variable is
        // used again.
        VariantInit(result);
        return extender_->CallAsFunc(method, result, &array.array);
    }

    ILanguageExtender* extender_ = nullptr;
    IInitDone* initDone_ = nullptr;
    // These fakes are members of the fixture and are destroyed after TearDown, so they are still
    // alive when the add-in object lets go of its last references to them.
    RecordingErrorLog log_;
    RecordingEvents events_;
    QuietStatusLine status_;
    Connection connection_;
};

TEST_F(AddInSession, CallsBeforeInitAndAfterDoneAreRefused) {
    LONG number = 0;
    Bstr name("ResizeImage");
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(extender_->FindMethod(name.value, &number), E_UNEXPECTED);
    EXPECT_EQ(extender_->CallAsFunc(0, &result, nullptr), E_UNEXPECTED);
    EXPECT_EQ(initDone_->Done(), E_UNEXPECTED);
    // A refused Init must leave the object as it was: the valid Init that follows still has to
    // succeed, and only the one after that is a second call.
    EXPECT_EQ(initDone_->Init(nullptr), E_POINTER);

    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    EXPECT_EQ(initDone_->Init(&connection_), E_UNEXPECTED);
    EXPECT_EQ(extender_->FindMethod(name.value, nullptr), E_POINTER);
    EXPECT_EQ(extender_->CallAsFunc(0, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(extender_->GetNProps(nullptr), E_POINTER);
    EXPECT_EQ(extender_->RegisterExtensionAs(nullptr), E_POINTER);
    ASSERT_EQ(initDone_->Done(), S_OK);
    EXPECT_EQ(extender_->FindMethod(name.value, &number), E_UNEXPECTED);
    EXPECT_EQ(extender_->CallAsFunc(0, &result, nullptr), E_UNEXPECTED);
}

TEST_F(AddInSession, NamesCountsAndProperties) {
    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    SAFEARRAY* info = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    ASSERT_EQ(initDone_->GetInfo(&info), S_OK);
    LONG zero = 0;
    VARIANT version;
    SafeArrayGetElement(info, &zero, &version);
    EXPECT_EQ(version.vt, VT_BSTR);
    EXPECT_EQ(BstrToUtf8(version.bstrVal), "2000");
    // The element read is a copy with its own string, so it is freed here in addition to the
    // array.
    VariantClear(&version);
    SafeArrayDestroy(info);

    BSTR extension = nullptr;
    ASSERT_EQ(extender_->RegisterExtensionAs(&extension), S_OK);
    EXPECT_EQ(BstrToUtf8(extension), "Quillon");
    SysFreeString(extension);

    // The Russian and English names of a method share one number, and letter case matters. The
    // empty name is found as number 3, the fourth method, which takes no parameters; it accounts
    // for the count of 4 checked below.
    struct Lookup {
        const char* name;
        LONG number;
        HRESULT hr;
    } lookups[] = {
        {"ResizeImage", 0, S_OK},          {"ИзменитьРазмерИзо", 0, S_OK}, {"Сигнал", 1, S_OK},
        {"MessageBeep", 1, S_OK},          {"AddWaterMark", 2, S_OK},      {"ДобВодянойЗнак", 2, S_OK},
        {"resizeimage", -1, S_FALSE},      {"сигнал", -1, S_FALSE},        {"", 3, S_OK},
    };
    for (const Lookup& l : lookups) {
        HRESULT hr = E_FAIL;
        EXPECT_EQ(Find(l.name, &hr), l.number) << l.name;
        EXPECT_EQ(hr, l.hr) << l.name;
    }
    LONG number = 99;
    Bstr some("Размер"), empty("");
    EXPECT_EQ(extender_->FindProp(some.value, &number), S_FALSE);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(extender_->FindProp(empty.value, &number), S_OK);
    EXPECT_EQ(number, 0);

    LONG count = 0;
    EXPECT_EQ(extender_->GetNProps(&count), S_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(extender_->GetNMethods(&count), S_OK);
    EXPECT_EQ(count, 4);
    // Numbers outside the table, 7 and -1, are no error: the answer is S_OK with a count of 0.
    const std::pair<LONG, LONG> params[] = {{0, 5}, {1, 1}, {2, 5}, {3, 0}, {7, 0}, {-1, 0}};
    for (const auto& [method, expected] : params) {
        EXPECT_EQ(extender_->GetNParams(method, &count), S_OK);
        EXPECT_EQ(count, expected) << method;
    }
    BOOL flag = 42;
    EXPECT_EQ(extender_->HasRetVal(0, &flag), S_OK);
    EXPECT_EQ(flag, 1);
    flag = 42;
    EXPECT_EQ(extender_->IsPropReadable(0, &flag), S_OK);
    EXPECT_EQ(flag, 42);  // left as the host set it
    BSTR methodName = nullptr;
    EXPECT_EQ(extender_->GetMethodName(0, 0, &methodName), S_OK);
    EXPECT_EQ(SysStringLen(methodName), 0u);
    SysFreeString(methodName);

    // Holds a number beforehand, so VT_EMPTY afterwards shows that the method really overwrote it.
    // An integer owns no memory, so nothing leaks by that.
    VARIANT value = Int(5);
    EXPECT_EQ(extender_->GetParamDefValue(0, 0, &value), S_OK);
    EXPECT_EQ(value.vt, VT_EMPTY);
    EXPECT_EQ(extender_->GetPropVal(2, &value), S_OK);
    EXPECT_EQ(value.vt, VT_BSTR);
    EXPECT_EQ(SysStringLen(value.bstrVal), 0u);
    VariantClear(&value);
    EXPECT_EQ(extender_->GetPropVal(7, &value), S_FALSE);
    EXPECT_EQ(value.vt, VT_EMPTY);
    value = Int(3);
    EXPECT_EQ(extender_->SetPropVal(2, &value), S_OK);
    EXPECT_EQ(extender_->SetPropVal(9, &value), S_FALSE);
    EXPECT_EQ(extender_->CallAsProc(0, nullptr), S_FALSE);
    EXPECT_TRUE(log_.entries.empty());
}

TEST_F(AddInSession, ParameterErrorsReachTheErrorLog) {
    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    VARIANT result;
    // A wrong parameter does not fail the call: the answer is S_OK with the number 0, the same as
    // after success. The error log is the only place where the host can tell the two apart.
    EXPECT_EQ(Call(Find("MessageBeep"), {Text("громко")}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0);
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_EQ(log_.entries[0].description, "Параметр номер 1 не может быть преобразован в целое число.");
    EXPECT_EQ(log_.entries[0].source, "Quillon");
    EXPECT_EQ(log_.entries[0].code, 1006);
    EXPECT_EQ(log_.entries[0].scode, E_FAIL);
    EXPECT_FALSE(log_.entries[0].propertyNameGiven);

    // A string parameter that is null; the width of the resize given as text.
    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    EXPECT_EQ(Call(0, {Text("/tmp/"), null}, &result), S_OK);
    EXPECT_EQ(Call(0, {Text("/tmp/"), Text("a.jpg"), Text(""), Text("сто"), Int(1)}, &result), S_OK);
    // One new entry for each of the two calls: the first lacks three further parameters, yet only
    // the null in second place is reported. Parameter numbers in the messages count from 1.
    ASSERT_EQ(log_.entries.size(), 3u);
    EXPECT_EQ(log_.entries[1].description, "Параметр номер 2 не может быть преобразован в строку.");
    EXPECT_EQ(log_.entries[2].description, "Параметр номер 4 не может быть преобразован в целое число.");

    // A good beep, a number outside the table, a missing parameter list.
    EXPECT_EQ(Call(1, {Int(0)}, &result), S_OK);
    EXPECT_EQ(Call(5, {}, &result), S_FALSE);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.lVal, 0);
    // A null array is accepted here because method 3 takes no parameters.
    EXPECT_EQ(extender_->CallAsFunc(3, &result, nullptr), S_OK);
    EXPECT_EQ(log_.entries.size(), 3u);
    EXPECT_EQ(events_.events, 0);
    EXPECT_EQ(status_.calls, 0);
}

TEST_F(AddInSession, PictureMethodsWorkOnFilesWithRussianNames) {
    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    TempDir dir;
    const fs::path folder = dir / "Фото товаров";
    fs::create_directory(folder);
    PixelImage blue(400, 300, 3);
    // Three bytes per pixel in the order red, green, blue, so every third byte from index 2 makes
    // the picture pure blue.
    for (std::size_t i = 2; i < blue.pixels.size(); i += 3) blue.pixels[i] = 255;
    platform::SaveJpeg(blue, folder / "снимок.jpg", 90);
    PixelImage red(200, 100, 4);
    for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i] = red.pixels[i + 3] = 255;
    platform::SavePicture(red, folder / "лого.png");

    VARIANT result;
    EXPECT_EQ(Call(Find("ИзменитьРазмерИзо"), {Text(folder.string() + "/"), Text("снимок.jpg"), Text(""), Int(100), Int(100)},
                   &result),
              S_OK);
    // With an empty new name, the copy is named from the part before the first dot, "_s." and the
    // part after it.
    const auto small = platform::ReadPictureInfo(folder / "снимок_s.jpg");
    EXPECT_EQ(small.kind, PictureKind::Jpeg);
    EXPECT_EQ(small.width, 100);
    // For a picture wider than high, ResizePictureFile works the height out from the width and
    // ignores the height it was given: 100 * 300 / 400 = 75.
    EXPECT_EQ(small.height, 75);

    // Width and height may come as text, the opacity's low eight bits count.
    EXPECT_EQ(Call(Find("AddWaterMark"), {Text((folder / "снимок.jpg").string()), Text((folder / "лого.png").string()),
                                          Int(2), Int(0x1FF), Text("10")},
                   &result),
              S_OK);
    const PixelImage marked = platform::DecodePicture(folder / "снимок.jpg");
    // 400 x 300, 10 %: 30 high, 60 wide at (330, 260).
    EXPECT_GT(marked.Pixel(360, 275)[0], 230);
    // The point (360, 275) is the middle of the logo. 0x1FF & 0xFF is 255, full opacity, so red
    // has replaced the blue there. The limits are loose because JPEG does not keep colours
    // exactly.
    EXPECT_LT(marked.Pixel(360, 275)[2], 30);
    // Ten pixels left of the logo's edge at 330, the picture must still be blue.
    EXPECT_LT(marked.Pixel(320, 275)[0], 30);

    // A file name without a dot and no new name: the one picture error the host sees.
    EXPECT_EQ(Call(0, {Text(folder.string() + "/"), Text("снимок"), Text(""), Int(100), Int(100)}, &result), S_OK);
    // ResizePicture throws this error while composing the name, before ResizePictureFile and its
    // catch-all are entered, so it reaches the host. The count of 1 also shows that the two calls
    // before logged nothing.
    ASSERT_EQ(log_.entries.size(), 1u);
    EXPECT_NE(log_.entries[0].description.find("снимок"), std::string::npos);
    EXPECT_EQ(log_.entries[0].code, 1006);
}

// A long animation (101 frames of 1000 x 1000, more pixels together than one
// picture may have) is resized frame by one; one too large to be worked is
// refused, and the host is told so.
TEST_F(AddInSession, LongAnimationsAreResizedOrRefusedNeverDropped) {
    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    TempDir dir;
    // The closing slash is needed: ResizePicture joins folder and file name as they are, without
    // adding a separator.
    const std::string folder = (dir / "Анимации").string() + "/";
    fs::create_directory(dir / "Анимации");
    testsupport::WriteFile(folder + "long.gif", BlockAnimation(1000, 1000, 101, 100, 2));
    VARIANT result;
    EXPECT_EQ(Call(Find("ResizeImage"), {Text(folder), Text("long.gif"), Text(""), Int(100), Int(100)}, &result), S_OK);
    EXPECT_EQ(result.lVal, 0);
    EXPECT_TRUE(log_.entries.empty());
    const fs::path small = folder + "long_s.gif";
    ASSERT_TRUE(fs::exists(small));
    int shown = 0;
    const FrameTiming timing = ReadFrames(small, [&shown](PixelImage frame) {
        EXPECT_EQ(frame.width, 100);
        EXPECT_EQ(frame.height, 100);
        const std::uint8_t* block = frame.Pixel(95, 95);  // the 10 x 10 square of the frame's colour
        // Each frame's block covers the one before, so red on even and blue on odd frames shows
        // that none was lost, repeated or moved.
        EXPECT_EQ(block[0] > 200, shown % 2 == 0) << "frame " << shown;
        EXPECT_EQ(block[2] > 200, shown % 2 == 1) << "frame " << shown;
        ++shown;
    });
    EXPECT_EQ(shown, 101);
    EXPECT_EQ(timing.delays, std::vector<int>(101, 40));
    // The repeat count as the decoder tells it, from a short animation written alike.
    testsupport::WriteFile(folder + "short.gif", BlockAnimation(10, 10, 2, 10, 2));
    const FrameTiming written = ReadFrames(folder + "short.gif", [](PixelImage) {});
    // Rules out that the comparison below passes merely because both counts were read as 0.
    EXPECT_NE(written.loop, 0);
    EXPECT_EQ(timing.loop, written.loop);

    // Refused: a frame above the pixel cap; frames whose copies would hold more
    // than the picture memory budget (4 of 10000 x 10000 kept at 9000 x 9000);
    // frames too many to be worked in one call (11 of 10000 x 10000). Nothing
    // is written, and the host's error log names the picture.
    testsupport::WriteFile(folder + "wide.gif", BlockAnimation(12000, 9000, 1, 10, 0));
    // The file itself is tiny, since each frame stores only its 10 x 10 block; the size that
    // counts is that of the 10000 x 10000 screen.
    testsupport::WriteFile(folder + "four.gif", BlockAnimation(10000, 10000, 4, 10, 0));
    testsupport::WriteFile(folder + "eleven.gif", BlockAnimation(10000, 10000, 11, 10, 0));
    // The bound decides which limit is met. At 9000 the four kept frames need 4 * 9000 * 9000 * 4
    // = 1,296,000,000 bytes; at 100 they would need only 160,000.
    struct Refusal {
        const char* file;
        int bound;
    } refusals[] = {{"wide.gif", 100}, {"four.gif", 9000}, {"eleven.gif", 100}};
    for (const Refusal& r : refusals) {
        log_.entries.clear();
        EXPECT_EQ(Call(0, {Text(folder), Text(r.file), Text("copy.gif"), Int(r.bound), Int(r.bound)}, &result), S_OK);
        EXPECT_EQ(result.lVal, 0);
        EXPECT_FALSE(fs::exists(folder + "copy.gif")) << r.file;
        ASSERT_EQ(log_.entries.size(), 1u) << r.file;
        EXPECT_NE(log_.entries[0].description.find(folder + r.file), std::string::npos) << log_.entries[0].description;
        EXPECT_EQ(log_.entries[0].code, 1006);
        EXPECT_EQ(log_.entries[0].scode, E_FAIL);
    }
    // A picture too large for the watermark is refused the same way, and stays.
    platform::SavePicture(PixelImage(20, 10, 4), folder + "logo.png");
    // The watermark is written back over the picture itself, so comparing the bytes before and
    // after is what proves that a refusal leaves the file alone.
    const std::string before = testsupport::ReadFile(folder + "wide.gif");
    log_.entries.clear();
    EXPECT_EQ(Call(Find("AddWaterMark"), {Text(folder + "wide.gif"), Text(folder + "logo.png"), Int(2), Int(255), Int(10)},
                   &result),
              S_OK);
    ASSERT_EQ(log_.entries.size(), 1u);
    // WatermarkPicture keeps track of the file it is reading, so the message names the oversized
    // picture and not the logo.
    EXPECT_NE(log_.entries[0].description.find("wide.gif"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(folder + "wide.gif"), before);
}

TEST_F(AddInSession, DoneAndReleaseGiveBackEveryReference) {
    ASSERT_EQ(initDone_->Init(&connection_), S_OK);
    // Each 2 is the test's own reference plus one held by the add-in since Init.
    EXPECT_EQ(log_.counter.refs, 2u);
    EXPECT_EQ(events_.counter.refs, 2u);
    EXPECT_EQ(status_.counter.refs, 2u);
    EXPECT_EQ(connection_.counter.refs, 2u);
    ASSERT_EQ(initDone_->Done(), S_OK);
    EXPECT_EQ(log_.counter.refs, 1u);
    EXPECT_EQ(events_.counter.refs, 1u);
    EXPECT_EQ(status_.counter.refs, 1u);
    EXPECT_EQ(connection_.counter.refs, 2u);  // held until the object goes
    EXPECT_EQ(canUnloadNow_(), S_FALSE);
    initDone_->Release();
    // Nulled so that TearDown does not release it a second time; the same goes for extender_
    // below.
    initDone_ = nullptr;
    // The two pointers of the session were the last references, so this one ends the object, which
    // then gives back the connection and lets the library be unloaded.
    EXPECT_EQ(extender_->Release(), 0u);
    extender_ = nullptr;
    EXPECT_EQ(connection_.counter.refs, 1u);
    EXPECT_EQ(canUnloadNow_(), S_OK);
}

}  // namespace
