/*
 * Runs execute_action and its template and payload helpers, first against an in-memory client that
 * records requests, then over HTTP against a fake provider server. Most tests are tables: a JSON
 * configuration and a queue entry go in, and the recorded request or the error text is flattened
 * into one string and compared with the expected one. Mail tests go a step further and decode the
 * raw message out of the recorded body to read its headers and parts. A fresh client or server is
 * made for a table row wherever calls are counted, so one row cannot disturb the next. Tests that
 * parse a full message are skipped where python3 is not available.
 */
#include "provider_sync/action/action.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "provider_sync/action/mail_builder.hpp"
#include "provider_sync/action/mime_parse_testutil.hpp"
#include "provider_sync/http/clients.hpp"
#include "provider_sync/http/fake_provider_server_testutil.hpp"
#include "provider_sync/http/fake_timer_testutil.hpp"

namespace corvanta_core::provider_action {
namespace {

namespace json = corvanta_base::json;
using corvanta_base::rfc3339::UnixTime;
using json::Value;
using provider_config::CapabilityConfig;
using provider_config::EndpointConfig;
using provider_config::ProviderError;
using provider_config::ProviderErrorKind;
using provider_http::PathParams;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;

// 1700000000 seconds after the epoch is 14 November 2023, 22:13:20 UTC. The Date header expected
// in SendBuildsTheRawMessage is derived from it, so the two change together.
constexpr UnixTime kNow{1700000000, 0};

// Bad JSON in a test is recorded as a failure with the offending text, and a default value is
// returned so that the helper itself does not read an empty result. Callers that dereference
// if_object() must pass the text of an object.
Value parse(std::string_view text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v) {
        return Value();
    }
    return std::move(*v);
}

// Members are written in the value's own order, so the expected strings pin the member order as
// well as the content. A value that cannot be written becomes "?", which matches no expected text
// and shows up as a plain mismatch.
std::string write(const Value& v) {
    return json::write_ordered(v).value_or("?");
}

CapabilityConfig config_from(std::string_view text) {
    auto c = CapabilityConfig::deserialize(text, provider_config::ReadOptions{true});
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().display());
    return c ? std::move(*c) : CapabilityConfig{};
}

// The remaining fields keep their defaults because execution reads just the type and the payload.
// The payload is passed as text and not parsed here, which lets tests hand in broken JSON.
ActionQueueEntry entry(std::string type, std::string payload) {
    ActionQueueEntry e;
    e.id = "q1";
    e.action_type = std::move(type);
    e.payload = std::move(payload);
    return e;
}

// A client that records each request and answers with a set reply.
class RecordingClient final : public provider_http::ProviderRequests {
  public:
    // Holds copies, not references: the parameters and body are built during the execution and may
    // be gone by the time a test looks at them.
    struct Call {
        std::string path;
        std::string method;
        PathParams params;
        std::optional<Value> body;
    };

    // Returned for each request, however many are made. Tests that need a failure assign an
    // std::unexpected before calling execute_action.
    std::expected<Value, ProviderError> reply = Value::object({{"ok", true}});
    // Mutable because the ProviderRequests methods are const and execute_action takes the client
    // by const reference, yet each call has to be recorded. There is no locking, so a client
    // belongs to one thread.
    mutable std::vector<Call> calls;

    // Actions do not read pages. If one did, it would not be recorded, and the test would see a
    // provider error reading "not used".
    [[nodiscard]] std::expected<provider_http::ProviderPage, ProviderError> fetch_page(
        const EndpointConfig& /*endpoint*/,
        const std::optional<std::string>& /*page_token*/) const override {
        return std::unexpected(ProviderError{{ProviderErrorKind::Other, "not used", {}}});
    }
    // Forwards with an empty body so that both request methods end up in the same list; a request
    // without a body is then recognisable by "none" in only_call.
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json(
        const EndpointConfig& endpoint, const PathParams& params) const override {
        return fetch_json_with_body(endpoint, params, std::nullopt);
    }
    [[nodiscard]] std::expected<Value, ProviderError> fetch_json_with_body(
        const EndpointConfig& endpoint, const PathParams& params,
        const std::optional<Value>& body) const override {
        // An endpoint that configures no method is recorded with an empty one, so a default chosen
        // further down in a real client is not visible here.
        calls.push_back({endpoint.path, endpoint.method.value_or(""), params, body});
        return reply;
    }

    // "<path>|<k>=<v>,...|<body or none>" of the only call.
    [[nodiscard]] std::string only_call() const {
        // Any count but one gives a text such as "0 calls" or "2 calls". That equals no expected
        // outcome, so the comparison fails with the count in its message, and front() is not
        // reached on an empty list.
        if (calls.size() != 1) {
            return std::to_string(calls.size()) + " calls";
        }
        // The path is the endpoint's pattern with its placeholder still in it, since filling it in
        // is the real client's work. For example, "trash" with pathParams.id "p1" reads
        // "/messages/{id}/trash|id=p1|none".
        const Call& c = calls.front();
        std::string params;
        for (const auto& [k, v] : c.params) {
            params += (params.empty() ? "" : ",") + k + "=" + v;
        }
        return c.path + "|" + params + "|" + (c.body ? write(*c.body) : "none");
    }
};

// Tests pass the execute_action call itself as the first argument and the client as the second.
// That works whatever order the arguments are evaluated in, because the client is taken by
// reference and its calls are read only in this body, after the execution has finished.
std::string outcome(const std::expected<Value, ActionError>& result,
                    const RecordingClient& client) {
    if (!result) {
        return "error: " + result.error().display();
    }
    return client.only_call();
}

