/*
 * Answers mail, calendar, contact and issue requests over HTTP from JSON documents held in memory
 * and written through to a SQLite file. The state is opened first, either seeded or loaded, and
 * only then are the routes installed. A request that reaches a route is held against the failure
 * switches, matched to the mailbox of its token's account, and run by that mailbox's handler under
 * its `mu`. Changes to messages go through `record`, which moves the history id clients sync from;
 * a moved id also leads to a call of the change listener. An optional timer thread delivers new
 * mail and is stopped before the server.
 */
#include "demo/demo_provider.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <ranges>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>

#include "base/base64.hpp"
#include "base/hash.hpp"
#include "base/rfc3339.hpp"
#include "demo/demo_catalogue.hpp"
#include "demo/demo_mail.hpp"
#include "demo/demo_seed.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "sqlite/sqlite.hpp"

namespace corvanta_cloud_dev::demo {

namespace json = corvanta_base::json;
namespace base64 = corvanta_base::base64;
namespace fake = corvanta_core::provider_http::testing;
using fake::FakeRequest;
using fake::FakeResponse;

namespace {

// Path prefixes that keep the four services apart on one server. `on` puts one before a route's
// own path, so the mail route "/labels" is served at "/gmail/v1/users/me/labels".
constexpr std::string_view kMail = "/gmail/v1/users/me";
constexpr std::string_view kCalendar = "/calendar/v3";
constexpr std::string_view kPeople = "/people/v1";
// Also decides the shape of the answer to a refused token: paths under this prefix get the flat
// error body, others Google's.
constexpr std::string_view kIssues = "/github";
// Placeholder inside the catalogue's configuration documents; `sources` puts the running server's
// address in its place.
constexpr std::string_view kBaseUrlMark = "@DEMO_BASE_URL@";
// The history id every seeded message carries; later changes count up from it.
constexpr std::uint64_t kFirstHistoryId = 100000;

// The mailbox's system labels: id and the name a person reads.
struct SystemLabel {
    // Sent to clients as it stands and compared byte for byte by `known_label`, so case matters.
    std::string_view id;
    std::string_view name;
};
// The size is spelled out, so a new label means raising it too; a count larger than the list would
// compile and leave blank labels at the end.
constexpr std::array<SystemLabel, 13> kSystemLabels = {{{"INBOX", "Inbox"},
                                                        {"SENT", "Sent"},
                                                        {"DRAFT", "Drafts"},
                                                        {"STARRED", "Starred"},
                                                        {"UNREAD", "Unread"},
                                                        {"IMPORTANT", "Important"},
                                                        {"TRASH", "Trash"},
                                                        {"SPAM", "Spam"},
                                                        {"CATEGORY_PERSONAL", "Personal"},
                                                        {"CATEGORY_SOCIAL", "Social"},
                                                        {"CATEGORY_PROMOTIONS", "Promotions"},
                                                        {"CATEGORY_UPDATES", "Updates"},
                                                        {"CATEGORY_FORUMS", "Forums"}}};

// Wall-clock milliseconds since the Unix epoch, the unit of "internalDate" and `seeded_at`.
// Callers that need seconds divide by 1000.
std::int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Null both when `v` is no object and when it lacks the member, so callers need one test. The
// pointer leads into `v` and must not outlive it.
const Value* member(const Value& v, std::string_view name) {
    const json::Object* o = v.if_object();
    return o != nullptr ? o->find(name) : nullptr;
}

// A missing member, a member of another type and an empty string all give "". Callers that must
// tell them apart use `member`.
std::string text_member(const Value& v, std::string_view name) {
    const Value* m = member(v, name);
    return m != nullptr && m->if_string() != nullptr ? *m->if_string() : std::string();
}

// Takes null so that the result of `member` can be passed straight in. Items that are not strings
// are dropped: ["INBOX", 7] gives one entry.
std::vector<std::string> string_list(const Value* v) {
    std::vector<std::string> out;
    if (v != nullptr && v->if_array() != nullptr) {
        for (const Value& item : *v->if_array()) {
            if (item.if_string() != nullptr) {
                out.push_back(*item.if_string());
            }
        }
    }
    return out;
}

Value string_array(const std::vector<std::string>& items) {
    json::Array out;
    for (const std::string& s : items) {
        out.push_back(Value(s));
    }
    return Value(std::move(out));
}

std::string write(const Value& v) {
    auto text = json::write_ordered(v);
    // A value that cannot be written gives the JSON text null in place of an exception.
    return text ? std::move(*text) : std::string("null");
}

// For text the program stored or ships itself, where bad JSON means a broken state file or
// catalogue; hence the throw. Request bodies go through `body_object`, which reports bad input to
// its caller instead.
Value read(std::string_view text) {
    auto v = json::parse(text);
    if (!v) {
        throw std::runtime_error("demo provider: a stored document does not read as JSON");
    }
    return std::move(*v);
}

// A decimal page token or count; none when the text is not one.
std::optional<std::size_t> decimal(std::string_view text) {
    // At most nine digits keeps the number below 1,000,000,000, so `stoul` cannot go out of range
    // even where the type has 32 bits. "007" reads as 7; "-1" and "1234567890" do not read.
    if (text.empty() || text.size() > 9 ||
        text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::stoul(std::string(text)));
}

std::string query(const FakeRequest& r, const std::string& name) {
    auto it = r.query.find(name);
    // A parameter that was not sent and one sent empty look alike to callers.
    return it == r.query.end() ? std::string() : it->second;
}

// The page size asked for: `name` within 1..`most`, else `fallback`.
std::size_t page_size(const FakeRequest& r, const std::string& name, std::size_t fallback,
                      std::size_t most) {
    // With a fallback of 100 and a most of 500, "20" gives 20 and "9999" gives 500, while "0",
    // "abc" or nothing give 100. The size is therefore at least 1, which the paging loops rely on.
    auto asked = decimal(query(r, name));
    return asked && *asked > 0 ? std::min(*asked, most) : fallback;
}

// Where the page its "pageToken" names starts (0 without one); none when the token is not ours.
std::optional<std::size_t> page_start(const FakeRequest& r) {
    // A number past the end is accepted here and leads to an empty page; text that is not a number
    // is for the caller to refuse.
    const std::string token = query(r, "pageToken");
    return token.empty() ? std::optional<std::size_t>(0) : decimal(token);
}

// Google's error body.
FakeResponse google_error(int code, std::string_view status, std::string_view message,
                          std::string_view reason = {}) {
    Value error = Value::object({{"code", code}, {"message", message}, {"status", status}});
    // The list with the machine-readable reason is left out when no reason was given.
    if (!reason.empty()) {
        error.set("errors",
                  Value::array({Value::object(
                      {{"message", message}, {"domain", "global"}, {"reason", reason}})}));
    }
    return FakeResponse::json(Value::object({{"error", std::move(error)}}), code);
}

FakeResponse not_found() {
    return google_error(404, "NOT_FOUND", "Requested entity was not found.", "notFound");
}

FakeResponse bad_request(std::string_view message) {
    return google_error(400, "INVALID_ARGUMENT", message, "invalidArgument");
}

// The issue routes use this flat body where the other services nest theirs under "error".
FakeResponse github_error(int code, std::string_view message) {
    return FakeResponse::json(
        Value::object(
            {{"message", message}, {"documentation_url", "https://docs.example.invalid/rest"}}),
        code);
}

// None for text that is not JSON and also for valid JSON of another type, such as []. Callers may
// therefore use `if_object()` on the result without testing it.
std::optional<Value> body_object(const FakeRequest& r) {
    auto v = json::parse(r.body);
    if (!v || !v->is_object()) {
        return std::nullopt;
    }
    return std::move(*v);
}

// Start and end of an event in epoch seconds ("date" events from midnight UTC).
std::int64_t event_time(const Value& event, std::string_view which) {
    // `which` is "start" or "end". A missing member or a time that does not parse gives 0, the
    // epoch, so such an event still gets a place in a sorted list and does not fail the request.
    const Value* t = member(event, which);
    if (t == nullptr) {
        return 0;
    }
    std::string text = text_member(*t, "dateTime");
    if (text.empty()) {
        text = text_member(*t, "date");
        if (text.empty()) {
            return 0;
        }
        // The parser wants a full timestamp, so a bare date is completed before the two forms
        // meet.
        text += "T00:00:00Z";
    }
    auto parsed = corvanta_base::rfc3339::parse(text);
    return parsed ? parsed->seconds : 0;
}

}  // namespace

// ---- The state ---------------------------------------------------------------------------------

struct DemoProvider::Impl {
    // Set before `open` and not changed afterwards, which is why code elsewhere reads it without a
    // lock.
    DemoProviderOptions options;
    // Not recursive, and `on` takes it around each handler. Code running in a handler must not
    // call `history_now` or the public accessors, which would lock it again.
    mutable std::mutex mu;  // guards everything below but the server
    // Filled by `open`. The saving helpers dereference it without a test, so nothing may be saved
    // before that.
    std::optional<corvanta_core::sqlite::Connection> db;
    // In milliseconds. Later runs read it back from the state file, so it stays the time of the
    // first one.
    std::int64_t seeded_at = 0;
    // Feeds `new_id`. After use it has to reach the state file through `save_counters`, or a
    // restart would hand out the same ids again and overwrite documents.
    std::uint64_t next_id = 1;  // of messages, drafts, events made here
    // Number of the next arrival to make. `make_arrival` is given it, and `deliver` may step over
    // some.
    std::uint64_t arrivals = 0;

    // Mail.
    std::map<std::string, Value> messages;
    // Has to equal what `write` gives for the entry in `messages`. `save_message` refreshes it, so
    // a change to a message must end there or the detail route would go on sending the old text.
    std::map<std::string, std::string> message_text;  // each message as written, for its detail
    // Holds the same ids as `messages`. New mail goes to the front, and page tokens of the message
    // list are positions in it.
    std::vector<std::string> order;                   // newest first
    // The key is message id and attachment id, the value the decoded bytes; the state file keeps
    // them as base64.
    std::map<std::pair<std::string, std::string>, std::string> attachments;
    std::vector<Value> user_labels;
    // Ids rise along the vector. Nothing is taken out, so a client that starts at
    // `kFirstHistoryId` can still be told of each change.
    std::vector<Value> history;  // records, in order
    // The id last handed out, not the next one: `record` counts up first, so the first change
    // after seeding is 100001.
    std::uint64_t history_id = kFirstHistoryId;
    std::map<std::string, std::string> drafts;  // draft id -> message id

