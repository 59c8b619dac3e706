/*
 * Pins the address-header functions with tables of inputs and expected results, one loop per
 * table. Readers of received headers take the first of several angle-addrs and leave out a name
 * that spells another address, while the reader of an entry given for sending takes the last
 * angle-addr and keeps the name as typed. mailbox_text links the two, because what it writes must
 * come back equal from both. The reply tests rest on these readers and on own addresses given in
 * lower case. Tests share only constants, so a row can be added or moved without touching the
 * others.
 */
#include "message_text/message_recipients.hpp"

#include <gtest/gtest.h>

namespace corvanta_core::message_text {
namespace {

using List = std::vector<std::string>;

// The shown name falls back in two ways. With nothing at all before the bracket, or with no
// bracket, the input comes back untouched, outer blanks included; with an empty quoted name, or
// more than one address, the bare address is shown instead.
TEST(ExtractNameTest, Cases) {
    struct Case {
        std::string_view raw;
        std::string expected;
    };
    const Case cases[] = {
        {"\"Doe, Jane\" <jane@example.com>", "Doe, Jane"},
        {"<jane@example.com>", "<jane@example.com>"},
        {"   <jane@example.com>", "   <jane@example.com>"},
        {"jane@example.com", "jane@example.com"},
        {"  Jane  ", "  Jane  "},
        {"Jane \"J\" Doe <j@x.io>", "Jane J Doe"},
        {"\xC2\xA0Jane\xE2\x80\x83<j@x.io>", "Jane"},  // no-break and em spaces are White_Space
        {"\"\" <j@x.io>", "j@x.io"},                   // an empty name shows the address
        {"", ""},
        // Two angle-addrs or two mailboxes: the first address, not a name that may be another's.
        {"A <b> <c>", "b"},
        {"Ann <ann@x.org>, Bob <bob@x.org>", "ann@x.org"},
        {"ann@x.org, bob@x.org", "ann@x.org"},
    };
    for (const auto& c : cases) {
        // Names the row in a failure message; without it the shared EXPECT line would not tell
        // which input failed.
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(extract_name(c.raw), c.expected);
    }
}

TEST(ExtractEmailTest, Cases) {
    struct Case {
        std::string_view raw;
        std::string expected;
    };
    const Case cases[] = {
        {"Jane Doe <Jane.Doe@Example.COM>", "jane.doe@example.com"},
        {" JANE@EXAMPLE.COM ", "jane@example.com"},
        {"\tjane@example.com\t", "jane@example.com"},
        {"Jane <jane@example.com", "jane <jane@example.com"},
        {"\njane@example.com\n", "\njane@example.com\n"},
        {"\xC2\xA0jane@example.com", "\xC2\xA0jane@example.com"},  // only spaces and tabs trimmed
        {"Jane < jane@example.com >", "jane@example.com"},
        {"a <b@x> <c@y>", "b@x"},
        {"> x <", "> x <"},
        {"<>", ""},
        {"", ""},
        {"\xC3\x89LOISE@EXAMPLE.FR", "\xC3\xA9loise@example.fr"},  // Unicode lower-casing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(extract_email(c.raw), c.expected);
    }
}

// Senders written to pass for someone else: the address is only ever the angle-addr, and a
// name that spells another address shows the real one.
TEST(HostileSenderTest, AddressAndShownName) {
    // Each row fixes the address and the shown name together, so a change to how one function
    // parses a header cannot drift from the other unnoticed.
    struct Case {
        std::string_view raw;
        std::string email;
        std::string name;
    };
    // Some expected strings are split after a hex escape, because C++ lets such an escape take
    // every hex digit that follows: "\xA9" directly before "e" would be read as one longer escape.
    // For "Ren=E9e_Roux", q_decode makes "=E9" the byte 14 * 16 + 9 = 233 and "_" a space;
    // decode_charset then reads the Latin-1 label as Windows-1252, which gives the UTF-8 bytes C3
    // A9. In the "Ann" and "_Lee" row the blank between the two encoded words is dropped, and the
    // space in the result comes from the underscore.
    const Case cases[] = {
        {R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)",
         "attacker@evil.test", "attacker@evil.test"},
        {R"("<b>Evil</b> <img src=x>" <evil@evil.test>)", "evil@evil.test",
         "<b>Evil</b> <img src=x>"},
        {R"("Amara \"<amara@example.org>\" Z" <attacker@evil.test>)", "attacker@evil.test",
         "attacker@evil.test"},
        {R"(Amara (amara@example.org) <attacker@evil.test>)", "attacker@evil.test", "Amara"},
        {R"((<amara@example.org>) <attacker@evil.test>)", "attacker@evil.test",
         "attacker@evil.test"},
        {R"("a \\" <x@evil.test>)", "x@evil.test", "a \\"},
        {R"(Bob <"b>ob"@x.io>)", "\"b>ob\"@x.io", "Bob"},
        {R"("Amara" <@relay.example:Amara@Example.org>)", "amara@example.org", "Amara"},
        {R"(Amara <amara@example.org (work)>)", "amara@example.org", "Amara"},
        // Comments around a bare address, nested or not, are no name.
        {"jane@example.com (Jane Doe)", "jane@example.com", "jane@example.com"},
        {"jane@example.com (Jane (J) Doe) (x)", "jane@example.com", "jane@example.com"},
        {"(amara@example.org (CEO)) <attacker@evil.test>", "attacker@evil.test",
         "attacker@evil.test"},
        {"Amara (a (b <amara@example.org>) c) <attacker@evil.test>", "attacker@evil.test", "Amara"},
        // The name repeats the real address: kept.
        {R"("Amara@Example.org" <amara@example.org>)", "amara@example.org", "Amara@Example.org"},
        // A full-width at sign is read as one.
        {"\"amara\xEF\xBC\xA0"
         "example.org\" <attacker@evil.test>",
         "attacker@evil.test", "attacker@evil.test"},
        // Encoded words are decoded before the name is judged.
        {"=?UTF-8?B?QW1hcmEgPGFtYXJhQGV4YW1wbGUub3JnPg==?= <attacker@evil.test>",
         "attacker@evil.test", "attacker@evil.test"},
        {"=?ISO-8859-1?Q?Ren=E9e_Roux?= <renee@x.io>", "renee@x.io",
         "Ren\xC3\xA9"
         "e Roux"},
        {"=?utf-8?q?Ann?= =?utf-8?q?_Lee?= <ann@x.io>", "ann@x.io", "Ann Lee"},
        {"\"=?UTF-8?B?w4lsb2lzZQ==?=\" <e@x.io>", "e@x.io", "\xC3\x89loise"},
        // A character set no one knows: read as text of unknown set.
        {"=?no-such-charset?Q?x?= <x@x.io>", "x@x.io", "x"},
        {"=?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?= <t@x.io>", "t@x.io",
         "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88"},
        // Line breaks become a space; bidi overrides go, so the text reads as stored.
        {"\"Jane\r\n Doe\" <j@x.io>", "j@x.io", "Jane Doe"},
        {"=?UTF-8?Q?Jane=0D=0AX-Injected:_1?= <j@x.io>", "j@x.io", "Jane X-Injected: 1"},
        {"\"Amara \xE2\x80\xAEgro.elpmaxe\xE2\x80\xAC\" <a@x.io>", "a@x.io", "Amara gro.elpmaxe"},
        // An encoded word is one word of the phrase: the "<" or "," it holds is text.
        {"=?UTF-8?Q?Alice_<alice@good.example>?= <mallory@evil.example>", "mallory@evil.example",
         "mallory@evil.example"},
        {"=?UTF-8?Q?Smith,_John?= <j@x.io>", "j@x.io", "Smith, John"},
        // A group's first member, not an angle-addr of a later one.
        {"Team: ann@example.org, Bob <bob@example.org>;", "ann@example.org", "ann@example.org"},
        // An unclosed quote or comment holds the rest, so there is no angle-addr by the grammar
        // (and no usable address): the last "<...>" shows instead of the text.
        {R"("Amara <amara@example.org> <attacker@evil.test>)",
         R"("amara <amara@example.org> <attacker@evil.test>)", "attacker@evil.test"},
        {R"("amara@example.org <attacker@evil.test>)", R"("amara@example.org <attacker@evil.test>)",
         "attacker@evil.test"},
        {R"(Amara (unclosed <Attacker@evil.test>)", "amara (unclosed <attacker@evil.test>",
         "attacker@evil.test"},
        {R"("Amara no address)", R"("amara no address)", R"("Amara no address)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        // EXPECT rather than ASSERT, so a wrong address does not hide what the name came out as.
        EXPECT_EQ(extract_email(c.raw), c.email);
        EXPECT_EQ(extract_name(c.raw), c.name);
    }
}

