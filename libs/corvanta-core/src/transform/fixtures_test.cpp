// Every transform over recorded-style provider payloads (testdata/): the transforms meant for
// each payload give the expected values, and every other transform meets it without failing
// in an unlisted way, changing it or producing something the JSON writer refuses.

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "transform/transform.hpp"
#include "transform/transform_testutil.hpp"

namespace {

namespace tf = corvanta_core::transform;
namespace json = corvanta_base::json;
using tf::TransformError;
using tf::Value;
using tf::testutil::json_value;

// The first test runs each payload named here through every transform, so a new name widens that
// test without further code. The row table below names its files itself and does not read this
// list.
constexpr std::string_view kFixtures[] = {
    "gmail_message.json",         "gmail_history.json",
    "google_calendar_event.json", "google_calendar_event_all_day.json",
    "google_contact_person.json", "graph_message.json",
    "graph_event.json",           "graph_contact.json",
    "github_issues.json",         "github_notifications.json",
    "local_event.json",           "local_contact.json",
};

// Failures are recorded with EXPECT because the fatal ASSERT macros need a function returning
// void. A file that cannot be read or parsed therefore marks the test as failed, but the caller
// still gets a null Value and carries on with it.
Value load(std::string_view file) {
    // The macro must be defined when this is compiled, as a string naming the directory; the slash
    // is added here.
    const std::string path = std::string(CORVANTA_TRANSFORM_TESTDATA) + "/" + std::string(file);
    // Binary mode keeps the bytes as stored, with no newline translation on platforms that do it.
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    std::stringstream text;
    text << in.rdbuf();
    auto v = json::parse(text.str());
    EXPECT_TRUE(v.has_value()) << path << ": " << (v ? "" : v.error().display());
    return v ? std::move(*v) : Value();
}

// The document and every value nested in it, so that each transform also meets the parts it
// is written for (a payload's "parts", an event's "attendees", ...).
void collect(const Value& v, std::vector<const Value*>& out) {
    // A parent is listed before its children, and scalars end the recursion: {"a":[1,2]} gives
    // four pointers, to the object, the array, 1 and 2. The pointers refer into the caller's
    // document, so it has to outlive the list and keep its shape.
    out.push_back(&v);
    if (const auto* a = v.if_array()) {
        for (const Value& item : *a) {
            collect(item, out);
        }
    } else if (const auto* o = v.if_object()) {
        // Member names are not collected, just the values under them.
        for (const auto& [key, item] : *o) {
            collect(item, out);
        }
    }
}

// The loops cross each payload with each transform, six argument lists and each nested value, and
// make every call twice. Most combinations are nonsense for the transform concerned, and that is
// the point: a transform handed the wrong shape has to answer with a value, often null, or with an
// error it is known to give.
TEST(TransformFixtures, EveryTransformOverEveryPayload) {
    // Transforms that may report an error; every other one must always give a value.
    const std::set<std::string_view> fallible = {
        "contains",        "not_contains",          "base64_decode",
        "unix_ms_to_date", "parse_email_addresses", "parse_datetime"};
    // From the mildest to the most specific: no argument, an empty object, a plain string, one
    // object that carries the options of many transforms at once, and two selectors. With
    // pick_typed_value, "_untyped" reaches the search through the known types and "#1" the lookup
    // by position, while "x" looks for a type of that name.
    const Value argument_lists = json_value(R"([[], [{}], ["x"], [{"table":{"x":1},"default":0,
        "array":"attendees","where":{"field":"optional","equals":true},"pick":"email",
        "fallback_first":true,"pluck":"email","fields":[{"target":"t","source":"id"}],
        "optional":true,"all_day_end":true,"prefix":"<","suffix":">"}], ["_untyped"], ["#1"]])");
    for (std::string_view file : kFixtures) {
        const Value doc = load(file);
        // Has to be taken before the first transform runs, since it is the reference for the check
        // at the end of the loop.
        const Value pristine = doc;
        // Filled with pointers into doc, which is const and lives until the end of this pass, so
        // they stay valid through all the calls below.
        std::vector<const Value*> values;
        collect(doc, values);
        // The names come from the library itself, so a transform it starts to list is covered here
        // without a change to the test.
        for (std::string_view name : tf::transform_names()) {
            for (const Value& args : *argument_lists.if_array()) {
                for (const Value* v : values) {
                    const auto first = tf::apply(name, *args.if_array(), *v);
                    // The same call again: a transform that kept state between calls, or whose
                    // output depended on something besides its input, could show up as a
                    // difference.
                    const auto again = tf::apply(name, *args.if_array(), *v);
                    // Fatal, because the code below takes the value or error of both results on
                    // the strength of the first one alone.
                    ASSERT_EQ(first.has_value(), again.has_value()) << file << " " << name;
                    if (!first) {
                        // An error is accepted by transform name, not by input: a listed transform
                        // may fail on any value and with any arguments.
                        EXPECT_TRUE(fallible.contains(name))
                            << file << " " << name << ": " << first.error().display();
                        // This kind of error would mean that transform_names() lists a name which
                        // apply() does not know.
                        EXPECT_NE(first.error().kind, TransformError::Kind::UnknownTransform);
                        // There is no value to compare or write after an error.
                        continue;
                    }
                    EXPECT_EQ(*first, *again) << file << " " << name;
                    // Two equal results may still be unwritable, so the value also goes through
                    // the writer. Just the success counts here; the text is dropped.
                    EXPECT_TRUE(json::write_sorted(*first).has_value()) << file << " " << name;
                }
            }
        }
        // Checked once for each payload, after all transforms have seen it. A failure therefore
        // names the file but not the transform; to find that one, move the comparison into the
        // loop over names.
        EXPECT_EQ(doc, pristine) << file << " was changed";
    }
}

