// Mail written back by a running engine, end to end over a real account database and the fake
// provider: the original message is synced first (its inline picture embedded into the stored
// HTML by the sync), then a reply quoting it and carrying a file is queued as a user action,
// drained through the real write-back, read back on the server's side by a MIME parser,
// receipted, and never sent again. Failed sends settle as the drain classifies them.

#include "api/provider_sync/provider_sync_engine_impl.hpp"

#include "api/handle_fixture_testutil.hpp"
#include "base/base64.hpp"
#include "provider_sync/action/mime_parse_testutil.hpp"
#include "provider_sync/http/credentials.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/orchestrator/orchestrator_testutil.hpp"

#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <thread>

namespace corvanta_core {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using ::testing::IsEmpty;
namespace json = corvanta_base::json;
namespace base64 = corvanta_base::base64;
namespace fake = provider_http::testing;
namespace mime = provider_action::testing;
using json::Value;
using provider_sync::orchestrator::testing::kStart;
using provider_sync::orchestrator::testing::ManualClock;

// A mailbox whose first sync lists the messages, fetches each detail, embeds its inline
// pictures and saves it; mail goes out as a raw message with the provider's thread id beside it.
std::string send_capability_json(const std::string& base_url) {
    return R"({"api": {"baseUrl": ")" + base_url + R"(", "endpoints": {
      "list": {"path": "/messages", "pagination": {"type": "token",
               "requestParam": "pageToken", "responseField": "nextPageToken"}},
      "get": {"path": "/messages/{id}"},
      "attachment": {"path": "/messages/{messageId}/attachments/{attachmentId}"},
      "send": {"path": "/messages/send", "method": "POST",
               "bodyFormat": "rfc2822_raw_base64url",
               "bodyEnvelope": {"raw": "{{rfc2822_base64url}}", "threadId": "{{threadId}}"}},
      "modify": {"path": "/messages/{id}/modify", "method": "POST"}}},
  "actions": {"archive": {"endpoint": "modify", "bodyTemplate": {"removeLabelIds": ["INBOX"]}}},
  "messageIdDomain": "corvanta.test",
  "transformations": {"message": {"entityType": "message", "keyField": "id", "mappings": [
      {"target": "id", "source": "id"}, {"target": "thread_id", "source": "threadId"},
      {"target": "title", "source": "subject"}, {"target": "data.html", "source": "body"},
      {"target": "data.message_id", "source": "messageId"},
      {"target": "attachments", "source": "attachments"}]}},
  "sync": {"sequences": {"list": [
      {"action": "api", "endpoint": "list", "output": ["listed"]},
      {"action": "api", "endpoint": "get", "iterate": true, "input": ["listed"],
       "params": {"id": "{{item.id}}"}, "output": ["detail"]},
      {"action": "transform", "transformation": "message", "input": ["detail"],
       "output": ["record"]},
      {"action": "inline_images", "endpoint": "attachment", "input": ["record"],
       "output": ["embedded"]},
      {"action": "save", "input": ["embedded"]}]},
    "strategies": [{"name": "full", "type": "initial", "priority": 1, "triggers": ["connect"],
                    "sequence": "list"}]}})";
}

// What the send endpoint received, as the provider would read it.
struct ReceivedSend {
    Value envelope;  // the JSON body without "raw"
    std::string raw;
    mime::ParsedPart parsed;
};

