/*
 * Holds a settings file as a list of raw lines, each with its decoded meaning, so that lines
 * nobody writes to go back to disk byte for byte. Lookups fold the names and scan lines_ from the
 * top, which is why the first of several duplicates wins. Setting a value runs through Put, which
 * edits lines_ and reports whether anything changed; AfterWrite then marks the document and saves
 * it when autoSave_ asks for that. Erasing edits lines_ directly and ends in AfterWrite too. Parse
 * must settle utf8_ before the first line is made, because both decoding and encoding depend on
 * it.
 */
#include "platform/files/profile_ini.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "platform/files/atomic_file.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace platform {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// The "not found" index; FindKey accepts it as a header, so lookups can be chained without a test
// in between.
constexpr std::size_t npos = std::string::npos;

// Stored and requested names must be folded alike: " Main " and "MAIN" both become "main".
// MakeLine does the same in two steps.
std::string Fold(std::string_view name) { return Utf8Lower(TrimView(name)); }

// The line's text without its line end.
std::string_view Content(std::string_view raw) {
    if (raw.empty() || raw.back() != '\n') return raw;  // a CR alone ends no line
    // At most one CR goes with the LF: "a=1\r\n" gives "a=1", while "a\r\r\n" keeps one CR as
    // content.
    raw.remove_suffix(1);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    return raw;
}

// Exactly what Content leaves off: CR LF, LF or nothing. The result is a view into raw.
std::string_view LineEnd(std::string_view raw) { return raw.substr(Content(raw).size()); }

// The value as the system's reader gives it: one pair of matching outer quotes
// dropped.
std::string_view Unquote(std::string_view v) {
    // The length test keeps a lone quote from counting as both ends. Only one pair goes, so ""x""
    // becomes "x" with its inner quotes, and a mismatched pair stays.
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

// Counts code points, not bytes, so no character is split: 2047 Cyrillic letters are 4094 bytes
// and come back whole. The limit is tested before stepping on, so only a 2048th character causes a
// cut.
std::string CutToMaxLength(const std::string& utf8) {
    std::size_t pos = 0;
    std::size_t count = 0;
    while (pos < utf8.size()) {
        if (count == ProfileIni::kMaxValueLength) return utf8.substr(0, pos);
        NextCodePoint(utf8, pos);
        ++count;
    }
    return utf8;
}

// Decimal with an optional sign, or hexadecimal with "$", "0x" or "0X".
bool ParseInteger(std::string_view s, int& out) {
    // The sign comes before the base prefix: "-$1F" is -31, while "$-1F" fails at the minus.
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // Catches the empty text and also a sign or prefix with no digits after it, such as "-", "$"
    // or "0x".
    if (s.empty()) return false;
    long long value = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else return false;
        // Checking after each digit keeps value small enough that the next step cannot overflow
        // long long. The decimal limit is one above INT_MAX so that "-2147483648" passes; the same
        // digits without the minus are refused by the range check below.
        value = value * base + digit;
        // Hexadecimal may spell a negative number as its 32-bit pattern.
        if (value > (base == 16 ? 0xFFFFFFFFLL : static_cast<long long>(INT_MAX) + 1)) return false;
    }
    // "$FFFFFFFF" is 4294967295, less 4294967296 gives -1. The sign is applied afterwards, so
    // "-$80000000" becomes 2147483648 and is out of range.
    if (base == 16 && value > INT_MAX) value -= 0x100000000LL;
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return false;
    // out is written only on success.
    out = static_cast<int>(value);
    return true;
}

