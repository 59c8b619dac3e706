// The demo provider end to end: its catalogue goes through the cloud client's real source
// decoder into an account database, its channels are found by the device's real discovery, and
// the core's real provider sync engine makes a full first sync of the whole seed, then writes an
// archive, two sends and an event edit back, which the provider keeps across a restart. Beside it:
// the seed's shape, and the refusal of requests without an accepted token.

#include "demo/demo_provider.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/handle_fixture_testutil.hpp"
#include "api/provider_sync/provider_sync_engine_impl.hpp"
#include "base/base64.hpp"
#include "base/rfc3339.hpp"
#include "base/temp_dir_testutil.hpp"
#include "cloud/api_options.hpp"
#include "cloud/fake_cloud_server_testutil.hpp"
#include "corvanta/cloud_api.hpp"
#include "demo/demo_seed.hpp"
#include "message_text/message_body.hpp"
#include "message_text/message_recipients.hpp"
#include "provider_config/channel_state.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/http_client.hpp"
#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

namespace corvanta_cloud_dev::demo {
namespace {

using namespace std::chrono_literals;
namespace json = corvanta_base::json;
namespace base64 = corvanta_base::base64;
namespace core = corvanta_core;
using core::provider_sync::orchestrator::testing::ManualClock;
using ::testing::Contains;
using ::testing::Not;

// The bearer that the single-account tests and the engine fixture present. Where a test installs
// no account lookup, or one that does not know this token, its requests are answered from the
// options' mailbox, which is also the one `with_label`, `labels_of` and `counts` read, so the two
// views can be compared.
constexpr const char* kToken = "demo-access-token";

// Null both when `v` is no object and when it has no such member, so lookups can be tested in one
// step. The pointer leads into `v`: keep the value in a named variable for as long as the result
// is used.
const Value* member(const Value& v, std::string_view name) {
    const json::Object* o = v.if_object();
    return o != nullptr ? o->find(name) : nullptr;
}

// Returns a copy, so it may be called on a temporary. A missing member, one of another type and an
// empty string all come back as "", and callers lean on that: an empty "nextPageToken" ends the
// paging and an empty "filename" means the part is no file.
std::string text(const Value& v, std::string_view name) {
    const Value* m = member(v, name);
    return m != nullptr && m->if_string() != nullptr ? *m->if_string() : std::string();
}

// Searches the headers of the top payload, not those of nested parts, and gives the value of the
// first match. The name is compared exactly, case included, so it has to be spelled as the
// provider writes it; a header that is not there gives "".
std::string header(const Value& message, std::string_view name) {
    const Value* payload = member(message, "payload");
    const Value* headers = payload != nullptr ? member(*payload, "headers") : nullptr;
    if (headers != nullptr && headers->if_array() != nullptr) {
        for (const Value& h : *headers->if_array()) {
            if (text(h, "name") == name) {
                return text(h, "value");
            }
        }
    }
    return {};
}

// Every part of a payload, depth first.
void each_part(const Value& part, const std::function<void(const Value&)>& visit) {
    // The part itself comes before its children, so a message with a single part and no "parts"
    // array is still visited once.
    visit(part);
    const Value* parts = member(part, "parts");
    if (parts != nullptr && parts->if_array() != nullptr) {
        for (const Value& child : *parts->if_array()) {
            each_part(child, visit);
        }
    }
}

// The text a part carries inline, decoded from the URL-safe base64 of its "data". A part without a
// body and data that cannot be decoded both give "", so a test that needs the content has to check
// for more than the absence of an error.
std::string decoded_body(const Value& part) {
    const Value* body = member(part, "body");
    if (body == nullptr) {
        return {};
    }
    auto bytes = base64::decode_url_lenient(text(*body, "data"));
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// Polls `done` every 50 ms. The condition is tried before the deadline is looked at, so it runs at
// least once and again after the last sleep; the wait may therefore overrun `limit` by a sleep and
// the time `done` itself takes. The steady clock keeps changes of the wall clock out of it, and
// the engine's manual clock plays no part here.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(DemoSeedTest, TheSeedIsTheSameEveryTimeAndHasItsShape) {
    const std::int64_t start = 1'798'531'200'000;  // 2026-12-29T08:00:00Z
    // Two runs with the same start, address and seed number must agree in messages, events and
    // contacts. Anything in the generator that read the clock or an unseeded random source would
    // show up in the comparisons below.
    const SeedData a = make_seed(start, "dev@corvanta.test", 7);
    const SeedData b = make_seed(start, "dev@corvanta.test", 7);
    ASSERT_EQ(a.messages.size(), kSeedMessages);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.events, b.events);
    EXPECT_EQ(a.contacts, b.contacts);