class EngineSendTest : public testutil::HandleFixture {
  protected:
    void SetUp() override {
        HandleFixture::SetUp();
        const auto blob =
            provider_http::seal_token_blob(key, Value::object({{"accessToken", "tok-k1"}}));
        ASSERT_TRUE(blob.has_value());
        side_exec(
            "INSERT INTO source (id, slug) VALUES ('src-1', 'mail');"
            "INSERT INTO capability (id, slug) VALUES ('cap-email', 'email');"
            "INSERT INTO source_capability (id, source_id, capability_id, configuration)"
            " VALUES ('sc-1', 'src-1', 'cap-email', '" +
            send_capability_json(server.base_url()) +
            "');"
            "INSERT INTO connection (id, source_id, name, status, tokens) VALUES ('k1', 'src-1',"
            " 'ann@example.com', 'active', '" +
            *blob + "')");
        Channel channel;
        channel.id = "ch-1";
        channel.connection_id = "k1";
        channel.capability = "email";
        channel.name = "ann@example.com";
        channel.external_id = "INBOX";
        ASSERT_TRUE(handle->upsert_channel(channel).has_value());

        server.set_accepted_token("tok-k1");
        // The provider reads every raw message it is given and refuses what it cannot parse.
        server.on("POST", "/messages/send", [this](const fake::FakeRequest& request) {
            auto body = json::parse(request.body);
            json::Object* members = body ? body->if_object() : nullptr;
            const Value* raw = members != nullptr ? members->find("raw") : nullptr;
            if (raw == nullptr || raw->if_string() == nullptr) {
                return fake::FakeResponse::status(400);
            }
            auto bytes = base64::decode_url(*raw->if_string());
            if (!bytes) {
                return fake::FakeResponse::status(400);
            }
            ReceivedSend received;
            received.raw.assign(bytes->begin(), bytes->end());
            auto parsed = mime::parse_mime(received.raw);
            if (!parsed) {
                return fake::FakeResponse::status(400);
            }
            received.parsed = std::move(*parsed);
            members->erase("raw");
            received.envelope = std::move(*body);
            std::lock_guard lock(mu);
            sends.push_back(std::move(received));
            return fake::FakeResponse::json(Value::object(
                {{"id", "sent-" + std::to_string(sends.size())}, {"threadId", "t1"}}));
        });
        server.on("POST", "/messages/{id}/modify", [](const fake::FakeRequest& request) {
            return fake::FakeResponse::json(Value::object({{"id", request.path_params.at("id")}}));
        });

        provider_sync::ProcessorOptions options;
        options.clock = clock;
        options.http = provider_http::HttpClientOptions{nullptr, true};
        options.config_read.allow_loopback_http = true;
        // The write-back is the real one: no drain services are replaced.
        engine = api::make_provider_sync_engine(handle, key, nullptr, nullptr, nullptr, true,
                                                std::move(options));
    }

    void TearDown() override {
        if (engine) {
            engine->wait_stopped();
        }
    }

    // Due in the order queued, all before anything created at the clock's present.
    void queue(const std::string& id, const std::string& action_type, const Value& payload,
               std::optional<double> created_at = std::nullopt) {
        ActionQueueEntry entry;
        entry.id = id;
        entry.action_type = action_type;
        entry.entity_type = "message";
        entry.connection_id = "k1";
        entry.channel_id = "ch-1";
        entry.payload = *json::write_sorted(payload);
        entry.created_at =
            created_at.value_or(clock->now() - 100 + static_cast<double>(created_++));
        entry.updated_at = entry.created_at;
        ASSERT_TRUE(handle->upsert_action_queue_entry(entry).has_value());
    }

    std::optional<ActionQueueEntry> row(const std::string& id) {
        auto found = handle->find_action_queue_entry(id);
        EXPECT_TRUE(found.has_value());
        return found ? *found : std::nullopt;
    }