// A line break or a NUL, which no name of the file can hold.
bool HasLineBreak(std::string_view s) { return s.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// MakeLine ends a section name at the first "]", so "a]b" would be read back as "a".
void CheckSectionName(std::string_view section) {
    if (TrimView(section).empty() || HasLineBreak(section) || section.find(']') != std::string_view::npos)
        throw std::invalid_argument("settings file: unusable section name \"" + std::string(section) + "\"");
}

// Refuses names that would read back as something else: key "a=b" with value 1 would become key
// "a" with value "b=1", a leading ";" would make a comment and "[" a header.
void CheckKeyName(std::string_view key) {
    std::string_view t = TrimView(key);
    if (t.empty() || HasLineBreak(key) || key.find('=') != std::string_view::npos || t.front() == ';' ||
        t.front() == '[')
        throw std::invalid_argument("settings file: unusable key name \"" + std::string(key) + "\"");
}

std::string SystemReason(int err) { return std::strerror(err); }

// Why the bytes are no text of this format, if they are not.
std::optional<ProfileIniEncodingError::Reason> EncodingProblem(std::string_view bytes) {
    // The mark is tested first, since UTF-16 text usually holds NUL bytes as well and would
    // otherwise be reported with the less exact reason.
    if (bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF")) return ProfileIniEncodingError::Reason::Utf16;
    if (bytes.find('\0') != std::string_view::npos) return ProfileIniEncodingError::Reason::NulByte;
    return std::nullopt;
}

std::string EncodingMessage(const std::filesystem::path& path, ProfileIniEncodingError::Reason reason) {
    std::string text = "Файл настроек ";
    // A document made by FromBytes has no path, so the message then leaves the name out.
    if (!path.empty()) text += "\"" + path.string() + "\" ";
    text += reason == ProfileIniEncodingError::Reason::Utf16 ? "записан не в кодировке Windows-1251 (UTF-16)"
                                                             : "записан не в кодировке Windows-1251 (в нём есть нулевые байты)";
    text += " и не может быть прочитан. Сохраните его в кодировке Windows-1251 или удалите.";
    return text;
}

}  // namespace

// path is copied, not moved, because the message is built from it in the same call and the order
// of evaluating arguments is not fixed. The error code stays empty: no system call failed.
ProfileIniEncodingError::ProfileIniEncodingError(std::filesystem::path path, Reason reason)
    : ProfileIniError(false, path, std::error_code(), EncodingMessage(path, reason)), reason_(reason) {}

ProfileIni::ProfileIni(std::filesystem::path path, bool autoSave) : path_(std::move(path)), autoSave_(autoSave) {
    int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Only a missing file counts as an empty document. Other failures, such as denied access,
        // must throw, or a later save could replace settings that were never read.
        if (errno == ENOENT) return;
        // Saved first, because building the message may change errno.
        const int err = errno;
        throw ProfileIniError(false, path_, std::error_code(err, std::generic_category()),
                              "Cannot read the settings file \"" + path_.string() + "\": " + SystemReason(err));
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            // A signal interrupted the read before any data came; trying again loses nothing.
            if (errno == EINTR) continue;
            // Taken before close, which may overwrite errno.
            int err = errno;
            ::close(fd);
            throw ProfileIniError(false, path_, std::error_code(err, std::generic_category()),
                                  "Cannot read the settings file \"" + path_.string() + "\": " + SystemReason(err));
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // An empty file counts as existing too.
    fileExisted_ = true;
    Parse(bytes);
}

ProfileIni ProfileIni::FromBytes(std::string_view bytes) {
    ProfileIni ini;
    ini.Parse(bytes);
    return ini;
}

void ProfileIni::Parse(std::string_view bytes) {
    if (const auto problem = EncodingProblem(bytes)) throw ProfileIniEncodingError(path_, *problem);
    lines_.clear();
    // The mark is taken off before the lines are cut; otherwise a header on the first line would
    // not begin with "[". Bytes puts it back.
    utf8_ = bytes.substr(0, kBom.size()) == kBom;
    if (utf8_) bytes.remove_prefix(kBom.size());
    while (!bytes.empty()) {
        std::size_t nl = bytes.find('\n');
        // Each piece keeps its LF, and only the last may lack one: "a=1\r\nb" gives "a=1\r\n" and
        // "b". Joined again, the pieces are the input.
        std::size_t len = nl == std::string_view::npos ? bytes.size() : nl + 1;
        lines_.push_back(MakeLine(std::string(bytes.substr(0, len))));
        bytes.remove_prefix(len);
    }
}

// Every early return leaves the kind Other: the line is kept in raw but no lookup finds it. Put
// also builds its new lines here, so memory holds what a fresh read of the file would give; a
// value written in quotes reads back without them at once.
ProfileIni::Line ProfileIni::MakeLine(std::string raw) const {
    Line line;
    line.raw = std::move(raw);
    std::string text = utf8_ ? std::string(Content(line.raw)) : FromCp1251(Content(line.raw));
    // t points into text, so whatever the line keeps is copied out.
    std::string_view t = TrimView(text);
    if (t.empty()) return line;
    if (t.front() == ';') {
        line.kind = Line::Kind::Comment;
    } else if (t.front() == '[') {
        std::size_t close = t.find(']');
        if (close == std::string_view::npos) return line;  // not a header: an unknown line
        line.kind = Line::Kind::Section;
        // Text after the bracket is ignored but stays in raw. "[]" makes a section with an empty
        // name, which still ends the section before it.
        line.name = Trim(t.substr(1, close - 1));
        line.folded = Utf8Lower(line.name);
    } else if (std::size_t eq = t.find('='); eq != std::string_view::npos) {
        // The first "=" splits the line: "a=b=c" is key "a" with value "b=c".
        std::string_view name = TrimView(t.substr(0, eq));
        if (name.empty()) return line;
        line.kind = Line::Kind::Key;
        line.name = std::string(name);
        line.folded = Utf8Lower(name);
        // Trimming comes before unquoting, so blanks inside the quotes survive.
        line.value = std::string(Unquote(TrimView(t.substr(eq + 1))));
    }
    return line;
}

// New text takes the encoding the file already has, so one file never mixes two.
std::string ProfileIni::Encode(std::string_view utf8) const {
    return utf8_ ? std::string(utf8) : ToCp1251(utf8, Unmappable::Question);
}

std::size_t ProfileIni::FindSection(std::string_view folded) const {
    // Without this an empty name would match a "[]" header.
    if (folded.empty()) return npos;
    for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].kind == Line::Kind::Section && lines_[i].folded == folded) return i;
    return npos;
}

