/*
 * Pins the exact text, error wording and defaults that `encode` and `decode` give for the record
 * forms, plus the rounding of `snapshot_millis`. Most tests are tables of input and expected
 * outcome run through one loop, so a new rule usually means a new row. The helpers at the top turn
 * a decode of whichever record into one comparable string and build array texts of a chosen
 * length. `Counted`, a small local record, stands in where a test needs a form of its own. Each
 * test builds its own records and the shared tables are const, so the tests can run in any order.
 */
#include "device_sync/record_json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace corvanta_core::device_sync {
namespace {

using store::Channel;
using store::Connection;
using store::Message;
using ::testing::HasSubstr;
using ::testing::Not;

// A record with an integer member, to exercise the integer rules of the machinery.
struct Counted {
    // Being the first member of the form makes this the one whose absence from an object is an
    // error.
    std::string id;
    // The non-zero default is what a record keeps when its text has no `count`; an explicit null
    // is refused, because the field is not optional.
    std::int64_t count = 1;
    bool operator==(const Counted&) const = default;
};
// The form below holds a span onto this array, not a copy, so the array has to live as long as the
// form; namespace scope gives it that. `count` is not marked as required in an array, which is why
// `["a"]` decodes as a whole record.
constexpr std::array<Member<Counted>, 2> kCountedMembers = {{
    {"id", &Counted::id, true},
    {"count", &Counted::count},
}};
// No `after_decode` is given, so it stays null and `decode` skips that step.
const RecordForm<Counted> kCountedForm{"struct Counted", kCountedMembers};

// The decode outcome as one text: "ok" or the error message.
template <class R>
std::string outcome(const RecordForm<R>& form, std::string_view text) {
    // Every entity goes through this one template, so records of different types end up as the
    // same kind of string and can share one table.
    auto decoded = decode(form, text);
    return decoded ? "ok" : decoded.error().display();
}

// Picks the form by entity name. Any name not listed falls through to `Counted`, so a misspelled
// entity in a table row is not reported as such; it is decoded with the wrong form.
std::string decode_any(std::string_view entity, std::string_view text) {
    if (entity == "channel") {
        return outcome(channel_form(), text);
    }
    if (entity == "connection") {
        return outcome(connection_form(), text);
    }
    if (entity == "message") {
        return outcome(message_form(), text);
    }
    if (entity == "thread") {
        return outcome(thread_form(), text);
    }
    if (entity == "message_group") {
        return outcome(message_group_form(), text);
    }
    return outcome(kCountedForm, text);
}

// Valid values of every member, in member order.
const std::vector<std::string> kChannelValues = {
    R"("x")", R"("c")", R"("s")", R"("cap")", R"("n")", R"("e")", "true",
    "null",   "null",   "null",   "null",     "0",      "0",      R"("active")"};
// The last value is null and still has to be there: with nine values the decode fails with
// "invalid length 9". Accepting null and being required in an array are separate properties of a
// member.
const std::vector<std::string> kConnectionValues = {
    R"("x")", R"("u")", R"("s")", R"("n")", "null", "null", "0", "0", R"("{}")", "null"};
// Twenty-three values, one per member. The first twenty-one are enough for a decode, so the last
// two members may be left off an array.
const std::vector<std::string> kMessageValues = {
    R"("x")", "null",        "null", R"("t")",       R"("p")", "null", R"("{}")", "null",
    R"("n")", R"("normal")", "0",    R"("pending")", "0",      "0",    "false",   "false",
    R"("")",  "null",        "null", "null",         "null",   "null", "null"};

// An array of the first `count` values (a value past the end repeats "null").
std::string array_of(const std::vector<std::string>& values, std::size_t count) {
    // The values are pasted in as raw JSON, so strings in the tables must already carry their
    // quotes.
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        text += i == 0 ? "" : ",";
        // Padding lets a caller ask for one value too many. What the padding holds does not matter
        // to `decode`, which compares the array's size with the member count before it reads any
        // value.
        text += i < values.size() ? values[i] : "null";
    }
    return text + "]";
}