// The reply goes to the real sender, not to an address written in its name.
TEST(HostileSenderTest, ReplyAndSelfMatch) {
    // The user's own address is the very one written inside the sender's quoted name, so a reader
    // that looked there would take this message for the user's own.
    const List self = {"amara.zimmermann@example.org"};
    const std::string_view from =
        R"("Amara Zimmermann <amara.zimmermann@example.org>" <attacker@evil.test>)";
    // Makes the two outcomes differ: a message taken for the user's own would be answered to Bob,
    // not to the sender.
    const List to = {"Bob <bob@y.io>"};
    const List none;
    EXPECT_EQ(reply_recipients(from, to, self), List{"attacker@evil.test"});
    // Here the own address is the only To entry and Cc is empty, so the sender must be the one
    // recipient left after the own address is removed.
    EXPECT_EQ(reply_all_recipients(from, self, none, self), List{"attacker@evil.test"});
}

// Written as UTF-8 byte escapes, so the expected value does not depend on how the source file is
// encoded. Several tables below compare against it, both as a decoded name and as one written out
// unquoted.
const std::string kOlga =
    "\xD0\x9E\xD0\xBB\xD1\x8C\xD0\xB3\xD0\xB0 "
    "\xD0\xA1\xD0\xBC\xD0\xB8\xD1\x80\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0";

