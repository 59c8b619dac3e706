// The attachment operations over a stored message and the local provider server: repairing the
// metadata, downloading bytes, the failure texts, and a 150 MiB attachment refused without
// being read whole.

#include "provider_sync/attachments/attachments.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "schema/storage_testutil.hpp"
#include "store/accounts/channel.hpp"
#include "store/accounts/connection.hpp"
#include "store/catalogue/capability.hpp"
#include "store/catalogue/source.hpp"
#include "store/catalogue/source_capability.hpp"
#include "store/mail/message.hpp"

namespace corvanta_core::provider_sync::attachments {
namespace {

namespace json = corvanta_base::json;
using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeRequest;
using provider_http::testing::FakeResponse;

constexpr const char* kChannelId = "ch-1";
constexpr const char* kProviderId = "18c2f";

// One fixed 32-byte key for both sides: SetUp seals the connection's token with it and shared()
// hands it to the engine, which could not open the token with a different one.
const std::vector<std::uint8_t>& key() {
    static const std::vector<std::uint8_t> k(32, 7);
    return k;
}

// Takes the length from the view, so zero bytes inside a std::string argument are kept.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// Records the data changes, one entry in `calls` for each notification, so a test can tell one
// call with two changes from two calls. The other events are ignored.
class Observer final : public SyncObserver {
  public:
    void on_status(SyncStatus) override {}
    void on_ready() override {}
    void on_webhook(std::string, std::string) override {}
    void on_data_changed(std::vector<EntityChange> changes) override {
        calls.push_back(std::move(changes));
    }
    std::vector<std::vector<EntityChange>> calls;
};

// A mailbox source whose "email" capability points at the local server, one connection with a
// valid token, one channel and one stored message ("msg-1", provider id "18c2f").
class AttachmentsTest : public ::testing::Test {
  public:
    // Builds the whole world anew. The table-driven failure tests call it again for each case,
    // which replaces the server, the database and the observer, so nothing a case changed reaches
    // the next one. The server has to exist before config(), which reads its base URL.
    void SetUp() override {
        server = std::make_unique<FakeProviderServer>();
        // Has to equal the "accessToken" sealed into the connection below.
        server->set_accepted_token("acc-1");
        database = testutil::open_memory();
        ASSERT_TRUE(database);
        observer = std::make_shared<Observer>();

        Source source;
        source.id = source.name = source.slug = "src-mail";
        ASSERT_TRUE(store::SourceRepository(database).upsert(source).has_value());
        Capability capability;
        // The id differs from the slug on purpose of the lookup: the channel names "email", which
        // is resolved to "cap-email", and that id selects the source capability.
        capability.id = "cap-email";
        capability.name = capability.slug = "email";
        ASSERT_TRUE(store::CapabilityRepository(database).upsert(capability).has_value());
        configure(config());
        Connection connection;
        connection.id = "conn-1";
        connection.user_id = "user";
        connection.source_id = "src-mail";
        connection.name = "conn-1";
        connection.status = "active";
        connection.tokens =
            provider_http::seal_token_blob(key(), json::Value::object({{"accessToken", "acc-1"}}))
                .value();
        ASSERT_TRUE(store::ConnectionRepository(database).upsert(connection).has_value());
        Channel channel;
        channel.id = kChannelId;
        channel.connection_id = "conn-1";
        channel.capability = "email";
        channel.name = "Inbox";
        channel.external_id = "INBOX";
        ASSERT_TRUE(store::ChannelRepository(database).upsert(channel).has_value());
        store_message(std::nullopt);
    }

    // The capability's configuration; `drop` removes one endpoint or transformation by name.
    json::Value config(const std::string& drop = "") const {
        json::Value endpoints = json::Value::object({});
        if (drop != "get") {
            // The two paths name the message id differently, {id} here and {messageId} below, so
            // both parameter names are exercised.
            endpoints.set("get", json::Value::object({{"path", "/messages/{id}"}}));
        }
        if (drop != "attachment") {
            endpoints.set("attachment",
                          json::Value::object(
                              {{"path", "/messages/{messageId}/attachments/{attachmentId}"}}));
        }
        json::Value transformations = json::Value::object({});
        if (drop != "message") {
            // Copies "attachments" through unchanged, which lets a test expect the very list it
            // put into the provider's message.
            transformations.set("message", json::parse(R"({"entityType": "message", "mappings": [
                        {"target": "id", "source": "id"},
                        {"target": "attachments", "source": "attachments"}]})")
                                               .value());
        }
        return json::Value::object({{"api", json::Value::object({{"baseUrl", server->base_url()},
                                                                 {"endpoints", endpoints}})},
                                    {"transformations", transformations}});
    }