// The whole error text is compared, so rewording a message or adding a member to a record (the
// "with 14 elements" part) breaks rows here.
TEST(RecordJsonDecode, OutcomesAndMessages) {
    struct Case {
        const char* entity;
        std::string text;
        std::string expected;
    };
    // The number in "invalid length" for a short array is the position of the first missing
    // required member, not the array's size. For the thread text `["x","c"]`, position 2
    // (`source_id`) is not required and is passed over, position 3 (`external_id`) is, so the text
    // says 3 although two values were given. For a long array it is the actual size. The rows with
    // `1.0` for `count` show that the written kind decides, not whether the value is whole.
    const std::vector<Case> cases = {
        {"channel", R"({"id":"x"})", "ok"},
        {"channel", "{}", "missing field `id`"},
        {"channel", R"({"id":"a","id":"b"})", "duplicate field `id`"},
        {"channel", R"({"id":"a","name":"n","name":"n"})", "duplicate field `name`"},
        {"channel", R"({"id":"x","extra":[{"a":1},{"b":[null]}]})", "ok"},
        {"channel", R"({"id":"x","name":null})",
         "invalid type: null, expected a string for field `name`"},
        {"channel", R"({"id":"x","metadata":null})", "ok"},
        {"channel", R"({"id":"x","enabled":1})",
         "invalid type: integer, expected a boolean for field `enabled`"},
        {"channel", R"({"id":"x","created_at":"5"})",
         "invalid type: string, expected a number for field `created_at`"},
        {"channel", R"({"id":7})", "invalid type: integer, expected a string for field `id`"},
        {"channel", R"({"ID":"x"})", "missing field `id`"},
        {"channel", R"("just text")", "invalid type: string, expected struct Channel"},
        {"channel", "null", "invalid type: null, expected struct Channel"},
        {"channel", "[]", "invalid length 0, expected struct Channel with 14 elements"},
        {"channel", array_of(kChannelValues, 7),
         "invalid length 7, expected struct Channel with 14 elements"},
        {"channel", array_of(kChannelValues, 10),
         "invalid length 10, expected struct Channel with 14 elements"},
        {"channel", array_of(kChannelValues, 11), "ok"},
        {"channel", array_of(kChannelValues, 14), "ok"},
        {"channel", array_of(kChannelValues, 15),
         "invalid length 15, expected struct Channel with 14 elements"},
        {"connection", array_of(kConnectionValues, 9),
         "invalid length 9, expected struct Connection with 10 elements"},
        {"connection", array_of(kConnectionValues, 10), "ok"},
        {"message", array_of(kMessageValues, 20),
         "invalid length 20, expected struct Message with 23 elements"},
        {"message", array_of(kMessageValues, 21), "ok"},
        {"message", array_of(kMessageValues, 24),
         "invalid length 24, expected struct Message with 23 elements"},
        {"counted", R"({"id":"x","count":2})", "ok"},
        {"counted", R"({"id":"x","count":1.5})",
         "invalid type: floating point, expected an integer for field `count`"},
        {"counted", R"({"id":"x","count":1.0})",
         "invalid type: floating point, expected an integer for field `count`"},
        {"counted", R"({"id":"x","count":null})",
         "invalid type: null, expected an integer for field `count`"},
        {"thread", R"({"id":"x","message_count":1.5})",
         "invalid type: floating point, expected an integer for field `message_count`"},
        {"thread", R"({"id":"x","message_count":3})", "ok"},
        {"thread", R"(["x","c"])", "invalid length 3, expected struct Thread with 16 elements"},
        {"thread", R"(["x","c","s",null,null,"subj",null])",
         "invalid length 7, expected struct Thread with 16 elements"},
        {"thread", R"(["x","c","s",null,null,"subj",null,null])", "ok"},
        {"thread", R"({"id":"x","obligation_status":7,"priority":[]})", "ok"},
        {"message_group", R"(["g"])", "ok"},
        {"message_group", "[]", "invalid length 0, expected struct MessageGroup with 6 elements"},
        {"message_group", R"(["g","s","t",0,"active",0,1])",
         "invalid length 7, expected struct MessageGroup with 6 elements"},
        {"message_group", "true", "invalid type: boolean, expected struct MessageGroup"},
        {"channel", "{\"id\":\"x\"}\n", "ok"},
        {"channel", "{\"id\":\"x\"} \t\r\n", "ok"},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(decode_any(tc.entity, tc.text), tc.expected) << tc.entity << " " << tc.text;
    }
}

