/*
 * Keeps accounts, sessions, devices, keys, connections and authorisations in one SQLite file and
 * answers the token and password questions the routes ask. Work enters through open, which
 * prepares the file and hands out the object; after that statements run through query, and exec is
 * query plus a count of changed rows. Both take the one recursive lock, so the transaction
 * template can hold it while the work inside it calls them again. A failing statement becomes an
 * exception, which is what makes an enclosing transaction roll back. Secrets are hashed before
 * they reach a statement, so lookups compare hashes.
 */
#include "cloud_dev/cloud_state.hpp"

#include <openssl/evp.h>

#include <array>
#include <chrono>
#include <ctime>
#include <stdexcept>
#include <system_error>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/random.hpp"
#include "sqlite/sqlite.hpp"

namespace corvanta_cloud_dev {

namespace {

// PBKDF2's iteration count. It is not stored beside the salt and hash, so a changed value makes
// password_matches fail for each password already in the file until that password is set again.
constexpr int kPasswordRounds = 20000;

// The tables. Ids are lower-case UUID text; times RFC 3339 text, except the Unix seconds of
// expiries.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
    id TEXT PRIMARY KEY,
    email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_salt TEXT NOT NULL,
    password_hash TEXT NOT NULL,
    totp_code TEXT,
    first_name TEXT,
    last_name TEXT,
    deleted_at TEXT,
    scheduled_purge_at TEXT,
    created_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS sessions (
    token_hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
    expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS totp_challenges (
    challenge_hash TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    expires_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS devices (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    token_hash TEXT NOT NULL,
    fingerprint TEXT NOT NULL,
    name TEXT NOT NULL,
    device_type TEXT NOT NULL,
    platform TEXT NOT NULL,
    attributes TEXT NOT NULL,
    status TEXT NOT NULL,
    push_platform TEXT,
    key_request TEXT,
    key_transfer TEXT,
    created_at TEXT NOT NULL,
    last_sync_at TEXT
);
CREATE TABLE IF NOT EXISTS wrapped_keys (
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    version TEXT NOT NULL,
    blob TEXT NOT NULL,
    created_at TEXT NOT NULL,
    last_used_at TEXT,
    PRIMARY KEY (account_id, kind)
);
CREATE TABLE IF NOT EXISTS connections (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    source_id TEXT NOT NULL,
    name TEXT NOT NULL,
    status TEXT NOT NULL,
    tokens TEXT,
    scopes TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    last_sync_at TEXT
);
CREATE TABLE IF NOT EXISTS provider_tokens (
    token_hash TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL REFERENCES connections(id) ON DELETE CASCADE,
    kind TEXT NOT NULL CHECK (kind IN ('access', 'refresh')),
    expires_at INTEGER
);
CREATE TABLE IF NOT EXISTS channels (
    id TEXT PRIMARY KEY,
    connection_id TEXT NOT NULL REFERENCES connections(id) ON DELETE CASCADE,
    capability TEXT NOT NULL,
    name TEXT NOT NULL,
    external_id TEXT NOT NULL,
    enabled INTEGER NOT NULL,
    metadata TEXT,
    state TEXT,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (connection_id, capability, external_id)
);
CREATE TABLE IF NOT EXISTS webhook_registrations (
    id TEXT PRIMARY KEY,
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    body TEXT NOT NULL,
    updated_at TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS suggestion_dismissals (
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    source_slug TEXT NOT NULL,
    level TEXT NOT NULL,
    snooze_until TEXT,
    PRIMARY KEY (account_id, source_slug)
);
CREATE TABLE IF NOT EXISTS authorizations (
    id TEXT PRIMARY KEY,
    kind TEXT NOT NULL CHECK (kind IN ('sign_in', 'connection')),
    account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
    connection_id TEXT REFERENCES connections(id) ON DELETE CASCADE,
    source_slug TEXT NOT NULL,
    state TEXT NOT NULL,
    code_challenge TEXT,
    code_hash TEXT UNIQUE,
    decided TEXT,
    expires_at INTEGER NOT NULL
);
)sql";

// Derives 32 bytes with PBKDF2 over HMAC-SHA-256 and returns them as 64 hex characters. The salt
// goes in as the bytes of its text, not decoded from Base64, so the stored salt text must come
// back unchanged for the same hash to result.
std::string pbkdf2(const std::string& password, const std::string& salt) {
    std::array<unsigned char, 32> out{};
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), kPasswordRounds, EVP_sha256(),
                          static_cast<int>(out.size()), out.data()) != 1) {
        // OpenSSL reports success as exactly 1; throwing here keeps an all-zero buffer from being
        // stored or compared as if it were a hash.
        throw std::runtime_error("password hashing failed");
    }
    return corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(out.data(), out.size()));
}