    std::set<std::string> threads;
    std::set<std::string> senders;
    std::size_t newsletters = 0;
    std::size_t invitations = 0;
    std::size_t replies = 0;
    std::set<std::string> file_types;
    std::int64_t previous = 0;
    const std::regex url(R"((?:src|href)="(https?)://([^/"]+))");
    for (const Value& m : a.messages) {
        threads.insert(text(m, "threadId"));
        const std::int64_t at = std::stoll(text(m, "internalDate"));
        // Equal times are allowed, a step back is not: the messages must come in the order of
        // their dates.
        EXPECT_GE(at, previous) << "oldest first";
        EXPECT_LT(at, start);
        // The seed spans `kSeedDays` before the start, with one more day of 86,400,000 ms granted
        // at the far end. The product is formed in 64 bits because a span of weeks in milliseconds
        // does not fit a 32-bit int.
        EXPECT_GT(at, start - std::int64_t{kSeedDays} * 86'400'000 - 86'400'000);
        previous = at;
        const auto labels = member(m, "labelIds");
        ASSERT_NE(labels, nullptr);
        const bool sent = std::ranges::count(*labels->if_array(), Value("SENT")) > 0;
        const std::string from = header(m, "From");
        if (!sent) {
            // Cuts the display name off, so one address under two names counts once: "Ana <ana@x>"
            // becomes "ana@x>". Without a bracket `find` gives npos, npos + 1 wraps to 0 and the
            // whole header is kept. Sent mail is left out, since it would add the account itself
            // to the senders.
            senders.insert(from.substr(from.find('<') + 1));
        }
        // Adds 1 only when both headers are there and the second has the exact one-click form. The
        // engine test expects the same 180 messages to be stored with an unsubscribe entry, so the
        // two numbers have to change together.
        newsletters += !header(m, "List-Unsubscribe").empty() &&
                       header(m, "List-Unsubscribe-Post") == "List-Unsubscribe=One-Click";
        replies += !header(m, "In-Reply-To").empty();
        // The payload is dereferenced unchecked: a seeded message without one would crash the test
        // instead of failing it. The counters in the visitor count parts, not messages, so an
        // invitation carried in two calendar parts would count twice.
        each_part(*member(m, "payload"), [&](const Value& part) {
            const std::string type = text(part, "mimeType");
            if (type == "text/calendar") {
                ++invitations;
                EXPECT_THAT(decoded_body(part), ::testing::HasSubstr("METHOD:REQUEST"));
            }
            // A file name is what marks a part as a file. Types are gathered in a set and compared
            // as a whole further down, so a calendar part that was given a file name would add a
            // third type and fail there.
            if (!text(part, "filename").empty()) {
                file_types.insert(type);
            }
            if (type == "text/html") {
                const std::string html = decoded_body(part);
                // The iterator refers into `html` and to `url`, so both have to be named objects
                // that outlive the loop; the default-constructed `end` marks the end of the
                // matches.
                for (std::sregex_iterator it(html.begin(), html.end(), url), end; it != end; ++it) {
                    const std::string host = (*it)[2];
                    // Names under ".invalid" are reserved and never resolve, and the other form
                    // stays on this machine, so showing a seeded message loads nothing from a real
                    // site.
                    EXPECT_TRUE(host.ends_with(".invalid") || host.starts_with("127.0.0.1"))
                        << host;
                }
            }
        });
    }
    EXPECT_EQ(threads.size(), kSeedThreads);
    EXPECT_EQ(senders.size(), kSeedSenders);
    EXPECT_EQ(a.senders, kSeedSenders);
    EXPECT_EQ(newsletters, 180U);
    EXPECT_EQ(invitations, 30U);
    EXPECT_GT(replies, 1000U);
    EXPECT_EQ(file_types, (std::set<std::string>{"application/pdf", "image/png"}));

    // The files are what their names say.
    std::size_t pngs = 0;
    // The kind is read from the end of the attachment id; anything that does not end in "-png" is
    // taken to be a PDF and checked as one, so a third kind of file needs a branch of its own
    // here.
    for (const SeedAttachment& f : a.attachments) {
        if (f.attachment_id.ends_with("-png")) {
            ++pngs;
            EXPECT_TRUE(f.bytes.starts_with("\x89PNG\r\n\x1a\n")) << f.attachment_id;
            // A PNG ends with the name of its last chunk and that chunk's checksum. The chunk has
            // no data, so the four checksum bytes are the same in every PNG. The length 8 is four
            // letters plus four bytes.
            EXPECT_TRUE(f.bytes.ends_with(std::string("IEND\xae\x42\x60\x82", 8)));
        } else {
            EXPECT_TRUE(f.bytes.starts_with("%PDF-1.4\n") && f.bytes.ends_with("%%EOF\n"));
        }
    }
    // With the next line this makes sure both branches above were really taken: the loop alone
    // would pass on an empty list. The subtraction cannot wrap, since `pngs` counts entries of the
    // same list.
    EXPECT_GT(pngs, 20U);
    EXPECT_GT(a.attachments.size() - pngs, 20U);

    ASSERT_EQ(a.events.size(), kSeedEvents);
    std::size_t recurring = 0;
    std::size_t conferences = 0;
    std::size_t awaiting = 0;
    for (const Value& e : a.events) {
        recurring += member(e, "recurrence") != nullptr;
        conferences += !text(e, "hangoutLink").empty();
        const Value* attendees = member(e, "attendees");
        if (attendees != nullptr) {
            for (const Value& at : *attendees->if_array()) {
                // What counts is that the entry has a "self" member at all, together with the open
                // answer. The engine test later looks for such an invitation to accept, so the
                // seed must keep some.
                awaiting +=
                    member(at, "self") != nullptr && text(at, "responseStatus") == "needsAction";
            }
        }
        // An all-day event has a "date" in place of "dateTime". Midnight UTC is appended so the
        // same parser reads both: "2026-12-30" becomes "2026-12-30T00:00:00Z".
        auto begins =
            corvanta_base::rfc3339::parse(text(*member(e, "start"), "dateTime").empty()
                                              ? text(*member(e, "start"), "date") + "T00:00:00Z"
                                              : text(*member(e, "start"), "dateTime"));
        ASSERT_TRUE(begins.has_value());
        // `start` is in milliseconds and the parser gives seconds, hence the factor. A day before
        // the start is allowed because an all-day event of the first day begins at 00:00, eight
        // hours before the start at 08:00. In the upper bound 43LL is needed: 43 days are
        // 3,715,200,000 ms, more than a 32-bit int holds.
        EXPECT_GE(begins->seconds * 1000, start - 86'400'000);
        EXPECT_LT(begins->seconds * 1000, start + 43LL * 86'400'000);
    }
    EXPECT_EQ(recurring, 8U);
    EXPECT_GE(conferences, 10U);
    EXPECT_GE(awaiting, 5U);

    ASSERT_EQ(a.contacts.size(), kSeedContacts);
    std::set<std::string> names;
    std::set<std::string> resources;
    for (const Value& c : a.contacts) {
        resources.insert(text(c, "resourceName"));
        // The key is the family name and the first byte of the given name, such as "Almeida|A".
        // Two entries that share it are a likely pair for merging, and fewer keys than contacts
        // means such pairs exist, while the resource names above must still all differ.
        names.insert(text(member(c, "names")->if_array()->front(), "familyName") + "|" +
                     text(member(c, "names")->if_array()->front(), "givenName").substr(0, 1));
    }
    EXPECT_EQ(resources.size(), kSeedContacts);
    EXPECT_LT(names.size(), kSeedContacts) << "some people are in the book twice";
    EXPECT_EQ(a.issues.size(), kSeedIssues);
}

// One request over a plain socket, with a JSON body when `body` is not empty: the status line's
// code and the body.
std::pair<int, std::string> http_call(std::uint16_t port, const std::string& method,
                                      const std::string& path,
                                      const std::optional<std::string>& token,
                                      const std::string& body = {}) {
    // A blocking socket with no timeout: a server that neither answers nor closes would hold the
    // test here. A failed connection is reported as code 0, which is no HTTP status and so fails
    // any comparison with an expected code.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return {0, {}};
    }
    // "Connection: close" is what ends the reading loop below, which runs until the server closes;
    // on a connection kept alive it would wait for more. The path goes out as it is, so callers
    // pass queries that need no escaping. The length is sent for an empty body too.
    std::string request = method + " " + path +
                          " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                          "Content-Length: " +
                          std::to_string(body.size()) + "\r\n";
    if (!body.empty()) {
        request += "Content-Type: application/json\r\n";
    }
    // No token and an empty token are different requests: the first leaves the header out, the
    // second sends "Bearer " with nothing after it. The token test refuses both.
    if (token) {
        request += "Authorization: Bearer " + *token + "\r\n";
    }
    request += "\r\n" + body;
    (void)::send(fd, request.data(), request.size(), 0);
    std::string answer;
    char buffer[4096];
    // Reads until the peer closes (0) or an error (negative). Either way the loop just stops, and
    // whatever arrived is judged by the checks that follow.
    for (ssize_t n = 0; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // In "HTTP/1.1 200 OK" the first space is at 8, so the three characters from 9 are the code.
    // The blank line that ends the headers is four bytes long, and what follows it is returned
    // untouched. An answer lacking either mark gives code 0 with the raw text, which helps in the
    // failure message.
    const std::size_t space = answer.find(' ');
    const std::size_t content = answer.find("\r\n\r\n");
    if (space == std::string::npos || content == std::string::npos) {
        return {0, answer};
    }
    return {std::stoi(answer.substr(space + 1, 3)), answer.substr(content + 4)};
}

std::pair<int, std::string> http_get(std::uint16_t port, const std::string& path,
                                     const std::optional<std::string>& token) {
    return http_call(port, "GET", path, token);
}

TEST(DemoProviderTokenTest, OnlyRequestsWithAnAcceptedTokenAreAnswered) {
    corvanta_base::testutil::TempDir dir("demo-token");
    // With one second between arrivals the schedule already runs while the token cases below are
    // tried. They do not count messages, so that does not disturb them; the wait after the loop
    // depends on it.
    DemoProvider demo({.state_file = dir.file("demo.sqlite"), .new_mail_every = 1s});
    struct Case {
        std::string path;
        std::optional<std::string> token;
        bool set_check;
        int code;
        std::string body_part;
    };
    // In order: no check set yet accepts nothing; then only the accepted token passes.
    const std::vector<Case> cases = {
        {"/gmail/v1/users/me/profile", std::nullopt, false, 401, "UNAUTHENTICATED"},
        {"/gmail/v1/users/me/profile", kToken, false, 401, "UNAUTHENTICATED"},
        {"/gmail/v1/users/me/profile", "other", true, 401, "UNAUTHENTICATED"},
        {"/calendar/v3/users/me/calendarList", "", true, 401, "UNAUTHENTICATED"},
        {"/github/user/repos", std::nullopt, true, 401, "Bad credentials"},
        {"/messages", std::nullopt, true, 401, ""},  // the fake server's own routes too
        {"/gmail/v1/users/me/profile", kToken, true, 200, "dev@corvanta.test"},
        {"/people/v1/people/me", kToken, true, 200, "people/me"},
        {"/github/user/repos", kToken, true, 200, "corvanta-demo/roadmap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.token.value_or("(no token)"));
        // The cases share one provider and the check is never taken off again, so those that
        // expect no check have to come first in the table.
        if (c.set_check) {
            demo.set_token_check([](std::string_view bearer) { return bearer == kToken; });
        }
        const auto [code, body] = http_get(demo.port(), c.path, c.token);
        EXPECT_EQ(code, c.code);
        EXPECT_THAT(body, ::testing::HasSubstr(c.body_part));
    }

    // New mail arrives on its own: newest in the inbox, unread, and in the history.
    ASSERT_TRUE(wait_until([&] { return demo.counts().messages > kSeedMessages; }, 10s));
    // `with_label` lists newest first, so the front is a message that arrived after the seeding. A
    // further one may arrive before the history is read; that does no harm, since the text is
    // searched for anywhere in the answer.
    const std::string arrived = demo.with_label("INBOX").front();
    EXPECT_THAT(*demo.labels_of(arrived), Contains("UNREAD"));
    const auto [code, body] =
        http_get(demo.port(), "/gmail/v1/users/me/history?startHistoryId=100000", kToken);
    EXPECT_EQ(code, 200);
    // This pins the compact form of the answer: no spaces, and "id" as the first member of the
    // message. A change of the JSON writer or of the member order breaks the test even though the
    // content is the same.
    EXPECT_THAT(body, ::testing::HasSubstr(R"("messagesAdded":[{"message":{"id":")" + arrived));
}

// Each account's token is answered from the mailbox of that account's address: its profile,
// its seed's mail from and to it, its calendar; a change there leaves the other mailboxes alone,
// and it is kept beside the first state file across a restart. The program's own address, a
// token of no known account and no lookup get the options' mailbox.
TEST(DemoProviderMailTest, EachAccountHasTheMailboxOfItsOwnAddress) {
    corvanta_base::testutil::TempDir dir("demo-accounts");
    const std::filesystem::path state = dir.file("demo.sqlite");
    // Mixed case on purpose. The profile has to show the address as the lookup gave it, while the
    // name of the state file comes from its lower-case form.
    const std::string ann = "Ann.Berg@example.test";
    // The check and the lookup live in the provider object and not in its state file, so they are
    // installed again after the restart below. The lookup holds `ann` by reference; `demo` is
    // declared later and so is destroyed first.
    const auto serve = [&](DemoProvider& demo) {
        demo.set_token_check([](std::string_view bearer) {
            return bearer == "tok-dev" || bearer == "tok-ann" || bearer == "tok-nobody";
        });
        demo.set_account_lookup([&](std::string_view bearer) -> std::optional<std::string> {
            if (bearer == "tok-ann") {
                return ann;
            }
            if (bearer == "tok-dev") {
                // Differs from the options' address in case alone and must still lead to the
                // options' mailbox, not to a second one with a file of its own.
                return std::string("DEV@corvanta.test");
            }
            return std::nullopt;
        });
    };
    // Uses EXPECT because an ASSERT returns without a value and cannot stand in a function that
    // has one. After a failure the caller gets an empty object, so the lookups on it find nothing
    // instead of reading a broken value.
    const auto read_json = [](const std::pair<int, std::string>& answer) {
        EXPECT_EQ(answer.first, 200) << answer.second;
        return json::parse(answer.second).value_or(Value::object({}));
    };
    auto demo = std::make_unique<DemoProvider>(DemoProviderOptions{.state_file = state});
    // Before a lookup is set, every token reads the options' mailbox.
    demo->set_token_check([](std::string_view bearer) { return bearer == "tok-ann"; });
    EXPECT_EQ(text(read_json(http_get(demo->port(), "/gmail/v1/users/me/profile", "tok-ann")),
                   "emailAddress"),
              "dev@corvanta.test");
    // Has to come after the request above, which shows what the same token gets without a lookup.
    // Ann's own mailbox is made at her first request in the loop.
    serve(*demo);
    struct Case {
        std::string token;
        std::string address;
    };
    for (const Case& c : {Case{"tok-dev", "dev@corvanta.test"}, Case{"tok-ann", ann},
                          Case{"tok-nobody", "dev@corvanta.test"}}) {
        SCOPED_TRACE(c.token);
        const auto port = demo->port();
        EXPECT_EQ(
            text(read_json(http_get(port, "/gmail/v1/users/me/profile", c.token)), "emailAddress"),
            c.address);
        const Value calendars =
            read_json(http_get(port, "/calendar/v3/users/me/calendarList", c.token));
        ASSERT_NE(member(calendars, "items"), nullptr);
        // The calendar takes the account's address as its id, which is also why the engine fixture
        // must name channels anew for each source.
        EXPECT_EQ(text(member(calendars, "items")->if_array()->front(), "id"), c.address);
        // The seed's mail: what the account sent is from its address, what came is to it.
        for (const auto& [label, field] :
             {std::pair<std::string, std::string>{"SENT", "From"}, {"INBOX", "To"}}) {
            // Asks for one message, the newest with the label, and then fetches it by id. The
            // header is searched for the address as a part, because it may stand beside a display
            // name.
            const Value listed = read_json(http_get(
                port, "/gmail/v1/users/me/messages?maxResults=1&labelIds=" + label, c.token));
            ASSERT_NE(member(listed, "messages"), nullptr) << label;
            const std::string id = text(member(listed, "messages")->if_array()->front(), "id");
            const Value m = read_json(http_get(port, "/gmail/v1/users/me/messages/" + id, c.token));
            EXPECT_THAT(header(m, field), ::testing::HasSubstr(c.address)) << label;
        }
    }
    EXPECT_TRUE(std::filesystem::exists(mailbox_state_file(state, "ann.berg@EXAMPLE.test")));
    EXPECT_EQ(mailbox_state_file(state, ann).parent_path(), state.parent_path());
    EXPECT_NE(mailbox_state_file(state, ann), mailbox_state_file(state, "bo@example.test"));
    EXPECT_TRUE(mailbox_state_file({}, ann).empty());

    // Ann trashes a message of her inbox; the same message of the program's mailbox stays.
    const std::string id = demo->with_label("INBOX").front();
    EXPECT_EQ(
        http_call(demo->port(), "POST", "/gmail/v1/users/me/messages/" + id + "/trash", "tok-ann")
            .first,
        200);
    // `labels_of` reads the options' mailbox, the one that must not have changed. Ann's can be
    // seen through requests with her token, which is what the next helper is for.
    EXPECT_THAT(*demo->labels_of(id), Contains("INBOX"));
    // Captures the pointer `demo` by reference and asks for the port at each call, so it goes on
    // working after the restart, when another provider serves on a port the kernel picked anew.
    const auto labels_for = [&](const std::string& token) {
        const Value m =
            read_json(http_get(demo->port(), "/gmail/v1/users/me/messages/" + id, token));
        std::vector<std::string> out;
        if (const Value* l = member(m, "labelIds"); l != nullptr && l->if_array() != nullptr) {
            for (const Value& v : *l->if_array()) {
                out.push_back(v.if_string() != nullptr ? *v.if_string() : "");
            }
        }
        return out;
    };
    EXPECT_THAT(labels_for("tok-ann"), Contains("TRASH"));
    EXPECT_THAT(labels_for("tok-dev"), Not(Contains("TRASH")));

    // A restart keeps Ann's mailbox as she left it.
    demo.reset();
    // The old provider is destroyed in the line before. Assigning the new one directly would build
    // it first, and for a moment two providers would have the same state file open.
    demo = std::make_unique<DemoProvider>(DemoProviderOptions{.state_file = state});
    serve(*demo);
    EXPECT_THAT(labels_for("tok-ann"), Contains("TRASH"));
    EXPECT_THAT(labels_for("tok-dev"), Not(Contains("TRASH")));
}

// Trash files a message away and untrash brings it back to the inbox; neither reads it, so a
// deletion undone leaves an unread message unread and a read one read.
TEST(DemoProviderMailTest, TrashAndUntrashKeepTheReadState) {
    corvanta_base::testutil::TempDir dir("demo-trash");
    DemoProvider demo({.state_file = dir.file("demo.sqlite")});
    demo.set_token_check([](std::string_view bearer) { return bearer == kToken; });
    const auto unread = [&](const std::string& id) {
        // `labels_of` gives none for an unknown id and is dereferenced unchecked, so this is for
        // ids that came from the provider's own lists.
        return std::ranges::count(*demo.labels_of(id), "UNREAD") > 0;
    };
    std::optional<std::string> unreadOne;
    std::optional<std::string> readOne;
    // Walks the whole inbox and lets later finds replace earlier ones, so it ends with the oldest
    // unread and the oldest read message. Which ones they are does not matter, only that there is
    // one of each kind.
    for (const std::string& id : demo.with_label("INBOX")) {
        (unread(id) ? unreadOne : readOne) = id;
    }
    // The loop below dereferences both, so a seed with an inbox all read or all unread has to stop
    // the test here.
    ASSERT_TRUE(unreadOne && readOne);
    for (const auto& [id, wasUnread] : {std::pair{*unreadOne, true}, std::pair{*readOne, false}}) {
        SCOPED_TRACE(id);
        const std::string path = "/gmail/v1/users/me/messages/" + id;
        EXPECT_EQ(http_call(demo.port(), "POST", path + "/trash", kToken).first, 200);
        EXPECT_THAT(*demo.labels_of(id), Contains("TRASH"));
        EXPECT_THAT(*demo.labels_of(id), Not(Contains("INBOX")));
        // Asked in the trash and again after the return. A trash that marked the message read and
        // an untrash that marked it unread would cancel out for the first message if only the end
        // were checked.
        EXPECT_EQ(unread(id), wasUnread);
        EXPECT_EQ(http_call(demo.port(), "POST", path + "/untrash", kToken).first, 200);
        EXPECT_THAT(*demo.labels_of(id), Contains("INBOX"));
        EXPECT_THAT(*demo.labels_of(id), Not(Contains("TRASH")));
        EXPECT_EQ(unread(id), wasUnread);
    }
}

// An address book update replaces each field its mask names with what the body holds of it,
// clearing one the body leaves out, and keeps every other field, also one the body holds but
// the mask does not name; an update without a mask is refused and changes nothing.
TEST(DemoProviderPeopleTest, AnUpdateReplacesTheFieldsItsMaskNames) {
    corvanta_base::testutil::TempDir dir("demo-people");
    DemoProvider demo({.state_file = dir.file("demo.sqlite")});
    demo.set_token_check([](std::string_view bearer) { return bearer == kToken; });
    // A copy of the whole book, taken before the update. `person` points into it, so it serves as
    // the earlier state that the record read back afterwards is compared with.
    const auto held = demo.contacts();
    // Needs a person with all three fields, since each plays another part: the names are in the
    // mask but not in the body, the e-mail addresses in the body but not in the mask, and the
    // phone numbers in neither.
    const auto person = std::ranges::find_if(held, [](const Value& c) {
        return member(c, "names") != nullptr && member(c, "emailAddresses") != nullptr &&
               member(c, "phoneNumbers") != nullptr;
    });
    ASSERT_NE(person, held.end());
    const std::string resource = text(*person, "resourceName");
    // Compares fields by their written form. An absent one becomes "(none)", which no JSON text
    // equals, so a field that was lost cannot pass for one that is empty.
    const auto written = [](const Value* v) {
        return v != nullptr ? json::write_ordered(*v).value_or("") : std::string("(none)");
    };
    const std::string path = "/people/v1/" + resource + ":updateContact";
    const std::string body =
        R"({"organizations":[{"name":"Quarry Works"}],"emailAddresses":[{"value":"x@example.org"}]})";

    const auto [code, answer] = http_call(
        demo.port(), "PATCH", path + "?updatePersonFields=names,organizations", kToken, body);
    ASSERT_EQ(code, 200) << answer;
    const auto after = demo.contact(resource);
    ASSERT_TRUE(after.has_value());
    // The mask names "names" and the body has none, so the field must be gone altogether and not
    // be left as an empty list.
    EXPECT_EQ(member(*after, "names"), nullptr) << written(&*after);
    ASSERT_NE(member(*after, "organizations"), nullptr);
    EXPECT_EQ(text(member(*after, "organizations")->if_array()->front(), "name"), "Quarry Works");
    EXPECT_EQ(written(member(*after, "emailAddresses")),
              written(member(*person, "emailAddresses")));
    EXPECT_EQ(written(member(*after, "phoneNumbers")), written(member(*person, "phoneNumbers")));

    // The same body with no mask in the query. The whole record is compared afterwards, so a
    // provider that answered 400 but had already written a field would be caught.
    EXPECT_EQ(http_call(demo.port(), "PATCH", path, kToken, body).first, 400);
    const auto refused = demo.contact(resource);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(written(&*refused), written(&*after));
}

// Paging through the listing gives every message of the label once, newest first, whatever the
// page size; a token past the end gives an empty last page.
TEST(DemoProviderMailTest, PagesOfTheListingFollowEachOther) {
    corvanta_base::testutil::TempDir dir("demo-pages");
    DemoProvider demo({.state_file = dir.file("demo.sqlite")});
    demo.set_token_check([](std::string_view bearer) { return bearer == kToken; });
    // Pages from the first, joined; the number of pages in `pages`.
    const auto list = [&](const std::string& label, int size, int& pages) {
        // Starts each walk without a token and follows whatever token the last answer gave. Ids
        // are joined in the order received, with no removal of duplicates, so a message given on
        // two pages shows up in the comparison.
        std::vector<std::string> ids;
        std::string token;
        pages = 0;
        for (;;) {
            std::string path = "/gmail/v1/users/me/messages?maxResults=" + std::to_string(size);
            if (!label.empty()) {
                path += "&labelIds=" + label;
            }
            if (!token.empty()) {
                path += "&pageToken=" + token;
            }
            const auto [code, body] = http_get(demo.port(), path, kToken);
            EXPECT_EQ(code, 200) << body;
            auto page = json::parse(body);
            // Returns what has been gathered so far. Without this a failing request would leave no
            // token to go on from and nothing sensible to read; the shorter list then fails the
            // caller's comparison as well.
            if (code != 200 || !page) {
                return ids;
            }
            // Counted before looking for messages, so an empty page counts too. That is how a
            // needless last page would be noticed.
            ++pages;
            if (const Value* listed = member(*page, "messages");
                listed != nullptr && listed->if_array() != nullptr) {
                EXPECT_LE(listed->if_array()->size(), static_cast<std::size_t>(size));
                for (const Value& m : *listed->if_array()) {
                    ids.push_back(text(m, "id"));
                }
            }
            // An answer without the member gives "", which is the regular end of the walk.
            token = text(*page, "nextPageToken");
            if (token.empty()) {
                return ids;
            }
        }
    };
    // The listing leaves out trash and spam, `with_label` does not. The expected lists pass
    // through this filter so that both speak of the same messages.
    const auto filed_away = [&](const std::string& id) {
        const auto labels = *demo.labels_of(id);
        return std::ranges::count(labels, "TRASH") + std::ranges::count(labels, "SPAM") > 0;
    };
    struct Case {
        std::string label;
        int size;
    };
    // The sizes cover a walk over small pages of the inbox, one with a large page, and another
    // label, which also shows that the label is kept from page to page.
    for (const Case& c : {Case{"INBOX", 7}, Case{"INBOX", 500}, Case{"SENT", 3}}) {
        SCOPED_TRACE(c.label + " by " + std::to_string(c.size));
        std::vector<std::string> expected;
        for (const std::string& id : demo.with_label(c.label)) {
            if (!filed_away(id)) {
                expected.push_back(id);
            }
        }
        ASSERT_FALSE(expected.empty());
        int pages = 0;
        EXPECT_EQ(list(c.label, c.size, pages), expected);
        const auto size = static_cast<std::size_t>(c.size);
        // Rounds up: 20 messages by 7 make (20 + 6) / 7 = 3 pages, and 21 make (21 + 6) / 7 = 3 as
        // well. A last page that is exactly full must therefore not announce another one.
        EXPECT_EQ(static_cast<std::size_t>(pages), (expected.size() + size - 1) / size);
    }

    // Without a label: every message not in the trash or spam, once; its inbox messages in the
    // inbox's own order.
    int pages = 0;
    const std::vector<std::string> all = list("", 250, pages);
    // A set drops repeats, so equal sizes mean that no id came twice.
    EXPECT_EQ(std::set<std::string>(all.begin(), all.end()).size(), all.size());
    std::vector<std::string> inbox;
    std::size_t kept = 0;
    for (const std::string& id : all) {
        EXPECT_FALSE(filed_away(id)) << id;
        const auto labels = *demo.labels_of(id);
        if (std::ranges::count(labels, "INBOX") > 0) {
            inbox.push_back(id);
        }
        ++kept;
    }
    // Compared with the unfiltered inbox list, order included. This holds as long as no message
    // has INBOX together with TRASH or SPAM, a rule the seed and the trash route have to keep.
    EXPECT_EQ(inbox, demo.with_label("INBOX"));
    // Accounts for every message of the mailbox: those listed, those in the trash and those in
    // spam. A message with both TRASH and SPAM would be counted twice, so the sum also relies on
    // the two excluding each other.
    EXPECT_EQ(kept + demo.with_label("TRASH").size() + demo.with_label("SPAM").size(),
              demo.counts().messages);

    const auto [code, body] =
        http_get(demo.port(), "/gmail/v1/users/me/messages?pageToken=999999", kToken);
    EXPECT_EQ(code, 200);
    EXPECT_THAT(body, Not(::testing::HasSubstr("nextPageToken")));
    // No "id" member anywhere means no message on the page, and the answer is still a 200: reading
    // past the end is no error for a client whose mailbox shrank between two pages.
    EXPECT_THAT(body, Not(::testing::HasSubstr("\"id\"")));
}

TEST(DemoOptionsTest, TheProgramsDemoOptionsAreReadOrRefused) {
    struct Case {
        const char* name;
        const char* value;
        std::optional<bool> taken;
    };
    // The rows run in order on one options object, and refused values follow accepted ones: 9999
    // is taken, then 65536 (one above the 16-bit maximum) and -1 are refused. "3m" and "1e5" show
    // that the whole value must be a plain number, and "--port" that a name unknown here is left
    // to the caller.
    const std::vector<Case> cases = {
        {"--demo-port", "9999", true},     {"--demo-port", "65536", false},
        {"--demo-port", "-1", false},      {"--new-mail-every", "180", true},
        {"--new-mail-every", "3m", false}, {"--demo-state", "/tmp/d.sqlite", true},
        {"--demo-state", "", false},       {"--port", "8888", std::nullopt},
        {"--refresh-every", "0", false},   {"--refresh-every", "60", true},
        {"--seed-messages", "100", false}, {"--seed-messages", "100000", true},
        {"--seed-messages", "1e5", false},
    };
    DemoProviderOptions options;
    for (const Case& c : cases) {
        EXPECT_EQ(take_demo_option(c.name, c.value, options), c.taken) << c.name << " " << c.value;
    }
    // Still the accepted values: a refusal must leave the field as it was, and "--port 8888" must
    // not reach the demo's port. A half-read value such as the 3 of "3m" would show here.
    EXPECT_EQ(options.port, 9999);
    EXPECT_EQ(options.new_mail_every, 180s);
    EXPECT_EQ(options.refresh_every, 60s);
    EXPECT_EQ(options.state_file, "/tmp/d.sqlite");
    EXPECT_EQ(options.seed_messages, 100'000U);
}

// A grown mailbox: the seed's messages as they are, and the rest two years of mail from many
// senders with bodies of a realistic size, the same every time; a fresh state seeds it.
TEST(DemoSeedTest, AGrownMailboxHasTheAskedCountAndRealisticBodies) {
    const std::int64_t start = 1'798'531'200'000;  // 2026-12-29T08:00:00Z
    // Must stay above `kSeedMessages`, since the difference is the number of grown messages
    // measured below.
    constexpr std::size_t kGrown = 3000;
    const SeedData plain = make_seed(start, "dev@corvanta.test", 7);
    const SeedData a = make_seed(start, "dev@corvanta.test", 7, kGrown);
    const SeedData b = make_seed(start, "dev@corvanta.test", 7, kGrown);
    ASSERT_EQ(a.messages.size(), kGrown);
    EXPECT_EQ(a.messages, b.messages);

    // Pointers into `plain.messages`, so `plain` must neither change nor go while the map is used.
    // Entries are taken out as they are met, and what is left at the end are seed messages the
    // grown mailbox lost.
    std::map<std::string, const Value*> seeded;
    for (const Value& m : plain.messages) {
        seeded[text(m, "id")] = &m;
    }
    std::vector<double> lengths;
    std::set<std::string> senders;
    std::size_t older_than_a_year = 0;
    std::int64_t previous = 0;
    for (const Value& m : a.messages) {
        const std::int64_t at = std::stoll(text(m, "internalDate"));
        EXPECT_GE(at, previous) << "oldest first";
        previous = at;
        // A seed message must be equal in full, not just have the same id. `continue` keeps it out
        // of the figures below, which describe the grown mail alone. A second message with the
        // same id would no longer be found here and would end up among the grown ones, where the
        // count of lengths catches it.
        if (const auto it = seeded.find(text(m, "id")); it != seeded.end()) {
            EXPECT_EQ(m, *it->second);
            seeded.erase(it);
            continue;
        }
        EXPECT_LT(at, start);
        EXPECT_GT(at, start - std::int64_t{kGrownDays} * 86'400'000);
        // Adds the comparison's result as 0 or 1. The constant is 64-bit because a year in
        // milliseconds is far beyond a 32-bit int.
        older_than_a_year += at < start - 365LL * 86'400'000;
        // Leaves out newsletters and the account's own sent mail, so the number of senders below
        // is one of people writing to the account.
        if (header(m, "List-Unsubscribe").empty() &&
            std::ranges::count(*member(m, "labelIds")->if_array(), Value("SENT")) == 0) {
            senders.insert(header(m, "From"));
        }
        std::string plain_text;
        std::string html;
        // Each match replaces the one before, so of several text parts the last is measured. Both
        // strings are made anew for each message, so a message without a text part cannot inherit
        // the previous one's.
        each_part(*member(m, "payload"), [&](const Value& part) {
            if (text(part, "mimeType") == "text/plain") {
                plain_text = decoded_body(part);
            } else if (text(part, "mimeType") == "text/html") {
                html = decoded_body(part);
            }
        });
        ASSERT_FALSE(plain_text.empty()) << text(m, "id");
        EXPECT_GT(html.size(), plain_text.size()) << text(m, "id");
        lengths.push_back(static_cast<double>(plain_text.size()));
    }
    EXPECT_TRUE(seeded.empty()) << seeded.size() << " of the seed's messages are not kept";
    // One length per message that is not the seed's. The difference cannot wrap because `kGrown`
    // is above the seed's count.
    ASSERT_EQ(lengths.size(), kGrown - kSeedMessages);
    // Mail spread evenly over two years would have about half of it older than one, so a third
    // leaves room for an uneven spread but not for mail that is all recent.
    EXPECT_GT(older_than_a_year, lengths.size() / 3);
    EXPECT_GT(senders.size(), 100U);

    // Log-normal around the median: quartiles about e^(+-0.67 sigma) from it, a long tail.
    std::ranges::sort(lengths);
    // The value at a given fraction of the sorted list, rounded down to an index: with 1001
    // lengths, 0.25 gives index 250 and 0.99 gives 990. It relies on the sort above and on a list
    // that is not empty, which the count checked earlier ensures.
    const auto at = [&](double q) {
        return lengths[static_cast<std::size_t>(q * static_cast<double>(lengths.size() - 1))];
    };
    EXPECT_NEAR(at(0.5), kGrownMedianText, 0.1 * kGrownMedianText);
    // The quartiles of a log-normal lie e^(1.35 sigma) apart as a ratio, so 2.75 means a sigma of
    // about 0.75. The tolerance accepts ratios from 2.15 to 3.35. With that sigma the 99th
    // percentile is between five and six times the median, well clear of the factor 3 asked for
    // next.
    EXPECT_NEAR(at(0.75) / at(0.25), 2.75, 0.6);
    EXPECT_GT(at(0.99), 3 * kGrownMedianText);
    EXPECT_GT(at(0.01), 100.0);

    // No state file is named, so the provider starts from nothing and has to seed the grown count
    // itself; a state that already existed would keep its own size.
    DemoProvider demo({.seed_messages = kGrown});
    EXPECT_EQ(demo.counts().messages, kGrown);
}

// The schedule's new mail is told as it comes, once listed in the inbox; a quieted provider
// tells nothing more, and a delivery asked for is not told.
TEST(DemoProviderMailTest, ScheduledArrivalsAreToldOnceListed) {
    DemoProvider demo({.new_mail_every = 1s});
    // The listener runs on the provider's timer thread while the test thread polls, so both lists
    // are touched only under this lock as long as the listener is set.
    std::mutex mu;
    std::vector<MailboxChange> told;
    std::vector<bool> listed;
    demo.set_change_listener([&](const MailboxChange& change) {
        // Read before the lock is taken, so the test's mutex is never held during a call into the
        // provider. The call also shows that a listener may read the provider from within the
        // notification.
        const auto inbox = demo.with_label("INBOX");
        std::lock_guard lock(mu);
        // Both lists grow under one lock, so entry i of `listed` belongs to entry i of `told`.
        told.push_back(change);
        listed.push_back(std::ranges::count(inbox, change.arrived) == 1);
    });
    const auto told_count = [&] {
        std::lock_guard lock(mu);
        return told.size();
    };
    ASSERT_TRUE(wait_until([&] { return told_count() >= 2; }, 10s));
    // The mutex and both lists are destroyed before `demo`, so the listener that refers to them
    // must be off by then. The call returns after a notification under way, which makes the count
    // read next the final one.
    demo.set_change_listener({});
    const std::size_t quieted = told_count();
    const std::string asked = demo.deliver_new_mail();
    // Half a second longer than the schedule's interval, so at least one more arrival falls due in
    // this time. Without it the unchanged count would prove nothing about scheduled mail.
    std::this_thread::sleep_for(1500ms);
    std::lock_guard lock(mu);
    EXPECT_EQ(told.size(), quieted);
    EXPECT_THAT(told, Not(Contains(::testing::Field(&MailboxChange::arrived, asked))));
    EXPECT_THAT(told, ::testing::Each(::testing::Field(&MailboxChange::address,
                                                       std::string("dev@corvanta.test"))));
    EXPECT_THAT(listed, Not(Contains(false)));
    // Two notifications for one message would also have satisfied the wait above, so the ids are
    // compared.
    EXPECT_NE(told[0].arrived, told[1].arrived);
}

// A request that changes a mailbox is told as its watch tells it, with that mailbox's address,
// once the change can be read; a read, a refused change and a failing path tell nothing.
TEST(DemoProviderMailTest, EveryChangeARequestMakesIsTold) {
    DemoProvider demo({});
    // Accepts any bearer, so the account lookup alone decides on the mailbox: "tok-ann" has one of
    // her own, and `kToken`, being unknown, gets the options' one.
    demo.set_token_check([](std::string_view) { return true; });
    demo.set_account_lookup([](std::string_view bearer) -> std::optional<std::string> {
        return bearer == "tok-ann" ? std::optional<std::string>("ann@example.test") : std::nullopt;
    });
    // These need no lock, unlike in the schedule's test: no new mail is scheduled, and a request's
    // change is told before its answer is sent, so by the time `http_call` returns the listener is
    // done.
    std::vector<MailboxChange> told;
    std::vector<std::size_t> sent_when_told;
    demo.set_change_listener([&](const MailboxChange& change) {
        told.push_back(change);
        // Always counts the options' mailbox, whichever one changed. For Ann's send the number
        // says nothing, which is why it is checked for `kToken` alone.
        sent_when_told.push_back(demo.with_label("SENT").size());
    });
    const std::string inbox = demo.with_label("INBOX").front();
    // A message in its mail form, with CRLF line ends and an empty line between headers and text,
    // in the URL-safe base64 the send route takes. The draft uses the same one, placed inside a
    // "message" object.
    const std::string raw = base64::encode_url(
        "From: dev@corvanta.test\r\nTo: someone@example.test\r\nSubject: Re: Lunch\r\n"
        "Content-Type: text/plain; charset=utf-8\r\n\r\nThursday works.\r\n");
    const std::string mail = "/gmail/v1/users/me/";
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        std::string token;
        int code;
        // The mailbox told of it; empty: none.
        std::string told;
    };
    // The rows run in order on one mailbox, so the message is already in the trash when the GET
    // row reads it; it can still be fetched by its id. The rows that expect nothing to be told
    // cover a read, two bodies that are refused, and a path switched to failing.
    const std::vector<Case> cases = {
        {"POST", mail + "messages/send", R"({"raw":")" + raw + R"("})", kToken, 200,
         "dev@corvanta.test"},
        {"POST", mail + "messages/" + inbox + "/modify", R"({"removeLabelIds":["UNREAD"]})", kToken,
         200, "dev@corvanta.test"},
        {"POST", mail + "messages/" + inbox + "/trash", "", kToken, 200, "dev@corvanta.test"},
        {"POST", mail + "drafts", R"({"message":{"raw":")" + raw + R"("}})", kToken, 200,
         "dev@corvanta.test"},
        {"POST", mail + "messages/send", R"({"raw":")" + raw + R"("})", "tok-ann", 200,
         "ann@example.test"},
        // Nothing changes.
        {"GET", mail + "messages/" + inbox, "", kToken, 200, ""},
        {"GET", mail + "history?startHistoryId=100000", "", kToken, 200, ""},
        {"POST", mail + "messages/send", R"({"raw":""})", kToken, 400, ""},
        {"POST", mail + "messages/" + inbox + "/modify", R"({"addLabelIds":["NOPE"]})", kToken, 400,
         ""},
        {"POST", mail + "messages/" + inbox + "/untrash", "", kToken, 500, ""},
    };
    // Set for the untrash path alone. A failure also covers the paths below the one given, so
    // setting it for the message's own path would make the modify, trash and GET rows fail too.
    demo.set_failure(mail + "messages/" + inbox + "/untrash", 500);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " as " + c.token);
        // Cleared for each row, so the count below belongs to one request.
        told.clear();
        sent_when_told.clear();
        const std::size_t sent_before = demo.with_label("SENT").size();
        const auto [code, body] = http_call(demo.port(), c.method, c.path, c.token, c.body);
        EXPECT_EQ(code, c.code) << body;
        if (c.told.empty()) {
            EXPECT_THAT(told, ::testing::IsEmpty());
            continue;
        }
        // Exactly one: a request is told once as a whole. ASSERT, because the next lines read the
        // first entry.
        ASSERT_EQ(told.size(), 1U);
        EXPECT_EQ(told[0].address, c.told);
        EXPECT_TRUE(told[0].arrived.empty());
        // A send of the program's own mailbox is in its Sent by the time it is told.
        if (c.path.ends_with("/send") && c.token == kToken) {
            EXPECT_EQ(sent_when_told[0], sent_before + 1);
        }
    }
}

// The poll interval the catalogue gives each capability: its own, or the one chosen for every
// capability that polls.
TEST(DemoOptionsTest, TheRefreshIntervalIsTheCataloguesOwnUnlessChosen) {
    // Builds a provider without a state file just to read its catalogue, and maps each
    // capability's slug to its interval. Capabilities without an interval do not poll and are left
    // out. The members are dereferenced unchecked, so the catalogue must have this shape.
    const auto intervals = [](std::chrono::seconds every) {
        DemoProvider demo({.refresh_every = every});
        std::map<std::string, std::int64_t> out;
        const Value sources = demo.sources();
        for (const Value& source : *sources.if_array()) {
            for (const Value& c : *source.if_object()->find("capabilities")->if_array()) {
                if (const Value* v = c.if_object()->find("refresh_interval_seconds")) {
                    out[std::string(*c.if_object()->find("slug")->if_string())] = *v->if_int();
                }
            }
        }
        return out;
    };
    const auto own = intervals(0s);
    EXPECT_EQ(own.at("email"), 300);
    EXPECT_EQ(own.at("calendar"), 600);
    const auto chosen = intervals(45s);
    // A chosen interval replaces the ones there are. A different number of entries would mean that
    // it was also given to a capability that does not poll, or that one was lost.
    ASSERT_EQ(chosen.size(), own.size());
    for (const auto& [slug, seconds] : chosen) {
        EXPECT_EQ(seconds, 45) << slug;
    }
}

// The whole catalogue connected as the application connects it, over one account database.
class DemoEngineTest : public core::testutil::HandleFixture {
  protected:
    // The order matters: the provider must be serving before its sources go to the cloud, because
    // they contain its port; the sources must be stored before connections can refer to them; and
    // the engine is made last, over a database that already has its connections and channels.
    void SetUp() override {
        HandleFixture::SetUp();
        demo = std::make_unique<DemoProvider>(DemoProviderOptions{.state_file = state_file()});
        demo->set_token_check([](std::string_view bearer) { return bearer == kToken; });
        // Puts the engine's time at the moment of seeding, so the windows a sync looks at are the
        // ones the seed was laid out for, whenever the test runs. The division is done in integers
        // and so drops the milliseconds.
        clock->wall = static_cast<double>(demo->seeded_at_ms() / 1000);

        // The sources as the cloud lists them, through the client's own decoder and store.
        cloud.http().set_accepted_token("acct");
        cloud.set_sources(demo->sources());
        core::cloud::ApiOptions api_options;
        api_options.clock = clock;
        // The demo and the fake cloud speak plain http on 127.0.0.1. Both the reader of the source
        // configurations and the client that calls the provider have to be told to accept that,
        // and the engine's options get the same permission below.
        api_options.config_read.allow_loopback_http = true;
        api_options.provider_client.allow_loopback_http = true;
        api = core::CorvantaApi::create_with_options(handle, cloud.base_url(), "acct", "dev-1",
                                                     api_options);
        auto listed = api->refresh_reference_data();
        ASSERT_TRUE(listed.has_value()) << listed.error().display();
        // All four sources must come through the client's decoder. The number is checked again on
        // the stored ones, because a source dropped on the way would otherwise just mean fewer
        // connections.
        ASSERT_EQ(*listed, 4U);

        // One connection per source, its channels found on the device.
        auto sources = handle->list_sources(core::SourceFilter{});
        ASSERT_TRUE(sources.has_value());
        ASSERT_EQ(sources->size(), 4U);
        // The token is sealed with `key`, and the engine is given the same key further down; with
        // another one it could not open the connections' tokens.
        const auto blob =
            core::provider_http::seal_token_blob(key, Value::object({{"accessToken", kToken}}));
        ASSERT_TRUE(blob.has_value());
        for (const core::Source& source : *sources) {
            core::Connection c;
            // The "conn-" and "ch-" ids are both built from the slug, and `queue` relies on that
            // to find the connection of a channel.
            c.id = "conn-" + source.slug;
            c.user_id = "00000000-0000-4000-8000-0000000000de";
            c.source_id = source.id;
            c.name = "dev@corvanta.test";
            c.status = "active";
            c.tokens = *blob;
            // Stored before the discovery, which refers to the connection by its id.
            ASSERT_TRUE(handle->upsert_connection(c).has_value());
            // The local cloud names channels by their external id alone; the mailbox and the
            // calendar share the account's address, so each discovery names its own.
            cloud.set_discovered_id(demo->calendar_id(), "ch-" + source.slug);
            cloud.set_discovered_id("people/me", "ch-" + source.slug);
            cloud.set_discovered_id(std::string(kDemoRepository), "ch-" + source.slug);
            // Runs on the ids just assigned, so it must stay inside the loop: assigning them all
            // first would leave the last source's names on the shared address.
            auto found = api->discover_channels(c.id, kToken);
            ASSERT_TRUE(found.has_value()) << found.error().display();
            ASSERT_EQ(*found, 1U) << source.slug;
        }

        core::provider_sync::ProcessorOptions options;
        options.clock = clock;
        options.http = core::provider_http::HttpClientOptions{nullptr, true};
        options.config_read.allow_loopback_http = true;
        // The engine works on the fixture's own database handle and, through the options, on the
        // manual clock, so no time passes for its schedules until a test advances it.
        engine = core::api::make_provider_sync_engine(handle, key, nullptr, nullptr, nullptr, true,
                                                      std::move(options));
    }