// Covers the two forms missing from the round-trip test below, and the two thread fields that a
// snapshot does not carry.
TEST(RecordJsonThreadAndGroup, DefaultsAndTheFieldsOutsideTheForm) {
    auto thread = decode(thread_form(), R"({"id":"t"})");
    ASSERT_TRUE(thread.has_value()) << thread.error().display();
    EXPECT_EQ(thread->message_count, 1);
    EXPECT_EQ(thread->status, "active");
    // The form has no member for this field or for `priority`, so no text can fill them.
    EXPECT_EQ(thread->obligation_status, "");
    EXPECT_EQ(thread->priority, "");
    EXPECT_FALSE(thread->channel_id.has_value());

    auto group = decode(message_group_form(), R"(["g"])");
    ASSERT_TRUE(group.has_value()) << group.error().display();
    // The designated initializer sets only `id` and leaves the rest at their defaults, so this one
    // comparison covers all five members the array left out.
    EXPECT_EQ(*group, (store::MessageGroup{.id = "g"}));
    EXPECT_EQ(group->status, "active");

    store::Thread t;
    t.id = "t";
    t.channel_id = "c";
    // The field is text that happens to hold JSON. It is written as a string with its quotes
    // escaped, not as a nested array.
    t.participants_json = R"(["a@x"])";
    t.message_count = 4;
    // Both fields get non-empty values so that their absence from the encoded text, and from the
    // decoded thread, can be seen.
    t.obligation_status = "needs_reply";
    t.priority = "urgent";
    auto text = encode(thread_form(), t);
    ASSERT_TRUE(text.has_value());
    // The exact string fixes the member order and the number forms: the integer `message_count` is
    // written as 4, while float members with a zero value are written as 0.0.
    EXPECT_EQ(*text,
              R"({"id":"t","channel_id":"c","source_id":"","external_id":null,"key":null,)"
              R"("subject":"","preview":null,"participants_json":"[\"a@x\"]","message_count":4,)"
              R"("is_all_read":false,"has_favorited":false,"latest_message_at":0.0,)"
              R"("first_message_at":0.0,"created_at":0.0,"updated_at":0.0,"status":"active"})");
    auto back = decode(thread_form(), *text);
    ASSERT_TRUE(back.has_value());
    // The decoded thread has "" in these two fields, so they are emptied in the source record as
    // well; the comparison then covers everything the form does carry.
    t.obligation_status.clear();
    t.priority.clear();
    EXPECT_EQ(*back, t);
}

