#include "kestrel/core/sql/statement_builder.h"

#include <array>
#include <cstring>
#include <stdexcept>

#include "kestrel/core/readers/column_map.h"
#include "kestrel/core/sql/gallery_statements.h"
#include "kestrel/core/sql/sql_literal.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "platform/text/byte_blocks.h"
#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace kestrel {

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kItemEnd = ",\r\n";  // after every item but the statement's last

}  // namespace

struct StatementBuilder::Column {
    std::string key;         // as the run gave it
    std::string assignment;  // its column of orvalis_products and "="
    // The assignment and the opening quote, in room of a fixed size, so that
    // an item is begun by one copy of that size.
    static constexpr std::size_t kItemStartRoom = 32;
    std::array<char, kItemStartRoom> itemStart{};
    std::size_t itemStartSize = 0;  // 0: the assignment does not fit
    bool htmlEscaped = false;    // names and descriptions: a character Windows-1251
                                 // lacks becomes a character reference
    bool article = false;        // the article field
    bool category = false;       // the category field
    bool marksCategory = false;  // a key beginning with "ID": the product has a category
    bool price = false;          // "Цена_1" ... "Цена_5"
    bool notedPrice = false;     // a price whose zero or kept value the run's end tells
};

StatementBuilder::StatementBuilder(const SqlWriterSettings& settings, RunMode runMode, ValueBytes values)
    : values_(values),
      update_(settings.updateMode),
      interactive_(runMode == RunMode::Interactive),
      ymlInput_(settings.ymlInput),
      createCatelogs_(settings.createCatelogs),
      newPicture_(settings.newPicture),
      ignoreCurrency_(platform::Trim(settings.valuta) == kIgnoreCurrency),
      startId_(platform::Trim(settings.startIdYml)),
      idCategory_(platform::Trim(settings.idCategory)),
      pictFolder_(platform::Trim(settings.namePictFolder)) {}

StatementBuilder::~StatementBuilder() = default;

int StatementBuilder::KeyNumber(std::string_view key) {
    const Column& column = ColumnOf(key);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i].get() == &column) return static_cast<int>(i);
    }
    return -1;
}

const StatementBuilder::Column& StatementBuilder::ColumnOf(std::string_view key) {
    for (const auto& c : columns_) {
        if (platform::SameBytes(c->key, key)) return *c;
    }
    std::string column = FieldColumn(key);
    if (column.empty())
        throw std::invalid_argument("Неизвестное поле товара: " + std::string(key));
    const std::string canonical = CanonicalFieldKey(key);
    // The fields that cleaning HTML-escapes are the ones where a character the
    // code page lacks becomes a character reference; elsewhere it becomes "?".
    const CleaningRules rules = CleaningRulesOf(canonical);
    auto made = std::make_unique<Column>();
    made->key = std::string(key);
    made->assignment = column + '=';
    made->htmlEscaped = rules.html;
    made->article = canonical == kArticleKey;
    made->category = canonical == kCategoryKey;
    made->marksCategory = rules.category;
    made->price = rules.price;
    // A YML catalogue gives its offers one price; the other price columns of
    // its fixed table are always empty.
    made->notedPrice = rules.price && (!ymlInput_ || canonical == kMainPriceKey);
    if (made->assignment.size() + 1 <= Column::kItemStartRoom) {
        std::memcpy(made->itemStart.data(), made->assignment.data(), made->assignment.size());
        made->itemStart[made->assignment.size()] = '"';
        made->itemStartSize = made->assignment.size() + 1;
    }
    columns_.push_back(std::move(made));
    return *columns_.back();
}

namespace {

// Appends `before`, the literal of `value` and `after` with one making of room.
void AppendItem(platform::TextBuffer& text, std::string_view before, std::string_view value,
                platform::Unmappable policy, std::string_view after) {
    char* o = text.Room(before.size() + SqlLiteralRoom(value.size()) + after.size());
    o = WriteSqlLiteralUtf8(platform::CopyBytes(o, before.data(), before.size()), value, policy);
    text.EndAt(platform::CopyBytes(o, after.data(), after.size()));
}

platform::Unmappable PolicyOf(bool htmlEscaped) {
    return htmlEscaped ? platform::Unmappable::NumericReference : platform::Unmappable::Question;
}

}  // namespace