    // Calendar, contacts and issues: each document with the change count that last touched it.
    std::map<std::string, std::pair<std::uint64_t, Value>> events;
    // Starts at 1, the count that seeded events carry. A client holding the token "cal-1" has the
    // whole seed and is next sent events that carry 2 or more.
    std::uint64_t calendar_changes = 1;
    // Least recently changed first: seeded people in seed order, then those made or updated since.
    // It must hold the same ids as `contacts`, because the listing looks them up with `at`.
    std::vector<std::string> contact_order;
    std::map<std::string, std::pair<std::uint64_t, Value>> contacts;
    std::uint64_t contact_changes = 1;
    // Keyed by issue number. There is no change count here, because the issue list filters by
    // "updated_at" and has no sync tokens.
    std::map<std::int64_t, Value> issues;

    // Apart from `mu`, so a token can be checked while another request is holding the state.
    std::mutex check_mu;
    std::function<bool(std::string_view)> token_check;  // guarded by check_mu
    // The address of the account a token was minted for; guarded by check_mu.
    std::function<std::optional<std::string>(std::string_view)> account_of;

    // This mailbox's routes, in the order they were installed; the server's route of the same
    // place answers with the one of the mailbox the request's account owns.
    std::vector<fake::FakeProviderServer::Handler> routes;
    // The mailboxes of the other accounts, by lower-case address (only on the one serving).
    std::mutex mailboxes_mu;
    // Entries are added at an account's first request and not removed, so the reference
    // `mailbox_for` returns stays good after `mailboxes_mu` is let go.
    std::map<std::string, std::unique_ptr<Impl>> mailboxes;  // guarded by mailboxes_mu

    // Set on the serving mailbox alone. Mailboxes of other accounts leave it, the timer and the
    // change listener empty.
    std::unique_ptr<fake::FakeProviderServer> server;
    std::mutex timer_mu;
    std::condition_variable timer_cv;
    bool stopping = false;  // guarded by timer_mu
    std::thread timer;
    // Told of each change of a mailbox (only on the one serving); called under its lock.
    std::mutex change_mu;
    std::function<void(const MailboxChange&)> change_listener;

    // The listener runs while `change_mu` is held. It may read the provider, since the callers
    // have let go of `mu` by then, but setting a new listener from inside it would deadlock.
    void tell(const MailboxChange& change) {
        std::lock_guard told(change_mu);
        if (change_listener) {
            change_listener(change);
        }
    }
    // Takes the lock itself, so it is for callers outside a handler; `install_routes` uses it on
    // both sides of one.
    std::uint64_t history_now() const {
        std::lock_guard lock(mu);
        return history_id;
    }
    // The paths answered with a failure (with every path under them), and its status (only on
    // the one serving).
    std::mutex failure_mu;
    std::map<std::string, int> failures;  // guarded by failure_mu

    // The failure the request's path is switched to, if any.
    std::optional<FakeResponse> failure_for(const FakeRequest& r);

    // ---- persistence (callers hold mu) ----
    void exec(std::string_view sql) {
        if (auto done = db->exec(sql); !done) {
            throw std::runtime_error("demo provider state: " + done.error().display());
        }
    }
    // Binds the parameters to the question marks in order, which keeps values out of the SQL text.
    template <class... Ps>
    void run(std::string_view sql, const Ps&... params) {
        if (auto done = db->execute(sql, params...); !done) {
            throw std::runtime_error("demo provider state: " + done.error().display());
        }
    }
    // Values are text, numbers included; `load` turns the counters back with `stoull`.
    void set_meta(std::string_view name, const std::string& value) {
        run("INSERT OR REPLACE INTO meta (name, value) VALUES (?, ?)", name, value);
    }
    // Writes all five counters whether they moved or not, so a caller need not know which ones its
    // work touched.
    void save_counters() {
        set_meta("next_id", std::to_string(next_id));
        set_meta("history_id", std::to_string(history_id));
        set_meta("arrivals", std::to_string(arrivals));
        set_meta("calendar_changes", std::to_string(calendar_changes));
        set_meta("contact_changes", std::to_string(contact_changes));
    }
    void save_message(const std::string& id) {
        // Reads the document from `messages`, so a change has to be made there first; `at` throws
        // for an id that is not in the map.
        std::string text = write(messages.at(id));
        run("INSERT OR REPLACE INTO message (id, doc) VALUES (?, ?)", id, text);
        message_text[id] = std::move(text);
    }
    void save_event(const std::string& id) {
        // The count is stored beside the document, which keeps sync tokens from before a restart
        // usable after it.
        const auto& [changed, doc] = events.at(id);
        run("INSERT OR REPLACE INTO event (id, changed, doc) VALUES (?, ?, ?)", id,
            static_cast<std::int64_t>(changed), write(doc));
    }
    void save_contact(const std::string& id) {
        const auto& [changed, doc] = contacts.at(id);
        run("INSERT OR REPLACE INTO contact (resource, changed, doc) VALUES (?, ?, ?)", id,
            static_cast<std::int64_t>(changed), write(doc));
    }
    void save_attachment(const std::string& message, const std::string& attachment,
                         const std::string& bytes) {
        // Base64 because the column is text, while attachment bytes may be anything, zero bytes
        // included.
        run("INSERT OR REPLACE INTO attachment (message_id, attachment_id, data) VALUES (?, ?, ?)",
            message, attachment, base64::encode(bytes));
    }

    void open() {
        // A bare file name has no parent, and there is then no directory to make.
        if (!options.state_file.parent_path().empty()) {
            std::filesystem::create_directories(options.state_file.parent_path());
        }
        auto opened = corvanta_core::sqlite::Connection::open(
            options.state_file.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        if (!opened) {
            throw std::runtime_error("demo provider: cannot open " + options.state_file.string() +
                                     ": " + opened.error().display());
        }
        // The user's alone, as the cloud's state is: the write-ahead log and shared-memory
        // files SQLite makes beside it take the file's mode.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            // Errors are dropped because the two side files may not exist at this point.
            std::error_code ignored;
            std::filesystem::permissions(
                options.state_file.string() + suffix,
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                std::filesystem::perm_options::replace, ignored);
        }
        db.emplace(std::move(*opened));
        exec("PRAGMA journal_mode = WAL");
        // In WAL mode this syncs at checkpoints and not at every commit: a power cut can lose the
        // last changes but does not damage the file.
        exec("PRAGMA synchronous = NORMAL");
        // IF NOT EXISTS lets the same script run on a new file and on one from an earlier run,
        // whose rows it leaves alone.
        exec(
            "CREATE TABLE IF NOT EXISTS meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS message (id TEXT PRIMARY KEY, doc TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS attachment (message_id TEXT NOT NULL, attachment_id TEXT "
            "NOT NULL, data TEXT NOT NULL, PRIMARY KEY (message_id, attachment_id));"
            "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY, doc TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS label (id TEXT PRIMARY KEY, doc TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS draft (id TEXT PRIMARY KEY, message_id TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS event (id TEXT PRIMARY KEY, changed INTEGER NOT NULL, doc "
            "TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS contact (resource TEXT PRIMARY KEY, changed INTEGER NOT "
            "NULL, doc TEXT NOT NULL);"
            "CREATE TABLE IF NOT EXISTS issue (number INTEGER PRIMARY KEY, doc TEXT NOT NULL)");
        auto seeded = db->query_optional<std::string>("SELECT value FROM meta WHERE name = ?",
                                                      std::string_view("seeded_at"));
        if (!seeded) {
            throw std::runtime_error("demo provider state: " + seeded.error().display());
        }
        // The "seeded_at" row tells a filled file from a new one. `seed` writes it in the same
        // transaction as the data, so a file whose seeding broke off halfway has no such row and
        // is seeded afresh.
        if (*seeded) {
            load(std::stoll(**seeded));
        } else {
            seed();
        }
    }

    void seed() {
        seeded_at = now_ms();
        SeedData data =
            make_seed(seeded_at, options.account_email, kFirstHistoryId, options.seed_messages);
        // One transaction around all rows: the file ends up fully seeded or not at all, and the
        // many inserts share one commit.
        auto tx = corvanta_core::sqlite::Transaction::begin(*db);
        if (!tx) {
            throw std::runtime_error("demo provider state: " + tx.error().display());
        }
        for (Value& m : data.messages) {
            const std::string id = text_member(m, "id");
            // The id was copied out above because the document is moved here; `save_message` then
            // reads the document back from the map.
            messages[id] = std::move(m);
            save_message(id);
        }
        for (SeedAttachment& a : data.attachments) {
            // Has to come before the next line, which moves the bytes away.
            save_attachment(a.message_id, a.attachment_id, a.bytes);
            attachments[{a.message_id, a.attachment_id}] = std::move(a.bytes);
        }
        for (Value& l : data.labels) {
            run("INSERT OR REPLACE INTO label (id, doc) VALUES (?, ?)", text_member(l, "id"),
                write(l));
            user_labels.push_back(std::move(l));
        }
        for (Value& e : data.events) {
            const std::string id = text_member(e, "id");
            events[id] = {calendar_changes, std::move(e)};
            save_event(id);
        }
        for (Value& c : data.contacts) {
            const std::string id = text_member(c, "resourceName");
            contact_order.push_back(id);
            contacts[id] = {contact_changes, std::move(c)};
            save_contact(id);
        }
        for (Value& i : data.issues) {
            const Value* n = member(i, "number");
            const std::int64_t number = n != nullptr && n->if_int() != nullptr ? *n->if_int() : 0;
            run("INSERT OR REPLACE INTO issue (number, doc) VALUES (?, ?)", number, write(i));
            issues[number] = std::move(i);
        }
        set_meta("seeded_at", std::to_string(seeded_at));
        set_meta("account", options.account_email);
        save_counters();
        if (auto done = tx->commit(); !done) {
            throw std::runtime_error("demo provider state: " + done.error().display());
        }
        // `order` is not stored; it is worked out from the messages both here and in `load`.
        rebuild_order();
    }

