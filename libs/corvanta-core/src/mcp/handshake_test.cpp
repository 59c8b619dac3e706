/*
 * Pins the text of the handshake line and what its reader accepts and refuses. The writer tests
 * compare `to_line` with literal lines and then feed its output back to `parse`. The reader tests
 * hand `parse` hand-written lines and check either the resulting record or the kind and text of
 * the error. The cases share two constants, a complete line for the unknown identity and a
 * `client` fragment that tests splice into records of their own. A change of the format, of either
 * version constant or of an error text therefore has to be made here too.
 */
#include "mcp/handshake.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanta_core::mcp {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// Spelled out rather than built from `kHandshakeVersion` and `kBridgeVersion`, so that a change of
// either constant shows up as a change of the bytes sent.
const std::string kUnknownLine =
    R"({"v":1,"bridge_version":"0.1.0","client":{"display_name":"Unidentified program",)"
    R"("identifier":"unknown","confidence":"unknown",)"
    R"("detail":"Corvanta could not determine what program this is."}})"
    "\n";

// Only the `client` member, without the braces of the outer record: a test puts the opening and
// the other members before it and the closing brace after it.
const std::string kAgentRecord =
    R"("client":{"display_name":"agent","identifier":"path:/usr/bin/agent",)"
    R"("confidence":"unsigned","detail":"Unsigned program at /usr/bin/agent"})";

TEST(HandshakeLine, IsCompactJsonInDeclarationOrderEndingInOneLineFeed) {
    const std::string unknown = BridgeHandshake::create(PeerIdentity::unknown()).to_line();
    EXPECT_EQ(unknown, kUnknownLine);
    // 189 bytes of JSON and the line feed.
    EXPECT_EQ(unknown.size(), 190U);

    const std::string agent =
        BridgeHandshake::create(PeerIdentity::unsigned_program("/usr/bin/agent")).to_line();
    EXPECT_EQ(agent, R"({"v":1,"bridge_version":"0.1.0",)" + kAgentRecord + "}\n");

    // Only what JSON requires is escaped: the quotation mark, the reverse solidus and the
    // control characters; the solidus, DEL and non-ASCII text are written as they are.
    PeerIdentity odd{"a\"b\\c\t\u00e9", "path:/x/y", IdentityConfidence::Unsigned,
                     "esc\x1b del\x7f"};
    EXPECT_EQ(BridgeHandshake::create(odd).to_line(),
              R"({"v":1,"bridge_version":"0.1.0","client":{"display_name":"a\"b\\c\t)"
              "\u00e9"
              R"(","identifier":"path:/x/y","confidence":"unsigned","detail":"esc\u001b del)"
              "\x7f\"}}\n");
}

TEST(HandshakeLine, ReadsBackWhatItWritesForEveryConfidence) {
    for (IdentityConfidence c : {IdentityConfidence::Unknown, IdentityConfidence::Unsigned,
                                 IdentityConfidence::Verified}) {
        // Each text would break a writer that does not escape: a bare quotation mark ends the
        // string early, a bare line feed splits the line, and a final backslash swallows the
        // closing quotation mark.
        const BridgeHandshake sent =
            BridgeHandshake::create(PeerIdentity{"Näme \"x\"", "id\n", c, "d\\"});
        // An `expected` equals a plain record only when it holds a value, so a refusal fails here
        // as well.
        EXPECT_EQ(BridgeHandshake::parse(sent.to_line()), sent);
    }
}

TEST(HandshakeLine, AnUnwritableRecordBecomesALineEveryReaderRefuses) {
    // The byte 0xFF occurs nowhere in valid UTF-8. `create` takes it without complaint; the
    // failure appears only when the line is written.
    const std::string line =
        BridgeHandshake::create(PeerIdentity::unsigned_program("/bad/\xff")).to_line();
    EXPECT_EQ(line, "\n");
    auto parsed = BridgeHandshake::parse(line);
    // Must stop the test: calling `error()` on a result that holds a value is undefined.
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().kind, HandshakeErrorKind::Malformed);
}

TEST(HandshakeReader, AcceptsEveryFormOfAValidRecord) {
    const BridgeHandshake agent =
        BridgeHandshake::create(PeerIdentity::unsigned_program("/usr/bin/agent"));
    // The first four differ only in the whitespace around the object: a line feed, CR LF, nothing,
    // and blanks on both sides.
    const std::vector<std::string> lines = {
        agent.to_line(),
        R"({"v":1,"bridge_version":"0.1.0",)" + kAgentRecord + "}\r\n",
        R"({"v":1,"bridge_version":"0.1.0",)" + kAgentRecord + "}",
        "  \t{\"v\":1,\"bridge_version\":\"0.1.0\"," + kAgentRecord + "} \r\n",
        // Members in another order at both levels, other members skipped whatever they hold.
        R"({"client":{"detail":"Unsigned program at /usr/bin/agent","x":[1,2],)"
        R"("confidence":"unsigned","identifier":"path:/usr/bin/agent","display_name":"agent"},)"
        R"("x":[1,2],"y":{"z":null},"bridge_version":"0.1.0","v":1})",
        // The array form of both records.
        R"([1,"0.1.0",["agent","path:/usr/bin/agent","unsigned",)"
        R"("Unsigned program at /usr/bin/agent"]])",
    };
    for (const std::string& line : lines) {
        // Comparing with the same record each time also shows that skipped members leave no trace
        // in the result.
        EXPECT_EQ(BridgeHandshake::parse(line), agent) << line;
    }
    // The bridge's own version is not checked.
    auto other = BridgeHandshake::parse(R"({"v":1,"bridge_version":"9.9",)" + kAgentRecord + "}");
    ASSERT_TRUE(other);
    EXPECT_EQ(other->bridge_version, "9.9");
}

