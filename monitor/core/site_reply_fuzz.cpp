// Whatever a store answers: the reply parser and everything the polls build
// from its rows must neither crash nor read out of bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "monitor/core/cart_poll.h"
#include "monitor/core/html_text.h"
#include "monitor/core/order_print.h"
#include "monitor/core/order_poll.h"
#include "monitor/core/order_view.h"
#include "monitor/core/product_card.h"
#include "monitor/core/product_list.h"
#include "monitor/core/sum_in_words.h"
#include "monitor/core/site_clock.h"
#include "monitor/core/site_reply.h"
#include "monitor/core/visitor_poll.h"
#include "monitor/core/visits_chart.h"

// libFuzzer calls this with each input. The same bytes serve as a raw reply, as plain text and,
// once parsed, as visits, carts, orders and products. Results are thrown away, since the run looks
// only for crashes and sanitizer reports.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The view borrows the fuzzer's buffer, which may be empty and need not end in a zero byte.
    const std::string_view reply(reinterpret_cast<const char*>(data), size);
    (void)monitor::IsErrorReply(reply);
    // Parsed once; the consumers below that take rows share this result.
    const auto rows = monitor::ParseRows(reply);
    (void)monitor::FlattenRows(rows);
    (void)monitor::VisitCountFromRows(rows);
    (void)monitor::BiasFromRows(rows, 1700000000);
    (void)monitor::StatGrid(monitor::StatRecordsFromRows(rows), "1111");
    const auto carts = monitor::CartRecordsFromRows(rows);
    (void)monitor::CartGrid(carts, "1111");
    (void)monitor::CartGrid(carts, "0111");
    (void)monitor::CellWebAddress(reply);
    // Orders, their view and page, products and categories from the same rows.
    if (auto orders = monitor::OrderRecordsFromRows(rows, 0)) {
        // The set takes over the parsed orders by move, so they are reached through set from here
        // on.
        monitor::OrderSet set;
        set.orders = std::move(*orders);
        // The same rows are used again as order lines. The grid and the view are built only when
        // this step succeeds, as the view reads set.details.
        if (monitor::AddOrderLines(set, 0, rows, 0)) {
            (void)monitor::OrderGrid(set.orders, "111111111111");
            const auto view = monitor::BuildOrderView(set.details, 0, nullptr, ",");
            // view.view is dereferenced below, so a view that was not built must skip the
            // template.
            if (view.view) (void)monitor::FillTemplate(monitor::DefaultOrderTemplate(),
                                                       monitor::PrintValues(*view.view, "logo.png", ","));
        }
    }
    (void)monitor::SumToWords(reply);
    (void)monitor::PageForViewer(reply);
    (void)monitor::StripTags(reply);
    (void)monitor::WrapText(monitor::StripTags(reply), 100);
    // The card is built from flattened lines, not from rows.
    const auto lines = monitor::FlattenRows(rows);
    const auto card = monitor::CardFromReply(lines);
    (void)monitor::CardPictureUrl("http://shop.example:8080/t", card.picture);
    (void)monitor::BuildCategoryTree(rows).LeafPaths();
    monitor::ProductPaging paging;
    // TakePage needs the plan made from the same paging object, so it runs only when PlanPage gave
    // one.
    if (auto plan = monitor::PlanPage(paging, "0", monitor::Direction::Forward, 50, std::nullopt))
        (void)monitor::TakePage(paging, *plan, rows, true, "http://shop.example");
    // Zero lets libFuzzer keep the input in its corpus.
    return 0;
}
