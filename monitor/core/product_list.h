// The store's catalogue as the product list window pages through it: the
// category tree, the page queries by id in browse and search modes, and the
// basket's order-page address.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "monitor/core/site_reply.h"

namespace monitor {

// ---- Categories ---------------------------------------------------------------------

struct CategoryNode {
    std::string id;    // the store's id (digits only)
    std::string text;  // trimmed name
    int parent = -1;
    std::vector<int> children;
};

struct CategoryTree {
    std::vector<CategoryNode> nodes;
    std::vector<int> roots;

    // Every node, parents before children, siblings in reply order.
    std::vector<int> TreeOrder() const;
    // The texts of a node and its ancestors, root first, joined by separator.
    std::string Path(int node, char separator) const;
    // The first node in tree order with this id; -1 when none.
    int FindById(std::string_view id) const;
    // The node a path of texts leads to (exact texts, from the first root); -1
    // when none.
    int FindByPath(std::string_view path, char separator) const;
    // Paths ("/") of the nodes without children, in tree order.
    std::vector<std::string> LeafPaths() const;
};

std::string CategoryQuery();

// Rows with a site id become nodes (named as shown: character references
// decoded, trimmed): under the node of their trimmed parent_to when one came
// before, else at the root ("0" is always the root).
CategoryTree BuildCategoryTree(const std::vector<ReplyRow>& rows);

// ---- Pages of products ---------------------------------------------------------------

enum class Direction { Forward, Backward };

struct ProductItem {
    std::string name, items, price, price2, price3, price4, price5, link, description, id, uid;
};

// Where the list stands.
struct ProductPaging {
    int FirstRow = 0;
    int LastRow = 0;
    std::string CurrentCategory;  // "" none; "0" all
    std::string FirstId = "0";
    std::string LastId = "0";
    bool searchMode = false;  // the mode the shown page came from
};

// The search that a page in search mode filters by.
struct ProductSearch {
    std::string text;  // as the user typed it (and the list shows names); trimmed, never empty
    bool allFields = false;
};

// The text as a double-quoted SQL string literal inside a CDATA section.
std::string SearchLiteral(std::string_view text);

struct PagePlan {
    std::string document;  // the query
    Direction direction = Direction::Forward;
    bool clearList = false;  // a first page: the list starts empty
    int savedFirstRow = 0, savedLastRow = 0;
};

// Plans the page of category (the category id; "0" or "" for all) in the given
// direction, moving the paging; none when nothing is to be asked (the first
// page backward, a search without text, a category that is no site id).
// A change of mode, or of category, starts at the first page.
std::optional<PagePlan> PlanPage(ProductPaging& paging, const std::string& category, Direction direction, int rows,
                                 const std::optional<ProductSearch>& search);

// Takes a page's reply: the items in ascending id order (rows without a site
// id left out), their texts as shown (character references decoded), FirstId
// and LastId moved. No rows: when the list still shows
// items (listShowsItems) the row numbers go back to what they were; none is
// returned and the list keeps its page.
std::optional<std::vector<ProductItem>> TakePage(ProductPaging& paging, const PagePlan& plan,
                                                 const std::vector<ReplyRow>& rows, bool listShowsItems,
                                                 std::string_view sitename);

// "1 - 2", or "" for an empty list.
std::string RowsLabel(const ProductPaging& paging, bool listShowsItems);

// ---- Basket ------------------------------------------------------------------------

// site + "/order/?c=" + Base64("c[id]=1&c[id]=1...") + "&from=onlineprice", the
// Base64 text as QueryValue (its "+" would read as a blank).
std::string OrderPageUrl(std::string_view sitename, const std::vector<std::string>& basket);

// "В корзине 3 товар(ов)    ".
std::string BasketLabel(std::size_t count);

}  // namespace monitor