    // Reuses the id "sc-1", so a later call replaces the configuration that SetUp stored instead
    // of adding a second row for the pair.
    void configure(const json::Value& configuration) {
        SourceCapability sc;
        sc.id = "sc-1";
        sc.source_id = "src-mail";
        sc.capability_id = "cap-email";
        sc.configuration_json = json::write_ordered(configuration).value();
        ASSERT_TRUE(store::SourceCapabilityRepository(database).upsert(sc).has_value());
    }

    // Overwrites "msg-1" on a repeated call; with nullopt the message has no attachment metadata
    // at all, which is not the same as an empty list.
    void store_message(std::optional<std::string> attachments_json) {
        Message m;
        m.id = "msg-1";
        m.channel_id = kChannelId;
        // The provider's id is carried in the key, here "ch-1:18c2f"; the requests then go to
        // /messages/18c2f.
        m.key = std::string(kChannelId) + ":" + kProviderId;
        m.title = "Quarterly report";
        m.source_id = "src-mail";
        m.timestamp = 1'750'000'000;
        m.attachments_json = std::move(attachments_json);
        ASSERT_TRUE(store::MessageRepository(database).upsert(m).has_value());
    }

    std::optional<std::string> stored_attachments() {
        return store::MessageRepository(database).get("msg-1").value().attachments_json;
    }

    // Builds a new engine state over the current database and observer, so it has to be called
    // after any repeated SetUp. The local server speaks plain HTTP on loopback, which both the
    // client options and the configuration reader have to allow.
    std::shared_ptr<ProcessorShared> shared() {
        ProcessorParts parts;
        parts.storage = database;
        parts.oauth_key = key();
        parts.observer = observer;
        ProcessorOptions options;
        options.http.allow_loopback_http = true;
        options.config_read.allow_loopback_http = true;
        return std::make_shared<ProcessorShared>(std::move(parts), std::move(options));
    }

    std::unique_ptr<FakeProviderServer> server;
    std::shared_ptr<db::Database> database;
    std::shared_ptr<Observer> observer;
};

// ---- metadata repair ----

TEST_F(AttachmentsTest, RefreshStoresTheNormalizedListAndTellsTheObserver) {
    const json::Value list =
        json::parse(
            R"([{"content_id": "logo", "filename": "a.png", "id": "att-1", "inline": true,
             "mime_type": "image/png", "size": 4}])")
            .value();
    server->mailbox().add_message(
        json::Value::object({{"id", kProviderId}, {"threadId", "t1"}, {"attachments", list}}));

    auto result = refresh_message_attachments(*shared(), "msg-1");
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // Written by the same function as the stored text, so the comparison is exact, member order
    // and spacing included.
    const std::string expected = json::write_ordered(list).value();
    EXPECT_EQ(result->attachments_json, expected);
    EXPECT_EQ(stored_attachments(), expected);
    ASSERT_EQ(observer->calls.size(), 1U);
    // One notification with one change: the entity type, the message id and the id of its channel.
    EXPECT_EQ(observer->calls[0],
              (std::vector<EntityChange>{{"message", {"msg-1"}, {kChannelId}}}));
    // The refresh costs a single detail request.
    EXPECT_EQ(server->count(std::string("/messages/") + kProviderId), 1U);
}

TEST_F(AttachmentsTest, RefreshOfADetailWithoutAttachmentsStoresAnEmptyList) {
    server->mailbox().add_message(json::Value::object({{"id", kProviderId}}));
    auto result = refresh_message_attachments(*shared(), "msg-1");
    ASSERT_TRUE(result.has_value()) << result.error().display();
    // The detail has no "attachments" member, yet the row goes from no metadata to "[]": it now
    // records that the message was looked up and has none.
    EXPECT_EQ(result->attachments_json, "[]");
    EXPECT_EQ(stored_attachments(), "[]");
}

