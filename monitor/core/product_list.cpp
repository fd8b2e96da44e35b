/*
 * Turns site rows into a category tree, pages through products by id and builds the order page's
 * address. A page takes two calls on the same ProductPaging: PlanPage moves the row numbers and
 * writes the query, then TakePage turns the reply into items and sets FirstId and LastId, from
 * which the next PlanPage takes its bound. The plan carries the earlier row numbers, so that
 * TakePage can put them back when nothing came. Tree nodes refer to one another by index into
 * nodes, so a stored node must keep its place.
 */
#include "monitor/core/product_list.h"

#include <algorithm>
#include <functional>

#include "common/store_text.h"
#include "monitor/core/html_text.h"
#include "monitor/core/site_request.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace monitor {

namespace {

// Gives the first leaf with exactly this name; a missing leaf and an empty one both come back as
// "".
std::string Leaf(const ReplyRow& row, std::string_view name) {
    for (const ReplyLeaf& leaf : row.leaves)
        if (leaf.name == name) return leaf.text;
    return {};
}

// A leaf as the window shows it.
std::string Shown(const ReplyRow& row, std::string_view name) { return DecodeCharacterReferences(Leaf(row, name)); }

}  // namespace

// Walks depth first, finishing a child's whole subtree before its next sibling. The lambda sits in
// a std::function so that it can call itself. The recursion ends for trees from BuildCategoryTree,
// which links a node only under one already stored, so no cycle can form.
std::vector<int> CategoryTree::TreeOrder() const {
    std::vector<int> order;
    std::function<void(int)> walk = [&](int n) {
        order.push_back(n);
        for (int c : nodes[static_cast<std::size_t>(n)].children) walk(c);
    };
    for (int r : roots) walk(r);
    return order;
}

// Climbs the parent links and puts each ancestor's text in front: "Рубашки", "Мужская/Рубашки",
// "Одежда/Мужская/Рубашки". The loop tests n == node, not an empty path, so a node with an empty
// name still gets its separator. A negative node gives "".
std::string CategoryTree::Path(int node, char separator) const {
    std::string path;
    for (int n = node; n >= 0; n = nodes[static_cast<std::size_t>(n)].parent)
        path = n == node ? nodes[static_cast<std::size_t>(n)].text
                         : nodes[static_cast<std::size_t>(n)].text + separator + path;
    return path;
}

int CategoryTree::FindById(std::string_view id) const {
    for (int n : TreeOrder())
        if (nodes[static_cast<std::size_t>(n)].id == id) return n;
    return -1;
}

// Goes down one level for each part and takes the first sibling with that text, without trying a
// later one of the same name. Empty parts are kept, so "a/" looks under "a" for a child with an
// empty text.
int CategoryTree::FindByPath(std::string_view path, char separator) const {
    if (nodes.empty() || path.empty() || separator == '\0') return -1;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = path.find(separator, start);
        parts.emplace_back(path.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    const std::vector<int>* level = &roots;
    int found = -1;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        found = -1;
        for (int n : *level)
            if (nodes[static_cast<std::size_t>(n)].text == parts[i]) {
                found = n;
                break;
            }
        if (found < 0) return -1;
        level = &nodes[static_cast<std::size_t>(found)].children;
    }
    return found;
}

std::vector<std::string> CategoryTree::LeafPaths() const {
    std::vector<std::string> paths;
    for (int n : TreeOrder())
        if (nodes[static_cast<std::size_t>(n)].children.empty()) paths.push_back(Path(n, '/'));
    return paths;
}

std::string CategoryQuery() {
    return QueryDocument(Element("method", "select") + Element("from", "table_name") +
                             Element("vars", "id,name,parent_to") + Element("where", "") + Element("limit", "1000"),
                         true);
}

CategoryTree BuildCategoryTree(const std::vector<ReplyRow>& rows) {
    CategoryTree tree;
    for (const ReplyRow& row : rows) {
        const std::string id = platform::Trim(Leaf(row, "id"));
        if (!IsSiteId(id)) continue;
        const std::string parentText = Leaf(row, "parent_to");
        CategoryNode node;
        node.id = id;
        node.text = platform::Trim(Shown(row, "name"));
        // The lookup runs before the node itself is stored, so a node can't become its own parent.
        // An unknown parent gives -1, which makes the node a root, and it stays there even if that
        // parent comes later.
        node.parent = parentText == "0" ? -1 : tree.FindById(platform::Trim(parentText));
        const int index = static_cast<int>(tree.nodes.size());
        if (node.parent >= 0) tree.nodes[static_cast<std::size_t>(node.parent)].children.push_back(index);
        else tree.roots.push_back(index);
        tree.nodes.push_back(std::move(node));
    }
    return tree;
}

// Backslashes and quotes get a backslash in front, so a"b\c becomes "a\"b\\c" with its outer
// quotes. The CDATA split comes last, over the finished literal.
std::string SearchLiteral(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    out += '"';
    // "]]>" would end the CDATA section: it is split across two sections.
    return ReplaceAll(out, "]]>", "]]]]><![CDATA[>");
}

