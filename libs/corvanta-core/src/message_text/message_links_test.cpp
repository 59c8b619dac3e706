#include "message_text/message_links.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace corvanta_core::message_text {

void PrintTo(const ExtractedMessageLink& link, std::ostream* os) {
    *os << '{' << link.url << " | " << link.title.value_or("<no title>") << '}';
}

}  // namespace corvanta_core::message_text

namespace {

namespace ml = corvanta_core::message_text;
using ml::ExtractedMessageLink;

std::vector<ExtractedMessageLink> from_html(std::string_view html) {
    return ml::extract_message_links(html, std::nullopt, "", "");
}

std::vector<ExtractedMessageLink> from_text(std::string_view text) {
    return ml::extract_message_links(std::nullopt, text, "", "");
}

ExtractedMessageLink titled(std::string url, std::string title) {
    return {std::move(url), std::move(title)};
}

ExtractedMessageLink untitled(std::string url) {
    return {std::move(url), std::nullopt};
}

// Pulls a reader to its end, and checks that it stays ended.
template <typename Reader>
auto collect(Reader reader) {
    std::vector<typename decltype(reader.next())::value_type> out;
    while (auto item = reader.next()) {
        out.push_back(std::move(*item));
    }
    EXPECT_FALSE(reader.next());
    return out;
}

// A parsed link written out again, for compact expectations.
std::string link_text(const ml::LinkUrl& u) {
    std::string out = u.scheme + "://" + u.authority + u.path;
    if (u.query) {
        out += "?" + *u.query;
    }
    if (u.fragment) {
        out += "#" + *u.fragment;
    }
    return out;
}

// ---- parse_link_url --------------------------------------------------------------------------

TEST(ParseLinkUrl, SplitsLeniently) {
    const auto u = ml::parse_link_url("  HTTPS://User:Pw@Example.COM:8443/Docs/Plan?Id=7&b#Sec  ");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "example.com");
    EXPECT_EQ(u->authority, "User:Pw@Example.COM:8443");
    EXPECT_EQ(u->path, "/Docs/Plan");
    EXPECT_EQ(u->query, "Id=7&b");
    EXPECT_EQ(u->fragment, "Sec");
}

TEST(ParseLinkUrl, Table) {
    struct Row {
        std::string_view input;
        std::optional<ml::LinkUrl> expected;
    };
    const Row rows[] = {
        {"https://a.example/x y", std::nullopt},
        {"https://a.example/x\xC2\xA0y", std::nullopt},
        {"a.example/path", std::nullopt},
        {"https:///path", std::nullopt},
        {"://a.example", std::nullopt},
        {"ht tp://a.example", std::nullopt},
        {"h_t://a.example", std::nullopt},
        {"https://a.example#frag?x=1",
         ml::LinkUrl{"https", "a.example", "a.example", "", std::nullopt, "frag?x=1"}},
        {"https://a.example?q=1",
         ml::LinkUrl{"https", "a.example", "a.example", "", "q=1", std::nullopt}},
        {"https://a.example/p?",
         ml::LinkUrl{"https", "a.example", "a.example", "/p", "", std::nullopt}},
        {"x-y.z+1://@:80", ml::LinkUrl{"x-y.z+1", "", "@:80", "", std::nullopt, std::nullopt}},
        {"https://a@b@C.example/%41",
         ml::LinkUrl{"https", "c.example", "a@b@C.example", "/%41", std::nullopt, std::nullopt}},
        {"mailto://x", ml::LinkUrl{"mailto", "x", "x", "", std::nullopt, std::nullopt}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ml::parse_link_url(r.input), r.expected) << r.input;
    }
}

// ---- message_link_fallback_label ---------------------------------------------------------------