// Equal texts, in time independent of where they differ.
bool same_text(std::string_view a, std::string_view b) {
    // Different lengths answer at once; the two hex digests password_matches compares are both 64
    // characters, so for them the loop decides.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Each differing byte leaves at least one bit set in diff, and later equal bytes cannot
        // clear it, so the loop needs no early exit.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace

// Whole seconds since 1970, the unit of the expires_at columns these values are compared with.
std::int64_t unix_now() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string rfc3339_now(std::int64_t offset_seconds) {
    return rfc3339_at(unix_now() + offset_seconds);
}

// Formats in UTC with a fixed width of 20 characters, so 86400 becomes 1970-01-02T00:00:00Z.
// Because of that width, sorting the stored text sorts by time; two rows of the same second tie.
std::string rfc3339_at(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    // The reentrant form writes to the local struct; gmtime's shared buffer could be overwritten
    // by another thread's call.
    gmtime_r(&t, &utc);
    std::array<char, 32> text{};
    const std::size_t n = std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text.data(), n);
}

// Throws when no random bytes can be had, so a caller never goes on with an empty or predictable
// token.
std::string random_token(std::size_t bytes) {
    auto random = corvanta_base::random::random_bytes(bytes);
    if (!random) {
        throw std::runtime_error("no random bytes");
    }
    return corvanta_base::base64::encode_url(std::span<const std::uint8_t>(*random));
}

std::string new_uuid() {
    auto random = corvanta_base::random::random_bytes(16);
    if (!random) {
        throw std::runtime_error("no random bytes");
    }
    std::vector<std::uint8_t>& b = *random;
    // The high four bits of byte 6 become the version, 4: 0xAB turns into 0x4B.
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);
    // The top two bits of byte 8 become the variant, binary 10: 0xFF turns into 0xBF. The other
    // 122 bits stay random.
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);
    const std::string hex = corvanta_base::hash::hex_encode(std::span<const std::uint8_t>(b));
    // The 32 hex digits are cut into groups of 8, 4, 4, 4 and 12.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

// No salt goes in, so the same token gives the same hash every time and a row can be found by
// equality on its hash column.
std::string token_hash(std::string_view token) {
    return corvanta_base::hash::sha256_hex(token);
}

// Runs in a fixed order: folder, optional removal of the old files, open, file modes, then the
// settings and the schema. Any failure on the folder, the open or a setup statement comes back as
// text naming the path; nothing is thrown for those.
std::expected<std::unique_ptr<CloudState>, std::string> CloudState::open(
    const std::filesystem::path& file, bool reset) {
    std::error_code ec;
    if (file.has_parent_path()) {
        std::filesystem::create_directories(file.parent_path(), ec);
        if (ec) {
            return std::unexpected("cannot create " + file.parent_path().string() + ": " +
                                   ec.message());
        }
    }
    if (reset) {
        // The side files must go with the main one, since a log or journal left from the old
        // database would lie beside the new one. Removing a file that does not exist is no error.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            std::filesystem::remove(file.string() + suffix, ec);
        }
    }
    auto db = corvanta_core::sqlite::Connection::open(file.string(),
                                                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!db) {
        return std::unexpected("cannot open " + file.string() + ": " + db.error().display());
    }
    // The user's alone, with the write-ahead log and shared-memory files SQLite makes beside
    // it in the file's own mode (and those an earlier run left).
    for (const char* suffix : {"", "-wal", "-shm"}) {
        std::filesystem::permissions(
            file.string() + suffix,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, ec);
    }
    // The constructor is private, so make_unique cannot reach it and the object is made with new.
    std::unique_ptr<CloudState> state(
        new CloudState(std::make_unique<corvanta_core::sqlite::Connection>(std::move(*db))));
    // SQLite leaves foreign keys unenforced by default and the setting belongs to the connection,
    // so without the first statement the ON DELETE CASCADE clauses would do nothing. The busy
    // timeout is in milliseconds. The schema uses IF NOT EXISTS throughout: it leaves existing
    // tables as they are, so a changed column here does not reach an older file.
    for (const char* setup : {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL",
                              "PRAGMA busy_timeout = 5000", kSchema}) {
        if (auto done = state->db_->exec(setup); !done) {
            return std::unexpected(file.string() + ": " + done.error().display());
        }
    }
    return state;
}