// Each action stands for one branch of the dispatch: "both" has a static body and a template,
// "ghost" names an endpoint that is not in the api block, "mapped_missing" a transformation that
// is not there. There is deliberately no "unfavorite", which the "unstar" row relies on. The send
// endpoint has no body format, so the mail tests using this configuration get the default raw
// message.
constexpr const char* kConfig = R"({
  "api": {"baseUrl": "https://api.example.com", "endpoints": {
    "modify": {"path": "/messages/{id}/modify", "method": "POST"},
    "trash": {"path": "/messages/{id}/trash"},
    "send": {"path": "/messages/send"},
    "drafts_create": {"path": "/drafts"}}},
  "actions": {
    "archive": {"endpoint": "modify", "body": {"removeLabelIds": ["INBOX"], "note": "{{externalId}}"}},
    "both": {"endpoint": "modify", "body": {"static": "{{x}}"}, "bodyTemplate": {"t": "{{x}}"}},
    "favorite": {"endpoint": "modify", "bodyTemplate":
        {"who": "{{externalId}}", "count": "{{n}}", "missing": "{{nope}}", "addLabelIds": ["STARRED", "{{nope}}"]}},
    "trash": {"endpoint": "trash"},
    "mapped": {"endpoint": "modify", "transform": "out"},
    "mapped_none": {"endpoint": "modify", "transform": "nothing"},
    "mapped_missing": {"endpoint": "modify", "transform": "absent"},
    "mapped_bad": {"endpoint": "modify", "transform": "bad"},
    "graphql": {"endpoint": "modify", "adapter": "graphql"},
    "http_adapter": {"endpoint": "trash", "adapter": "http"},
    "no_endpoint": {"name": "No endpoint"},
    "ghost": {"endpoint": "nowhere"}},
  "transformations": {
    "out": {"mappings": [{"target": "title", "source": "name"}, {"target": "ref", "value": "{{externalId}}"}]},
    "nothing": {"mappings": []},
    "bad": {"mappings": [{"target": "x", "source": "externalId", "extractor": "no_such_extractor"}]}},
  "messageIdDomain": "mail.example.com"
})";

// ---- Templates and path parameters -----------------------------------------------------------

TEST(ActionTemplates, RenderTable) {
    // Copies the object out, as the parsed value is a temporary that ends with this statement.
    // Member "obj" has "z" before "a" on purpose, so that the rows can tell a kept order from a
    // sorted one.
    const json::Object vars = *parse(R"({"n": 7, "s": "text", "b": true, "nul": null,
                                         "arr": [1, "two"], "obj": {"z": 1, "a": "x"}})")
                                   .if_object();
    struct Case {
        const char* template_json;
        const char* rendered;
    };
    // The two "obj" renderings differ in order: embedded in text it comes out sorted,
    // {"a":"x","z":1}, while as a whole placeholder it is inserted untouched, {"z":1,"a":"x"},
    // even inside an object whose own members are sorted. "{{n}}}" is not exactly one placeholder
    // because of the extra brace, so it gives the text "7}" and not the number 7. Spaces or a dash
    // inside the braces are not a name, and such text stays as it is. An object left without
    // members stays as {} in its array.
    const std::vector<Case> cases = {
        {R"("{{n}}")", "7"},
        {R"("x{{n}}")", R"("x7")"},
        {R"("{{missing}}")", R"("")"},
        {R"("{{nul}}")", "null"},
        {R"("a{{nul}}b")", R"("ab")"},
        {R"("{{arr}}")", R"([1,"two"])"},
        {R"("a{{arr}}")", R"("a[1,\"two\"]")"},
        {R"("v={{obj}}")", R"("v={\"a\":\"x\",\"z\":1}")"},
        {R"("{{b}}{{n}}")", R"("true7")"},
        {R"("{{s}} and {{missing}}.")", R"("text and .")"},
        {R"("{{ n }} {{a-b}} {n}")", R"("{{ n }} {{a-b}} {n}")"},
        {R"("{{n}}}")", R"("7}")"},
        {R"("no placeholder")", R"("no placeholder")"},
        {R"(["{{missing}}", "{{n}}", null, 1.5])", R"(["",7,null,1.5])"},
        {R"({"keep": "{{s}}", "gone": "{{missing}}", "null": "{{nul}}", "lit": null, "z": 0, "a": false})",
         R"({"a":false,"keep":"text","z":0})"},
        {R"({"z": {"y": "{{n}}", "b": [{"q": "{{missing}}"}]}, "a": "{{obj}}"})",
         R"({"a":{"z":1,"a":"x"},"z":{"b":[{}],"y":7}})"},
        {"42", "42"},
        {"true", "true"},
        {"null", "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.template_json);
        // Comparing the written JSON also checks the type: the number 7 and the text "7" give
        // different strings.
        EXPECT_EQ(write(render_template(parse(c.template_json), vars)), c.rendered);
    }
}