TEST(FallbackLabel, Table) {
    struct Row {
        std::string_view url;
        std::string_view label;
    };
    const Row rows[] = {
        {"not a url", "Link"},
        {"https://www.example.com/", "example.com"},
        {"https://example.com/2024/05/17", "example.com"},
        {"https://example.com/a/b_c", "example.com"},
        {"https://example.com/files/q4-earnings-report.pdf", "Q4 Earnings Report"},
        {"https://example.com/q4-earnings-report.pdf?x=1#y", "Q4 Earnings Report"},
        {"https://example.com/team-plan/12345", "Team Plan"},
        {"https://example.com/one-two-three-four-five-six-seven-eight-nine-ten",
         "One Two Three Four Five Six Seven Eight"},
        {"https://example.com/.hidden", ".hidden"},
        {"https://example.com/a1b2c3d4e55", "example.com"},
        {"https://example.com/a1b2c3d4e5", "A1b2c3d4e5"},
        {"https://example.com/ab1", "example.com"},
        {"https://example.com/abc1", "Abc1"},
        {"https://example.com/%C3%A9t%C3%A9", "%c3%a9t%c3%a9"},
        {"https://example.com/\xC3\xA9t\xC3\xA9_plan", "\xC3\x89t\xC3\xA9 Plan"},
        {"https://example.com/stra\xC3\x9F"
         "e",
         "Stra\xC3\x9F"
         "e"},
        {"https://example.com/\xC3\x9F"
         "ig",
         "SSig"},
        {"https://WWW.Example.com/", "example.com"},
        {"https://www./", "Link"},
        {"https://user@:8080/", "Link"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ml::message_link_fallback_label(r.url), r.label) << r.url;
    }
}

TEST(FallbackLabel, CutsAtEightyCharacters) {
    const std::string word(100, 'a');
    const std::string label = ml::message_link_fallback_label("https://example.com/" + word);
    EXPECT_EQ(label, "A" + std::string(79, 'a'));
}

// ---- normalize_link_context and anchor_label --------------------------------------------------

TEST(NormalizeLinkText, Table) {
    EXPECT_EQ(ml::normalize_link_context("  <b>Manage</b>&nbsp;Preferences!! "),
              "manage preferences");
    EXPECT_EQ(ml::normalize_link_context("Caf\xC3\xA9-Men\xC3\xBC 2024"),
              "caf\xC3\xA9 men\xC3\xBC 2024");
    EXPECT_EQ(ml::normalize_link_context("--!!--"), "");
    EXPECT_EQ(ml::normalize_link_context(""), "");
}

TEST(AnchorLabel, Table) {
    struct Row {
        std::optional<std::string_view> input;
        std::optional<std::string_view> title;
    };
    const Row rows[] = {
        {std::nullopt, std::nullopt},
        {"", std::nullopt},
        {"ab", std::nullopt},
        {"123 456", std::nullopt},
        {"<img src=\"x.png\">", std::nullopt},
        {"https://example.com/a", std::nullopt},
        {"WWW.example.com", std::nullopt},
        {"Click Here", std::nullopt},
        {"  read   more ", std::nullopt},
        {"click here!", "click here!"},
        {"Q3 <b>report</b>", "Q3 report"},
        {"abc", "abc"},
        {"R&amp;D plan", "R&D plan"},
        {"Terms &amp; Conditions", "Terms & Conditions"},
        {"FAQ", "FAQ"},
        {"WWW.", std::nullopt},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(ml::anchor_label(r.input), r.title) << r.input.value_or("<none>");
    }
    const std::string long_text(130, 'x');
    EXPECT_EQ(ml::anchor_label(long_text), std::string(120, 'x') + "...");
}

// ---- Candidate readers -------------------------------------------------------------------------

