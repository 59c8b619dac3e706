// Mail bodies prepared for display: the body dictionary's bodies, display content, inline
// images and figures, the document template's exact texts, and the two render caches.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

#include "mailrender/email_display_content.hpp"
#include "mailrender/email_document_template.hpp"
#include "mailrender/email_render_caches.hpp"
#include "mailrender/inline_message_content.hpp"

using namespace corvanta::desktop;

namespace {

// Text that does not parse gives an empty object rather than an error, so a typing mistake in a
// row shows up as missing bodies.
QJsonObject json(const char* text) {
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// URL-safe Base64 without padding, as providers send part data.
QString urlSafe(const QByteArray& bytes) {
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The data must already be URL-safe Base64. A null MIME type leaves the key out, while an empty
// one would be written as an empty string.
QJsonObject part(const QString& mime, const QString& data) {
    QJsonObject p;
    if (!mime.isNull()) {
        p.insert(QStringLiteral("mimeType"), mime);
    }
    p.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("data"), data}});
    return p;
}

// A part whose Content-Type header names `charset` for its bytes.
QJsonObject partIn(const QString& mime, const char* charset, const QByteArray& bytes) {
    QJsonObject p = part(mime, urlSafe(bytes));
    // The charset is inserted as given, so a caller can pass it with quotes around it to test that
    // spelling of the header.
    p.insert(QStringLiteral("headers"),
             QJsonArray{QJsonObject{{QStringLiteral("name"), QStringLiteral("Content-Type")},
                                    {QStringLiteral("value"), mime + QStringLiteral("; charset=") +
                                                                  QLatin1String(charset)}}});
    return p;
}

// The fragment expected for plain text. The ampersand is replaced first; otherwise the "&lt;" made
// from "<" would turn into "&amp;lt;".
QString frag(const QString& text) {
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return QStringLiteral("<div style=\"white-space: pre-wrap; overflow-wrap: break-word;\">") +
           escaped + QStringLiteral("</div>");
}

// Has the form isSafeImageDataURI accepts: a lower-case image type and padded Base64.
const QString kPng = QStringLiteral("data:image/png;base64,iVBORw0KGgo=");

MessageFileAttachment attachment(const QString& id, const QString& mime,
                                 std::optional<QString> contentId, bool isInline) {
    MessageFileAttachment a;
    a.id = id;
    // The file name ends in ".png" whatever the MIME type is; the functions under test select by
    // type, not by name.
    a.filename = id + QStringLiteral(".png");
    a.mimeType = mime;
    a.contentId = std::move(contentId);
    a.isInline = isInline;
    return a;
}

// The smallest message data with an HTML body: a JSON object whose one field is "html".
QString dataWithHtml(const QString& html) {
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("html"), html}}).toJson(QJsonDocument::Compact));
}