    // The engine's work may still be calling the provider and the database, so it is brought to a
    // full stop before the members go. The pointer is null when a test has already let the engine
    // go or when SetUp ended early.
    void TearDown() override {
        if (engine) {
            engine->stop();
            engine->wait_stopped();
        }
    }

    std::filesystem::path state_file() { return state_dir.file("demo.sqlite"); }

    // Counts syncs that wait or run and ignores other actions. If the queue cannot be read it
    // records a failure and answers 0, so a wait on "none pending" ends instead of running to its
    // limit.
    std::size_t pending_syncs() {
        auto rows = handle->list_action_queue(core::ActionQueueFilter{});
        EXPECT_TRUE(rows.has_value());
        return rows ? static_cast<std::size_t>(std::ranges::count_if(
                          *rows,
                          [](const auto& r) {
                              return r.action_type == "sync_channel" &&
                                     (r.status == "queued" || r.status == "processing");
                          }))
                    : 0;
    }
    // The channel's first sync has run to its end.
    bool completed(const std::string& channel, const std::string& strategy) {
        // A channel without a stored state, or with one that cannot be read, has simply not
        // finished yet. The strategy names differ by channel: "full" for mail, "recent" for the
        // calendar, "all" for contacts and issues.
        auto ch = handle->get_channel(channel);
        if (!ch || !ch->state) {
            return false;
        }
        auto state = core::provider_config::ChannelState::deserialize(*ch->state);
        return state && state->is_strategy_completed(strategy);
    }
    std::vector<core::Message> messages() {
        auto listed = handle->list_messages(core::MessageFilter{});
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(std::vector<core::Message>{});
    }
    // The provider's id of a stored message (its key is the channel, a colon and that id).
    static std::string external_id(const core::Message& m) {
        // "ch-demo-mail:abc" gives "abc". Without a colon npos + 1 wraps to 0 and the key is
        // returned whole.
        const std::string key = m.key.value_or("");
        return key.substr(key.find(':') + 1);
    }
    // The stored messages that carry the provider's label.
    std::vector<std::string> labelled(const std::string& label) {
        // Answers the database's own message ids and not the provider's. They can be compared with
        // `core::Message::id`, but against the provider's `with_label` only the number of entries
        // can.
        core::MessageFilter filter;
        filter.label_external_id = label;
        auto listed = handle->list_messages(filter);
        EXPECT_TRUE(listed.has_value());
        std::vector<std::string> ids;
        for (const core::Message& m : listed.value_or(std::vector<core::Message>{})) {
            ids.push_back(m.id);
        }
        return ids;
    }
    // The mailbox's stored labels: provider id to "name|type".
    std::map<std::string, std::string> label_names() {
        core::LabelFilter filter;
        filter.channel_id = "ch-demo-mail";
        auto listed = handle->list_labels(filter);
        EXPECT_TRUE(listed.has_value());
        std::map<std::string, std::string> out;
        for (const core::Label& l : listed.value_or(std::vector<core::Label>{})) {
            out[l.external_id] = l.name + "|" + l.label_type;
        }
        return out;
    }
    // The conversations the inbox lists.
    std::set<std::string> inbox_threads() {
        // Collects the provider's thread ids, which is also what a stored message has in
        // `thread_id`, so the two can be matched.
        auto listed = handle->list_threads(core::ThreadFilter{});
        EXPECT_TRUE(listed.has_value());
        std::set<std::string> out;
        for (const core::Thread& t : listed.value_or(std::vector<core::Thread>{})) {
            out.insert(t.external_id.value_or(""));
        }
        return out;
    }
    // The provider's id of the sent message with this subject, or "".
    std::string sent_with_subject(std::string_view subject) {
        // Reads the provider's list, newest first, so with several mails of one subject the latest
        // is found. Tests need it because the id of a sent message is chosen by the provider.
        for (const std::string& id : demo->with_label("SENT")) {
            const auto m = demo->message(id);
            if (m && header(*m, "Subject") == subject) {
                return id;
            }
        }
        return {};
    }
    std::vector<core::Activity> activities(const std::string& channel) {
        core::ActivityFilter filter;
        filter.channel_id = channel;
        auto listed = handle->list_activities(filter);
        EXPECT_TRUE(listed.has_value());
        return listed.value_or(std::vector<core::Activity>{});
    }
    std::size_t contacts() {
        auto listed = handle->list_contacts(core::ContactFilter{});
        EXPECT_TRUE(listed.has_value());
        return listed ? listed->size() : 0;
    }
    // The queue's rows with their last errors, and the stored state of each channel, as text for a
    // failed assertion. The assertions stream it, and GoogleTest evaluates that part only on
    // failure, so it costs nothing otherwise.
    std::string errors() {
        std::string out;
        auto rows = handle->list_action_queue(core::ActionQueueFilter{});
        for (const auto& r : rows.value_or(std::vector<core::ActionQueueEntry>{})) {
            out += r.action_type + " " + r.channel_id.value_or("") + " " + r.status + ": " +
                   r.last_error.value_or("") + "\n";
        }
        for (const char* id :
             {"ch-demo-mail", "ch-demo-calendar", "ch-demo-contacts", "ch-github"}) {
            auto ch = handle->get_channel(id);
            out += std::string(id) + " state " + (ch ? ch->state.value_or("(none)") : "(missing)") +
                   "\n";
        }
        return out;
    }