// Gives the index one past the section's last line. header must be a real index: npos + 1 would
// wrap to 0, so callers test for npos first.
std::size_t ProfileIni::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < lines_.size() && lines_[i].kind != Line::Kind::Section) ++i;
    return i;
}

std::size_t ProfileIni::FindKey(std::size_t header, std::string_view foldedKey) const {
    if (header == npos || foldedKey.empty()) return npos;
    std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Kind::Key && lines_[i].folded == foldedKey) return i;
    return npos;
}

std::string ProfileIni::ReadString(std::string_view section, std::string_view key,
                                   std::string_view defaultValue) const {
    std::size_t k = FindKey(FindSection(Fold(section)), Fold(key));
    if (k == npos) return std::string(defaultValue);
    return CutToMaxLength(lines_[k].value);
}

int ProfileIni::ReadInteger(std::string_view section, std::string_view key, int defaultValue) const {
    std::size_t k = FindKey(FindSection(Fold(section)), Fold(key));
    int value;
    // k is tested first, so lines_ is never indexed with npos, and value is used only after
    // ParseInteger has set it.
    if (k == npos || !ParseInteger(CutToMaxLength(lines_[k].value), value)) return defaultValue;
    return value;
}

bool ProfileIni::ReadBool(std::string_view section, std::string_view key, bool defaultValue) const {
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

bool ProfileIni::HasKey(std::string_view section, std::string_view key) const {
    return FindKey(FindSection(Fold(section)), Fold(key)) != npos;
}

bool ProfileIni::SectionExists(std::string_view section) const { return FindSection(Fold(section)) != npos; }

std::vector<std::string> ProfileIni::ReadSections() const {
    std::vector<std::string> names;
    // Holds folded names, so "[Main]" followed by "[MAIN]" lists just "Main".
    std::unordered_set<std::string> seen;
    for (const Line& line : lines_)
        if (line.kind == Line::Kind::Section && !line.folded.empty() && seen.insert(line.folded).second)
            names.push_back(line.name);
    return names;
}

std::vector<std::string> ProfileIni::ReadSection(std::string_view section) const {
    std::vector<std::string> names;
    for (const auto& [name, value] : ReadSectionValues(section)) names.push_back(name);
    return names;
}

// Walks only the first section of the name and keeps the first of repeated keys, the same choice
// FindKey makes, so the pairs agree with ReadString.
ProfileIni::KeyValues ProfileIni::ReadSectionValues(std::string_view section) const {
    KeyValues out;
    std::size_t header = FindSection(Fold(section));
    if (header == npos) return out;
    std::size_t end = SectionEnd(header);
    std::unordered_set<std::string> seen;
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Kind::Key && seen.insert(lines_[i].folded).second)
            out.emplace_back(lines_[i].name, CutToMaxLength(lines_[i].value));
    return out;
}

// Called before a line is added below index. Without it a last line "a=1" and a new "b=2" would
// run together as "a=1b=2".
void ProfileIni::EnsureLineEnd(std::size_t index) {
    if (index < lines_.size() && LineEnd(lines_[index].raw).empty()) lines_[index].raw += "\r\n";
}