// Members that are not part of the form are skipped whatever they hold; only a known member
// given twice is an error, and the text must still be well-formed JSON.
TEST(RecordJsonDecode, UnknownMembersAreSkippedWhateverTheyHold) {
    struct Case {
        const char* entity;
        std::string text;
        // Empty means the text must decode.
        std::optional<RecordJsonError::Kind> error;
    };
    // Skipping is lenient about meaning but not about form. A number far beyond 64 bits, or a name
    // repeated at any depth, passes inside `extra`, while a stray comma or a byte that is not
    // UTF-8 in the same place fails the whole text.
    const std::vector<Case> cases = {
        {"channel", R"({"id":"a","extra":1,"extra":2})", std::nullopt},
        {"channel", R"({"extra":1,"id":"a","extra":"two","name":"n"})", std::nullopt},
        {"channel", R"({"id":"a","extra":{"k":1,"k":2}})", std::nullopt},
        {"channel", R"({"id":"a","extra":[{"k":[1]},{"k":2,"k":3}]})", std::nullopt},
        {"channel", R"({"id":"a","extra":123456789012345678901234567890})", std::nullopt},
        {"thread", R"({"id":"t","priority":"a","priority":"b","obligation_status":1})",
         std::nullopt},
        {"channel", R"({"id":"a","extra":1,"extra":2,"id":"b"})",
         RecordJsonError::Kind::DuplicateField},
        {"channel", R"({"id":"a","extra":[1,,2]})", RecordJsonError::Kind::Syntax},
        {"channel", R"({"id":"a","extra":{"k":1,}})", RecordJsonError::Kind::Syntax},
        {"channel", "{\"id\":\"a\",\"extra\":\"\xFF\"}", RecordJsonError::Kind::Syntax},
        {"channel", R"({"id":"a","extra":1} x)", RecordJsonError::Kind::Syntax},
        // A repeated name inside a known member's value is not that member given twice.
        {"channel", R"({"id":"a","name":{"id":1,"id":2}})", RecordJsonError::Kind::Syntax},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        // The two branches decode into different record types, so only the error, whose type they
        // share, is carried out to the common checks.
        std::optional<RecordJsonError> error;
        if (std::string_view(tc.entity) == "thread") {
            auto decoded = decode(thread_form(), tc.text);
            if (!decoded) {
                error = decoded.error();
            }
        } else {
            auto decoded = decode(channel_form(), tc.text);
            if (decoded) {
                // Every channel row that is meant to decode must therefore use "a" as its id.
                EXPECT_EQ(decoded->id, "a");
            } else {
                error = decoded.error();
            }
        }
        // This check does not stop the test, so the kinds are compared below only when both sides
        // hold an error.
        EXPECT_EQ(error.has_value(), tc.error.has_value())
            << (error ? error->display() : std::string("ok"));
        if (error && tc.error) {
            EXPECT_EQ(error->kind, *tc.error) << error->display();
        }
    }
    // The row above shows only the kind of error. Here the text proves that `id` is blamed, not
    // the unknown member that was repeated earlier in the same object.
    auto twice = decode(channel_form(), R"({"id":"a","extra":1,"extra":2,"id":"b"})");
    ASSERT_FALSE(twice.has_value());
    EXPECT_EQ(twice.error().display(), "duplicate field `id`");
}

// `writer` is not a member of `Counted`; `decode` adds it to the known names for this call only.
TEST(RecordJsonDecode, AnExtraMemberIsReadInTheSamePass) {
    struct Case {
        std::string text;
        std::string extra;
        bool ok;
    };
    // When `writer` is given twice, the first parse fails as a duplicate, `decode` drops that name
    // and parses again, and the second pass succeeds with the extra left empty. When `id` is the
    // repeated one, the second parse fails in the same way and the error stands. A value that is
    // not a string, such as 7 or an object with its own `writer`, counts as absent.
    const std::vector<Case> cases = {
        {R"({"id":"a","writer":"ab12"})", "ab12", true},
        {R"({"writer":"ab12","id":"a","name":"n"})", "ab12", true},
        {R"({"id":"a"})", "", true},
        {R"({"id":"a","writer":7})", "", true},
        {R"({"id":"a","writer":{"writer":"x"}})", "", true},
        {R"(["a"])", "", true},
        // Given twice it is skipped like any other unknown member, and the record stands.
        {R"({"id":"a","writer":"x","writer":"y"})", "", true},
        {R"({"id":"a","writer":"x","id":"b"})", "", false},
        {R"({"id":"a","writer":"x"} x)", "", false},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.text);
        // Starts non-empty so that the rows expecting "" prove that `decode` clears the string,
        // even when the text has no such member.
        std::string extra = "left over";
        auto decoded = decode(kCountedForm, tc.text, ExtraMember{"writer", &extra});
        // Stops the test on a mismatch, so the record is dereferenced below only when there is
        // one.
        ASSERT_EQ(decoded.has_value(), tc.ok) << (decoded ? "ok" : decoded.error().display());
        if (tc.ok) {
            EXPECT_EQ(decoded->id, "a");
            EXPECT_EQ(extra, tc.extra);
        }
    }
}