TEST(HandshakeReader, RefusesMalformedLinesWithWhatAndWhere) {
    const std::string head = R"({"v":1,"bridge_version":"0.1.0",)";
    struct Case {
        std::string line;
        std::string fault;  // part of the text after "malformed bridge handshake: "
    };
    // Positions name the last character read: column 8 ends `1.0`, column 10 ends the second `"v"`
    // key, before its value is looked at. A missing member is known only at the closing brace,
    // column 32, and there the absent `client` is reported although `v` is 2.
    const std::vector<Case> cases = {
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"", "EOF while parsing a value"},
        {"{", "EOF while parsing an object"},
        {head + kAgentRecord + "} x", "trailing characters at line 1 column"},
        {head + kAgentRecord + "}{}", "trailing characters"},
        {R"({"v":2,"bridge_version":"0.1.0"})", "missing field `client` at line 1 column 32"},
        {R"({"bridge_version":"0.1.0",)" + kAgentRecord + "}", "missing field `v`"},
        {R"({"v":1.0,"bridge_version":"0.1.0",)" + kAgentRecord + "}",
         "invalid type: floating point number, expected u32 for field `v` at line 1 column 8"},
        {R"({"v":-1,"bridge_version":"0.1.0",)" + kAgentRecord + "}",
         "invalid value: integer out of range, expected u32 for field `v`"},
        {R"({"v":4294967296,"bridge_version":"0.1.0",)" + kAgentRecord + "}",
         "invalid value: integer out of range, expected u32 for field `v`"},
        {R"({"v":"1","bridge_version":"0.1.0",)" + kAgentRecord + "}",
         "invalid type: string, expected u32 for field `v`"},
        {R"({"v":1,"v":1,"bridge_version":"0.1.0",)" + kAgentRecord + "}",
         "duplicate field `v` at line 1 column 10"},
        {R"({"v":1,"bridge_version":1,)" + kAgentRecord + "}",
         "invalid type: integer, expected a string for field `bridge_version`"},
        {head + R"("client":"agent"})",
         "invalid type: string, expected struct PeerIdentity for field `client`"},
        {head + R"("client":{"display_name":"a","identifier":"i","confidence":"unsigned"}})",
         "missing field `detail`"},
        {head + R"("client":{"display_name":"a","display_name":"b","identifier":"i",)"
                R"("confidence":"unsigned","detail":"d"}})",
         "duplicate field `display_name`"},
        {head + R"("client":{"display_name":"a","identifier":"i","confidence":"Verified",)"
                R"("detail":"d"}})",
         "unknown variant, expected one of `unknown`, `unsigned`, `verified` for field "
         "`confidence`"},
        {head + R"("client":{"display_name":"a","identifier":"i","confidence":"trusted",)"
                R"("detail":"d"}})",
         "unknown variant"},
        {head + R"("client":{"display_name":"a","identifier":"i","confidence":2,"detail":"d"}})",
         "invalid type: integer, expected enum IdentityConfidence for field `confidence`"},
        {head + R"("client":{"display_name":null,"identifier":"i","confidence":"unknown",)"
                R"("detail":"d"}})",
         "invalid type: null, expected a string for field `display_name`"},
        {R"([1,"0.1.0"])", "invalid length 2, expected struct BridgeHandshake with 3 elements"},
        {R"([1,"0.1.0",["a","i","unknown","d"],4])", "invalid length 4"},
        {R"([1,"0.1.0",["a","i","unknown"]])",
         "invalid length 3, expected struct PeerIdentity with 4 elements"},
        {R"("handshake")", "invalid type: string, expected struct BridgeHandshake"},
        {"\n" + head + R"("client":5})", "for field `client` at line 2 column 42"},
    };
    for (const Case& c : cases) {
        auto parsed = BridgeHandshake::parse(c.line);
        ASSERT_FALSE(parsed) << c.line;
        EXPECT_EQ(parsed.error().kind, HandshakeErrorKind::Malformed) << c.line;
        EXPECT_THAT(parsed.error().display(), StartsWith("malformed bridge handshake: "));
        // A substring suffices, so a case may leave out the position or the expected type.
        EXPECT_THAT(parsed.error().display(), HasSubstr(c.fault)) << c.line;
    }
}

TEST(HandshakeReader, AnotherVersionIsRefusedOnlyOnceTheRecordIsComplete) {
    // Below and above our version, and the largest value a u32 holds. One more, 4294967296, does
    // not fit and is malformed instead, as the cases above show.
    for (std::uint32_t v : {0U, 2U, 4294967295U}) {
        auto parsed = BridgeHandshake::parse(R"({"v":)" + std::to_string(v) +
                                             R"(,"bridge_version":"0.1.0",)" + kAgentRecord + "}");
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().kind, HandshakeErrorKind::VersionMismatch);
        EXPECT_EQ(parsed.error().bridge, v);
        EXPECT_EQ(parsed.error().ours, 1U);
        EXPECT_EQ(parsed.error().display(),
                  "bridge speaks handshake v" + std::to_string(v) +
                      ", this build speaks v1 — the bridge binary is from a different version "
                      "of Corvanta");
    }
}

}  // namespace
}  // namespace corvanta_core::mcp
