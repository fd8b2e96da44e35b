/*
 * Turns the bytes of a spreadsheet file into one contiguous workbook stream. Input without the
 * OLE2 signature is returned whole; otherwise libgsf opens it as a compound file, one pass over
 * its top-level children picks a stream, and a chunked loop copies that out. Both paths check the
 * size limit before the result is allocated. Failures detected here leave as WorkbookError, whose
 * kind tells damage, size, encryption and a missing workbook apart.
 */
#include "platform/xls_container.h"

#include "platform/text.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>

#include <cstring>
#include <memory>

namespace platform::xls {

namespace {

using Kind = WorkbookError::Kind;

constexpr unsigned char kOle2Magic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};

// unique_ptr skips its deleter for null, so the result of a failed constructor can be wrapped
// first and tested afterwards.
struct Unref {
    void operator()(void* p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, Unref>;

}  // namespace

std::string WorkbookStream(std::string_view file, std::size_t maxBytes) {
    // The length test comes first so that memcmp cannot read past a short input.
    if (file.size() < 8 || std::memcmp(file.data(), kOle2Magic, 8) != 0) {
        // A bare BIFF2-4 stream: the file itself.
        if (file.size() > maxBytes) throw WorkbookError(Kind::TooLarge, "слишком большой поток книги");
        return std::string(file);
    }
    // FALSE leaves the bytes with the caller: they are not copied, so file must stay valid while
    // the input is in use.
    GPtr<GsfInput> input(gsf_input_memory_new(reinterpret_cast<const guint8*>(file.data()),
                                              static_cast<gsf_off_t>(file.size()), FALSE));
    if (!input) throw WorkbookError(Kind::TooLarge, "нет памяти");
    GError* err = nullptr;
    GPtr<GsfInfile> ole(gsf_infile_msole_new(input.get(), &err));
    // Only the null pointer decides the outcome; the error object is freed because this function
    // owns it.
    if (err) g_error_free(err);
    if (!ole) throw WorkbookError(Kind::Damaged, "составной файл повреждён");

    // Stream names compare without case ("WORKBOOK" is seen in the wild); the
    // BIFF8 stream wins over a BIFF5 one kept beside it for old programs.
    int workbook = -1;
    int book = -1;
    bool encrypted = false;
    const int count = gsf_infile_num_children(ole.get());
    for (int i = 0; i < count; ++i) {
        const char* name = gsf_infile_name_by_index(ole.get(), i);
        if (!name) continue;
        const std::string lower = AsciiLower(name);
        if (lower == "workbook" && workbook < 0) workbook = i;
        else if (lower == "book" && book < 0) book = i;
        else if (lower == "encryptedpackage" || lower == "encryptioninfo") encrypted = true;
    }
    // With "Book" at index 1 and "Workbook" at index 3 the pick is 3. The encrypted flag counts
    // only when neither was found.
    const int pick = workbook >= 0 ? workbook : book;
    if (pick < 0) {
        if (encrypted) throw WorkbookError(Kind::PasswordProtected, "книга зашифрована");
        throw WorkbookError(Kind::NotAWorkbook, "в составном файле нет книги");
    }
    GPtr<GsfInput> stream(gsf_infile_child_by_index(ole.get(), pick));
    if (!stream) throw WorkbookError(Kind::Damaged, "поток книги не читается");
    const gsf_off_t size = gsf_input_size(stream.get());
    if (size < 0) throw WorkbookError(Kind::Damaged, "поток книги не читается");
    if (static_cast<std::uint64_t>(size) > maxBytes) throw WorkbookError(Kind::TooLarge, "слишком большой поток книги");
    std::string out(static_cast<std::size_t>(size), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        // Reads at most 1 MiB at a time: 2.5 MiB takes chunks of 1, 1 and 0.5. An empty stream
        // skips the loop and gives an empty string.
        const std::size_t chunk = std::min<std::size_t>(out.size() - done, 1u << 20);
        if (!gsf_input_read(stream.get(), chunk, reinterpret_cast<guint8*>(out.data() + done))) {
            throw WorkbookError(Kind::Damaged, "поток книги не читается");
        }
        done += chunk;
    }
    return out;
}

}  // namespace platform::xls
