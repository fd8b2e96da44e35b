// The streaming reader of a YML catalogue (libxml2's SAX interface). It walks
// the document once and hands over each category and each offer inside the
// offer window as a record, so that only one element is held at a time.
//
// The parser loads nothing from outside: no external DTD, no external entity,
// no network. A document that declares an entity is refused like one that is
// not well-formed (no catalogue needs one: an entity referenced many times can
// make a small file expand without bound); a document type without entity
// declarations is read, and a reference to an entity, declared nowhere, stays
// as it was written ("&nbsp;"). Sizes stay within libxml2's default limits.
//
// Only the text of the values a record keeps is gathered (offers outside the
// window keep none); a value (an element's text without the blanks around it,
// an id or parentId attribute) longer than kMaxValueChars stops the reading
// with PriceListError(TooLong), whose message names the offer or category by
// its position, the line of the file and the field.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "kestrel/core/readers/yml_records.h"

namespace kestrel {

inline constexpr std::string_view kYmlWrongFormatMessage = "Формат файла не соответствует стандарту Яндекс.Маркет!";
inline constexpr std::string_view kYmlWrongPasswordMessage = "Неверный пароль доступа к данным Яндекс.Маркет!";
// A file that is not there or cannot be read, one that holds nothing, and a
// catalogue that gives the run neither an offer nor a category.
inline constexpr std::string_view kYmlFileMissingMessage = "Не удалось открыть yml-файл: ";
inline constexpr std::string_view kYmlFileEmptyMessage = "Yml-файл пуст: ";
inline constexpr std::string_view kYmlNothingMessage = "Yml-файл не содержит ни товаров, ни категорий!";
inline constexpr std::string_view kYmlNoOfferInWindowMessage =
    "Ни один товар yml-файла не попал в заданные позиции данных (всего товаров в файле: ";

// The offer window: positions (counted from 1 over every offer of the document)
// as the settings hold them; blank takes every offer from the first, or to the
// last. A position that is not an integer throws PriceListError(NotAnInteger).
struct YmlWindow {
    std::string NomFirstStr;
    std::string NomLastStr;
};

// What the reader hands over, in document order.
class YmlReadHandler {
public:
    virtual ~YmlReadHandler() = default;
    virtual void Category(YmlCategory category) { (void)category; }
    // An offer inside the window; the handler may move from it.
    virtual void Offer(YmlOffer& offer) { (void)offer; }
    // Asked after every offer's end tag and after every piece of input read;
    // false ends the reading there.
    virtual bool Continue() { return true; }
};

struct YmlReadResult {
    // The collected messages: a DOCTYPE whose root is not yml_catalog, a
    // document that is not well-formed XML or declares an entity.
    std::string messages;
    bool malformed = false;  // not well-formed XML, an entity declared (or a limit of the parser reached)
    bool stopped = false;    // Continue() answered false
    int offersSeen = 0;      // offer end tags read
    int offersTaken = 0;     // offers handed over
    int categories = 0;      // categories handed over
};

// Reads the catalogue in the file. A file that cannot be opened, an empty
// file, and a catalogue without an offer (inside the window) or a category are
// refused with their message (malformed set), so that a run never ends
// without a word over them.
YmlReadResult ReadYmlFile(const std::filesystem::path& file, const YmlWindow& window, YmlReadHandler& handler);
// The same over bytes in memory.
YmlReadResult ReadYmlBytes(std::string_view bytes, const YmlWindow& window, YmlReadHandler& handler);

// The store's answer to a wrong catalogue password: the body "login error!"
// (blanks around it and letter case ignored). It is no XML, so it is told
// before parsing.
bool IsLoginErrorBody(std::string_view body);

// Appends a message to the collected ones, after `separator` when there are any.
void AppendYmlMessage(std::string& messages, std::string_view message, std::string_view separator);

}  // namespace kestrel