TEST(ActionTemplates, PathParameters) {
    struct Case {
        const char* payload;
        const char* params;
    };
    // In the second row "m1" is entered as "id" first and then replaced by "p1", while the number
    // 5 is left out, not turned into text. A numeric externalId gives no "id" at all, and a
    // pathParams that is an array is ignored without an error.
    const std::vector<Case> cases = {
        {R"({"externalId": "m1"})", "id=m1"},
        {R"({"externalId": "m1", "pathParams": {"id": "p1", "n": 5, "label": "L"}})",
         "id=p1,label=L"},
        {R"({"externalId": 12, "pathParams": {"userId": "me"}})", "userId=me"},
        {R"({"pathParams": ["id"]})", ""},
        {R"({})", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload);
        std::string got;
        for (const auto& [k, v] : action_path_params(*parse(c.payload).if_object())) {
            got += (got.empty() ? "" : ",") + k + "=" + v;
        }
        EXPECT_EQ(got, c.params);
    }
    // The nested ["c"] is skipped as a whole, not flattened, and in the next check a bare text is
    // not taken as a list of one.
    EXPECT_THAT(
        payload_string_list(*parse(R"({"r": ["a", 1, null, "b", ["c"]]})").if_object(), "r"),
        ElementsAre("a", "b"));
    EXPECT_THAT(payload_string_list(*parse(R"({"r": "a"})").if_object(), "r"), IsEmpty());
}

// ---- Configured actions ----------------------------------------------------------------------

