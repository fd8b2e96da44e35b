/*
 * Hides a password among random characters and recovers it with the same key. EncryptPassword
 * splits each byte into two 4-bit halves, writes each as a key character looked up in a table that
 * rotates after every symbol, and puts filler runs around the symbols. Filler comes only from
 * alphabet characters absent from the key, so DecryptPassword can drop whatever is not in the key
 * and repeat the same rotations to read the halves back.
 */
#include "common/password_scrambler.h"

#include <algorithm>
#include <mutex>
#include <random>
#include <utility>

#include "scrambler_config.h"

namespace common {

namespace {

// A half byte indexes the table with 0 to 15, so a shorter key would be read past its end.
constexpr std::size_t kMinKeyLength = 16;
constexpr int kMaxFiller = 100;
const std::string kMalformed(1, '\x01');

class SharedGenerator final : public Random {
public:
    SharedGenerator() : engine_(std::random_device{}()) {}

    int Next(int n) override {
        if (n <= 0) return 0;
        // The engine changes its state on each draw, so callers on several threads must take
        // turns.
        std::lock_guard lock(mutex_);
        return std::uniform_int_distribution<int>(0, n - 1)(engine_);
    }

private:
    std::mutex mutex_;
    std::mt19937 engine_;
};

// Every character occurs once and belongs to the alphabet.
bool KeyCharactersValid(std::string_view key) {
    const std::string_view alphabet(ScramblerAlphabet);
    for (std::size_t i = 0; i < key.size(); ++i) {
        // A repeated character would make the table lookup in DecryptPassword ambiguous.
        if (key.find(key[i], i + 1) != std::string_view::npos) return false;
        if (alphabet.find(key[i]) == std::string_view::npos) return false;
    }
    return true;
}

// Moves the last character of the table to its front.
void Rotate(std::string& table) {
    std::rotate(table.rbegin(), table.rbegin() + 1, table.rend());
}

}  // namespace

Random& SharedRandom() {
    static SharedGenerator generator;
    return generator;
}

std::string RandomChars(std::string_view pool, int count, Random& random) {
    std::string working(pool);
    std::string result;
    for (int i = 0; i < count && !working.empty(); ++i) {
        const int length = static_cast<int>(working.size());
        int pick = random.Next(length);
        if (pick < 0 || pick >= length) pick = 0;  // a misbehaving source must not read outside
        // Counts from the end: with "abcd", pick 1 takes index 2, the 'c'. Since it is then
        // erased, a run cannot be longer than the pool.
        const std::size_t index = static_cast<std::size_t>(length - 1 - pick);
        result.push_back(working[index]);
        working.erase(index, 1);
    }
    return result;
}

std::string EncryptPassword(std::string_view text, std::string_view key, int minFiller,
                            int maxFiller, Random& random) {
    if (minFiller > maxFiller) std::swap(minFiller, maxFiller);
    if (minFiller < 0) minFiller = 0;
    if (maxFiller > kMaxFiller) maxFiller = kMaxFiller;
    // Both bounds above the cap: runs of the cap's length.
    if (minFiller > kMaxFiller) minFiller = kMaxFiller;

    if (key.size() < kMinKeyLength || text.empty()) return {};
    if (!KeyCharactersValid(key)) return {};

    std::string pool;
    for (const char c : std::string_view(ScramblerAlphabet)) {
        if (key.find(c) == std::string_view::npos) pool.push_back(c);
    }

    std::string symbols;
    symbols.reserve(text.size() * 2);
    std::string table(key);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Low half first. As the first byte, 0xC5 gives table[5], which is key[5]; after one
        // rotation table[12] holds key[11].
        symbols.push_back(table[byte & 15u]);
        Rotate(table);
        symbols.push_back(table[byte >> 4]);
        Rotate(table);
    }

    // Both bounds negative leave the maximum below the minimum: no random part.
    const int span = std::max(0, maxFiller - minFiller);
    // With bounds 2 and 5 span is 3 and Next gives 0 to 2, so this run asks for 3 to 5 characters
    // and the later ones for 2 to 4.
    std::string result = RandomChars(pool, minFiller + random.Next(span) + 1, random);
    for (const char symbol : symbols) {
        result.push_back(symbol);
        result += RandomChars(pool, minFiller + random.Next(span), random);
    }
    return result;
}

std::string EncryptPassword(std::string_view text, std::string_view key, int minFiller,
                            int maxFiller) {
    return EncryptPassword(text, key, minFiller, maxFiller, SharedRandom());
}

std::string DecryptPassword(std::string_view text, std::string_view key) {
    if (key.size() < kMinKeyLength || text.empty()) return {};
    if (!KeyCharactersValid(key)) return kMalformed;

    std::string kept;
    for (const char c : text) {
        if (key.find(c) != std::string_view::npos) kept.push_back(c);
    }
    // Each byte takes two symbols, so an odd count cannot be a complete text.
    if (kept.size() % 2 != 0) return kMalformed;

    std::string result;
    result.reserve(kept.size() / 2);
    std::string table(key);
    for (std::size_t i = 0; i < kept.size(); i += 2) {
        const std::size_t low = table.find(kept[i]);
        Rotate(table);
        const std::size_t high = table.find(kept[i + 1]);
        Rotate(table);
        // Positions 5 and 12 give 5 + 16 * 12 = 197, which is 0xC5 again.
        result.push_back(static_cast<char>((low + 16 * high) & 0xFFu));
    }
    return result;
}

}  // namespace common