    // Returns the rows as tuples of `Ts` in column order, so the types must match the SELECT list
    // one for one.
    template <class... Ts>
    auto all(std::string_view sql) {
        auto rows = db->query_all<Ts...>(sql);
        if (!rows) {
            throw std::runtime_error("demo provider state: " + rows.error().display());
        }
        return std::move(*rows);
    }

    void load(std::int64_t at) {
        seeded_at = at;
        // Names without a branch below, such as "seeded_at", are passed over, and a counter
        // missing from the file keeps its starting value.
        for (auto& [name, value] : all<std::string, std::string>("SELECT name, value FROM meta")) {
            if (name == "next_id") {
                next_id = std::stoull(value);
            } else if (name == "history_id") {
                history_id = std::stoull(value);
            } else if (name == "arrivals") {
                arrivals = std::stoull(value);
            } else if (name == "calendar_changes") {
                calendar_changes = std::stoull(value);
            } else if (name == "contact_changes") {
                contact_changes = std::stoull(value);
            }
        }
        for (auto& [id, doc] : all<std::string, std::string>("SELECT id, doc FROM message")) {
            messages[id] = read(doc);
            // Comes after the parsing, since the move empties `doc`.
            message_text[id] = std::move(doc);
        }
        for (auto& [message, attachment, data] : all<std::string, std::string, std::string>(
                 "SELECT message_id, attachment_id, data FROM attachment")) {
            auto bytes = base64::decode(data);
            // Data that does not decode gives an attachment of no bytes and does not stop the
            // start.
            attachments[{message, attachment}] =
                bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
        }
        for (auto& [id, doc] :
             all<std::int64_t, std::string>("SELECT id, doc FROM history ORDER BY id")) {
            // The query sorts by id because the history route walks the vector from front to back
            // and stops when a page is full.
            history.push_back(read(doc));
        }
        for (auto& [id, doc] :
             all<std::string, std::string>("SELECT id, doc FROM label ORDER BY id")) {
            user_labels.push_back(read(doc));
        }
        for (auto& [id, message] :
             all<std::string, std::string>("SELECT id, message_id FROM draft")) {
            drafts[id] = message;
        }
        for (auto& [id, changed, doc] :
             all<std::string, std::int64_t, std::string>("SELECT id, changed, doc FROM event")) {
            events[id] = {static_cast<std::uint64_t>(changed), read(doc)};
        }
        // Rowid order is the order of change: an update deletes the row and inserts it again,
        // which gives it the highest rowid. `contact_order` thus comes back as it was before the
        // restart.
        for (auto& [id, changed, doc] : all<std::string, std::int64_t, std::string>(
                 "SELECT resource, changed, doc FROM contact ORDER BY rowid")) {
            contact_order.push_back(id);
            contacts[id] = {static_cast<std::uint64_t>(changed), read(doc)};
        }
        for (auto& [number, doc] :
             all<std::int64_t, std::string>("SELECT number, doc FROM issue")) {
            issues[number] = read(doc);
        }
        rebuild_order();
    }

    void rebuild_order() {
        std::vector<std::pair<std::int64_t, std::string>> dated;
        dated.reserve(messages.size());
        for (const auto& [id, m] : messages) {
            // "internalDate" is a decimal number kept as text. `stoll` throws on anything else,
            // the empty text of a missing member included, so a message cannot do without one.
            dated.emplace_back(std::stoll(text_member(m, "internalDate")), id);
        }
        // Pairs compare by time first and by id next. Greatest first therefore means newest first,
        // with a fixed order for messages of the same millisecond.
        std::ranges::sort(dated, std::greater<>());
        order.clear();
        for (auto& [at, id] : dated) {
            order.push_back(std::move(id));
        }
    }

    std::string new_id() {
        char text[17];
        // Sixteen hex digits, which with the closing zero byte fill the buffer: the first id is
        // "1d00000000000001". The fixed width makes ids sort as text in the order they were made.
        std::snprintf(text, sizeof text, "%016llx",
                      static_cast<unsigned long long>(0x1d00000000000000ULL + next_id++));
        return text;
    }

    // ---- mail changes (callers hold mu) ----

    // Appends a history record about the message and gives the message its id.
    void record(const std::string& id, std::string_view kind,
                const std::vector<std::string>& label_ids = {}) {
        // Labels are read from the message as it is now, so callers apply their change first and
        // record it afterwards.
        Value& m = messages.at(id);
        // Counting up before use gives the record an id of its own and keeps `history_id` equal to
        // the id of the newest record.
        ++history_id;
        Value ref = Value::object({{"id", id}, {"threadId", text_member(m, "threadId")}});
        Value change = Value::object(
            {{"message",
              Value::object({{"id", id},
                             {"threadId", text_member(m, "threadId")},
                             {"labelIds", string_array(string_list(member(m, "labelIds")))}})}});
        // For a label change this lists what was added or removed, beside the full label list
        // inside "message". A "messagesAdded" record goes without it.
        if (!label_ids.empty()) {
            change.set("labelIds", string_array(label_ids));
        }
        // `kind` becomes a member name of the record. The callers pass "messagesAdded",
        // "labelsAdded" or "labelsRemoved", and the word must be the one mail clients look for.
        Value rec = Value::object({{"id", std::to_string(history_id)},
                                   {"messages", Value::array({ref})},
                                   {std::string(kind), Value::array({std::move(change)})}});
        run("INSERT INTO history (id, doc) VALUES (?, ?)", static_cast<std::int64_t>(history_id),
            write(rec));
        history.push_back(std::move(rec));
        // The message takes the record's id before it is saved, so the stored text and the detail
        // answer both show the new "historyId".
        m.set("historyId", std::to_string(history_id));
        save_message(id);
        set_meta("history_id", std::to_string(history_id));
    }

    void add_message(Value m, std::vector<SeedAttachment> files) {
        const std::string id = text_member(m, "id");
        // Files are stored under the id of the message itself; the `message_id` inside them is not
        // looked at here.
        for (SeedAttachment& f : files) {
            save_attachment(id, f.attachment_id, f.bytes);
            attachments[{id, f.attachment_id}] = std::move(f.bytes);
        }
        messages[id] = std::move(m);
        // Put first without comparing dates, because the callers hand in mail they made just now.
        order.insert(order.begin(), id);
        // Must follow the insertion, as `record` looks the message up. It also saves it, so no
        // separate save is needed.
        record(id, "messagesAdded");
    }

    // Adds and removes labels; answers the labels that really changed.
    std::pair<std::vector<std::string>, std::vector<std::string>> relabel(
        const std::string& id, const std::vector<std::string>& add,
        const std::vector<std::string>& remove) {
        // Removals come before additions, so a label named in both lists ends up on the message.
        // With INBOX and UNREAD present, removing UNREAD and TRASH and adding STARRED and INBOX
        // answers added STARRED, removed UNREAD, and writes two history records.
        Value& m = messages.at(id);
        std::vector<std::string> labels = string_list(member(m, "labelIds"));
        std::vector<std::string> added;
        std::vector<std::string> removed;
        for (const std::string& l : remove) {
            if (std::erase(labels, l) > 0) {
                removed.push_back(l);
            }
        }
        for (const std::string& l : add) {
            if (std::ranges::find(labels, l) == labels.end()) {
                labels.push_back(l);
                added.push_back(l);
            }
        }
        // Set before recording, because `record` copies the label list from the message. When both
        // kinds of change happen, both records show the final list.
        m.set("labelIds", string_array(labels));
        if (!removed.empty()) {
            record(id, "labelsRemoved", removed);
        }
        if (!added.empty()) {
            record(id, "labelsAdded", added);
        }
        // Without a real change there is no record and no new history id, so syncing clients have
        // nothing to fetch.
        if (added.empty() && removed.empty()) {
            save_message(id);
        }
        return {added, removed};
    }

    bool known_label(const std::string& label) const {
        if (std::ranges::find(kSystemLabels, label, &SystemLabel::id) != kSystemLabels.end()) {
            return true;
        }
        // User labels are matched by id, not by the name a person reads.
        return std::ranges::any_of(user_labels,
                                   [&](const Value& l) { return text_member(l, "id") == label; });
    }

    // The short form answered after label changes, sends and drafts: no payload, snippet or date.
    static Value minimal(const Value& m) {
        return Value::object({{"id", text_member(m, "id")},
                              {"threadId", text_member(m, "threadId")},
                              {"labelIds", string_array(string_list(member(m, "labelIds")))}});
    }

