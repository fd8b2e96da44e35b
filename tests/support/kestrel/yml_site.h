// The YML catalogue's tests: a web server with a catalogue and pictures, a
// catalogue of given offers, and picture bodies.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/http_test_server.h"

namespace kestrel::testing {

inline const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "JFIF-small-or-big";
inline const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "png-body";

// A web server with a catalogue and pictures; everything else is a 404.
class Site {
public:
    std::map<std::string, std::string> files;  // path -> body
    testsupport::HttpTestServer server{[this](const testsupport::HttpRequest& r) {
        std::lock_guard lock(mutex_);
        auto it = files.find(r.target.substr(0, r.target.find('?')));
        if (it == files.end()) return testsupport::MakeReply(404, "<html>Not found</html>");
        return testsupport::MakeReply(200, it->second);
    }};
    std::string Url(const std::string& path) { return server.Url(path); }
    int Requests(const std::string& target) {
        const auto all = server.Requests();
        return static_cast<int>(std::count_if(all.begin(), all.end(), [&](const auto& r) { return r.target == target; }));
    }

private:
    std::mutex mutex_;
};

// A catalogue in Windows-1251 of one category and the offers given.
inline std::string Catalogue(const std::string& offers) {
    return "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!DOCTYPE yml_catalog SYSTEM \"shops.dtd\">\n"
           "<yml_catalog><shop><categories><category id=\"3\">Посуда</category></categories><offers>\n" +
           offers + "</offers></shop></yml_catalog>\n";
}

}  // namespace kestrel::testing
