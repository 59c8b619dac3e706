/*
 * Checks the UID search at its three entry points and the part search on its own. Each test walks
 * a table whose rows name a case and give the expected UID, or none. JSON rows wrap iCalendar text
 * that is encoded at run time, so the tests for Gmail and Outlook go through parsing, base64
 * decoding and the line reader together. Where a row holds two candidates, their UIDs or ids
 * differ, so the result shows which one was read. The tables also set down how the two mail
 * formats part ways on broken content.
 */
#include "message_text/icalendar.hpp"

#include <gtest/gtest.h>

#include "base/base64.hpp"
#include "base/json.hpp"

namespace corvanta_core::message_text {
namespace {

using Opt = std::optional<std::string>;

// Calls the function with skip_blank left at its default, so a blank UID takes its place and hides
// a later one.
TEST(ExtractIcalendarUidTest, Cases) {
    struct Case {
        const char* name;
        std::string_view content;
        Opt expected;
    };
    // Many rows are bare lines with no BEGIN, where a UID outside any component counts. Once a
    // component appears this changes: in "calendar UID alone" the event has no UID, and the
    // calendar's must not stand in for it. "indented line is trimmed" starts with a no-break
    // space, because an ordinary space would make the line a continuation of the one before. "UID
    // :nope" fails since the name is compared with its space.
    const Case cases[] = {
        {"CRLF lines",
         "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:abc-123@example.com\r\nEND:VEVENT\r\n",
         "abc-123@example.com"},
        {"parameter", "UID;X-FOO=bar:the-uid", "the-uid"},
        {"lower-case name", "uid:lower", "lower"},
        {"colons in value", "UID:urn:uuid:1234-5678", "urn:uuid:1234-5678"},
        {"folded with a space", "UID:first-half\r\n second-half\r\nEND:VEVENT",
         "first-halfsecond-half"},
        {"folded with a tab", "UID:a\n\tb", "ab"},
        {"lone CR line ends", "BEGIN:VEVENT\rUID:cr-only\rEND:VEVENT", "cr-only"},
        {"blank UID ends the search", "UID:   \nUID:later", std::nullopt},
        {"extension ending in UID", "X-WR-UID:nope\nUIDX:nope", std::nullopt},
        {"name with space", "UID :nope", std::nullopt},
        {"indented line is trimmed", "BEGIN:VEVENT\n\xC2\xA0UID: spaced \n", "spaced"},
        {"no UID", "BEGIN:VTODO\nSUMMARY:x\nEND:VTODO", std::nullopt},
        {"not iCalendar", "hello world", std::nullopt},
        {"empty", "", std::nullopt},
        {"continuation first", " UID:x", "x"},
        {"semicolon after colon", "UID:a;b", "a;b"},
        {"value not unescaped", "UID:a\\,b", "a\\,b"},
        // The calendar's own UID names no event: the event's counts wherever it stands.
        {"calendar UID before the event's",
         "BEGIN:VCALENDAR\r\nUID:cal-1\r\nBEGIN:VEVENT\r\nUID:event-1\r\nEND:VEVENT\r\n"
         "END:VCALENDAR\r\n",
         "event-1"},
        {"calendar UID after the event's",
         "BEGIN:VCALENDAR\nBEGIN:VEVENT\nUID:event-1\nEND:VEVENT\nUID:cal-1\nEND:VCALENDAR",
         "event-1"},
        {"calendar UID alone",
         "BEGIN:VCALENDAR\nUID:cal-1\nBEGIN:VEVENT\nSUMMARY:x\nEND:VEVENT\nEND:VCALENDAR",
         std::nullopt},
        {"alarm inside the event has no say",
         "BEGIN:VEVENT\nBEGIN:VALARM\nUID:alarm\nEND:VALARM\nUID:event\nEND:VEVENT", "event"},
        {"event after a to-do",
         "BEGIN:VTODO\nUID:todo\nEND:VTODO\nBEGIN:VEVENT\nUID:ev\nEND:VEVENT", "ev"},
        {"to-do without an event", "BEGIN:VCALENDAR\nUID:c\nBEGIN:VTODO\nUID:todo\nEND:VTODO",
         "todo"},
        {"folded with lone CR", "BEGIN:VEVENT\rUID:first\r second\rEND:VEVENT", "firstsecond"},
        {"mixed line ends", "BEGIN:VEVENT\r\nUID:a\n b\r\tc\r\nEND:VEVENT", "abc"},
    };
    for (const auto& c : cases) {
        // Adds the row's name to a failure message, as the rows share one assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_icalendar_uid(c.content), c.expected);
    }
}

TEST(FindCalendarPartTest, Cases) {
    // Dereferences the parse result without a check, so the JSON in this table must be well
    // formed.
    auto parse = [](std::string_view s) { return *corvanta_base::json::parse(s); };
    struct Case {
        const char* name;
        std::string_view json;
        // The "id" of the node that should be found; none means the search must return nullptr.
        // The ids exist for this test alone, and the search does not look at them.
        std::optional<std::string_view> found_id;
    };
    // The order rows separate depth-first from breadth-first search: in "document order" the node
    // "first" lies one level deeper than "second" and must still win. In "outer calendar part
    // wins" a node is tested before its own parts. A "parts" member that is an object is not
    // entered.
    const Case cases[] = {
        {"capitals with a method", R"({"id":"a","mimeType":"TEXT/CALENDAR; method=REQUEST"})", "a"},
        {"two levels deep",
         R"({"mimeType":"multipart/mixed","parts":[{"mimeType":"text/plain"},
            {"mimeType":"multipart/alternative","parts":[{"mimeType":"text/html"},{"id":"deep","mimeType":"text/calendar"}]}]})",
         "deep"},
        {"parts as an object",
         R"({"mimeType":"multipart/mixed","parts":{"mimeType":"text/calendar"}})", std::nullopt},
        {"outer calendar part wins",
         R"({"id":"outer","mimeType":"text/calendar","parts":[{"id":"inner","mimeType":"text/calendar"}]})",
         "outer"},
        {"document order",
         R"({"parts":[{"parts":[{"id":"first","mimeType":"text/calendar"}]},{"id":"second","mimeType":"text/calendar"}]})",
         "first"},
        {"mimeType not a string", R"({"mimeType":1,"parts":[]})", std::nullopt},
        {"not an object", R"(["text/calendar"])", std::nullopt},
        {"non-object parts skipped",
         R"({"parts":[1,"x",null,{"id":"c","mimeType":"text/calendar"}]})", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Held in a variable because `found` points into it and is read further down.
        const corvanta_base::json::Value v = parse(c.json);
        const corvanta_base::json::Value* found = find_calendar_part(v);
        if (!c.found_id) {
            EXPECT_EQ(found, nullptr);
            // A row that expects nothing ends here, as there is no node to read an id from.
            continue;
        }
        // ASSERT leaves the test on a null pointer, which the next line would dereference; the
        // rows after it are then not run.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found->if_object()->find("id")->if_string(), *c.found_id);
    }
}

