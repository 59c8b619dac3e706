// Inline markdown of message text: what becomes markup, what stays literal, and that nothing of
// the text can turn into markup of its own.

#include <QTest>

#include "mailrender/markdown_text.hpp"

using namespace corvanta::desktop;

namespace {

// Strips the wrapper so that the rows compare the inline markup alone. If the wrapper changes, the
// marker in front makes the comparison fail with the full HTML in view instead of a wrongly cut
// string. The 6 is the length of "</div>".
QString inner(const QString& text) {
    const QString html = markdownInlineHtml(text);
    const QString open = QStringLiteral("<div style=\"white-space: pre-wrap;\">");
    if (!html.startsWith(open) || !html.endsWith(QStringLiteral("</div>"))) {
        return QStringLiteral("<unwrapped>") + html;
    }
    return html.mid(open.size(), html.size() - open.size() - 6);
}

}  // namespace

// Checks the module through markdownInlineHtml only, comparing exact strings, so a change in tag
// order or in the form of an entity fails a row too.
class MarkdownTextTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this before inlineMarkup because of the "_data" suffix, then calls that slot
    // once per row. The column names must match those given to QFETCH.
    void inlineMarkup_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("html");
        const auto row = [](const char* name, const char* text, const char* html) {
            QTest::newRow(name) << QString::fromUtf8(text) << QString::fromUtf8(html);
        };
        // What counts.
        row("strong", "a **bold** word", "a <strong>bold</strong> word");
        row("strong underscores", "__bold__", "<strong>bold</strong>");
        row("emphasis", "*soft* and _soft_", "<em>soft</em> and <em>soft</em>");
        // The inner run pairs first, because its closer comes first; the outer stars then reach
        // past it to their own opener.
        row("nested", "*a **b** c*", "<em>a <strong>b</strong> c</em>");
        row("triple", "***both***", "<em><strong>both</strong></em>");
        row("code", "run `make -j5` now", "run <code>make -j5</code> now");
        row("code keeps markup literal", "`**x** <b>`", "<code>**x** &lt;b&gt;</code>");
        // The inner spaces let the content sit beside a longer fence; one on each side is removed.
        row("double backtick code", "`` a`b ``", "<code>a`b</code>");
        row("link", "[docs](https://example.com/a?b=1&c=2)",
            "<a href=\"https://example.com/a?b=1&amp;c=2\">docs</a>");
        row("link with emphasis", "[**go**](http://example.com)",
            "<a href=\"http://example.com\"><strong>go</strong></a>");
        row("link with title", "[x](https://example.com \"T\")",
            "<a href=\"https://example.com\">x</a>");
        row("mailto link", "[mail](mailto:ann@example.com)",
            "<a href=\"mailto:ann@example.com\">mail</a>");
        row("autolink", "<https://example.com/x>",
            "<a href=\"https://example.com/x\">https://example.com/x</a>");
        row("address autolink", "<ann@example.com>",
            "<a href=\"mailto:ann@example.com\">ann@example.com</a>");
        // What stays as written.
        row("heading", "# Title", "# Title");
        row("list and quote", "- one\n> two", "- one\n&gt; two");
        row("line breaks and spaces", "a\n\nb    c", "a\n\nb    c");
        // Each underscore has a letter on both sides, so it can neither open nor close.
        row("snake_case", "snake_case_name", "snake_case_name");
        row("lone stars", "2 * 3 * 4", "2 * 3 * 4");
        row("unclosed strong", "**open", "**open");
        row("unclosed code", "`open", "`open");
        row("escaped star", "\\*not\\*", "*not*");
        // The address would be allowed for a link, so this row shows that the leading "!" alone
        // keeps it text.
        row("image", "![logo](https://example.com/l.png)", "![logo](https://example.com/l.png)");
        row("javascript link", "[x](javascript:alert(1))", "[x](javascript:alert(1))");
        row("file link", "[x](file:///etc/passwd)", "[x](file:///etc/passwd)");
        // A refused link is emitted as one literal, so the tag in its address comes out escaped as
        // well.
        row("data link", "[x](data:text/html,<b>)", "[x](data:text/html,&lt;b&gt;)");
        row("relative link", "[x](/local)", "[x](/local)");
        row("javascript autolink", "<javascript:alert(1)>", "&lt;javascript:alert(1)&gt;");
        row("brackets only", "[not a link]", "[not a link]");
        // Nothing of the text becomes markup.
        row("raw html", "<b>hi</b> <img src=x onerror=y>",
            "&lt;b&gt;hi&lt;/b&gt; &lt;img src=x onerror=y&gt;");
        row("quotes", "\"a\" & 'b'", "&quot;a&quot; &amp; &#39;b&#39;");
        // Entities in the source are not decoded: the "&" is escaped again, so the reader sees
        // exactly what was typed.
        row("entity", "&lt;b&gt;", "&amp;lt;b&amp;gt;");
        // The quotes are part of the bare destination, and the strict URL check refuses them, so
        // no anchor is made at all.
        row("quote breaking out of href", "[x](https://e.com/\"onmouseover=\"y)",
            "[x](https://e.com/&quot;onmouseover=&quot;y)");
        // Apostrophes pass the URL check, so here escaping has to keep the attribute intact.
        row("apostrophes in href", "[x](https://e.com/?q='a'&b=1)",
            "<a href=\"https://e.com/?q=&#39;a&#39;&amp;b=1\">x</a>");
        row("tag in link text", "[<script>](https://e.com)",
            "<a href=\"https://e.com\">&lt;script&gt;</a>");
    }
    void inlineMarkup() {
        QFETCH(QString, text);
        QFETCH(QString, html);
        QCOMPARE(inner(text), html);
    }

    // Texts full of openers that never close stay literal.
    void pathologicalTextsStayLiteral() {
        // Each star follows a space or the start of the text and precedes a letter, so it can open
        // but never close, and no pairing is tried.
        const QString stars = QString(QStringLiteral("*a ")).repeated(5000);
        QString ticks;
        // Run lengths from 1 to 299 each occur once, so no run finds a partner and every one is
        // searched for in vain.
        for (int n = 1; n < 300; ++n) {
            ticks += QString(n, QLatin1Char('`')) + QStringLiteral("a ");
        }
        // No "]" exists, so each of the 5000 brackets scans until the link reach or the end of the
        // text and then becomes text.
        const QString brackets = QString(QStringLiteral("[a ")).repeated(5000);
        QCOMPARE(inner(stars), stars);
        QCOMPARE(inner(ticks), ticks);
        QCOMPARE(inner(brackets), brackets);
    }
};

// No GUI application is needed, since the tested code works on strings and URLs alone.
QTEST_GUILESS_MAIN(MarkdownTextTest)
#include "markdown_text_test.moc"