void StatementBuilder::AppendValueItem(platform::TextBuffer& text, std::string_view before, std::string_view value,
                                       bool htmlEscaped, std::string_view after, bool verbatim) const {
    if (verbatim) {
        char* o = platform::CopyBytes(text.Room(before.size() + value.size() + 2 + after.size()), before.data(),
                                      before.size());
        *o++ = '"';
        o = platform::CopyBytes(o, value.data(), value.size());
        *o++ = '"';
        text.EndAt(platform::CopyBytes(o, after.data(), after.size()));
        return;
    }
    if (values_ == ValueBytes::Utf8) return AppendItem(text, before, value, PolicyOf(htmlEscaped), after);
    char* o = text.Room(before.size() + SqlLiteralBytesRoom(value.size()) + after.size());
    o = WriteSqlLiteral(platform::CopyBytes(o, before.data(), before.size()), value);
    text.EndAt(platform::CopyBytes(o, after.data(), after.size()));
}

bool StatementBuilder::Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures,
                             std::string& out) {
    if (!Build(fields, firstProduct, pictures)) return false;
    out.assign(Text());
    return true;
}

bool StatementBuilder::Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures) {
    text_.Clear();
    return Build(fields, firstProduct, pictures, text_);
}

// What Build works out for a product before its items, and where they go.
struct StatementBuilder::Product {
    const ProductField* article = nullptr;  // its article field, if any
    bool hasCategory = false;               // a field that gives the category
    std::string_view givenId;               // the id that follows the article item (a YML run's first product)
    std::size_t start = 0;                  // where its statement begins in the text
    std::size_t itemsStart = 0;             // where the items begin, after the statement's first line
};

bool StatementBuilder::Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures,
                             platform::TextBuffer& out) {
    Product product = ResolveColumns(fields);
    notes_ = {};
    // An update without an article would have no where clause and change every
    // product of the store.
    if (update_ && (!product.article || platform::TrimView(product.article->value).empty())) {
        leftOut_ = LeftOut::NoArticle;
        return false;
    }
    // The run's first product of a YML input takes the given id right after
    // its article.
    if (!update_ && firstProduct && ymlInput_) product.givenId = startId_;
    product.start = out.Size();
    out.Append(update_ ? "UPDATE `orvalis_products` SET\r\n" : "INSERT INTO `orvalis_products` SET\r\n");
    product.itemsStart = out.Size();
    where_.Clear();
    gallery_.clear();
    if (fields.empty()) return true;
    const std::size_t closing = fields.size() - 1;
    for (std::size_t i = 0; i < closing; ++i) {
        const Column& column = *fieldColumns_[i];
        NotePrices(fields[i], column);
        if (column.article) TakeArticle(fields[i], product.givenId, pictures, out);
        AppendFieldItem(fields[i], column, product.givenId, out);
    }
    const Column& column = *fieldColumns_[closing];
    NotePrices(fields[closing], column);
    if (column.article) TakeArticle(fields[closing], {}, pictures, out);
    return CloseStatement(fields[closing], column, product, out);
}

StatementBuilder::Product StatementBuilder::ResolveColumns(std::span<const ProductField> fields) {
    // Every key must name a field before anything of the product is built.
    Product product;
    fieldColumns_.clear();
    for (const ProductField& f : fields) {
        // Rows of one run come with the same keys in the same order: the
        // field's place is tried first.
        const std::size_t place = fieldColumns_.size();
        const Column& column =
            f.keyNumber >= 0 && static_cast<std::size_t>(f.keyNumber) < columns_.size()
                ? *columns_[static_cast<std::size_t>(f.keyNumber)]
                : place < columns_.size() && platform::SameBytes(columns_[place]->key, f.key) ? *columns_[place]
                                                                                              : ColumnOf(f.key);
        fieldColumns_.push_back(&column);
        if (column.marksCategory) product.hasCategory = true;
        if (!product.article && column.article) product.article = &f;
    }
    return product;
}

inline bool StatementBuilder::KeepsStorePrice(const ProductField& f, const Column& column) const {
    return update_ && column.price && f.blank;
}

inline void StatementBuilder::NotePrices(const ProductField& f, const Column& column) {
    if (!column.notedPrice) return;
    if (KeepsStorePrice(f, column)) notes_.keptPrice = true;
    if (f.zeroFromText) notes_.zeroFromText = true;
    // Blank or missing: cleaning gave it "0".
    if (!update_ && f.blank) notes_.zeroFromBlank = true;
}

