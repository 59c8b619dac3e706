#pragma once

// The demo provider behind the development cloud: the web APIs its catalogue's sources describe
// (mail with history cursors, labels, modify, drafts, send and attachments; a calendar with
// recurrence, invitations and responses; contacts with pages and sync tokens; an issue
// tracker), served on 127.0.0.1. Its data is seeded at the first start from a fixed seed
// (demo_seed.hpp) and kept in one SQLite file, so a restart keeps what changed.
//
//     DemoProvider demo({.state_file = dir / "demo.sqlite"});
//     demo.set_token_check([&](std::string_view bearer) { return cloud.minted(bearer); });
//     cloud.set_sources(demo.sources());
//
// Every request needs "Authorization: Bearer <token>" with a token the check accepts (without a
// check, none is accepted); others get the provider's 401 answer.
//
// Each account has a mailbox of its own address: a request is answered from the mailbox of the
// address the account lookup gives for its token, made and seeded (the seed's mail to and from
// that address) at its first request and kept in a state file beside the first
// (mailbox_state_file). The options' own address (`account_email`), an unknown token and no
// lookup are answered from the options' mailbox, the one the reading functions below, the
// timer's new mail and deliver_new_mail use.
//
// Routes, below base_url():
//   /gmail/v1/users/me/...    profile, messages (list, get, modify, trash, untrash, send,
//                             attachments), history, labels, drafts
//   /calendar/v3/...          users/me/calendarList, calendars/{id}/events (window or sync
//                             token; insert, patch, delete)
//   /people/v1/...            people/me, people/me/connections (pages, sync tokens),
//                             people:createContact, people/{id}:updateContact and
//                             :deleteContact
//   /github/...               user/repos, repos/{owner}/{repo}/issues (list, patch)

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "demo/demo_seed.hpp"

namespace corvanta_cloud_dev::demo {

struct DemoProviderOptions {
    std::filesystem::path state_file;
    std::string account_email = "dev@corvanta.test";
    // How often a new message arrives; 0: never.
    std::chrono::seconds new_mail_every{0};
    // How often the application is told to poll each capability; 0: the catalogue's own
    // intervals (five minutes for mail and more for the others).
    std::chrono::seconds refresh_every{0};
    // 0: the kernel picks one.
    std::uint16_t port = 0;
    // How many messages a fresh state is seeded with: more than the seed's grows the mailbox
    // (demo_seed.hpp). A state already seeded keeps what it has.
    std::size_t seed_messages = kSeedMessages;
};

// What the state holds, by kind.
struct DemoCounts {
    std::size_t messages = 0;
    std::size_t threads = 0;
    std::size_t attachments = 0;
    std::size_t events = 0;
    std::size_t contacts = 0;
    std::size_t issues = 0;
};

// A change of one mailbox, as its watch tells it.
struct MailboxChange {
    // The address whose mailbox changed.
    std::string address;
    // The message the schedule delivered; empty for a change a request made.
    std::string arrived;
};

// What kind of message a delivery made on request brings.
enum class ArrivalKind { Any, Conversation, Newsletter };

class DemoProvider {
  public:
    // Opens (or creates and seeds) the state file and starts serving. Throws std::runtime_error
    // when the file cannot be opened or read, boost::system::system_error when the port is taken.
    explicit DemoProvider(DemoProviderOptions options);
    ~DemoProvider();
    DemoProvider(const DemoProvider&) = delete;
    DemoProvider& operator=(const DemoProvider&) = delete;

    // "http://127.0.0.1:<port>".
    [[nodiscard]] std::string base_url() const;
    [[nodiscard]] std::uint16_t port() const;
    // The catalogue's source records as GET /sources lists them, with this provider's address
    // in every capability configuration.
    [[nodiscard]] corvanta_base::json::Value sources() const;
    // Decides which bearer tokens are accepted; called on serving threads.
    void set_token_check(std::function<bool(std::string_view bearer)> check);
    // Gives the address of the account a bearer token was minted for (none: not known); called
    // on serving threads.
    void set_account_lookup(
        std::function<std::optional<std::string>(std::string_view bearer)> lookup);

    // ---- Reading the state (tests, the program's log) ----
    [[nodiscard]] DemoCounts counts() const;
    // When the state was first seeded (milliseconds since the epoch).
    [[nodiscard]] std::int64_t seeded_at_ms() const;
    // The message in the provider's full format; none when there is no such message.
    [[nodiscard]] std::optional<corvanta_base::json::Value> message(const std::string& id) const;
    [[nodiscard]] std::optional<std::vector<std::string>> labels_of(const std::string& id) const;
    // Ids of the messages with the label, newest first ("SENT", "INBOX", ...).
    [[nodiscard]] std::vector<std::string> with_label(std::string_view label) const;
    [[nodiscard]] std::optional<corvanta_base::json::Value> event(const std::string& id) const;
    // The events of the one calendar, in start order.
    [[nodiscard]] std::vector<corvanta_base::json::Value> events() const;
    // The people of the address book, in the order the listing gives them.
    [[nodiscard]] std::vector<corvanta_base::json::Value> contacts() const;
    [[nodiscard]] std::optional<corvanta_base::json::Value> contact(
        const std::string& resource_name) const;
    [[nodiscard]] std::optional<corvanta_base::json::Value> issue(std::int64_t number) const;
    // The id of the one calendar (the account's address).
    [[nodiscard]] std::string calendar_id() const;
    // Delivers one new message now, as the timer does; answers its id. With a kind, the next
    // arrival of that kind (the ones before it are passed over).
    std::string deliver_new_mail(ArrivalKind kind = ArrivalKind::Any);
    // Called after each change a mailbox records in its history, as a provider's watch tells of
    // every change of the mailbox: a message the schedule delivered (on the timer's thread, once
    // the message is listed), and whatever a request changed there (a send, a draft, a label
    // change, a trash; on the serving thread, before the request is answered). Deliveries asked
    // for with deliver_new_mail are not told. An empty function stops the calls; it returns
    // after a call under way.
    void set_change_listener(std::function<void(const MailboxChange& change)> listener);

    // From now on requests for `path` and every path under it (the query aside, any method,
    // any account's mailbox) are answered `status` with the provider's error body, and change
    // nothing; `status` none answers them as before again. Each path is switched on its own.
    void set_failure(const std::string& path, std::optional<int> status);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Where the mailbox of another account's address is kept: beside `state_file`, its name that
// file's with a dash and 16 hex digits of the SHA-256 of the lower-case address before the
// extension ("demo-provider-0123456789abcdef.sqlite"); empty (a private temporary database)
// when `state_file` is.
[[nodiscard]] std::filesystem::path mailbox_state_file(const std::filesystem::path& state_file,
                                                       std::string_view address);

// Reads one demo option of the development cloud's command line: "--demo-port N",
// "--new-mail-every SECONDS", "--refresh-every SECONDS", "--demo-state PATH" or
// "--seed-messages N" (from the seed's own count up to ten million). Answers none when `name` is no
// demo option, false when its value is invalid, true when it was taken into `out`.
[[nodiscard]] std::optional<bool> take_demo_option(std::string_view name, std::string_view value,
                                                   DemoProviderOptions& out);
// The usage text of those options.
[[nodiscard]] std::string_view demo_options_usage();

}  // namespace corvanta_cloud_dev::demo