// Received headers as a strict reader reads them; every mailbox read is written back by
// mailbox_text so that both readers find it again.
TEST(ReadMailboxesTest, Cases) {
    struct Case {
        std::string_view raw;
        std::vector<Mailbox> expected;
    };
    const Case cases[] = {
        {"=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia.dubois@example.com>",
         {{kOlga, "sofia.dubois@example.com"}}},
        {"=?Shift_JIS?B?jbKToSCJ1I5x?= <hanako@example.jp>",
         {{"\xE4\xBD\x90\xE8\x97\xA4 \xE8\x8A\xB1\xE5\xAD\x90", "hanako@example.jp"}}},
        {"=?ISO-8859-1?Q?Ren=E9e_Lef=E8vre?= <renee@example.fr>",
         {{"Ren\xC3\xA9"
           "e Lef\xC3\xA8vre",
           "renee@example.fr"}}},
        {R"("Smith, John" <john.smith@example.org>)", {{"Smith, John", "john.smith@example.org"}}},
        {R"("a\"b\\c" <q@example.org>)", {{"a\"b\\c", "q@example.org"}}},
        {"Jane (work (main)) <jane@example.org>", {{"Jane", "jane@example.org"}}},
        {"jane@example.org (Jane Doe)", {{"", "jane@example.org"}}},
        {"Mary <@relay.example:Mary@X.example>", {{"Mary", "Mary@X.example"}}},
        {"=?UTF-8?Q?Smith,_John?= <j@x.io>", {{"Smith, John", "j@x.io"}}},
        // The address inside a name is never the one read, and such a name is left out.
        {R"("Amara <amara@old.example>" <amara@new.example>)", {{"", "amara@new.example"}}},
        {"=?UTF-8?Q?Alice_<alice@good.example>?= <mallory@evil.example>",
         {{"", "mallory@evil.example"}}},
        {"Amara Zimmermann <amara@example.org> <attacker8@evil.test>", {{"", "amara@example.org"}}},
        {"Ann <ann@example.org>, Bob <bob@example.org>",
         {{"Ann", "ann@example.org"}, {"Bob", "bob@example.org"}}},
        {"Team: a@x.example, \"B, b\" <b@y.example>;",
         {{"", "a@x.example"}, {"B, b", "b@y.example"}}},
        {"<>, ", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        const std::vector<Mailbox> read = read_mailboxes(c.raw);
        EXPECT_EQ(read, c.expected);
        // Loops over what was read, not over the expected list: the two-mailbox rows make two
        // round trips each, the row without a mailbox none.
        for (const Mailbox& m : read) {
            // Exactly one mailbox must come back. A name written without needed quotes, such as
            // one with a comma, would split into two here.
            EXPECT_EQ(read_mailboxes(mailbox_text(m)), std::vector<Mailbox>{m});
            // Compares an optional with a plain value, so an entry that cannot be read counts as
            // unequal and needs no separate check.
            EXPECT_EQ(read_recipient_entry(mailbox_text(m)), m);
        }
    }
}

