#pragma once

// The development cloud's state: one SQLite file holding the accounts with their profiles,
// sign-in sessions, devices, wrapped keys, connections with the provider tokens minted for
// them, channels, webhook registrations and pending authorisations. Tokens, codes and
// passwords are kept only as hashes; the connection token blobs are the clients' own
// encrypted text.
//
// Every statement binds its values; one connection, used under one lock, so any thread may
// call. A row is a map of column name to text (NULL: no value).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvanta_core::sqlite {
class Connection;
}

namespace corvanta_cloud_dev {

using Row = std::map<std::string, std::optional<std::string>>;
// A statement's parameter: text, an integer or NULL.
struct Param {
    enum class Kind { Null, Text, Int };
    Kind kind = Kind::Null;
    std::string text;
    std::int64_t number = 0;

    Param() = default;
    Param(std::nullopt_t) {}
    Param(const char* t) : kind(Kind::Text), text(t) {}
    Param(std::string t) : kind(Kind::Text), text(std::move(t)) {}
    Param(std::string_view t) : kind(Kind::Text), text(t) {}
    Param(const std::optional<std::string>& t) {
        if (t) {
            kind = Kind::Text;
            text = *t;
        }
    }
    Param(std::int64_t n) : kind(Kind::Int), number(n) {}
    Param(int n) : kind(Kind::Int), number(n) {}
};

struct AccountRef {
    std::string id;
    std::string email;
};

class CloudState {
  public:
    // Opens (creating folders and tables as needed) the state file; `reset` empties it first.
    [[nodiscard]] static std::expected<std::unique_ptr<CloudState>, std::string> open(
        const std::filesystem::path& file, bool reset);
    ~CloudState();
    CloudState(const CloudState&) = delete;
    CloudState& operator=(const CloudState&) = delete;

    // The statement's rows; a failed statement throws std::runtime_error (the routes answer it
    // as a server error).
    std::vector<Row> query(std::string_view sql, const std::vector<Param>& params = {});
    // Runs the statement; the number of rows it changed.
    int exec(std::string_view sql, const std::vector<Param>& params = {});
    // Runs `work` inside one transaction (rolled back when it throws); inside another one it
    // joins it.
    template <typename F>
    auto transaction(F&& work) {
        const std::lock_guard lock(mutex_);
        if (depth_ > 0) {
            return work();
        }
        exec("BEGIN IMMEDIATE");
        ++depth_;
        try {
            if constexpr (std::is_void_v<decltype(work())>) {
                work();
                --depth_;
                exec("COMMIT");
            } else {
                auto result = work();
                --depth_;
                exec("COMMIT");
                return result;
            }
        } catch (...) {
            depth_ = 0;
            rollback();
            throw;
        }
    }

    // The signed-in account an access token of a session belongs to (the relay and every route
    // of the cloud ask this); nothing for an unknown, revoked or lapsed token.
    [[nodiscard]] std::optional<AccountRef> account_for_token(std::string_view bearer);
    // The account's device with this device token synced now: its "last_sync_at" is now.
    // False when the account has no such device.
    bool device_synced(std::string_view account_id, std::string_view device_token);
    // Whether the token is a live provider access token minted for a connection that is still
    // connected (the demo provider's token check).
    [[nodiscard]] bool provider_token_valid(std::string_view bearer);
    // The account whose connection a live provider access token was minted for (the demo
    // provider answers from that account's mailbox); nothing when the token is not valid.
    [[nodiscard]] std::optional<AccountRef> provider_token_account(std::string_view bearer);

    // The account of the command line: created when absent, its password and two-step code
    // (none: no two-step check) set to these; its id.
    std::string seed_account(const std::string& email, const std::string& password,
                             const std::optional<std::string>& totp_code);
    // A new account (a sign-up); nothing when the address is taken.
    std::optional<std::string> create_account(const std::string& email,
                                              const std::string& password);
    [[nodiscard]] std::optional<AccountRef> account_by_email(const std::string& email);
    // Whether `password` is the account's.
    [[nodiscard]] bool password_matches(const std::string& account_id, const std::string& password);

  private:
    explicit CloudState(std::unique_ptr<corvanta_core::sqlite::Connection> db);
    // Rolls the open transaction back, if SQLite has not already.
    void rollback() noexcept;

    std::unique_ptr<corvanta_core::sqlite::Connection> db_;
    // The connection; a transaction holds it throughout, so no other thread's statement lands
    // inside it.
    std::recursive_mutex mutex_;
    int depth_ = 0;  // transactions open (nested ones join the outer)
};

// Helpers shared by the routes.
// "YYYY-MM-DDTHH:MM:SSZ" of now plus `offset_seconds`.
[[nodiscard]] std::string rfc3339_now(std::int64_t offset_seconds = 0);
// "YYYY-MM-DDTHH:MM:SSZ" of a time in Unix seconds.
[[nodiscard]] std::string rfc3339_at(std::int64_t unix_seconds);
[[nodiscard]] std::int64_t unix_now();
// A new random version-4 UUID in lower case.
[[nodiscard]] std::string new_uuid();
// `bytes` random bytes as URL-safe Base64 (tokens, codes).
[[nodiscard]] std::string random_token(std::size_t bytes = 32);
// Lower-case hex SHA-256: how tokens and codes are kept.
[[nodiscard]] std::string token_hash(std::string_view token);

}  // namespace corvanta_cloud_dev