// Each row is a full trip: load the file, walk to a value, apply one transform, compare. Some rows
// check each other. An exception at 10:00 in America/Chicago on 28 March 2024 is 15:00 UTC, as the
// zone is five hours behind in summer time, and the local event writes its exception as
// 20240328T150000Z. The birthday result -11544768000 is 29 February 1604, the year that stands for
// none; from the local contact, Google gets just day and month, while Microsoft gets 1604-02-29.
TEST(TransformFixtures, ProviderPayloads) {
    // Rows for the two providers show where their formats part. From the same local event, the
    // start for Google keeps the fraction .250 and the zone America/Chicago, whereas the one for
    // Microsoft is cut to whole seconds and given in UTC.
    const struct {
        // Loaded afresh for each row, so the order of rows does not matter.
        std::string_view file;
        // Parts are joined by dots, and a number picks an array element counted from zero:
        // "payload.headers.1.value" is the value of the second header, and "0.subject.url" starts
        // in an array at the top of the document.
        std::string_view path;  // "" for the whole document
        std::string_view name;
        // JSON text that has to be an array, "[]" when there are no arguments, because the loop
        // below dereferences if_array() without a check.
        std::string_view args;
        // JSON text as well, so an expected string carries its own quotes inside the raw literal,
        // and "null" means the null value, not a word. It is parsed before the comparison, which
        // makes the line breaks and indentation between items irrelevant.
        std::string_view expected;
    } rows[] = {
        // Gmail message
        {"gmail_message.json", "payload", "parse_gmail_body", "[]",
         R"({"text":"Hi Sam,\r\nThe planning review moved to Thursday.\r\n– Ana\r\n",
             "html":"<div dir=\"ltr\">Hi Sam,<br>The planning review moved to <b>Thursday</b>.<br>– Ana</div>\r\n<img src=\"cid:chart-1@example.org\" alt=\"chart.png\">"})"},
        {"gmail_message.json", "payload", "parse_ical_uid", "[]",
         R"("5f1c2b0a9d8e7f6a5b4c3d2e1f0a9b8c7d6e5f4a3b2c1d0e9f8a7b6c5d4e3f2a1b0@google.com")"},
        {"gmail_message.json", "payload", "parse_gmail_attachments", "[]",
         R"([{"content_id":"chart-1@example.org","filename":"chart.png","id":"ANGjdJ8_chart","inline":true,"mime_type":"image/png","size":20481},
             {"content_id":null,"filename":"agenda.pdf","id":"ANGjdJ9_agenda","inline":false,"mime_type":"application/pdf","size":18234},
             {"content_id":null,"filename":"invite.ics","id":"ANGjdJ_invite","inline":true,"mime_type":"text/calendar","size":1204}])"},
        {"gmail_message.json", "internalDate", "unix_ms_to_date", "[]",
         R"("2024-03-13T14:26:40.123+00:00")"},
        {"gmail_message.json", "labelIds", "contains", R"(["UNREAD"])", "true"},
        {"gmail_message.json", "labelIds", "not_contains", R"(["TRASH"])", "true"},
        {"gmail_message.json", "payload.headers.0.value", "parse_email_address", "[]",
         R"({"email":"ana.pereira@example.org","name":"\"Ana Pereira, PMO\""})"},
        {"gmail_message.json", "payload.headers.1.value", "parse_email_addresses", "[]",
         R"([{"email":"sam@example.com","name":"Sam Lee"},{"email":"ops@example.com","name":"\"Ops, Team\""},
             {"email":"noreply@example.com","name":""}])"},
        // Gmail history
        {"gmail_history.json", "history", "extract_history_messages", "[]",
         R"([{"id":"18e3c2a9f0b1d4e5","threadId":"18e3c2a9f0b1d4e5","labelIds":["INBOX","UNREAD"]},
             {"id":"18e3c77b00aa1122","threadId":"18e3c2a9f0b1d4e5","labelIds":["INBOX","STARRED"]}])"},
        {"gmail_history.json", "history", "extract_history_deletions", "[]",
         R"(["18e3c0ffee000001"])"},
        // Google Calendar
        {"google_calendar_event.json", "recurrence", "extract_rrule", "[]",
         R"("FREQ=WEEKLY;BYDAY=TH;UNTIL=20240530T045959Z")"},
        {"google_calendar_event.json", "recurrence", "extract_recurrence_exceptions", "[]",
         R"(["EXDATE;TZID=America/Chicago:20240328T100000","RDATE;VALUE=DATE:20240605"])"},
        {"google_calendar_event.json", "start", "is_all_day_event", "[]", "false"},
        {"google_calendar_event.json", "start", "extract_timezone", "[]", R"("America/Chicago")"},
        {"google_calendar_event.json", "start", "parse_datetime", "[]",
         R"("2024-03-14T15:00:00+00:00")"},
        {"google_calendar_event.json", "attendees", "extract_attendee_emails", "[]",
         R"(["ana.pereira@example.org","sam@example.com","ops@example.com","room-4-12@resource.calendar.google.com"])"},
        {"google_calendar_event.json", "attendees", "normalize_calendar_attendees", "[]",
         R"([{"email":"ana.pereira@example.org","name":"Ana Pereira","role":"chair","status":"accepted"},
             {"email":"sam@example.com","role":"required","self":true,"status":"needs_action"},
             {"email":"ops@example.com","name":"Ops Team","role":"optional","status":"tentative"},
             {"email":"room-4-12@resource.calendar.google.com","name":"Room 4.12","role":"required","status":"accepted"}])"},
        {"google_calendar_event.json", "reminders", "normalize_reminder_overrides", "[]",
         R"([{"method":"email","minutes_before":1440},{"method":"popup","minutes_before":10}])"},
        {"google_calendar_event_all_day.json", "start", "is_all_day_event", "[]", "true"},
        {"google_calendar_event_all_day.json", "end", "parse_datetime", R"([{"all_day_end":true}])",
         R"("2024-04-03T00:00:00+00:00")"},
        {"google_calendar_event_all_day.json", "reminders", "normalize_reminder_overrides", "[]",
         "null"},
        {"google_calendar_event_all_day.json", "start", "extract_timezone", "[]", "null"},
        // Google Contacts
        {"google_contact_person.json", "birthdays", "parse_birthday_to_epoch", "[]",
         "-11544768000"},
        {"google_contact_person.json", "phoneNumbers", "pick_typed_value", R"(["mobile"])",
         R"("+1 555 0100")"},
        {"google_contact_person.json", "phoneNumbers", "pick_typed_value", R"(["_untyped"])",
         R"("+1 555 0142")"},
        {"google_contact_person.json", "emailAddresses", "pick_typed_value", "[]",
         R"("ana.pereira@example.org")"},
        {"google_contact_person.json", "organizations", "first_object_field", R"(["title"])",
         R"("Programme Manager")"},
        {"google_contact_person.json", "urls", "extract_values", "[]",
         R"(["https://ana.example.org","https://www.linkedin.com/in/anapereira"])"},
        {"google_contact_person.json", "", "extract_by_path",
         R"([{"array":"emailAddresses","where":{"field":"type","equals":"home"},"pick":"value"}])",
         R"("ana@home.example")"},
        // Microsoft Graph
        {"graph_message.json", "attachments", "parse_microsoft_attachments", "[]",
         R"([{"content_id":null,"filename":"budget.xlsx","id":"AAMkAGI2THVSAAABEgAQAK","inline":false,
              "mime_type":"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet","size":88213},
             {"content_id":"logo@contoso.example","filename":"logo.png","id":"AAMkAGI2THVSAAABEgAQAL","inline":true,
              "mime_type":"image/png","size":4311}])"},
        {"graph_event.json", "recurrence", "build_rrule_from_pattern", "[]",
         R"("FREQ=YEARLY;BYDAY=TH;BYSETPOS=4;BYMONTH=11;UNTIL=20301128")"},
        {"graph_event.json", "attendees", "normalize_graph_attendees", "[]",
         R"([{"email":"dana@contoso.example","name":"Dana Whit","role":"required","status":"accepted"},
             {"email":"lee@contoso.example","name":"Lee Park","role":"optional","status":"tentative"},
             {"email":"cafeteria@contoso.example","name":"Cafeteria","role":"required","status":"needs_action"}])"},
        {"graph_event.json", "reminderMinutesBeforeStart", "wrap_minutes_reminder", "[]",
         R"([{"method":"popup","minutes_before":15}])"},
        {"graph_event.json", "start", "parse_datetime", "[]", R"("2024-11-28T12:00:00+00:00")"},
        {"graph_contact.json", "emailAddresses", "first_object_field", R"(["address"])",
         R"("lee@contoso.example")"},
        {"graph_contact.json", "birthday", "to_date_string", "[]", R"("1990-05-01")"},
        // GitHub
        {"github_issues.json", "0", "github_thread_id", "[]", R"("github:acme/widgets#42")"},
        {"github_issues.json", "0", "github_issue_kind", "[]", R"("issue")"},
        {"github_issues.json", "0", "github_issue_to_status", "[]", R"("ready")"},
        {"github_issues.json", "1", "github_thread_id", "[]", R"("github:acme/widgets#57")"},
        {"github_issues.json", "1", "github_issue_kind", "[]", R"("pull_request")"},
        {"github_issues.json", "1", "github_issue_to_status", "[]", R"("completed")"},
        {"github_notifications.json", "0.subject.url", "github_subject_url_to_thread_id", "[]",
         R"("github:acme/widgets#57")"},
        {"github_notifications.json", "0.subject.url", "github_api_url_to_html_url", "[]",
         R"("https://github.com/acme/widgets/pull/57")"},
        {"github_notifications.json", "0.reason", "github_reason_to_label", "[]",
         R"("Review requested")"},
        {"github_notifications.json", "1.reason", "github_reason_to_label", "[]",
         R"("You were mentioned")"},
        {"github_notifications.json", "1.subject.url", "github_subject_url_to_thread_id", "[]",
         R"("github:acme/widgets#42")"},
        {"github_notifications.json", "2.subject.url", "github_subject_url_to_thread_id", "[]",
         "null"},
        {"github_notifications.json", "3.subject.url", "github_api_url_to_html_url", "[]",
         R"("https://api.github.com/repos/acme/widgets/releases/991")"},
        // Local items written back
        {"local_event.json", "", "to_google_event_start", "[]",
         R"({"dateTime":"2024-03-14T15:00:00.250+00:00","timeZone":"America/Chicago"})"},
        {"local_event.json", "", "to_google_event_end", "[]",
         R"({"dateTime":"2024-03-14T16:00:00+00:00","timeZone":"America/Chicago"})"},
        {"local_event.json", "", "to_microsoft_event_start", "[]",
         R"({"dateTime":"2024-03-14T15:00:00","timeZone":"UTC"})"},
        {"local_event.json", "", "to_google_recurrence", "[]",
         R"(["RRULE:FREQ=WEEKLY;BYDAY=TH;COUNT=10","EXDATE:20240328T150000Z","EXDATE:20240411T150000Z"])"},
        {"local_event.json", "", "to_google_event_reminders", "[]",
         R"({"overrides":[{"method":"email","minutes":1440},{"method":"popup","minutes":10},{"method":"popup","minutes":-5}],"useDefault":false})"},
        {"local_event.json", "reminders", "first_reminder_minutes", "[]", "1440"},
        {"local_event.json", "attendees", "to_google_attendees", "[]",
         R"([{"displayName":"Ana Pereira","email":"ana.pereira@example.org","optional":false,"responseStatus":"accepted"},
             {"email":"ops@example.com","optional":true,"responseStatus":"needsAction"},{"email":"sam@example.com"}])"},
        {"local_event.json", "attendees", "to_microsoft_attendees", "[]",
         R"([{"emailAddress":{"address":"ana.pereira@example.org","name":"Ana Pereira"},"type":"required"},
             {"emailAddress":{"address":"ops@example.com","name":""},"type":"optional"},
             {"emailAddress":{"address":"sam@example.com","name":""}}])"},
        {"local_event.json", "busy_status", "busy_status_to_microsoft_show_as", "[]",
         R"("tentative")"},
        {"local_event.json", "visibility", "visibility_to_microsoft_sensitivity", "[]",
         R"("private")"},
        {"local_contact.json", "", "to_google_contact_names", "[]",
         R"([{"familyName":"Pereira","givenName":"Ana"}])"},
        {"local_contact.json", "", "to_google_birthday", "[]",
         R"([{"date":{"day":29,"month":2}}])"},
        {"local_contact.json", "", "to_microsoft_birthday", "[]", R"("1604-02-29T00:00:00Z")"},
        {"local_contact.json", "", "to_microsoft_display_name", "[]", R"("Ana Pereira")"},
        {"local_contact.json", "", "to_google_phone_numbers", "[]",
         R"([{"type":"mobile","value":"+1 555 0100"},{"type":"work","value":"+1 555 0199"},{"type":"other","value":"+1 555 0142"}])"},
        {"local_contact.json", "", "to_google_contact_urls", "[]",
         R"([{"type":"homePage","value":"https://ana.example.org"},{"type":"linkedin","value":"https://www.linkedin.com/in/anapereira"}])"},
        {"local_contact.json", "", "to_google_addresses", "[]",
         R"([{"city":"Lisbon","country":"Portugal","type":"home"}])"},
        {"local_contact.json", "", "to_google_organizations", "[]",
         R"([{"department":"PMO","name":"Example Org"}])"},
        {"local_contact.json", "", "to_microsoft_email_addresses", "[]",
         R"([{"address":"ana.pereira@example.org","name":"Ana Pereira"},{"address":"ana@home.example","name":"Ana Pereira"}])"},
        {"local_contact.json", "", "to_microsoft_home_phones", "[]", "null"},
    };
    // A wrong result is reported and the loop goes on, but a path that leads nowhere or a
    // transform that gives an error ends the whole test, leaving later rows unchecked.
    for (const auto& r : rows) {
        const Value doc = load(r.file);
        // An empty path takes the document itself without a lookup. The pointer owns nothing, so
        // doc must stay in scope until the transform has run.
        const Value* input = r.path.empty() ? &doc : tf::extract_value(doc, r.path);
        // Catches a mistyped path or a changed payload under its own message, before the pointer
        // is dereferenced.
        ASSERT_NE(input, nullptr) << r.file << " " << r.path;
        const Value args = json_value(r.args);
        const auto got = tf::apply(r.name, *args.if_array(), *input);
        ASSERT_TRUE(got.has_value()) << r.file << " " << r.name << ": " << got.error().display();
        // Compares parsed values, not text, so a number or string that is equal but written
        // differently still passes.
        EXPECT_EQ(*got, json_value(r.expected)) << r.file << " " << r.path << " " << r.name;
    }
}

// Extractors have their own entry point. Where apply() takes a list of arguments, extract() takes
// a pointer to a single argument value, here an object with named fields.
TEST(TransformFixtures, ExtractorsOverGmailHeaders) {
    const Value doc = load("gmail_message.json");
    const Value* headers = tf::extract_value(doc, "payload.headers");
    ASSERT_NE(headers, nullptr);
    // The header to look for goes in the "name" field; the result is expected to be that header's
    // value alone, not the whole header entry.
    const Value arg = json_value(R"({"name":"subject"})");
    const auto subject = tf::extract(*headers, "find_header", &arg);
    // Has to be fatal, since the next line dereferences the result.
    ASSERT_TRUE(subject.has_value());
    EXPECT_EQ(*subject, Value("Planning review moved"));
    const Value* labels = tf::extract_value(doc, "labelIds");
    ASSERT_NE(labels, nullptr);
    // The separator is expected between labels and not after the last one, so three labels give
    // two commas.
    const Value sep = json_value(R"({"separator":","})");
    const auto joined = tf::extract(*labels, "join", &sep);
    ASSERT_TRUE(joined.has_value());
    EXPECT_EQ(*joined, Value("INBOX,UNREAD,CATEGORY_PERSONAL"));
}

}  // namespace