TEST_F(AttachmentsTest, AFailedRefreshLeavesTheRowAsItWas) {
    struct Case {
        const char* name;
        std::function<void(AttachmentsTest&)> change;
        std::string expected;
    };
    const Case cases[] = {
        {"no detail endpoint", [](AttachmentsTest& t) { t.configure(t.config("get")); },
         "attachment error: provider has no message-detail endpoint"},
        {"the provider refuses", [](AttachmentsTest&) {},  // the mailbox has no such message
         "attachment error: request failed (404): the provider refused the request"},
        {"no message transformation",
         [](AttachmentsTest& t) {
             // The message is added as well, because the detail is fetched before the
             // transformation is looked up; without it this case would end with the 404 of the one
             // above.
             t.configure(t.config("message"));
             t.server->mailbox().add_message(json::Value::object({{"id", kProviderId}}));
         },
         "attachment error: provider has no message transformation"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Undoes the previous case's configuration, so the order of the cases does not matter.
        SetUp();
        // A marker no refresh here would produce, so any write to the row would show.
        store_message("[\"old\"]");
        c.change(*this);
        auto result = refresh_message_attachments(*shared(), "msg-1");
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().display(), c.expected);
        EXPECT_EQ(stored_attachments(), "[\"old\"]");
        // An observer told of a failed refresh would announce a change that never reached the row.
        EXPECT_TRUE(observer->calls.empty());
    }
}

// ---- download ----

TEST_F(AttachmentsTest, DownloadHandsOutTheBytesWithTheMetadataNames) {
    struct Case {
        const char* name;
        const char* metadata;  // the stored element of "att-1"
        std::string filename;
        std::string mime_type;
    };
    // The middle case covers both ways to a fallback: a filename that is empty and a type that is
    // a number. The last one leaves the filename out and shows that an empty type is kept.
    const Case cases[] = {
        {"both given", R"({"id":"att-1","filename":"q.pdf","mime_type":"application/pdf"})",
         "q.pdf", "application/pdf"},
        {"defaults", R"({"id":"att-1","filename":"","mime_type":7})", "Attachment",
         "application/octet-stream"},
        {"an empty type stays empty", R"({"id":"att-1","mime_type":""})", "Attachment", ""},
    };
    // The length 4 is given because the data starts with a zero byte, at which a plain C string
    // would end. The bytes encode to "APv/AQ==" in standard base64 and "APv_AQ" in base64url, so
    // they include a symbol on which the two alphabets differ.
    server->mailbox().add_attachment(kProviderId, "att-1", std::string("\x00\xfb\xff\x01", 4));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts another element first, so the lookup has to go by id and not by position.
        store_message(std::string("[{\"id\":\"other\"},") + c.metadata + "]");
        auto file = download_attachment(*shared(), "msg-1", "att-1");
        ASSERT_TRUE(file.has_value()) << file.error().display();
        EXPECT_EQ(file->filename, c.filename);
        EXPECT_EQ(file->mime_type, c.mime_type);
        EXPECT_EQ(file->data, bytes_of(std::string("\x00\xfb\xff\x01", 4)));
    }
    // Downloads change no row, so there is nothing to announce.
    EXPECT_TRUE(observer->calls.empty());
    // Graph-style standard base64 in "contentBytes".
    server->script(std::string("/messages/") + kProviderId + "/attachments/att-1",
                   {FakeResponse::json(json::Value::object({{"contentBytes", "aGk="}}))});
    // Uses the metadata left by the last case, which still lists "att-1"; the scripted answer
    // takes the place of the mailbox's attachment.
    auto graph = download_attachment(*shared(), "msg-1", "att-1");
    ASSERT_TRUE(graph.has_value()) << graph.error().display();
    EXPECT_EQ(graph->data, bytes_of("hi"));
}