    // A message made from a raw RFC 5322 text (a send or a draft). Throws nothing; none when the
    // text does not read.
    std::optional<std::string> store_raw(const std::string& raw_b64, const std::string& thread,
                                         std::vector<std::string> labels) {
        auto bytes = base64::decode_url_lenient(raw_b64);
        if (!bytes) {
            return std::nullopt;
        }
        const std::string raw(bytes->begin(), bytes->end());
        // Taken before the text is read, because the attachments are named after it. A text that
        // then turns out unreadable leaves a gap in the numbering.
        const std::string id = new_id();
        auto mail = read_mail(raw, id);
        if (!mail) {
            return std::nullopt;
        }
        const std::string& account = options.account_email;
        // `recipients` holds lower-case addresses, so the account has to be brought to the same
        // form before the search.
        std::string lower_account = account;
        std::ranges::transform(lower_account, lower_account.begin(), [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
        });
        const bool to_self =
            std::ranges::find(mail->recipients, lower_account) != mail->recipients.end();
        // Mail sent to oneself is one message that is both sent and received, so it carries SENT,
        // INBOX and UNREAD. A draft has no SENT label and stays out of the inbox.
        if (to_self && std::ranges::find(labels, "SENT") != labels.end()) {
            labels.emplace_back("INBOX");
            labels.emplace_back("UNREAD");
        }
        std::string snippet;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. A three-byte character that
        // starts as the 120th byte is taken whole, which gives 122 bytes, and the loop ends at the
        // next character.
        for (const char c : mail->text) {
            // About 120 bytes, never cut inside a character.
            if (snippet.size() >= 120 && (static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                break;
            }
            // Line breaks become spaces byte for byte, so a CR LF pair leaves two.
            snippet.push_back(c == '\r' || c == '\n' ? ' ' : c);
        }
        // A thread id that no message carries is dropped, and the message then starts a thread
        // under its own id. The "historyId" set here lasts until `record` replaces it.
        Value m =
            Value::object({{"id", id},
                           {"threadId", !thread.empty() && thread_exists(thread) ? thread : id},
                           {"labelIds", string_array(labels)},
                           {"snippet", snippet},
                           {"historyId", std::to_string(history_id)},
                           {"internalDate", std::to_string(now_ms())},
                           {"sizeEstimate", raw.size()},
                           {"payload", std::move(mail->payload)}});
        add_message(std::move(m), std::move(mail->files));
        // `record` stored the history id alone; this also stores the id counter that `new_id`
        // moved.
        save_counters();
        return id;
    }

    bool thread_exists(const std::string& thread) const {
        // Looks through the messages one by one, so the cost grows with the mailbox.
        return std::ranges::any_of(messages, [&](const auto& entry) {
            return text_member(entry.second, "threadId") == thread;
        });
    }

    std::string deliver(ArrivalKind kind = ArrivalKind::Any) {
        // Steps over arrivals of the other kind, and those are not delivered later. Asked for a
        // newsletter when the counter is at 4 and the next newsletter is number 6, it passes 4 and
        // 5 and delivers 6.
        while (kind != ArrivalKind::Any &&
               arrival_is_newsletter(arrivals) != (kind == ArrivalKind::Newsletter)) {
            ++arrivals;
        }
        std::vector<SeedAttachment> files;
        Value m = make_arrival(arrivals++, now_ms(), options.account_email, history_id, files);
        std::string id = text_member(m, "id");
        // An id already in the mailbox would overwrite that message, so the arrival gets a fresh
        // id and a thread of its own.
        if (messages.contains(id)) {
            id = new_id();
            m.set("id", id);
            m.set("threadId", id);
            for (SeedAttachment& f : files) {
                f.message_id = id;
            }
        }
        add_message(std::move(m), std::move(files));
        save_counters();
        return id;
    }

    // ---- routes ----
    // Serving: the token check and every route on the server.
    void install();
    // This mailbox's routes into `routes`, and (`serving`) the server's to answer them.
    void install_routes(bool serving);
    // These four register their handlers through `on` in a fixed order. The order must not depend
    // on the mailbox, because a route is found by its place in `routes`.
    void install_mail();
    void install_calendar();
    void install_people();
    void install_issues();

    // While installing: the server's routes in order (`pattern`, `method`), when serving.
    std::vector<std::pair<std::string, std::string>> installing;

    // Adds the handler to this mailbox and its method and path to `installing`, one entry each, so
    // an index means the same route in both lists. The wrapper holds `mu` for the whole handler,
    // which can therefore use the state and the saving helpers directly.
    template <class F>
    void on(std::string method, std::string_view prefix, std::string path, F handler) {
        routes.push_back([this, handler = std::move(handler)](const FakeRequest& r) {
            std::lock_guard lock(mu);
            return handler(r);
        });
        installing.emplace_back(std::move(method), std::string(prefix) + path);
    }

    // The mailbox that answers the request: the one of the address its token was minted for,
    // made (and seeded) at its first request; this one for the program's own account and when
    // no account is known.
    Impl& mailbox_for(const FakeRequest& r);
};

namespace {

// Changes A to Z alone and leaves other bytes, those of UTF-8 characters included, as they are.
// The result does not depend on the locale.
std::string lower_ascii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return text;
}

// Marks the account's own entry among an event's attendees, as the calendar API does for the
// account that reads it: a list written by a client carries no such mark, and without it the
// account could no longer answer the invitation.
void mark_own_attendee(Value& event, const std::string& account) {
    Value* list = event.if_object() != nullptr ? event.if_object()->find("attendees") : nullptr;
    if (list == nullptr || list->if_array() == nullptr) {
        return;
    }
    for (Value& a : *list->if_array()) {
        if (a.if_object() == nullptr) {
            continue;
        }
        if (lower_ascii(text_member(a, "email")) == lower_ascii(account)) {
            a.set("self", true);
        } else {
            // A mark the client put on somebody else's entry is taken off, so that afterwards just
            // the entries with the account's address carry one.
            a.if_object()->erase("self");
        }
    }
}

}  // namespace

std::filesystem::path mailbox_state_file(const std::filesystem::path& state_file,
                                         std::string_view address) {
    // Without a state file there is no name to build on, so the result is empty too.
    if (state_file.empty()) {
        return {};
    }
    // The hash turns an address into characters fit for a file name, and lower case first makes
    // the same address in another spelling find the same file.
    const std::string digest =
        corvanta_base::hash::sha256_hex(lower_ascii(std::string(address))).substr(0, 16);
    std::filesystem::path file = state_file;
    // "state.db" becomes "state-", the sixteen digits and ".db", in the same directory.
    file.replace_filename(state_file.stem().string() + "-" + digest +
                          state_file.extension().string());
    return file;
}

DemoProvider::Impl& DemoProvider::Impl::mailbox_for(const FakeRequest& r) {
    constexpr std::string_view kBearer = "Bearer ";
    const std::string authorization = r.header("authorization");
    if (!authorization.starts_with(kBearer)) {
        return *this;
    }
    // Copied under the lock and called outside it, so a slow lookup holds up neither
    // `set_account_lookup` nor the checks of other requests.
    std::function<std::optional<std::string>(std::string_view)> lookup;
    {
        std::lock_guard lock(check_mu);
        lookup = account_of;
    }
    const std::optional<std::string> address =
        lookup ? lookup(std::string_view(authorization).substr(kBearer.size())) : std::nullopt;
    if (!address || address->empty() ||
        lower_ascii(*address) == lower_ascii(options.account_email)) {
        return *this;
    }
    const std::string key = lower_ascii(*address);
    // Held while a new mailbox opens and seeds itself, so two first requests from one account
    // cannot both create it. Requests for the serving mailbox have returned above and do not wait
    // here.
    std::lock_guard lock(mailboxes_mu);
    auto found = mailboxes.find(key);
    if (found == mailboxes.end()) {
        auto box = std::make_unique<Impl>();
        // Everything but the address and the file is taken over, the number of seeded messages
        // among it. The port and the mail interval come along without effect, as no server or
        // timer is started for this mailbox.
        box->options = options;
        box->options.account_email = *address;
        box->options.state_file = mailbox_state_file(options.state_file, *address);
        {
            // No other thread can reach the box yet, but `open` and the helpers it calls are
            // written for a caller that holds `mu`.
            std::lock_guard state(box->mu);
            box->open();
        }
        // Fills the box's own `routes` and registers nothing on a server.
        box->install_routes(false);
        found = mailboxes.emplace(key, std::move(box)).first;
    }
    return *found->second;
}

void DemoProvider::Impl::install() {
    server->set_token_check(
        [this](std::string_view bearer) {
            std::function<bool(std::string_view)> check;
            {
                std::lock_guard lock(check_mu);
                check = token_check;
            }
            // Runs on the copy, outside the lock. Until a check is set, this is false for any
            // token.
            return check && check(bearer);
        },
        [](const FakeRequest& r) {
            // The issue service answers in its own error shape, so the path decides between the
            // two.
            if (r.path.starts_with(kIssues)) {
                return github_error(401, "Bad credentials");
            }
            FakeResponse refusal = google_error(
                401, "UNAUTHENTICATED",
                "Request had invalid authentication credentials. Expected OAuth 2 access token.",
                "authError");
            refusal.header("WWW-Authenticate", "Bearer realm=\"demo\", error=\"invalid_token\"");
            return refusal;
        });
    install_routes(true);
}

void DemoProvider::Impl::install_routes(bool serving) {
    install_mail();
    install_calendar();
    install_people();
    install_issues();
    if (serving) {
        // `at` is the route's place in `routes`. As mailboxes install the same routes in the same
        // order, the index picks the matching handler in whichever mailbox the request belongs to.
        for (std::size_t at = 0; at < installing.size(); ++at) {
            auto& [method, pattern] = installing[at];
            server->on(std::move(method), std::move(pattern), [this, at](const FakeRequest& r) {
                // Comes before the mailbox is looked up, so a request that is told to fail does
                // not create one.
                if (std::optional<FakeResponse> failed = failure_for(r)) {
                    return std::move(*failed);
                }
                Impl& box = mailbox_for(r);
                // Read outside the handler, which takes the same lock. An id that moved between
                // the two readings means the mailbox's mail changed, and the listener is told
                // whose it was. Calendar, contact and issue changes do not move this id.
                const std::uint64_t before = box.history_now();
                FakeResponse answer = box.routes.at(at)(r);
                if (box.history_now() != before) {
                    // "arrived" stays empty here; the timer fills it with the id of the message it
                    // delivered.
                    tell({.address = box.options.account_email, .arrived = {}});
                }
                return answer;
            });
        }
    }
    // The strings are used up or were not needed; `routes` is what requests go through from now
    // on.
    installing.clear();
}

std::optional<FakeResponse> DemoProvider::Impl::failure_for(const FakeRequest& r) {
    int status = 0;
    {
        std::lock_guard lock(failure_mu);
        // A switch on "/github" covers "/github" and "/github/user" but not "/githubx". The map is
        // sorted and a path sorts before longer ones that begin with it, so where two switches
        // apply the wider one wins.
        for (const auto& [path, failing] : failures) {
            const bool under =
                r.path.starts_with(path) &&
                (r.path.size() == path.size() || path.ends_with('/') || r.path[path.size()] == '/');
            if (under) {
                status = failing;
                break;
            }
        }
    }
    // Zero stands for no switch found.
    if (status == 0) {
        return std::nullopt;
    }
    return google_error(status, status >= 500 ? "INTERNAL" : "FAILED_PRECONDITION",
                        "The demo provider was told to fail this request.", "backendError");
}

void DemoProvider::Impl::install_mail() {
    on("GET", kMail, "/profile", [this](const FakeRequest&) {
        // Threads are not stored on their own, so they are counted by collecting ids: three
        // messages in two threads give 2.
        std::set<std::string> threads;
        for (const auto& [id, m] : messages) {
            threads.insert(text_member(m, "threadId"));
        }
        return FakeResponse::json(Value::object({{"emailAddress", options.account_email},
                                                 {"messagesTotal", messages.size()},
                                                 {"threadsTotal", threads.size()},
                                                 {"historyId", std::to_string(history_id)}}));
    });
    on("GET", kMail, "/labels", [this](const FakeRequest&) {
        json::Array labels;
        for (const SystemLabel& l : kSystemLabels) {
            labels.push_back(Value::object({{"id", l.id}, {"name", l.name}, {"type", "system"}}));
        }
        for (const Value& l : user_labels) {
            labels.push_back(l);
        }
        return FakeResponse::json(Value::object({{"labels", Value(std::move(labels))}}));
    });
    on("GET", kMail, "/messages", [this](const FakeRequest& r) {
        const std::string label = query(r, "labelIds");
        const bool spam_trash = query(r, "includeSpamTrash") == "true";
        const std::size_t size = page_size(r, "maxResults", 100, 500);
        const std::optional<std::size_t> first = page_start(r);
        if (!first) {
            return bad_request("Invalid pageToken");
        }
        // The token is the place in `order` where the page begins, so that a page costs its
        // own messages and not every message before it (a first sync of a grown mailbox asks
        // for hundreds of pages).
        json::Array listed;
        std::optional<std::size_t> next;
        for (std::size_t at = *first; at < order.size(); ++at) {
            const std::string& id = order[at];
            const Value& m = messages.at(id);
            const std::vector<std::string> labels = string_list(member(m, "labelIds"));
            const auto has = [&](std::string_view l) {
                return std::ranges::find(labels, l) != labels.end();
            };
            // Trash and spam are left out unless "includeSpamTrash" is "true", even when the label
            // asked for is TRASH itself.
            if ((!label.empty() && !has(label)) || (!spam_trash && (has("TRASH") || has("SPAM")))) {
                continue;
            }
            // Tested after the filter, so `next` is the place of a message that does belong on the
            // next page, and no token leads to an empty one. With a size of 2 and three matches at
            // 0, 1 and 2, the token is "2".
            if (listed.size() == size) {
                next = at;
                break;
            }
            listed.push_back(Value::object({{"id", id}, {"threadId", text_member(m, "threadId")}}));
        }
        // The estimate is the size of the whole mailbox, whatever the filter.
        Value body = Value::object(
            {{"messages", Value(std::move(listed))}, {"resultSizeEstimate", messages.size()}});
        if (next) {
            body.set("nextPageToken", std::to_string(*next));
        }
        return FakeResponse::json(body);
    });
    on("GET", kMail, "/messages/{id}", [this](const FakeRequest& r) {
        auto it = messages.find(r.path_params.at("id"));
        if (it == messages.end()) {
            return not_found();
        }
        if (query(r, "format") == "minimal") {
            return FakeResponse::json(minimal(it->second));
        }
        // The text kept by `save_message` is sent as it is, which spares writing the document out
        // again for each request. Any format other than "minimal" ends here.
        return FakeResponse::text(message_text.at(it->first), 200, "application/json");
    });
    on("GET", kMail, "/messages/{messageId}/attachments/{attachmentId}",
       [this](const FakeRequest& r) {
           auto it =
               attachments.find({r.path_params.at("messageId"), r.path_params.at("attachmentId")});
           if (it == attachments.end()) {
               return not_found();
           }
           // Base64url on the wire, while the state file uses `base64::encode`; the bytes in
           // memory are neither.
           return FakeResponse::json(Value::object({{"attachmentId", it->first.second},
                                                    {"size", it->second.size()},
                                                    {"data", base64::encode_url(it->second)}}));
       });
    on("POST", kMail, "/messages/{id}/modify", [this](const FakeRequest& r) {
        const std::string& id = r.path_params.at("id");
        if (!messages.contains(id)) {
            return not_found();
        }
        auto body = body_object(r);
        if (!body) {
            return bad_request("The request body is not a JSON object");
        }
        const std::vector<std::string> add = string_list(member(*body, "addLabelIds"));
        const std::vector<std::string> remove = string_list(member(*body, "removeLabelIds"));
        // All labels are checked before anything changes, so a bad one leaves the message as it
        // was. Labels to remove are not checked, since `relabel` passes over one the message
        // lacks.
        for (const std::string& l : add) {
            if (!known_label(l)) {
                return bad_request("Invalid label: " + l);
            }
        }
        relabel(id, add, remove);
        return FakeResponse::json(minimal(messages.at(id)));
    });
    for (const char* verb : {"trash", "untrash"}) {
        // Worked out once per verb and captured by value, because the loop variable is gone by the
        // time a request comes in.
        const bool trash = std::string_view(verb) == "trash";
        on("POST", kMail, std::string("/messages/{id}/") + verb,
           [this, trash](const FakeRequest& r) {
               const std::string& id = r.path_params.at("id");
               if (!messages.contains(id)) {
                   return not_found();
               }
               // As the real service: trashing files a message away without reading it, so
               // an untrash brings it back as unread as it was.
               if (trash) {
                   relabel(id, {"TRASH"}, {"INBOX"});
               } else {
                   relabel(id, {"INBOX"}, {"TRASH"});
               }
               return FakeResponse::json(minimal(messages.at(id)));
           });
    }
    on("POST", kMail, "/messages/send", [this](const FakeRequest& r) {
        auto body = body_object(r);
        // A body that is not an object gives an empty `raw`, so past the next test `body` is known
        // to hold a value and can be dereferenced.
        const std::string raw = body ? text_member(*body, "raw") : std::string();
        if (raw.empty()) {
            return bad_request(
                "'raw' RFC822 payload message string or uploading message via /upload/* URL "
                "required");
        }
        auto id = store_raw(raw, text_member(*body, "threadId"), {"SENT"});
        if (!id) {
            return bad_request("Invalid RFC822 message");
        }
        return FakeResponse::json(minimal(messages.at(*id)));
    });
    on("POST", kMail, "/drafts", [this](const FakeRequest& r) {
        auto body = body_object(r);
        const Value* message = body ? member(*body, "message") : nullptr;
        const std::string raw = message != nullptr ? text_member(*message, "raw") : std::string();
        if (raw.empty()) {
            return bad_request("Missing draft message");
        }
        auto id = store_raw(raw, text_member(*message, "threadId"), {"DRAFT"});
        if (!id) {
            return bad_request("Invalid RFC822 message");
        }
        // The message's id with an "r" in front, so a draft's id is unique because the message's
        // is.
        const std::string draft = "r" + *id;
        drafts[draft] = *id;
        run("INSERT OR REPLACE INTO draft (id, message_id) VALUES (?, ?)", draft, *id);
        return FakeResponse::json(
            Value::object({{"id", draft}, {"message", minimal(messages.at(*id))}}));
    });
    on("GET", kMail, "/drafts", [this](const FakeRequest&) {
        json::Array listed;
        for (const auto& [draft, id] : drafts) {
            // A draft whose message is not in the mailbox is passed over, so one stale entry does
            // not fail the listing.
            if (auto it = messages.find(id); it != messages.end()) {
                listed.push_back(Value::object({{"id", draft}, {"message", minimal(it->second)}}));
            }
        }
        return FakeResponse::json(Value::object({{"drafts", Value(std::move(listed))}}));
    });
    on("GET", kMail, "/history", [this](const FakeRequest& r) {
        auto from = decimal(query(r, "startHistoryId"));
        if (!from) {
            return bad_request("Invalid startHistoryId");
        }
        // Older than anything kept: the client has to list the mailbox again.
        if (*from < kFirstHistoryId) {
            return not_found();
        }
        const std::size_t size = page_size(r, "maxResults", 100, 500);
        const std::optional<std::size_t> first = page_start(r);
        if (!first) {
            return bad_request("Invalid pageToken");
        }
        const std::size_t skip = *first;
        json::Array records;
        std::size_t matched = 0;
        bool more = false;
        for (const Value& rec : history) {
            // The client already has the state at its start id, so that record is left out too:
            // from 100002, the first one sent is 100003.
            if (std::stoull(text_member(rec, "id")) <= *from) {
                continue;
            }
            // The page token counts matching records, not places in the vector, so it has a
            // meaning only together with the same "startHistoryId".
            if (matched++ < skip) {
                continue;
            }
            // One match beyond a full page is enough to know that another page is worth offering.
            if (records.size() == size) {
                more = true;
                break;
            }
            records.push_back(rec);
        }
        Value body = Value::object(
            {{"history", Value(std::move(records))}, {"historyId", std::to_string(history_id)}});
        if (more) {
            // With 250 matching records and a size of 100, the tokens are "100", then "200", then
            // none.
            body.set("nextPageToken", std::to_string(skip + size));
        }
        return FakeResponse::json(body);
    });
}

void DemoProvider::Impl::install_calendar() {
    on("GET", kCalendar, "/users/me/calendarList", [this](const FakeRequest&) {
        return FakeResponse::json(Value::object(
            {{"kind", "calendar#calendarList"},
             {"items", Value::array({Value::object({{"kind", "calendar#calendarListEntry"},
                                                    {"id", options.account_email},
                                                    {"summary", "Demo Calendar"},
                                                    {"timeZone", "UTC"},
                                                    {"backgroundColor", "#4f7cff"},
                                                    {"accessRole", "owner"},
                                                    {"primary", true}})})}}));
    });
    // A mailbox has one calendar, which answers to two names.
    const auto calendar_known = [this](const FakeRequest& r) {
        const std::string& id = r.path_params.at("calendarId");
        return id == "primary" || id == options.account_email;
    };
    on("GET", kCalendar, "/calendars/{calendarId}/events",
       [this, calendar_known](const FakeRequest& r) {
           if (!calendar_known(r)) {
               return not_found();
           }
           const std::string sync_token = query(r, "syncToken");
           std::optional<std::uint64_t> since;
           if (!sync_token.empty()) {
               // Anything but "cal-" and a number up to the present count gets 410, on which a
               // client drops its token and lists everything. A larger count can come from a
               // client that synced with another state file.
               auto n =
                   sync_token.starts_with("cal-") ? decimal(sync_token.substr(4)) : std::nullopt;
               if (!n || *n > calendar_changes) {
                   return google_error(410, "GONE",
                                       "Sync token is no longer valid, a full sync is required.",
                                       "fullSyncRequired");
               }
               since = *n;
           }
           std::int64_t min = INT64_MIN;
           std::int64_t max = INT64_MAX;
           // Pairs each parameter with the bound it sets. With a sync token the window is ignored,
           // so a change to an event outside it still reaches the client.
           for (const auto& [name, bound] :
                {std::pair{"timeMin", &min}, std::pair{"timeMax", &max}}) {
               if (const std::string t = query(r, name); !t.empty() && !since) {
                   auto parsed = corvanta_base::rfc3339::parse(t);
                   if (!parsed) {
                       return bad_request(std::string("Bad ") + name);
                   }
                   *bound = parsed->seconds;
               }
           }
           // A syncing client has to be sent cancelled events, or it would go on showing them.
           const bool show_deleted = since || query(r, "showDeleted") == "true";
           std::vector<const Value*> matched;
           for (const auto& [id, entry] : events) {
               const auto& [changed, e] = entry;
               // The token "cal-5" covers everything up to change 5, so an event that carries 5 is
               // skipped and one that carries 6 is sent.
               if (since && changed <= *since) {
                   continue;
               }
               if (!show_deleted && text_member(e, "status") == "cancelled") {
                   continue;
               }
               // A recurring event is one entry with the times of its first occurrence, so an end
               // before "timeMin" does not mean the series is over.
               const bool recurring = member(e, "recurrence") != nullptr;
               const std::int64_t start = event_time(e, "start");
               const std::int64_t end = event_time(e, "end");
               // The window is half open: an event that ends exactly at "timeMin" or starts
               // exactly at "timeMax" is left out.
               if (start >= max || (!recurring && end <= min)) {
                   continue;
               }
               // Pointers into `events` stay good because the handler holds `mu` until it returns.
               matched.push_back(&e);
           }
           // The map runs by id, so the matches are sorted by start here, and page tokens are
           // places in this sorted list.
           std::ranges::sort(matched, {}, [](const Value* e) { return event_time(*e, "start"); });
           const std::size_t size = page_size(r, "maxResults", 250, 2500);
           const std::optional<std::size_t> first = page_start(r);
           if (!first) {
               return bad_request("Invalid pageToken");
           }
           const std::size_t start = *first;
           json::Array items;
           for (std::size_t i = start; i < matched.size() && items.size() < size; ++i) {
               items.push_back(*matched[i]);
           }
           Value body = Value::object({{"kind", "calendar#events"},
                                       {"summary", "Demo Calendar"},
                                       {"timeZone", "UTC"},
                                       {"items", Value(std::move(items))}});
           // The sync token comes with the last page alone, so a client that breaks off midway
           // cannot skip the rest. With 300 events and the default size of 250, the first page
           // carries the page token "250" and the second the sync token.
           if (start + size < matched.size()) {
               body.set("nextPageToken", std::to_string(start + size));
           } else {
               body.set("nextSyncToken", "cal-" + std::to_string(calendar_changes));
           }
           return FakeResponse::json(body);
       });
    on("GET", kCalendar, "/calendars/{calendarId}/events/{eventId}",
       [this, calendar_known](const FakeRequest& r) {
           auto it = events.find(r.path_params.at("eventId"));
           if (!calendar_known(r) || it == events.end()) {
               return not_found();
           }
           return FakeResponse::json(it->second.second);
       });
    on("POST", kCalendar, "/calendars/{calendarId}/events",
       [this, calendar_known](const FakeRequest& r) {
           auto body = body_object(r);
           if (!calendar_known(r)) {
               return not_found();
           }
           if (!body || member(*body, "start") == nullptr || member(*body, "end") == nullptr) {
               return bad_request("Missing start or end time.");
           }
           // Three of the sixteen digits are dropped, so "1d00000000000001" becomes
           // "evt0000000000001".
           const std::string id = "evt" + new_id().substr(3);
           // The client's fields are kept and the ones below are set on top, so an id, status or
           // organizer it sent is overwritten.
           Value e = std::move(*body);
           e.set("kind", "calendar#event");
           e.set("id", id);
           e.set("status", "confirmed");
           e.set("iCalUID", id + "@calendar.corvanta.test");
           e.set("htmlLink", "https://calendar.example.invalid/event/" + id);
           e.set("sequence", 0);
           e.set("organizer", Value::object({{"email", options.account_email}, {"self", true}}));
           mark_own_attendee(e, options.account_email);
           e.set("updated", corvanta_base::rfc3339::format_seconds(now_ms() / 1000));
           // Counting up here puts the event beyond any sync token handed out so far, so the next
           // sync includes it.
           events[id] = {++calendar_changes, std::move(e)};
           save_event(id);
           save_counters();
           return FakeResponse::json(events.at(id).second);
       });
    on("PATCH", kCalendar, "/calendars/{calendarId}/events/{eventId}",
       [this, calendar_known](const FakeRequest& r) {
           auto it = events.find(r.path_params.at("eventId"));
           if (!calendar_known(r) || it == events.end()) {
               return not_found();
           }
           auto body = body_object(r);
           if (!body) {
               return bad_request("The request body is not a JSON object");
           }
           Value& e = it->second.second;
           // Members the body does not name stay, and a named one is replaced as a whole. The id
           // is passed over because it is also the key in `events`, and the two have to agree.
           for (const auto& [name, value] : *body->if_object()) {
               if (name == "id" || name == "iCalUID" || name == "kind") {
                   continue;
               }
               // An answer to an invitation: only the own attendee's response changes.
               if (name == "attendees" && value.if_array() != nullptr &&
                   value.if_array()->size() == 1 &&
                   member(value.if_array()->front(), "self") != nullptr) {
                   // With three guests stored, a single entry marked "self" whose "responseStatus"
                   // is "accepted" changes one status and keeps all three guests. Treated like
                   // other fields, it would replace the list and drop the others.
                   const std::string answer =
                       text_member(value.if_array()->front(), "responseStatus");
                   if (Value* list = e.if_object()->find("attendees");
                       list != nullptr && list->if_array() != nullptr) {
                       for (Value& a : *list->if_array()) {
                           if (member(a, "self") != nullptr) {
                               a.set("responseStatus", answer);
                           }
                       }
                   }
                   continue;
               }
               e.set(name, value);
           }
           // Needed again, because a new attendee list from the client may have come in above.
           mark_own_attendee(e, options.account_email);
           // An event without an integer sequence counts as 0 and goes to 1.
           const Value* sequence = member(e, "sequence");
           e.set("sequence",
                 (sequence != nullptr && sequence->if_int() != nullptr ? *sequence->if_int() : 0) +
                     1);
           e.set("updated", corvanta_base::rfc3339::format_seconds(now_ms() / 1000));
           it->second.first = ++calendar_changes;
           save_event(it->first);
           save_counters();
           return FakeResponse::json(e);
       });
    on("DELETE", kCalendar, "/calendars/{calendarId}/events/{eventId}",
       [this, calendar_known](const FakeRequest& r) {
           auto it = events.find(r.path_params.at("eventId"));
           // A cancelled event is still in the map, so its status has to be tested as well: a
           // second delete gets 410, as does an unknown id.
           if (!calendar_known(r) || it == events.end() ||
               text_member(it->second.second, "status") == "cancelled") {
               return google_error(410, "GONE", "Resource has been deleted", "deleted");
           }
           // Marked and kept, not erased, because a later sync needs the entry to report the
           // cancellation.
           it->second.second.set("status", "cancelled");
           it->second.first = ++calendar_changes;
           save_event(it->first);
           save_counters();
           return FakeResponse::status(204);
       });
}

namespace {

// A name written without its display form gets one, as the address book shows it.
void name_for_display(Value& person) {
    // `if_object()` is used untested, so callers must pass an object.
    if (Value* names = person.if_object()->find("names"); names != nullptr && names->if_array()) {
        for (Value& n : *names->if_array()) {
            if (n.is_object() && text_member(n, "displayName").empty()) {
                std::string display = text_member(n, "givenName");
                const std::string family = text_member(n, "familyName");
                // The space goes in just when both parts are there. One part alone stands by
                // itself, and with neither the name stays empty.
                display += display.empty() || family.empty() ? family : " " + family;
                n.set("displayName", display);
            }
        }
    }
}

}  // namespace

void DemoProvider::Impl::install_people() {
    on("GET", kPeople, "/people/me", [this](const FakeRequest&) {
        return FakeResponse::json(Value::object(
            {{"resourceName", "people/me"},
             {"names", Value::array({Value::object({{"displayName", "Dev Corvanta"}})})},
             {"emailAddresses",
              Value::array({Value::object({{"value", options.account_email}})})}}));
    });
    on("GET", kPeople, "/people/me/connections", [this](const FakeRequest& r) {
        const std::string sync_token = query(r, "syncToken");
        std::optional<std::uint64_t> since;
        if (!sync_token.empty()) {
            // The same scheme as the calendar's tokens, counted by `contact_changes`. The answer
            // differs: an unusable token gets 400 with the reason "EXPIRED_SYNC_TOKEN" in
            // "details".
            auto n =
                sync_token.starts_with("people-") ? decimal(sync_token.substr(7)) : std::nullopt;
            if (!n || *n > contact_changes) {
                return FakeResponse::json(
                    Value::object(
                        {{"error", Value::object(
                                       {{"code", 400},
                                        {"message", "Sync token is expired."},
                                        {"status", "FAILED_PRECONDITION"},
                                        {"details", Value::array({Value::object(
                                                        {{"reason", "EXPIRED_SYNC_TOKEN"}})})}})}}),
                    400);
            }
            since = *n;
        }
        const std::size_t size = page_size(r, "pageSize", 100, 1000);
        const std::optional<std::size_t> first = page_start(r);
        if (!first) {
            return bad_request("Invalid pageToken");
        }
        const std::size_t start = *first;
        std::vector<const Value*> matched;
        for (const std::string& id : contact_order) {
            const auto& [changed, c] = contacts.at(id);
            if (!since || changed > *since) {
                matched.push_back(&c);
            }
        }
        json::Array items;
        for (std::size_t i = start; i < matched.size() && items.size() < size; ++i) {
            items.push_back(*matched[i]);
        }
        // "totalPeople" counts the whole book, "totalItems" what this request matched before
        // paging.
        Value body = Value::object({{"connections", Value(std::move(items))},
                                    {"totalPeople", contacts.size()},
                                    {"totalItems", matched.size()}});
        // As with the calendar, a sync token comes with the last page alone. A request that is
        // itself a sync gets one in any case, a full listing when it asks with "requestSyncToken".
        if (start + size < matched.size()) {
            body.set("nextPageToken", std::to_string(start + size));
        } else if (since || query(r, "requestSyncToken") == "true") {
            body.set("nextSyncToken", "people-" + std::to_string(contact_changes));
        }
        return FakeResponse::json(body);
    });
    // "/people:createContact": a new person in the book, under a resource name of its own.
    on("POST", kPeople, "/people:createContact", [this](const FakeRequest& r) {
        auto body = body_object(r);
        if (!body) {
            return bad_request("The request body is not a JSON object");
        }
        Value c = Value::object();
        // A resource name or etag from the client is dropped, because the provider sets its own
        // below.
        for (const auto& [name, value] : *body->if_object()) {
            if (name != "resourceName" && name != "etag") {
                c.set(name, value);
            }
        }
        name_for_display(c);
        const std::string id = "people/c" + new_id();
        c.set("resourceName", id);
        c.set("etag", "%Eg" + new_id().substr(4));
        // Copied and not moved, as the answer still needs the document.
        contacts[id] = {++contact_changes, c};
        contact_order.push_back(id);
        save_contact(id);
        save_counters();
        return FakeResponse::json(c);
    });
    // "/people/c123:updateContact", and the same with the resource name's slash escaped.
    const auto update = [this](const std::string& target, const FakeRequest& r) {
        constexpr std::string_view kSuffix = ":updateContact";
        if (!target.ends_with(kSuffix)) {
            return not_found();
        }
        // "people/c1:updateContact" less the suffix is "people/c1", the key in `contacts`.
        auto it = contacts.find(target.substr(0, target.size() - kSuffix.size()));
        if (it == contacts.end()) {
            return not_found();
        }
        auto body = body_object(r);
        if (!body) {
            return bad_request("The request body is not a JSON object");
        }
        // As the real service: every field the update's mask names is replaced by what the
        // body holds of it, and cleared when the body holds none; the others stay as they are.
        const std::string mask = query(r, "updatePersonFields");
        if (mask.empty()) {
            return bad_request("updatePersonFields mask is required.");
        }
        Value& c = it->second.second;
        for (const auto field : std::views::split(std::string_view(mask), ',')) {
            const std::string name(field.begin(), field.end());
            // The resource name is the map's key and the etag is renewed below, so the mask can
            // change neither. Empty pieces come from doubled or trailing commas.
            if (name.empty() || name == "resourceName" || name == "etag") {
                continue;
            }
            // With the mask "names,phoneNumbers" and a body that holds names alone, the names are
            // replaced, the phone numbers erased and the other fields kept. An explicit null
            // clears a field too.
            if (const Value* value = member(*body, name); value != nullptr && !value->is_null()) {
                c.set(name, *value);
            } else {
                c.if_object()->erase(name);
            }
        }
        name_for_display(c);
        c.set("etag", "%Eg" + new_id().substr(4));
        it->second.first = ++contact_changes;
        // The person moves to the end of the order. The row is deleted and written again below so
        // that its rowid moves to the end as well, since that is where `load` finds the order.
        contact_order.erase(std::ranges::find(contact_order, it->first));
        contact_order.push_back(it->first);
        run("DELETE FROM contact WHERE resource = ?", it->first);
        save_contact(it->first);
        save_counters();
        return FakeResponse::json(c);
    };
    // Captured by copy, because `update` is a local of this function while the route lives on.
    on("PATCH", kPeople, "/people/{name}",
       [update](const FakeRequest& r) { return update("people/" + r.path_params.at("name"), r); });
    on("PATCH", kPeople, "/{resource}",
       [update](const FakeRequest& r) { return update(r.path_params.at("resource"), r); });
    // "/people/c123:deleteContact" (or escaped): the person leaves the book.
    const auto remove = [this](const std::string& target) {
        constexpr std::string_view kSuffix = ":deleteContact";
        if (!target.ends_with(kSuffix)) {
            return not_found();
        }
        auto it = contacts.find(target.substr(0, target.size() - kSuffix.size()));
        if (it == contacts.end()) {
            return not_found();
        }
        contact_order.erase(std::ranges::find(contact_order, it->first));
        run("DELETE FROM contact WHERE resource = ?", it->first);
        // Comes after the order and the table row, because both are found through the key that
        // `it` points to.
        contacts.erase(it);
        ++contact_changes;
        save_counters();
        return FakeResponse::json(Value::object());
    };
    on("DELETE", kPeople, "/people/{name}",
       [remove](const FakeRequest& r) { return remove("people/" + r.path_params.at("name")); });
    on("DELETE", kPeople, "/{resource}",
       [remove](const FakeRequest& r) { return remove(r.path_params.at("resource")); });
}

void DemoProvider::Impl::install_issues() {
    // The constant has the form "owner/name". The parts are compared with a request's path, the
    // whole is shown as "full_name".
    const std::string repo(kDemoRepository);
    const std::string owner = repo.substr(0, repo.find('/'));
    const std::string name = repo.substr(repo.find('/') + 1);
    on("GET", kIssues, "/user", [](const FakeRequest&) {
        return FakeResponse::json(
            Value::object({{"login", "dev-corvanta"}, {"id", 4242}, {"type", "User"}}));
    });
    on("GET", kIssues, "/user/repos", [repo, name](const FakeRequest&) {
        return FakeResponse::json(Value::array(
            {Value::object({{"id", 77001},
                            {"node_id", "R_demo77001"},
                            {"name", name},
                            {"full_name", repo},
                            {"private", true},
                            {"html_url", "https://issues.example.invalid/" + repo}})}));
    });
    const auto repo_known = [owner, name](const FakeRequest& r) {
        return r.path_params.at("owner") == owner && r.path_params.at("repo") == name;
    };
    on("GET", kIssues, "/repos/{owner}/{repo}/issues", [this, repo_known](const FakeRequest& r) {
        if (!repo_known(r)) {
            return github_error(404, "Not Found");
        }
        // Open issues are the default; "all" turns the state filter below off.
        const std::string state = query(r, "state").empty() ? "open" : query(r, "state");
        std::int64_t since = INT64_MIN;
        if (const std::string s = query(r, "since"); !s.empty()) {
            auto parsed = corvanta_base::rfc3339::parse(s);
            if (!parsed) {
                return github_error(422, "Validation Failed");
            }
            since = parsed->seconds;
        }
        std::vector<const Value*> matched;
        for (const auto& [number, issue] : issues) {
            const std::string s = text_member(issue, "state");
            auto updated = corvanta_base::rfc3339::parse(text_member(issue, "updated_at"));
            // The bound is inclusive, so an issue changed in the very second of "since" is sent
            // again and not missed. An issue whose time does not parse stays in the list.
            if ((state == "all" || s == state) && (!updated || updated->seconds >= since)) {
                matched.push_back(&issue);
            }
        }
        // The times are compared as text, which puts the latest first as long as they share one
        // format and time zone.
        std::ranges::sort(matched, std::greater<>(),
                          [](const Value* i) { return text_member(*i, "updated_at"); });
        const std::size_t size = page_size(r, "per_page", 30, 100);
        // Pages are numbered from 1 here, unlike the tokens of the other services. Zero, nothing
        // or bad text mean the first page, and page 2 with a size of 30 starts at index 30.
        const std::size_t page = std::max<std::size_t>(decimal(query(r, "page")).value_or(1), 1);
        json::Array items;
        for (std::size_t i = (page - 1) * size; i < matched.size() && items.size() < size; ++i) {
            items.push_back(*matched[i]);
        }
        return FakeResponse::json(Value(std::move(items)));
    });
    on("PATCH", kIssues, "/repos/{owner}/{repo}/issues/{number}",
       [this, repo_known](const FakeRequest& r) {
           auto number = decimal(r.path_params.at("number"));
           // A number that does not read ends up at `end()`, the same as an unknown issue, so one
           // test below covers both.
           auto it = number ? issues.find(static_cast<std::int64_t>(*number)) : issues.end();
           if (!repo_known(r) || it == issues.end()) {
               return github_error(404, "Not Found");
           }
           auto body = body_object(r);
           if (!body) {
               return github_error(400, "Problems parsing JSON");
           }
           Value& issue = it->second;
           const std::string now = corvanta_base::rfc3339::format_seconds(now_ms() / 1000);
           // State, title and body can be changed; other fields are passed over without an error.
           for (const auto& [field, value] : *body->if_object()) {
               if (field == "state") {
                   const std::string* s = value.if_string();
                   if (s == nullptr || (*s != "open" && *s != "closed")) {
                       return github_error(422, "Validation Failed");
                   }
                   issue.set("state", *s);
                   // Reopening clears the closing time, so an open issue does not keep the one
                   // from an earlier closing.
                   issue.set("closed_at", *s == "closed" ? Value(now) : Value());
               } else if (field == "title" || field == "body") {
                   issue.set(field, value);
               }
           }
           issue.set("updated_at", now);
           run("INSERT OR REPLACE INTO issue (number, doc) VALUES (?, ?)", it->first, write(issue));
           return FakeResponse::json(issue);
       });
}

// ---- The provider ------------------------------------------------------------------------------

DemoProvider::DemoProvider(DemoProviderOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    {
        std::lock_guard lock(impl_->mu);
        impl_->open();
    }
    // Made after the state is open, so no request can find it half loaded.
    impl_->server = std::make_unique<fake::FakeProviderServer>(impl_->options.port);
    // The provider runs for as long as the development cloud does.
    impl_->server->set_request_log(false);
    impl_->install();
    // An interval of zero turns timed mail off. The thread serves this mailbox alone, not those of
    // other accounts.
    if (impl_->options.new_mail_every.count() > 0) {
        // A plain pointer is enough, because the destructor joins the thread before the Impl goes.
        Impl* impl = impl_.get();
        impl_->timer = std::thread([impl] {
            std::unique_lock lock(impl->timer_mu);
            // The wait gives false when the interval has run out, which means deliver, and true
            // once `stopping` is set, which ends the loop. The flag is also tested before
            // sleeping, so a stop that comes during a delivery is not missed.
            while (!impl->timer_cv.wait_for(lock, impl->options.new_mail_every,
                                            [impl] { return impl->stopping; })) {
                // Delivery writes to the state file and then calls the listener; meanwhile the
                // destructor must be able to take this lock and set `stopping`.
                lock.unlock();
                std::string delivered;
                {
                    std::lock_guard state(impl->mu);
                    try {
                        delivered = impl->deliver();
                    } catch (const std::exception&) {
                        // The state file could not be written: this message is not delivered.
                    }
                }
                // Empty when the delivery threw. The listener is called after `mu` is free, so it
                // can read the new message from the provider.
                if (!delivered.empty()) {
                    impl->tell({.address = impl->options.account_email, .arrived = delivered});
                }
                lock.lock();
            }
        });
    }
}

DemoProvider::~DemoProvider() {
    {
        std::lock_guard lock(impl_->timer_mu);
        // Set under the lock, or the timer could test the flag, miss the notice that follows and
        // sleep for a whole further interval.
        impl_->stopping = true;
    }
    impl_->timer_cv.notify_all();
    if (impl_->timer.joinable()) {
        impl_->timer.join();
    }
    // The handlers hold a plain pointer to the Impl, so the server goes while the state they use
    // still stands.
    impl_->server.reset();
}

std::string DemoProvider::base_url() const {
    return impl_->server->base_url();
}

std::uint16_t DemoProvider::port() const {
    return impl_->server->port();
}

json::Value DemoProvider::sources() const {
    std::map<std::string_view, std::string_view> files;
    for (const CatalogueFile& f : kCatalogueFiles) {
        files[f.name] = f.text;
    }
    const std::string base = base_url();
    const auto configuration = [&](const std::string& name) {
        auto it = files.find(name);
        if (it == files.end()) {
            throw std::runtime_error("demo catalogue: no document " + name);
        }
        std::string text(it->second);
        // The search goes on behind the inserted address, so the loop ends even if the address
        // itself held the mark.
        for (std::size_t at = text.find(kBaseUrlMark); at != std::string::npos;
             at = text.find(kBaseUrlMark, at + base.size())) {
            text.replace(at, kBaseUrlMark.size(), base);
        }
        return read(text);
    };
    // The catalogue ships with the program, so its shape is used untested: an array of sources,
    // where a source holds an array of capabilities.
    Value sources = read(files.at("sources.json"));
    for (Value& source : *sources.if_array()) {
        Value* capabilities = source.if_object()->find("capabilities");
        for (Value& c : *capabilities->if_array()) {
            // Zero leaves the catalogue's own intervals in place, and a capability without the
            // member does not get one.
            if (impl_->options.refresh_every.count() > 0 &&
                c.if_object()->find("refresh_interval_seconds") != nullptr) {
                c.set("refresh_interval_seconds",
                      static_cast<std::int64_t>(impl_->options.refresh_every.count()));
            }
            // A capability without a document of its own (signing in) carries none.
            const std::string file = text_member(c, "configuration_file");
            if (file.empty()) {
                continue;
            }
            // The file name matters inside the catalogue alone; readers of the result get the
            // document it names.
            c.if_object()->erase("configuration_file");
            c.set("configuration", configuration(file));
        }
    }
    return sources;
}

void DemoProvider::set_token_check(std::function<bool(std::string_view bearer)> check) {
    // Takes effect with the next check; one that has already copied the old function finishes with
    // it.
    std::lock_guard lock(impl_->check_mu);
    impl_->token_check = std::move(check);
}

void DemoProvider::set_account_lookup(
    std::function<std::optional<std::string>(std::string_view bearer)> lookup) {
    // Decides where later requests go; mailboxes already made stay as they are.
    std::lock_guard lock(impl_->check_mu);
    impl_->account_of = std::move(lookup);
}

DemoCounts DemoProvider::counts() const {
    // Counts the serving mailbox, not those of other accounts. Cancelled events are included, as
    // they stay in the map.
    std::lock_guard lock(impl_->mu);
    DemoCounts c;
    c.messages = impl_->messages.size();
    std::set<std::string> threads;
    for (const auto& [id, m] : impl_->messages) {
        threads.insert(text_member(m, "threadId"));
    }
    c.threads = threads.size();
    c.attachments = impl_->attachments.size();
    c.events = impl_->events.size();
    c.contacts = impl_->contacts.size();
    c.issues = impl_->issues.size();
    return c;
}

std::int64_t DemoProvider::seeded_at_ms() const {
    std::lock_guard lock(impl_->mu);
    return impl_->seeded_at;
}

std::optional<json::Value> DemoProvider::message(const std::string& id) const {
    // The result is a copy, so it can be used after the lock is gone and does not follow later
    // changes.
    std::lock_guard lock(impl_->mu);
    auto it = impl_->messages.find(id);
    return it == impl_->messages.end() ? std::nullopt : std::optional<Value>(it->second);
}

std::optional<std::vector<std::string>> DemoProvider::labels_of(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->messages.find(id);
    // None means no such message, while an empty list means a message without labels.
    if (it == impl_->messages.end()) {
        return std::nullopt;
    }
    return string_list(member(it->second, "labelIds"));
}

std::vector<std::string> DemoProvider::with_label(std::string_view label) const {
    std::lock_guard lock(impl_->mu);
    std::vector<std::string> out;
    // Walks `order`, so the ids come newest first.
    for (const std::string& id : impl_->order) {
        const auto labels = string_list(member(impl_->messages.at(id), "labelIds"));
        if (std::ranges::find(labels, label) != labels.end()) {
            out.push_back(id);
        }
    }
    return out;
}

std::optional<json::Value> DemoProvider::event(const std::string& id) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->events.find(id);
    return it == impl_->events.end() ? std::nullopt : std::optional<Value>(it->second.second);
}

