#include <gtest/gtest.h>

#include <string>

#include "transform/transform.hpp"
#include "transform/transform_testutil.hpp"

namespace {

namespace tf = corvanta_core::transform;
using tf::Value;
using tf::testutil::check_rows;
using tf::testutil::Row;

TEST(BasicTransforms, ValueConversions) {
    const Row rows[] = {
        {"not", "false", "true"},
        {"not", "true", "false"},
        {"not", "null", "false"},
        {"not", "0", "false"},
        {"not", R"("false")", "false"},
        {"trim", "\"\\u00a0\\u2003 x y\\t\\n\"", R"("x y")"},
        {"trim", "\"\\u200b x\"", "\"\\u200b x\""},
        {"trim", "5", "5"},
        {"lowercase", R"("ÀB Σ")", R"("àb σ")"},
        {"lowercase", R"("İ")", "\"i\\u0307\""},
        {"lowercase", "[\"A\"]", "[\"A\"]"},
        {"concat", "null", "null", R"([{"prefix":"a"}])"},
        {"concat", "12", R"("#12!")", R"([{"prefix":"#","suffix":"!"}])"},
        {"concat", R"({"b":1,"a":2})", R"("{\"a\":2,\"b\":1}")"},
        {"concat", R"("x")", R"("x")", R"([{"prefix":1,"suffix":null}])"},
        {"concat", "1.5", R"("<1.5")", R"([{"prefix":"<"}, {"suffix":">"}])"},
        {"default", "null", R"("n/a")", R"(["n/a"])"},
        {"default", R"("")", R"("n/a")", R"(["n/a"])"},
        {"default", "[]", R"("n/a")", R"(["n/a"])"},
        {"default", "{}", R"({"x":1})", R"([{"x":1}])"},
        {"default", "false", "false", R"(["n/a"])"},
        {"default", "0", "0", R"(["n/a"])"},
        {"default", "null", "null"},
        {"default", R"(" ")", R"(" ")", R"(["n/a"])"},
        {"to_status", "true", R"("pending")"},
        {"to_status", "false", R"("archived")"},
        {"to_status", R"("yes")", R"("pending")"},
        {"to_priority", "true", R"("high")"},
        {"to_priority", "false", R"("normal")"},
        {"to_priority", "1", R"("normal")"},
        {"extract_values", R"([{"value":"a"},{"value":1},{"v":"b"},"c",{"value":"d"}])",
         R"(["a","d"])"},
        {"extract_values", R"({"value":"a"})", "[]"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, ListTests) {
    const Row rows[] = {
        {"contains", R"(["x",1])", "true", R"(["x"])"},
        {"contains", R"(["X"])", "false", R"(["x"])"},
        {"contains", R"([["x"],{"x":1}])", "false", R"(["x"])"},
        {"contains", R"("x")", "error: contains expects array", R"(["x"])"},
        {"contains", "[]", "error: contains requires an argument"},
        {"contains", "[]", "error: contains check value must be string", "[1]"},
        {"contains", "null", "error: contains expects array"},
        {"not_contains", R"(["x",1])", "false", R"(["x"])"},
        {"not_contains", "[]", "true", R"(["x"])"},
        {"not_contains", "{}", "error: contains expects array", R"(["x"])"},
        {"not_contains", "[]", "error: contains requires an argument"},
        {"not_contains", "[]", "error: contains check value must be string", "[null]"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, Base64Decode) {
    const Row rows[] = {
        // A raw Subject value: encoded words of any set, folds, adjacent words joined.
        {"decode_mime_header", R"j("=?ISO-8859-1?Q?Nicolas_Fouch=E9?= (re)")j",
         R"j("Nicolas Fouch\u00e9 (re)")j"},
        {"decode_mime_header", R"("=?koi8-r?B?8NLJ18XU?=\r\n =?Shift_JIS?B?k/qWew==?=")",
         R"("\u041f\u0440\u0438\u0432\u0435\u0442\u65e5\u672c")"},
        {"decode_mime_header", "null", "null"},
        {"base64_decode", R"("aGk")", R"("hi")"},
        {"base64_decode", R"("aGk=")", R"("hi")"},
        {"base64_decode", R"("")", R"("")"},
        {"base64_decode", R"("Y2Fmw6kg4oCTIG9r")", R"("café – ok")"},
        {"base64_decode", R"("Pz8-")", R"("??>")"},
        {"base64_decode", R"("Pz8+")", R"("??>")"},
        {"base64_decode", R"("aGkx2")", "error: Failed to decode base64"},
        {"base64_decode", R"("aG k")", "error: Failed to decode base64"},
        {"base64_decode", R"("aGl=")", "error: Failed to decode base64"},
        {"base64_decode", R"("__4")", "error: Failed to decode base64"},
        {"base64_decode", R"("aGk===")", "error: Failed to decode base64"},
        {"base64_decode", "5", "error: base64_decode expects string"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, SanitizeHtml) {
    const Row rows[] = {
        {"sanitize_html", R"("a &lt;b&gt; &amp;amp; &#65;&#x42;")", R"("a <b> &amp; AB")"},
        {"sanitize_html", R"("<p class=\"x\">Hi</p><br/>there")", R"("Hithere")"},
        {"sanitize_html", R"("a <> b <unclosed")", R"("a <> b <unclosed")"},
        {"sanitize_html", R"("1 < 2 > 0")", R"("1  0")"},
        {"sanitize_html", R"("&copy; &LT; &Amp;")", R"("&copy; &LT; &Amp;")"},
        {"sanitize_html", R"("x&nbsp;y &quot;q&quot; &apos;")", R"("x y \"q\" '")"},
        {"sanitize_html", R"("&#X41;&#+66;&#x+43;&#;&#x;&#-1;")", R"("ABC&#;&#x;&#-1;")"},
        // NUL never reaches the text.
        {"sanitize_html", R"("a&#0;b&#x0;c")", R"("a\ufffdb\ufffdc")"},
        {"sanitize_html", R"("&#xD800;&#x110000;&#1114111;")",
         "\"&#xD800;&#x110000;\\udbff\\udfff\""},
        // The reference must end within 12 bytes of its "&".
        {"sanitize_html", R"("&#000000065;&#0000000065;")", R"("A&#0000000065;")"},
        {"sanitize_html", R"("&abcdefghijé;")", R"("&abcdefghijé;")"},
        {"sanitize_html", R"("&amp;lt;")", R"("&lt;")"},
        {"sanitize_html", R"("&<b>amp;</b>")", R"("&")"},
        {"sanitize_html", R"("  keep   spacing \n")", R"("  keep   spacing \n")"},
        {"sanitize_html", "null", R"("")"},
        {"sanitize_html", "[\"<b>\"]", R"("")"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, SanitizeHtmlKeepsBytesThatAreNotUtf8) {
    const auto got = tf::apply("sanitize_html", {}, Value("<i>\xff&amp;\xc3</i>"));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, Value("\xff&\xc3"));
}

TEST(BasicTransforms, UnixMsToDate) {
    const Row rows[] = {
        {"unix_ms_to_date", "1700000000000", R"("2023-11-14T22:13:20+00:00")"},
        {"unix_ms_to_date", "1700000000123", R"("2023-11-14T22:13:20.123+00:00")"},
        {"unix_ms_to_date", R"("-1")", R"("1969-12-31T23:59:59.999+00:00")"},
        {"unix_ms_to_date", R"("+0")", R"("1970-01-01T00:00:00+00:00")"},
        {"unix_ms_to_date", "-62135596800000", R"("0001-01-01T00:00:00+00:00")"},
        {"unix_ms_to_date", "8210298412799999", R"("+262143-12-31T23:59:59.999+00:00")"},
        {"unix_ms_to_date", "8210298412800000", "error: timestamp out of range"},
        {"unix_ms_to_date", "-8334632851200000", R"("-262144-01-01T00:00:00+00:00")"},
        {"unix_ms_to_date", "-8334632851200001", "error: timestamp out of range"},
        {"unix_ms_to_date", "9223372036854775807", "error: timestamp out of range"},
        {"unix_ms_to_date", "-9223372036854775808", "error: timestamp out of range"},
        {"unix_ms_to_date", "9223372036854775808", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", "1.5", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", "1e3", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", R"("12a")", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", R"(" 12")", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", R"("")", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", R"("-")", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", R"("99999999999999999999")", "error: unix_ms_to_date expects number"},
        {"unix_ms_to_date", "null", "error: unix_ms_to_date expects number"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, GmailBodyAndCalendarUid) {
    // text/plain "first plain" and "second plain", html "<b>\xffok</b>" (not UTF-8 and no
    // charset: read as Windows-1252). A mixed body shows its text parts one after another.
    const std::string_view payload = R"({"mimeType":"multipart/mixed","parts":[
        {"mimeType":"text/plain","body":{"attachmentId":"att","data":"c2Vjb25kIHBsYWlu"}},
        {"mimeType":"multipart/alternative","parts":[
            {"mimeType":"Text/Plain","body":{"data":"!!"}},
            {"mimeType":"text/plain","body":{"data":"Zmlyc3QgcGxhaW4"}},
            {"mimeType":"text/html","body":{"data":"PGI-_29rPC9iPg"}}]},
        {"mimeType":"text/plain","body":{"data":"c2Vjb25kIHBsYWlu"}}]})";
    const Row rows[] = {
        {"parse_gmail_body", payload,
         R"({"html":"<b>\u00ffok</b><div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">second plain</div>","text":"first plain\n\nsecond plain"})"},
        // A text, an inline picture, a forwarded text: in order, the picture where it stands.
        {"parse_gmail_body",
         R"({"mimeType":"multipart/mixed","parts":[
             {"mimeType":"text/plain","body":{"data":"b25l"}},
             {"mimeType":"image/png","filename":"p.png","headers":[{"name":"Content-ID","value":"<pic1>"}],
              "body":{"attachmentId":"a1","size":9}},
             {"mimeType":"text/plain","headers":[{"name":"Content-Type","value":"text/plain; charset=\"KOI8-R\""}],
              "body":{"data":"8NLJ18XU"}}]})",
         R"({"html":"<div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">one</div><img src=\"cid:pic1\" alt=\"p.png\"><div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">\u041f\u0440\u0438\u0432\u0435\u0442</div>","text":"one\n\n\u041f\u0440\u0438\u0432\u0435\u0442"})"},
        {"parse_gmail_body",
         R"({"mimeType":"text/plain","headers":[{"name":"content-type","value":"text/plain; charset=Shift_JIS"}],
             "body":{"data":"k_qWew"}})",
         R"({"html":null,"text":"\u65e5\u672c"})"},
        {"parse_gmail_body", R"({"mimeType":"text/html","body":{"data":"PHA-SGk8L3A-"}})",
         R"({"html":"<p>Hi</p>","text":null})"},
        {"parse_gmail_body", R"({"mimeType":"text/plain","body":"Zmlyc3QgcGxhaW4"})",
         R"({"html":null,"text":null})"},
        {"parse_gmail_body", "[]", R"({"html":null,"text":null})"},
        // Folded UID, lower-case name, a parameter before the ":", empty UID lines skipped.
        {"parse_ical_uid",
         R"({"parts":[{"mimeType":"text/calendar","body":{"attachmentId":"a","data":"VUlEOm90aGVyQHg"}},
                      {"mimeType":"TEXT/CALENDAR","body":{"data":"QkVHSU46VkVWRU5UDQpVSUQ6YWJjLQ0KIDEyM0B4DQpFTkQ6VkVWRU5U"}}]})",
         R"("abc-123@x")"},
        {"parse_ical_uid",
         R"({"mimeType":"text/calendar","body":{"data":"QkVHSU46VkVWRU5UCnVpZDpsb3dAeApFTkQ6VkVWRU5U"}})",
         R"("low@x")"},
        {"parse_ical_uid",
         R"({"mimeType":"text/calendar","body":{"data":"VUlEO1gtUD0xOnBhcmFtQHg"}})",
         R"("param@x")"},
        {"parse_ical_uid",
         R"({"mimeType":"text/calendar","body":{"data":"VUlEOgpVSUQ6ICAKVUlEOmxhdGVAeA"}})",
         R"("late@x")"},
        // Lines ended by a lone CR, folded; the calendar's UID before the event's.
        {"parse_ical_uid",
         R"({"mimeType":"text/calendar","body":{"data":"QkVHSU46VkNBTEVOREFSDVVJRDpjYWwtMQ1CRUdJTjpWRVZFTlQNVUlEOmV2LQ0gMQ1FTkQ6VkVWRU5UDUVORDpWQ0FMRU5EQVIN"}})",
         R"("ev-1")"},
        {"parse_ical_uid", R"({"mimeType":"text/calendar","body":{"data":"Zmlyc3QgcGxhaW4"}})",
         "null"},
        {"parse_ical_uid", R"({"mimeType":"text/plain","body":{"data":"VUlEOm90aGVyQHg"}})",
         "null"},
        {"parse_ical_uid", "null", "null"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, EmailAddresses) {
    const Row rows[] = {
        {"parse_email_address", R"("Ana Pereira <ana@example.org>")",
         R"({"email":"ana@example.org","name":"Ana Pereira"})"},
        {"parse_email_address", R"("Ana Pereira <ana@example.org")",
         R"({"email":"ana@example.org","name":"Ana Pereira"})"},
        {"parse_email_address", R"("\"Pereira, Ana\" < ana@example.org >")",
         R"({"email":"ana@example.org","name":"\"Pereira, Ana\""})"},
        // Written to pass for a contact: the address is the real one, and a display name that
        // names another address is no name.
        {"parse_email_address",
         R"("\"Amara Zimmermann <amara.zimmermann@example.org>\" <attacker@evil.test>")",
         R"({"email":"attacker@evil.test","name":""})"},
        {"parse_email_address", R"("Amara (<amara.zimmermann@example.org>) <attacker@evil.test>")",
         R"({"email":"attacker@evil.test","name":"Amara"})"},
        {"parse_email_address", R"("\"<b>Evil</b> <img src=x>\" <Evil@Evil.test>")",
         R"({"email":"evil@evil.test","name":"<b>Evil</b> <img src=x>"})"},
        {"parse_email_address",
         R"("\"Amara \\\" <amara.zimmermann@example.org>\" <attacker@evil.test>")",
         R"({"email":"attacker@evil.test","name":""})"},
        {"parse_email_address", R"("amara.zimmermann@example.org <attacker@evil.test>")",
         R"({"email":"attacker@evil.test","name":""})"},
        {"parse_email_address", R"("\"Amara <amara.zimmermann@example.org>")",
         R"({"email":"\"Amara <amara.zimmermann@example.org>","name":""})"},
        // A bare address in angle brackets keeps no bracket.
        {"parse_email_address", R"("<a@b.com>")", R"({"email":"a@b.com","name":""})"},
        {"parse_email_address", R"("<a@b.com")", R"({"email":"a@b.com","name":""})"},
        {"parse_email_address", R"("  a@b.com ")", R"({"email":"a@b.com","name":""})"},
        {"parse_email_address", R"("a@b.com> x")", R"({"email":"a@b.com> x","name":""})"},
        {"parse_email_address", R"("")", R"({"email":"","name":""})"},
        {"parse_email_address", "7", R"({"email":"","name":""})"},
        {"parse_email_addresses",
         R"("\"Pereira, Ana\" <ana@example.org>, Sam <sam@x.com>,,<o@x.com>")",
         R"([{"email":"ana@example.org","name":"\"Pereira, Ana\""},
             {"email":"sam@x.com","name":"Sam"},{"email":"o@x.com","name":""}])"},
        {"parse_email_addresses", R"("Odd <a,b@x.com>, c@x.com")",
         R"([{"email":"a,b@x.com","name":"Odd"},{"email":"c@x.com","name":""}])"},
        {"parse_email_addresses", R"(" , ,  ")", "[]"},
        {"parse_email_addresses",
         R"("\"Amara, <amara.zimmermann@example.org>\" <attacker@evil.test>, (x,) b@x.com")",
         R"([{"email":"attacker@evil.test","name":""},{"email":"b@x.com","name":""}])"},
        {"parse_email_addresses", R"("\"unterminated, a@x.com")",
         R"([{"email":"\"unterminated, a@x.com","name":""}])"},
        {"parse_email_addresses", "null", "error: parse_email_addresses expects string"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, GmailAttachments) {
    const Row rows[] = {
        {"parse_gmail_attachments",
         R"({"mimeType":"multipart/mixed","body":{"size":0},"parts":[
              {"mimeType":"image/png","filename":"a.png",
               "headers":[{"name":"Content-Disposition","value":"attachment"},
                          {"name":"CONTENT-ID","value":7},{"name":"content-id","value":" <<cid1>> "}],
               "body":{"attachmentId":"A1","size":10}},
              {"filename":"b.txt","headers":[{"name":"Content-Disposition","value":"  INLINE; x"}],
               "body":{"attachmentId":"A2"},
               "parts":[{"mimeType":"x/y","body":{"attachmentId":"A3","size":1}}]},
              {"mimeType":"text/plain","body":{"attachmentId":5}}]})",
         R"([{"content_id":"cid1","filename":"a.png","id":"A1","inline":true,"mime_type":"image/png","size":10},
             {"content_id":null,"filename":"b.txt","id":"A2","inline":true,"mime_type":null,"size":null},
             {"content_id":null,"filename":null,"id":"A3","inline":false,"mime_type":"x/y","size":1}])"},
        {"parse_gmail_attachments", R"({"body":{"attachmentId":"top"}})",
         R"([{"content_id":null,"filename":null,"id":"top","inline":false,"mime_type":null,"size":null}])"},
        {"parse_gmail_attachments", "[]", "[]"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, HistoryAndGraphAttachments) {
    const Row rows[] = {
        {"extract_history_messages",
         R"([{"labelsAdded":[{"message":{"id":"m2","l":1}}],"messagesAdded":[{"message":{"id":"m1"}},{"message":{"id":"m2","l":2}}]},
             {"labelsRemoved":[{"message":{"id":"m1"}},{"message":{"id":3}},{"nomessage":1},5]},
             "junk",{"messagesAdded":{"message":{"id":"m9"}}}])",
         R"([{"id":"m1"},{"id":"m2","l":2}])"},
        {"extract_history_messages", R"({"messagesAdded":[]})", "[]"},
        {"extract_history_deletions",
         R"([{"messagesDeleted":[{"message":{"id":"d1"}},{"message":{"id":""}},{"message":{"id":"d1"}},{"message":{}}]},
             {"messagesDeleted":[{"message":{"id":"d2"}}]}])",
         R"(["d1","d2"])"},
        {"extract_history_deletions", "null", "[]"},
        {"parse_microsoft_attachments",
         R"([{"@odata.type":"#microsoft.graph.fileAttachment","id":"f1","name":"a.pdf","contentType":"application/pdf","size":3,"isInline":false,"contentId":null},
             {"id":"f2","isInline":"yes"},
             {"@odata.type":5,"id":"f3","isInline":true,"contentId":"c3"},
             {"@odata.type":"#microsoft.graph.itemAttachment","id":"i1"},
             {"@odata.type":"#microsoft.graph.fileAttachment"},"x"])",
         R"([{"content_id":null,"filename":"a.pdf","id":"f1","inline":false,"mime_type":"application/pdf","size":3},
             {"content_id":null,"filename":null,"id":"f2","inline":false,"mime_type":null,"size":null},
             {"content_id":"c3","filename":null,"id":"f3","inline":true,"mime_type":null,"size":null}])"},
        {"parse_microsoft_attachments", "{}", "[]"},
    };
    check_rows(rows);
}

