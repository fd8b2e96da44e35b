// Upload files executed against the test store's database the way the loader
// script runs them: each file on its own connection, cut at every ";"
// directly followed by CR, the pieces run in order, going on after a failure.
#pragma once

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/text/cp1251.h"
#include "tests/peers/peers.h"
#include "tests/support/test_support.h"

namespace kestrel::testing {

// The pieces of a file as the loader cuts it (the separator's ";" stays with
// the piece before it, the CR with the piece after it; either way MySQL sees
// the same statement).
inline std::vector<std::string> SplitLikeLoader(const std::string& bytes) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] == ';' && bytes[i + 1] == '\r') {
            pieces.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    pieces.push_back(bytes.substr(start));
    return pieces;
}

inline bool BlankPiece(const std::string& s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

struct RunResult {
    int statements = 0;               // non-blank pieces
    std::vector<std::string> errors;  // failures of non-blank pieces
};

// Runs one SQL file on a fresh connection, piece by piece.
inline RunResult RunFile(const std::filesystem::path& file, const std::string& database) {
    RunResult r;
    peers::Connection c(database);
    for (const std::string& piece : SplitLikeLoader(testsupport::ReadFile(file))) {
        if (BlankPiece(piece)) continue;  // the loader's empty last piece
        ++r.statements;
        try {
            c.ExecuteBytes(piece);
        } catch (const std::exception& e) {
            r.errors.push_back(platform::FromCp1251(piece.substr(0, 120)) + " -> " + e.what());
        }
    }
    return r;
}

// Runs every upload file of a folder in number order; expects no failure.
// Returns the number of statements run.
inline int RunUploads(const std::filesystem::path& folder, const std::string& database) {
    int statements = 0;
    for (int n = 0; std::filesystem::exists(folder / ("upload_" + std::to_string(n) + ".sql")); ++n) {
        const RunResult r = RunFile(folder / ("upload_" + std::to_string(n) + ".sql"), database);
        for (const std::string& e : r.errors) ADD_FAILURE() << "upload_" << n << ": " << e;
        statements += r.statements;
    }
    return statements;
}

}  // namespace kestrel::testing