std::vector<json::Value> DemoProvider::events() const {
    std::lock_guard lock(impl_->mu);
    std::vector<Value> out;
    // Cancelled events are among them, so callers that want live ones have to look at "status".
    for (const auto& [id, entry] : impl_->events) {
        out.push_back(entry.second);
    }
    std::ranges::sort(out, {}, [](const Value& e) { return event_time(e, "start"); });
    return out;
}

std::vector<json::Value> DemoProvider::contacts() const {
    std::lock_guard lock(impl_->mu);
    std::vector<Value> out;
    // In the order of the connections listing, with the most recently changed person last.
    for (const std::string& id : impl_->contact_order) {
        out.push_back(impl_->contacts.at(id).second);
    }
    return out;
}

std::optional<json::Value> DemoProvider::contact(const std::string& resource_name) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->contacts.find(resource_name);
    return it == impl_->contacts.end() ? std::nullopt : std::optional<Value>(it->second.second);
}

std::optional<json::Value> DemoProvider::issue(std::int64_t number) const {
    std::lock_guard lock(impl_->mu);
    auto it = impl_->issues.find(number);
    return it == impl_->issues.end() ? std::nullopt : std::optional<Value>(it->second);
}

std::string DemoProvider::calendar_id() const {
    // The calendar goes by the account's address.
    return impl_->options.account_email;
}