    // Writes an action into the queue as the application would, without starting it;
    // `engine->drain()` does that. The ASSERT inside leaves this helper alone, so a row that could
    // not be written makes the caller's later wait time out.
    void queue(const std::string& id, const std::string& action_type, const std::string& channel,
               const std::string& entity_type, const Value& payload,
               std::optional<std::string> entity_id = std::nullopt) {
        core::ActionQueueEntry entry;
        entry.id = id;
        entry.action_type = action_type;
        entry.entity_type = entity_type;
        entry.entity_id = std::move(entity_id);
        // Drops "ch-" and puts "conn-" in front: "ch-github" becomes "conn-github".
        entry.connection_id = "conn-" + channel.substr(3);
        entry.channel_id = channel;
        entry.payload = *json::write_sorted(payload);
        // One second apart, so the rows keep the order in which they were queued. The first is
        // dated ten seconds back and the ninth two seconds back, so none of the nine this file
        // queues lies in the future of the manual clock.
        entry.created_at = clock->now() - 10 + static_cast<double>(created_++);
        entry.updated_at = entry.created_at;
        ASSERT_TRUE(handle->upsert_action_queue_entry(entry).has_value());
    }
    bool gone(const std::string& id) {
        auto found = handle->find_action_queue_entry(id);
        // Done means either removed from the queue or marked completed. A row that failed stays
        // and is not gone, so the wait runs out and `errors` shows why; a failed lookup also
        // counts as not done.
        return found && (!found->has_value() || (*found)->status == "completed");
    }

