// The builder against a reference reader: seeded random envelopes (display names with commas,
// quotes, backslashes, parentheses, semicolons, angle brackets and addresses, encoded words,
// non-ASCII and right-to-left text, long subjects,
// long recipient lists, non-ASCII file names) are built and read back by Python's email package
// (mail_oracle.py, run by the test tools' Python) under its "default" and "strict" policies. Each
// must see exactly the mailboxes, subject, body and file names that went in, without defects, no
// line past 998 octets and every header folded at 78 where it has white space to fold at. The
// Graph JSON of the same envelopes must name the same recipients.

#include "provider_sync/action/mail_builder.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "base/temp_dir_testutil.hpp"
#include "base/text.hpp"
#include "message_text/mime_text.hpp"

namespace corvanta_core::provider_action {
namespace {

namespace json = corvanta_base::json;
using json::Value;

// A fixed boundary keeps every message a function of its envelope alone, so a failing case can be
// built again byte for byte. It is 43 characters long and has the form the builder accepts, so the
// builder does not replace it with a random one.
constexpr std::string_view kOracleBoundary = "=_corvanta_0123456789abcdef0123456789abcdef";
constexpr corvanta_base::rfc3339::UnixTime kOracleWhen{1700000000, 0};

// A recipient or sender as a reader must see it.
struct ReadMailbox {
    // Empty where the entry has no display name. Otherwise it is the text after quoting and
    // encoding are undone, not the text as written in the header.
    std::string name;
    std::string address;
};

// Pairs the builder's input with the mailboxes expected from it. Entry i of envelope.to belongs to
// to[i], and likewise for cc and bcc, so both sides must be filled together and in the same order.
struct OracleCase {
    std::string label;
    EmailEnvelope envelope;
    ReadMailbox from;
    std::vector<ReadMailbox> to, cc, bcc;
};

// Draws every part of an envelope from one random stream. An added, removed or reordered draw
// changes everything drawn after it, so a small edit here gives a different set of envelopes for
// the same seed.
class EnvelopeGenerator {
  public:
    explicit EnvelopeGenerator(std::uint32_t seed) : random_(seed) {}

    // Gives 0 to n - 1, because the distribution includes both of its ends. n must be at least 1:
    // for 0 the unsigned n - 1 would wrap to the largest value.
    std::size_t below(std::size_t n) {
        return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_);
    }
    // True for the lowest percent of the 100 equally likely draws: chance(10) holds for 0 to 9,
    // chance(0) for none of them and chance(100) for all.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }
    // The list must not be empty. The result refers into the list, so a caller that passes a
    // temporary vector has to copy the string within the same expression, as subject(), body() and
    // filename() do.
    template <typename T>
    const T& pick(const std::vector<T>& items) {
        return items[below(items.size())];
    }

    std::string word() {
        // Each entry is non-empty and has no blank at either end; name() relies on both. The mix
        // covers characters that need quoting, text that needs encoding, and plain ASCII that
        // merely looks like an encoded word or an address.
        static const std::vector<std::string> words = {"John",
                                                       "Smith",
                                                       "Ann",
                                                       "O'Neil",
                                                       "van",
                                                       "der",
                                                       "Lee",
                                                       "Q.",
                                                       "Jr.",
                                                       "Dr",
                                                       "Smith,",
                                                       "\"Bud\"",
                                                       "back\\slash",
                                                       "(work)",
                                                       "a;b",
                                                       "x:y",
                                                       "at@home",
                                                       "[team]",
                                                       "Zo\xC3\xAB",
                                                       "M\xC3\xBCller",
                                                       "\xC5\x81ukasz",
                                                       "\xE6\x9D\xB1\xE4\xBA\xAC",
                                                       "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",
                                                       "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D",
                                                       "\xD9\x85\xD8\xB1\xD8\xAD\xD8\xA8\xD8\xA7",
                                                       "\xE2\x80\x8F\xD7\x90",
                                                       "\xF0\x9F\x98\x80",
                                                       "e\xCC\x81",
                                                       "=?UTF-8?B?SGk=?=",
                                                       "=?iso-8859-1?q?a?=",
                                                       "100%",
                                                       "#1",
                                                       "a\\\"b",
                                                       "<old@example.org>",
                                                       "<b>"};
        return pick(words);
    }

