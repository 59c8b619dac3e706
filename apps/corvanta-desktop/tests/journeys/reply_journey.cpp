// Journey 3, reading and replying: with Demo Mail connected, the user opens a newsletter whose
// remote pictures stay blocked behind the banner, then answers a conversation inline; the demo
// provider's Sent then holds the reply with the headers that thread it.

#include <sqlite3.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kReply = QStringLiteral("Thanks, that works for me.");

// The documents of the demo provider's messages that carry `label`, newest first.
QList<QJsonObject> providerMessages(const QString& file, const QString& label) {
    QList<QJsonObject> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return out;
    }
    sqlite3_busy_timeout(db, 2000);
    sqlite3_stmt* statement = nullptr;
    const char* sql =
        "SELECT doc FROM message m WHERE EXISTS (SELECT 1 FROM "
        "json_each(json_extract(m.doc, '$.labelIds')) l WHERE l.value = ?1) "
        "ORDER BY CAST(json_extract(m.doc, '$.internalDate') AS INTEGER) DESC LIMIT 20";
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK) {
        const QByteArray l = label.toUtf8();
        sqlite3_bind_text(statement, 1, l.constData(), static_cast<int>(l.size()),
                          SQLITE_TRANSIENT);
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            out << QJsonDocument::fromJson(QByteArray(text)).object();
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
}

QString header(const QJsonObject& message, const QString& name) {
    const QJsonArray headers = message.value(QStringLiteral("payload"))
                                   .toObject()
                                   .value(QStringLiteral("headers"))
                                   .toArray();
    for (const QJsonValue& h : headers) {
        if (h.toObject()
                .value(QStringLiteral("name"))
                .toString()
                .compare(name, Qt::CaseInsensitive) == 0) {
            return h.toObject().value(QStringLiteral("value")).toString();
        }
    }
    return {};
}

QQuickItem* inboxRowWhere(const std::function<bool(const QString& title)>& fits) {
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        if (fits(row->property("title").toString())) {
            return row;
        }
    }
    return nullptr;
}

}  // namespace

class ReplyJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

    [[nodiscard]] QString providerState() {
        return QFileInfo(journey_.cloud().stateFile())
            .dir()
            .filePath(QStringLiteral("demo-provider.sqlite"));
    }

  private slots:
    void initTestCase() {
        gate_.nonBlocking("everyHookIsFilled");
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void setsUpTheAccountWithDemoMail() {
        journey_.setUpAccount(QStringLiteral("Ravi"), QStringLiteral("Sundaram"), true);
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void theInboxFills() {
        QStringList texts;
        journey_.openWorkspace(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openInboxAfterFirstSync(texts);
    }

    // A newsletter ("<name> #<issue>: ...") has remote pictures: they stay blocked.
    void opensANewsletterWithItsRemoteImagesBlocked() {
        QString why;
        QQuickItem* row = nullptr;
        JOURNEY_WAIT((row = inboxRowWhere([](const QString& title) {
                          return title.contains(QStringLiteral(" #")) && title.contains(u':');
                      })) != nullptr,
                     QStringLiteral("no newsletter shows in the inbox"));
        const QString title = row->property("title").toString();
        JOURNEY_VERIFY(click(row, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("thread.header.subject"))).contains(title),
                     QStringLiteral("choosing \"%1\" opens \"%2\"")
                         .arg(title, textOf(findItem(QStringLiteral("thread.header.subject")))));
        JOURNEY_WAIT(findItem(QStringLiteral("message.remoteBanner")) != nullptr,
                     QStringLiteral("the newsletter shows no remote images banner"));
        JOURNEY_VERIFY(isTextShown(QStringLiteral("Remote images blocked to protect your "
                                                  "privacy.")),
                       QStringLiteral("the banner does not say the images are blocked"));
        JOURNEY_VERIFY(findItem(QStringLiteral("message.loadRemoteImages")) != nullptr,
                       QStringLiteral("the banner offers no way to load them"));
    }

    void repliesInlineAndTheProviderSendsIt() {
        QString why;
        // Back to the inbox, to a conversation with replies in it.
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        QQuickItem* row = nullptr;
        JOURNEY_WAIT((row = inboxRowWhere([](const QString& title) {
                          return title.startsWith(QStringLiteral("Re: "));
                      })) != nullptr,
                     QStringLiteral("the inbox shows no conversation to answer"));
        const QString title = row->property("title").toString();
        JOURNEY_VERIFY(click(row, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("thread.header.subject"))).contains(title),
                     QStringLiteral("the conversation does not open"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.reply")), &why), why);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(body != nullptr, QStringLiteral("the conversation offers no reply"));
        JOURNEY_VERIFY(typeInto(body, kReply, &why), why);
        QQuickItem* send = findItem(QStringLiteral("inlineReply.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        JOURNEY_VERIFY(click(send, &why), why);
        QJsonObject sent;
        JOURNEY_WAIT(
            [&] {
                for (const QJsonObject& m : providerMessages(providerState(), "SENT")) {
                    if (header(m, QStringLiteral("Subject")).endsWith(title) &&
                        !header(m, QStringLiteral("In-Reply-To")).isEmpty()) {
                        sent = m;
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("the provider's Sent holds no reply to \"%1\"").arg(title));
        JOURNEY_VERIFY(header(sent, QStringLiteral("Subject")).startsWith(QStringLiteral("Re:")),
                       QStringLiteral("the reply's subject is \"%1\"")
                           .arg(header(sent, QStringLiteral("Subject"))));
        JOURNEY_VERIFY(header(sent, QStringLiteral("References"))
                           .contains(header(sent, QStringLiteral("In-Reply-To"))),
                       QStringLiteral("the reply's References (%1) leave out In-Reply-To (%2)")
                           .arg(header(sent, QStringLiteral("References")),
                                header(sent, QStringLiteral("In-Reply-To"))));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("reply"),
                             [](int c, char** v, const QString&) {
                                 ReplyJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "reply_journey.moc"