std::optional<PagePlan> PlanPage(ProductPaging& paging, const std::string& category, Direction direction, int rows,
                                 const std::optional<ProductSearch>& search) {
    // The category goes into the condition without quotes, so only a site id may pass. Both
    // refusals come before paging is touched.
    if (!category.empty() && !IsSiteId(category)) return std::nullopt;
    if (search && platform::Trim(search->text).empty()) return std::nullopt;
    if (rows < 1) rows = 1;
    PagePlan plan;
    plan.direction = direction;
    plan.savedFirstRow = paging.FirstRow;
    plan.savedLastRow = paging.LastRow;
    std::string bound = "id>0";
    bool ascending = true;
    const bool searchMode = search.has_value();
    // Clearing the category makes the next test choose a first page, since ids reached while
    // browsing don't fit the search results, nor the other way round.
    if (paging.searchMode != searchMode) paging.CurrentCategory.clear();
    if (paging.CurrentCategory.empty() || paging.CurrentCategory != category) {
        paging.FirstRow = 1;
        paging.LastRow = rows;
        paging.FirstId = paging.LastId = "0";
        plan.clearList = true;
        // A first page runs forward even when Backward was asked for; TakePage goes by this
        // direction, not by the caller's.
        plan.direction = Direction::Forward;
    } else if (direction == Direction::Forward) {
        paging.FirstRow += rows;
        paging.LastRow += rows;
        bound = "id>" + paging.LastId;
    } else {
        // With 2 rows to a page, FirstRow 1 is refused and FirstRow 3 goes back to 1. Paging is
        // unchanged on refusal.
        if (paging.FirstRow <= rows) return std::nullopt;
        paging.FirstRow -= rows;
        paging.LastRow -= rows;
        // Going back needs the rows nearest below FirstId. In ascending order the limit would pick
        // the lowest ids of the category instead, so the order is turned round here and TakePage
        // reverses the rows.
        bound = "id<" + paging.FirstId;
        ascending = false;
    }
    paging.CurrentCategory = category;
    paging.searchMode = searchMode;
    std::vector<std::string> parts;
    if (search) {
        // The store keeps names, descriptions and contents escaped as kestrel
        // writes them ("O'Neill" as "O&apos;Neill"), the article as it is: the
        // text the user typed is looked for in the form each field holds it.
        const std::string typed = platform::Trim(search->text);
        const std::string stored = SearchLiteral(common::EscapeStoreText(typed));
        // The brackets hold the alternatives together; without them "and" would bind tighter than
        // "or", and a name match would escape the category and id conditions.
        std::string condition = "(name REGEXP " + stored;
        if (search->allFields) {
            condition += " or description REGEXP " + stored + " or content REGEXP " + stored;
            condition += " or uid REGEXP " + SearchLiteral(typed);
        }
        condition += " or id=0)";
        parts.push_back(condition);
    }
    if (!category.empty() && category != "0") parts.push_back("category=" + category);
    parts.push_back(bound);
    std::string where;
    for (const std::string& part : parts) where += (where.empty() ? "" : " and ") + part;
    // CDATA lets "id<11" stand without being read as markup, and keeps "&apos;" in a search
    // literal from being decoded by an XML reader.
    plan.document = QueryDocument(
        Element("method", "select") + Element("from", "table_name2") +
            Element("vars", "id,name,description,items,price,price2,price3,price4,price5,uid") +
            Element("where", "<![CDATA[(" + where + ")]]>") + Element("order", ascending ? "id asc" : "id desc") +
            Element("limit", std::to_string(rows)),
        true);
    return plan;
}

std::optional<std::vector<ProductItem>> TakePage(ProductPaging& paging, const PagePlan& plan,
                                                 const std::vector<ReplyRow>& rows, bool listShowsItems,
                                                 std::string_view sitename) {
    std::vector<ProductItem> items;
    for (const ReplyRow& row : rows) {
        ProductItem item;
        item.id = platform::Trim(Leaf(row, "id"));
        // The first and last ids kept here go unquoted into the next page's query, so a row with
        // any other id is left out.
        if (!IsSiteId(item.id)) continue;
        item.name = Shown(row, "name");
        item.items = Shown(row, "items");
        item.price = Shown(row, "price");
        item.price2 = Shown(row, "price2");
        item.price3 = Shown(row, "price3");
        item.price4 = Shown(row, "price4");
        item.price5 = Shown(row, "price5");
        item.description = Shown(row, "description");
        item.uid = Shown(row, "uid");
        item.link = std::string(sitename) + "/shop/UID_" + item.id + ".html";
        items.push_back(std::move(item));
    }
    if (items.empty()) {
        // PlanPage has already moved the row numbers, so a page past the end would label the old
        // items wrongly. FirstId and LastId still belong to the shown page and need no repair.
        if (listShowsItems && !plan.clearList) {
            paging.FirstRow = plan.savedFirstRow;
            paging.LastRow = plan.savedLastRow;
        }
        return std::nullopt;
    }
    if (plan.direction == Direction::Backward) std::reverse(items.begin(), items.end());
    paging.FirstId = items.front().id;
    paging.LastId = items.back().id;
    return items;
}

// The numbers follow the page size, not the items received: a last page with one item can still
// read "3 - 4".
std::string RowsLabel(const ProductPaging& paging, bool listShowsItems) {
    if (!listShowsItems) return {};
    return std::to_string(paging.FirstRow) + " - " + std::to_string(paging.LastRow);
}

std::string OrderPageUrl(std::string_view sitename, const std::vector<std::string>& basket) {
    std::string items;
    // Ids 5 and 17 give "c[5]=1&c[17]=1", in basket order; an id listed twice is written twice.
    for (const std::string& id : basket) items += (items.empty() ? "" : "&") + std::string("c[") + id + "]=1";
    return std::string(sitename) + "/order/?c=" + QueryValue(Base64Encode(platform::ToCp1251(items))) +
           "&from=onlineprice";
}

std::string BasketLabel(std::size_t count) { return "В корзине " + std::to_string(count) + " товар(ов)    "; }

}  // namespace monitor