    // Members are destroyed from the last to the first, so the engine goes before the provider it
    // calls, and this directory goes after the provider has closed its file in it.
    corvanta_base::testutil::TempDir state_dir{"demo-state"};
    std::unique_ptr<DemoProvider> demo;
    core::cloud::testing::FakeCloudServer cloud;
    std::shared_ptr<core::CorvantaApi> api;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 7);
    std::unique_ptr<core::ProviderSyncEngine> engine;

  private:
    int created_ = 0;
};

TEST_F(DemoEngineTest, TheSeedSyncsInFullAndChangesWrittenBackOutliveARestart) {
    // The provider's side is checked before the engine starts, so that a wrong count after the
    // sync points at the engine and not at the seed.
    const DemoCounts seeded = demo->counts();
    ASSERT_EQ(seeded.messages, kSeedMessages);
    ASSERT_EQ(seeded.events, kSeedEvents);
    ASSERT_EQ(seeded.contacts, kSeedContacts);

    // The first sync of every channel, as the engine's tick starts it.
    const auto started = std::chrono::steady_clock::now();
    engine->tick();
    // Waits for the mail first and alone, so that the time measured is the one of the mailbox. The
    // limit is generous because every message of the seed is fetched.
    ASSERT_TRUE(wait_until([&] { return completed("ch-demo-mail", "full"); }, 180s)) << errors();
    const double mail_seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // A finished strategy is not enough: a sync may still be queued or running and go on writing,
    // so the comparisons below also wait until none is pending.
    ASSERT_TRUE(wait_until(
        [&] {
            return completed("ch-demo-calendar", "recent") &&
                   completed("ch-demo-contacts", "all") && completed("ch-github", "all") &&
                   pending_syncs() == 0;
        },
        60s))
        << errors();
    std::printf("first sync: %zu messages in %.2f s (%.0f messages/s)\n", messages().size(),
                mail_seconds, static_cast<double>(messages().size()) / mail_seconds);

    // Every item of the seed arrived, each once.
    const std::vector<core::Message> stored = messages();
    ASSERT_EQ(stored.size(), kSeedMessages) << errors();
    std::set<std::string> threads;
    std::size_t unsubscribable = 0;
    std::size_t with_files = 0;
    for (const core::Message& m : stored) {
        threads.insert(m.thread_id.value_or(""));
        // The comparisons add 0 or 1. For the files, a missing list and an empty one, "[]", both
        // mean none.
        unsubscribable += m.list_unsubscribe.has_value();
        with_files += m.attachments_json.value_or("[]") != "[]";
    }
    EXPECT_EQ(threads.size(), kSeedThreads);
    // Mail in older character sets reads as text: the subject's encoded words, the sender's
    // name, and the body (what a reply quotes) in the set its part declares.
    const std::map<std::string, std::pair<std::string, std::string>> legacy = {
        {"R\u00e9union \u00e0 Orl\u00e9ans : d\u00e9j\u00e0 confirm\u00e9e",
         {"Ren\u00e9e Lef\u00e8vre", "La r\u00e9union \u00e0 Orl\u00e9ans est d\u00e9j\u00e0"}},
        {"\u4f1a\u8b70\u306e\u8cc7\u6599\u306b\u3064\u3044\u3066",
         {"\u4f50\u85e4 \u82b1\u5b50", "\u6765\u9031\u306e\u4f1a\u8b70\u306e\u8cc7\u6599"}},
        {"\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0442\u0440\u0435\u0442\u0438\u0439 "
         "\u043a\u0432\u0430\u0440\u0442\u0430\u043b",
         {"\u041e\u043b\u044c\u0433\u0430 \u0421\u043c\u0438\u0440\u043d\u043e\u0432\u0430",
          "\u0433\u043e\u0442\u043e\u0432. "
          "\u041f\u043e\u0441\u043c\u043e\u0442\u0440\u0438\u0442\u0435"}},
    };
    std::size_t legacy_seen = 0;
    for (const core::Message& m : stored) {
        // Finds the message by its decoded subject. One whose subject came out garbled matches
        // nothing and is passed over here; the count after the loop is what reports it.
        const auto it = legacy.find(m.title);
        if (it == legacy.end()) {
            continue;
        }
        ++legacy_seen;
        EXPECT_EQ(core::message_text::extract_name(m.sender.value_or("")), it->second.first);
        // The body is taken from the message fetched by its id, not from the row of the listing.
        auto full = handle->get_message(m.id);
        ASSERT_TRUE(full.has_value());
        const std::optional<std::string> body =
            core::message_text::message_body_text(full->data.value_or(""));
        ASSERT_TRUE(body.has_value()) << m.title;
        EXPECT_THAT(*body, ::testing::HasSubstr(it->second.second)) << m.title;
        // `substr` counts bytes, and 12 falls between two characters in each of the three texts:
        // four Japanese characters of three bytes, five Cyrillic letters of two bytes plus ". ",
        // and "La réunion " with its two-byte letter. Another length or another text could cut a
        // character in half and never match.
        EXPECT_THAT(m.preview, ::testing::HasSubstr(it->second.second.substr(0, 12))) << m.title;
    }
    EXPECT_EQ(legacy_seen, legacy.size());
    // A message waits in the inbox exactly while the provider files it there: the seed's own
    // sent mail and the archived mail are not in the inbox; each label's list holds its mail.
    std::size_t waiting = 0;
    // Gathers all wrong ones and reports the first, so one failure line stands for the lot instead
    // of one per message.
    std::vector<std::string> misfiled;
    for (const core::Message& m : stored) {
        const auto labels = demo->labels_of(external_id(m));
        ASSERT_TRUE(labels.has_value()) << m.key.value_or("");
        const bool inbox = std::ranges::count(*labels, "INBOX") > 0;
        if (m.status != (inbox ? "pending" : "archived")) {
            misfiled.push_back(m.key.value_or("") + " " + m.status);
        }
        waiting += inbox;
    }
    EXPECT_EQ(misfiled.size(), 0U) << (misfiled.empty() ? "" : misfiled.front());
    // `waiting` was counted over the stored messages, the other number comes from the provider's
    // own list; they agree only if no inbox message is missing. The next line makes sure that some
    // mail is outside the inbox, since otherwise the status check would have had one case only.
    EXPECT_EQ(waiting, demo->with_label("INBOX").size());
    EXPECT_LT(waiting, stored.size());
    // Compared by number, as one side has the database's ids and the other the provider's. The
    // check after it rules out that both are simply empty.
    EXPECT_EQ(labelled("SENT").size(), demo->with_label("SENT").size());
    EXPECT_FALSE(demo->with_label("SENT").empty());
    // The mailbox's labels came with it, by the names a person reads: the messages screen
    // offers them, Sent and Drafts among them.
    EXPECT_EQ(label_names(),
              (std::map<std::string, std::string>{{"CATEGORY_FORUMS", "Forums|system"},
                                                  {"CATEGORY_PERSONAL", "Personal|system"},
                                                  {"CATEGORY_PROMOTIONS", "Promotions|system"},
                                                  {"CATEGORY_SOCIAL", "Social|system"},
                                                  {"CATEGORY_UPDATES", "Updates|system"},
                                                  {"DRAFT", "Drafts|system"},
                                                  {"IMPORTANT", "Important|system"},
                                                  {"INBOX", "Inbox|system"},
                                                  {"Label_projects", "Projects|user"},
                                                  {"Label_receipts", "Receipts|user"},
                                                  {"Label_travel", "Travel|user"},
                                                  {"SENT", "Sent|system"},
                                                  {"SPAM", "Spam|system"},
                                                  {"STARRED", "Starred|system"},
                                                  {"TRASH", "Trash|system"},
                                                  {"UNREAD", "Unread|system"}}));
    EXPECT_EQ(unsubscribable, 180U);
    EXPECT_GT(with_files, 40U);
    // Pictures shown through "cid:" were fetched and embedded into the stored HTML.
    std::size_t embedded = 0;
    for (const core::Message& m : stored) {
        // Picks the messages that have a picture referred to from their HTML. The search is for
        // text in the stored JSON and so depends on its compact form without spaces; should that
        // change, all would be skipped and the count after the loop would fail.
        if (m.attachments_json.value_or("").find("\"content_id\":\"img-") == std::string::npos) {
            continue;
        }
        auto full = handle->get_message(m.id);
        ASSERT_TRUE(full.has_value());
        const std::string data = full->data.value_or("");
        EXPECT_THAT(data, ::testing::HasSubstr("data:image/png;base64,")) << m.key.value_or("");
        EXPECT_THAT(data, Not(::testing::HasSubstr("cid:img-")));
        ++embedded;
    }
    EXPECT_GT(embedded, 3U);
    const std::vector<core::Activity> events = activities("ch-demo-calendar");
    // The events, the 8 recurring ones and the at least 10 with a conference are the figures of
    // the seed's own test, here after the way through the provider and the engine.
    EXPECT_EQ(events.size(), kSeedEvents) << errors();
    EXPECT_EQ(std::ranges::count_if(
                  events, [](const core::Activity& a) { return a.recurrence_rule.has_value(); }),
              8);
    EXPECT_GE(std::ranges::count_if(
                  events, [](const core::Activity& a) { return a.conference_url.has_value(); }),
              10);
    EXPECT_EQ(contacts(), kSeedContacts);
    // A number keeps its kind: the seed's mobile numbers land in the mobile slot (a write-back
    // sends them as mobile again), none in the slot of numbers of no known kind.
    const auto book = handle->list_contacts(core::ContactFilter{});
    ASSERT_TRUE(book.has_value());
    EXPECT_TRUE(std::ranges::any_of(
        *book, [](const core::Contact& c) { return c.phone_mobile.has_value(); }));
    EXPECT_TRUE(
        std::ranges::none_of(*book, [](const core::Contact& c) { return c.phone.has_value(); }));
    const std::vector<core::Activity> issues = activities("ch-github");
    EXPECT_EQ(issues.size(), kSeedIssues);
    for (const core::Activity& a : issues) {
        EXPECT_EQ(a.type, "task");
        // The reference is the repository with the issue's number after "#".
        EXPECT_TRUE(a.universal_reference.value_or("").starts_with("github:corvanta-demo/roadmap#"))
            << a.universal_reference.value_or("(none)");
    }

    // The user archives a message of the inbox, sends one to themselves and a colleague, and
    // moves a meeting by an hour.
    const std::string archived = demo->with_label("INBOX").front();
    queue("archive-1", "archive", "ch-demo-mail", "message",
          Value::object({{"externalId", archived}}));
    queue("send-1", "send", "ch-demo-mail", "message",
          Value::object({{"recipients", Value::array({"Dev Corvanta <dev@corvanta.test>",
                                                      "ana.almeida@example.com"})},
                         {"subject", "Notes for Thursday"},
                         {"body", "<p>Agenda attached.</p>"},
                         {"isHtml", true}}));
    // And a message scheduled earlier goes out, to a colleague only.
    queue("send-2", "send", "ch-demo-mail", "message",
          Value::object({{"recipients", Value::array({"ana.almeida@example.com"})},
                         {"subject", "Quarterly figures"},
                         {"body", "<p>As promised.</p>"},
                         {"isHtml", true}}));
    // Takes a single event with a time of day: moving a recurring one would raise the question of
    // which occurrence is meant, and an all-day one has no hour to move by.
    const auto moved = std::ranges::find_if(
        events, [&](const core::Activity& a) { return !a.recurrence_rule && !a.is_all_day; });
    ASSERT_NE(moved, events.end());
    // The key is the channel, a colon and the provider's event id, as with messages.
    const std::string event_id =
        moved->key.value_or("").substr(moved->key.value_or("").find(':') + 1);
    const auto channel = handle->get_channel("ch-demo-calendar");
    ASSERT_TRUE(channel.has_value());
    // "entity" is the event in the application's fields and "pathParams" fills the address of the
    // request. The attendees are sent back as they were stored, so that the check on the account's
    // own entry tests what the write-back makes of them.
    queue(
        "move-1", "update_event", "ch-demo-calendar", "event",
        Value::object(
            {{"entity",
              Value::object({{"title", "Design review (moved)"},
                             {"start_time", moved->start_time + 3600},
                             {"end_time", moved->end_time + 3600},
                             {"is_all_day", false},
                             {"attendees", *json::parse(moved->attendees_json.value_or("[]"))},
                             {"reminders", Value::array({Value::object(
                                               {{"method", "popup"}, {"minutes_before", 25}})})}})},
             {"pathParams",
              Value::object({{"calendarId", channel->external_id}, {"eventId", event_id}})}}));
    // And accepts an invitation still waiting for an answer.
    std::string invited;
    // Goes through all events without stopping and keeps the last match. The id is copied out
    // because the list and the arrays are temporaries of the loop.
    for (const Value& e : demo->events()) {
        const Value* attendees = member(e, "attendees");
        for (const Value& a : attendees != nullptr ? *attendees->if_array() : json::Array{}) {
            if (member(a, "self") != nullptr && text(a, "responseStatus") == "needsAction") {
                invited = text(e, "id");
            }
        }
    }
    ASSERT_FALSE(invited.empty());
    queue("accept-1", "accept_event", "ch-demo-calendar", "event",
          Value::object({{"pathParams", Value::object({{"calendarId", channel->external_id},
                                                       {"eventId", invited}})}}));
    // And corrects a contact's name (the payload as the contact editor queues it).
    const std::string person = text(demo->contacts().front(), "resourceName");
    queue("rename-1", "update_contact", "ch-demo-contacts", "contact",
          Value::object({{"externalId", person},
                         {"resourceName", person},
                         {"entity", Value::object({{"first_name", "Anneliese"},
                                                   {"last_name", "Almeida-Brandt"},
                                                   {"email", "anneliese@example.com"}})}}));
    // And deletes another person (as a merge or a deletion queues it).
    const std::string removed = text(demo->contacts().back(), "resourceName");
    queue("remove-1", "delete_contact", "ch-demo-contacts", "contact",
          Value::object({{"externalId", removed}}));
    // And makes an event of their own, written locally first as the calendar does.
    core::Activity made = *moved;
    // A copy of the moved meeting under an id of its own. The key is cleared because the provider
    // does not know this event yet; left in place, it would claim the identity of the copied one.
    made.id = "local-budget-review";
    made.key.reset();
    made.title = "Budget review";
    made.recurrence_rule.reset();
    ASSERT_TRUE(handle->upsert_activity(made).has_value());
    // The local id goes along as the last argument. It is the link through which the event the
    // provider creates is tied to the row written above, which is checked after the next sync.
    queue("create-1", "create_event", "ch-demo-calendar", "event",
          Value::object({{"entity", Value::object({{"title", "Budget review"},
                                                   {"start_time", made.start_time},
                                                   {"end_time", made.end_time},
                                                   {"is_all_day", false}})},
                         {"pathParams", Value::object({{"calendarId", channel->external_id}})}}),
          made.id);
    // And closes an issue (as the planner's status write-back queues it).
    queue("close-1", "update_issue_status", "ch-github", "activity",
          Value::object({{"pathParams", Value::object({{"owner", "corvanta-demo"},
                                                       {"repo", "roadmap"},
                                                       {"issueNumber", "2"}})},
                         {"providerState", "closed"}}));
    // Starts the work on the nine rows queued above; the wait after it needs each of them to be
    // done.
    engine->drain();
    ASSERT_TRUE(wait_until(
        [&] {
            return gone("archive-1") && gone("send-1") && gone("send-2") && gone("move-1") &&
                   gone("accept-1") && gone("rename-1") && gone("remove-1") && gone("create-1") &&
                   gone("close-1");
        },
        30s))
        << errors();

    // On the provider's side.
    EXPECT_THAT(*demo->labels_of(archived), Not(Contains("INBOX")));
    const std::string sent_id = sent_with_subject("Notes for Thursday");
    ASSERT_FALSE(sent_id.empty());
    EXPECT_THAT(*demo->labels_of(sent_id), Contains("INBOX")) << "addressed to the account";
    const std::string scheduled_id = sent_with_subject("Quarterly figures");
    ASSERT_FALSE(scheduled_id.empty());
    // The whole list is compared: a message to a colleague must not have INBOX or anything else
    // beside SENT.
    EXPECT_EQ(*demo->labels_of(scheduled_id), std::vector<std::string>{"SENT"});
    auto edited = demo->event(event_id);
    ASSERT_TRUE(edited.has_value());
    EXPECT_EQ(text(*edited, "summary"), "Design review (moved)");
    auto edited_start = corvanta_base::rfc3339::parse(text(*member(*edited, "start"), "dateTime"));
    ASSERT_TRUE(edited_start.has_value()) << json::write_ordered(*edited).value_or("");
    // Stored times are seconds as a double and the provider's are text, so the text is parsed
    // back. An hour off here would point at a time zone lost on the way.
    EXPECT_EQ(static_cast<double>(edited_start->seconds), moved->start_time + 3600);
    // The event's own reminders, in the provider's field.
    const Value* reminders = member(*edited, "reminders");
    ASSERT_NE(reminders, nullptr) << json::write_ordered(*edited).value_or("");
    EXPECT_TRUE(*reminders == *json::parse(R"({"useDefault":false,"overrides":[
        {"method":"popup","minutes":25}]})"))
        << json::write_ordered(*reminders).value_or("");
    // The attendees written back name the account's own entry as the provider's again.
    std::vector<std::string> own;
    // Collects every entry marked as the account's own, so both a lost mark and a second one make
    // the list differ.
    for (const Value& a : *member(*edited, "attendees")->if_array()) {
        if (member(a, "self") != nullptr) {
            own.push_back(text(a, "email"));
        }
    }
    EXPECT_EQ(own, std::vector<std::string>{"dev@corvanta.test"})
        << json::write_ordered(*edited).value_or("");
    // The payload gave the number as the text "2"; the provider looks the issue up as an integer.
    EXPECT_EQ(text(*demo->issue(2), "state"), "closed");
    const auto found_person = demo->contact(person);
    ASSERT_TRUE(found_person.has_value());
    const Value& renamed = *found_person;
    EXPECT_EQ(text(member(renamed, "names")->if_array()->front(), "displayName"),
              "Anneliese Almeida-Brandt");
    EXPECT_EQ(text(member(renamed, "emailAddresses")->if_array()->front(), "value"),
              "anneliese@example.com");
    EXPECT_FALSE(demo->contact(removed).has_value());
    // The pairs of address and answer show that the account's entry was changed in place: an added
    // second entry would leave "needsAction" beside "accepted".
    std::vector<std::string> answers;
    const auto answered = demo->event(invited);
    ASSERT_TRUE(answered.has_value());
    for (const Value& a : *member(*answered, "attendees")->if_array()) {
        answers.push_back(text(a, "email") + "=" + text(a, "responseStatus"));
    }
    EXPECT_THAT(answers, Contains("dev@corvanta.test=accepted"));
    EXPECT_THAT(answers, Not(Contains("dev@corvanta.test=needsAction")));