    // 1-4 words, now and then a long run of them, never starting or ending with a quote or a
    // blank (a name in quotes is the caller's quoting).
    std::string name() {
        std::string out;
        // One name in ten has 12 to 31 words, enough to need several encoded words or folded
        // lines; the others have 1 to 4.
        const std::size_t count = chance(10) ? 12 + below(20) : 1 + below(4);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                // Double blanks check that runs of white space survive. The empty separator joins
                // two words, so an encoded-word look-alike can end up in the middle of a longer
                // word.
                out += chance(10) ? "  " : chance(10) ? "" : " ";
            }
            out += word();
        }
        // There is at least one word and no word is empty, so front() and back() are defined. A
        // name that is just the word \"Bud\" in its quotes comes out as A"Bud"Z.
        if (out.front() == '"') {
            out.insert(0, "A");
        }
        if (out.back() == '"') {
            out += "Z";
        }
        return out;
    }

    // A local_length of 0 asks for a random length from 1 to 16; any other value is the exact
    // length of the part before the @.
    std::string address(std::size_t local_length = 0) {
        static constexpr std::string_view kLetters = "abcdefghijklmnopqrstuvwxyz0123456789";
        static constexpr std::string_view kInner = "._+-";
        std::string local;
        const std::size_t length = local_length > 0 ? local_length : 1 + below(16);
        for (std::size_t i = 0; i < length; ++i) {
            // Punctuation is kept off both ends and out of the place after a dot, so the local
            // part has no leading, trailing or doubled dot. Testing i > 0 first also keeps back()
            // from being called on an empty string.
            const bool inner = i > 0 && i + 1 < length && local.back() != '.' && chance(10);
            local += inner ? kInner[below(kInner.size())] : kLetters[below(kLetters.size())];
        }
        static const std::vector<std::string> domains = {"example.org", "x.example.com",
                                                         "mail.example.net"};
        return local + "@" + pick(domains);
    }

    // One entry in one of the forms a caller gives, with what a reader must see.
    std::pair<std::string, ReadMailbox> recipient(std::string addr) {
        // The bare, bracketed and quoted forms each take one draw in five; the unquoted name takes
        // the remaining two.
        switch (below(5)) {
            case 0:
                return {addr, {"", addr}};
            case 1:
                return {"<" + addr + ">", {"", addr}};
            case 2: {
                // Inside quotes each quote and backslash gets a backslash before it, and the
                // expected name is the unescaped n. An encoded-word look-alike stays literal here,
                // unlike in the unquoted form below.
                std::string n = name();
                std::string quoted = "\"";
                for (const char c : n) {
                    if (c == '"' || c == '\\') {
                        quoted += '\\';
                    }
                    quoted += c;
                }
                return {quoted + "\" <" + addr + ">", {n, addr}};
            }
            default: {
                // Written without quotes, the name's encoded words are the text they stand
                // for; the address is the angle-addr that ends the entry, not one in the name.
                std::string n = name();
                // The expected name comes from the project's own decoder, so this form checks that
                // the builder reads encoded words as decode_encoded_words does and that Python
                // then gets the same text back.
                std::string read(corvanta_base::text::trim_unicode_whitespace(
                    message_text::decode_encoded_words(n)));
                return {n + " <" + addr + ">", {std::move(read), addr}};
            }
        }
    }

    std::string subject() {
        std::string out;
        // One subject in five has 20 to 59 words and so needs folding; the others have 0 to 7.
        // With 0 the subject is empty, which covers a message without that header.
        const std::size_t count = chance(20) ? 20 + below(40) : below(8);
        for (std::size_t i = 0; i < count; ++i) {
            if (i > 0) {
                out += ' ';
            }
            out += chance(70) ? pick(std::vector<std::string>{"Re:", "meeting", "budget", "2027",
                                                              "update", "long-hyphenated-word"})
                              : word();
        }
        return out;
    }

    std::string body() {
        std::string out;
        // Up to 11 lines of up to 29 words, so an empty body and empty lines both occur.
        const std::size_t lines = below(12);
        for (std::size_t i = 0; i < lines; ++i) {
            const std::size_t words = below(30);
            for (std::size_t w = 0; w < words; ++w) {
                out += w > 0 ? " " : "";
                // These words are awkward for a mail body: "a=b" holds the quoted-printable escape
                // character, "--x" at the start of a line resembles a delimiter, and "From" and
                // "." have special meanings in some mail stores and transports.
                out += chance(80) ? pick(std::vector<std::string>{"the", "plan", "a=b", "From", ".",
                                                                  "--x", "\xE2\x82\xAC"})
                                  : word();
            }
            // A blank before the line end must be encoded, or it could be lost as trailing white
            // space.
            out += chance(10) ? " \n" : "\n";
        }
        return out;
    }

    std::string filename() {
        // One base name in five is an unbroken run of 60 to 179 letters, which has no white space
        // to fold at.
        std::string out = chance(20) ? std::string(60 + below(120), 'f') : name();
        if (chance(30)) {
            out += " " + name();
        }
        // The reference reader takes the brackets off a file name that is all "<...>".
        if (out.front() == '<') {
            out.insert(0, "f");
        }
        return out + pick(std::vector<std::string>{".pdf", ".txt", "", ".tar.gz"});
    }

    OracleCase envelope(std::size_t index) {
        OracleCase c;
        c.label = "random " + std::to_string(index);
        EmailEnvelope& e = c.envelope;
        const std::string from = address();
        e.from_email = from;
        e.from_display_name = chance(80) ? name() : "";
        // The sender's name is expected exactly as given, even where it looks like an encoded
        // word. Only an unquoted name in a recipient entry is decoded first.
        c.from = {e.from_display_name, from};
        // Adds an entry and its expected mailbox in the same step, which keeps the two lists
        // parallel.
        const auto fill = [&](std::vector<std::string>& entries, std::vector<ReadMailbox>& expect,
                              std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                auto [entry, mailbox] = recipient(address());
                entries.push_back(std::move(entry));
                expect.push_back(std::move(mailbox));
            }
        };
        if (chance(10)) {
            // A long address (82 bytes, with its brackets) first, then many short ones.
            e.to.push_back("<" + address(68) + ">");
            // Takes off the first and last characters, the angle brackets, since a reader reports
            // the bare address.
            c.to.push_back({"", e.to.back().substr(1, e.to.back().size() - 2)});
            fill(e.to, c.to, 80);
        } else {
            // At least one To recipient in each random envelope; Cc and Bcc may be empty, which
            // covers the headers being left out.
            fill(e.to, c.to, 1 + below(5));
        }
        fill(e.cc, c.cc, below(4));
        fill(e.bcc, c.bcc, below(3));
        e.subject = subject();
        e.body = body();
        const std::size_t files = chance(40) ? 1 + below(3) : 0;
        for (std::size_t i = 0; i < files; ++i) {
            // From 0 to 199 bytes of any value, so empty files and bytes that are not valid text
            // both occur.
            std::vector<std::uint8_t> data(below(200));
            for (auto& b : data) {
                b = static_cast<std::uint8_t>(below(256));
            }
            e.attachments.push_back({filename(), "application/pdf", std::move(data)});
        }
        e.message_id_domain = "example.org";
        return c;
    }

  private:
    // The standard fixes this engine's output for a seed, but not how uniform_int_distribution
    // maps it to a range. Another standard library may therefore draw other envelopes from the
    // same seed.
    std::mt19937 random_;
};