TEST_F(AttachmentsTest, DownloadFailuresHaveTheirTexts) {
    const std::string path = std::string("/messages/") + kProviderId + "/attachments/att-1";
    struct Case {
        const char* name;
        std::optional<std::string> metadata;
        std::function<void(AttachmentsTest&)> change;
        std::string expected;
    };
    // For the cases that fail at the metadata lookup, before an attachment request is made, so the
    // server needs no preparation.
    const auto none = [](AttachmentsTest&) {};
    // Follows the order of the checks in download_attachment: metadata, endpoint, response,
    // payload. The fourth case also holds a numeric id, which has to be skipped without failing
    // the lookup.
    const Case cases[] = {
        {"no metadata stored", std::nullopt, none,
         "attachment error: attachment metadata was not found"},
        {"metadata that does not read", "[{", none,
         "attachment error: attachment metadata was not found"},
        {"metadata not an array", R"({"id":"att-1"})", none,
         "attachment error: attachment metadata was not found"},
        {"no element with the id", R"([{"id":"att-2"},{"id":1}])", none,
         "attachment error: attachment metadata was not found"},
        {"no attachment endpoint", R"([{"id":"att-1"}])",
         [](AttachmentsTest& t) { t.configure(t.config("attachment")); },
         "attachment error: provider does not support attachment downloads"},
        {"the provider refuses", R"([{"id":"att-1"}])",
         [path](AttachmentsTest& t) { t.server->script(path, {FakeResponse::status(404)}); },
         "attachment error: request failed (404): the provider refused the request"},
        {"an undecodable payload", R"([{"id":"att-1"}])",
         [path](AttachmentsTest& t) {
             // "%" belongs to neither base64 alphabet, so the member is present but cannot be
             // decoded.
             t.server->script(path, {FakeResponse::json(json::Value::object({{"data", "%%"}}))});
         },
         "attachment error: provider returned no attachment payload"},
        {"no payload member", R"([{"id":"att-1"}])",
         [path](AttachmentsTest& t) {
             // A readable JSON answer with no payload in it gives the same text as an undecodable
             // one.
             t.server->script(path, {FakeResponse::json(json::Value::object({{"size", 3}}))});
         },
         "attachment error: provider returned no attachment payload"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        store_message(c.metadata);
        // Has to come after SetUp, which replaces the server: an answer scripted earlier would be
        // lost with the old one.
        c.change(*this);
        auto file = download_attachment(*shared(), "msg-1", "att-1");
        ASSERT_FALSE(file.has_value());
        EXPECT_EQ(file.error().display(), c.expected);
    }
}

// The process's peak resident memory in bytes, after resetting it to the current use.
std::uint64_t peak_resident_bytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            // Skips the six characters of "VmHWM:"; the extraction passes over the padding and
            // stops before the unit. The value is in KiB, so "VmHWM:    2048 kB" gives 2097152.
            std::istringstream fields(line.substr(6));
            std::uint64_t kib = 0;
            fields >> kib;
            return kib * 1024;
        }
    }
    // Reached where the file or the field is missing. Both readings are then 0 and their
    // difference says nothing.
    return 0;
}

// Writing 5 to this file makes Linux lower the recorded peak to the present use. The flush forces
// the write to happen now, so that a refusal shows in the returned state and not only when the
// stream closes.
bool reset_peak_resident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The most a TCP connection on this machine may hold in its kernel buffers (receive and send
// maxima): bytes the server has written but the client never read.
std::uint64_t tcp_buffer_bytes() {
    std::uint64_t total = 0;
    for (const char* path : {"/proc/sys/net/ipv4/tcp_rmem", "/proc/sys/net/ipv4/tcp_wmem"}) {
        std::ifstream in(path);
        std::uint64_t low = 0;
        std::uint64_t initial = 0;
        std::uint64_t most = 0;
        // Both files hold three numbers, the minimum, the default and the maximum; the last is the
        // one the kernel may grow a buffer to.
        if (in >> low >> initial >> most) {
            total += most;
        } else {
            // A generous stand-by of 32 MiB for a file that cannot be read, since too small a
            // figure would make the bound below too strict.
            total += std::uint64_t{32} * 1024 * 1024;
        }
    }
    return total;
}

// An attachment of `bytes` zero bytes (a multiple of 3) as the provider's JSON, made while it is
// sent: its base64url text is bytes / 3 * 4 "A"s.
FakeResponse huge_attachment(bool announce_length, std::uint64_t bytes) {
    // Three zero bytes become "AAAA", so 150 MiB, 157286400 bytes, become 209715200 symbols, or
    // 200 MiB of text. A multiple of 3 needs no padding.
    const std::uint64_t symbols = bytes / 3 * 4;
    const std::string head =
        R"({"attachmentId":"big","size":)" + std::to_string(bytes) + R"(,"data":")";
    const std::string tail = "\"}";
    // Counts the symbols already produced, without the head and tail. It is held by pointer so
    // that the callback can advance it although its captures are const, and so that copies of the
    // callback share one count.
    auto sent = std::make_shared<std::uint64_t>(0);
    return FakeResponse::streamed(
        announce_length ? std::optional<std::uint64_t>(head.size() + symbols + tail.size())
                        : std::nullopt,
        [head, tail, sent, symbols](std::string& slice) {
            // Nothing has been counted yet, so this is the first slice and the JSON opens here.
            if (*sent == 0) {
                slice = head;
            }
            // At most 1 MiB of symbols a slice, the last one being whatever remains, so the body
            // is never built whole in memory.
            const std::uint64_t n = std::min<std::uint64_t>(1 << 20, symbols - *sent);
            slice.append(n, 'A');
            *sent += n;
            // True asks to be called again; false, after the closing quote and brace, ends the
            // body.
            if (*sent < symbols) {
                return true;
            }
            slice += tail;
            return false;
        });
}

