/*
 * Pins the exact output of the HTML-to-text functions, mostly through tables of named inputs and
 * expected strings. Two readings of HTML are held apart. decode_html_entities and
 * strip_html_and_condense leave unclosed markup and unknown names largely as they stand, while
 * html_to_plain_text reads tags, comments and references as a browser's tokenizer does and turns
 * block structure into line breaks. The same input can therefore have different right answers
 * here, so a change to one function must not be copied to another. The tests share no state beyond
 * the row type, and a failing row reports its name without stopping the rows after it.
 */
#include "message_text/html_text.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using corvanta_core::message_text::decode_html_entities;
using corvanta_core::message_text::html_to_plain_text;
using corvanta_core::message_text::plain_text_as_html_fragment;
using corvanta_core::message_text::strip_html_and_condense;
using corvanta_core::message_text::trimmed_lines;

// One row of a table. The fields are views, so a row must be built from storage that outlives the
// test, as string literals do. A view made from a bare literal ends at its first NUL, which is why
// the "NUL reference" row gives the length 3 for "a\0b".
struct HtmlCase {
    std::string_view name;
    std::string_view input;
    std::string_view expected;
};

// The rows fix an order of passes: decimal references, then hexadecimal ones, then names with
// &amp; ahead of &lt; and &gt;. So "&#38;#x41;" becomes "&#x41;" and then "A", while "&#x26;#65;"
// stops at "&#65;" because the decimal pass is already over. Likewise "&amp;lt;" ends as "<", yet
// "&amp;amp;" loses one level and stays "&amp;". Merging the passes into one scan would break
// these rows.
TEST(HtmlTextDecodeEntities, Table) {
    // Numbers that name no character, such as surrogates and values past U+10FFFF, keep their
    // source text. 4294967296 is 2^32 and 0x100000041 is 2^32 + 0x41: a 32-bit sum that wrapped
    // would turn them into NUL and "A", so the range check has to come before the overflow.
    const HtmlCase cases[] = {
        {"decimal apostrophe", "it&#39;s", "it's"},
        {"hex lower x", "it&#x27;s", "it's"},
        {"hex upper X", "it&#X27;s", "it's"},
        {"hex upper digits", "&#x4A;&#x4a;", "JJ"},
        {"decimal leading zeros", "&#00039;", "'"},
        {"hex leading zeros", "&#x000000000000027;", "'"},
        {"astral", "&#128512;", "\xF0\x9F\x98\x80"},
        {"surrogate stays", "&#55296;", "&#55296;"},
        {"hex surrogate stays", "&#xDFFF;", "&#xDFFF;"},
        {"above U+10FFFF stays", "&#1114112;", "&#1114112;"},
        {"hex above U+10FFFF stays", "&#x110000;", "&#x110000;"},
        {"beyond 32 bits stays", "&#4294967296;", "&#4294967296;"},
        {"hex beyond 32 bits stays", "&#x100000041;", "&#x100000041;"},
        {"non-ASCII digits stay", "&#\xD9\xA3\xD9\xA9;", "&#\xD9\xA3\xD9\xA9;"},
        {"no digits", "&#; &#x; &#xg;", "&#; &#x; &#xg;"},
        {"missing semicolon", "&#39 &#x27", "&#39 &#x27"},
        {"NUL reference", std::string_view("a&#0;b"), std::string_view("a\0b", 3)},
        {"named table", "&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
        {"nbsp is an ordinary space", "a&nbsp;b", "a b"},
        {"named not in table stays", "caf&eacute; &copy;", "caf&eacute; &copy;"},
        {"upper-case named stays", "&AMP; &LT;", "&AMP; &LT;"},
        {"escaped tag decodes to the tag", "&amp;lt;b&amp;gt;", "<b>"},
        {"escaped number decodes once", "&amp;#39;", "&#39;"},
        {"escaped amp decodes once", "&amp;amp;", "&amp;"},
        {"decimal makes a hex reference", "&#38;#x41;", "A"},
        {"decimal ampersand then named", "&#38;lt;", "<"},
        {"hex does not make a decimal one", "&#x26;#65;", "&#65;"},
        {"no ampersand", "plain <b>text</b>", "plain <b>text</b>"},
        {"empty", "", ""},
        {"lone ampersands", "& && &# &#x", "& && &# &#x"},
    };
    for (const HtmlCase& c : cases) {
        EXPECT_EQ(decode_html_entities(c.input), c.expected) << c.name;
    }
}

// Bytes that are not UTF-8 become U+FFFD (EF BF BD). The second input has no ampersand, so a
// shortcut that returns such text untouched would fail here.
TEST(HtmlTextDecodeEntities, RepairsMalformedUtf8) {
    EXPECT_EQ(decode_html_entities("a\xFF&amp;"), "a\xEF\xBF\xBD&");
    EXPECT_EQ(decode_html_entities("\xC3"), "\xEF\xBF\xBD");
}

TEST(HtmlTextCondense, Table) {
    struct CondenseCase {
        std::string_view name;
        std::string_view input;
        // Counted in characters of the condensed text, not bytes: ten two-byte letters pass a
        // limit of 10 whole. The "..." comes on top of the limit and is added when something was
        // cut, so "text" at 0 gives "..." but markup without text at 0 gives "".
        std::uint32_t max_length;
        std::string_view expected;
    };
    // Condenses to "Hello world", 11 characters, with the two no-break spaces folded into one. A
    // limit of 6 cuts just after the space and yields "Hello ...", which shows that trimming
    // happens before the cut and not after it.
    constexpr std::string_view kStyled =
        "<style>p { color: red; }</style><p>Hello&nbsp;&nbsp;<b>world</b></p>";
    // A style or script block goes together with its text before single tags do, so the "<b>"
    // inside the script string leaves nothing behind. Without a closing tag no block is found, and
    // "body{}" survives as text. Some literals are split in two because a hex escape takes in as
    // many hex digits as follow: "\x83" directly before "c" would be read as one longer escape.
    const CondenseCase cases[] = {
        {"style block, references, tags", kStyled, 100, "Hello world"},
        {"cut at the limit", kStyled, 5, "Hello..."},
        {"cut ending in a space keeps it", kStyled, 6, "Hello ..."},
        {"limit zero", "text", 0, "..."},
        {"markup only", "<div><br/><img src=x></div>", 0, ""},
        {"markup only, limit", "<p> </p>", 10, ""},
        {"entities decoded after tags", "&lt;b&gt;x", 100, "<b>x"},
        {"script removed", "a<script type=\"x\">var s = '<b>';</script>b", 100, "ab"},
        {"script tag name case", "a<SCRIPT>x</ScRiPt>b", 100, "ab"},
        {"unclosed style keeps its text", "<style>body{}<p>Hi</p>", 100, "body{}Hi"},
        {"stray < stays", "a < b and c", 100, "a < b and c"},
        {"white space of all kinds",
         " \t a\n\r\n b\xE2\x80\x83"
         "c\xC2\xA0 ",
         100, "a b c"},
        {"characters, not bytes",
         "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3"
         "\xA9\xC3\xA9\xC3\xA9",
         10, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {"characters cut", "\xC3\xA9\xC3\xA9\xC3\xA9", 2, "\xC3\xA9\xC3\xA9..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_html_and_condense(c.input, c.max_length), c.expected) << c.name;
    }
}

// Opening and closing a block each ask for a line break, and a run of line feeds is held to two.
// Hence "</p><p>" gives one empty line, "</h1>text" a single break, and five br no more than two
// line feeds. Within a row a tab separates a cell from the one before it; the tab of an empty last
// cell is trimmed with the line end, so "Apple", "3" and an empty cell give "Apple\t3".
TEST(HtmlTextPlain, Table) {
    // References are decoded in a single scan, unlike in decode_html_entities: "&amp;lt;" stops at
    // "&lt;" here and becomes "<" there. The longest known name wins, and a few names count
    // without their semicolon, so "&notin;" is one sign while "&notit;" is the sign for "&not"
    // followed by "it;". A number that names no character gives U+FFFD instead of staying as
    // written. An unclosed style, script, comment or tag swallows the rest of the input.
    const HtmlCase cases[] = {
        {"divs with br", "<div>First<br/>Second</div><div>  Third  </div>",
         "First\nSecond\n\nThird"},
        {"two paragraphs", "<p>One</p><p>Two</p>", "One\n\nTwo"},
        {"five br give one empty line", "a<br><br><br><br><br>b", "a\n\nb"},
        {"single br", "a<br>b", "a\nb"},
        {"br forms", "a<BR>b< br >c<br />d<br\t/>e", "a\nb< br >c\nd\ne"},
        {"br with attributes", "a<br class=\"x\">b", "a\nb"},
        {"closing br breaks as browsers show it", "a</br>b", "a\nb"},
        {"list items", "<ul><li>one</li><li>two</li></ul>", "one\n\ntwo"},
        {"table rows break, cells are columns",
         "<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a\tb\n\nc"},
        {"header cells, an empty cell and cells without end tags",
         "<table><tr><th>Name<th>Qty<th>Note<tr><td>Apple<td>3<td></table>",
         "Name\tQty\tNote\nApple\t3"},
        {"the source's layout around cells goes",
         "<tr>\n  <td>\n    a b\n  </td>\n  <td>&nbsp;c\n</td>\n</tr>", "a b\tc"},
        {"a line break inside a cell stays", "<tr><td>one<br>two</td><td>three</td></tr>",
         "one\ntwo\tthree"},
        {"a new row starts its cells again", "<tr><td>a</td></tr>x<tr><td>b</td><td>c</td></tr>",
         "a\nx\nb\tc"},
        {"headings", "<h1>Title</h1>text<h6>x</h6><h7>y</h7>", "Title\ntext\nx\ny"},
        {"block with attributes", "a<div class=\"c\" style=\"s\">b</div>c", "a\nb\nc"},
        // "</" before a space opens a bogus comment; "<" before a space is text.
        {"closing tag with space", "a</ p>b< /p>c", "ab< /p>c"},
        {"param and link are not p or li", "a<param name=x>b<link rel=y>c<pre>d</pre>", "abc\nd"},
        // A tag's name runs to white space, "/" or ">", and only ASCII letters fold.
        {"tag name is whole", "a<p\xC3\xA9>b<p-x>c<P>d", "abc\nd"},
        {"a non-ASCII letter starts no tag",
         "a<\xC5\xBF"
         "ection>b",
         "a<\xC5\xBF"
         "ection>b"},
        {"kelvin sign is not k", "a<blockquote>b</bloc\xE2\x84\xAAquote>c", "a\nbc"},
        {"links keep their text", "Read <a href=\"https://x.example/a\">the report</a> now",
         "Read the report now"},
        {"entities after tags", "<p>&lt;b&gt; is bold &amp; more</p>", "<b> is bold & more"},
        // References as the tokenizer reads them in text.
        {"named references of letters and signs", "caf&eacute; &notin; &copy; &Sigma;&hearts;",
         "caf\xC3\xA9 \xE2\x88\x89 \xC2\xA9 \xCE\xA3\xE2\x99\xA5"},
        {"a name of two code points", "&NotEqualTilde;", "\xE2\x89\x82\xCC\xB8"},
        {"older names without their ;", "&eacutex &amp &copy2024 &lt3",
         "\xC3\xA9x & \xC2\xA9"
         "2024 <3"},
        {"the longest name known without ;", "&notit; &notin",
         "\xC2\xAC"
         "it; \xC2\xAC"
         "in"},
        {"a name known only with ; stays without it", "&hearts &Sigma", "&hearts &Sigma"},
        {"unknown names stay", "&bogus; &Eacute2; &; & x",
         "&bogus; \xC3\x89"
         "2; &; & x"},
        {"names are case-sensitive", "&AMP; &Amp;", "& &Amp;"},
        {"one scan", "&amp;lt;b&amp;gt; &amp;amp; &#38;lt;", "&lt;b&gt; &amp; &lt;"},
        {"number zero", "a&#0;b&#x0;c",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD"
         "c"},
        {"surrogates and past U+10FFFF", "&#xD800;&#57343;&#x110000;&#99999999999999999999;",
         "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"0x80-0x9F as Windows-1252", "&#128;&#x93;q&#x94;&#x9F;&#x81;",
         "\xE2\x82\xAC\xE2\x80\x9Cq\xE2\x80\x9D\xC5\xB8\xC2\x81"},
        {"numbers without ;", "&#65&#x42 &#X43x", "AB Cx"},
        {"no digits stays", "&#; &#x; &#xg;", "&#; &#x; &#xg;"},
        {"references to U+00A0 are spaces", "a&nbsp;b&#160;c&NonBreakingSpace;d&nbsp", "a b c d"},
        {"nbsp trimmed at line ends", "<p>&nbsp;x&nbsp;</p>", "x"},
        {"blank runs", "a  \t b\tc", "a b\tc"},
        {"line ends trimmed of spaces and tabs", "a \t\n\t b", "a\nb"},
        {"carriage returns stay", "a\r\n\r\n\r\nb", "a\r\n\r\n\r\nb"},
        {"carriage return not trimmed at line end", "a \r\nb", "a \r\nb"},
        {"outer white space trimmed", "\xE2\x80\x83\n<p>x</p>\n\xC2\xA0", "x"},
        {"style and script removed", "<style>.a{}</style><script>x()</script><p>t</p>", "t"},
        {"unclosed style runs to the end", "<style>.a{}<p>t</p>", ""},
        {"unclosed script runs to the end", "x<script>var a = 1;", "x"},
        {"stylesheet is not style", "a<stylesheet>b</style>c", "abc"},
        {"style ends at its end tag with attributes", "a<style>b</style >c<style>d</STYLE x=1>e",
         "ace"},
        {"script text holding tags", "a<script>if (x<y) { s = '</p>'; }</script>b", "ab"},
        {"comment holding > and tags", "a<!-- x > y <p> -->b", "ab"},
        {"comment closed by --!>", "a<!-- x --!>b", "ab"},
        {"empty comments", "a<!-->b<!--->c", "abc"},
        {"unclosed comment runs to the end", "a<!-- b", "a"},
        {"doctype and processing instruction", "<!DOCTYPE html><?xml x?>a", "a"},
        {"attribute value holding >", "a<img alt=\"1 > 0\" src='x>y'>b", "ab"},
        {"unquoted attribute value", "a<td width=50%>b", "ab"},
        {"tag never closed drops to the end", "a<img src=\"x", "a"},
        {"text after a bare <", "if a < b and c > d <b>then</b> e", "if a < b and c > d then e"},
        {"bare < before a digit", "1<2 and 3>2", "1<2 and 3>2"},
        {"empty end tag", "a</>b", "ab"},
        {"stray < stays", "1 < 2 <p>3</p>", "1 < 2\n3"},
        {"stray < at the end", "x <", "x <"},
        {"empty tag stays", "a<>b", "a<>b"},
        {"< before a tag is text", "a<<b>c", "a<c"},
        {"markup only", "<div><p></p><br></div>", ""},
        {"empty", "", ""},
    };
    for (const HtmlCase& c : cases) {
        EXPECT_EQ(html_to_plain_text(c.input), c.expected) << c.name;
    }
}

TEST(HtmlTextTrimmedLines, Table) {
    // A text with n line feeds has n + 1 lines, so "" has one empty line and "a\n" has two lines.
    // Trimming takes spaces and tabs alone: in " word \r" the carriage return shields the space
    // before it, and a no-break space or vertical tab stays.
    const struct {
        std::string_view name;
        std::string_view text;
        std::vector<std::string_view> lines;
    } rows[] = {
        {"blank line between two lines", "a\n\nb", {"a", "", "b"}},
        {"final line feed", "a\n", {"a", ""}},
        {"empty text", "", {""}},
        {"only line feeds", "\n\n", {"", "", ""}},
        {"tab, two spaces, a word and a space", "\t  word ", {"word"}},
        {"a carriage return stops the trimming", " word \r\nnext", {"word \r", "next"}},
        {"other white space stays", "\xC2\xA0 word\v", {"\xC2\xA0 word\v"}},
    };
    for (const auto& r : rows) {
        auto reader = trimmed_lines(r.text);
        std::vector<std::string_view> got;
        // A blank line arrives as an optional holding an empty view, which still counts as true.
        // The loop must test the optional and not the view's length, or it would stop at the first
        // blank line.
        while (const std::optional<std::string_view> line = reader.next()) {
            // The views are compared after the reader has run out, so they have to stay valid
            // across later calls of next().
            got.push_back(*line);
        }
        // Asking once more after the end must give none again, not start over or yield another
        // empty line.
        EXPECT_FALSE(reader.next()) << r.name;
        EXPECT_EQ(got, r.lines) << r.name;
    }
}

// The first tag is named "scr<style" and ends at the first ">", so "x" is text, both end tags
// close nothing, and "ipt>y" stays. Cutting the style block out in an earlier pass would join the
// two halves into a real script tag and lose the "y" with it.
TEST(HtmlTextPlain, MarkupIsReadInOneScan) {
    // A tag's name takes a "<" as it comes: nothing is joined after a block goes.
    EXPECT_EQ(html_to_plain_text("a<scr<style>x</style>ipt>y</script>b"), "axipt>yb");
    // The tag's name is "x<br", so no br is seen and no line break appears.
    EXPECT_EQ(html_to_plain_text("a<x<br>y>b"), "ay>b");
    // References are decoded after tags are gone: escaped markup is text.
    EXPECT_EQ(html_to_plain_text("&lt;p&gt;x&lt;/p&gt;"), "<p>x</p>");
}

// Runs the rules together on a whole mail. Head styles, the script and the link's address vanish,
// while the link's text stays. The breaks asked for by "</h2>", the row ends, "<p>" and the
// source's own line feeds pile up between paragraphs, and the cap of two reduces them to one empty
// line.
TEST(HtmlTextPlain, NewsletterFixture) {
    constexpr std::string_view kHtml = R"(<!DOCTYPE html>
<html><head><style type="text/css">
  body { font-family: Arial; }
</style></head>
<body>
  <table width="100%"><tr><td>
    <h2 style="margin:0">Weekly&nbsp;update</h2>
  </td></tr>
  <tr><td><p>Hello   Sam,</p>
  <p>Sales rose by 5&#37; &mdash; see <a href="https://example.com/r?utm_source=x">the report</a>.</p>
  </td></tr></table>
  <script>track();</script>
</body></html>)";
    EXPECT_EQ(html_to_plain_text(kHtml),
              "Weekly update\n\nHello Sam,\n\nSales rose by 5% \xE2\x80\x94 see the report.");
}

TEST(HtmlTextPlain, LargeInputStaysLinear) {
    // Patterns that would make a naive scanner quadratic: many openers and no closers.
    std::string many_style;
    std::string many_p;
    std::string many_lt;
    // Nothing here measures time. If each of the 200,000 openers searched to the end for its
    // closer, about 200,000 x 200,000 / 2 = 2 x 10^10 openers would be passed over, and the test
    // would visibly hang.
    for (int i = 0; i < 200000; ++i) {
        many_style += "<style>x";
        many_p += "<p ";
        many_lt += "<";
    }
    // No "<" here is followed by a letter, "/", "!" or "?", so none opens markup and the text
    // comes back whole.
    EXPECT_EQ(html_to_plain_text(many_lt), many_lt);
    // The first style block runs to the end; the first tag is never closed.
    EXPECT_EQ(html_to_plain_text(many_style), "");
    // The later "<p " pieces are read as attributes of the first tag, so the input is one
    // unfinished tag.
    EXPECT_EQ(html_to_plain_text(many_p), "");
    std::string many_comments;
    for (int i = 0; i < 200000; ++i) {
        // The loose dashes are near misses for the end of a comment; no ">" occurs anywhere, so
        // the first comment takes in the rest.
        many_comments += "<!-- - -- ";
    }
    EXPECT_EQ(html_to_plain_text(many_comments), "");
    EXPECT_EQ(strip_html_and_condense(many_lt, 3), "<<<...");
}

TEST(HtmlTextFragment, Table) {
    // pre-wrap makes the browser show line feeds and runs of spaces, which is why the expected
    // fragment keeps "\n" and has no br.
    constexpr std::string_view kOpen =
        "<div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">";
    // Quotes stay as they are because the text stands between tags, not inside an attribute value.
    EXPECT_EQ(plain_text_as_html_fragment("a < b & c > \"d\"\nnext"),
              std::string(kOpen) + "a &lt; b &amp; c &gt; \"d\"\nnext</div>");
    EXPECT_EQ(plain_text_as_html_fragment(""), std::string(kOpen) + "</div>");
    // Text that looks like a reference is escaped again, so the reader sees "&amp;" as it was
    // typed and not "&".
    EXPECT_EQ(plain_text_as_html_fragment("&amp;"), std::string(kOpen) + "&amp;amp;</div>");
}

}  // namespace
