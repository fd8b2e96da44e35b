// Scrambled form of passwords kept in settings files: two key-dependent symbols
// per byte, mixed with a random number of filler characters.
#pragma once

#include <string>
#include <string_view>

namespace common {

// Source of the random numbers the scrambler draws. Next(n) answers a uniform
// integer from 0 to n-1, and 0 when n is 0 or less.
class Random {
public:
    virtual ~Random() = default;
    virtual int Next(int n) = 0;
};

// The process's shared generator (thread-safe).
Random& SharedRandom();

// count characters drawn from pool without repetition. Asking for more
// characters than the pool holds gives the whole pool in random order.
std::string RandomChars(std::string_view pool, int count, Random& random);

// Scrambles text (bytes, byte 0 included) with key. Empty when the key is
// shorter than 16 characters, holds a repeated character or one outside the
// alphabet, or when the text is empty.
std::string EncryptPassword(std::string_view text, std::string_view key, int minFiller,
                            int maxFiller, Random& random);
std::string EncryptPassword(std::string_view text, std::string_view key, int minFiller,
                            int maxFiller);

// Turns a scrambled text back into its bytes. Empty when the key is shorter than
// 16 characters or the text is empty; the one-byte string "\x01" when the key
// fails the key check or the text holds an odd number of key characters.
std::string DecryptPassword(std::string_view text, std::string_view key);

}  // namespace common