TEST(ConfiguredActions, DispatchBodiesAndErrors) {
    const CapabilityConfig config = config_from(kConfig);
    struct Case {
        const char* type;
        const char* payload;
        // Either "error: " plus the display text, or only_call's "path|parameters|body". The
        // prefix also decides below whether the client must have stayed untouched.
        const char* outcome;
    };
    // A static body is sent with its placeholders unfilled and wins over a template, as "archive"
    // and "both" show. "star" and "unstar" are looked up as "favorite" and "unfavorite", and the
    // error names the looked-up action. A transformation reads its sources from the payload's
    // "entity" object when there is one (title "N"), otherwise from the payload itself (title
    // "W"), while its value templates are filled from the payload. Empty mappings give no body,
    // not an empty object. The payload is checked before the action name, so "nonexistent" with
    // "[]" reports the payload.
    const std::vector<Case> cases = {
        {"archive", R"({"externalId": "m1"})",
         R"(/messages/{id}/modify|id=m1|{"note":"{{externalId}}","removeLabelIds":["INBOX"]})"},
        {"both", R"({"externalId": "m1", "x": "X"})",
         R"(/messages/{id}/modify|id=m1|{"static":"{{x}}"})"},
        {"star", R"({"externalId": "m1", "n": 7})",
         R"(/messages/{id}/modify|id=m1|{"addLabelIds":["STARRED",""],"count":7,"who":"m1"})"},
        {"favorite", R"({"externalId": "m1"})",
         R"(/messages/{id}/modify|id=m1|{"addLabelIds":["STARRED",""],"who":"m1"})"},
        {"unstar", R"({"externalId": "m1"})", "error: no action 'unfavorite' in capability config"},
        {"trash", R"({"externalId": "m1", "pathParams": {"id": "p1", "n": 5}})",
         "/messages/{id}/trash|id=p1|none"},
        {"http_adapter", R"({"externalId": "m1"})", "/messages/{id}/trash|id=m1|none"},
        {"mapped", R"({"externalId": "m1", "entity": {"name": "N"}, "name": "W"})",
         R"(/messages/{id}/modify|id=m1|{"ref":"m1","title":"N"})"},
        {"mapped", R"({"externalId": "m1", "name": "W"})",
         R"(/messages/{id}/modify|id=m1|{"ref":"m1","title":"W"})"},
        {"mapped_none", R"({"externalId": "m1"})", "/messages/{id}/modify|id=m1|none"},
        {"mapped_missing", "{}", "error: no transformation 'absent' in capability config"},
        {"mapped_bad", R"({"externalId": "m1"})",
         "error: outbound transform failed: Unknown extractor: no_such_extractor"},
        {"graphql", "{}", "error: action 'adapter 'graphql'' not yet supported in the core"},
        {"no_endpoint", "{}",
         "error: no endpoint '(none on action 'no_endpoint')' in capability config"},
        {"ghost", "{}", "error: no endpoint 'nowhere' in capability config"},
        {"archive", "[1]", "error: invalid action payload: expected a JSON object, found an array"},
        {"archive", "null", "error: invalid action payload: expected a JSON object, found null"},
        {"send", "[]", "error: invalid action payload: expected a JSON object, found an array"},
        {"nonexistent", "[]",
         "error: invalid action payload: expected a JSON object, found an array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.payload);
        RecordingClient client;
        EXPECT_EQ(
            outcome(execute_action(entry(c.type, c.payload), config, "me@x.org", kNow, client),
                    client),
            c.outcome);
        // A configuration or payload error has to be found before the provider is contacted;
        // otherwise a failed row could already have changed something there.
        if (std::string_view(c.outcome).starts_with("error")) {
            EXPECT_THAT(client.calls, IsEmpty());
        }
    }

    RecordingClient client;
    // Text that is cut off fails in the JSON parser, not in the object check. The rest of the
    // message is the parser's own wording, so the test holds on to the kind and the prefix alone.
    auto broken = execute_action(entry("archive", "{\"a\":"), config, "", kNow, client);
    ASSERT_FALSE(broken.has_value());
    EXPECT_EQ(broken.error().kind, ActionErrorKind::InvalidPayload);
    EXPECT_THAT(broken.error().display(), HasSubstr("invalid action payload: "));
}

// Mail types are dispatched without an entry under "actions": "send_email" reaches the send
// endpoint although that block is empty. Configured actions need both blocks.
TEST(ConfiguredActions, MissingBlocks) {
    RecordingClient client;
    const CapabilityConfig no_actions = config_from(
        R"({"api":{"baseUrl":"https://a.example","endpoints":{"send":{"path":"/send"}}},"actions":{}})");
    EXPECT_EQ(outcome(execute_action(entry("archive", "{}"), no_actions, "", kNow, client), client),
              "error: no action 'archive' in capability config");
    auto sent = execute_action(entry("send_email", R"({"recipients":["a@x.org"]})"), no_actions,
                               "me@x.org", kNow, client);
    ASSERT_TRUE(sent.has_value()) << sent.error().display();
    // The client is shared with the "archive" attempt above, so a count of one also shows that the
    // failed attempt sent nothing.
    EXPECT_EQ(client.calls.size(), 1U);

    const CapabilityConfig no_api = config_from(R"({"actions":{"archive":{"endpoint":"modify"}}})");
    for (const char* type : {"archive", "send", "save_draft"}) {
        RecordingClient c;
        EXPECT_EQ(outcome(execute_action(entry(type, "{}"), no_api, "", kNow, c), c),
                  "error: capability config has no api block")
            << type;
    }
    // A draft does not fall back to the send endpoint, which this configuration does have. Doing
    // so would mail out a message that was only meant to be saved.
    RecordingClient c;
    EXPECT_EQ(outcome(execute_action(entry("save_draft", "{}"), no_actions, "", kNow, c), c),
              "error: no endpoint 'drafts_create' in capability config");
}

// The caller classifies a failure by kind and status, so both must come through unchanged next to
// the text. The rows cover the three forms of that text: status plus message for a failed request,
// a fixed phrase for the kinds with an empty message, and the bare message for Other.
TEST(ConfiguredActions, ProviderFailuresKeepTheirKindAndStatus) {
    const CapabilityConfig config = config_from(kConfig);
    struct Case {
        ProviderError error;
        const char* display;
    };
    std::vector<Case> cases;
    ProviderError failed{
        {ProviderErrorKind::RequestFailed, "the provider refused the request", {}}};
    failed.status = 404;
    cases.push_back({failed, "request failed (404): the provider refused the request"});
    cases.push_back({ProviderError{{ProviderErrorKind::RateLimited, {}, {}}}, "rate limited"});
    cases.push_back(
        {ProviderError{{ProviderErrorKind::TokenExpired, {}, {}}}, "OAuth token expired"});
    cases.push_back({ProviderError{{ProviderErrorKind::InvalidResponse, {}, {}}},
                     "invalid response from provider"});
    cases.push_back(
        {ProviderError{{ProviderErrorKind::Other, "connection reset", {}}}, "connection reset"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        // Configured and mail actions build their requests on separate paths, so the error
        // conversion is checked on both. The "send" payload has no recipients and still reaches
        // the client: their absence is left for the provider to judge.
        for (const char* type : {"archive", "send"}) {
            RecordingClient client;
            client.reply = std::unexpected(c.error);
            auto result =
                execute_action(entry(type, R"({"externalId":"m1"})"), config, "", kNow, client);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, ActionErrorKind::Provider);
            EXPECT_EQ(result.error().provider_kind, c.error.kind);
            EXPECT_EQ(result.error().status, c.error.status);
            EXPECT_EQ(result.error().display(), c.display);
        }
    }
}

// ---- Mail actions ----------------------------------------------------------------------------

std::string decoded_raw(const Value& body, std::string_view member = "raw") {
    // The body is either the whole request or, for a wrapped endpoint, the value of its "message"
    // member. A missing or non-text member is recorded as a failure and gives an empty message, so
    // the header checks that follow fail cleanly.
    const Value* raw = body.if_object() ? body.if_object()->find(member) : nullptr;
    if (raw == nullptr || !raw->is_string()) {
        ADD_FAILURE() << "no " << member << " in " << write(body);
        return {};
    }
    // The raw message travels in the URL-safe base64 alphabet, unlike the attachments in a
    // payload, which use the standard one.
    auto bytes = corvanta_base::base64::decode_url(*raw->if_string());
    EXPECT_TRUE(bytes.has_value());
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

std::string raw_header(std::string_view message, std::string_view name) {
    // Here testing:: is the project's own namespace from the test utilities, which hides
    // googletest's; that is why googletest names in this code are written with a leading "::". The
    // values are compared undecoded, so quoting is checked as sent. The first header of exactly
    // that name counts, and "<absent>" keeps a missing header apart from an empty one.
    for (const auto& [n, v] : testing::raw_headers(message)) {
        if (n == name) {
            return v;
        }
    }
    return "<absent>";
}

TEST(MailActions, SendBuildsTheRawMessage) {
    if (!testing::mime_parser_available()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    const CapabilityConfig config = config_from(kConfig);
    RecordingClient client;
    // The number among the recipients and the null among the Bcc entries must be passed over
    // without failing the send. The second attachment has empty data, which is valid base64 for an
    // empty file, so it has to appear as a part and not be dropped.
    const char* payload = R"({
        "externalId": "m1", "threadId": "t1",
        "recipients": ["Bob <bob@x.org>", 5, "carol@x.org"], "ccRecipients": ["c@x.org"],
        "bccRecipients": ["hidden@x.org", null], "subject": "Caf\u00e9 plans",
        "body": "<p>Hi</p>", "isHtml": true, "inReplyTo": "<p1@x.org>", "references": "<r@x.org> <p1@x.org>",
        "attachments": [{"filename": "a.txt", "mimeType": "text/plain", "data": "aGVsbG8="},
                        {"filename": "e.bin", "mimeType": "application/octet-stream", "data": ""}]})";
    auto result = execute_action(entry("send", payload), config, "Ann Example", kNow, client);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(write(*result), R"({"ok":true})");
    ASSERT_EQ(client.calls.size(), 1U);
    EXPECT_EQ(client.calls[0].path, "/messages/send");
    // The externalId becomes a path parameter for mail actions too, even though this endpoint's
    // path has no placeholder to use it.
    EXPECT_THAT(client.calls[0].params,
                ElementsAre(std::pair<const std::string, std::string>("id", "m1")));
    ASSERT_TRUE(client.calls[0].body.has_value());
    // Only "raw", also when the payload has a thread id.
    EXPECT_EQ(client.calls[0].body->if_object()->size(), 1U);

    const std::string message = decoded_raw(*client.calls[0].body);
    EXPECT_EQ(raw_header(message, "Date"), "Tue, 14 Nov 2023 22:13:20 +0000");
    // The payload brings no messageId, so one is generated under the configured domain: 32 hex
    // digits, then "@mail.example.com". Its value changes with each run, hence the pattern.
    EXPECT_THAT(raw_header(message, "Message-ID"),
                MatchesRegex("<[0-9a-f]{32}@mail\\.example\\.com>"));
    const auto parsed = testing::parse_mime(message);
    ASSERT_TRUE(parsed.has_value()) << message;
    EXPECT_EQ(parsed->header("From"), "Ann Example <sender@corvanta.invalid>");
    EXPECT_EQ(parsed->header("To"), "Bob <bob@x.org>, carol@x.org");
    EXPECT_EQ(parsed->header("Cc"), "c@x.org");
    // The Bcc header stays in the raw message on purpose. The request body holds nothing but
    // "raw", so this header is the one place that tells the provider about the hidden recipients.
    EXPECT_EQ(parsed->header("Bcc"), "hidden@x.org");
    EXPECT_EQ(parsed->header("Subject"), "Caf\xC3\xA9 plans");
    EXPECT_EQ(parsed->header("In-Reply-To"), "<p1@x.org>");
    EXPECT_EQ(parsed->header("References"), "<r@x.org> <p1@x.org>");
    EXPECT_EQ(parsed->content_type, "multipart/mixed");
    EXPECT_THAT(parsed->boundary.value_or(""), MatchesRegex("=_corvanta_[0-9a-f]{32}"));
    // The body comes first, then the attachments in payload order. An HTML body is itself a
    // multipart/alternative; the plain body in SentMessageReadsBackOnTheServer is a single text
    // part.
    ASSERT_EQ(parsed->parts.size(), 3U);
    EXPECT_EQ(parsed->parts[0].content_type, "multipart/alternative");
    EXPECT_EQ(parsed->parts[1].filename, "a.txt");
    EXPECT_EQ(parsed->parts[1].payload, "hello");
    EXPECT_EQ(parsed->parts[2].filename, "e.bin");
    EXPECT_EQ(parsed->parts[2].payload, "");
}

TEST(MailActions, SenderAddress) {
    const CapabilityConfig config = config_from(kConfig);
    struct Case {
        const char* sender;
        const char* from;
        std::string payload = "{}";
    };
    const std::vector<Case> cases = {
        {"ann@x.org", "ann@x.org"},
        {"  ann@x.org  ", "ann@x.org"},
        {"Ann Example", "Ann Example <sender@corvanta.invalid>"},
        {"ann x@x.org", "\"ann x@x.org\" <sender@corvanta.invalid>"},
        {"Ann <ann@x.org>", "\"Ann <ann@x.org>\" <sender@corvanta.invalid>"},
        {"", "sender@corvanta.invalid"},
        // The person's own name goes before the account's address, quoted where it must be.
        {"ann@x.org", "Ann Example <ann@x.org>", R"({"senderName":"Ann Example"})"},
        {"ann@x.org", "\"Example, Ann\" <ann@x.org>", R"({"senderName":"Example, Ann"})"},
        {"ann@x.org", "ann@x.org", R"({"senderName":"  "})"},
        {"Ann Example", "Ann Example <sender@corvanta.invalid>", R"({"senderName":"Bo"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " " + c.payload);
        RecordingClient client;
        auto result = execute_action(entry("send", c.payload), config, c.sender, kNow, client);
        ASSERT_TRUE(result.has_value());
        ASSERT_EQ(client.calls.size(), 1U);
        EXPECT_EQ(raw_header(decoded_raw(*client.calls[0].body), "From"), c.from);
    }
}

TEST(MailActions, BodyFormatsAndThreading) {
    // Both endpoints are pasted in as JSON text, so a row can vary the format of one while the
    // other stays valid.
    auto config_with = [](std::string_view send_endpoint, std::string_view drafts_endpoint) {
        return config_from(
            std::string(R"({"api":{"baseUrl":"https://a.example","endpoints":{"send":)") +
            std::string(send_endpoint) + R"(,"drafts_create":)" + std::string(drafts_endpoint) +
            "}}}");
    };
    const std::string raw = R"({"path":"/send"})";
    // The envelope is a template: the encoded message and the payload's members fill it under the
    // usual rules. A payload without a thread id therefore drops the "threadId" member instead of
    // sending an empty one.
    const std::string wrapped =
        R"({"path":"/send","bodyEnvelope":{"message":{"raw":"{{rfc2822_base64url}}","threadId":"{{threadId}}"}}})";
    const std::string graph_send = R"({"path":"/sendMail","bodyFormat":"graph_send_mail"})";
    // Spelled "body_format" here and "bodyFormat" elsewhere; the "graph draft" row passes only if
    // both spellings are read.
    const std::string graph_draft = R"({"path":"/messages","body_format":"graph_draft_message"})";
    const std::string smtp = R"({"path":"/x","bodyFormat":"rfc2822_smtp"})";
    const std::string odd = R"({"path":"/x","bodyFormat":"mime_multipart"})";
    const std::string required = R"("threadingIntent":"providerRequired")";
    struct Case {
        const char* label;
        std::string send;
        std::string drafts;
        const char* type;
        std::string payload;
        std::string expect;  // "error: ..." or the body's member names / shape
    };
    // The provider thread id is demanded only when a reply is sent as a raw message, and it must
    // be non-empty text: 5 is refused there. Drafts and the Graph send go through without it. With
    // a plain raw endpoint the id is checked but not sent, so the shape is just "raw"; an envelope
    // is needed to carry it, and there the number 5 keeps its type.
    const std::vector<Case> cases = {
        {"reply without thread id", raw, raw, "send", "{" + required + "}",
         "error: invalid action payload: same-account reply is missing its provider thread id"},
        {"reply with empty thread id", raw, raw, "send", "{" + required + R"(,"threadId":""})",
         "error: invalid action payload: same-account reply is missing its provider thread id"},
        {"reply with a number as thread id", raw, raw, "send", "{" + required + R"(,"threadId":5})",
         "error: invalid action payload: same-account reply is missing its provider thread id"},
        {"reply with thread id", raw, raw, "send", "{" + required + R"(,"threadId":"t1"})", "raw"},
        {"other intent", raw, raw, "send", R"({"threadingIntent":"none"})", "raw"},
        {"draft of a reply", raw, raw, "save_draft", "{" + required + "}", "raw"},
        {"graph send of a reply", graph_send, raw, "send", "{" + required + "}",
         "message,saveToSentItems=true"},
        {"envelope with thread id", wrapped, raw, "send", R"({"threadId":"t9"})",
         "message{raw,threadId=\"t9\"}"},
        {"envelope keeps the thread id's type", wrapped, raw, "send", R"({"threadId":5})",
         "message{raw,threadId=5}"},
        {"envelope without thread id", wrapped, raw, "send", "{}", "message{raw}"},
        {"graph draft", raw, graph_draft, "save_draft", "{}", "body,subject,toRecipients"},
        {"smtp", smtp, raw, "send", "{}", "error: action 'smtp' not yet supported in the core"},
        {"unknown format", raw, odd, "save_draft", "{}",
         "error: action 'body format 'mime_multipart'' not yet supported in the core"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const CapabilityConfig config = config_with(c.send, c.drafts);
        RecordingClient client;
        auto result = execute_action(entry(c.type, c.payload), config, "me@x.org", kNow, client);
        if (!result) {
            EXPECT_EQ("error: " + result.error().display(), c.expect);
            EXPECT_THAT(client.calls, IsEmpty());
            continue;
        }
        ASSERT_EQ(client.calls.size(), 1U);
        const Value& body = *client.calls[0].body;
        // Flattens the body to its member names in order, with values only where a row depends on
        // them. The envelope with "t9" gives message{raw,threadId="t9"}, and the Graph send gives
        // message,saveToSentItems=true.
        std::string shape;
        for (const auto& [name, value] : *body.if_object()) {
            shape += (shape.empty() ? "" : ",") + name;
            if (name == "saveToSentItems") {
                shape += "=" + write(value);
            }
            // The Graph send has a "message" member as well, but without "raw" inside. Only the
            // envelope is opened, or decoded_raw would report a failure for the Graph row.
            if (name == "message" && c.send == wrapped) {
                shape += "{";
                bool first = true;
                for (const auto& [inner, v] : *value.if_object()) {
                    shape +=
                        (first ? "" : ",") + inner + (inner == "threadId" ? "=" + write(v) : "");
                    first = false;
                }
                shape += "}";
                EXPECT_THAT(decoded_raw(value), HasSubstr("\r\nFrom: me@x.org\r\n"));
            }
        }
        EXPECT_EQ(shape, c.expect);
    }
}

TEST(MailActions, GraphBodiesComeFromTheBuilders) {
    const CapabilityConfig config = config_from(
        R"({"api":{"baseUrl":"https://a.example","endpoints":{
              "send":{"path":"/me/sendMail","bodyFormat":"graph_send_mail"},
              "drafts_create":{"path":"/me/messages","bodyFormat":"graph_draft_message"}}}})");
    const char* payload = R"({"recipients":["Bob <b@x.org>"],"subject":"S","body":"B",
        "inReplyTo":"<p@x>","attachments":[{"filename":"a","mimeType":"text/plain","data":"aGk="}]})";
    // Filled by hand with what the payload should turn into, then run through the same builders.
    // The test thus pins the mapping from payload to envelope, not the JSON layout. The sender
    // "me" and the clock are not entered here, so neither may show up in a Graph body. The
    // recipient stays one text, name and address together.
    EmailEnvelope expected;
    expected.to = {"Bob <b@x.org>"};
    expected.subject = "S";
    expected.body = "B";
    expected.in_reply_to = "<p@x>";
    expected.attachments = {{"a", "text/plain", {'h', 'i'}}};
    RecordingClient send_client;
    ASSERT_TRUE(
        execute_action(entry("send", payload), config, "me", kNow, send_client).has_value());
    EXPECT_EQ(write(*send_client.calls.at(0).body), build_graph_send_mail_json(expected, true));
    RecordingClient draft_client;
    ASSERT_TRUE(
        execute_action(entry("save_draft", payload), config, "me", kNow, draft_client).has_value());
    EXPECT_EQ(write(*draft_client.calls.at(0).body), build_graph_draft_json(expected));
}