    static bool wait_until(const std::function<bool()>& done,
                           std::chrono::milliseconds limit = 20s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // A row that is no longer waiting for its first attempt or being worked on.
    bool settled(const std::string& id) {
        auto found = handle->find_action_queue_entry(id);
        if (!found || !found->has_value()) {
            return found.has_value();
        }
        const ActionQueueEntry& entry = **found;
        return entry.status == "completed" || entry.status == "failed" ||
               (entry.status == "queued" && entry.retries > 0);
    }

    // Asks for a drain that also runs an archive of its own, due after every other row due
    // now, and waits until that has gone: the pass has been through every due row by then.
    void drain_with_marker(const std::string& marker) {
        queue(marker, "archive", Value::object({{"externalId", marker}}), clock->now());
        engine->drain();
        ASSERT_TRUE(wait_until([&] {
            auto found = handle->find_action_queue_entry(marker);
            return found && !found->has_value();
        })) << "the marker "
            << marker << " was not drained";
    }

    std::size_t send_count() const { return server.count("/messages/send"); }
    std::vector<ReceivedSend> received() {
        std::lock_guard lock(mu);
        return sends;
    }

    fake::FakeProviderServer server;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::vector<std::uint8_t> key = std::vector<std::uint8_t>(32, 9);
    std::unique_ptr<ProviderSyncEngine> engine;
    std::mutex mu;
    std::vector<ReceivedSend> sends;  // guarded by mu

  private:
    int created_ = 0;
};

// The picture in a stored HTML text: the bytes of its first data URL of that type.
std::optional<std::string> embedded_image(std::string_view html, std::string_view type) {
    const std::string prefix = "data:" + std::string(type) + ";base64,";
    const std::size_t at = html.find(prefix);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t start = at + prefix.size();
    const std::size_t end = html.find('"', start);
    auto bytes = base64::decode(html.substr(start, end - start));
    if (!bytes) {
        return std::nullopt;
    }
    return std::string(bytes->begin(), bytes->end());
}

const mime::ParsedPart* find_part(const mime::ParsedPart& part, std::string_view type) {
    if (part.content_type == type) {
        return &part;
    }
    for (const mime::ParsedPart& child : part.parts) {
        if (const mime::ParsedPart* found = find_part(child, type)) {
            return found;
        }
    }
    return nullptr;
}

void expect_no_defects(const mime::ParsedPart& part) {
    EXPECT_THAT(part.defects, IsEmpty()) << part.content_type;
    for (const mime::ParsedPart& child : part.parts) {
        expect_no_defects(child);
    }
}

TEST_F(EngineSendTest, AReplyWithAFileAndAnInlinePictureIsSentOnceAndReceipted) {
    if (!mime::mime_parser_available()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    // The message replied to: a chart shown inline through its content id.
    const std::string chart =
        "\x89PNG\r\n\x1a\n\x00\x01\x02"
        "chart\xff"s;
    server.mailbox().add_message(Value::object(
        {{"id", "m1"},
         {"threadId", "t1"},
         {"subject", "Quarterly plan"},
         {"messageId", "<plan-1@provider.test>"},
         {"body", R"(<p>Plan below.</p><img alt="chart" src="cid:chart@provider.test">)"},
         {"attachments", Value::array({Value::object({{"id", "a-chart"},
                                                      {"content_id", "chart@provider.test"},
                                                      {"mime_type", "image/png"},
                                                      {"inline", true},
                                                      {"filename", "chart.png"}})})}}));
    server.mailbox().add_attachment("m1", "a-chart", chart);

    engine->tick();
    ASSERT_TRUE(wait_until([&] {
        auto queued = handle->list_action_queue(ActionQueueFilter{});
        auto stored = handle->list_messages(MessageFilter{});
        return queued && queued->empty() && stored && stored->size() == 1;
    })) << "the first sync did not finish";
    auto listed = handle->list_messages(MessageFilter{});
    ASSERT_TRUE(listed.has_value());
    auto stored = handle->get_message(listed->front().id);  // with its body
    ASSERT_TRUE(stored.has_value());
    const Message& original = *stored;
    EXPECT_EQ(original.key, "ch-1:m1");
    auto data = json::parse(original.data.value_or(""));
    ASSERT_TRUE(data && data->is_object()) << original.data.value_or("(none)");
    const Value* html = data->if_object()->find("html");
    const Value* message_id = data->if_object()->find("message_id");
    ASSERT_TRUE(html != nullptr && html->is_string() && message_id != nullptr &&
                message_id->is_string());
    ASSERT_EQ(embedded_image(*html->if_string(), "image/png"), chart) << *html->if_string();

    // The user replies, quoting the stored message, with a file attached.
    const std::string report = "%PDF-1.4\n\x00\x01\xfe\xff report"s;
    const std::string references = "<root-0@provider.test> " + *message_id->if_string();
    queue("send-1", "send",
          Value::object({{"recipients", Value::array({"Bob Example <bob@example.org>"})},
                         {"subject", "Re: Quarterly plan"},
                         {"isHtml", true},
                         {"body", "<p>Numbers attached.</p><blockquote>" + *html->if_string() +
                                      "</blockquote>"},
                         {"inReplyTo", *message_id->if_string()},
                         {"references", references},
                         {"threadId", "t1"},
                         {"threadingIntent", "providerRequired"},
                         {"attachments",
                          Value::array({Value::object({{"filename", "report.pdf"},
                                                       {"mimeType", "application/pdf"},
                                                       {"data", base64::encode(report)}})})}}));
    engine->drain();
    ASSERT_TRUE(wait_until([&] { return settled("send-1"); }));

    // On the provider's side.
    ASSERT_EQ(send_count(), 1U);
    const std::vector<ReceivedSend> got = received();
    ASSERT_EQ(got.size(), 1U);
    EXPECT_EQ(*json::write_sorted(got[0].envelope), R"({"threadId":"t1"})");
    const mime::ParsedPart& mail = got[0].parsed;
    expect_no_defects(mail);
    EXPECT_EQ(mail.header("From"), "ann@example.com");  // the connection's name
    EXPECT_EQ(mail.header("To"), "Bob Example <bob@example.org>");
    EXPECT_EQ(mail.header("Subject"), "Re: Quarterly plan");
    EXPECT_EQ(mail.all("In-Reply-To"), std::vector<std::string>{"<plan-1@provider.test>"});
    EXPECT_EQ(mail.all("References"), std::vector<std::string>{references});
    EXPECT_EQ(mail.header("Date"), "Tue, 14 Nov 2023 22:13:20 +0000");  // the engine's clock
    const std::string id = mail.header("Message-ID").value_or("");
    EXPECT_TRUE(id.size() == 48 && id.starts_with('<') && id.ends_with("@corvanta.test>") &&
                id.find_first_not_of("0123456789abcdef", 1) == 33)
        << id;
    ASSERT_EQ(mail.content_type, "multipart/mixed");
    ASSERT_EQ(mail.parts.size(), 2U);
    const mime::ParsedPart& text = mail.parts[0];
    ASSERT_EQ(text.content_type, "multipart/alternative");
    ASSERT_EQ(text.parts.size(), 2U);
    EXPECT_EQ(text.parts[0].content_type, "text/plain");
    EXPECT_THAT(text.parts[0].payload, ::testing::HasSubstr("Numbers attached."));
    EXPECT_EQ(text.parts[1].content_type, "text/html");
    // The quoted picture arrives inside the HTML, byte for byte.
    EXPECT_EQ(embedded_image(text.parts[1].payload, "image/png"), chart) << text.parts[1].payload;
    EXPECT_THAT(text.parts[1].payload, ::testing::Not(::testing::HasSubstr("cid:")));
    const mime::ParsedPart& file = mail.parts[1];
    EXPECT_EQ(file.content_type, "application/pdf");
    EXPECT_EQ(file.filename, "report.pdf");
    EXPECT_EQ(file.header("Content-Disposition").value_or("").substr(0, 10), "attachment");
    EXPECT_EQ(file.payload, report);
    EXPECT_EQ(find_part(mail, "image/png"), nullptr);  // not sent twice as a file

    // The row holds the receipt in place of the message.
    const auto receipted = row("send-1");
    ASSERT_TRUE(receipted.has_value());
    EXPECT_EQ(receipted->status, "completed");
    EXPECT_EQ(receipted->payload,
              R"({"hadInReplyTo":true,"hadReferences":true,"providerMessageId":"sent-1",)"
              R"("receiptVersion":1,"requestedThreadId":"t1","returnedThreadId":"t1",)"
              R"("threadingStatus":"matched"})");
    EXPECT_EQ(receipted->retries, 0);
    EXPECT_EQ(receipted->last_error, std::nullopt);
    EXPECT_EQ(receipted->error_class, std::nullopt);
    EXPECT_EQ(receipted->updated_at, kStart);

    // Later drains leave it alone: nothing is sent again and the receipt stays as it was.
    drain_with_marker("later-1");
    clock->advance(3600);
    drain_with_marker("later-2");
    EXPECT_EQ(send_count(), 1U);
    EXPECT_EQ(row("send-1"), receipted);
}

// One send per row, each answered as scripted, all in one drain; then the clock passes the
// first back-off and every row that was put back is tried exactly once more.
TEST_F(EngineSendTest, FailedSendsSettleAsTheDrainClassifiesThem) {
    struct Case {
        const char* id;
        fake::FakeResponse reply;
        // "status|retries|error_class|last_error|scheduled_for - now"
        std::string settled;
    };
    // The provider's body is not repeated in the error text.
    const std::string refused = "the provider refused the request";
    const std::vector<Case> cases = {
        {"a-400", fake::FakeResponse::text("bad message", 400),
         "failed|1|permanent|request failed (400): " + refused + "|"},
        {"b-404", fake::FakeResponse::status(404),
         "failed|1|permanent|request failed (404): " + refused + "|"},
        {"c-403", fake::forbidden_text("not allowed"),
         "failed|1|permanent|request failed (403): " + refused + "|"},
        {"d-408", fake::FakeResponse::status(408),
         "queued|1|transient|request failed (408): " + refused + "|60"},
        {"e-429", fake::rate_limited("5"), "queued|1|transient|rate limited|60"},
        {"f-500", fake::FakeResponse::text("boom", 500),
         "queued|1|transient|request failed (500): " + refused + "|60"},
        {"g-503", fake::FakeResponse::status(503),
         "queued|1|transient|request failed (503): " + refused + "|60"},
        {"h-504", fake::FakeResponse::status(504),
         "queued|1|transient|request failed (504): " + refused + "|60"},
        {"i-no-answer", fake::FakeResponse::no_answer(),
         "queued|1|transient|Server returned nothing (no headers, no data)|60"},
    };
    std::vector<fake::FakeResponse> replies;
    for (const Case& c : cases) {
        queue(c.id, "send",
              Value::object({{"recipients", Value::array({"bob@example.org"})},
                             {"subject", std::string("about ") + c.id},
                             {"body", "hello"}}));
        replies.push_back(c.reply);
    }
    server.script("/messages/send", replies);

    engine->drain();
    ASSERT_TRUE(wait_until([&] {
        return std::ranges::all_of(cases, [&](const Case& c) { return settled(c.id); });
    })) << "not every send settled";
    // Each went out once.
    EXPECT_EQ(send_count(), cases.size());

    const auto row_text = [&](const std::string& id) {
        const auto entry = row(id);
        if (!entry) {
            return std::string("(gone)");
        }
        std::string scheduled;
        if (entry->scheduled_for) {
            scheduled = std::to_string(static_cast<int>(*entry->scheduled_for - clock->now()));
        }
        return entry->status + "|" + std::to_string(entry->retries) + "|" +
               entry->error_class.value_or("") + "|" + entry->last_error.value_or("") + "|" +
               scheduled;
    };
    for (const Case& c : cases) {
        EXPECT_EQ(row_text(c.id), c.settled) << c.id;
    }

    // Before the back-off has run out nothing is sent again.
    drain_with_marker("marker-1");
    EXPECT_EQ(send_count(), cases.size());

    // After it, each row put back is sent once more (now accepted); dead letters stay.
    clock->advance(60);
    drain_with_marker("marker-2");
    std::size_t retried = 0;
    for (const Case& c : cases) {
        const auto entry = row(c.id);
        ASSERT_TRUE(entry.has_value()) << c.id;
        if (std::string_view(c.settled).starts_with("queued")) {
            ++retried;
            EXPECT_EQ(entry->status, "completed") << c.id;
            EXPECT_EQ(entry->retries, 1) << c.id;
            EXPECT_THAT(entry->payload,
                        ::testing::HasSubstr(R"("threadingStatus":"not_applicable")"))
                << c.id;
        } else {
            EXPECT_EQ(entry->status, "failed") << c.id;
        }
    }
    EXPECT_EQ(send_count(), cases.size() + retried);
}

// The Message-ID line of a raw message as a send request carried it; empty when there is none.
std::string sent_message_id(const fake::FakeRequest& request) {
    auto body = json::parse(request.body);
    const json::Object* members = body ? body->if_object() : nullptr;
    const Value* raw = members != nullptr ? members->find("raw") : nullptr;
    if (raw == nullptr || raw->if_string() == nullptr) {
        return {};
    }
    auto bytes = base64::decode_url(*raw->if_string());
    if (!bytes) {
        return {};
    }
    const std::string text(bytes->begin(), bytes->end());
    const std::string name = "\r\nMessage-ID: ";
    const std::size_t at = text.find(name);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t start = at + name.size();
    return text.substr(start, text.find("\r\n", start) - start);
}

// A message of the provider's sent mail, as its detail reads it; by default from the account's
// own address (the connection's name).
Value sent_copy(const std::string& id, const std::string& message_id,
                const std::string& from = "Ann <Ann@Example.com>") {
    return Value::object(
        {{"id", id},
         {"threadId", "t-" + id},
         {"labelIds", Value::array({"SENT"})},
         {"payload",
          Value::object(
              {{"headers", Value::array({Value::object({{"name", "From"}, {"value", from}}),
                                         Value::object({{"name", "Message-Id"},
                                                        {"value", message_id}})})}})}});
}

// A provider that keeps every message it is sent in its mailbox, as sent mail, before it answers
// (or, as scripted, drops the answer).
class LostAnswerTest : public EngineSendTest {
  protected:
    void SetUp() override {
        EngineSendTest::SetUp();
        server.on("POST", "/messages/send", [this](const fake::FakeRequest& request) {
            const std::string id = "sent-" + std::to_string(++stored_);
            server.mailbox().add_message(sent_copy(id, sent_message_id(request)));
            std::lock_guard lock(mu);
            if (drop_answers_ > 0) {
                --drop_answers_;
                return fake::FakeResponse::no_answer();
            }
            return fake::FakeResponse::json(Value::object({{"id", id}, {"threadId", "t-" + id}}));
        });
    }

    std::vector<std::string> attempt_message_ids() const {
        std::vector<std::string> out;
        for (const fake::FakeRequest& request : server.requests_to("/messages/send")) {
            out.push_back(sent_message_id(request));
        }
        return out;
    }

    std::atomic<int> stored_{0};
    int drop_answers_ = 0;  // guarded by mu
};

// The provider stored the message, then its answer was lost: the retry finds the copy in the
// sent mail and settles the send with it, so the mailbox holds exactly one copy.
TEST_F(LostAnswerTest, AnAnswerLostAfterTheProviderStoredTheMessageSendsNoSecondCopy) {
    {
        std::lock_guard lock(mu);
        drop_answers_ = 1;
    }
    queue("send-1", "send",
          Value::object({{"recipients", Value::array({"bob@example.org"})},
                         {"subject", "once"},
                         {"body", "hello"}}));
    engine->drain();
    ASSERT_TRUE(wait_until([&] { return settled("send-1"); }));
    auto first = row("send-1");
    ASSERT_TRUE(first.has_value());
    ASSERT_EQ(first->status, "queued");
    ASSERT_EQ(send_count(), 1U);
    // The id the first attempt sent is the one the stored payload keeps.
    const std::string message_id = attempt_message_ids().front();
    ASSERT_FALSE(message_id.empty());
    auto payload = json::parse(first->payload);
    ASSERT_TRUE(payload && payload->is_object());
    const Value* kept = payload->if_object()->find("messageId");
    ASSERT_TRUE(kept != nullptr && kept->is_string());
    EXPECT_EQ(*kept->if_string(), message_id);

    clock->advance(60);
    drain_with_marker("after-back-off");
    EXPECT_EQ(send_count(), 1U);
    EXPECT_EQ(stored_.load(), 1);
    const auto done = row("send-1");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, "completed");
    EXPECT_THAT(done->payload, ::testing::HasSubstr(R"("providerMessageId":"sent-1")"));

    // Later drains leave it alone.
    clock->advance(3600);
    drain_with_marker("later");
    EXPECT_EQ(send_count(), 1U);
}

// Attempts the provider refused (nothing stored) send the same message each time: one
// Message-ID over every attempt, and each retry looked in the sent mail first.
TEST_F(LostAnswerTest, EveryAttemptOfASendCarriesTheSameMessageId) {
    server.script("/messages/send",
                  {fake::FakeResponse::status(503), fake::FakeResponse::text("boom", 500)});
    queue("send-2", "send",
          Value::object({{"recipients", Value::array({"bob@example.org"})},
                         {"subject", "same id"},
                         {"body", "hello"}}));
    engine->drain();
    ASSERT_TRUE(wait_until([&] { return settled("send-2"); }));
    EXPECT_EQ(server.count("/messages"), 0U);  // a first attempt has nothing to look for
    clock->advance(60);
    drain_with_marker("second");
    clock->advance(120);
    drain_with_marker("third");

    const auto done = row("send-2");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, "completed");
    const std::vector<std::string> ids = attempt_message_ids();
    ASSERT_EQ(ids.size(), 3U);
    EXPECT_FALSE(ids[0].empty());
    EXPECT_EQ(ids[1], ids[0]);
    EXPECT_EQ(ids[2], ids[0]);
    EXPECT_EQ(stored_.load(), 1);
    const std::vector<fake::FakeRequest> lookups = server.requests_to("/messages");
    ASSERT_EQ(lookups.size(), 2U);
    const std::string bare = ids[0].substr(1, ids[0].size() - 2);
    EXPECT_EQ(lookups[0].query.at("q"), "rfc822msgid:" + bare);
    EXPECT_EQ(lookups[0].query.at("labelIds"), "SENT");
}

