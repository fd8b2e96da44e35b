// Any bytes through the YML reader: it must end without a fault, and never read
// anything but the bytes given.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "kestrel/core/yml/yml_reader.h"

namespace {

class Counting : public kestrel::YmlReadHandler {
public:
    void Category(kestrel::YmlCategory c) override { size += c.id.size() + c.name.size() + c.parent.size(); }
    void Offer(kestrel::YmlOffer& o) override { size += o.id.size() + o.name.size() + o.pictures.size(); }
    std::size_t size = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Counting handler;
    kestrel::YmlWindow window;
    // The first byte, when there is one, chooses an offer window.
    if (size > 0 && data[0] < 8) {
        window.NomFirstStr = std::to_string(data[0] & 3);
        window.NomLastStr = (data[0] & 4) ? "2" : "";
    }
    kestrel::ReadYmlBytes(std::string_view(reinterpret_cast<const char*>(data), size), window, handler);
    return 0;
}
