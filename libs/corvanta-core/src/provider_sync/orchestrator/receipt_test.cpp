// The send receipt: threading status by body format, reply headers and the provider's answer.

#include "provider_sync/orchestrator/receipt.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::provider_sync::orchestrator {
namespace {

namespace json = corvanta_base::json;
namespace pc = provider_config;

pc::CapabilityConfig config_with_send(const std::string& send_endpoint) {
    auto config = pc::CapabilityConfig::deserialize(
        R"({"api": {"baseUrl": "https://api.example.test", "endpoints": {)" + send_endpoint +
        "}}}");
    EXPECT_TRUE(config.has_value()) << config.error().display();
    return config.value_or(pc::CapabilityConfig{});
}

std::string status_of(const SendReceipt& receipt) {
    const json::Value parsed = json::parse(receipt.payload).value();
    return *parsed.if_object()->find("threadingStatus")->if_string();
}

TEST(SendReceiptTest, ThreadingStatusTable) {
    const std::string raw = R"("send": {"path": "/send", "bodyFormat": "rfc2822_raw_base64url"})";
    const std::string graph = R"("send": {"path": "/send", "bodyFormat": "graph_send_mail"})";
    const std::string bare = R"("send": {"path": "/send"})";
    const std::string reply = R"("inReplyTo": "<a@x>", "threadId": "t-1")";
    struct Case {
        const char* name;
        std::string endpoint;
        std::string payload;
        std::string response;
        const char* status;
        bool unconfirmed;
    };
    const std::vector<Case> cases = {
        {"new message", raw, R"({"threadId": "t-1"})", R"({"threadId": "t-2"})", "not_applicable",
         false},
        {"empty reply header", raw, R"({"inReplyTo": "", "threadId": "t-1"})", "{}",
         "not_applicable", false},
        {"graph send", graph, "{" + reply + "}", R"({"threadId": "t-2"})", "unverified", false},
        {"no body format", bare, "{" + reply + "}", "{}", "unverified", false},
        {"no send endpoint", "", "{" + reply + "}", "{}", "unverified", false},
        {"headers only", raw, "{" + reply + R"(, "threadingIntent": "headersOnly"})",
         R"({"threadId": "t-2"})", "headers_only", false},
        {"no requested thread", raw, R"({"inReplyTo": "<a@x>", "threadId": ""})",
         R"({"threadId": "t-1"})", "missing_request", true},
        {"no returned thread", raw, "{" + reply + "}", R"({"id": "m-1"})", "missing_response",
         true},
        {"matched", raw, "{" + reply + "}", R"({"threadId": "t-1"})", "matched", false},
        {"mismatch", raw, "{" + reply + "}", R"({"threadId": "T-1"})", "mismatch", true},
        {"unreadable payload", raw, "not json", R"({"threadId": "t-1"})", "not_applicable", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SendReceipt receipt = build_send_receipt(c.payload, config_with_send(c.endpoint),
                                                       json::parse(c.response).value());
        EXPECT_EQ(status_of(receipt), c.status);
        EXPECT_EQ(receipt.unconfirmed, c.unconfirmed);
    }
}

TEST(SendReceiptTest, MembersInNameOrderWithNullsForWhatIsMissing) {
    const SendReceipt receipt =
        build_send_receipt(R"({"references": "<r@x>", "threadId": 7})", config_with_send(""),
                           json::Value::object({{"id", 42}}));
    EXPECT_EQ(receipt.payload,
              R"({"hadInReplyTo":false,"hadReferences":true,"providerMessageId":null,)"
              R"("receiptVersion":1,"requestedThreadId":null,"returnedThreadId":null,)"
              R"("threadingStatus":"not_applicable"})");
}

}  // namespace
}  // namespace corvanta_core::provider_sync::orchestrator
