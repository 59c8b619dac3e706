// Inline images: finding "cid:" references, planning the fetches, decoding, the data URL and the
// replacement, then the "inline_images" step over a provider that answers attachments from a
// table.

#include "provider_sync/channel/inline_image.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/logging_testutil.hpp"
#include "provider_sync/channel/sequence_steps.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

namespace pc = provider_config;
namespace http = provider_http;
namespace log = corvanta_base::log;
using json::Value;

// Each char converts to std::uint8_t modulo 256, so "\xfb\xff" gives the bytes 251 and 255 whether
// or not plain char is signed.
std::vector<std::uint8_t> bytes_of(std::string_view s) {
    return {s.begin(), s.end()};
}

// ---- the pure functions ----

TEST(ExtractCidRefs, CountsOnlyReferencesAfterASeparator) {
    struct Case {
        const char* name;
        std::string html;
        std::set<std::string> expected;
    };
    // The "x" after each terminator shows where the reference ended: "(cid:a\tx" must give "a",
    // and a tab that did not end it would give "a\tx". In "cid: cid:" the first reference is
    // stopped by the space and the second by the end of the text, so both are empty. "B" sorts
    // before "a" because the set compares bytes, 0x42 against 0x61.
    const Case cases[] = {
        {"capitals right after an attribute's quote", R"(<img src="CID:Logo@x">)", {"Logo@x"}},
        {"glued to a preceding letter", R"(<p>xcid:logo</p>)", {}},
        {"an unquoted CSS url stops at its parenthesis",
         "<td style=background:url(cid:bg)>",
         {"bg"}},
        {"single quotes, '=' and the start of the text",
         "cid:first <img src='cid:second'> a=cid:third",
         {"first", "second", "third"}},
        {"each terminator ends the reference",
         "(cid:a\tx (cid:b\nx (cid:c\rx (cid:d<x (cid:e>x (cid:f'x (cid:g\"x",
         {"a", "b", "c", "d", "e", "f", "g"}},
        {"empty references are ignored", R"(<img src="cid:"> cid: cid:)", {}},
        {"each once, in byte order, case kept",
         R"("cid:b" "cid:B" "cid:a" "cid:b")",
         {"B", "a", "b"}},
        {"no references", "<p>plain</p>", {}},
    };
    for (const Case& c : cases) {
        // The checks do not stop the loop, so the trace is what tells which row failed.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_cid_refs(c.html), c.expected);
    }
}

// The type and the inline flag are taken as JSON values, not as text and bool, so that a row can
// pass a number as the type or the text "true" as the flag. The other arguments are always well
// formed; rows that need a numeric id or no "inline" at all build their object by hand.
Value attachment(const std::string& id, const std::string& content_id, Value mime_type,
                 std::optional<std::int64_t> size = std::nullopt, Value is_inline = true) {
    Value a = Value::object({{"id", id},
                             {"content_id", content_id},
                             {"mime_type", std::move(mime_type)},
                             {"inline", std::move(is_inline)}});
    // Without a size the member is left out altogether, which is a different input from a size of
    // 0 even though planning treats both alike.
    if (size) {
        a.set("size", *size);
    }
    return a;
}

