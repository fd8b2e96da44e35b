/*
 * Keeps runs that would disturb each other from going on at the same time. ClaimKeysOf reduces a
 * variant's settings to normalised keys, and TryClaim compares them with those of the current
 * holders under mutex_. It either returns the conflict or records a new holder, whose id the
 * caller's Claim keeps until it is released. ClaimRefusedMessage and DeferredRunText put a
 * conflict into words. Keys should come from ClaimKeysOf, since folders and stores are compared as
 * they stand.
 */
#include "kestrel/core/run/run_claims.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "platform/net/ftp_session.h"
#include "platform/text/text.h"

namespace kestrel {

namespace fs = std::filesystem;

namespace {

// A folder the user typed, as one path names it: trimmed, either slash
// accepted, absolute, links resolved as far as the path exists, no trailing
// separator.
fs::path ClaimedFolder(std::string_view text) {
    std::string path = platform::Trim(text);
    std::replace(path.begin(), path.end(), '\\', '/');
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(path), ec);
    // If no absolute path can be made, the typed text is still used, so the folder keeps some key.
    if (ec) p = fs::path(path);
    fs::path canonical = fs::weakly_canonical(p, ec);
    // The loop that follows drops a trailing separator: /data/out/ has no file name, so its parent
    // /data/out is taken, while a bare root has no relative part and stays.
    p = ec ? p.lexically_normal() : canonical.lexically_normal();
    while (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

// The same folder, or one inside the other.
bool Overlap(const fs::path& a, const fs::path& b) {
    auto within = [](const fs::path& inner, const fs::path& outer) {
        // Comparing whole components keeps /data/out and /data/out2 apart, which a plain text
        // prefix would not.
        auto i = inner.begin();
        for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
            if (o->empty()) continue;
            if (i == inner.end() || *i != *o) return false;
        }
        return true;
    };
    return within(a, b) || within(b, a);
}

std::string Lower(std::string_view s) { return platform::Utf8Lower(platform::Trim(s)); }

// An empty folder means the root and is shown as a slash: host, 21 and no folder give host:21/.
std::string StoreText(const StoreAddress& s) {
    return s.host + ":" + std::to_string(s.port) + (s.folder.empty() ? "/" : s.folder);
}

}  // namespace

std::string ClaimedRemoteFolder(std::string_view folder) {
    std::string text = platform::Trim(folder);
    std::replace(text.begin(), text.end(), '\\', '/');
    std::string out;
    std::size_t pos = 0;
    // The bound includes size() so that the last part is handled too; pos then becomes size() + 1
    // and ends the loop. Typed as shop\./img/, the folder yields the parts shop, ., img and an
    // empty one, and the result is /shop/img. Empty text and a lone slash both give an empty
    // result.
    while (pos <= text.size()) {
        std::size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        const std::string_view part(text.data() + pos, end - pos);
        if (!part.empty() && part != ".") {
            out += '/';
            out += part;
        }
        pos = end + 1;
    }
    return out;
}

StoreAddress StoreAddressOf(const KestrelSettings& s) {
    StoreAddress store;
    std::string host;
    // 21 is the standard FTP port.
    int port = 21;
    if (platform::ParseFtpAddress(s.FtpAdress, host, port)) {
        store.host = Lower(host);
        store.port = port;
    } else {
        store.host = Lower(s.FtpAdress);  // the delivery will not reach it; still one store
    }
    store.folder = ClaimedRemoteFolder(s.FtpFolder);
    return store;
}

// A local delivery claims its output folder; an FTP delivery claims its staging folder and the
// store, and leaves the output folder out.
RunClaimKeys ClaimKeysOf(const KestrelSettings& s, std::string_view suffix, const fs::path& stagingFolder) {
    RunClaimKeys keys;
    keys.variant = platform::Trim(s.Variant);
    keys.suffix = std::string(suffix);
    if (s.ImportOrder) {
        // A blank folder adds no key, so such a run can clash by suffix only.
        if (!platform::Trim(s.OutFolder).empty()) keys.folders.push_back(ClaimedFolder(s.OutFolder));
    } else {
        if (!stagingFolder.empty()) keys.folders.push_back(ClaimedFolder(stagingFolder.string()));
        keys.store = StoreAddressOf(s);
    }
    return keys;
}

std::string ClaimRefusedMessage(const ClaimConflict& c) {
    const std::string wait = "\r\nДождитесь окончания его выполнения.";
    switch (c.kind) {
        case ClaimConflict::Kind::Variant:
            return "Вариант настроек \"" + c.holder + "\" сейчас выполняется" +
                   (c.holderScheduled ? " по расписанию." : ".") + wait;
        case ClaimConflict::Kind::Folder:
            return "Каталог \"" + c.what + "\" сейчас использует вариант настроек \"" + c.holder + "\"." + wait;
        case ClaimConflict::Kind::Store:
            return "Ftp-сервер \"" + c.what + "\" сейчас получает файлы варианта настроек \"" + c.holder + "\"." +
                   wait;
        case ClaimConflict::Kind::FolderLocked:
            return "Каталог \"" + c.what +
                   "\" сейчас использует другая запущенная копия программы (другой пользователь этого компьютера "
                   "или другой компьютер).\r\nДождитесь окончания её работы.";
    }
    // Reached only if kind holds none of the listed values.
    return {};
}

// The variant passed in is the run being put off, while c.holder is the one in its way.
std::string DeferredRunText(std::string_view variant, const ClaimConflict& c) {
    const std::string head = "  Формирование sql-файлов [" + std::string(variant) + "] отложено: ";
    switch (c.kind) {
        case ClaimConflict::Kind::Variant:
            return head + "этот вариант настроек уже выполняется!";
        case ClaimConflict::Kind::Folder:
            return head + "каталог \"" + c.what + "\" занят вариантом настроек [" + c.holder + "]!";
        case ClaimConflict::Kind::Store:
            return head + "ftp-сервер \"" + c.what + "\" занят вариантом настроек [" + c.holder + "]!";
        case ClaimConflict::Kind::FolderLocked:
            return head + "каталог \"" + c.what + "\" занят другой запущенной копией программы!";
    }
    return {};
}

// ---- RunClaims -------------------------------------------------------------------

RunClaims::Claim& RunClaims::Claim::operator=(Claim&& other) noexcept {
    // Without this test, assigning a claim to itself would release it.
    if (this != &other) {
        Release();
        // Emptying the source leaves one Claim responsible for the id, so the holder is not
        // removed while the new owner still counts on it.
        claims_ = std::exchange(other.claims_, nullptr);
        id_ = other.id_;
    }
    return *this;
}

void RunClaims::Claim::Release() noexcept {
    if (claims_) claims_->Release(id_);
    // Clearing the pointer makes a second Release do nothing.
    claims_ = nullptr;
}

RunClaims& RunClaims::Process() {
    static RunClaims claims;
    return claims;
}

// The caller must hold mutex_. Holders are tried in the order they claimed, and the first clash is
// returned; for each holder the suffix comes before folders and store.
std::optional<ClaimConflict> RunClaims::ConflictLocked(const RunClaimKeys& keys) const {
    const std::string suffix = Lower(keys.suffix);
    for (const Holder& h : holders_) {
        ClaimConflict c;
        c.holder = h.keys.variant;
        c.holderScheduled = h.scheduled;
        // An empty suffix matches nothing, so two runs without one are not taken for the same
        // variant.
        if (!suffix.empty() && Lower(h.keys.suffix) == suffix) {
            c.kind = ClaimConflict::Kind::Variant;
            return c;
        }
        for (const fs::path& mine : keys.folders) {
            for (const fs::path& theirs : h.keys.folders) {
                if (!Overlap(mine, theirs)) continue;
                c.kind = ClaimConflict::Kind::Folder;
                // The holder's folder is named, which may be a parent or child of the one asked
                // for.
                c.what = theirs.string();
                return c;
            }
        }
        if (keys.store && h.keys.store && *keys.store == *h.keys.store) {
            c.kind = ClaimConflict::Kind::Store;
            c.what = StoreText(*keys.store);
            return c;
        }
    }
    return std::nullopt;
}

// The answer can be out of date once the lock is gone; only TryClaim reserves anything.
std::optional<ClaimConflict> RunClaims::ConflictOf(const RunClaimKeys& keys) const {
    std::lock_guard lock(mutex_);
    return ConflictLocked(keys);
}

std::optional<ClaimConflict> RunClaims::TryClaim(const RunClaimKeys& keys, bool scheduled, Claim& claim) {
    // This must come before the lock, because releasing takes mutex_ itself. A refused call
    // therefore still gives up whatever the claim held before.
    claim.Release();
    std::lock_guard lock(mutex_);
    // Checking and adding under one lock keeps two threads from both claiming the same folder.
    if (std::optional<ClaimConflict> c = ConflictLocked(keys)) return c;
    holders_.push_back({++lastId_, keys, scheduled});
    claim.claims_ = this;
    claim.id_ = lastId_;
    return std::nullopt;
}

int RunClaims::Holders() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(holders_.size());
}

void RunClaims::Release(std::uint64_t id) noexcept {
    std::lock_guard lock(mutex_);
    // An id that is no longer in the list removes nothing.
    std::erase_if(holders_, [id](const Holder& h) { return h.id == id; });
}

}  // namespace kestrel
