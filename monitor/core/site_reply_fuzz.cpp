// Whatever a store answers: the reply parser and everything the polls build
// from its rows must neither crash nor read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/core/cart_poll.h"
#include "monitor/core/site_clock.h"
#include "monitor/core/site_reply.h"
#include "monitor/core/visitor_poll.h"
#include "monitor/core/visits_chart.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    (void)monitor::IsErrorReply(reply);
    const auto rows = monitor::ParseRows(reply);
    (void)monitor::FlattenRows(rows);
    (void)monitor::VisitCountFromRows(rows);
    (void)monitor::BiasFromRows(rows, 1700000000);
    (void)monitor::StatGrid(monitor::StatRecordsFromRows(rows), "1111");
    const auto carts = monitor::CartRecordsFromRows(rows);
    (void)monitor::CartGrid(carts, "1111");
    (void)monitor::CartGrid(carts, "0111");
    (void)monitor::CellWebAddress(reply);
    return 0;
}