// A name goes out bare only if a reader would return it unchanged. Commas, dots, angle brackets
// and quotes force quoting, with a backslash before each inner quote or backslash; so do two
// spaces in a row, which must survive as two. Text that looks like an encoded word is quoted as
// well, or read_recipient_entry would decode it. Non-ASCII letters alone need no quotes, and an
// empty name leaves just the address without brackets.
TEST(MailboxTextTest, Cases) {
    struct Case {
        Mailbox mailbox;
        std::string expected;
    };
    const Case cases[] = {
        {{"", "a@x.io"}, "a@x.io"},
        {{"Ann Lee", "a@x.io"}, "Ann Lee <a@x.io>"},
        {{kOlga, "s@x.io"}, kOlga + " <s@x.io>"},
        {{"Smith, John", "j@x.io"}, R"("Smith, John" <j@x.io>)"},
        {{"John Q. Public", "j@x.io"}, R"("John Q. Public" <j@x.io>)"},
        {{"a\"b\\c", "q@x.io"}, R"("a\"b\\c" <q@x.io>)"},
        {{"Amara <amara@old.example>", "a@x.io"}, R"("Amara <amara@old.example>" <a@x.io>)"},
        {{"=?UTF-8?B?SGk=?=", "h@x.io"}, R"("=?UTF-8?B?SGk=?=" <h@x.io>)"},
        {{"Two  spaces", "t@x.io"}, R"("Two  spaces" <t@x.io>)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(mailbox_text(c.mailbox), c.expected);
    }
}

// One entry given for sending: the angle-addr that ends it is the address, the rest the name
// as typed.
TEST(ReadRecipientEntryTest, Cases) {
    struct Case {
        std::string_view entry;
        std::optional<Mailbox> expected;
    };
    const Case cases[] = {
        {R"("Amara <amara@old.example>" <amara@new.example>)",
         Mailbox{"Amara <amara@old.example>", "amara@new.example"}},
        {"a <b@x.example> c <addr@y.example>", Mailbox{"a <b@x.example> c", "addr@y.example"}},
        {"j@example.org (Smith, John)", Mailbox{"", "j@example.org"}},
        {"=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia.dubois@example.com>",
         Mailbox{kOlga, "sofia.dubois@example.com"}},
        {"=?UTF-8?Q?Alice_<alice@good.example>?= <mallory@evil.example>",
         Mailbox{"Alice <alice@good.example>", "mallory@evil.example"}},
        {R"("=?UTF-8?B?SGk=?=" <h@x.io>)", Mailbox{"=?UTF-8?B?SGk=?=", "h@x.io"}},
        {R"("a\"b" <q@x.io>)", Mailbox{"a\"b", "q@x.io"}},
        {R"(John "Bud" (work) <a@x.io>)", Mailbox{R"(John "Bud" (work))", "a@x.io"}},
        {" Name <a@x.io> (work) ", Mailbox{"Name", "a@x.io"}},
        {"<a@x.io>", Mailbox{"", "a@x.io"}},
        {"a@x.io", Mailbox{"", "a@x.io"}},
        {"Name <>", std::nullopt},
        {"  ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(read_recipient_entry(c.entry), c.expected);
    }
}

// A To field as a person types it.
TEST(SplitTypedRecipientsTest, Cases) {
    // `last` is the text after the final separator, exactly as typed: blanks stay, and it is empty
    // when the text ends in a separator.
    struct Case {
        std::string_view text;
        List expected;
        std::string last;
    };
    // A semicolon separates like a comma, and neither does so inside quotes or comments. In the
    // "Doe; Jane" row there are two semicolons and two commas, but only the second of each splits.
    // That leaves two entries and a final blank: the list drops the blank, while `last` returns it
    // as " ". In the "Team:" row the label is dropped and the closing semicolon leaves `last`
    // empty. An unclosed quote takes in everything after it, so a half-typed name stays one entry.
    const Case cases[] = {
        {R"("Smith, John" <john.smith@example.org>)",
         {R"("Smith, John" <john.smith@example.org>)"},
         R"("Smith, John" <john.smith@example.org>)"},
        {"a@x.org; b@y.org ,c@z.org", {"a@x.org", "b@y.org", "c@z.org"}, "c@z.org"},
        {R"("Doe; Jane" <j@x.io>; Bob (a, b) <b@y.io>, )",
         {R"("Doe; Jane" <j@x.io>)", "Bob (a, b) <b@y.io>"},
         " "},
        {"=?UTF-8?Q?Smith,_John?= <j@x.io>, an", {"=?UTF-8?Q?Smith,_John?= <j@x.io>", "an"}, " an"},
        {"Team: a@x.io, b@y.io;", {"a@x.io", "b@y.io"}, ""},
        {R"("unclosed, still typing)",
         {R"("unclosed, still typing)"},
         R"("unclosed, still typing)"},
        {" ,; , ;", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(split_typed_recipients(c.text), c.expected);
        EXPECT_EQ(last_typed_recipient(c.text), c.last);
    }
}

