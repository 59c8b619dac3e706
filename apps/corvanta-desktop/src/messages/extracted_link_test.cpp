#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "messages/extracted_link.hpp"

using namespace corvanta::desktop;

namespace {

QString bodyData(const QString& html, const QString& text = {}) {
    QJsonObject data;
    data.insert(u"html", html);
    data.insert(u"text", text);
    return QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact));
}

QString anchors(const QStringList& urls,
                const QString& title = QStringLiteral("Quarterly summary")) {
    QString html;
    for (const QString& url : urls) {
        html += QStringLiteral("<p><a href=\"") + url + QStringLiteral("\">") + title +
                QStringLiteral("</a></p>");
    }
    return html;
}

Message mail(double at, const std::optional<QString>& data) {
    Message m;
    m.id = QUuid::createUuid();
    m.type = Message::MessageType::email;
    m.timestamp = Instant{at};
    m.title = QStringLiteral("Subject");
    m.preview = QStringLiteral("preview text");
    m.data = data;
    return m;
}

QStringList urlsOf(const QList<ExtractedLink>& links) {
    QStringList out;
    for (const auto& l : links) {
        out << l.url;
    }
    return out;
}

QString site(int n) {
    return QStringLiteral("https://reports.example.com/q%1/summary").arg(n);
}

// A stored-message reader that counts its reads and answers from a table.
struct CountingReader {
    QHash<QUuid, Message> stored;
    int reads = 0;
    StoredMessageReader reader() {
        return [this](const QUuid& id) -> std::optional<Message> {
            ++reads;
            const auto it = stored.constFind(id);
            return it == stored.constEnd() ? std::nullopt : std::optional<Message>(*it);
        };
    }
};

}  // namespace

class ExtractedLinkTest : public QObject {
    Q_OBJECT