// The texts of the template, written out as their lines so that they are checked against an
// independent spelling (and their lengths).
QString joinLines(std::initializer_list<std::pair<int, const char*>> lines) {
    // Each pair is an indentation and the text after it. No line break follows the last line, so a
    // text that ends in one needs it added by hand.
    QStringList out;
    for (const auto& [spaces, text] : lines) {
        out << QString(spaces, QLatin1Char(' ')) + QString::fromUtf8(text);
    }
    return out.join(QLatin1Char('\n'));
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in "_data" fills a table first,
// and the slot of the same name without the suffix then runs once per row. The two cache tests
// build their own instances instead of using the shared ones, so they leave no entries behind for
// other tests.
class MailRenderTest : public QObject {
    Q_OBJECT

  private slots:
    // Rows pair a body object with the text and HTML expected from messageTextAndHTML. The simple
    // rows use flat fields, the later ones nested parts with encoded data.
    void bodies_data() {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("html");
        using O = std::optional<QString>;
        // Streamed values must have the exact column type, so strings are wrapped in the optional
        // and a missing body is this empty one.
        const O none;
        // An empty text counts as no text, not as an empty body.
        QTest::newRow("empty text, html")
            << json(R"({"text":"","html":"<p>x</p>"})") << none << O(QStringLiteral("<p>x</p>"));
        // A text field settles the matter: the content is not used as the HTML body, even though
        // its type says html.
        QTest::newRow("text wins over content")
            << json(R"({"text":"hi","content":"<b>x</b>","contentType":"html"})")
            << O(QStringLiteral("hi")) << none;
        QTest::newRow("content upper-case html")
            << json(R"({"content":"<b>x</b>","contentType":"TEXT/HTML"})") << none
            << O(QStringLiteral("<b>x</b>"));
        // With no type to call it HTML, the content is taken as plain text.
        QTest::newRow("content without type is text")
            << json(R"({"content":"plain"})") << O(QStringLiteral("plain")) << none;
        // A number in "text" is treated as if the field were absent, so the content takes its
        // place.
        QTest::newRow("text of another type ignored")
            << json(R"({"text":5,"content":"c"})") << O(QStringLiteral("c")) << none;

        // The alternatives go from the plainest to the one the writer prefers.
        QJsonObject alt{{QStringLiteral("mimeType"), QStringLiteral("multipart/alternative")}};
        // Two HTML alternatives show that the later one is chosen. The bytes C3 BC are the UTF-8
        // form of "ü", which must come back as one character.
        alt.insert(QStringLiteral("parts"),
                   QJsonArray{part(QStringLiteral("text/plain"), urlSafe("plain \xc3\xbc")),
                              part(QStringLiteral("text/html"), urlSafe("<p>first</p>")),
                              part(QStringLiteral("text/html"), urlSafe("<p>second</p>"))});
        QTest::newRow("alternative")
            << alt << O(QStringLiteral("plain ü")) << O(QStringLiteral("<p>second</p>"));

        QJsonObject attached{{QStringLiteral("mimeType"), QStringLiteral("text/html")}};
        // The part has both an attachment id and decodable data, so the row fails if the id is not
        // what rules the part out.
        attached.insert(QStringLiteral("body"),
                        QJsonObject{{QStringLiteral("attachmentId"), QStringLiteral("a1")},
                                    {QStringLiteral("data"), urlSafe("<p>never</p>")}});
        QJsonObject withAttachment;
        withAttachment.insert(
            QStringLiteral("parts"),
            QJsonArray{attached, part(QStringLiteral("text/plain"), urlSafe("kept"))});
        QTest::newRow("attachment part never decoded")
            << withAttachment << O(QStringLiteral("kept")) << none;

        // "ab?" encodes with "_" in the URL-safe alphabet; padding stripped.
        QJsonObject safe;
        // The five bytes encode to "YWI_Pn4": seven characters, where the standard alphabet would
        // give "YWI/Pn4=". A decoder that insists on padding or on "/" would lose the text.
        safe.insert(QStringLiteral("parts"),
                    QJsonArray{part(QStringLiteral("text/plain"), urlSafe("ab?>~"))});
        QTest::newRow("url-safe without padding") << safe << O(QStringLiteral("ab?>~")) << none;

        // Each part in the character set its Content-Type names; the bytes of one that names
        // none and is not UTF-8 read as Windows-1252 instead of being lost.
        QJsonObject latin1;
        // The charset value is quoted in the header, so the quotes must be taken off before the
        // name is looked up. The literal is split after \xa3 because the digit 5 would otherwise
        // be read as part of the hex escape.
        latin1.insert(QStringLiteral("parts"),
                      QJsonArray{partIn(QStringLiteral("text/plain"), "\"ISO-8859-1\"",
                                        "Caf\xe9 \xa3"
                                        "5, se\xf1or")});
        QTest::newRow("iso-8859-1 part") << latin1 << O(QStringLiteral("Café £5, señor")) << none;
        QJsonObject cp1252{{QStringLiteral("mimeType"), QStringLiteral("multipart/alternative")}};
        // The bytes 93, 94 and 80 tell the two character sets apart: Windows-1252 has curly quotes
        // and the euro sign there, ISO-8859-1 has control characters. The literals are split
        // before the 9 for the same reason as above.
        cp1252.insert(QStringLiteral("parts"),
                      QJsonArray{partIn(QStringLiteral("text/plain"), "windows-1252",
                                        "\x93Hi\x94 \x80"
                                        "9"),
                                 partIn(QStringLiteral("text/html"), "Windows-1252",
                                        "<p>\x93Hi\x94 \x80"
                                        "9</p>")});
        QTest::newRow("windows-1252 alternative")
            << cp1252 << O(QStringLiteral("\u201cHi\u201d \u20ac9"))
            << O(QStringLiteral("<p>\u201cHi\u201d \u20ac9</p>"));
        QJsonObject undeclared;
        // The byte E9 opens a three-byte sequence in UTF-8 and "t" cannot continue it, so these
        // bytes fail as UTF-8 and the fallback is used.
        undeclared.insert(QStringLiteral("parts"),
                          QJsonArray{part(QStringLiteral("text/html"), urlSafe("\xe9t\xe9<p>"))});
        QTest::newRow("no charset, not utf-8") << undeclared << none << O(QStringLiteral("été<p>"));

        // Numbers in place of part objects must be passed over and give no body.
        QJsonObject wrongParts{{QStringLiteral("parts"), QJsonArray{1, 2}}};
        QTest::newRow("parts not objects") << wrongParts << none << none;
        QTest::newRow("nothing") << QJsonObject() << none << none;
    }
    void bodies() {
        QFETCH(QJsonObject, body);
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, html);
        const MessageBodies found = messageTextAndHTML(body);
        QCOMPARE(found.text, text);
        QCOMPARE(found.html, html);
    }

    // Rows give the two bodies and what create makes of them: whether there is content at all, the
    // full HTML, a shortened version without quoted history, and whether known quote containers
    // are to be hidden by style instead.
    void displayContent_data() {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<std::optional<QString>>("html");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<QString>("fullHTML");
        QTest::addColumn<std::optional<QString>>("collapsedHTML");
        QTest::addColumn<bool>("hides");
        using O = std::optional<QString>;
        // Without HTML the text becomes the document. The shortened version loses the quoted line
        // and the blank line before it, leaving "Hello".
        const QString quoted = QStringLiteral("Hello\n\n> earlier words");
        QTest::newRow("text with quote") << O(quoted) << O() << true << frag(quoted)
                                         << O(frag(QStringLiteral("Hello"))) << false;
        // The gmail_quote class is one that the quote style sheet hides, so no shortened version
        // is made and the flag is set instead.
        const QString gmail = QStringLiteral(
            "<div>Hi</div><div class=\"gmail_quote\"><blockquote>old</blockquote></div>");
        // The attribution line "On Mon, Ann wrote:" belongs to the quoted part and must go with
        // it.
        const QString replyText = QStringLiteral("Hi\n\nOn Mon, Ann wrote:\n> old");
        QTest::newRow("known container")
            << O(replyText) << O(gmail) << true << gmail << O() << true;
        // A bare blockquote is not a known container. The full version stays the HTML, while the
        // shortened one is built from the plain text.
        const QString plainHtml = QStringLiteral("<div>Hi</div><blockquote>old</blockquote>");
        QTest::newRow("html without container") << O(replyText) << O(plainHtml) << true << plainHtml
                                                << O(frag(QStringLiteral("Hi"))) << false;
        // Removing the quotes would leave nothing to read, so no shortened version is offered.
        QTest::newRow("only quoted history")
            << O(QStringLiteral("> all quoted\n> more")) << O() << true
            << frag(QStringLiteral("> all quoted\n> more")) << O() << false;
        // With no text body, the text is derived from the HTML; "&gt; old" becomes a quoted line
        // there and is cut.
        QTest::newRow("html, text from html")
            << O() << O(QStringLiteral("<p>Hi</p><p>&gt; old</p>")) << true
            << QStringLiteral("<p>Hi</p><p>&gt; old</p>") << O(frag(QStringLiteral("Hi"))) << false;
        QTest::newRow("no bodies") << O() << O() << false << QString() << O() << false;
        // Two empty strings are treated like two missing bodies.
        QTest::newRow("both empty")
            << O(QString()) << O(QString()) << false << QString() << O() << false;
    }
    void displayContent() {
        QFETCH(std::optional<QString>, text);
        QFETCH(std::optional<QString>, html);
        QFETCH(bool, exists);
        const std::optional<EmailDisplayContent> content = EmailDisplayContent::create(text, html);
        QCOMPARE(content.has_value(), exists);
        // Rows that expect no content end here, as the checks below read the value.
        if (!content) {
            return;
        }
        QTEST(content->fullHTML, "fullHTML");
        QTEST(content->collapsedHTML, "collapsedHTML");
        QTEST(content->hidesKnownHTMLQuoteContainers, "hides");
    }

    void markers_data() {
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("remote");
        QTest::addColumn<bool>("quoteContainer");
        QTest::newRow("upper-case src https")
            << QStringLiteral("<IMG SRC=\"HTTPS://x/y\">") << true << false;
        QTest::newRow("single-quoted background")
            << QStringLiteral("<td background='http://x'>") << false << false;
        QTest::newRow("protocol-relative")
            << QStringLiteral("<img src=\"//x/y\">") << false << false;
        QTest::newRow("css url") << QStringLiteral("<div style=\"background:url('http://x')\">")
                                 << true << false;
        // This row and the next use containers that the quote style sheet also selects, by id
        // prefix and by the cite type. Either kind of attribute quoting must be recognised.
        QTest::newRow("outlook id")
            << QStringLiteral("<div id=\"divRplyFwdMsg\">") << false << true;
        QTest::newRow("cite single-quoted")
            << QStringLiteral("<blockquote type='cite'>") << false << true;
    }
    void markers() {
        QFETCH(QString, html);
        QTEST(EmailDisplayContent::containsRemoteContent(html), "remote");
        QTEST(EmailDisplayContent::containsKnownQuoteContainer(html), "quoteContainer");
    }

    // Rows are markup before and after the upgrade; apart from the inserted "https:" the text must
    // stay as it was.
    void upgrade_data() {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // The capitals and the spaces around the equals sign must survive, so the rewrite cannot
        // normalise the attribute.
        QTest::newRow("spaces kept") << QStringLiteral("<img SRC = \"//cdn/x.png\">")
                                     << QStringLiteral("<img SRC = \"https://cdn/x.png\">");
        QTest::newRow("unquoted url(") << QStringLiteral("a{background:url(//cdn/y)}")
                                       << QStringLiteral("a{background:url(https://cdn/y)}");
        QTest::newRow("single background") << QStringLiteral("<td background='//b'>")
                                           << QStringLiteral("<td background='https://b'>");
        // The "//" in the middle of the address is not at the start of the value, so the address
        // keeps its own scheme and path.
        QTest::newRow("absolute untouched") << QStringLiteral("<img src=\"http://a//b\">")
                                            << QStringLiteral("<img src=\"http://a//b\">");
    }
    void upgrade() {
        QFETCH(QString, in);
        QTEST(EmailDisplayContent::upgradeProtocolRelativeURLs(in), "out");
    }

    void inlineImages() {
        // The reference is in mixed case while the attachment's content id is in lower case, and
        // the first attachment's MIME type is in capitals, so each comparison has to ignore case.
        const QString data = dataWithHtml(QStringLiteral("<img src=\"CID:Logo@X\"><p>x</p>"));
        // Four cases: "a" is inline and named by the body; "b" has the same content id but is not
        // inline; "c" is no image; "d" is an image without a content id.
        const QList<MessageFileAttachment> attachments{
            attachment(QStringLiteral("a"), QStringLiteral("IMAGE/PNG"), QStringLiteral("logo@x"),
                       true),
            attachment(QStringLiteral("b"), QStringLiteral("image/png"), QStringLiteral("logo@x"),
                       false),
            attachment(QStringLiteral("c"), QStringLiteral("application/pdf"), std::nullopt, false),
            attachment(QStringLiteral("d"), QStringLiteral("image/jpeg"), std::nullopt, false)};
        const QSet<QString> referenced =
            InlineMessageContent::referencedInlineImages(attachments, data);
        QCOMPARE(referenced, QSet<QString>{QStringLiteral("a")});
        // "b" is left for a figure although it shares the content id of "a", because the exclusion
        // goes by attachment id. "c" appears in neither set.
        QCOMPARE(InlineMessageContent::unreferencedImageAttachments(attachments, referenced),
                 (QSet<QString>{QStringLiteral("b"), QStringLiteral("d")}));
        // Data that is not valid JSON gives an empty set.
        QVERIFY(InlineMessageContent::referencedInlineImages(attachments, QStringLiteral("{"))
                    .isEmpty());

        const std::optional<QString> embedded =
            InlineMessageContent::embedInlineImages(data, {{QStringLiteral("logo@x"), kPng}});
        QVERIFY(embedded);
        // The result is decoded again before comparing, so the check does not depend on how the
        // JSON is written.
        QCOMPARE(messageTextAndHTML(*decodeBodyDictionary(embedded)).html,
                 QStringLiteral("<img src=\"") + kPng + QStringLiteral("\"><p>x</p>"));
        // An id that the body does not name, and an empty map, both report that nothing changed.
        QVERIFY(!InlineMessageContent::embedInlineImages(data, {{QStringLiteral("other"), kPng}}));
        QVERIFY(!InlineMessageContent::embedInlineImages(data, {}));
        // A data URI that would leave the attribute is never written into the body.
        QVERIFY(!InlineMessageContent::embedInlineImages(
            data, {{QStringLiteral("logo@x"),
                    QStringLiteral("data:image/png\" onerror=\"x;base64,AAAA")}}));
        // The longer of two content ids sharing a prefix keeps its own image.
        const QString two = dataWithHtml(QStringLiteral("cid:a cid:ab"));
        const QString png2 = QStringLiteral("data:image/gif;base64,R0lG");
        // Replacing "a" first would turn "cid:ab" into the first image followed by a stray "b".
        QCOMPARE(messageTextAndHTML(
                     *decodeBodyDictionary(InlineMessageContent::embedInlineImages(
                         two, {{QStringLiteral("a"), kPng}, {QStringLiteral("ab"), png2}})))
                     .html,
                 kPng + QStringLiteral(" ") + png2);
    }

    void figures() {
        // The whole figure is compared, so a change to its markup or line breaks must be made here
        // too. The name appears twice, as alternative text and as caption, and is escaped in both
        // places.
        QCOMPARE(
            InlineMessageContent::figureHTML(QStringLiteral("a<b>&c.png"), kPng),
            QStringLiteral("<figure style=\"margin:20px 0 0;max-width:100%;\">\n  <img src=\"") +
                kPng +
                QStringLiteral("\" alt=\"a&lt;b&gt;&amp;c.png\" style=\"display:block;max-"
                               "width:100%;height:auto;margin:0 auto;\">\n  <figcaption "
                               "style=\"margin-top:6px;color:#666;font:12px "
                               "-apple-system,sans-serif;\">a&lt;b&gt;&amp;c.png</"
                               "figcaption>\n</figure>"));
        QVERIFY(InlineMessageContent::figureHTML(QString(), kPng)
                    ->contains(QLatin1String("alt=\"Attached image\"")));
        // A right-to-left override (or an isolate, a mark) in the name would make
        // "photo\u202Egnp.exe" read "photoexe.png": the caption and the alternative text show the
        // stored order.
        const QString bidi = *InlineMessageContent::figureHTML(
            QStringLiteral("photo\u202Egnp\u2066.exe\u200F\nx"), kPng);
        // The three direction characters vanish without a trace, while the line break turns into a
        // space, which gives "photognp.exe x".
        QVERIFY(bidi.contains(QLatin1String("alt=\"photognp.exe x\"")));
        QVERIFY(bidi.contains(QLatin1String(">photognp.exe x</figcaption>")));
        // A MIME type that would break out of the attribute, a script URI, bad Base64.
        for (const char* refused : {"data:image/png\" x=\";base64,AAAA", "javascript:alert(1)",
                                    "data:text/html;base64,AAAA", "data:image/png;base64,AA\nAA"}) {
            // Each string fails at a different point: a quote and a space in the type, no data
            // prefix, a type that is not an image, and a line break inside the Base64. The string
            // is also the failure message, to show which one got through.
            QVERIFY2(
                !InlineMessageContent::figureHTML(QStringLiteral("f"), QString::fromUtf8(refused)),
                refused);
        }
    }

    void appendFigures_data() {
        QTest::addColumn<QString>("data");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // The expected texts reuse figureHTML, whose own output is pinned in the figures test;
        // here only its position counts.
        const QString f = *InlineMessageContent::figureHTML(QStringLiteral("x.png"), kPng);
        // With two closing tags in capitals, the figure must land after "b", before the second
        // one.
        QTest::newRow("before last body")
            << dataWithHtml(QStringLiteral("<BODY>a</BODY>b</BODY>")) << QStringLiteral("html")
            << QStringLiteral("<BODY>a</BODY>b") + f + QStringLiteral("</BODY>");
        QTest::newRow("no body tag") << dataWithHtml(QStringLiteral("<p>a</p>"))
                                     << QStringLiteral("html") << QStringLiteral("<p>a</p>") + f;
        // The data has no HTML at first, so the result is read from the new "html" field, with the
        // "<" of the text escaped.
        QTest::newRow("text becomes html")
            << QStringLiteral(R"({"text":"a<b"})") << QStringLiteral("html")
            << QStringLiteral("<div style=\"white-space:pre-wrap;\">a&lt;b</div>") + f;
        // Here the same "content" field is read back, now holding markup instead of plain text.
        QTest::newRow("plain content")
            << QStringLiteral(R"({"content":"x","contentType":"text"})")
            << QStringLiteral("content")
            << QStringLiteral("<div style=\"white-space:pre-wrap;\">x</div>") + f;
    }
    void appendFigures() {
        QFETCH(QString, data);
        QFETCH(QString, key);
        const std::optional<QString> out = InlineMessageContent::appendImageFigures(
            data, {{QStringLiteral("i"), QStringLiteral("x.png"), kPng}});
        QVERIFY(out);
        const QJsonObject body = *decodeBodyDictionary(out);
        QTEST(body.value(key).toString(), "expected");
        // Markup under the old type "text" would be displayed as source, so the type is checked
        // along with the content.
        if (key == QLatin1String("content")) {
            QCOMPARE(body.value(QLatin1String("contentType")).toString(), QStringLiteral("html"));
        }
        QVERIFY(!InlineMessageContent::appendImageFigures(data, {}));
        // An array is valid JSON but not a body object, so nothing can be appended to it.
        QVERIFY(!InlineMessageContent::appendImageFigures(QStringLiteral("[]"),
                                                          {{QStringLiteral("i"), {}, kPng}}));
    }

    void templateTexts() {
        // The style sheet ends with a line break and four spaces, which joinLines does not
        // produce, so they are added at the end. That lets the quote rules be appended directly
        // and still start on a new line.
        const QString base =
            joinLines(
                {{4, ":root { color-scheme: light only; }"},
                 {4, "html, body {"},
                 {8, "background: #ffffff;"},
                 {8, "color: #1d2733;"},
                 {8,
                  "font-family: -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, Helvetica, "
                  "Arial, sans-serif;"},
                 {8, "font-size: 14px;"},
                 {8, "line-height: 1.5;"},
                 {8, "margin: 0;"},
                 {8, "padding: 0;"},
                 {8, "-webkit-user-select: text;"},
                 {8, "user-select: text;"},
                 {4, "}"},
                 {4, "img { max-width: 100%; height: auto; }"}}) +
            QStringLiteral("\n    ");
        const QString quoted = joinLines({{4, ".gmail_quote,"},
                                          {4, ".gmail_extra,"},
                                          {4, ".yahoo_quoted,"},
                                          {4, ".moz-cite-prefix,"},
                                          {4, ".moz-cite-prefix ~ blockquote,"},
                                          {4, "blockquote[type=\"cite\"],"},
                                          {4, "blockquote[cite],"},
                                          {4, "div[id^=\"divRplyFwdMsg\" i],"},
                                          {4, "div[id^=\"divRplyFwdMsg\" i] ~ *,"},
                                          {4, ".OutlookMessageHeader,"},
                                          {4, ".OutlookMessageHeader ~ * {"},
                                          {8, "display: none !important;"},
                                          {4, "}"}});
        // The lengths check the spelling above by itself, so the same slip in both copies would
        // still be noticed if it changed the length.
        QCOMPARE(base.size(), 421);
        QCOMPARE(quoted.size(), 329);
        QCOMPARE(EmailDocumentTemplate::baseStyleSheet, base);
        QCOMPARE(EmailDocumentTemplate::quotedContentStyleSheet, quoted);
    }

    // Rows give the input, whether quotes are hidden, and the entire resulting document. The first
    // three and the protocol-relative one are fragments to wrap; the others contain an html tag
    // and keep their own structure.
    void documents_data() {
        const QString head = joinLines({{0, "<!DOCTYPE html>"},
                                        {0, "<html>"},
                                        {0, "<head>"},
                                        {0, "<meta charset=\"UTF-8\">"},
                                        {0,
                                         "<meta name=\"viewport\" content=\"width=device-width, "
                                         "initial-scale=1.0\">"},
                                        {0, "<style>"}});
        // The lines add up to 126 characters, and the five breaks between them make 131.
        QCOMPARE(head.size(), 131);
        const QString middle = QStringLiteral("</style>\n</head>\n<body>");
        const QString tail = QStringLiteral("</body>\n</html>");
        // Taken from the template itself, because templateTexts already compares it with a
        // separate spelling.
        const QString base = EmailDocumentTemplate::baseStyleSheet;
        const QString both = base + EmailDocumentTemplate::quotedContentStyleSheet;
        QTest::addColumn<QString>("html");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("document");
        QTest::newRow("fragment") << QStringLiteral("Hello") << false
                                  << head + base + middle + QStringLiteral("Hello") + tail;
        QTest::newRow("fragment hiding quotes")
            << QStringLiteral("Hello") << true
            << head + both + middle + QStringLiteral("Hello") + tail;
        // Whitespace around the fragment is dropped before wrapping, so none of it lies between
        // the body tags.
        QTest::newRow("trimmed") << QStringLiteral(" \n\t<p>x</p>\n  ") << false
                                 << head + base + middle + QStringLiteral("<p>x</p>") + tail;
        // The head tag is found in capitals and with an attribute. The style goes directly after
        // it, ahead of the mail's own head content.
        QTest::newRow("upper-case head")
            << QStringLiteral("<HTML><HEAD lang=x><TITLE>t</TITLE></HEAD><BODY>b</BODY></HTML>")
            << false
            << QStringLiteral("<HTML><HEAD lang=x><style>") + base +
                   QStringLiteral("</style><TITLE>t</TITLE></HEAD><BODY>b</BODY></HTML>");
        // Lacking a head, the document gets one of its own right after the html tag, whose
        // attribute must not end the search early.
        QTest::newRow("html without head")
            << QStringLiteral("<html class=\"m\"><body>b</body></html>") << true
            << QStringLiteral("<html class=\"m\"><head><style>") + both +
                   QStringLiteral("</style></head><body>b</body></html>");
        // "<html" marks the input as a whole document, but the tag never closes, so there is no
        // place for the style. The trimmed text comes back otherwise unchanged.
        QTest::newRow("unclosed html tag")
            << QStringLiteral("  text <html  ") << false << QStringLiteral("text <html");
        QTest::newRow("protocol-relative upgraded")
            << QStringLiteral("<img src=\"//cdn/x\">") << false
            << head + base + middle + QStringLiteral("<img src=\"https://cdn/x\">") + tail;
        // Non-ASCII before the tag: the insertion point is found in the right place.
        QTest::newRow("non-ascii before head")
            << QStringLiteral("<html>ünï<head>") << false
            << QStringLiteral("<html>ünï<head><style>") + base + QStringLiteral("</style>");
    }
    void documents() {
        QFETCH(QString, html);
        QFETCH(bool, hide);
        QTEST(EmailDocumentTemplate::document(html, hide), "document");
    }

    void metricsCache() {
        EmailRenderMetricsCache cache;
        using Key = EmailRenderMetricsCache::Key;
        // Different numbers give different texts and so separate entries; both flags stay off.
        const auto key = [](int i) {
            return Key::of(QStringLiteral("body %1").arg(i), false, false);
        };
        constexpr double inf = std::numeric_limits<double>::infinity();
        // The values sit at the edges: a height of 99.9 is refused and 100 is kept, a width of 0
        // is refused and 1 is kept. Infinity and NaN must be refused as well.
        const std::pair<EmailRenderMetrics, bool> checks[] = {{{99.9, 720}, false},
                                                              {{120, 0}, false},
                                                              {{inf, 720}, false},
                                                              {{std::nan(""), 720}, false},
                                                              {{100, 1}, true}};
        for (const auto& [metrics, kept] : checks) {
            // Each pair starts from an empty cache, since an entry kept earlier under the same key
            // would hide a refusal.
            cache.removeAll();
            cache.store(metrics, key(0));
            QCOMPARE(cache.metrics(key(0)).has_value(), kept);
        }
        // Flags and content are part of the key.
        QVERIFY(Key::of(QStringLiteral("x"), true, false) !=
                Key::of(QStringLiteral("x"), false, false));
        QVERIFY(Key::of(QStringLiteral("x"), false, true) !=
                Key::of(QStringLiteral("x"), false, false));

        cache.removeAll();
        cache.store({200, 720}, key(0));
        // Clearing also resets the counter, so the first store gets stamp 1 no matter how many
        // came before.
        QCOMPARE(cache.accessOf(key(0)), std::optional<quint64>(1));
        // Keys 1 to 49 take stamps 2 to 50, which fills the cache without evicting.
        for (int i = 1; i < 50; ++i) {
            cache.store({200, 720}, key(i));
        }
        QCOMPARE(cache.count(), 50);
        QVERIFY(cache.metrics(key(0)));  // a use: key 1 is now the least recent
        // The hit above gave key 0 stamp 51 and this store takes 52. The 51st entry forces one
        // out, and key 1 with stamp 2 is the lowest.
        cache.store({300, 720}, key(50));
        QCOMPARE(cache.count(), 50);
        QVERIFY(cache.metrics(key(0)));
        QVERIFY(!cache.metrics(key(1)));
        QCOMPARE(cache.metrics(key(50)), std::optional(EmailRenderMetrics{300, 720}));
        cache.removeAll();
        QCOMPARE(cache.count(), 0);
        // Stamp 1 again shows that the counter restarted along with the emptied cache.
        cache.store({200, 720}, key(7));
        QCOMPARE(cache.accessOf(key(7)), std::optional<quint64>(1));
    }

    void contentCache() {
        auto t = std::chrono::system_clock::time_point{};
        // The clock reads t by reference, so moving t in the test moves the time of the next
        // store.
        EmailContentCache cache([&t] { return t; });
        const EmailDisplayContent content{QStringLiteral("<p>x</p>"), std::nullopt, false};
        QList<QUuid> ids;
        for (int i = 0; i < 50; ++i) {
            ids << QUuid::createUuid();
            // Two stores share each tick: ties go by store order.
            t += std::chrono::seconds(i % 2);
            // The first id is alone at second 0, ids 1 and 2 share second 1, and so on up to id 49
            // alone at second 25. The loop index serves as the token.
            cache.store(content, ids.last(), i);
        }
        // A wrong token misses without removing the entry, which the right token then still finds.
        QCOMPARE(cache.content(ids[3], 999), std::nullopt);
        QVERIFY(cache.contains(ids[3]));
        QCOMPARE(cache.content(ids[3], 3), std::optional(content));
        const QUuid fresh = QUuid::createUuid();
        cache.store(content, fresh, 1);
        // The cache was full with 50, so ten were dropped before the new one went in: 50 - 10 + 1
        // = 41.
        QCOMPARE(cache.count(), 41);
        for (int i = 0; i < 50; ++i) {
            // Ids 9 and 10 share second 5, so the cut between them can only come from the store
            // order.
            QCOMPARE(cache.contains(ids[i]), i >= 10);
        }
        // Storing a survivor into a full cache evicts first as well: 40, then still 40.
        for (int i = 0; i < 9; ++i) {
            cache.store(content, QUuid::createUuid(), 0);
        }
        // Nine more fill the cache exactly. The last of them finds 49 entries, so none is evicted
        // yet.
        QCOMPARE(cache.count(), 50);
        // This id is already held, yet the full cache still drops its ten oldest, ids 10 to 19.
        // The store then replaces the entry for id 45 and adds none.
        cache.store(content, ids[45], 45);
        QCOMPARE(cache.count(), 40);
        cache.removeAll();
        QCOMPARE(cache.count(), 0);
        // When the data is present its text decides the token, otherwise the preview does, so
        // these two calls hash different strings.
        QVERIFY(EmailContentCache::tokenFor(QStringLiteral("a"), QStringLiteral("p")) !=
                EmailContentCache::tokenFor(std::nullopt, QStringLiteral("p2")));
    }
};

// Runs with a core application and no display. The moc output is included below because the class
// with Q_OBJECT is defined in a source file rather than a header.
QTEST_GUILESS_MAIN(MailRenderTest)
#include "mailrender_test.moc"
