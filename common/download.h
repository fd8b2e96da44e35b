// Fetching a URL into a local file.
#pragma once

#include <filesystem>
#include <string>

#include "platform/net/http_client.h"

namespace common {

// Fetches url (http, https or ftp) into fileName with the program's agent string,
// asking for a fresh copy. The status is not examined: an error page is saved
// like any other body and answers true.
//
// Answers false, without creating or touching the file, when the URL cannot be
// opened; answers false and removes the partial file when the transfer breaks
// off after the answer began. The file is created (replacing an old one) only
// when the first body byte arrives, or empty once a body-less answer ended.
// A file that cannot be created, written or closed raises
// std::filesystem::filesystem_error once the connection is closed.
bool DownloadUrlToFile(const std::string& url, const std::filesystem::path& fileName,
                       const std::string& agent);

// The same with every network option given (time-outs, limits).
bool DownloadUrlToFile(const std::string& url, const std::filesystem::path& fileName,
                       const platform::NetOptions& options);

// The options DownloadUrlToFile uses for an agent string.
platform::NetOptions DownloadOptions(const std::string& agent);

}  // namespace common