// The application was killed while the provider held the send: the entry stays "processing".
// Once the claim is stale the drain puts it back, finds the copy the provider kept and sends
// nothing.
TEST_F(LostAnswerTest, ASendLeftProcessingByARestartIsSettledFromTheSentMail) {
    const std::string message_id = "<kept-1@corvanta.test>";
    server.mailbox().add_message(sent_copy("other-1", "<other@corvanta.test>"));
    // The same Message-ID on mail of another sender (one that copied it) is not the copy; nor
    // is a From without an address.
    server.mailbox().add_message(
        sent_copy("foreign-1", message_id, "Mallory <ann@example.com.evil.test>"));
    server.mailbox().add_message(sent_copy("nameless-1", message_id, "Ann"));
    server.mailbox().add_message(sent_copy("kept-1", message_id));
    ActionQueueEntry entry;
    entry.id = "send-3";
    entry.action_type = "send";
    entry.entity_type = "message";
    entry.connection_id = "k1";
    entry.channel_id = "ch-1";
    entry.status = "processing";
    entry.payload =
        *json::write_sorted(Value::object({{"recipients", Value::array({"bob@example.org"})},
                                           {"subject", "before the restart"},
                                           {"body", "hello"},
                                           {"messageId", message_id}}));
    entry.created_at = clock->now() - 400;
    entry.updated_at = clock->now() - 301;
    ASSERT_TRUE(handle->upsert_action_queue_entry(entry).has_value());

    drain_with_marker("after-restart");
    EXPECT_EQ(send_count(), 0U);
    const auto done = row("send-3");
    ASSERT_TRUE(done.has_value());
    EXPECT_EQ(done->status, "completed");
    EXPECT_THAT(done->payload, ::testing::HasSubstr(R"("providerMessageId":"kept-1")"));
    // The detail of each listed message was read until the copy was found.
    EXPECT_EQ(server.count("/messages/other-1"), 1U);
    EXPECT_EQ(server.count("/messages/foreign-1"), 1U);
    EXPECT_EQ(server.count("/messages/kept-1"), 1U);
}