TEST(RecordJsonDecode, TextAfterTheValueFails) {
    // Form feed and vertical tab count as white space in C but not in JSON, so a parser that
    // relied on `isspace` would wrongly accept them.
    for (const std::string suffix : {"x", ",", "{}", "\f", "// c", "\v"}) {
        auto decoded = decode(channel_form(), R"({"id":"x"})" + suffix);
        ASSERT_FALSE(decoded.has_value()) << suffix;
        EXPECT_EQ(decoded.error().kind, RecordJsonError::Kind::Syntax);
    }
}

TEST(RecordJsonDecode, MissingMembersTakeTheColumnDefaults) {
    auto c = decode(channel_form(), R"({"id":"x"})");
    ASSERT_TRUE(c.has_value());
    Channel expected_channel;
    expected_channel.id = "x";
    // Comparing with a freshly built record covers every member, including ones added later; the
    // checks after it spell out the defaults that are not simply empty or zero.
    EXPECT_EQ(*c, expected_channel);
    EXPECT_TRUE(c->enabled);
    EXPECT_EQ(c->status, "active");

    auto conn = decode(connection_form(), R"({"id":"x"})");
    ASSERT_TRUE(conn.has_value());
    EXPECT_EQ(conn->source_data, "{}");
    // An optional member without a default stays absent; it does not become an empty string.
    EXPECT_EQ(conn->status, std::nullopt);

    auto m = decode(message_form(), R"({"id":"x"})");
    ASSERT_TRUE(m.has_value());
    Message expected_message;
    expected_message.id = "x";
    EXPECT_EQ(*m, expected_message);
    EXPECT_EQ(m->metadata, "{}");
    EXPECT_EQ(m->type, "notification");
    EXPECT_EQ(m->priority, "normal");
    EXPECT_EQ(m->status, "pending");

    // Members left off the end of a long enough array take the same values.
    auto short_array = decode(channel_form(), R"(["x","c","s","cap","n","e",false,null,null,1,2])");
    // Eleven values reach `next_sync_at`, the last member a channel array must hold.
    ASSERT_TRUE(short_array.has_value()) << short_array.error().display();
    // The default is true, so false can only have come from the array.
    EXPECT_FALSE(short_array->enabled);
    EXPECT_EQ(short_array->next_sync_at, 2.0);
    EXPECT_EQ(short_array->status, "active");
    // `created_at` is the twelfth member, one past the end of the array, so it keeps its default.
    EXPECT_EQ(short_array->created_at, 0);
}

TEST(RecordJsonDecode, NumbersWidenToFloatMembers) {
    // One number of each sort: 5 and -3 are integers, 1.5e3 is a float, and 18446744073709551615
    // is the largest unsigned 64-bit value, too big for the signed branch of `read_member`. Two of
    // the targets are optional floats, which take the same path once null is ruled out.
    auto c =
        decode(channel_form(), R"({"id":"x","created_at":5,"last_sync_at":18446744073709551615,)"
                               R"("next_sync_at":-3,"updated_at":1.5e3})");
    ASSERT_TRUE(c.has_value()) << c.error().display();
    EXPECT_EQ(c->created_at, 5.0);
    // Neither side is exact: the nearest double to this value is 18446744073709551616, and both
    // the decoded number and the literal round to it.
    EXPECT_EQ(c->last_sync_at, 18446744073709551615.0);
    EXPECT_EQ(c->next_sync_at, -3.0);
    EXPECT_EQ(c->updated_at, 1500.0);
}