// A [name, address] pair, the shape used both for the reader's expectations and for comparing the
// Graph recipients.
Value mailbox_json(const ReadMailbox& m) {
    return Value(json::Array{Value(m.name), Value(m.address)});
}

Value mailboxes_json(const std::vector<ReadMailbox>& list) {
    json::Array out;
    for (const ReadMailbox& m : list) {
        out.push_back(mailbox_json(m));
    }
    return Value(std::move(out));
}

// File contents go as base64 because a JSON string cannot carry arbitrary bytes.
Value oracle_expectation(const OracleCase& c) {
    json::Array files;
    for (const EmailAttachment& a : c.envelope.attachments) {
        files.push_back(Value::object(
            {{"filename", a.filename}, {"data", corvanta_base::base64::encode(a.data)}}));
    }
    std::string body = c.envelope.body;
    ReadMailbox from = c.from;
    // The builder writes a sender whose name equals the address as the address alone, so a reader
    // then sees no name. The change is made on a copy, since the case itself is const.
    if (from.name == from.address) {
        from.name.clear();
    }
    return Value::object({{"from", mailbox_json(from)},
                          {"to", mailboxes_json(c.to)},
                          {"cc", mailboxes_json(c.cc)},
                          {"bcc", mailboxes_json(c.bcc)},
                          {"subject", c.envelope.subject},
                          {"body", std::move(body)},
                          {"attachments", Value(std::move(files))}});
}