TEST(MailActions, UnreadableAttachmentFailsTheAction) {
    const CapabilityConfig config = config_from(kConfig);
    struct Case {
        const char* attachments;
        const char* message;
    };
    // Only canonical, padded, standard base64 is accepted. "aGk" lacks its padding, "a Gk="
    // contains a space, and "aGk_" uses a character of the URL-safe alphabet. "aGl=" is padded but
    // not canonical: three characters carry 18 bits for two bytes, and the two left over must be
    // zero, which they are for "k" (36) but not for "l" (37). Positions count from zero, and one
    // bad attachment fails the action even after a good one.
    const std::vector<Case> cases = {
        {R"([{"filename":"a","mimeType":"text/plain","data":"aGk"}])",
         "attachment 0 data is not valid base64"},
        {R"([{"filename":"a","mimeType":"text/plain","data":"aGk="},
             {"filename":"b","mimeType":"text/plain","data":"a Gk="}])",
         "attachment 1 data is not valid base64"},
        {R"([{"filename":"a","mimeType":"text/plain","data":"aGl="}])",
         "attachment 0 data is not valid base64"},
        {R"([{"filename":"a","mimeType":"text/plain","data":"aGk_"}])",
         "attachment 0 data is not valid base64"},
        {R"([{"filename":"a","mimeType":"text/plain"}])", "attachment 0 needs text members"},
        {R"([{"filename":"a","mimeType":7,"data":"aGk="}])", "attachment 0 needs text members"},
        {R"(["aGk="])", "attachment 0 needs text members"},
    };
    for (const char* type : {"send", "save_draft"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + c.attachments);
            RecordingClient client;
            auto result = execute_action(
                entry(type, std::string(R"({"recipients":["a@x.org"],"attachments":)") +
                                c.attachments + "}"),
                config, "me@x.org", kNow, client);
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().kind, ActionErrorKind::InvalidPayload);
            EXPECT_THAT(result.error().display(),
                        HasSubstr(std::string("invalid action payload: ") + c.message));
            EXPECT_THAT(client.calls, IsEmpty());
        }
    }
    // Attachments that are not an array are no attachments.
    RecordingClient client;
    // This leniency covers the container alone: an object in place of the array counts as no
    // attachments and the mail still goes out, whereas a bad element inside an array fails it.
    EXPECT_TRUE(
        execute_action(entry("send", R"({"attachments":{"a":1}})"), config, "", kNow, client)
            .has_value());
}