TEST(RecordJsonDecode, ErrorsNeverEchoValues) {
    // Must stay identical to the string written out in the texts below. If only one of them
    // changed, the search would find nothing and the test would pass without checking anything.
    const std::string secret = "c2PcofB6RUVzr9Nn";
    // Each text fails at a different point with the value in reach of the error: wrong kind of
    // member, duplicate, unclosed object, trailing text, wrong kind of record, and an array with
    // eleven values for ten members.
    const std::vector<std::string> texts = {
        R"({"id":"x","tokens":["c2VjcmV0LXRva2Vu"]})",
        R"({"id":"x","tokens":"c2VjcmV0LXRva2Vu","tokens":"c2VjcmV0LXRva2Vu"})",
        R"({"id":"x","tokens":"c2VjcmV0LXRva2Vu")",
        R"({"id":"x","tokens":"c2VjcmV0LXRva2Vu"} c2PcofB6RUVzr9Nn)",
        R"("c2VjcmV0LXRva2Vu")",
        R"(["x","u","s","n",null,null,0,0,"{}","c2VjcmV0LXRva2Vu",1])",
    };
    for (const std::string& text : texts) {
        auto decoded = decode(connection_form(), text);
        ASSERT_FALSE(decoded.has_value()) << text;
        EXPECT_THAT(decoded.error().display(), Not(HasSubstr(secret))) << text;
    }
}

TEST(RecordJsonEncode, WritesEveryMemberInFieldOrder) {
    Channel c;
    c.id = "ch";
    c.connection_id = "co";
    c.capability = "email";
    c.enabled = false;
    c.metadata = R"({"a":1})";
    c.last_sync_at = 1.5;
    // An integer-valued double is written with a fraction, as 5.0, so a reader still sees a float.
    c.created_at = 5;
    c.updated_at = 0.25;
    auto text = encode(channel_form(), c);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text,
              R"({"id":"ch","connection_id":"co","source_id":"","capability":"email","name":"",)"
              R"("external_id":"","enabled":false,"metadata":"{\"a\":1}","state":null,)"
              R"("last_sync_at":1.5,"next_sync_at":null,"created_at":5.0,"updated_at":0.25,)"
              R"("status":"active"})");

    Connection conn;
    conn.id = "x";
    auto conn_text = encode(connection_form(), conn);
    ASSERT_TRUE(conn_text.has_value());
    EXPECT_EQ(*conn_text,
              R"({"id":"x","user_id":"","source_id":"","name":"","status":null,)"
              R"("last_sync_at":null,"created_at":0.0,"updated_at":0.0,"source_data":"{}",)"
              R"("tokens":null})");

    Message m;
    m.id = "m";
    m.attachments_json = "[]";
    m.is_read = true;
    auto message_text = encode(message_form(), m);
    ASSERT_TRUE(message_text.has_value());
    // A message has too many members to compare whole. Each fragment spans neighbouring members,
    // so it fixes their order as well as their values.
    EXPECT_THAT(*message_text, HasSubstr(R"("metadata":"{}","attachments_json":"[]","type")"));
    EXPECT_THAT(*message_text, HasSubstr(R"("is_read":true,"is_favorited":false)"));
    // The closing brace in the fragment shows that this is the last member.
    EXPECT_THAT(*message_text, HasSubstr(R"("list_unsubscribe_post":null})"));
}

TEST(RecordJsonEncode, EscapesOnlyWhatJsonRequires) {
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"say \"hi\"\n", R"("say \"hi\"\n")"},
        {"back\\slash/solidus", R"("back\\slash/solidus")"},
        {std::string("\b\t\f\r\x01\x1f\x7f", 7), "\"\\b\\t\\f\\r\\u0001\\u001f\x7f\""},
        {"caf\xC3\xA9 \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xF0\x9F\x98\x80\""},
    };
    for (const Case& tc : cases) {
        Channel c;
        c.name = tc.name;
        auto text = encode(channel_form(), c);
        ASSERT_TRUE(text.has_value());
        // The closing quote and the comma are part of the search, so extra output after the
        // expected value would fail too.
        EXPECT_THAT(*text, HasSubstr("\"name\":" + tc.expected + ",")) << tc.name;
    }
}