void StatementBuilder::TakeArticle(const ProductField& f, std::string_view givenId, const PictureLookup& pictures,
                                   platform::TextBuffer& s) {
    found_.clear();
    if (pictures && !platform::TrimView(f.value).empty()) {
        // Pictures are named in the code's text.
        article_ = values_ == ValueBytes::Cp1251 ? platform::FromCp1251(f.value) : std::string(f.value);
        found_ = pictures(article_);
    }
    if (!found_.empty()) {
        pictureItems_.clear();
        AppendPictureItems(pictureItems_, pictFolder_, found_.front());
        s.Append(pictureItems_);
        GalleryOwner owner;
        if (update_) {
            owner = {GalleryOwner::Kind::Article, article_, !newPicture_};
        } else if (!givenId.empty()) {
            owner = {GalleryOwner::Kind::GivenId, givenId, false};
        }
        const std::string_view sep = interactive_ ? kCrLf : std::string_view("\r");
        AppendGalleryStatements(gallery_, sep, pictFolder_, owner, found_);
    }
    if (update_) {
        where_.Clear();
        AppendValueItem(where_, " where uid=", f.value, false, "");
    }
}

inline void StatementBuilder::AppendFieldItem(const ProductField& f, const Column& column,
                                              std::string_view givenId, platform::TextBuffer& s) const {
    // An update addresses the product by its article and leaves a price whose
    // cell was blank as the store has it; an interactive run sets the
    // category elsewhere.
    if ((update_ && column.article) || KeepsStorePrice(f, column)) return;
    if (column.category && interactive_) return;
    if (f.verbatim && column.itemStartSize > 0) {
        // The item of a value that goes in as it stands: three copies.
        char* o = s.Room(Column::kItemStartRoom + f.value.size() + 4);
        std::memcpy(o, column.itemStart.data(), Column::kItemStartRoom);
        o = platform::CopyBytes(o + column.itemStartSize, f.value.data(), f.value.size());
        std::memcpy(o, "\",\r\n", 4);
        s.EndAt(o + 4);
    } else {
        AppendValueItem(s, column.assignment, f.value, column.htmlEscaped, kItemEnd, f.verbatim);
    }
    if (column.article && !givenId.empty()) AppendItem(s, "id=", givenId, platform::Unmappable::Question, kItemEnd);
}

bool StatementBuilder::CloseStatement(const ProductField& f, const Column& column, const Product& product,
                                      platform::TextBuffer& s) {
    if (!product.hasCategory && !(ymlInput_ && !createCatelogs_)) {
        AppendItem(s, "category=", idCategory_.empty() ? kDefaultCategoryId : std::string_view(idCategory_),
                   platform::Unmappable::Question, kItemEnd);
    }
    // The where clause alone closes an update whose closing field sets
    // nothing: the article, or a price the store keeps.
    if (update_ && (column.article || KeepsStorePrice(f, column))) {
        if (!ignoreCurrency_) s.Append("baseinputvaluta=@currencyID\r\n");
        // Nothing to set: a statement "UPDATE ... SET where ..." would fail.
        if (s.Size() == product.itemsStart) {
            s.Truncate(product.start);
            leftOut_ = LeftOut::NothingToSet;
            return false;
        }
        DropLastItemComma(s);
        AppendValueItem(s, "where uid=", column.article ? f.value : product.article->value, false, ";");
    } else {
        if (!ignoreCurrency_) s.Append("baseinputvaluta=@currencyID,\r\n");
        const bool zeroCategory = column.category && f.value == "0";
        AppendValueItem(s, column.assignment, zeroCategory ? kDefaultCategoryId : f.value, column.htmlEscaped,
                        update_ ? where_.View() : std::string_view(""), f.verbatim || zeroCategory);
        s.Append(";");
    }
    s.Append(gallery_);
    s.Append(kCrLf);
    return true;
}

void StatementBuilder::DropLastItemComma(platform::TextBuffer& s) {
    if (!s.View().ends_with(kItemEnd)) return;
    s.Truncate(s.Size() - kItemEnd.size());
    s.Append(kCrLf);
}

}  // namespace kestrel
