#include "kestrel/core/yml/yml_reader.h"

#include <libxml/SAX2.h>
#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/globals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

#include "kestrel/core/readers/price_list_rows.h"
#include "platform/text/text.h"
#include "platform/files/atomic_file.h"

namespace kestrel {

namespace {

// The elements and attributes the reader tells apart (names compared without
// regard to letter case).
enum class Tag { Other, Categories, Category, Offers, Offer, Id, ParentId, Name, Description, Price, CategoryId, Picture };

bool Is(std::string_view name, std::string_view lowerAscii) {
    if (name.size() != lowerAscii.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerAscii[i]) return false;
    }
    return true;
}

Tag TagOf(std::string_view name) {
    switch (name.size()) {
        case 2: return Is(name, "id") ? Tag::Id : Tag::Other;
        case 4: return Is(name, "name") ? Tag::Name : Tag::Other;
        case 5: return Is(name, "offer") ? Tag::Offer : Is(name, "price") ? Tag::Price : Tag::Other;
        case 6: return Is(name, "offers") ? Tag::Offers : Tag::Other;
        case 7: return Is(name, "picture") ? Tag::Picture : Tag::Other;
        case 8:
            return Is(name, "category") ? Tag::Category : Is(name, "parentid") ? Tag::ParentId : Tag::Other;
        case 10:
            return Is(name, "categories") ? Tag::Categories : Is(name, "categoryid") ? Tag::CategoryId : Tag::Other;
        case 11: return Is(name, "description") ? Tag::Description : Tag::Other;
        default: return Tag::Other;
    }
}

std::string_view View(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

// Commas of names, descriptions and prices become points.
void CommasToPoints(std::string& s) {
    for (char& c : s)
        if (c == ',') c = '.';
}

// An attribute value as SAX2 hands it over keeps "&" written as "&#38;".
std::string AttributeValue(const xmlChar* begin, const xmlChar* end) {
    std::string v(reinterpret_cast<const char*>(begin), static_cast<std::size_t>(end - begin));
    for (std::size_t p = v.find("&#38;"); p != std::string::npos; p = v.find("&#38;", p + 1)) v.replace(p, 5, "&");
    return v;
}

// The values of the category or offer being read. An entry once set keeps its
// value: the first one of a name wins.
struct Record {
    std::string id, parentId, category, name, description, price, categoryId;
    bool hasId = false, hasParentId = false, hasCategory = false, hasName = false, hasDescription = false,
         hasPrice = false, hasCategoryId = false;
    std::vector<std::string> pictures;

    void Clear() {
        for (std::string* s : {&id, &parentId, &category, &name, &description, &price, &categoryId}) s->clear();
        hasId = hasParentId = hasCategory = hasName = hasDescription = hasPrice = hasCategoryId = false;
        pictures.clear();
    }

    static void Set(bool& has, std::string& field, std::string_view value) {
        if (has) return;
        has = true;
        field.assign(value);
    }
};

// libxml2 reports some errors (a byte the declared encoding lacks) on its
// generic channel, which writes to stderr; the reader reports them itself.
class QuietGenericErrors {
public:
    QuietGenericErrors() : handler_(xmlGenericError), context_(xmlGenericErrorContext) {
        xmlSetGenericErrorFunc(nullptr, &Ignore);
    }
    ~QuietGenericErrors() { xmlSetGenericErrorFunc(context_, handler_); }
    QuietGenericErrors(const QuietGenericErrors&) = delete;
    QuietGenericErrors& operator=(const QuietGenericErrors&) = delete;

private:
    static void Ignore(void*, const char*, ...) {}
    xmlGenericErrorFunc handler_;
    void* context_;
};

class Reader {
public:
    Reader(const YmlWindow& window, YmlReadHandler& handler) : handler_(handler) {
        hasFirst_ = !platform::TrimView(window.NomFirstStr).empty();
        hasLast_ = !platform::TrimView(window.NomLastStr).empty();
        if (hasFirst_) first_ = ToInteger(window.NomFirstStr);
        if (hasLast_) last_ = ToInteger(window.NomLastStr);
    }

    // Feeds the document piece by piece; `next` fills a buffer and answers
    // the count, 0 at the end.
    template <typename Source>
    YmlReadResult Run(Source&& next) {
        xmlSAXHandler sax{};
        sax.initialized = XML_SAX2_MAGIC;
        // The document type is read for its root name; an entity declared in
        // it refuses the document (no catalogue needs one, and one entity
        // referenced many times can expand a small file beyond any bound).
        // Our handlers get the reader; libxml2's own get the parser context.
        sax.startDocument = [](void* ctx) { xmlSAX2StartDocument(Self(ctx).ctxt_); };
        sax.internalSubset = &Reader::OnInternalSubset;
        sax.entityDecl = [](void* ctx, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
            Self(ctx).RefuseEntity();
        };
        sax.unparsedEntityDecl = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, const xmlChar*) {
            Self(ctx).RefuseEntity();
        };
        sax.getEntity = [](void* ctx, const xmlChar* name) { return xmlSAX2GetEntity(Self(ctx).ctxt_, name); };
        sax.getParameterEntity = [](void* ctx, const xmlChar* name) {
            return xmlSAX2GetParameterEntity(Self(ctx).ctxt_, name);
        };
        sax.reference = &Reader::OnReference;
        sax.startElementNs = &Reader::OnStart;
        sax.endElementNs = &Reader::OnEnd;
        sax.characters = &Reader::OnText;
        sax.cdataBlock = &Reader::OnText;
        sax.serror = &Reader::OnError;

        const QuietGenericErrors quiet;
        std::vector<char> buffer(kChunk);
        std::size_t n = next(buffer.data(), buffer.size());
        if (n == 0) return result_;  // nothing to read: said by the caller

        std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> ctxt(
            xmlCreatePushParserCtxt(&sax, this, buffer.data(), static_cast<int>(std::min<std::size_t>(n, 4)), nullptr),
            &Reader::FreeContext);
        if (!ctxt) throw std::bad_alloc();
        ctxt_ = ctxt.get();
        // No network, no external subset, entities not replaced (so external
        // ones are never loaded), default size limits.
        xmlCtxtUseOptions(ctxt_, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);

        std::size_t offset = std::min<std::size_t>(n, 4);
        for (;;) {
            if (offset < n) xmlParseChunk(ctxt_, buffer.data() + offset, static_cast<int>(n - offset), 0);
            if (halted_ || ctxt_->disableSAX) break;
            bool go = true;
            Call([&] { go = handler_.Continue(); });
            if (error_) break;
            if (!go) {
                result_.stopped = true;
                break;
            }
            n = next(buffer.data(), buffer.size());
            offset = 0;
            if (n == 0) {
                xmlParseChunk(ctxt_, nullptr, 0, 1);
                break;
            }
        }
        if (entityLine_ > 0 || (!halted_ && !result_.stopped && !ctxt_->wellFormed)) {
            result_.malformed = true;
            const int line = entityLine_ > 0 ? entityLine_ : errorLine_ > 0 ? errorLine_ : xmlSAX2GetLineNumber(ctxt_);
            AppendYmlMessage(result_.messages,
                             "Файл не является правильным yml-файлом (ошибка в строке " + std::to_string(line) +
                                 "); чтение остановлено.",
                             "\r\n");
        }
        ctxt_ = nullptr;
        if (error_) std::rethrow_exception(error_);
        // A catalogue that gives the run nothing is said so.
        if (!result_.malformed && !result_.stopped && result_.messages.empty() && result_.offersTaken == 0 &&
            result_.categories == 0) {
            result_.malformed = true;
            if (result_.offersSeen == 0)
                result_.messages = std::string(kYmlNothingMessage);
            else
                result_.messages = std::string(kYmlNoOfferInWindowMessage) + std::to_string(result_.offersSeen) + ")!";
        }
        return result_;
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;

    static void FreeContext(xmlParserCtxtPtr ctxt) {
        if (ctxt->myDoc) {
            xmlFreeDoc(ctxt->myDoc);
            ctxt->myDoc = nullptr;
        }
        xmlFreeParserCtxt(ctxt);
    }

    static Reader& Self(void* ctx) { return *static_cast<Reader*>(ctx); }

    static void OnInternalSubset(void* ctx, const xmlChar* name, const xmlChar* externalId, const xmlChar* systemId) {
        Reader& r = Self(ctx);
        xmlSAX2InternalSubset(r.ctxt_, name, externalId, systemId);
        if (platform::Utf8Lower(View(name)) != "yml_catalog")
            AppendYmlMessage(r.result_.messages, kYmlWrongFormatMessage, "\r");
    }

    // A declaration of an entity: the reading stops there, as for a document
    // that is not well-formed.
    void RefuseEntity() {
        if (entityLine_ > 0) return;
        entityLine_ = std::max(1, xmlSAX2GetLineNumber(ctxt_));
        xmlStopParser(ctxt_);
        halted_ = true;
    }

    // A reference to an entity, which no document declares here: it stays as
    // it was written ("&nbsp;").
    static void OnReference(void* ctx, const xmlChar* name) {
        Reader& r = Self(ctx);
        if (r.Keeps()) r.Gather("&" + std::string(View(name)) + ";");
    }

    static void OnText(void* ctx, const xmlChar* text, int length) {
        Reader& r = Self(ctx);
        if (r.Keeps()) r.Gather(std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
    }

    static bool Blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

    // Whether text now belongs to a value a record keeps: a kept element's,
    // among the categories or the offers, and for an offer one inside the
    // offer window (the others are never handed over). Other text is not
    // gathered at all, however long it is.
    bool Keeps() const {
        const bool kept = current_ == Tag::Id || current_ == Tag::ParentId || current_ == Tag::Category ||
                          current_ == Tag::Name || current_ == Tag::Description || current_ == Tag::Price ||
                          current_ == Tag::CategoryId || current_ == Tag::Picture;
        if (!kept || !(inCategories_ || inOffer_)) return false;
        return inCategories_ || InWindow(result_.offersSeen + 1);
    }

    bool InWindow(int position) const { return !(hasFirst_ && first_ > position) && !(hasLast_ && last_ < position); }

    // Gathers a value's text as it will be kept: without its leading blanks,
    // its trailing ones held apart until more text follows. A value longer
    // than kMaxValueChars stops the reading there, so no value costs more.
    void Gather(std::string_view piece) {
        if (error_) return;
        if (text_.empty()) {
            while (!piece.empty() && Blank(piece.front())) piece.remove_prefix(1);
            if (piece.empty()) return;
        }
        std::size_t end = piece.size();
        while (end > 0 && Blank(piece[end - 1])) --end;
        if (end > 0) {
            // The blanks held join the value, then the text up to its last
            // non-blank character.
            // Characters are counted once the bytes could be too many (no
            // more bytes than the bound hold no more characters), and from
            // then on piece by piece.
            const std::string_view kept = piece.substr(0, end);
            if (!counting_ && text_.size() + heldBlanks_ + kept.size() > kMaxValueChars) {
                textChars_ = Utf8CharCount(text_);
                counting_ = true;
            }
            if (counting_) {
                textChars_ += heldBlanks_ + Utf8CharCount(kept);
                if (textChars_ > kMaxValueChars) return RefuseLongValue(FieldOfText());
            }
            text_ += blanks_;
            text_.append(piece.substr(0, end));
            blanks_.clear();
            heldBlanks_ = 0;
        }
        // Blanks (one byte each) beyond the bound make any text after them too long.
        const std::string_view blanks = piece.substr(end);
        heldBlanks_ += blanks.size();
        if (blanks_.size() <= kMaxValueChars) blanks_.append(blanks.substr(0, kMaxValueChars + 1 - blanks_.size()));
    }

    // The gathered text handed over or dropped.
    void ClearGathered() {
        text_.clear();
        blanks_.clear();
        textChars_ = heldBlanks_ = 0;
        counting_ = false;
    }

    // How a message names the value being gathered: an offer's by the product
    // field it becomes, others by their element.
    std::string FieldOfText() const {
        if (!inCategories_) {
            switch (current_) {
                case Tag::Id: return "поле \"Артикул\"";
                case Tag::Name: return "поле \"Наименование\"";
                case Tag::Description: return "поле \"Описание\"";
                case Tag::Price: return "поле \"Цена 1\"";
                case Tag::CategoryId: return "поле \"ID категории\"";
                default: break;
            }
        }
        switch (current_) {
            case Tag::Id: return "элемент <id>";
            case Tag::ParentId: return "элемент <parentId>";
            case Tag::Category: return "элемент <category>";
            case Tag::Name: return "элемент <name>";
            case Tag::Description: return "элемент <description>";
            case Tag::Price: return "элемент <price>";
            case Tag::CategoryId: return "элемент <categoryId>";
            case Tag::Picture: return "элемент <picture>";
            default: return "элемент";
        }
    }

    // Stops the reading: the value of the category or offer being read is
    // longer than a run takes. The error names its position, the line of the
    // file and the field.
    void RefuseLongValue(const std::string& field) {
        const bool category = inCategories_;
        const int position = category ? result_.categories + 1 : result_.offersSeen + 1;
        const std::string where = std::string(category ? "Категория " : "Предложение ") + std::to_string(position) +
                                  " (строка " + std::to_string(xmlSAX2GetLineNumber(ctxt_)) + " файла), " + field;
        Call([&] { ThrowValueTooLong(where); });
        ClearGathered();
    }

    static void OnError(void* ctx, xmlErrorPtr error) {
        Reader& r = Self(ctx);
        if (error && error->level == XML_ERR_FATAL && r.errorLine_ == 0) r.errorLine_ = error->line > 0 ? error->line : -1;
    }

    static void OnStart(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
                        int attributeCount, int, const xmlChar** attributes) {
        Reader& r = Self(ctx);
        r.Flush();
        const Tag tag = TagOf(View(localname));
        r.current_ = tag;
        switch (tag) {
            case Tag::Categories:
                r.record_.Clear();
                r.inCategories_ = true;
                break;
            case Tag::Category:
                for (int i = 0; i < attributeCount; ++i) {
                    const xmlChar** a = attributes + 5 * i;
                    const Tag name = TagOf(View(a[0]));
                    std::string value = AttributeValue(a[3], a[4]);
                    if ((name == Tag::Id || name == Tag::ParentId) && ValueTooLong(value))
                        return r.RefuseLongValue(name == Tag::Id ? "атрибут id" : "атрибут parentId");
                    if (name == Tag::Id) {
                        Record::Set(r.record_.hasId, r.record_.id, value);
                    } else if (name == Tag::ParentId) {
                        if (platform::TrimView(value).empty()) value = "0";
                        Record::Set(r.record_.hasParentId, r.record_.parentId, value);
                    }
                }
                r.current_ = Tag::Category;
                break;
            case Tag::Offers:
                r.record_.Clear();
                r.inCategories_ = false;
                break;
            case Tag::Offer:
                for (int i = 0; i < attributeCount; ++i) {
                    const xmlChar** a = attributes + 5 * i;
                    if (View(a[0]) != "id") continue;
                    std::string value = AttributeValue(a[3], a[4]);
                    if (r.InWindow(r.result_.offersSeen + 1) && ValueTooLong(value))
                        return r.RefuseLongValue("поле \"Артикул\"");
                    Record::Set(r.record_.hasId, r.record_.id, value);
                }
                // The original left the current element at the last attribute.
                if (attributeCount > 0) r.current_ = TagOf(View(attributes[5 * (attributeCount - 1)]));
                r.inOffer_ = true;
                break;
            default:
                break;
        }
    }

    static void OnEnd(void* ctx, const xmlChar* localname, const xmlChar*, const xmlChar*) {
        Reader& r = Self(ctx);
        r.Flush();
        switch (TagOf(View(localname))) {
            case Tag::Category: r.EndCategory(); break;
            case Tag::Offer: r.EndOffer(); break;
            default: break;
        }
    }

    // The text gathered since the last tag, as one value of the current element.
    // Only text a record keeps was gathered (Keeps), without blanks around it.
    void Flush() {
        if (text_.empty()) {
            ClearGathered();
            return;
        }
        std::string_view value = text_;
        // A CR (XML keeps one only when written "&#13;") becomes a blank; a
        // LF goes.
        if (value.find_first_of("\r\n") != std::string_view::npos) {
            value_.clear();
            for (char c : value) {
                if (c == '\r') value_ += ' ';
                else if (c != '\n') value_ += c;
            }
            value = value_;
        }
        Record& rec = record_;
        switch (current_) {
            case Tag::Id: Record::Set(rec.hasId, rec.id, value); break;
            case Tag::ParentId: Record::Set(rec.hasParentId, rec.parentId, value); break;
            case Tag::Category: Record::Set(rec.hasCategory, rec.category, value); break;
            case Tag::Name: Record::Set(rec.hasName, rec.name, value); break;
            case Tag::Description: Record::Set(rec.hasDescription, rec.description, value); break;
            case Tag::Price: Record::Set(rec.hasPrice, rec.price, value); break;
            case Tag::CategoryId: Record::Set(rec.hasCategoryId, rec.categoryId, value); break;
            case Tag::Picture: rec.pictures.emplace_back(value); break;
            default: break;
        }
        ClearGathered();
    }

    void EndCategory() {
        YmlCategory c;
        c.id = platform::Trim(record_.id);
        c.name = std::move(record_.category);
        CommasToPoints(c.name);
        c.parent = platform::Trim(record_.parentId);
        if (c.parent.empty()) c.parent = "0";
        record_.Clear();
        ++result_.categories;
        Call([&] { handler_.Category(std::move(c)); });
    }

    void EndOffer() {
        ++result_.offersSeen;
        const int counter = result_.offersSeen;
        if (hasFirst_ && first_ > counter) {
            record_.Clear();
        } else if (hasLast_ && last_ < counter) {
            xmlStopParser(ctxt_);
            halted_ = true;
            return;
        } else {
            offer_.id = platform::Trim(record_.id);
            offer_.name = std::move(record_.name);
            offer_.description = std::move(record_.description);
            offer_.price = std::move(record_.price);
            offer_.categoryId = platform::Trim(record_.categoryId);
            offer_.pictures = std::move(record_.pictures);
            CommasToPoints(offer_.name);
            CommasToPoints(offer_.description);
            CommasToPoints(offer_.price);
            record_.Clear();
            ++result_.offersTaken;
            Call([&] { handler_.Offer(offer_); });
        }
        bool go = true;
        Call([&] { go = handler_.Continue(); });
        if (!go && !halted_) {
            xmlStopParser(ctxt_);
            halted_ = true;
            result_.stopped = true;
        }
    }

    // A handler's exception must not cross the parser's C frames: it stops the
    // parser and is thrown again once the parser has returned.
    template <typename F>
    void Call(F&& f) {
        if (error_) return;
        try {
            f();
        } catch (...) {
            error_ = std::current_exception();
            xmlStopParser(ctxt_);
            halted_ = true;
        }
    }

    YmlReadHandler& handler_;
    int first_ = 0, last_ = 0;
    bool hasFirst_ = false, hasLast_ = false;
    xmlParserCtxtPtr ctxt_ = nullptr;
    YmlReadResult result_;
    Tag current_ = Tag::Other;
    bool inCategories_ = false;
    bool inOffer_ = false;
    bool halted_ = false;
    int errorLine_ = 0;
    int entityLine_ = 0;  // where an entity was declared
    std::exception_ptr error_;
    std::string text_;         // the value being gathered, from its first non-blank character
    std::string blanks_;       // blanks after it, held until more text follows
    std::size_t textChars_ = 0;   // characters of text_, while counting_
    bool counting_ = false;       // text_ and its held blanks could pass the bound
    std::size_t heldBlanks_ = 0;  // blanks held (blanks_ keeps no more than the bound)
    std::string value_;
    Record record_;
    YmlOffer offer_;
};

}  // namespace

void AppendYmlMessage(std::string& messages, std::string_view message, std::string_view separator) {
    if (!messages.empty()) messages += separator;
    messages += message;
}

bool IsLoginErrorBody(std::string_view body) { return platform::EqualsNoCase(platform::TrimView(body), "login error!"); }

YmlReadResult ReadYmlBytes(std::string_view bytes, const YmlWindow& window, YmlReadHandler& handler) {
    if (bytes.empty()) {
        YmlReadResult refused;
        refused.malformed = true;
        refused.messages = std::string(kYmlFileEmptyMessage);
        return refused;
    }
    Reader reader(window, handler);
    return reader.Run([&bytes](char* buffer, std::size_t size) {
        const std::size_t n = std::min(size, bytes.size());
        std::copy_n(bytes.data(), n, buffer);
        bytes.remove_prefix(n);
        return n;
    });
}

YmlReadResult ReadYmlFile(const std::filesystem::path& file, const YmlWindow& window, YmlReadHandler& handler) {
    Reader reader(window, handler);
    YmlReadResult refused;
    refused.malformed = true;
    std::error_code ec;
    const platform::InputStream f =
        std::filesystem::is_directory(file, ec) ? platform::InputStream() : platform::OpenForReading(file);
    if (!f) {
        refused.messages = std::string(kYmlFileMissingMessage) + file.string();
        return refused;
    }
    bool any = false;
    YmlReadResult result = reader.Run([&f, &any](char* buffer, std::size_t size) {
        const std::size_t n = std::fread(buffer, 1, size, f.get());
        any = any || n > 0;
        return n;
    });
    if (any) return result;
    refused.messages = std::string(kYmlFileEmptyMessage) + file.string();
    return refused;
}

}  // namespace kestrel