TEST_F(AttachmentsTest, AnAttachmentOverTheLimitIsRefusedWhileItArrives) {
    // A client that stops at the cap has read at most the cap; the server may have written the
    // kernel's buffers beyond it. The body is made large enough that reading it whole shows.
    const std::uint64_t bound =
        kAttachmentResponseCap + tcp_buffer_bytes() + std::uint64_t{32} * 1024 * 1024;
    // Takes the larger of 150 MiB and a size whose base64 text passes the bound by about 64 MiB.
    // With a bound of 256 MiB that is (256 + 64) / 4 * 3 = 240 MiB of data and 320 MiB of text.
    // Both choices are multiples of 3, as huge_attachment requires.
    const std::uint64_t bytes = std::max<std::uint64_t>(
        std::uint64_t{150} * 1024 * 1024, (bound + std::uint64_t{64} * 1024 * 1024) / 4 * 3);
    const std::string path = std::string("/messages/") + kProviderId + "/attachments/big";
    store_message(R"([{"id":"big","filename":"huge.bin"}])");
    // Made before the measurement, so building it does not count towards the rise in memory.
    auto state = shared();

    // Announced: refused on its length, before the body is read.
    server->script(path, {huge_attachment(true, bytes)});
    // The order matters: the peak is lowered, then read as the baseline, and read again after the
    // download.
    const bool reset = reset_peak_resident();
    const std::uint64_t before = peak_resident_bytes();
    auto announced = download_attachment(*state, "msg-1", "big");
    const std::uint64_t after = peak_resident_bytes();
    ASSERT_FALSE(announced.has_value());
    EXPECT_EQ(announced.error().display(),
              "attachment error: attachment exceeds the 100 MB download limit");
    // Without the reset, an earlier and higher peak could hide whatever this download used, so the
    // comparison is made only when the reset worked.
    if (reset) {
        // The allowance of 16 MiB covers ordinary work but is far below the body, which is at
        // least 200 MiB of text.
        EXPECT_LT(after - before, std::uint64_t{16} * 1024 * 1024)
            << "peak memory rose by " << (after - before) / (1024 * 1024) << " MiB";
    }

    // Sent chunked, its length unknown: abandoned once the body passes the cap.
    const std::uint64_t streamed_before = server->streamed_bytes();
    server->script(path, {huge_attachment(false, bytes)});
    auto chunked = download_attachment(*state, "msg-1", "big");
    ASSERT_FALSE(chunked.has_value());
    EXPECT_EQ(chunked.error().display(),
              "attachment error: attachment exceeds the 100 MB download limit");
    const std::uint64_t streamed = server->streamed_bytes() - streamed_before;
    EXPECT_LT(streamed, bound) << "the client read " << streamed / (1024 * 1024)
                               << " MiB of the body";
}

TEST(AttachmentResponseCap, CarriesAPayloadAtTheLimitButNotOneOf150MiB) {
    // The unbroken base64 text of a payload at the limit has to fit, with room for the JSON around
    // it.
    EXPECT_GT(kAttachmentResponseCap, kAttachmentDownloadLimit / 3 * 4 + 1024);
    // 150 MiB of data is 200 MiB of text, which has to lie beyond the cap for the test above to
    // mean anything.
    EXPECT_LT(kAttachmentResponseCap, std::size_t{150} * 1024 * 1024 / 3 * 4);
}

}  // namespace
}  // namespace corvanta_core::provider_sync::attachments