TEST(PlanInlineFetches, TakesInlineRasterImagesWithinTheLimits) {
    struct Case {
        const char* name;
        json::Array attachments;
        std::vector<InlineFetch> expected;
    };
    // All rows share these references. "z" is absent from them, and "A" differs from "a" only in
    // case, so both must be skipped although the attachments are otherwise acceptable.
    const std::set<std::string> refs = {"a", "b", "c"};
    // Apart from the rows that expect a fetch, each row spoils one property of an attachment that
    // would otherwise be planned, so an unexpected fetch points at the check that let it through.
    // The size limit is tested from both sides: 102,400 is taken and 102,401 is not. A size of -5
    // must count as 0, neither rejecting the image nor lowering the running total.
    const Case cases[] = {
        {"mixed-case image type, planned in lower case",
         {attachment("1", "a", "Image/PNG")},
         {{"1", "a", "image/png"}}},
        {"a non-image type", {attachment("1", "a", "application/pdf")}, {}},
        {"inline missing",
         {Value::object({{"id", "1"}, {"content_id", "a"}, {"mime_type", "image/png"}})},
         {}},
        {"inline not the boolean true", {attachment("1", "a", "image/png", 10, "true")}, {}},
        {"a content id not referenced", {attachment("1", "z", "image/png")}, {}},
        {"a content id differing in case", {attachment("1", "A", "image/png")}, {}},
        {"an id that is not text",
         {Value::object(
             {{"id", 7}, {"content_id", "a"}, {"mime_type", "image/png"}, {"inline", true}})},
         {}},
        {"a type that would break out of the attribute",
         {attachment("1", "a", R"(image/png" onerror="alert(1))")},
         {}},
        {"SVG is not a raster image", {attachment("1", "a", "image/svg+xml")}, {}},
        {"parameters after the type", {attachment("1", "a", "image/png; name=x.png")}, {}},
        {"a type without subtype", {attachment("1", "a", "image/")}, {}},
        {"a type that is not text", {attachment("1", "a", 5)}, {}},
        {"declared size exactly at the per-image limit",
         {attachment("1", "a", "image/gif", 102'400)},
         {{"1", "a", "image/gif"}}},
        {"one byte over the per-image limit", {attachment("1", "a", "image/gif", 102'401)}, {}},
        {"no size and a negative size count as 0",
         {attachment("1", "a", "image/jpeg"), attachment("2", "b", "image/jpeg", -5)},
         {{"1", "a", "image/jpeg"}, {"2", "b", "image/jpeg"}}},
        {"not an object", {Value("a"), Value(nullptr)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(plan_inline_fetches(c.attachments, refs), c.expected);
    }
}

TEST(PlanInlineFetches, StopsAtTwentyImagesAndTheMessageTotal) {
    std::set<std::string> refs;
    json::Array many;
    // Twenty-one images of 10 bytes come to 210 bytes, far below the byte limits, so only the
    // count limit can cut the plan. The ids run from "0" to "20" and the plan keeps attachment
    // order, which makes "19" the twentieth and last one taken.
    for (int i = 0; i < 21; ++i) {
        refs.insert("c" + std::to_string(i));
        many.push_back(attachment(std::to_string(i), "c" + std::to_string(i), "image/png", 10));
    }
    const auto plan = plan_inline_fetches(many, refs);
    ASSERT_EQ(plan.size(), 20U);
    EXPECT_EQ(plan.back().attachment_id, "19");

    // Ten of 100,000 bytes and one of 48,576 reach the total exactly; one byte more does not.
    json::Array sized;
    // The identifiers "c0" to "c12" used from here on are already in `refs`, which the loop above
    // filled up to "c20". The first ten images bring the running total to 1,000,000 bytes.
    for (int i = 0; i < 10; ++i) {
        sized.push_back(
            attachment(std::to_string(i), "c" + std::to_string(i), "image/png", 100'000));
    }
    // This one would make 1,048,577 and is skipped, but planning goes on and its size is not
    // added. "exact" then brings the total to 1,048,576, which the inclusive limit allows, and
    // "after" fails again by its single byte. That leaves ten plus one images, and neither the
    // count limit nor the per-image limit plays a part.
    sized.push_back(attachment("over", "c10", "image/png", 48'577));
    sized.push_back(attachment("exact", "c11", "image/png", 48'576));
    sized.push_back(attachment("after", "c12", "image/png", 1));
    const auto capped = plan_inline_fetches(sized, refs);
    ASSERT_EQ(capped.size(), 11U);
    EXPECT_EQ(capped.back().attachment_id, "exact");
}

TEST(DecodeBase64urlBytes, AcceptsFoldedLinesAndPaddingButNotTheStandardAlphabet) {
    // The line break falls between two groups of four: "aGVs" decodes to "hel" and "bG8=" to "lo".
    EXPECT_EQ(decode_base64url_bytes("aGVs\r\nbG8=\n"), bytes_of("hello"));
    // "-", "_" and "8" stand for 62, 63 and 60, in bits 111110 111111 111100. The first sixteen
    // bits are 0xFB 0xFF and the last two are zero. The next two lines swap in "+" and "/", which
    // mean 62 and 63 in standard base64 only, so the whole text is refused.
    EXPECT_EQ(decode_base64url_bytes("-_8="), bytes_of("\xfb\xff"));
    EXPECT_EQ(decode_base64url_bytes("+_8"), std::nullopt);
    EXPECT_EQ(decode_base64url_bytes("-/8"), std::nullopt);
}

TEST(DataUri, StandardBase64AndADefaultType) {
    // These are the bytes that "-_8=" decodes to above. The URL must carry them as "+/8=", so a
    // mix-up of the two base64 alphabets shows here, which plain ASCII text might not reveal.
    const auto bytes = bytes_of("\xfb\xff");
    EXPECT_EQ(data_uri("image/png", bytes), "data:image/png;base64,+/8=");
    EXPECT_EQ(data_uri(" \t ", bytes), "data:application/octet-stream;base64,+/8=");
    // An empty payload still gives a well-formed URL that ends right after the comma.
    EXPECT_EQ(data_uri(" image/gif\n", {}), "data:image/gif;base64,");
}

TEST(InlineCidImages, ReplacesCountedReferencesWithAReplacement) {
    // The second key holds a "cid:" of its own after "=", which is a valid separator. In the last
    // row the reference runs to the closing quote and is looked up as "x=cid:y". A scan that went
    // on inside a replaced reference would see "cid:y" as a further one.
    const std::map<std::string, std::string> map = {{"logo", "data:L"}, {"x=cid:y", "data:XY"}};
    struct Case {
        const char* name;
        std::string html;
        std::string expected;
    };
    const Case cases[] = {
        {"prefix in any case replaced with the reference", R"(<img src="CID:logo">)",
         R"(<img src="data:L">)"},
        {"a reference without replacement stays", R"(<img src="cid:other"> (cid:logo))",
         R"(<img src="cid:other"> (data:L))"},
        {"a reference in another case stays", R"(<img src="cid:LOGO">)", R"(<img src="cid:LOGO">)"},
        {"glued to a letter stays", "acid:logo", "acid:logo"},
        {"a replaced reference is consumed whole", R"("cid:x=cid:y")", R"("data:XY")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(inline_cid_images(c.html, map), c.expected);
    }
    // With no replacements the text must come back byte for byte, although it does contain a
    // reference.
    EXPECT_EQ(inline_cid_images(R"("cid:logo")", {}), R"("cid:logo")");
}

// ---- the step ----

// Answers attachment fetches by "attachmentId"; an id without an answer fails as a 500.
class AttachmentClient final : public http::ProviderRequests {
  public:
    using JsonResult = std::expected<Value, pc::ProviderError>;

    std::map<std::string, JsonResult> answers;
    // Mutable because the request functions of the interface are const, yet the tests need the
    // parameters of each request in the order they were made.
    mutable std::vector<http::PathParams> asked;

    // The step has no listing to read, so a page request simply fails.
    std::expected<http::ProviderPage, pc::ProviderError> fetch_page(
        const pc::EndpointConfig&, const std::optional<std::string>&) const override {
        return std::unexpected(pc::ProviderError{});
    }
    JsonResult fetch_json(const pc::EndpointConfig& endpoint,
                          const http::PathParams& params) const override {
        // Proves that the step passed on the endpoint its configuration names, with the
        // placeholders still unfilled and the values given separately.
        EXPECT_EQ(endpoint.path, "/messages/{messageId}/attachments/{attachmentId}");
        // Recorded before the lookup, so a request that ends in the 500 below is counted too.
        asked.push_back(params);
        // at() throws on a missing key, so count() is asked first and a request without the
        // parameter is looked up under an empty id.
        auto it = answers.find(params.count("attachmentId") ? params.at("attachmentId") : "");
        if (it == answers.end()) {
            pc::ProviderError e;
            e.kind = pc::ProviderErrorKind::RequestFailed;
            e.status = 500;
            e.message = "the provider refused the request";
            return std::unexpected(e);
        }
        return it->second;
    }
    JsonResult fetch_json_with_body(const pc::EndpointConfig& endpoint,
                                    const http::PathParams& params,
                                    const std::optional<Value>&) const override {
        // The body is ignored and the request is answered and recorded like one without a body, so
        // the tests hold whichever of the two functions the step calls.
        return fetch_json(endpoint, params);
    }
};

Value payload(std::string_view bytes) {
    // The URL-safe alphabet, because that is the only one `decode_base64url_bytes` accepts.
    return Value::object({{"data", corvanta_base::base64::encode_url(bytes)}});
}

// Members are initialised in the order they are declared, not in the order of the initialiser
// list. `run` is declared last because its initialiser reads the parsed `config` and is given
// `state`; moving it above them would use objects not yet built.
class InlineImagesStep : public ::testing::Test {
  protected:
    InlineImagesStep()
        : config(read_config()),
          run(kChannel, state, config, config.sync->strategies.front(),
              corvanta_base::rfc3339::UnixTime{1'700'000'000, 0}) {
        run.client = &client;
    }

    // Static because it runs while the fixture is still being constructed. The configuration has
    // one endpoint, one sequence "x" whose single step reads the variable "mail" and writes
    // "embedded", and one strategy that uses this sequence.
    static pc::CapabilityConfig read_config() {
        auto read = pc::CapabilityConfig::deserialize(
            R"({"api": {"baseUrl": "https://api.example.com", "endpoints": {
                  "attachment": {"path": "/messages/{messageId}/attachments/{attachmentId}"}}},
                "sync": {"sequences": {"x": [{"action": "inline_images", "endpoint": "attachment",
                                              "input": ["mail"], "output": ["embedded"]}]},
                         "strategies": [{"type": "incremental", "name": "s", "sequence": "x"}]}})");
        EXPECT_TRUE(read.has_value()) << (read ? "" : read.error().display());
        return read.value_or(pc::CapabilityConfig{});
    }

    StepResult run_with(Value mail) {
        // Overwrites an earlier input, so a test can run the step several times on the same `run`.
        run.variables.insert_or_assign("mail", std::move(mail));
        return run_step(run, config.sync->sequences.at("x").front());
    }
    const Value& embedded() { return run.variables.at("embedded"); }
    // Every pointer is dereferenced unchecked, so this is only for messages whose "data" object
    // holds "html" as text.
    std::string html_of(const Value& message) {
        return *message.if_object()->find("data")->if_object()->find("html")->if_string();
    }

    static inline const ChannelContext kChannel{"ch-1", "Inbox", "email", "INBOX", std::nullopt};
    pc::ChannelState state;
    pc::CapabilityConfig config;
    AttachmentClient client;
    StrategyRun run;
};

Value message(const std::string& id, const std::string& html, json::Array attachments) {
    return Value::object({{"id", id},
                          {"data", Value::object({{"html", html}, {"text", "t"}})},
                          {"attachments", Value(std::move(attachments))}});
}

TEST_F(InlineImagesStep, EmbedsFetchedImagesAndKeepsTheRest) {
    const log::CaptureLogs logs;
    // The four references cover one success and three failures: "att-logo" decodes, "att-junk"
    // holds text that is not base64url, "att-none" lacks the "data" member, and "att-broken" has
    // no answer and therefore fails as a 500.
    client.answers["att-logo"] = payload("PNGDATA");
    client.answers["att-junk"] = Value::object({{"data", "not base64!"}});
    client.answers["att-none"] = Value::object({{"contentBytes", "UE5H"}});
    const Value first = message(
        "m1",
        R"(<img src="cid:logo"><img src="cid:broken"><img src="cid:junk"><img src="cid:none">)",
        {attachment("att-logo", "logo", "image/png", 7),
         attachment("att-broken", "broken", "image/gif"),
         attachment("att-junk", "junk", "image/gif"), attachment("att-none", "none", "image/gif")});
    // Has neither HTML nor attachments, so it must come through equal to the input and in its
    // place in the array.
    const Value untouched = Value::object({{"id", "m2"}, {"data", Value::object({})}});

    ASSERT_TRUE(run_with(Value::array({first, untouched})).has_value());

    const json::Array& out = *embedded().if_array();
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(html_of(out[0]),
              R"(<img src="data:image/png;base64,)" + corvanta_base::base64::encode("PNGDATA") +
                  R"("><img src="cid:broken"><img src="cid:junk"><img src="cid:none">)");
    EXPECT_EQ(out[1], untouched);
    // All four planned attachments were requested, so one failure does not stop those after it,
    // and the second message caused no request.
    ASSERT_EQ(client.asked.size(), 4U);
    EXPECT_EQ(client.asked[0],
              (http::PathParams{{"attachmentId", "att-logo"}, {"messageId", "m1"}}));
    // The failed fetch is a warning; the run itself has no error.
    EXPECT_TRUE(run.errors.empty());
    const auto warning = logs.find(log::Level::Warn, "inline image fetch failed");
    ASSERT_TRUE(warning.has_value());
    EXPECT_EQ(warning->field("error"), "request failed (500): the provider refused the request");
    // Exactly one: only the refused request is logged under this text, while the undecodable and
    // the missing payload do not add to it.
    EXPECT_EQ(logs.count(log::Level::Warn, "inline image fetch failed"), 1U);
}

TEST_F(InlineImagesStep, DecodedSizesAreLimitedAgain) {
    // No declared sizes: the plan takes all, the decoded sizes decide.
    json::Array attachments;
    std::string html;
    // Ten payloads of 100,000 bytes make 1,000,000. The eleventh would make 1,100,000, over the
    // 1,048,576 allowed, so "c10" has to stay a reference. "big" is one byte over the per-image
    // limit. Twelve attachments are below the count limit, so that cannot be the cause.
    for (int i = 0; i < 11; ++i) {
        const std::string id = "a" + std::to_string(i);
        attachments.push_back(attachment(id, "c" + std::to_string(i), "image/jpeg"));
        client.answers[id] = payload(std::string(100'000, 'x'));
        html += "<img src=\"cid:c" + std::to_string(i) + "\">";
    }
    attachments.push_back(attachment("big", "big", "image/jpeg"));
    client.answers["big"] = payload(std::string(102'401, 'y'));
    html += R"(<img src="cid:big">)";

    // A single message is passed here instead of an array, and the output is then a single message
    // as well.
    ASSERT_TRUE(run_with(message("m1", html, attachments)).has_value());
    const std::string out = html_of(embedded());
    // The first "cid:c" left in the text must be the one of "cid:c10", which means that "c0" to
    // "c9" were all replaced. Both searches would also agree if neither found anything; the next
    // line rules that out.
    EXPECT_EQ(out.find("cid:c"), out.find("cid:c10")) << "only the eleventh stays a reference";
    EXPECT_NE(out.find("cid:c10"), std::string::npos);
    EXPECT_NE(out.find("cid:big"), std::string::npos);
    EXPECT_NE(out.find("data:image/jpeg;base64,"), std::string::npos);
}

TEST_F(InlineImagesStep, HostileOrMissingPartsLeaveTheMessageAsItWas) {
    // A usable answer stands ready for "a1", so a request made by mistake would succeed and show
    // up both in `asked` and in the changed HTML.
    client.answers["a1"] = payload("GIF");
    struct Case {
        const char* name;
        Value mail;
    };
    const Case cases[] = {
        {"an injected type is never fetched",
         message("m1", R"(<img src="cid:c1">)",
                 {attachment("a1", "c1", R"(image/gif" onload="x)")})},
        {"no id", Value::object({{"data", Value::object({{"html", R"("cid:c1")"}})}})},
        {"html not text", Value::object({{"id", "m1"}, {"data", Value::object({{"html", 1}})}})},
        {"attachments not an array",
         Value::object({{"id", "m1"},
                        {"data", Value::object({{"html", R"("cid:c1")"}})},
                        {"attachments", "a1"}})},
        {"a string passes unchanged", Value("cid:c1")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The client is shared by all rows, so requests of an earlier row must not count against
        // this one.
        client.asked.clear();
        ASSERT_TRUE(run_with(c.mail).has_value());
        EXPECT_EQ(embedded(), c.mail);
        EXPECT_TRUE(client.asked.empty());
    }
}

TEST_F(InlineImagesStep, InputAndEndpointErrorsEndTheStep) {
    run.variables.clear();
    auto missing = run_step(run, config.sync->sequences.at("x").front());
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error(), "missing input variable: mail");

    // The sequence comes from a second configuration, while `run` keeps the fixture's, whose only
    // endpoint is "attachment". Reading the configuration succeeds, so the unknown name is refused
    // when the step runs.
    auto no_endpoint = pc::read_sync_config(
        R"({"sequences": {"y": [{"action": "inline_images", "endpoint": "nope", "input": ["mail"]}]}})");
    ASSERT_TRUE(no_endpoint.has_value());
    // The input now exists, so the step gets past the check tested above. The array is empty,
    // which shows that the endpoint is checked even when there is nothing to fetch.
    run.variables.insert_or_assign("mail", Value::array());
    auto refused = run_step(run, no_endpoint->sequences.at("y").front());
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "endpoint not configured: nope");
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