// ---- Against the fake provider ---------------------------------------------------------------

using provider_http::testing::FakeProviderServer;
using provider_http::testing::FakeRequest;
using provider_http::testing::FakeResponse;

// The token has to equal the one the tests give to set_accepted_token; change it in both places.
std::shared_ptr<provider_http::ProviderHttpClient> client_for(const FakeProviderServer& server) {
    auto c = provider_http::build_bearer_client(
        server.base_url(), {}, "access-token",
        provider_http::HttpClientOptions{
            std::make_shared<provider_http::testing::FakeRequestTimer>(), true});
    EXPECT_TRUE(c.has_value());
    return *c;
}

// Built per server, because the base URL is known only once a server exists. Unlike kConfig,
// "archive" has a body template here, so "ref" arrives filled in. The methods are spelled out to
// match the handlers registered for POST.
CapabilityConfig server_config(const FakeProviderServer& server) {
    return config_from(R"({"api":{"baseUrl":")" + server.base_url() + R"(","endpoints":{
        "modify":{"path":"/messages/{id}/modify","method":"POST"},
        "send":{"path":"/messages/send","method":"POST"}}},
      "actions":{"archive":{"endpoint":"modify","bodyTemplate":{"removeLabelIds":["INBOX"],"ref":"{{externalId}}"}}},
      "messageIdDomain":"corvanta.test"})");
}