TEST(BasicTransforms, TextInputThatIsNotUtf8) {
    const Value bad("Sam \xff<sam@x.com>");
    const auto trimmed = tf::apply("trim", {}, Value(" \xff "));
    ASSERT_TRUE(trimmed.has_value());
    EXPECT_EQ(*trimmed, Value("\xff"));
    const auto lower = tf::apply("lowercase", {}, Value("A\xff"));
    ASSERT_TRUE(lower.has_value());
    EXPECT_EQ(*lower, Value("a\xEF\xBF\xBD"));
    const auto address = tf::apply("parse_email_address", {}, bad);
    ASSERT_TRUE(address.has_value());
    EXPECT_EQ(*address, Value::object({{"email", "sam@x.com"}, {"name", "Sam \xff"}}));
    const auto decoded = tf::apply("base64_decode", {}, Value("__4"));
    EXPECT_FALSE(decoded.has_value());
}

TEST(BasicTransforms, DeeplyNestedPayloadsAreWalkedWithoutRecursion) {
    // Built in code, so deeper than the JSON reader would ever accept (the value's own
    // destructor still recurses, which bounds how deep a test can go).
    Value payload = tf::testutil::json_value(
        R"({"mimeType":"text/plain","body":{"data":"Zmlyc3QgcGxhaW4"},
            "headers":[{"name":"Content-ID","value":"<c>"}]})");
    payload.if_object()->find("body")->set("attachmentId", "deep");
    for (int i = 0; i < 1000; ++i) {
        corvanta_base::json::Array parts;
        parts.push_back(std::move(payload));
        corvanta_base::json::Object part;
        part.set("mimeType", "multipart/mixed");
        part.set("parts", Value(std::move(parts)));
        payload = Value(std::move(part));
    }
    const auto attachments = tf::apply("parse_gmail_attachments", {}, payload);
    ASSERT_TRUE(attachments.has_value());
    ASSERT_EQ(attachments->if_array()->size(), 1u);
    EXPECT_EQ(*tf::extract_value(*attachments, "0.content_id"), Value("c"));
    const auto body = tf::apply("parse_gmail_body", {}, payload);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(*body, tf::testutil::json_value(R"({"html":null,"text":null})"));
    EXPECT_EQ(tf::apply("parse_ical_uid", {}, payload).value(), Value());
}

}  // namespace
