// A product's statements as text: the INSERT or UPDATE of `orvalis_products`
// from the product's fields, followed by its gallery rows. No files here: the
// upload files take the text as it is.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/readers/run_mode.h"
#include "kestrel/core/readers/value_cleaning.h"
#include "kestrel/core/sql/sql_writer_settings.h"
#include "platform/text/text_buffer.h"

namespace kestrel {

// Finds and prepares a product's pictures for its article; returns the picture
// base names (small copy base + "s.jpg", big base + ".jpg").
using PictureLookup = std::function<std::vector<std::string>(const std::string& article)>;

// One field of a product: its key ("Артикул", "Цена_1", any letter case) and
// its cleaned value (UTF-8, or the Windows-1251 bytes of a text list: the
// builder's ValueBytes); whether its cell was missing or blank, and whether
// cleaning put "0" in place of a text that is no number.
struct ProductField {
    std::string_view key;
    std::string_view value;
    bool blank = false;
    bool zeroFromText = false;
    // The value's literal is its bytes as they are between the quotes: it
    // holds no byte a literal escapes, and (in UTF-8) no character to convert.
    bool verbatim = false;
    // The builder's number for the key (StatementBuilder::KeyNumber), for
    // callers that give the same keys row after row; -1: found by the key.
    int keyNumber = -1;
};

// What a product's statement did to its prices: in an update, a price left
// as the store has it (its cell blank: the statement leaves it out); in both
// modes, a price set to 0 from a text that is no number; in an insert, a price
// set to 0 because its cell was blank or missing (a row shorter than the price
// column). A YML catalogue's own fixed columns count by its price alone (its
// other prices are never given).
struct ProductNotes {
    bool keptPrice = false;
    bool zeroFromText = false;
    bool zeroFromBlank = false;
};

class StatementBuilder {
public:
    // `values`: what the bytes of the fields' values are. Windows-1251 bytes go
    // into the literals as they stand; UTF-8 text is converted as it is
    // written, a character the code page lacks becoming a character reference
    // in the fields that are HTML-escaped and "?" elsewhere.
    StatementBuilder(const SqlWriterSettings& settings, RunMode runMode, ValueBytes values = ValueBytes::Utf8);
    ~StatementBuilder();
    StatementBuilder(const StatementBuilder&) = delete;
    StatementBuilder& operator=(const StatementBuilder&) = delete;

    // Builds the statements of one product into `out` (replacing what it
    // held), ended by CR LF. `fields` are in mapping order and not empty; the
    // last one closes the statement. `firstProduct`: the run's first product
    // (a YML run gives it the start id). `pictures` is asked once, at the
    // article, for a non-blank article. Returns false when the product is left
    // out: in update mode without an article to address it by (it would change
    // every product of the store), or with nothing to set. Throws
    // std::invalid_argument for a key that names no product field, before
    // anything is built. In update mode a price whose cell was blank is left
    // out, so that the store keeps its price (also when it would close the
    // statement: the where clause closes it then).
    bool Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures,
               std::string& out);
    // The same, leaving the statements in the builder: after a true return,
    // Text() holds them until the next product is built.
    bool Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures);
    std::string_view Text() const { return text_.View(); }
    // The number of a key for ProductField::keyNumber. Throws
    // std::invalid_argument for a key that names no product field.
    int KeyNumber(std::string_view key);
    // The same, appending the statements to `out` (after a false return `out`
    // is as it was).
    bool Build(std::span<const ProductField> fields, bool firstProduct, const PictureLookup& pictures,
               platform::TextBuffer& out);
    // Why the last product was left out (after a false return).
    enum class LeftOut {
        NoArticle,     // an update without an article to address it by
        NothingToSet,  // an update that would set nothing (every price kept)
    };
    LeftOut LeftOutReason() const { return leftOut_; }
    // What the last product built did to the store's prices (update mode).
    const ProductNotes& Notes() const { return notes_; }

private:
    struct Column;
    struct Product;
    // The column of a key, made when the key is new.
    const Column& ColumnOf(std::string_view key);
    // The steps of a product's statement: the columns of its keys (throws
    // for a key that names no field), what it does to the store's prices, its
    // article (pictures, gallery, where clause), the item of a field before
    // the closing one, and the closing field with the statement's end.
    // (The steps a field takes are inline: they run for every field of
    // every product.)
    Product ResolveColumns(std::span<const ProductField> fields);
    inline bool KeepsStorePrice(const ProductField& f, const Column& column) const;
    inline void NotePrices(const ProductField& f, const Column& column);
    void TakeArticle(const ProductField& f, std::string_view givenId, const PictureLookup& pictures,
                     platform::TextBuffer& s);
    inline void AppendFieldItem(const ProductField& f, const Column& column, std::string_view givenId,
                                platform::TextBuffer& s) const;
    bool CloseStatement(const ProductField& f, const Column& column, const Product& product,
                        platform::TextBuffer& s);
    // The last item before a where clause loses its comma.
    static void DropLastItemComma(platform::TextBuffer& s);
    // Appends `before`, the literal of a field's value and `after`.
    void AppendValueItem(platform::TextBuffer& text, std::string_view before, std::string_view value,
                         bool htmlEscaped, std::string_view after, bool verbatim = false) const;

    ValueBytes values_;
    bool update_;
    bool interactive_;
    bool ymlInput_;
    bool createCatelogs_;
    bool newPicture_;
    bool ignoreCurrency_;
    std::string startId_;     // trimmed StartIdYML
    std::string idCategory_;  // trimmed IDCategory
    std::string pictFolder_;  // trimmed NamePictFolder
    std::vector<std::unique_ptr<Column>> columns_;  // keys seen so far (stable addresses)
    std::vector<const Column*> fieldColumns_;       // of the product being built
    std::vector<std::string> found_;                // its pictures
    platform::TextBuffer text_;  // the statement being built
    LeftOut leftOut_ = LeftOut::NoArticle;
    ProductNotes notes_;
    std::string pictureItems_;
    std::string article_;          // the article in the code's text, for its pictures
    platform::TextBuffer where_;   // an update's where clause
    std::string gallery_;
};

}  // namespace kestrel