std::vector<OracleCase> oracle_cases() {
    std::vector<OracleCase> out;
    // The reported ones first.
    {
        OracleCase c;
        c.label = "comma in a name";
        c.envelope.from_email = "ann@example.org";
        c.envelope.from_display_name = "Doe, Ann";
        c.from = {"Doe, Ann", "ann@example.org"};
        // Unquoted names with a comma, a single quote mark and a backslash: the builder has to
        // quote them itself, or the comma would split one entry into two.
        c.envelope.to = {"Smith, John <j@example.org>", "O\"Brien <o@example.org>",
                         "back\\slash <b@example.org>"};
        c.to = {{"Smith, John", "j@example.org"},
                {"O\"Brien", "o@example.org"},
                {"back\\slash", "b@example.org"}};
        // Must read back as these literal characters and not as "Hi". The attachment's file name
        // makes the same demand on the file name parameters.
        c.envelope.subject = "=?UTF-8?B?SGk=?=";
        c.envelope.body = "Hi\n";
        c.envelope.attachments = {{"=?UTF-8?B?SGk=?=", "text/plain", {'x'}}};
        out.push_back(std::move(c));
    }
    {
        OracleCase c;
        c.label = "an 82-byte address, then 80 short ones";
        c.envelope.from_email = "ann@example.org";
        c.from = {"", "ann@example.org"};
        // 68 letters and the 12 bytes of "@example.org" make 80, or 82 with brackets: more than
        // one 78-octet line can hold after "To: ".
        const std::string longest = std::string(68, 'l') + "@example.org";
        c.envelope.to = {"<" + longest + ">"};
        c.to = {{"", longest}};
        for (int i = 0; i < 80; ++i) {
            const std::string a = "u" + std::to_string(i) + "@example.org";
            c.envelope.to.push_back(a);
            c.to.push_back({"", a});
        }
        c.envelope.body = "Hi\n";
        out.push_back(std::move(c));
    }
    // One generator makes all 500 envelopes in turn, so "random 37" can only be reproduced by
    // drawing numbers 0 to 36 first.
    EnvelopeGenerator generator(20270101);
    for (std::size_t i = 0; i < 500; ++i) {
        out.push_back(generator.envelope(i));
    }
    return out;
}

// The recipients of the Graph JSON, as mailboxes.
std::vector<ReadMailbox> graph_mailboxes(const Value& message, std::string_view member) {
    std::vector<ReadMailbox> out;
    const Value* list = message.if_object()->find(member);
    // The builder leaves an empty Cc or Bcc list out of the JSON, so a missing member counts as an
    // empty list and matches an empty expectation.
    if (list == nullptr || list->if_array() == nullptr) {
        return out;
    }
    for (const Value& r : *list->if_array()) {
        const json::Object& email = *r.if_object()->find("emailAddress")->if_object();
        const Value* name = email.find("name");
        // An entry without a display name has no "name" member; it becomes the empty name that
        // ReadMailbox uses for the same case.
        out.push_back(
            {name != nullptr ? *name->if_string() : "", *email.find("address")->if_string()});
    }
    return out;
}

