// What a run can destroy, claimed for as long as it works: its variant, the
// folder it writes (the output folder of a local delivery, the FTP staging
// folder of an FTP one) and the store it delivers to (FTP server, port and
// folder). Two runs of this program that need one of them never work at once:
// a second one waits (a scheduled run, with a line in the log) or is refused
// (a run started from the window, with a message that names the other
// variant). One registry serves the whole process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kestrel/core/settings/settings.h"

namespace kestrel {

// The store a run delivers to: the FTP server's host (lower case), its port
// and the remote folder ("/" between its parts, none doubled, one at the
// start and none at the end; "" is the login's own folder).
struct StoreAddress {
    std::string host;
    int port = 21;
    std::string folder;
    bool operator==(const StoreAddress&) const = default;
};

// The remote folder as a claim compares it: "\" as "/", blanks around it,
// doubled and trailing "/" and "./" parts dropped, one "/" at the start. The
// letters' case is kept (FTP servers tell them apart).
std::string ClaimedRemoteFolder(std::string_view folder);
// The store of an FTP delivery's settings.
StoreAddress StoreAddressOf(const KestrelSettings& settings);

// What one run claims.
struct RunClaimKeys {
    std::string variant;  // the display name, for messages
    std::string suffix;   // the section suffix (letter case ignored)
    // Folders the run writes, each its full path with links resolved.
    std::vector<std::filesystem::path> folders;
    std::optional<StoreAddress> store;  // an FTP delivery's
};

// The claims of a run of `settings` (as the run takes them): the output folder
// of a local delivery, or the FTP staging folder and the store of an FTP one.
// `suffix`: the variant's section suffix.
RunClaimKeys ClaimKeysOf(const KestrelSettings& settings, std::string_view suffix,
                         const std::filesystem::path& stagingFolder);

// A claim that cannot be had: what is taken, and by which variant.
struct ClaimConflict {
    enum class Kind {
        Variant,  // the same variant runs
        Folder,   // the folder (or one inside it, or around it) is written by another run
        Store,    // another run delivers to the same store
        FolderLocked,  // another process works in the folder (its lock is held; no variant known)
    };
    Kind kind = Kind::Variant;
    std::string holder;  // the other run's variant (display name)
    std::string what;    // the folder, or the store as "host:port/folder"
    bool holderScheduled = false;
};

// The message of an interactive start refused over a conflict.
std::string ClaimRefusedMessage(const ClaimConflict& conflict);
// The log line of a scheduled run that waits over a conflict.
std::string DeferredRunText(std::string_view variant, const ClaimConflict& conflict);

class RunClaims {
public:
    // The claims of one run, given back when it goes (moved, never copied).
    class Claim {
    public:
        Claim() = default;
        ~Claim() { Release(); }
        Claim(Claim&& other) noexcept : claims_(other.claims_), id_(other.id_) { other.claims_ = nullptr; }
        Claim& operator=(Claim&& other) noexcept;
        Claim(const Claim&) = delete;
        Claim& operator=(const Claim&) = delete;

        bool Held() const { return claims_ != nullptr; }
        void Release() noexcept;

    private:
        friend class RunClaims;
        RunClaims* claims_ = nullptr;
        std::uint64_t id_ = 0;
    };

    // The registry of this process.
    static RunClaims& Process();

    // Claims every key of `keys` or none: `claim` gives back what it held,
    // then holds them; or the first conflict, and `claim` holds nothing.
    // `scheduled`: whether the claiming run is a scheduled one (for the other
    // run's messages).
    std::optional<ClaimConflict> TryClaim(const RunClaimKeys& keys, bool scheduled, Claim& claim);
    // Whether the keys could be claimed now; the first conflict otherwise.
    std::optional<ClaimConflict> ConflictOf(const RunClaimKeys& keys) const;
    // The runs holding claims now.
    int Holders() const;

private:
    struct Holder {
        std::uint64_t id;
        RunClaimKeys keys;
        bool scheduled;
    };
    std::optional<ClaimConflict> ConflictLocked(const RunClaimKeys& keys) const;
    void Release(std::uint64_t id) noexcept;

    mutable std::mutex mutex_;
    std::vector<Holder> holders_;
    std::uint64_t lastId_ = 0;
};

}  // namespace kestrel