// Encodes with the URL alphabet and, as the padding check in the next test requires, without "=".
std::string gmail_data(std::string_view ics) {
    return corvanta_base::base64::encode_url(ics);
}

TEST(ExtractUidFromGmailPayloadTest, Cases) {
    const std::string ics = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:gmail-uid\r\nEND:VEVENT\r\n";
    const std::string data = gmail_data(ics);
    // Fills the length up to a multiple of 4. The 58 bytes of `ics` encode to 78 characters; 78 %
    // 4 is 2, so two "=" are added. The outer % 4 turns a result of 4 into 0 when nothing is
    // missing.
    const std::string padded = data + std::string((4 - data.size() % 4) % 4, '=');
    // If an edit brought `ics` to a multiple of 3 bytes, both strings would be equal and the
    // "padded data" row would prove nothing. This stops the test instead.
    ASSERT_NE(padded, data) << "the fixture must need padding";
    struct Case {
        const char* name;
        // A std::string and not a view, because rows are joined from pieces at run time and a view
        // of the joined text would dangle.
        std::string json;
        Opt expected;
    };
    // "only the first calendar part is tried" puts good data behind a part that cannot be decoded
    // and still expects none. A "payload" that is no object is passed over, and the search starts
    // at the root. "+" and "/" belong to standard base64 and are refused here.
    const Case cases[] = {
        {"nested under payload",
         R"({"id":"m","payload":{"mimeType":"multipart/mixed","parts":[{"mimeType":"multipart/alternative","parts":[
            {"mimeType":"text/plain","body":{"data":"aGk"}},
            {"mimeType":"text/calendar; method=REQUEST","body":{"data":")" +
             data + R"("}}]}]}})",
         "gmail-uid"},
        {"padded data",
         R"({"payload":{"mimeType":"text/calendar","body":{"data":")" + padded + R"("}}})",
         "gmail-uid"},
        {"no payload member: searched from the root",
         R"({"mimeType":"text/calendar","body":{"data":")" + data + R"("}})", "gmail-uid"},
        {"payload not an object",
         R"({"payload":"x","mimeType":"text/calendar","body":{"data":")" + data + R"("}})",
         "gmail-uid"},
        {"only the first calendar part is tried",
         R"({"parts":[{"mimeType":"text/calendar","body":{"data":"!!"}},{"mimeType":"text/calendar","body":{"data":")" +
             data + R"("}}]})",
         std::nullopt},
        {"no data", R"({"mimeType":"text/calendar","body":{}})", std::nullopt},
        {"empty data", R"({"mimeType":"text/calendar","body":{"data":""}})", std::nullopt},
        {"data not a string", R"({"mimeType":"text/calendar","body":{"data":5}})", std::nullopt},
        {"standard alphabet refused", R"({"mimeType":"text/calendar","body":{"data":"+/+/"}})",
         std::nullopt},
        {"invalid UTF-8",
         R"({"mimeType":"text/calendar","body":{"data":")" + gmail_data("UID:\xFF") + R"("}})",
         std::nullopt},
        {"not JSON", "{", std::nullopt},
        {"no calendar part", R"({"payload":{"mimeType":"text/plain"}})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_uid_from_gmail_payload(c.json), c.expected);
    }
}