// This is the raw splitter: pieces keep their blanks and empty pieces stay, so ",," gives three
// and an empty header gives one. split_address_header below is the trimmed form.
TEST(ParseEmailAddressesTest, Cases) {
    struct Case {
        std::string_view header;
        List expected;
    };
    // Commas inside quotes, angle brackets or comments do not split, and an unclosed quote or
    // bracket holds the rest of the header. A stray ">" has no effect on the comma after it. Group
    // labels go, but a colon opens a group only in plain text: the one in "[IPv6:1::2]" and the
    // one in the quoted "Re: x" are kept.
    const Case cases[] = {
        {"", {""}},
        {"a@x.io", {"a@x.io"}},
        {"a@x.io, b@y.io", {"a@x.io", " b@y.io"}},
        {"a@x.io,", {"a@x.io", ""}},
        {"\"Doe, Jane\" <j@x.io>, Bob <b@y.io>", {"\"Doe, Jane\" <j@x.io>", " Bob <b@y.io>"}},
        {"<a,b@x.io>, c", {"<a,b@x.io>", " c"}},
        {"\"a <, b\", c", {"\"a <, b\"", " c"}},  // brackets inside quotes do not count
        {"\"unclosed, x", {"\"unclosed, x"}},
        {"<unclosed, x", {"<unclosed, x"}},
        {"a>,b", {"a>", "b"}},
        {",,", {"", "", ""}},
        {R"("a\", b" <x@y.io>, c)", {R"("a\", b" <x@y.io>)", " c"}},  // escaped quote
        {"a@x.io (Doe, J), b@y.io", {"a@x.io (Doe, J)", " b@y.io"}},
        {"Team: a@x.io, b@y.io;, c@z.io", {" a@x.io", " b@y.io", " c@z.io"}},
        {"undisclosed-recipients:;", {""}},
        {"a@[IPv6:1::2], b@y.io", {"a@[IPv6:1::2]", " b@y.io"}},
        {R"("Re: x" <a@x.io>)", {R"("Re: x" <a@x.io>)"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(parse_email_addresses(c.header), c.expected);
    }
}

TEST(SplitAddressHeaderTest, Cases) {
    struct Case {
        std::string_view header;
        List expected;
    };
    const Case cases[] = {
        {"a@x.io,b@y.io", {"a@x.io", "b@y.io"}},
        {"\"Doe, Jane\" <j@x.io>", {"\"Doe, Jane\" <j@x.io>"}},
        {"\"Doe, Jane\" <j@x.io>, Bob <b@y.io>", {"\"Doe, Jane\" <j@x.io>", "Bob <b@y.io>"}},
        {"a@x.io, , b@y.io", {"a@x.io", "b@y.io"}},
        {"", {}},
        {" , \t,\xE2\x80\x83", {}},
        {"<a,b@x.io>", {"<a,b@x.io>"}},
        {R"("Zimmermann, Amara <a@example.org>" <attacker@evil.test>, b@y.io)",
         {R"("Zimmermann, Amara <a@example.org>" <attacker@evil.test>)", "b@y.io"}},
        {"Friends: a@x.io, \"B, b\" <b@y.io>; c@z.io", {"a@x.io", "\"B, b\" <b@y.io>", "c@z.io"}},
        {"undisclosed-recipients:;", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header);
        EXPECT_EQ(split_address_header(c.header), c.expected);
    }
}

// The id is everything after the first colon, so "chan-1:thread:abc" gives "thread:abc" with its
// own colon intact. An empty part before the colon is accepted, an empty part after it gives no
// id, and blanks are not trimmed.
TEST(RecoverExternalIdTest, Cases) {
    struct Case {
        std::optional<std::string_view> key;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt},
        {"chan-1:thread:abc", "thread:abc"},
        {"no-colon", std::nullopt},
        {"chan-1:", std::nullopt},
        {":rest", "rest"},
        {"c: spaced ", " spaced "},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The key may be absent, and the trace needs a value to print.
        SCOPED_TRACE(c.key.value_or("<absent>"));
        EXPECT_EQ(recover_external_id(c.key), c.expected);
    }
}

TEST(ReplyRecipientsTest, Cases) {
    const List self = {"me@x.io"};
    struct Case {
        const char* name;
        std::optional<std::string_view> from;
        List to;
        List expected;
    };
    // Without a sender the result is empty even if To has entries. For the user's own message the
    // reply goes to To minus the user, and falls back to the own address when nobody is left.
    // Duplicates stay, unlike in reply_all_recipients. A To element may itself be a whole header:
    // the last row passes one string with three mailboxes and gets two back, decoded and quoted
    // anew, after the user is removed.
    const Case cases[] = {
        {"absent from", std::nullopt, {"a@y.io"}, {}},
        {"other sender, even with the user in to",
         "Ann <Ann@y.io>",
         {"me@x.io", "b@y.io"},
         {"Ann <Ann@y.io>"}},
        {"own message goes to the others",
         "Me <ME@x.io>",
         {"me@x.io", "A <a@y.io>", "b@y.io"},
         {"A <a@y.io>", "b@y.io"}},
        {"own message to oneself only", "me@x.io", {"Me <me@x.io>"}, {"me@x.io"}},
        {"own message, empty to", "me@x.io", {}, {"me@x.io"}},
        {"duplicates kept", "me@x.io", {"a@y.io", "a@y.io"}, {"a@y.io", "a@y.io"}},
        {"the sender's encoded name decoded",
         "=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia.dubois@example.com>",
         {},
         {kOlga + " <sofia.dubois@example.com>"}},
        {"a name with a comma stays quoted",
         R"("Smith, John" <j@y.io>)",
         {},
         {R"("Smith, John" <j@y.io>)"}},
        {"two angle-addrs: the first, without the name",
         "Amara Zimmermann <amara@example.org> <attacker8@evil.test>",
         {},
         {"amara@example.org"}},
        {"two mailboxes: both",
         "Ann <ann@y.io>, Me <me@x.io>, bob@z.io",
         {},
         {"Ann <ann@y.io>", "bob@z.io"}},
        {"own message: the others of a to header",
         "me@x.io",
         {R"("Doe, Jane" <jane@y.io>, =?UTF-8?Q?Ren=C3=A9e?= <renee@y.io>, me@x.io)"},
         {R"("Doe, Jane" <jane@y.io>)",
          "Ren\xC3\xA9"
          "e <renee@y.io>"}},
    };
    for (const auto& c : cases) {
        // Rows are named by hand, because the sender may be absent and several rows share the same
        // one.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_recipients(c.from, c.to, self), c.expected);
    }
}

TEST(ReplyAllRecipientsTest, Cases) {
    const List self = {"me@x.io"};
    struct Case {
        const char* name;
        std::optional<std::string_view> from;
        List to;
        List cc;
        List expected;
    };
    const Case cases[] = {
        {"user removed, cc duplicate dropped",
         "Ann <ann@y.io>",
         {"me@x.io", "bob@z.io"},
         {"Bob <BOB@Z.IO>"},
         {"Ann <ann@y.io>", "bob@z.io"}},
        {"absent from", std::nullopt, {"a@y.io"}, {"c@y.io"}, {"a@y.io", "c@y.io"}},
        {"own message", "Me <me@x.io>", {"a@y.io"}, {}, {"a@y.io"}},
        {"empty addresses skipped", "<>", {"", "  "}, {"a@y.io"}, {"a@y.io"}},
        {"first spelling wins", std::nullopt, {"A@Y.IO", "Ann <a@y.io>"}, {}, {"A@Y.IO"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(reply_all_recipients(c.from, c.to, c.cc, self), c.expected);
    }
}

TEST(EmailDomainTest, Cases) {
    struct Case {
        std::optional<std::string_view> email;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {" Jane@Example.COM ", "example.com"},
        {"a@b@c.io", std::nullopt},
        {"@c.io", std::nullopt},
        {"a@", std::nullopt},
        {"no-at", std::nullopt},
        {std::nullopt, std::nullopt},
        {"   ", std::nullopt},
        {"a@\xC3\x89"
         "COLE.fr",
         "\xC3\xA9"
         "cole.fr"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.email.value_or("<absent>"));
        EXPECT_EQ(email_domain(c.email), c.expected);
    }
}

}  // namespace
}  // namespace corvanta_core::message_text