TEST(BareUrlCandidates, ContextAndPunctuation) {
    const std::string dashes_109 = [] {
        std::string s;
        for (int i = 0; i < 109; ++i) {
            s += "\u2014";  // three bytes, one character, not a letter
        }
        return s;
    }();
    const struct {
        std::string name;
        std::string text;
        std::vector<std::string> urls;
    } rows[] = {
        {"opt-out before, any case", "To OPT-OUT visit https://example.com/m/a", {}},
        {"opt-out before, lower case", "opt-out: https://example.com/m/a", {}},
        {"plural preferences after",
         "https://example.com/m/a lets you manage your email preferences.",
         {}},
        {"phrase on the previous line",
         "Unsubscribe from this list.\nhttps://example.com/m/a",
         {"https://example.com/m/a"}},
        {"carriage return does not end the line", "Unsubscribe\rhttps://example.com/m/a", {}},
        {"phrase within 120 characters before (counted in characters)",
         "unsubscribe" + dashes_109 + "https://example.com/m/a",
         {}},
        {"phrase cut by the 120-character window",
         "unsubscribe" + dashes_109 + "\u2014https://example.com/m/a",
         {"https://example.com/m/a"}},
        {"phrase within 80 characters after",
         "https://example.com/m/a" + std::string(69, ' ') + "unsubscribe",
         {}},
        {"phrase cut by the 80-character window",
         "https://example.com/m/a" + std::string(70, ' ') + "unsubscribe",
         {"https://example.com/m/a"}},
        {"phrase on the next line",
         "https://example.com/m/a\nunsubscribe",
         {"https://example.com/m/a"}},
        {"full stop at the end of a sentence",
         "The plan is at https://example.com/plan.",
         {"https://example.com/plan"}},
        {"in parentheses before a full stop",
         "(see https://example.com/plan).",
         {"https://example.com/plan"}},
        {"an opening parenthesis inside the URL stays",
         "(https://example.org/wiki/Set_(math)).",
         {"https://example.org/wiki/Set_(math"}},
        {"every trailing mark", "https://example.com/a/b.,;:!?)]}\"'", {"https://example.com/a/b"}},
        {"empty authority, then the next match",
         "https:///nowhere and https://example.com/next",
         {"https://example.com/next"}},
        {"ends at quotes and angle brackets",
         "<https://example.com/a>\"https://example.com/b\"",
         {"https://example.com/a", "https://example.com/b"}},
        {"scheme in capitals, no tracking removed here",
         "HTTP://Example.com/x?utm_source=a",
         {"http://Example.com/x?utm_source=a"}},
        {"Unicode white space ends the URL",
         "https://example.com/a\u00A0b https://example.com/c\u3000d",
         {"https://example.com/a", "https://example.com/c"}},
        {"other schemes are not matched", "ftp://example.com/a mailto:a@example.com", {}},
    };
    for (const auto& r : rows) {
        std::vector<std::string> got;
        for (const ml::LinkUrl& u : collect(ml::bare_url_candidates(r.text))) {
            got.push_back(link_text(u));
        }
        EXPECT_EQ(got, r.urls) << r.name;
    }
}