CloudState::CloudState(std::unique_ptr<corvanta_core::sqlite::Connection> db)
    : db_(std::move(db)) {}

// Defined here because the header only declares Connection, and destroying the unique_ptr needs
// the complete type.
CloudState::~CloudState() = default;

// SQLite ends some transactions itself on an error, and a ROLLBACK would then fail, hence the
// autocommit test. It goes straight to the connection because exec throws on failure, which would
// end the program in a noexcept function.
void CloudState::rollback() noexcept {
    if (!db_->is_autocommit()) {
        (void)db_->exec("ROLLBACK");
    }
}

namespace {

// Unwraps a result or throws its error text, turning each SQLite failure into the exception that
// transaction rolls back on.
template <class T>
T checked(std::expected<T, corvanta_core::sqlite::SqliteError> result) {
    if (!result) {
        throw std::runtime_error(result.error().display());
    }
    return std::move(*result);
}

void checked(std::expected<void, corvanta_core::sqlite::SqliteError> result) {
    if (!result) {
        throw std::runtime_error(result.error().display());
    }
}

}  // namespace

// Binds, steps to the end and copies each row out, so the result stays valid after the statement
// and the lock are gone.
std::vector<Row> CloudState::query(std::string_view sql, const std::vector<Param>& params) {
    // The mutex is recursive because a thread inside transaction or exec already holds it when it
    // gets here.
    const std::lock_guard lock(mutex_);
    auto stmt = checked(db_->prepare_cached(sql));
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite counts parameters from 1: params[0] fills ?1, params[1] fills ?2.
        const int at = static_cast<int>(i + 1);
        const Param& p = params[i];
        switch (p.kind) {
            case Param::Kind::Null:
                checked(stmt.bind_null(at));
                break;
            case Param::Kind::Text:
                checked(stmt.bind_text(at, p.text));
                break;
            case Param::Kind::Int:
                checked(stmt.bind_int64(at, p.number));
                break;
        }
    }
    std::vector<Row> rows;
    // Stepping is what executes the statement, so this loop also runs the inserts and updates,
    // which end without giving a row.
    while (checked(stmt.step()) == corvanta_core::sqlite::Step::Row) {
        Row row;
        for (int c = 0; c < stmt.column_count(); ++c) {
            std::optional<std::string> value;
            // Integers become decimal text, so callers parse an expiry with stoll and compare a
            // flag with "0". NULL leaves the optional empty, which stays distinct from empty text.
            switch (stmt.column_type(c)) {
                case SQLITE_NULL:
                    break;
                case SQLITE_INTEGER:
                    value = std::to_string(checked(stmt.column<std::int64_t>(c)));
                    break;
                default:
                    value = checked(stmt.column<std::string>(c));
                    break;
            }
            // The map keeps the first of two columns with the same name, so a join that selects
            // both must rename one.
            row.emplace(std::string(stmt.column_name(c)), std::move(value));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int CloudState::exec(std::string_view sql, const std::vector<Param>& params) {
    // Held across both steps, so the count read below belongs to this statement and not to one
    // another thread ran in between.
    const std::lock_guard lock(mutex_);
    (void)query(sql, params);
    return static_cast<int>(db_->changes());
}

// The account is part of the condition, so a token registered under another account changes no row
// and gives false.
bool CloudState::device_synced(std::string_view account_id, std::string_view device_token) {
    return exec("UPDATE devices SET last_sync_at = ?3 WHERE account_id = ?1 AND token_hash = ?2",
                {std::string(account_id), token_hash(device_token), rfc3339_now()}) > 0;
}

// Finds the session by the token's hash and joins the account in the same statement. The
// comparison is strict: a session with expires_at 1000 is already lapsed when the clock reads
// 1000. A refresh token is not accepted here, since kind must be access.
std::optional<AccountRef> CloudState::account_for_token(std::string_view bearer) {
    if (bearer.empty()) {
        return std::nullopt;
    }
    const auto rows = query(
        "SELECT a.id, a.email FROM sessions s JOIN accounts a ON a.id = s.account_id "
        "WHERE s.token_hash = ?1 AND s.kind = 'access' AND s.expires_at > ?2",
        {token_hash(bearer), unix_now()});
    if (rows.empty()) {
        return std::nullopt;
    }
    return AccountRef{*rows[0].at("id"), *rows[0].at("email")};
}

// The join on the connection's status means a token stops working once its connection is no longer
// active, even before its own expiry.
bool CloudState::provider_token_valid(std::string_view bearer) {
    if (bearer.empty()) {
        return false;
    }
    const auto rows = query(
        "SELECT 1 FROM provider_tokens t JOIN connections c ON c.id = t.connection_id "
        "WHERE t.token_hash = ?1 AND t.kind = 'access' AND t.expires_at > ?2 "
        "AND c.status = 'active'",
        {token_hash(bearer), unix_now()});
    return !rows.empty();
}

// Applies the same conditions as provider_token_valid and goes one join further, from the
// connection to its owner.
std::optional<AccountRef> CloudState::provider_token_account(std::string_view bearer) {
    if (bearer.empty()) {
        return std::nullopt;
    }
    const auto rows = query(
        "SELECT a.id AS id, a.email AS email FROM provider_tokens t "
        "JOIN connections c ON c.id = t.connection_id JOIN accounts a ON a.id = c.account_id "
        "WHERE t.token_hash = ?1 AND t.kind = 'access' AND t.expires_at > ?2 "
        "AND c.status = 'active'",
        {token_hash(bearer), unix_now()});
    if (rows.empty() || !rows.front().at("id") || !rows.front().at("email")) {
        return std::nullopt;
    }
    return AccountRef{*rows.front().at("id"), *rows.front().at("email")};
}

// Looks up and writes within one transaction, so the account cannot appear or vanish between the
// two. An existing account gets a fresh salt with its new hash.
std::string CloudState::seed_account(const std::string& email, const std::string& password,
                                     const std::optional<std::string>& totp_code) {
    return transaction([&] {
        const std::string salt = random_token(16);
        if (auto found = account_by_email(email)) {
            exec(
                "UPDATE accounts SET password_salt = ?2, password_hash = ?3, totp_code = ?4 "
                "WHERE id = ?1",
                {found->id, salt, pbkdf2(password, salt), totp_code});
            return found->id;
        }
        // Joins the transaction already open. It cannot come back empty, because the lookup above
        // found no such address and the lock is still held.
        auto made = create_account(email, password);
        exec("UPDATE accounts SET totp_code = ?2 WHERE id = ?1", {*made, totp_code});
        return *made;
    });
}

// The lookup and the insert share a transaction, so of two sign-ups for one address the later sees
// the earlier's row and gets nothing instead of a constraint error.
std::optional<std::string> CloudState::create_account(const std::string& email,
                                                      const std::string& password) {
    return transaction([&]() -> std::optional<std::string> {
        if (account_by_email(email)) {
            return std::nullopt;
        }
        const std::string id = new_uuid();
        const std::string salt = random_token(16);
        exec(
            "INSERT INTO accounts (id, email, password_salt, password_hash, created_at) "
            "VALUES (?1, ?2, ?3, ?4, ?5)",
            {id, email, salt, pbkdf2(password, salt), rfc3339_now()});
        return id;
    });
}

// The column's NOCASE collation makes the match ignore ASCII case; the returned email is the
// stored spelling, not the caller's.
std::optional<AccountRef> CloudState::account_by_email(const std::string& email) {
    const auto rows = query("SELECT id, email FROM accounts WHERE email = ?1", {email});
    if (rows.empty()) {
        return std::nullopt;
    }
    return AccountRef{*rows[0].at("id"), *rows[0].at("email")};
}

// Hashes the candidate with the account's own salt and compares digests. An unknown id gives
// false.
bool CloudState::password_matches(const std::string& account_id, const std::string& password) {
    const auto rows =
        query("SELECT password_salt, password_hash FROM accounts WHERE id = ?1", {account_id});
    if (rows.empty()) {
        return false;
    }
    return same_text(pbkdf2(password, *rows[0].at("password_salt")), *rows[0].at("password_hash"));
}

}  // namespace corvanta_cloud_dev
