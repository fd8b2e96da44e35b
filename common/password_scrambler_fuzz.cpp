// Fuzz target for the password scrambler: decoding any text with the build's key
// or with a key taken from the input never fails and answers one of the allowed
// forms; encoding any bytes and decoding the result gives the bytes back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/password_scrambler.h"
#include "scrambler_config.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "scrambler fuzz check failed: %s\n", what);
        std::abort();
    }
}

// A repeatable source seeded from the input, so a crash replays the same way.
class SeededRandom final : public common::Random {
public:
    explicit SeededRandom(std::uint64_t seed) : state_(seed | 1) {}
    int Next(int n) override {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return n <= 0 ? 0 : static_cast<int>(state_ % static_cast<std::uint64_t>(n));
    }

private:
    std::uint64_t state_;
};

std::size_t CountKeyChars(std::string_view text, std::string_view key) {
    std::size_t count = 0;
    for (const char c : text)
        if (key.find(c) != std::string_view::npos) ++count;
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string_view key(common::ScramblerKey);

    // Any stored text decodes to half its key characters, or to the malformed mark.
    const std::string decoded = common::DecryptPassword(input, key);
    const std::size_t symbols = CountKeyChars(input, key);
    if (input.empty())
        Check(decoded.empty(), "empty text decodes empty");
    else if (symbols % 2 != 0)
        Check(decoded == std::string(1, '\x01'), "odd symbol count gives the malformed mark");
    else
        Check(decoded.size() == symbols / 2, "one byte per symbol pair");

    // A key from the first bytes: whatever it holds, nothing breaks, and when
    // it passes the key check the round trip holds for the rest of the input.
    if (size >= 1) {
        const std::size_t keyLength = 14 + data[0] % 8;
        if (size > keyLength) {
            const std::string_view inputKey = input.substr(1, keyLength);
            const std::string_view rest = input.substr(1 + keyLength);
            common::DecryptPassword(rest, inputKey);
            SeededRandom random(size * 0x9E3779B97F4A7C15ull + data[size - 1]);
            const std::string scrambled = common::EncryptPassword(rest, inputKey, 0, 5, random);
            if (!scrambled.empty())
                Check(common::DecryptPassword(scrambled, inputKey) == rest, "round trip with an input key");
        }
    }

    // The build's key with bounds drawn from the input.
    SeededRandom random(size + (size > 0 ? data[0] : 0));
    const int minFiller = size > 1 ? static_cast<int>(data[1] % 12) - 3 : 0;
    const int maxFiller = size > 2 ? static_cast<int>(data[2] % 120) - 5 : 5;
    const std::string scrambled = common::EncryptPassword(input, key, minFiller, maxFiller, random);
    Check(scrambled.empty() == input.empty(), "only an empty text scrambles empty");
    Check(CountKeyChars(scrambled, key) == 2 * input.size(), "two symbols a byte");
    Check(common::DecryptPassword(scrambled, key) == input, "round trip with the build's key");
    return 0;
}