// Returns whether the file's bytes would change, and leaves saving to AfterWrite so that
// WriteSection can batch. Names are checked before the first edit, so a refused one leaves the
// document as it was.
bool ProfileIni::Put(std::string_view section, std::string_view key, std::string_view value) {
    CheckSectionName(section);
    CheckKeyName(key);
    std::string clean(value);
    // A break left in the value would start a new line at the next read, which could pass for a
    // key or a header.
    for (char& c : clean)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';

    std::size_t header = FindSection(Fold(section));
    if (header == npos) {
        if (!lines_.empty()) EnsureLineEnd(lines_.size() - 1);
        lines_.push_back(MakeLine(Encode("[" + Trim(section) + "]") + "\r\n"));
        lines_.push_back(MakeLine(Encode(Trim(key) + "=" + clean) + "\r\n"));
        return true;
    }
    std::size_t k = FindKey(header, Fold(key));
    if (k != npos) {
        Line& old = lines_[k];
        // The first spelling of the key stays, but blanks around "=" do not: writing 5 over "delay
        // = 5" gives "delay=5" and counts as a change, while writing it over "delay=5" does not.
        std::string text = Encode(old.name + "=" + clean);
        if (Content(old.raw) == text) return false;
        // The line keeps its own ending, even a bare LF or none.
        std::string end(LineEnd(old.raw));
        lines_[k] = MakeLine(text + end);
        return true;
    }
    // After the last key line of the section, else right after its header.
    std::size_t end = SectionEnd(header);
    // Starts at the header for a section without keys. Blank or comment lines after the last key
    // stay below the new one, so the gap before the next header is kept.
    std::size_t after = header;
    for (std::size_t i = header + 1; i < end; ++i)
        if (lines_[i].kind == Line::Kind::Key) after = i;
    EnsureLineEnd(after);
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after + 1),
                  MakeLine(Encode(Trim(key) + "=" + clean) + "\r\n"));
    return true;
}

// modified_ is set before saving, so it stays true if Save throws. With autosave on, a call that
// changed nothing still creates a missing file, for example WriteSection with no pairs.
void ProfileIni::AfterWrite(bool changed) {
    if (changed) modified_ = true;
    if (autoSave_ && (changed || !fileExisted_)) Save();
}

void ProfileIni::WriteString(std::string_view section, std::string_view key, std::string_view value) {
    AfterWrite(Put(section, key, value));
}

void ProfileIni::WriteInteger(std::string_view section, std::string_view key, int value) {
    WriteString(section, key, std::to_string(value));
}

void ProfileIni::WriteBool(std::string_view section, std::string_view key, bool value) {
    WriteString(section, key, value ? "1" : "0");
}

void ProfileIni::WriteSection(std::string_view section, const KeyValues& values) {
    CheckSectionName(section);
    // All keys are checked before the first Put, so a bad third key does not leave two pairs
    // written.
    for (const auto& [key, value] : values) CheckKeyName(key);
    bool changed = false;
    // Put stands left of || so that it runs for every pair; the other way round, the first change
    // would skip the rest.
    for (const auto& [key, value] : values) changed = Put(section, key, value) || changed;
    AfterWrite(changed);
}

void ProfileIni::EraseSection(std::string_view section) {
    std::string folded = Fold(section);
    bool changed = false;
    // Erasing just the first section would bring a later one of the same name into view. Indexes
    // shift with each erase, so the search starts afresh.
    for (std::size_t header = FindSection(folded); header != npos; header = FindSection(folded)) {
        std::size_t end = SectionEnd(header);
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(header),
                     lines_.begin() + static_cast<std::ptrdiff_t>(end));
        changed = true;
    }
    // When nothing was removed AfterWrite is not called, so a missing file is not created.
    if (changed) AfterWrite(true);
}

void ProfileIni::DeleteKey(std::string_view section, std::string_view key) {
    std::size_t header = FindSection(Fold(section));
    std::string folded = Fold(key);
    bool changed = false;
    // With "a=1" and "A=2", removing only the first would make reads give 2. header stays valid
    // because the erased lines lie below it; a missing section ends the loop at once.
    for (std::size_t k = FindKey(header, folded); k != npos; k = FindKey(header, folded)) {
        lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(k));
        changed = true;
    }
    if (changed) AfterWrite(true);
}

// Undoes Parse: a document nobody changed gives back its input exactly.
std::string ProfileIni::Bytes() const {
    std::string out;
    if (utf8_) out += kBom;
    for (const Line& line : lines_) out += line.raw;
    return out;
}

void ProfileIni::Save() {
    if (path_.empty()) throw ProfileIniError("The settings have no file to be saved to");
    // Write through a link to the file it names, so a linked settings file stays
    // linked.
    try {
        // A FileWriteError is turned into ProfileIniError, so callers can handle reading and
        // saving failures as one type.
        ReplaceFileContents(path_, Bytes(), FileAccess::Private);
    } catch (const FileWriteError& e) {
        throw ProfileIniError(true, path_, std::error_code(e.code(), std::generic_category()),
                              "Cannot save the settings file \"" + path_.string() + "\": " + e.step() + ": " +
                                  SystemReason(e.code()));
    }
    // Reached only after the replacement succeeded; a failed save leaves both flags alone and can
    // be tried again.
    fileExisted_ = true;
    modified_ = false;
}

}  // namespace platform
