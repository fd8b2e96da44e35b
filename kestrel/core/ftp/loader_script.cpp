/*
 * Prepares the PHP text carried in the program for one run, by writing a key into a copy of it,
 * and makes and recognises the names such copies get. Keys and names come from the same generator
 * and pass the same check, KeyLike, so a change to the key's length or alphabet has to suit both.
 */
#include "kestrel/core/ftp/loader_script.h"

#include <sys/random.h>

#include <cerrno>
#include <stdexcept>

namespace kestrel {

extern const std::string_view kLoaderScriptBytes;  // generated from kestrel/resources/kestrel.php

namespace {

constexpr std::string_view kKeyMark = "@RUN_KEY@";
constexpr std::size_t kKeyLength = 32;
constexpr std::string_view kNameHead = "kestrel_";
constexpr std::string_view kNameTail = ".php";

// No quote or backslash passes, so a key cannot end the quoted PHP string it is written into.
bool KeyLike(std::string_view key) {
    if (key.size() != kKeyLength) return false;
    for (const char c : key)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::string_view LoaderScriptTemplate() { return kLoaderScriptBytes; }

std::string NewLoaderKey() {
    unsigned char bytes[kKeyLength / 2];
    std::size_t got = 0;
    // getrandom may deliver fewer bytes than asked, or be interrupted by a signal, so the loop
    // goes on from what it has.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random bytes for the loader key");
        }
        got += static_cast<std::size_t>(n);
    }
    static const char* const kHex = "0123456789abcdef";
    std::string key;
    for (const unsigned char b : bytes) {
        // High half first: 0x3f becomes "3f", and 16 bytes make 32 digits.
        key += kHex[b >> 4];
        key += kHex[b & 15];
    }
    return key;
}

std::string NewLoaderName() { return std::string(kNameHead) + NewLoaderKey() + std::string(kNameTail); }

bool IsLoaderName(std::string_view name) {
    if (!name.starts_with(kNameHead) || !name.ends_with(kNameTail)) return false;
    // Head and tail cannot overlap ('_' against '.'), so both cuts stay within the name;
    // "kestrel_.php" leaves an empty middle, which KeyLike refuses.
    name.remove_prefix(kNameHead.size());
    name.remove_suffix(kNameTail.size());
    return KeyLike(name);
}

std::string LoaderScript(std::string_view key) {
    if (!KeyLike(key)) throw std::invalid_argument("the loader key is not 32 hexadecimal digits");
    std::string script(kLoaderScriptBytes);
    const std::size_t at = script.find(kKeyMark);
    if (at == std::string::npos) throw std::logic_error("the loader script has no place for its key");
    script.replace(at, kKeyMark.size(), key);
    return script;
}

}  // namespace kestrel