TEST(AnchorCandidates, Selection) {
    struct Expected {
        std::string url;
        std::string inner_html;
        bool operator==(const Expected&) const = default;
    };
    const struct {
        std::string_view name;
        std::string_view html;
        std::vector<Expected> expected;
    } rows[] = {
        {"boilerplate label in any case",
         "<a href=\"https://example.com/legal/p\">Privacy Policy</a>"
         "<a href=\"https://example.com/legal/q\">PRIVACY POLICY</a>",
         {}},
        {"boilerplate phrase",
         "<a href=\"https://example.com/news/x\">Click to Unsubscribe</a>",
         {}},
        {"an entity in the text",
         "<a href=\"https://example.com/legal/t\">Terms &amp; Conditions</a>",
         {{"https://example.com/legal/t", "Terms &amp; Conditions"}}},
        {"generic labels without a work item",
         "<a href=\"https://example.com/news/1\">read more</a>"
         "<a href=\"https://example.com/news/2\">CLICK HERE</a>"
         "<a href=\"https://example.com/news/3\"><img src=\"a.png\"></a>"
         "<a href=\"https://example.com/news/4\"></a>",
         {}},
        {"work-tool host and subdomain",
         "<a href=\"https://github.com/o/r/pull/5\">Click here</a>"
         "<a href=\"https://acme.atlassian.net/x\"><img src=\"a.png\"></a>"
         "<a href=\"https://github.com/o\"></a>",
         {{"https://github.com/o/r/pull/5", "Click here"},
          {"https://acme.atlassian.net/x", "<img src=\"a.png\">"},
          {"https://github.com/o", ""}}},
        {"a host that only ends with the letters of a work-tool host",
         "<a href=\"https://notgithub.com/o/r\">read more</a>",
         {}},
        {"work-item segments need both slashes; the path is lower-cased",
         "<a href=\"https://example.com/acme/issue\">read more</a>"
         "<a href=\"https://example.com/acme/Issues/7\">read more</a>",
         {{"https://example.com/acme/Issues/7", "read more"}}},
        {"labels: www. in capitals gives none, three letters give one",
         "<a href=\"https://example.com/a/1\">WWW.EXAMPLE.COM</a>"
         "<a href=\"https://example.com/a/2\">FAQ</a>",
         {{"https://example.com/a/2", "FAQ"}}},
        {"an entity in the href",
         "<a href=\"https://example.com/s/p?a=1&amp;b=2\">Search page</a>",
         {{"https://example.com/s/p?a=1&b=2", "Search page"}}},
        {"only http and https hrefs",
         "<a href=\"mailto:a@example.com\">Write to us</a><a href=\"ftp://example.com/f\">File "
         "list</a>",
         {}},
        {"word boundaries and white space are Unicode",
         "<a\u00E9 href=\"https://example.com/u/0\">Not an anchor</a>"
         "<a\u00A0data\u00E9href=\"https://example.com/u/1\" "
         "href\u2003=\u00A0\"https://example.com/u/2\">Second href</a>",
         {{"https://example.com/u/2", "Second href"}}},
        {"inner HTML kept as written",
         "<A HREF='https://example.com/s/q'>\n <b>Weekly</b> plan </a>",
         {{"https://example.com/s/q", "\n <b>Weekly</b> plan "}}},
    };
    for (const auto& r : rows) {
        std::vector<Expected> got;
        for (const ml::AnchorCandidate& c : collect(ml::anchor_candidates(r.html))) {
            got.push_back({link_text(c.url), c.inner_html});
        }
        EXPECT_EQ(got, r.expected) << r.name;
    }
}