std::string mailboxes_text(const std::vector<ReadMailbox>& list) {
    return json::write_ordered(mailboxes_json(list)).value_or("?");
}

TEST(MailOracle, RandomEnvelopesReadBackAsWritten) {
    const std::vector<OracleCase> all = oracle_cases();

    // Graph JSON names the same recipients.
    std::size_t graph_agree = 0;
    std::string graph_disagree;
    for (const OracleCase& c : all) {
        // Each case is counted instead of asserted, so one run shows every disagreement and the
        // total.
        const Value draft = build_graph_draft_message(c.envelope);
        const bool same =
            mailboxes_text(graph_mailboxes(draft, "toRecipients")) == mailboxes_text(c.to) &&
            mailboxes_text(graph_mailboxes(draft, "ccRecipients")) == mailboxes_text(c.cc) &&
            mailboxes_text(graph_mailboxes(draft, "bccRecipients")) == mailboxes_text(c.bcc);
        graph_agree += same ? 1 : 0;
        // The limit is tested before adding, so the text can pass 2,000 bytes by one entry but
        // does not grow with all 502 cases.
        if (!same && graph_disagree.size() < 2000) {
            graph_disagree +=
                c.label + ": " + mailboxes_text(graph_mailboxes(draft, "toRecipients")) + "\n";
        }
    }
    EXPECT_EQ(graph_agree, all.size()) << graph_disagree;

    corvanta_base::testutil::TempDir dir("corvanta-mail-oracle");
    const std::string input = dir.file("cases.json");
    {
        json::Array items;
        for (const OracleCase& c : all) {
            const std::string message =
                build_rfc5322(c.envelope, kOracleWhen, "<id@example.org>", kOracleBoundary);
            items.push_back(Value::object({{"label", c.label},
                                           {"message", corvanta_base::base64::encode(message)},
                                           {"expect", oracle_expectation(c)}}));
        }
        // The stream is a temporary, destroyed at the end of this statement. That flushes and
        // closes the file before the reader is started on it.
        std::ofstream(input, std::ios::binary)
            << json::write_ordered(Value(std::move(items))).value();
    }
    // popen passes the line to a shell; the single quotes keep a path with blanks as one argument.
    // None of the three paths may itself contain a single quote.
    const std::string command = std::string("'") + CORVANTA_TEST_PYTHON + "' '" +
                                CORVANTA_MAIL_ORACLE + "' '" + input + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // The output is read to its end before pclose, because a child writing to a full pipe would
    // otherwise block or be cut off.
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        output.append(buffer, n);
    }
    // The exit status only tells whether the reader ran. Mismatches arrive in its JSON report and
    // are judged below.
    ASSERT_EQ(pclose(pipe), 0) << "the reference reader did not run: " << command;
    const auto report = json::parse(output);
    ASSERT_TRUE(report && report->if_object() != nullptr) << output;

    std::cout << "Graph JSON: " << graph_agree << " of " << all.size() << " agree\n";
    for (const char* policy : {"default", "strict"}) {
        SCOPED_TRACE(policy);
        const Value* result = report->if_object()->find(policy);
        // ASSERT leaves the test at once, so a report without this member fails with the raw
        // output instead of going on to a null pointer.
        ASSERT_TRUE(result != nullptr && result->if_object() != nullptr) << output;
        const Value* agree = result->if_object()->find("agree");
        ASSERT_TRUE(agree != nullptr && agree->if_int() != nullptr) << output;
        std::cout << "policy " << policy << ": " << *agree->if_int() << " of " << all.size()
                  << " agree; per check "
                  << json::write_ordered(*result->if_object()->find("per_check")).value_or("?")
                  << "\n";
        EXPECT_EQ(*agree->if_int(), static_cast<std::int64_t>(all.size()))
            << json::write_ordered(*result->if_object()->find("failures")).value_or("?");
    }
}

}  // namespace
}  // namespace corvanta_core::provider_action