TEST(RecordJsonEncode, NonFiniteFloatsAreNullAndInvalidTextFails) {
    Channel c;
    c.id = "x";
    // `created_at` is a plain float and `last_sync_at` an optional one that does hold a value, so
    // both writing paths are checked for null.
    c.created_at = std::numeric_limits<double>::infinity();
    c.last_sync_at = std::nan("");
    auto text = encode(channel_form(), c);
    ASSERT_TRUE(text.has_value());
    EXPECT_THAT(*text, HasSubstr(R"("last_sync_at":null)"));
    EXPECT_THAT(*text, HasSubstr(R"("created_at":null)"));

    // The byte 0xFF cannot occur in UTF-8. One such byte makes the whole encode fail; the members
    // written before it are not returned.
    c.state = "bad \xFF byte";
    auto refused = encode(channel_form(), c);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().kind, RecordJsonError::Kind::Unwritable);
    EXPECT_EQ(refused.error().display(), "field `state` is not valid UTF-8 text");
}

TEST(RecordJsonRoundTrip, DecodeOfEncodeGivesTheRecordBack) {
    Channel c;
    c.id = "ch";
    c.connection_id = "co";
    c.source_id = "google";
    c.capability = "calendar";
    c.name = "Ünïcode \"name\"\n";
    c.external_id = "e";
    c.enabled = false;
    c.metadata = "{}";
    c.state = "[1,2]";
    // 0.1 has no exact binary form, so the equality below holds only if enough digits are written
    // to read back the very same double.
    c.last_sync_at = 0.1;
    c.next_sync_at = 1e300;
    c.created_at = -5;
    c.updated_at = 1'700'000'000.123456;
    c.status = "deleted";
    // `value()` throws if the encode failed, which ends the test as a failure at this point.
    auto channel_back = decode(channel_form(), encode(channel_form(), c).value());
    ASSERT_TRUE(channel_back.has_value()) << channel_back.error().display();
    EXPECT_EQ(*channel_back, c);

    Connection conn;
    conn.id = "x";
    conn.status = "needs_reconnection";
    conn.tokens = "dG9rZW4=";
    conn.last_sync_at = 3;
    auto conn_back = decode(connection_form(), encode(connection_form(), conn).value());
    ASSERT_TRUE(conn_back.has_value());
    EXPECT_EQ(*conn_back, conn);

    Message m;
    m.id = "m";
    m.channel_id = "ch";
    m.data = "body";
    m.snoozed_until = 12.5;
    m.is_favorited = true;
    m.list_unsubscribe = "<mailto:x@y>";
    auto message_back = decode(message_form(), encode(message_form(), m).value());
    ASSERT_TRUE(message_back.has_value());
    EXPECT_EQ(*message_back, m);
}

TEST(RecordJsonSnapshot, MillisTruncateAndSaturate) {
    struct Case {
        double updated_at;
        std::int64_t expected;
    };
    // Truncation shows in the pair of small values: 0.0015 s is 1.5 ms and gives 1, and -0.0015 s
    // gives -1, where rounding down would give -2. NaN and values beyond the 64-bit range need
    // their own handling, because converting such a double to an integer is undefined in C++.
    const std::vector<Case> cases = {
        {0.25, 250},
        {0.0015, 1},
        {0.0, 0},
        {-0.0015, -1},
        {1'700'000'000.5, 1'700'000'000'500},
        {std::nan(""), 0},
        {1e300, std::numeric_limits<std::int64_t>::max()},
        {-std::numeric_limits<double>::infinity(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& tc : cases) {
        EXPECT_EQ(snapshot_millis(tc.updated_at), tc.expected) << tc.updated_at;
    }
}

}  // namespace
}  // namespace corvanta_core::device_sync