TEST(ActionsOverHttp, ConfiguredActionReachesTheProvider) {
    FakeProviderServer server;
    server.set_accepted_token("access-token");
    server.on("POST", "/messages/{id}/modify", [](const FakeRequest& request) {
        return FakeResponse::json(
            Value::object({{"id", request.path_params.at("id")}, {"labelIds", Value::array()}}));
    });
    const auto client = client_for(server);
    // The id contains a space, which cannot stand unescaped in an HTTP request line. Finding it
    // again as "m 1" in the server's path parameter, path and body shows that it is escaped on the
    // way out and decoded back intact.
    auto result = execute_action(entry("archive", R"({"externalId":"m 1"})"), server_config(server),
                                 "me@x.org", kNow, *client);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(write(*result), R"({"id":"m 1","labelIds":[]})");
    const auto requests = server.requests_to("/messages/m 1/modify");
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, R"({"ref":"m 1","removeLabelIds":["INBOX"]})");
}

TEST(ActionsOverHttp, SentMessageReadsBackOnTheServer) {
    if (!testing::mime_parser_available()) {
        GTEST_SKIP() << "python3 is not available here";
    }
    FakeProviderServer server;
    server.set_accepted_token("access-token");
    // The handler writes the message while the test thread is blocked in execute_action, so it
    // runs on another thread; the lock is also taken below before the text is read.
    std::mutex mutex;
    std::string received;
    server.on("POST", "/messages/send", [&](const FakeRequest& request) {
        auto body = json::parse(request.body);
        const Value* raw = body && body->if_object() ? body->if_object()->find("raw") : nullptr;
        // A body without a usable "raw" text is answered with 400, which turns the mistake into a
        // failed execution that the assertion after the call prints.
        if (raw == nullptr || !raw->is_string()) {
            return FakeResponse::status(400);
        }
        auto bytes = corvanta_base::base64::decode_url(*raw->if_string());
        if (!bytes) {
            return FakeResponse::status(400);
        }
        std::lock_guard lock(mutex);
        received.assign(bytes->begin(), bytes->end());
        return FakeResponse::json(Value::object({{"id", "s1"}, {"threadId", "t1"}}));
    });
    const auto client = client_for(server);
    const char* payload =
        R"({"recipients":["Bob <bob@x.org>"],"subject":"Report\r\nBcc: x@evil.org",
        "body":"See attached.","attachments":[{"filename":"r.csv","mimeType":"text/csv","data":"YSxiCjEsMgo="}]})";
    auto result =
        execute_action(entry("send", payload), server_config(server), "ann@x.org", kNow, *client);
    ASSERT_TRUE(result.has_value()) << result.error().display();
    EXPECT_EQ(write(*result), R"({"id":"s1","threadId":"t1"})");
    EXPECT_EQ(server.count("/messages/send"), 1U);

    std::lock_guard lock(mutex);
    const auto parsed = testing::parse_mime(received);
    ASSERT_TRUE(parsed.has_value()) << received;
    EXPECT_EQ(parsed->header("From"), "ann@x.org");
    EXPECT_EQ(parsed->header("To"), "Bob <bob@x.org>");
    EXPECT_EQ(parsed->header("Subject"), "Report  Bcc: x@evil.org");
    EXPECT_THAT(parsed->all("Bcc"), IsEmpty());
    EXPECT_THAT(parsed->header("Message-ID").value_or(""),
                MatchesRegex("<[0-9a-f]{32}@corvanta\\.test>"));
    ASSERT_EQ(parsed->parts.size(), 2U);
    EXPECT_EQ(parsed->parts[0].payload, "See attached.");
    EXPECT_EQ(parsed->parts[1].content_type, "text/csv");
    EXPECT_EQ(parsed->parts[1].filename, "r.csv");
    EXPECT_EQ(parsed->parts[1].payload, "a,b\n1,2\n");
}

