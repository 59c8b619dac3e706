/*
 * Checks decode_channel_snapshot from both sides: one table of texts that must decode to a given
 * record, and one of texts that must fail with a given error kind and message. The expected
 * records start from a default Channel, so the first table also pins that left-out fields keep
 * those defaults. Error texts are compared literally, so changing the wording in the decoder means
 * changing the second table too.
 */
#include "store/accounts/channel_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::store {
namespace {

using corvanta_base::json::JsonError;

Channel with_id(std::string id) {
    Channel c;
    c.id = std::move(id);
    return c;
}

TEST(ChannelSnapshot, DecodesWithColumnDefaults) {
    // Holds a different value in each field, so two fields of the same kind that the decoder swaps
    // show up in the comparison.
    Channel full;
    full.id = "ch1";
    full.connection_id = "conn";
    full.source_id = "src";
    full.capability = "mail";
    full.name = "Inbox";
    full.external_id = "ext";
    full.enabled = false;
    full.metadata = "{}";
    full.state = "s";
    full.last_sync_at = 1.5;
    full.next_sync_at = 2.0;
    full.created_at = 3.0;
    full.updated_at = 4.25;
    full.status = "deleted";

    Channel disabled = with_id("x");
    disabled.enabled = false;
    Channel deleted = with_id("x");
    deleted.status = "deleted";
    Channel created = with_id("x");
    created.created_at = 1700000000.0;
    // The shortest array that is accepted: eleven values, ending with next_sync_at. state and
    // next_sync_at are null in the text and so stay empty, and the integer 7 becomes 7.0.
    Channel eleven = with_id("x");
    eleven.name = "n";
    eleven.metadata = "m";
    eleven.last_sync_at = 7.0;

    struct Case {
        const char* text;
        Channel want;
    };
    // The full record is read once as an object, with its members in reverse column order, and
    // once as an array in column order. Some of its numbers are written as integers, such as 2 for
    // next_sync_at.
    const std::vector<Case> cases = {
        {R"({"id":"x"})", with_id("x")},
        {" \n\t{\"id\":\"x\"} \n", with_id("x")},
        {R"({"id":"x","enabled":false})", disabled},
        {R"({"id":"x","status":"deleted"})", deleted},
        {R"({"id":"x","unknown":{"deep":[1,2]},"other":null})", with_id("x")},
        {R"({"id":"x","metadata":null,"state":null,"last_sync_at":null,"next_sync_at":null})",
         with_id("x")},
        {R"({"created_at":1700000000,"id":"x"})", created},
        {R"({"status":"deleted","updated_at":4.25,"created_at":3.0,"next_sync_at":2,)"
         R"("last_sync_at":1.5,"state":"s","metadata":"{}","enabled":false,)"
         R"("external_id":"ext","name":"Inbox","capability":"mail","source_id":"src",)"
         R"("connection_id":"conn","id":"ch1"})",
         full},
        {R"(["ch1","conn","src","mail","Inbox","ext",false,"{}","s",1.5,2,3,4.25,"deleted"])",
         full},
        {R"(["x","","","","n","",true,"m",null,7,null])", eleven},
        {R"(["x","","","","","",true,null,null,null,null,1700000000])", created},
    };
    // ASSERT ends the whole test at the first text that fails to decode, because *got needs a
    // value; the trace names the text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode_channel_snapshot(c.text);
        ASSERT_TRUE(got.has_value()) << got.error().display();
        EXPECT_EQ(*got, c.want);
    }
}

TEST(ChannelSnapshot, RefusesWhatTheRecordCannotHold) {
    struct Case {
        const char* text;
        JsonError::Kind kind;
        std::string message;  // the whole message, or empty to check the kind only
    };
    // Lengths 10 and 15 sit just outside the accepted 11 to 14. The eleven-value array with 1 for
    // enabled has a valid length, so it shows that values read by position get the same type check
    // as members.
    const std::vector<Case> cases = {
        {R"("x")", JsonError::Kind::Type, "expected struct Channel, found a string"},
        {"null", JsonError::Kind::Type, "expected struct Channel, found null"},
        {"12", JsonError::Kind::Type, "expected struct Channel, found an integer"},
        {R"({"name":"n"})", JsonError::Kind::Missing, "missing member \"id\" (expected a string)"},
        {R"({"id":"x","id":"y"})", JsonError::Kind::DuplicateMember, "duplicate member \"id\""},
        {R"({"id":"x","name":null})", JsonError::Kind::Type,
         "member \"name\": expected a string, found null"},
        {R"({"id":"x","enabled":1})", JsonError::Kind::Type,
         "member \"enabled\": expected a boolean, found an integer"},
        {R"({"id":"x","created_at":"1"})", JsonError::Kind::Type,
         "member \"created_at\": expected a number, found a string"},
        {R"({"id":"x","created_at":null})", JsonError::Kind::Type,
         "member \"created_at\": expected a number, found null"},
        {R"({"id":"x","metadata":{}})", JsonError::Kind::Type,
         "member \"metadata\": expected a string or null, found an object"},
        {R"({"id":"x","last_sync_at":true})", JsonError::Kind::Type,
         "member \"last_sync_at\": expected a number or null, found a boolean"},
        {R"({"id":7})", JsonError::Kind::Type,
         "member \"id\": expected a string, found an integer"},
        {R"(["x","","","","","",true,null,null,null])", JsonError::Kind::Type,
         "invalid length 10, expected struct Channel with 14 elements"},
        {"[]", JsonError::Kind::Type, "invalid length 0, expected struct Channel with 14 elements"},
        {R"(["x","","","","","",true,null,null,null,null,0,0,"active",1])", JsonError::Kind::Type,
         "invalid length 15, expected struct Channel with 14 elements"},
        {R"(["x","","","","","",1,null,null,null,null])", JsonError::Kind::Type,
         "member \"enabled\": expected a boolean, found an integer"},
        {R"({"id":"x"} x)", JsonError::Kind::Syntax, ""},
        {R"({"id":"x"}{})", JsonError::Kind::Syntax, ""},
        {R"({"id":"x")", JsonError::Kind::Syntax, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto got = decode_channel_snapshot(c.text);
        ASSERT_FALSE(got.has_value());
        EXPECT_EQ(got.error().kind, c.kind) << got.error().display();
        // The syntax cases leave the message empty, so for them the kind and the prefix below are
        // what counts.
        if (!c.message.empty()) {
            EXPECT_EQ(got.error().message, c.message);
        }
        // display() carries this prefix while message holds the bare text, so the two are not
        // interchangeable in a comparison.
        EXPECT_TRUE(got.error().display().starts_with("invalid JSON: "));
    }
}

}  // namespace
}  // namespace corvanta_core::store