  private slots:
    void plainBodyText_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<std::optional<QString>>("data");
        QTest::addColumn<QString>("expected");
        const int email = int(Message::MessageType::email);
        const int chat = int(Message::MessageType::message);
        QTest::newRow("plain wins over html")
            << email << std::optional<QString>(bodyData("<p>html</p>", "plain body"))
            << QStringLiteral("plain body");
        QTest::newRow("empty plain: html converted")
            << email << std::optional<QString>(bodyData("<p>one</p><p>two</p>"))
            << QStringLiteral("one\n\ntwo");
        QTest::newRow("no data: preview") << email << std::optional<QString>() << "preview text";
        QTest::newRow("not an object: preview")
            << email << std::optional<QString>(QStringLiteral("[1,2]")) << "preview text";
        QTest::newRow("chat message: preview")
            << chat << std::optional<QString>(bodyData("<p>html</p>", "plain")) << "preview text";
    }
    void plainBodyText() {
        QFETCH(int, type);
        QFETCH(std::optional<QString>, data);
        QFETCH(QString, expected);
        Message m = mail(1, data);
        m.type = Message::MessageType(type);
        QCOMPARE(corvanta::desktop::plainBodyText(m).trimmed(), expected);
    }

    // Only html that converts to nothing: the conversion is still the answer, not the preview.
    void htmlConvertingToNothingIsNotThePreview() {
        const Message m = mail(1, bodyData(QStringLiteral("<img src=\"cid:x\">")));
        QVERIFY(corvanta::desktop::plainBodyText(m).trimmed().isEmpty());
    }

    // A chat message's links still come from its body payload.
    void linksOfAnyKindComeFromTheBody() {
        Message m = mail(1, bodyData(anchors({site(1)})));
        m.type = Message::MessageType::message;
        QCOMPARE(urlsOf(extractedLinks(m)), QStringList{site(1)});
    }

    void linkEqualityComparesTitles() {
        QVERIFY(!(ExtractedLink{site(1), QStringLiteral("A")} == ExtractedLink{site(1), {}}));
        QVERIFY(!(ExtractedLink{site(1), QStringLiteral("A")} ==
                  ExtractedLink{site(1), QStringLiteral("B")}));
        QVERIFY((ExtractedLink{site(1), {}} == ExtractedLink{site(1), {}}));
    }

    void collectReadsNothingWhenTheActivityIsFull() {
        CountingReader reader;
        const Message bodiless = mail(1, std::nullopt);
        QSet<QString> held;
        for (int i = 0; i < 8; ++i) {
            held.insert(site(100 + i));
        }
        QVERIFY(collectExtractedLinks({bodiless}, held, reader.reader()).isEmpty());
        QCOMPARE(reader.reads, 0);
        QVERIFY(collectExtractedLinks({}, {}, reader.reader()).isEmpty());
    }

    // Five held links leave room for three, taken newest message first; reading stops there:
    // the oldest message without a body is never fetched.
    void collectStopsAtCapacity() {
        CountingReader reader;
        const Message older = mail(10, bodyData(anchors({site(1), site(2)})));
        const Message newest = mail(30, bodyData(anchors({site(3), site(4)})));
        const Message oldest = mail(5, std::nullopt);
        reader.stored.insert(oldest.id, mail(5, bodyData(anchors({site(9)}))));
        QSet<QString> held{site(100), site(101), site(102), site(103), site(104)};
        const auto links = collectExtractedLinks({older, oldest, newest}, held, reader.reader());
        QCOMPARE(urlsOf(links), (QStringList{site(3), site(4), site(1)}));
        QCOMPARE(reader.reads, 0);
    }

    // Held URLs are never returned; a URL in two messages comes once, with the newer title;
    // equal timestamps keep the caller's order.
    void collectSkipsHeldAndRepeatedUrls() {
        CountingReader reader;
        const Message older = mail(10, bodyData(anchors({site(1), site(2)}, "Old title")));
        const Message newer = mail(20, bodyData(anchors({site(2)}, "New title")));
        const Message tieA = mail(5, bodyData(anchors({site(5)})));
        const Message tieB = mail(5, bodyData(anchors({site(6)})));
        const auto links =
            collectExtractedLinks({older, tieA, tieB, newer}, {site(1)}, reader.reader());
        QCOMPARE(urlsOf(links), (QStringList{site(2), site(5), site(6)}));
        QCOMPARE(links.first().title, std::optional<QString>(QStringLiteral("New title")));
    }

    // A message without data is read from storage once, keeping the passed message's channel;
    // one whose data is present (even empty) or whose stored copy is gone is scanned as passed.
    void collectReadsBodilessMessagesFromStorage() {
        CountingReader reader;
        Message bodiless = mail(30, std::nullopt);
        Message storedCopy = mail(30, bodyData(anchors({site(7)})));
        storedCopy.id = bodiless.id;
        reader.stored.insert(bodiless.id, storedCopy);
        const Message emptyData = mail(20, QString());
        Message gone = mail(10, std::nullopt);
        gone.preview = QStringLiteral("see ") + site(8);
        const auto links = collectExtractedLinks({bodiless, emptyData, gone}, {}, reader.reader());
        QCOMPARE(urlsOf(links), (QStringList{site(7), site(8)}));
        QCOMPARE(reader.reads, 2);
        // No storage open: the bodiless message is scanned as passed (its preview only).
        QCOMPARE(urlsOf(collectExtractedLinks({bodiless}, {}, {})), QStringList{});
    }

    // Reaching capacity in the middle of a message returns at once.
    void collectStopsInsideAMessage() {
        CountingReader reader;
        QStringList many;
        for (int i = 0; i < 12; ++i) {
            many << site(i);
        }
        const Message big = mail(10, bodyData(anchors(many)));
        const Message later = mail(5, std::nullopt);
        const auto links = collectExtractedLinks({big, later}, {}, reader.reader());
        QCOMPARE(links.size(), 8);
        QCOMPARE(reader.reads, 0);
    }
};

QTEST_GUILESS_MAIN(ExtractedLinkTest)
#include "extracted_link_test.moc"
