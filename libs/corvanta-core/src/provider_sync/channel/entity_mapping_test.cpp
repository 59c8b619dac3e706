// Mapping saved provider items to records: tables of recorded-style items (as the capability
// transformations emit them) with the whole expected record, plus the hostile and edge forms.

#include "provider_sync/channel/entity_mapping.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/uuid.hpp"

namespace corvanta_core::provider_sync::channel {
namespace {

// One clock value for every mapping, so that fields filled from `now` compare exactly; as a whole
// number of seconds it also makes kNow + 3600 exact in a double.
constexpr double kNow = 1'700'000'000.0;

// Text that does not parse marks the test failed but does not end it, because ASSERT cannot be
// used in a function that returns a value. The early return keeps the empty result from being
// dereferenced, and the caller goes on with a default Value.
json::Value parse(const std::string& text) {
    auto v = json::parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    if (!v) {
        return json::Value();
    }
    return std::move(*v);
}

// The default ids mix upper and lower case on purpose of the key rule: "Ch-1" and "AbC" give
// "ch-1:AbC", so folding too much or too little shows in every table below. Mind the order: this
// helper takes the channel before the external id, while SavedEntity is filled with the external
// id first. Both are strings, so a swap would still compile.
SavedEntity item(std::string type, const std::string& fields, std::string channel = "Ch-1",
                 std::string external = "AbC") {
    return SavedEntity{std::move(type), std::move(external), std::move(channel), parse(fields)};
}

// Text that is no UUID gives false, since the version is read only after a successful parse. The
// variant bits are not looked at here; IdsOfOnePassAreDistinctVersion4 checks those.
bool is_v4(const std::string& id) {
    auto parsed = corvanta_base::uuid::parse(id);
    return parsed && parsed->version() == 4;
}

// ---- the kind of record ----

TEST(MapEntity, KindFollowsTypeAndFields) {
    // The expected numbers are positions in MappedRecord: 0 Message, 1 Activity, 2 MappedContact,
    // 3 Label, 4 Unmapped, 5 Malformed. Reordering the alternatives of that variant means
    // renumbering this table. The row "task" with [1] expects 5 and not 4, which fixes the
    // precedence: the shape of `fields` decides before the type does.
    struct Case {
        const char* type;
        const char* fields;
        std::size_t variant;  // index in MappedRecord
    };
    const std::vector<Case> cases = {
        {"message", "{}", 0},        {"event", "{}", 1},
        {"activity", "{}", 1},       {"contact", "{}", 2},
        {"label", "{}", 3},          {"Message", "{}", 4},  // exact, case-sensitive
        {"task", "{}", 4},           {"", "{}", 4},
        {"message", "[]", 5},  // fields not an object: malformed whatever the type
        {"message", R"("text")", 5}, {"message", "null", 5},
        {"label", "42", 5},          {"task", "[1]", 5},
    };
    for (const auto& c : cases) {
        const MappedRecord mapped = map_entity(item(c.type, c.fields), kNow);
        EXPECT_EQ(mapped.index(), c.variant) << c.type << " " << c.fields;
    }
}

// Only the first colon is the separator; an external id such as "x:y" keeps its own colon and its
// letter case.
TEST(EntityKey, LowerCasesOnlyTheChannel) {
    EXPECT_EQ(entity_key(item("message", "{}", "Ch-1", "AbC")), "ch-1:AbC");
    EXPECT_EQ(entity_key(item("message", "{}", "", "x:y")), ":x:y");
}

// ---- messages ----

Message baseline_message() {
    // What an item with no fields must become. channel_id keeps the spelling of the item while the
    // key holds the lower-cased form, so the two differ here. Members not assigned keep the
    // defaults of Message itself and are compared as well.
    Message m;
    m.channel_id = "Ch-1";
    m.key = "ch-1:AbC";
    m.title = "No Subject";
    m.preview = "";
    // These two members hold JSON text, so their defaults are an empty object and an empty array
    // written as text. `data` gets no such default and stays as Message initialises it.
    m.metadata = "{}";
    m.attachments_json = "[]";
    m.type = "email";
    m.priority = "normal";
    m.timestamp = kNow;
    m.status = "pending";
    m.source_id = "";
    m.created_at = kNow;
    m.updated_at = kNow;
    return m;
}

// Each row states only how its record differs from the baseline, yet the whole record is compared,
// so a field that changes without being named in the row fails too.
TEST(MapEntity, MessageFieldsAndDefaults) {
    struct Case {
        const char* name;
        const char* fields;
        std::function<void(Message&)> expect;  // changes to the baseline
    };
    // The two RFC 3339 rows meet at one instant: 14:00 at +02:00 is 12:00 UTC, 1714564800, and
    // 12:00:00.900Z drops its fraction to reach the same second. A JSON number takes the other
    // path and keeps its .25.
    const std::vector<Case> cases = {
        {"empty item takes every default", "{}", [](Message&) {}},
        {"recorded mail item",
         R"({"title":"Build #512 passed","preview":"Your build passed",)"
         R"("sender":"CI Bot <ci@builds.example.com>","thread_id":"18c9f1a2b3c4d5e6",)"
         R"("timestamp":1735689600,"is_read":false,"is_favorited":true,"status":"archived",)"
         R"("priority":"high","metadata":{"label_ids":["INBOX","UNREAD"]},)"
         R"("attachments":[{"id":"a1","filename":"log.txt"}],"data":{"html":"<p>ok</p>"},)"
         R"("universal_reference":"<m1@builds.example.com>",)"
         R"("list_unsubscribe":"<https://u.example.com/1>",)"
         R"("list_unsubscribe_post":"List-Unsubscribe=One-Click","type":"sms"})",
         [](Message& m) {
             // The item also carries "type":"sms", and no line here changes m.type: the record
             // must stay "email" whatever the field says.
             m.title = "Build #512 passed";
             m.preview = "Your build passed";
             m.sender = "CI Bot <ci@builds.example.com>";
             m.thread_id = "18c9f1a2b3c4d5e6";
             m.timestamp = 1735689600.0;
             m.is_favorited = true;
             m.status = "archived";
             m.priority = "high";
             // Nested JSON is expected as compact text with its members in the order of the item,
             // so spaces added to these literals would break the comparison.
             m.metadata = R"({"label_ids":["INBOX","UNREAD"]})";
             m.attachments_json = R"([{"id":"a1","filename":"log.txt"}])";
             m.data = R"({"html":"<p>ok</p>"})";
             m.universal_reference = "<m1@builds.example.com>";
             m.list_unsubscribe = "<https://u.example.com/1>";
             m.list_unsubscribe_post = "List-Unsubscribe=One-Click";
         }},
        {"RFC 3339 time with an offset", R"({"timestamp":"2024-05-01T14:00:00+02:00"})",
         [](Message& m) { m.timestamp = 1714564800.0; }},
        {"fractions of a second dropped", R"({"timestamp":"2024-05-01T12:00:00.900Z"})",
         [](Message& m) { m.timestamp = 1714564800.0; }},
        {"float time kept", R"({"timestamp":1714564800.25})",
         [](Message& m) { m.timestamp = 1714564800.25; }},
        {"time that is not RFC 3339 falls back to now", R"({"timestamp":"yesterday"})",
         [](Message&) {}},
        {"time of another kind falls back to now", R"({"timestamp":[1]})", [](Message&) {}},
        {"flags only from JSON booleans", R"({"is_read":"true","is_favorited":1})",
         [](Message&) {}},
        {"blank unsubscribe links are absent",
         R"({"list_unsubscribe":"  \t ","list_unsubscribe_post":""})", [](Message&) {}},
        {"unsubscribe link kept with its spaces",
         R"({"list_unsubscribe":"  <https://x.example>  "})",
         [](Message& m) { m.list_unsubscribe = "  <https://x.example>  "; }},
        {"strings of another kind are absent",
         R"({"title":42,"preview":null,"sender":{"a":1},"thread_id":7,"status":false})",
         [](Message&) {}},
        {"null JSON members take their defaults",
         R"({"metadata":null,"attachments":null,"data":null})", [](Message&) {}},
        {"a string body is kept as JSON text", R"({"data":"plain \"text\""})",
         [](Message& m) { m.data = R"("plain \"text\"")"; }},
    };
    for (const auto& c : cases) {
        const MappedRecord mapped = map_entity(item("message", c.fields), kNow);
        // std::get below throws on the wrong alternative, so this has to be an ASSERT; it ends the
        // test and leaves the later rows unrun.
        ASSERT_TRUE(std::holds_alternative<Message>(mapped)) << c.name;
        const Message& got = std::get<Message>(mapped);
        EXPECT_TRUE(is_v4(got.id)) << c.name << ": " << got.id;
        Message expected = baseline_message();
        c.expect(expected);
        // The id is random and cannot be predicted. Its form was checked above, and copying it
        // over lets the equality below cover all the other members.
        expected.id = got.id;
        EXPECT_EQ(got, expected) << c.name;
    }
}

// Type, key, fields and time are the same in both calls, so a difference can only come from the
// random id. Labels behave the opposite way; see LabelFieldsAndStableId.
TEST(MapEntity, EachMappingHasItsOwnId) {
    const auto a = std::get<Message>(map_entity(item("message", "{}"), kNow));
    const auto b = std::get<Message>(map_entity(item("message", "{}"), kNow));
    EXPECT_NE(a.id, b.id);
}

// The ids of one pass come from blocks of random bytes: across several blocks, and for every
// record kind that takes one, each is a distinct version 4 UUID of the RFC variant.
TEST(MapEntity, IdsOfOnePassAreDistinctVersion4) {
    // One object serves every call below, as in a real pass; a new one per call would never get
    // beyond the start of its first block.
    FreshIds ids;
    std::set<std::string> seen;
    // The ASSERT inside returns from this lambda only, so after a bad id the loop still goes on to
    // the next one.
    const auto keep = [&](const std::string& id) {
        EXPECT_TRUE(is_v4(id)) << id;
        const auto parsed = corvanta_base::uuid::parse(id);
        ASSERT_TRUE(parsed.has_value()) << id;
        // The top two bits of byte 8 hold the variant and must be 10: a byte of 0xA7, for example,
        // masked with 0xC0 leaves 0x80.
        EXPECT_EQ(parsed->bytes[8] & 0xC0, 0x80) << id;
        EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    };
    // Each round checks four ids: message, activity, contact and link. 150 rounds make 600, and at
    // 64 ids a block that reaches into a tenth block, so refilling is exercised many times.
    for (int i = 0; i < 150; ++i) {
        keep(std::get<Message>(map_entity(item("message", "{}"), kNow, ids)).id);
        keep(std::get<Activity>(map_entity(item("event", "{}"), kNow, ids)).id);
        const auto contact = std::get<MappedContact>(map_entity(item("contact", "{}"), kNow, ids));
        keep(contact.contact.id);
        keep(contact.link.id);
    }
    // A repeated id or one that did not parse would leave the set below 150 * 4.
    EXPECT_EQ(seen.size(), 600U);
}

// ---- activities ----

Activity baseline_activity() {
    // Shared by the "event" and "activity" entity types, which map alike. The record's own type is
    // "task" unless the item has a "type" field.
    Activity a;
    a.channel_id = "Ch-1";
    a.key = "ch-1:AbC";
    a.type = "task";
    a.title = "Untitled Event";
    a.start_time = kNow;
    // The default end is one hour after the start, which here is itself the default `now`.
    a.end_time = kNow + 3600;
    a.mode = "upcoming";
    a.status = "ready";
    a.color = "#007AFF";
    a.priority = "normal";
    a.created_at = kNow;
    a.updated_at = kNow;
    return a;
}

TEST(MapEntity, ActivityFieldsAndDefaults) {
    struct Case {
        const char* name;
        // The type of the saved item, which picks the kind of record. It is not Activity::type,
        // which is read from the "type" member of `fields`.
        const char* type;
        const char* fields;
        std::function<void(Activity&)> expect;
    };
    // The sequence_number rows mark out what counts as an integer: -2 is kept, 3.0 is a float
    // although its value is whole, "4" is text, and 18446744073709551615 is 2^64 - 1, above the
    // signed 64-bit maximum. The last three give 0.
    const std::vector<Case> cases = {
        {"empty event", "event", "{}", [](Activity&) {}},
        {"empty activity", "activity", "{}", [](Activity&) {}},
        {"recorded calendar event", "event",
         R"({"type":"event","title":"Design review","start_time":"2025-01-06T10:00:00Z",)"
         R"("end_time":"2025-01-06T11:00:00Z","timezone":"Europe/Lisbon","location":"Room 4",)"
         R"("recurrence_rule":"FREQ=WEEKLY;BYDAY=MO","is_all_day":false,"status":"confirmed",)"
         R"("organizer":"ana@example.com","attendees":[{"email":"bo@example.com"}],)"
         R"("reminders":[{"minutes_before":15}],"sequence_number":2,"busy_status":"busy",)"
         R"("visibility":"private","conference_url":"https://meet.example.com/x",)"
         R"("html_link":"https://cal.example.com/e/1","recurring_event_id":"r1",)"
         R"("original_start_time":1736157600,"recurrence_status":"occurrence",)"
         R"("source_type":"provider","universal_reference":"ical-1","priority":"high",)"
         R"("color":"#FF0000","mode":"focus","description":"Agenda","message_group_id":"g1"})",
         [](Activity& a) {
             a.type = "event";
             a.title = "Design review";
             // 2025-01-06T10:00:00Z is 1736157600, the number that original_start_time gets below
             // from a plain JSON number, so both ways of writing a time lead to one value.
             a.start_time = 1736157600.0;
             a.end_time = 1736161200.0;
             a.timezone = "Europe/Lisbon";
             a.location = "Room 4";
             a.recurrence_rule = "FREQ=WEEKLY;BYDAY=MO";
             a.status = "confirmed";
             a.organizer = "ana@example.com";
             a.attendees_json = R"([{"email":"bo@example.com"}])";
             a.reminders_json = R"([{"minutes_before":15}])";
             a.sequence_number = 2;
             a.busy_status = "busy";
             a.visibility = "private";
             a.conference_url = "https://meet.example.com/x";
             a.html_link = "https://cal.example.com/e/1";
             a.recurring_event_id = "r1";
             a.original_start_time = 1736157600.0;
             a.recurrence_status = "occurrence";
             a.source_type = "provider";
             a.universal_reference = "ical-1";
             a.priority = "high";
             a.color = "#FF0000";
             a.mode = "focus";
             a.description = "Agenda";
             a.message_group_id = "g1";
         }},
        {"start without end lasts one hour", "event", R"({"start_time":1000})",
         [](Activity& a) {
             a.start_time = 1000;
             // 1000 + 3600: the missing end is counted from the item's own start and not from
             // `now`.
             a.end_time = 4600;
         }},
        {"all-day flag", "event", R"({"is_all_day":true})",
         [](Activity& a) { a.is_all_day = true; }},
        {"float sequence number gives 0", "event", R"({"sequence_number":3.0})", [](Activity&) {}},
        {"negative sequence number kept", "event", R"({"sequence_number":-2})",
         [](Activity& a) { a.sequence_number = -2; }},
        {"sequence number beyond 64 bits gives 0", "event",
         R"({"sequence_number":18446744073709551615})", [](Activity&) {}},
        {"sequence number as text gives 0", "event", R"({"sequence_number":"4"})",
         [](Activity&) {}},
    };
    for (const auto& c : cases) {
        const MappedRecord mapped = map_entity(item(c.type, c.fields), kNow);
        // A wrong alternative must stop here, before std::get would throw.
        ASSERT_TRUE(std::holds_alternative<Activity>(mapped)) << c.name;
        const Activity& got = std::get<Activity>(mapped);
        EXPECT_TRUE(is_v4(got.id)) << c.name;
        Activity expected = baseline_activity();
        c.expect(expected);
        expected.id = got.id;
        EXPECT_EQ(got, expected) << c.name;
    }
}

// ---- contacts ----

TEST(MapEntity, ContactFieldsFallbacksAndLink) {
    // One contact item yields two records, so each row may change both the contact and its link to
    // the channel.
    struct Case {
        const char* name;
        const char* fields;
        std::function<void(Contact&, ContactChannel&)> expect;
    };
    const std::vector<Case> cases = {
        {"empty contact", "{}", [](Contact&, ContactChannel&) {}},
        {"recorded person",
         R"({"first_name":"Bo","last_name":"Lindqvist","organization":"Example AB",)"
         R"("company":"ignored","job_title":"CTO","email":"bo@example.com",)"
         R"("phone":"+46 70 123 45 67","birthday":639878400,"photo_url":"https://p/1.jpg",)"
         R"("avatar_url":"https://p/ignored.jpg","notes":"met at fair",)"
         R"("metadata":{"resource_name":"people/c7182937465","etag":"%EgUBAi43PRoE"}})",
         [](Contact& c, ContactChannel& l) {
             c.first_name = "Bo";
             c.last_name = "Lindqvist";
             // The item has "company" and "avatar_url" as well, marked as ignored: "organization"
             // and "photo_url" take precedence, and the other two serve only when those are
             // missing, as a later row shows.
             c.company = "Example AB";
             c.job_title = "CTO";
             c.email = "bo@example.com";
             c.phone = "+46 70 123 45 67";
             c.birthday = 639878400.0;
             c.avatar_url = "https://p/1.jpg";
             c.notes = "met at fair";
             // The link prefers the resource name inside "metadata" to the item's external id;
             // without a usable one it keeps "AbC".
             l.external_id = "people/c7182937465";
             l.external_etag = "%EgUBAi43PRoE";
         }},
        {"address lists fill the first two",
         R"({"emails":["a@x.com","b@x.com","c@x.com"],"phones":["1",2,"3"]})",
         [](Contact& c, ContactChannel&) {
             c.email = "a@x.com";
             c.email_secondary = "b@x.com";
             c.phone = "1";
             // Elements that are not strings are removed before positions are counted: ["1",2,"3"]
             // becomes "1","3", which makes "3" the second number.
             c.phone_mobile = "3";
         }},
        {"fallbacks are independent", R"({"email":"main@x.com","emails":["a@x.com","b@x.com"]})",
         [](Contact& c, ContactChannel&) {
             c.email = "main@x.com";
             c.email_secondary = "b@x.com";
         }},
        {"company and avatar fallbacks", R"({"company":"Acme","avatar_url":"https://a/1"})",
         [](Contact& c, ContactChannel&) {
             c.company = "Acme";
             c.avatar_url = "https://a/1";
         }},
        {"birthday as RFC 3339 text", R"({"birthday":"1985-07-30T11:59:00Z"})",
         [](Contact& c, ContactChannel&) { c.birthday = 491572740.0; }},
        {"empty resource name and etag are not used",
         R"({"metadata":{"resource_name":"","etag":""}})", [](Contact&, ContactChannel&) {}},
        {"metadata of another kind is not used", R"({"metadata":"people/c1"})",
         [](Contact&, ContactChannel&) {}},
        {"lists of another kind are empty", R"({"emails":"a@x.com","phones":{"0":"1"}})",
         [](Contact&, ContactChannel&) {}},
    };
    for (const auto& c : cases) {
        const MappedRecord mapped = map_entity(item("contact", c.fields), kNow);
        ASSERT_TRUE(std::holds_alternative<MappedContact>(mapped)) << c.name;
        const MappedContact& got = std::get<MappedContact>(mapped);
        EXPECT_TRUE(is_v4(got.contact.id)) << c.name;
        EXPECT_TRUE(is_v4(got.link.id)) << c.name;
        Contact contact;
        // Both random ids are taken over from the result after their form was checked.
        contact.id = got.contact.id;
        contact.tags_json = "";
        contact.groups_json = "";
        contact.status = "active";
        contact.created_at = kNow;
        contact.updated_at = kNow;
        ContactChannel link;
        link.id = got.link.id;
        // The tie between the two records: the link has to carry the id of the contact made in the
        // same call, and a separately drawn id would fail here.
        link.contact_id = got.contact.id;
        link.channel_id = "Ch-1";
        // The external id and the channel id stand in the link with their letter case unchanged;
        // no lower-cased key is involved.
        link.external_id = "AbC";
        link.is_primary = true;
        link.last_synced_at = kNow;
        link.metadata = "{}";
        link.status = "active";
        link.created_at = kNow;
        link.updated_at = kNow;
        c.expect(contact, link);
        EXPECT_EQ(got.contact, contact) << c.name;
        EXPECT_EQ(got.link, link) << c.name;
    }
}

// ---- labels ----

TEST(MapEntity, LabelFieldsAndStableId) {
    // Labels are the one record whose id is known beforehand, so nothing is copied from the result
    // and the id is compared like any other member.
    struct Case {
        const char* name;
        const char* fields;
        std::function<void(Label&)> expect;
    };
    // In the counters row 1.5, "3", 2^64 - 1 and null are all refused. Unlike an activity's
    // sequence number, a refused counter is left absent and does not become 0.
    const std::vector<Case> cases = {
        {"empty label", "{}", [](Label&) {}},
        {"recorded label",
         R"({"name":"Receipts","label_type":"system","color":"#00FF00","messages_total":12,)"
         R"("messages_unread":3,"threads_total":10,"threads_unread":2})",
         [](Label& l) {
             l.name = "Receipts";
             l.label_type = "system";
             l.color = "#00FF00";
             l.messages_total = 12;
             l.messages_unread = 3;
             l.threads_total = 10;
             l.threads_unread = 2;
         }},
        {"counters that are not 64-bit integers are absent",
         R"({"messages_total":1.5,"messages_unread":"3","threads_total":18446744073709551615,)"
         R"("threads_unread":null})",
         [](Label&) {}},
    };
    // Computed from the key alone, so one value holds for every row whatever its fields. Changing
    // the namespace or the form of the key would give labels already stored a different id.
    const std::string id =
        corvanta_base::uuid::v5(corvanta_base::uuid::kNamespaceOid, "ch-1:AbC").to_string();
    for (const auto& c : cases) {
        const MappedRecord mapped = map_entity(item("label", c.fields), kNow);
        ASSERT_TRUE(std::holds_alternative<Label>(mapped)) << c.name;
        Label expected;
        expected.id = id;
        expected.channel_id = "Ch-1";
        expected.external_id = "AbC";
        // A label without a name shows its external id in place of one.
        expected.name = "AbC";
        expected.label_type = "user";
        expected.created_at = kNow;
        expected.updated_at = kNow;
        c.expect(expected);
        EXPECT_EQ(std::get<Label>(mapped), expected) << c.name;
    }
    // The channel id's letter case does not change the id; the external id's does.
    EXPECT_EQ(std::get<Label>(map_entity(item("label", "{}", "CH-1", "AbC"), kNow)).id, id);
    EXPECT_NE(std::get<Label>(map_entity(item("label", "{}", "ch-1", "abc"), kNow)).id, id);
}

}  // namespace
}  // namespace corvanta_core::provider_sync::channel
