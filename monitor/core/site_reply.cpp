/*
 * Recognises the store's plain-text error replies and turns its XML replies into rows, then into
 * name=text lines that can be searched by name. ParseRows converts the bytes to UTF-8, lets
 * libxml2 build a tree, copies names and texts into strings and frees the tree, so the rows
 * outlive it. FlattenRows and FindValue work on those copies alone.
 */
#include "monitor/core/site_reply.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include "platform/text/cp1251.h"
#include "platform/text/text.h"

namespace monitor {

bool IsErrorReply(std::string_view reply) {
    const std::string_view t = platform::TrimView(reply);
    return platform::EqualsNoCase(t, "Login error!") || platform::EqualsNoCase(t, "False table") ||
           platform::EqualsNoCase(t, "Non xml");
}

namespace {

// xmlNodeGetContent joins the text of all descendants and returns a buffer that the caller must
// free; a null result becomes an empty string.
std::string Text(xmlNode* node) {
    xmlChar* content = xmlNodeGetContent(node);
    std::string out = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return out;
}

bool HasChildElement(xmlNode* node) {
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return false;
}

// Goes depth first, which gives document order. Text standing beside child elements is dropped,
// because only an element without child elements becomes a leaf.
void CollectLeaves(xmlNode* node, std::vector<ReplyLeaf>& out) {
    if (!HasChildElement(node)) {
        out.push_back({reinterpret_cast<const char*>(node->name), Text(node)});
        return;
    }
    for (xmlNode* c = node->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) CollectLeaves(c, out);
}

}  // namespace

std::vector<ReplyRow> ParseRows(std::string_view replyCp1251) {
    std::vector<ReplyRow> rows;
    if (platform::TrimView(replyCp1251).empty()) return rows;
    const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Our own codec gives every byte a character, so one odd byte in a name
    // does not end the document; the parser then reads UTF-8 whatever the
    // declaration says.
    const std::string utf8 = platform::FromCp1251(replyCp1251);
    xmlDoc* doc = xmlReadMemory(utf8.data(), static_cast<int>(utf8.size()), nullptr, "UTF-8", options);
    if (!doc) return rows;
    if (xmlNode* root = xmlDocGetRootElement(doc)) {
        for (xmlNode* row = root->children; row; row = row->next) {
            if (row->type != XML_ELEMENT_NODE) continue;
            ReplyRow out;
            for (xmlNode* c = row->children; c; c = c->next)
                if (c->type == XML_ELEMENT_NODE) {
                    // Nested elements are joined into one text here, while leaves lists them
                    // apart.
                    out.firstText = Text(c);
                    break;
                }
            if (HasChildElement(row)) {
                for (xmlNode* c = row->children; c; c = c->next)
                    if (c->type == XML_ELEMENT_NODE) CollectLeaves(c, out.leaves);
            } else {
                // A row without child elements is its own single leaf, and firstText stays unset.
                out.leaves.push_back({reinterpret_cast<const char*>(row->name), Text(row)});
            }
            rows.push_back(std::move(out));
        }
    }
    xmlFreeDoc(doc);
    return rows;
}

std::vector<std::string> FlattenRows(const std::vector<ReplyRow>& rows) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string suffix;
        // The first row has no suffix, so an id element gives id in row 0 and id_2 in row 2.
        if (i > 0) suffix.append("_").append(std::to_string(i));
        for (const ReplyLeaf& leaf : rows[i].leaves) {
            std::string line = leaf.name;
            line.append(suffix).append("=").append(leaf.text);
            lines.push_back(std::move(line));
        }
    }
    return lines;
}

std::optional<std::string> FindValue(const std::vector<std::string>& lines, std::string_view name) {
    // Requiring "=" right after the name keeps a search for id from matching id_1=2. Any later "="
    // belongs to the value.
    for (const std::string& line : lines)
        if (line.size() > name.size() && line.compare(0, name.size(), name) == 0 && line[name.size()] == '=')
            return line.substr(name.size() + 1);
    return std::nullopt;
}

}  // namespace monitor