    // The next scheduled sync follows the provider's cursors: the sent messages arrive, the
    // event is updated locally.
    clock->advance(3600);
    engine->tick();
    // The two sent messages are the only new ones, and edits must not add rows. A total that goes
    // beyond this number never satisfies the wait, so duplicates end in a timeout with the queue's
    // state printed.
    ASSERT_TRUE(wait_until(
        [&] { return messages().size() == kSeedMessages + 2 && pending_syncs() == 0; }, 60s))
        << errors();
    // The one addressed to the account waits in the inbox; the one to the colleague is only
    // under Sent: its conversation is not an inbox thread.
    const auto arrived = [&](const std::string& provider_id) {
        const std::vector<core::Message> all = messages();
        const auto it = std::ranges::find_if(
            all, [&](const core::Message& m) { return external_id(m) == provider_id; });
        return it != all.end() ? std::optional<core::Message>(*it) : std::nullopt;
    };
    const auto to_self = arrived(sent_id);
    const auto to_colleague = arrived(scheduled_id);
    ASSERT_TRUE(to_self.has_value() && to_colleague.has_value());
    EXPECT_EQ(to_self->status, "pending");
    EXPECT_EQ(to_colleague->status, "archived");
    // The thread lists show the difference the status makes: both conversations are stored, but
    // the one whose only message is archived must not be offered in the inbox.
    EXPECT_EQ(inbox_threads().count(to_self->thread_id.value_or("")), 1U);
    EXPECT_EQ(inbox_threads().count(to_colleague->thread_id.value_or("")), 0U);
    EXPECT_THAT(labelled("SENT"), Contains(to_colleague->id));
    // The wait above watches the messages and pending syncs; the title is waited for on its own
    // because it shows that the calendar's change was really written.
    ASSERT_TRUE(wait_until(
        [&] {
            const auto now = activities("ch-demo-calendar");
            return std::ranges::any_of(
                now, [](const core::Activity& a) { return a.title == "Design review (moved)"; });
        },
        30s))
        << errors();
    // The event made here came back from the provider onto its own row, not beside it.
    std::vector<std::string> budget;
    for (const core::Activity& a : activities("ch-demo-calendar")) {
        if (a.title == "Budget review") {
            // The first 17 characters are exactly "ch-demo-calendar:", so the provider's part of
            // the key, which cannot be known beforehand, is cut off. One entry with the local id
            // shows that the row was given its key and that no second row was made.
            budget.push_back(a.id + "|" + a.key.value_or("").substr(0, 17));
        }
    }
    EXPECT_EQ(budget, std::vector<std::string>{"local-budget-review|ch-demo-calendar:"});

    // A restart keeps what changed.
    engine->stop();
    // The engine is stopped and released before the provider is, so nothing calls a server that is
    // going away. `seeded_at` has to be read before the provider is released as well.
    engine->wait_stopped();
    engine.reset();
    const std::int64_t seeded_at = demo->seeded_at_ms();
    demo.reset();
    demo = std::make_unique<DemoProvider>(DemoProviderOptions{.state_file = state_file()});
    // The same moment of seeding shows that the file was opened and not seeded afresh. What
    // follows uses the provider's reading functions, which need no token, so no check is installed
    // on the new one.
    EXPECT_EQ(demo->seeded_at_ms(), seeded_at);
    EXPECT_EQ(demo->counts().messages, kSeedMessages + 2);
    EXPECT_THAT(*demo->labels_of(archived), Not(Contains("INBOX")));
    EXPECT_THAT(demo->with_label("SENT"), Contains(sent_id));
    EXPECT_THAT(demo->with_label("SENT"), Contains(scheduled_id));
    EXPECT_EQ(text(*demo->event(event_id), "summary"), "Design review (moved)");
}

}  // namespace
}  // namespace corvanta_cloud_dev::demo