// A sign-out must not wait for the provider: stop returns while the engine's request is in
// flight, and the separate wait returns once that entry has been finished and settled.
TEST_F(EngineSendTest, StopReturnsDuringARequestAndTheWaitEndsWithTheEntry) {
    std::latch arrived(1);
    std::latch release(1);
    server.on("POST", "/messages/{id}/modify", [&](const fake::FakeRequest& request) {
        arrived.count_down();
        release.wait();
        return fake::FakeResponse::json(Value::object({{"id", request.path_params.at("id")}}));
    });
    queue("a-1", "archive", Value::object({{"externalId", "m-1"}}));
    engine->drain();
    arrived.wait();

    auto stopping = std::async(std::launch::async, [&] { engine->stop(); });
    // The request stays blocked until released below, so only a stop that does not wait for it
    // gets here in time.
    const bool prompt = stopping.wait_for(20s) == std::future_status::ready;
    EXPECT_TRUE(prompt) << "stop waited for the request in flight";
    auto waiting = std::async(std::launch::async, [&] { engine->wait_stopped(); });
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    release.count_down();
    waiting.get();
    stopping.get();
    // The entry in flight was finished and settled; nothing else was taken.
    EXPECT_FALSE(row("a-1").has_value());
    EXPECT_EQ(server.count("/messages/m-1/modify"), 1U);
}

}  // namespace
}  // namespace corvanta_core