TEST(ExtractUidFromOutlookAttachmentsTest, Cases) {
    const std::string good =
        corvanta_base::base64::encode(std::string_view("BEGIN:VEVENT\nUID:graph-uid\nEND:VEVENT"));
    // This text has no BEGIN, so its UID counts as one outside any component.
    const std::string other = corvanta_base::base64::encode(std::string_view("UID:other-uid"));
    // Valid base64 and valid iCalendar, but without a UID: the step that fails is the last one,
    // not the decoding.
    const std::string no_uid =
        corvanta_base::base64::encode(std::string_view("BEGIN:VEVENT\nEND:VEVENT"));
    struct Case {
        const char* name;
        std::string json;
        Opt expected;
    };
    // Unlike the Gmail table, a broken or UID-less attachment passes the search on to the next. In
    // "non-calendar skipped" the text file carries a usable UID of its own, so reading it would
    // show as "other-uid". The unpadded row has 7 characters, not a multiple of 4, and the
    // standard decoder refuses it. In "non-string members" the name and content type read as
    // empty, so the item is no calendar although its bytes are good.
    const Case cases[] = {
        {"broken first .ics, valid second",
         R"([{"name":"invite.ics","contentBytes":"@@@"},{"name":"Invite.ICS","contentBytes":")" +
             good + R"("}])",
         "graph-uid"},
        {"content type with method",
         R"([{"contentType":"text/calendar; method=REQUEST","contentBytes":")" + good + R"("}])",
         "graph-uid"},
        {"application/ics",
         R"([{"contentType":"Application/ICS","contentBytes":")" + good + R"("}])", "graph-uid"},
        {"non-calendar skipped",
         R"([{"contentType":"text/plain","name":"a.txt","contentBytes":")" + other +
             R"("},{"name":"b.ics","contentBytes":")" + good + R"("}])",
         "graph-uid"},
        {"no UID passes to the next",
         R"([{"name":"a.ics","contentBytes":")" + no_uid +
             R"("},{"name":"b.ics","contentBytes":")" + other + R"("}])",
         "other-uid"},
        {"unpadded standard base64 refused", R"([{"name":"a.ics","contentBytes":"VUlEOng"}])",
         std::nullopt},
        {"non-string members",
         R"([{"name":5,"contentType":null,"contentBytes":")" + good + R"("}])", std::nullopt},
        {"missing contentBytes", R"([{"name":"a.ics"}])", std::nullopt},
        {"object, not array", R"({"name":"a.ics","contentBytes":")" + good + R"("})", std::nullopt},
        {"non-object elements", R"([1,"a.ics",null])", std::nullopt},
        {"not JSON", "[", std::nullopt},
        {"empty array", "[]", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(extract_uid_from_outlook_attachments(c.json), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