void DemoProvider::set_change_listener(std::function<void(const MailboxChange&)> listener) {
    // Waits for a running listener to return, since `tell` holds the same lock. Once this is done,
    // the old listener is not called again.
    std::lock_guard lock(impl_->change_mu);
    impl_->change_listener = std::move(listener);
}

void DemoProvider::set_failure(const std::string& path, std::optional<int> status) {
    std::lock_guard lock(impl_->failure_mu);
    // A status makes the path and those under it fail; none lifts the switch. Lifting looks the
    // path up exactly, so it has to be spelled as it was when set.
    if (status) {
        impl_->failures[path] = *status;
    } else {
        impl_->failures.erase(path);
    }
}

std::string DemoProvider::deliver_new_mail(ArrivalKind kind) {
    std::lock_guard lock(impl_->mu);
    // Unlike the timer, this does not tell the change listener, and a failed write throws to the
    // caller.
    return impl_->deliver(kind);
}

// Three answers: true for an option taken, false for one of these options with a bad value, and
// none for a name that belongs to somebody else and can be tried elsewhere.
std::optional<bool> take_demo_option(std::string_view name, std::string_view value,
                                     DemoProviderOptions& out) {
    if (name == "--demo-state") {
        if (value.empty()) {
            return false;
        }
        out.state_file = std::filesystem::path(value);
        return true;
    }
    // Asked before the value is read, so a foreign option is not refused for a value that is no
    // number.
    if (name != "--demo-port" && name != "--new-mail-every" && name != "--refresh-every" &&
        name != "--seed-messages") {
        return std::nullopt;
    }
    // The limit of nine digits leaves room for the largest value allowed below, 10,000,000.
    auto n = decimal(value);
    if (!n) {
        return false;
    }
    if (name == "--seed-messages") {
        if (*n < kSeedMessages || *n > 10'000'000) {
            return false;
        }
        out.seed_messages = static_cast<std::size_t>(*n);
    } else if (name == "--demo-port") {
        if (*n > 65535) {
            return false;
        }
        out.port = static_cast<std::uint16_t>(*n);
    } else if (name == "--refresh-every") {
        // Refused because `sources` reads zero as no override, so it could not mean what it says.
        if (*n == 0) {
            return false;
        }
        out.refresh_every = std::chrono::seconds(*n);
    } else {
        // Zero is accepted here and turns timed mail off.
        out.new_mail_every = std::chrono::seconds(*n);
    }
    return true;
}

std::string_view demo_options_usage() {
    // Has to be kept in step by hand with the names `take_demo_option` accepts.
    return "[--demo-port N] [--new-mail-every SECONDS] [--refresh-every SECONDS] [--demo-state "
           "PATH] [--seed-messages N]";
}

}  // namespace corvanta_cloud_dev::demo
