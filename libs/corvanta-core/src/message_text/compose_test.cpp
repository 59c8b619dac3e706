/*
 * Checks the compose functions mostly against exact output strings, so a changed byte of markup
 * fails a test. The quote tests build the expected body from the constants and the helper below,
 * which repeat the markup instead of taking it from the code under test; a deliberate change has
 * to be made in both places. Table rows carry a name that is printed on failure.
 */
#include "message_text/compose.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace {

namespace cp = corvanta_core::message_text;
using cp::ComposeThreadingMetadata;

constexpr std::string_view kQuoteOpen = "<br><br><div class=\"corvanta_quote\">";
constexpr std::string_view kBlockquoteOpen =
    "<br><blockquote style=\"margin:0 0 0 0.8ex;border-left:1px solid #ccc;padding-left:1ex\">";
constexpr std::string_view kQuoteClose = "</blockquote></div>";

// Joins reply, attribution and quote as given; callers pass them in their final, already escaped
// form.
std::string quoted(std::string_view reply, std::string_view attribution, std::string_view quote) {
    std::string out(reply);
    out.append(kQuoteOpen)
        .append(attribution)
        .append(kBlockquoteOpen)
        .append(quote)
        .append(kQuoteClose);
    return out;
}

TEST(ComposeThreading, Table) {
    const struct {
        std::string_view name;
        std::string_view mode;
        std::optional<std::string_view> thread_id;
        std::optional<std::string_view> message_id;
        std::optional<std::string_view> references;
        // Values stand in the order thread, In-Reply-To, References, and empty braces mean that no
        // field is set. Absent differs from empty: a reply with a blank message id expects
        // references to be present but empty. Where the header already ends with m2 and the
        // message id is m2 as well, m2 is expected twice, as ids are not deduplicated.
        ComposeThreadingMetadata expected;
    } rows[] = {
        {"reply without header", "reply", "t1", "<m1@x>", std::nullopt, {"t1", "<m1@x>", "<m1@x>"}},
        {"replyAll with two ids",
         "replyAll",
         "t1",
         "<m3@x>",
         "<m1@x> <m2@x>",
         {"t1", "<m3@x>", "<m1@x> <m2@x> <m3@x>"}},
        {"id already last is repeated",
         "reply",
         "t1",
         "<m2@x>",
         "<m1@x> <m2@x>",
         {"t1", "<m2@x>", "<m1@x> <m2@x> <m2@x>"}},
        {"spaces trimmed only in references",
         "reply",
         std::nullopt,
         "  <m1@x> ",
         " <m0@x>\t",
         {std::nullopt, "  <m1@x> ", "<m0@x> <m1@x>"}},
        {"blank message id", "reply", "t1", "  ", std::nullopt, {"t1", "  ", ""}},
        {"blank id and header", "reply", "t1", " ", "\t", {"t1", " ", ""}},
        {"reply without message id",
         "reply",
         "t1",
         std::nullopt,
         "<m1@x>",
         {"t1", std::nullopt, std::nullopt}},
        {"forward keeps the thread only",
         "forward",
         "t1",
         "<m1@x>",
         "<m0@x>",
         {"t1", std::nullopt, std::nullopt}},
        {"forward without thread", "forward", std::nullopt, "<m1@x>", std::nullopt, {}},
        {"capital Reply is unknown", "Reply", "t1", "<m1@x>", std::nullopt, {}},
        {"new", "new", "t1", "<m1@x>", "<m0@x>", {}},
        {"empty mode", "", "t1", "<m1@x>", std::nullopt, {}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(cp::compose_threading_metadata(r.mode, r.thread_id, r.message_id, r.references),
                  r.expected)
            << r.name;
    }
}

TEST(ComposeReplyQuote, QuoteSources) {
    // Covers where the quote is cut. With two closing body tags the last one ends the content, so
    // the first stays inside the quote. An opening tag without its end bracket leaves the HTML
    // uncut. The text is used only when the HTML is absent or blank.
    const struct {
        std::string_view name;
        std::optional<std::string_view> html;
        std::optional<std::string_view> text;
        std::string_view quote;
    } rows[] = {
        {"body content of a document",
         "<html><head><title>t</title></head><BODY class=\"x\" style='a'>\n <p>Hi</p>\n "
         "</Body></html>",
         std::nullopt, "<p>Hi</p>"},
        {"fragment quoted whole", "  <p>Hi</p><p>there</p>\n", "ignored", "<p>Hi</p><p>there</p>"},
        {"body tag without >", "<p>a</p><body", std::nullopt, "<p>a</p><body"},
        {"no closing body tag", "<body>\n<p>a</p> ", std::nullopt, "<p>a</p>"},
        {"last closing body tag", "<body>a</body>b</body>c", std::nullopt, "a</body>b"},
        {"closing tag before the content only", "</body><body>x", std::nullopt, "x"},
        {"plain text of two lines", std::nullopt, " first <line>\nsecond & \"last\" \n",
         "first &lt;line&gt;<br>second &amp; &quot;last&quot;"},
        {"blank HTML falls back to text", " \n ", "text", "text"},
    };
    for (const auto& r : rows) {
        const auto out =
            cp::append_reply_quote("Thanks", true, "On Monday, A wrote:", r.html, r.text);
        EXPECT_TRUE(out.is_html) << r.name;
        EXPECT_EQ(out.body, quoted("Thanks", "On Monday, A wrote:", r.quote)) << r.name;
    }
}

TEST(ComposeReplyQuote, NothingToQuote) {
    // With nothing to quote, the line feed stays and the flag stays false; a conversion to HTML
    // would change both.
    EXPECT_EQ(cp::append_reply_quote("plain\nbody", false, "x", std::nullopt, std::nullopt),
              (cp::QuotedReplyBody{"plain\nbody", false}));
    EXPECT_EQ(cp::append_reply_quote("<b>x</b>", true, "x", " \t", "\n "),
              (cp::QuotedReplyBody{"<b>x</b>", true}));
}

TEST(ComposeReplyQuote, ReplyAndAttributionEscaping) {
    const auto plain = cp::append_reply_quote(
        "a < b\r\nc", false, "On 1 May, Ann <ann@x.example> wrote:", std::nullopt, "q");
    // Only the line feed of the CR LF pair turns into a break, so the carriage return stays in
    // front of it.
    EXPECT_EQ(plain.body,
              quoted("a &lt; b\r<br>c", "On 1 May, Ann &lt;ann@x.example&gt; wrote:", "q"));
    const auto html = cp::append_reply_quote(" <p>a</p>\n", true, "A\nB", std::nullopt, "q");
    // An HTML reply keeps its outer space and line feed. A line feed in the attribution stays too,
    // as that text is escaped but gets no breaks.
    EXPECT_EQ(html.body, quoted(" <p>a</p>\n", "A\nB", "q"));
}

TEST(Signature, Escape) {
    EXPECT_EQ(cp::signature_html_escape("a < b & \"c\" > d's"),
              "a &lt; b &amp; &quot;c&quot; &gt; d's");
    // Escaping is not idempotent: a second pass escapes the entities of the first, so a text must
    // go through it once only.
    EXPECT_EQ(cp::signature_html_escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(cp::signature_html_escape(""), "");
}

TEST(Signature, Default) {
    const std::string sig = cp::default_signature_html();
    EXPECT_TRUE(sig.starts_with("Sent via <a href=\"https://")) << sig;
    EXPECT_TRUE(sig.ends_with("\">Corvanta</a>")) << sig;
    // Cuts out the address: 18 is the length of the text up to and including the opening quote, 14
    // that of the closing quote, bracket, name and end tag.
    const std::string url = sig.substr(18, sig.size() - 18 - 14);
    EXPECT_EQ(url.find_first_of("?\"<> "), std::string::npos) << url;
    // Searching from 8 skips the two slashes of the https prefix.
    EXPECT_EQ(url.find('/', 8), std::string::npos) << url;  // no path
}

TEST(Signature, Append) {
    // The signature goes in unescaped even after a plain body, and the two breaks are appended
    // even when the body or the signature is empty.
    const struct {
        std::string_view name;
        std::string_view signature;
        std::string_view body;
        bool is_html;
        std::string_view expected;
    } rows[] = {
        {"plain two lines", "<b>Sig</b>", "one\ntwo", false, "one<br>two<br><br><b>Sig</b>"},
        {"plain escaped", "S", "a<b & c", false, "a&lt;b &amp; c<br><br>S"},
        {"html keeps line feeds", "S", "<p>a</p>\n<p>b</p>", true, "<p>a</p>\n<p>b</p><br><br>S"},
        {"empty body", "S", "", false, "<br><br>S"},
        {"empty signature", "", "x", true, "x<br><br>"},
    };
    for (const auto& r : rows) {
        const auto out = cp::append_signature(r.signature, r.body, r.is_html);
        EXPECT_EQ(out.body, r.expected) << r.name;
        EXPECT_TRUE(out.is_html) << r.name;
    }
}

}  // namespace