TEST(ActionsOverHttp, ProviderAnswersMapToResults) {
    struct Case {
        const char* label;
        FakeResponse reply;
        std::string outcome;  // "ok: <json>" or "<kind>/<status>: <display>"
    };
    // The leading number is the numeric value of ProviderErrorKind, so reordering that enum
    // changes these strings: 0 goes with a failed request, 1 with rate limiting, 2 with an expired
    // token, 3 with an invalid response. The status stays 0 for all but the first. A success with
    // an empty or blank body is null, not an invalid response, and a refusal whose reason is a
    // rate limit is reported as rate limited, unlike a plain 403.
    const std::vector<Case> cases = {
        {"no content", FakeResponse::status(204), "ok: null"},
        {"empty 200", FakeResponse::text("", 200, "application/json"), "ok: null"},
        {"white space 200", FakeResponse::text(" \r\n", 200, "application/json"), "ok: null"},
        {"JSON", FakeResponse::json(Value::object({{"id", "s1"}})), R"(ok: {"id":"s1"})"},
        {"not JSON", FakeResponse::text("<html>", 200), "3/0: invalid response from provider"},
        {"server error", FakeResponse::text("boom", 500), "0/500: request failed (500)"},
        {"not found", FakeResponse::status(404), "0/404: request failed (404)"},
        {"token refused", FakeResponse::status(401), "2/0: OAuth token expired"},
        {"rate limited", provider_http::testing::rate_limited("120"), "1/0: rate limited"},
        {"quota", provider_http::testing::forbidden_with_reason("userRateLimitExceeded"),
         "1/0: rate limited"},
        {"forbidden", provider_http::testing::forbidden_text("no"), "0/403: request failed (403)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        FakeProviderServer server;
        server.script("/messages/send", {c.reply});
        const auto client = client_for(server);
        auto result = execute_action(entry("send", R"({"recipients":["a@x.org"]})"),
                                     server_config(server), "ann@x.org", kNow, *client);
        std::string got;
        if (result) {
            got = "ok: " + write(*result);
        } else {
            EXPECT_EQ(result.error().kind, ActionErrorKind::Provider);
            got = std::to_string(static_cast<int>(result.error().provider_kind)) + "/" +
                  std::to_string(result.error().status) + ": " + result.error().display();
        }
        // Compared as a prefix because a failed request's text may go on after the status with the
        // provider's message.
        EXPECT_THAT(got, ::testing::StartsWith(c.outcome));
        // Whatever the answer, the message went out exactly once.
        EXPECT_EQ(server.count("/messages/send"), 1U);
    }
}

}  // namespace
}  // namespace corvanta_core::provider_action