TEST(KeptQueryParams, Table) {
    const struct {
        std::string_view query;
        std::vector<std::string_view> kept;
    } rows[] = {
        {"utm_source=a&id=7&UTM_Medium=b&Ref=x", {"id=7"}},
        {"utm=1&utm_=2&utm_x&UTM_", {"utm=1"}},
        {"a=1&&b=2&", {"a=1", "", "b=2", ""}},
        {"fbclid&FBCLID=1&x", {"x"}},
        {"Keep=A%20B&gclid=z", {"Keep=A%20B"}},
        {"=v&ref", {"=v"}},
        {"", {""}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(collect(ml::kept_query_params(r.query)), r.kept) << r.query;
    }
}

// ---- extract_message_links ---------------------------------------------------------------------

TEST(ExtractLinks, AnchorAndRepeatedBareUrlGiveOneTitledLink) {
    const auto links = ml::extract_message_links(
        "<p>See <a href=\"https://reports.example.com/q3/summary\">Quarterly summary</a></p>",
        "See https://reports.example.com/q3/summary?utm_source=mail&utm_medium=email", "", "");
    EXPECT_EQ(links,
              (std::vector{titled("https://reports.example.com/q3/summary", "Quarterly summary")}));
}

TEST(ExtractLinks, UnwrapsTwoRedirectLevels) {
    const std::string real = "https%3A%2F%2Fexample.org%2Fstory%2F42";
    const std::string one = "https://click.mailer.example/c?id=9&url=" + real;
    // The second level carries the first one, percent-encoded once more.
    const std::string two =
        "https://click.other.example/r?URL=https%3A%2F%2Fclick.mailer."
        "example%2Fc%3Fid%3D9%26url%3Dhttps%253A%252F%252Fexample.org%252F"
        "story%252F42";
    const std::string three =
        "https://click.third.example/t?url=https%3A%2F%2Fclick.other."
        "example%2Fr%3FURL%3Dhttps%253A%252F%252Fclick.mailer.example%252Fc"
        "%253Fid%253D9%2526url%253Dhttps%25253A%25252F%25252Fexample.org"
        "%25252Fstory%25252F42";
    EXPECT_EQ(from_html("<a href=\"" + one + "\">Big story</a>"),
              (std::vector{titled("https://example.org/story/42", "Big story")}));
    EXPECT_EQ(from_html("<a href=\"" + two + "\">Big story</a>"),
              (std::vector{titled("https://example.org/story/42", "Big story")}));
    EXPECT_TRUE(from_html("<a href=\"" + three + "\">Big story</a>").empty());
}

TEST(ExtractLinks, RedirectDecoding) {
    const struct {
        std::string_view href;
        std::string_view url;
    } rows[] = {
        // Path marks the redirect; "+" is a space only inside the value, which then fails to
        // parse, so the wrapper stays.
        {"https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fstory%2F1",
         "https://example.org/story/1"},
        {"https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fa+b",
         "https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fa+b"},
        // A bad escape ends the unwrapping.
        {"https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fa%zz",
         "https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fa%zz"},
        // A "%" with fewer than two characters after it stays.
        {"https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2Fa%",
         "https://example.org/a%"},
        // Bytes that are not UTF-8 end it too.
        {"https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2F%FF",
         "https://news.example.com/redirect?url=https%3A%2F%2Fexample.org%2F%FF"},
        // Only the first redirect parameter counts; names ignore case.
        {"https://news.example.com/redirect?Destination=https%3A%2F%2Fexample.org%2Fx%2Fy"
         "&url=https%3A%2F%2Fexample.net%2Fz",
         "https://example.org/x/y"},
        // No redirect parameter: the URL stays.
        {"https://news.example.com/redirect?to=https%3A%2F%2Fexample.org%2Fx",
         "https://news.example.com/redirect?to=https%3A%2F%2Fexample.org%2Fx"},
    };
    for (const auto& r : rows) {
        const auto links = from_html("<a href=\"" + std::string(r.href) + "\">Story title</a>");
        ASSERT_EQ(links.size(), 1u) << r.href;
        EXPECT_EQ(links[0].url, r.url) << r.href;
    }
}

TEST(ExtractLinks, AnchorSelection) {
    const struct {
        std::string_view name;
        std::string_view html;
        std::vector<ExtractedMessageLink> expected;
    } rows[] = {
        {"mailto and relative links are no candidates",
         "<a href=\"mailto:a@example.com\">Write to us</a><a href=\"/docs/guide\">The guide</a>",
         {}},
        {"unsubscribe phrase",
         "<a href=\"https://example.com/news/x\">Click to unsubscribe now</a>",
         {}},
        {"footer label in any case", "<a href=\"https://example.com/legal/notes\">PRIVACY</a>", {}},
        {"follow us phrase", "<a href=\"https://example.com/social/page\">Follow us today</a>", {}},
        {"text that is an address",
         "<a href=\"https://example.com/news/item\">https://example.com/news/item</a>",
         {}},
        {"address text on a work-tool host",
         "<a href=\"https://github.com/org/repo/pull/5\">https://github.com/org/repo/pull/5</a>",
         {untitled("https://github.com/org/repo/pull/5")}},
        {"image link to an article",
         "<a href=\"https://example.com/news/article-1\"><img src=\"a.png\"></a>",
         {}},
        {"image link to an issue",
         "<a href=\"https://projects.example.com/acme/Issues/77\"><img src=\"a.png\"></a>",
         {untitled("https://projects.example.com/acme/Issues/77")}},
        {"unclosed anchor", "<a href=\"https://example.com/news/item\">Open item", {}},
        {"attributes, case, quotes",
         "<A class=\"btn\" HREF = 'https://example.com/a/b'>First one</A>"
         "<a\nhref=\"https://example.com/c/d'>Second one</a>",
         {titled("https://example.com/a/b", "First one"),
          titled("https://example.com/c/d", "Second one")}},
        {"a word ending in href counts only after a non-word character",
         "<a data-href=\"https://example.com/x/one\">Data link</a>"
         "<a xhref=\"https://example.com/x/two\">Other link</a>",
         {titled("https://example.com/x/one", "Data link")}},
        {"abbr is not an anchor", "<abbr href=\"https://example.com/x/y\">Abbrev</abbr>", {}},
        {"entities in the link",
         "<a href=\"https://example.com/s/p?a=1&amp;b=2\">Search page</a>",
         {titled("https://example.com/s/p?a=1&b=2", "Search page")}},
        {"inner markup condensed",
         "<a href=\"https://example.com/s/p\"><b>Weekly</b>\n  <i>plan</i></a>",
         {titled("https://example.com/s/p", "Weekly plan")}},
        {"later href in the same tag",
         "<a href=\"/local\" href=\"https://example.com/s/q\">Later href</a>",
         {titled("https://example.com/s/q", "Later href")}},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(from_html(r.html), r.expected) << r.name;
    }
}

TEST(ExtractLinks, BareUrlContextAndTrailingPunctuation) {
    EXPECT_TRUE(
        from_text("If you want to stop receiving these, go to https://example.com/m/settings")
            .empty());
    EXPECT_EQ(from_text("If you want to stop receiving these, write to us.\n"
                        "https://example.com/m/settings"),
              (std::vector{untitled("https://example.com/m/settings")}));
    EXPECT_EQ(from_text("(see https://example.com/docs/setup)."),
              (std::vector{untitled("https://example.com/docs/setup")}));
    EXPECT_EQ(from_text("\"https://example.com/a/b?x=1\"; 'https://example.com/c/d'!?"),
              (std::vector{untitled("https://example.com/a/b?x=1"),
                           untitled("https://example.com/c/d")}));
    EXPECT_EQ(from_text("HTTPS://Example.COM:8443/Docs/Plan?Id=7#Sec"),
              (std::vector{untitled("https://example.com:8443/Docs/Plan?Id=7#Sec")}));
    // The context is cut at 120 characters before the URL: a phrase further back is not seen.
    EXPECT_EQ(from_text("unsubscribe" + std::string(120, ' ') + "x https://example.com/a/b"),
              (std::vector{untitled("https://example.com/a/b")}));
    EXPECT_TRUE(
        from_text("unsubscribe" + std::string(100, ' ') + "x https://example.com/a/b").empty());
    // A phrase after the URL on its line counts too.
    EXPECT_TRUE(from_text("https://example.com/a/b - why you received this").empty());
}

TEST(ExtractLinks, BoilerplateRules) {
    const struct {
        std::string_view url;
        bool kept;
    } rows[] = {
        {"https://example.com/", false},
        {"https://example.com", false},
        {"https://example.com/about/", false},
        {"https://example.com/Privacy-Policy", false},
        {"https://example.com/team/updates", true},
        {"https://cdn.example.com/team/updates", false},
        {"https://example.com/x/pic.PNG", false},
        {"https://example.com/x/archive.tar", true},
        {"https://example.com/x/.png", true},
        {"https://example.com/x/pic.png/", false},
        {"ftp://example.com/x/y", false},
        {"https://user@example.com/x/y", false},
        {"https://mail.google.com/mail/u/0", false},
        {"https://www.icloud.com/mail/inbox", false},
        {"https://www.icloud.com/photos/x", true},
        {"https://example.com/account/password-reset/x", false},
        {"https://example.com/Account/Login", false},
        {"https://example.com/loginpage/x", true},
        {"https://example.com/x/y?Action=Unsubscribe", false},
        {"https://www.youtube.com/watch?v=1", false},
        {"https://notyoutube.com/watch/v", true},
        {"https://email.news.example.com/x/y", false},
        {"https://example.com/x/y?utm_source=a&UTM_MEDIUM=b&fbclid=c&keep=1&ref=z&&", true},
    };
    for (const auto& r : rows) {
        const auto links = from_text(r.url);
        EXPECT_EQ(links.size(), r.kept ? 1u : 0u) << r.url;
    }
    EXPECT_EQ(
        from_text("https://example.com/x/y?utm_source=a&UTM_MEDIUM=b&fbclid=c&keep=1&ref=z&&"),
        (std::vector{untitled("https://example.com/x/y?keep=1&&")}));
    EXPECT_EQ(from_text("https://example.com/x/y?utm_a=1&gclid=2"),
              (std::vector{untitled("https://example.com/x/y")}));
    // A bare URL loses a trailing "?"; an anchor's empty query keeps it.
    EXPECT_EQ(from_text("https://example.com/x/y?"),
              (std::vector{untitled("https://example.com/x/y")}));
    EXPECT_EQ(from_html("<a href=\"https://example.com/x/y?\">Plain page</a>"),
              (std::vector{titled("https://example.com/x/y?", "Plain page")}));
}

TEST(ExtractLinks, SourcesByStoredBody) {
    const std::string preview = "Preview https://example.com/p/one";
    const std::string title = "Title https://example.com/t/two";
    EXPECT_EQ(ml::extract_message_links(std::nullopt, std::nullopt, preview, title),
              (std::vector{untitled("https://example.com/p/one"),
                           untitled("https://example.com/t/two")}));
    EXPECT_EQ(ml::extract_message_links("", "", preview, title),
              (std::vector{untitled("https://example.com/p/one"),
                           untitled("https://example.com/t/two")}));
    EXPECT_EQ(ml::extract_message_links("", "Body https://example.com/b/three", preview, title),
              (std::vector{untitled("https://example.com/b/three")}));
    // An HTML body without a plain-text body contributes only its anchors.
    EXPECT_TRUE(
        ml::extract_message_links("<p>https://example.com/h/four</p>", std::nullopt, preview, title)
            .empty());
}

TEST(ExtractLinks, CapAndTitleBackfill) {
    std::string text;
    for (int i = 0; i < 13; ++i) {
        text += "https://example.com/item/n" + std::to_string(i) + "\n";
    }
    const auto links = from_text(text);
    ASSERT_EQ(links.size(), 12u);
    EXPECT_EQ(links.front().url, "https://example.com/item/n0");
    EXPECT_EQ(links.back().url, "https://example.com/item/n11");

    EXPECT_EQ(from_html("<a href=\"https://github.com/o/r/issues/1\"><img src=x></a>"
                        "<a href=\"https://github.com/o/r/issues/1?utm_source=x\">Fix the login "
                        "bug</a><a href=\"https://github.com/o/r/issues/1\">Other title</a>"),
              (std::vector{titled("https://github.com/o/r/issues/1", "Fix the login bug")}));
    // Duplicates do not count toward the cap.
    std::string html;
    for (int i = 0; i < 20; ++i) {
        html += "<a href=\"https://example.com/same/page\">Same page</a>";
    }
    for (int i = 0; i < 12; ++i) {
        html += "<a href=\"https://example.com/other/p" + std::to_string(i) + "\">Page</a>";
    }
    const auto capped = from_html(html);
    ASSERT_EQ(capped.size(), 12u);
    EXPECT_EQ(capped.back().url, "https://example.com/other/p10");
}

TEST(ExtractLinks, MalformedInputIsHarmless) {
    EXPECT_TRUE(from_html("<a href=\"https://").empty());
    EXPECT_TRUE(from_html("<a <a <a <a href='https://x").empty());
    EXPECT_TRUE(from_text("https:// http://").empty());
    // Inputs that would make a naive scan quadratic: many openers without their ends.
    std::string no_gt;
    std::string no_close;
    std::string hrefs_in_one_tag = "<a ";
    std::string schemes;
    for (int i = 0; i < 50000; ++i) {
        no_gt += "<a x href=\"https://example.com/p\" ";
        no_close += "<a href=\"https://example.com/p\">x";
        hrefs_in_one_tag += "href='/rel' ";
        schemes += "https://";
    }
    EXPECT_TRUE(from_html(no_gt).empty());
    EXPECT_TRUE(from_html(no_close).empty());
    EXPECT_TRUE(
        from_html(hrefs_in_one_tag + "><a href='https://example.com/a/b'>Last</a>").size() == 1);
    EXPECT_EQ(from_text(schemes).size(), 1u);  // one long URL on host "https"
    EXPECT_EQ(from_text("https://example.com/a/\xFF"
                        "b"),
              (std::vector{untitled("https://example.com/a/\xEF\xBF\xBD"
                                    "b")}));
}

}  // namespace
