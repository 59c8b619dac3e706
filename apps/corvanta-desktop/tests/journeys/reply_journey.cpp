// Journey 3, reading and replying: with Demo Mail connected, the user opens a newsletter whose
// remote pictures stay blocked behind the banner, then answers a conversation inline; the demo
// provider's Sent then holds the reply with the headers that thread it. A message an older mail
// program wrote in KOI8-R, found through the inbox search, shows its subject as text, the
// reply to it quotes its text, and one written with Ctrl+R goes to the sender under her name as
// text, not as the encoded words it came in. A reply scheduled a few minutes ahead waits in the
// Outbox and reaches the provider at its time; new mail arrives with notifications, among them a
// note the user wrote to themselves: a click on one opens its conversation, a reply typed into
// another's is sent, and one of nothing but spaces, refused, is announced as not sent and comes
// back in the conversation's composer from there.

#include <algorithm>
#include <utility>

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <corvanta/text_keys.hpp>

#include "app/app_clock.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "mailbox_state.hpp"
#include "notification_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kReply = QStringLiteral("Thanks, that works for me.");
const QString kScheduledReply = QStringLiteral("Sending this one a minute later.");
const QString kQuickReply = QStringLiteral("Got it, answering from the notification.");
// The longest a message sent from the application may take to reach the provider's Sent: the
// outbox's send, over the development cloud, in a sanitizer build on a busy two-core machine.
constexpr int kReachesTheProviderMs = 60000;

// A note the user writes to themselves: it comes back as new mail.
const QString kNote = QStringLiteral("Note to self: call the printer");

// A reply typed into a notification is refused when it cannot be queued: text of nothing but
// spaces, a sender with no reply address, the message's channel gone. Spaces are what a person
// can send from here; they must come back as typed.
const QString kBlankReply = QStringLiteral("   ");
const QString kReplyNotSent = QStringLiteral("Reply not sent");
const QString kDraftRestored = QStringLiteral("Your reply text is ready to review.");
// The demo provider's message in KOI8-R: its subject is two encoded words of that set.
const QString kLegacySubject = QStringLiteral(
    "\u041e\u0442\u0447\u0451\u0442 \u0437\u0430 \u0442\u0440\u0435\u0442\u0438\u0439 "
    "\u043a\u0432\u0430\u0440\u0442\u0430\u043b");
const QString kLegacySearch = QStringLiteral("\u043a\u0432\u0430\u0440\u0442\u0430\u043b");
const QString kLegacyQuoted = QStringLiteral(
    "\u041f\u043e\u0441\u043c\u043e\u0442\u0440\u0438\u0442\u0435, "
    "\u043f\u043e\u0436\u0430\u043b\u0443\u0439\u0441\u0442\u0430");
const QString kLegacyReply = QStringLiteral("Read it, thanks.");
const QString kLegacySender = QStringLiteral(
    "\u041e\u043b\u044c\u0433\u0430 \u0421\u043c\u0438\u0440\u043d\u043e\u0432\u0430");
const QString kShortcutReply = QStringLiteral("Answered with the keyboard.");

// The documents of the demo provider's messages that carry `label`, newest first.
QList<QJsonObject> providerMessages(const QString& file, const QString& label) {
    QList<QJsonObject> out;
    const QStringList docs = readColumn(
        file,
        QStringLiteral(
            "SELECT doc FROM message m WHERE EXISTS (SELECT 1 FROM "
            "json_each(json_extract(m.doc, '$.labelIds')) l WHERE l.value = ?1) "
            "ORDER BY CAST(json_extract(m.doc, '$.internalDate') AS INTEGER) DESC LIMIT 20"),
        {label});
    for (const QString& doc : docs) {
        out << QJsonDocument::fromJson(doc.toUtf8()).object();
    }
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

// The mailboxes of an address header as a strict reader reads them: "Name <address>" with the
// name decoded, or the bare address.
QStringList readMailboxes(const QString& value) {
    QStringList out;
    for (const std::string& m : corvanta_core::readable_mailboxes(value.toStdString())) {
        out << QString::fromStdString(m);
    }
    return out;
}

// The message of the provider's Sent whose subject ends with `subject`, received at or after
// `afterMs`, if any.
std::optional<QJsonObject> sentReply(const QString& file, const QString& subject, qint64 afterMs) {
    for (const QJsonObject& m : providerMessages(file, QStringLiteral("SENT"))) {
        // A long subject may come back folded over lines.
        if (header(m, QStringLiteral("Subject")).simplified().endsWith(subject.simplified()) &&
            m.value(QStringLiteral("internalDate")).toString().toLongLong() >= afterMs) {
            return m;
        }
    }
    return std::nullopt;
}

// The text of a provider message's text parts (their base64url bodies), one after another.
QString textOfParts(const QJsonObject& part) {
    QString out;
    if (part.value(QStringLiteral("mimeType")).toString().startsWith(QStringLiteral("text/"))) {
        const QByteArray data = part.value(QStringLiteral("body"))
                                    .toObject()
                                    .value(QStringLiteral("data"))
                                    .toString()
                                    .toLatin1();
        out += QString::fromUtf8(QByteArray::fromBase64(
            data, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors));
    }
    for (const QJsonValue& child : part.value(QStringLiteral("parts")).toArray()) {
        out += textOfParts(child.toObject());
    }
    return out;
}

// How many messages of the local store carry this Message-ID.
int localCopies(const QString& messageId) {
    const QStringList count =
        localStore(QStringLiteral("SELECT COUNT(*) FROM message WHERE json_extract(metadata, "
                                  "'$.message_id') = ?1"),
                   {messageId});
    return count.isEmpty() ? -1 : count.front().toInt();
}

// A message of the open conversation as it shows: the sender's name on its row and its text.
struct ShownMessage {
    QString sender;
    QString text;
};
QList<ShownMessage> conversationShown() {
    QList<ShownMessage> out;
    for (QQuickItem* row : findItems(QStringLiteral("message.row"))) {
        const QObject* data = row->property("row").value<QObject*>();
        out << ShownMessage{textOf(findItemIn(row, QStringLiteral("message.sender"))),
                            data == nullptr ? QString()
                                            : data->property("preview").toString() + u'\n' +
                                                  data->property("bodyText").toString()};
    }
    return out;
}
// The messages the open conversation shows from `sender` whose text holds `text`.
qsizetype shownSaying(const QString& sender, const QString& text) {
    const QList<ShownMessage> shown = conversationShown();
    return std::ranges::count_if(
        shown, [&](const ShownMessage& m) { return m.sender == sender && m.text.contains(text); });
}
QString describeShown() {
    QStringList out;
    for (const ShownMessage& m : conversationShown()) {
        out << m.sender + QStringLiteral(": ") + m.text.simplified().left(80);
    }
    return out.join(QStringLiteral(" | "));
}

// The inbox row in view whose title fits: a person picks from the rows they see, and a row the
// list holds just below its edge (made ahead of a scroll) is not one of them.
QQuickItem* inboxRowWhere(const std::function<bool(const QString& title)>& fits) {
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        if (insideWindow(row) && fits(row->property("title").toString())) {
            return row;
        }
    }
    return nullptr;
}

// Turns a wheel of the schedule clock (a tumbler) to `value`, as a person drags it: the pointer
// pressed on the wheel's middle row and moved up (later values come up) or down by at most two
// rows a drag, held still before it lets go so that the wheel settles on the row under it, and
// the shorter way round. The step fails when a drag leaves the wheel elsewhere than that far on.
void turnWheel(QQuickItem* wheel, int value) {
    QQuickWindow* window = wheel->window();
    const int count = wheel->property("count").toInt();
    const int rowHeight =
        qRound(wheel->height() / std::max(1, wheel->property("visibleItemCount").toInt()));
    JOURNEY_VERIFY(count > 0 && rowHeight > 0, QStringLiteral("the clock's wheel is empty"));
    for (;;) {
        const int at = wheel->property("currentIndex").toInt();
        // A wheel too short to wrap (AM and PM) turns straight there.
        const bool wraps = wheel->property("wrap").toBool();
        int rows = wraps ? ((value - at) % count + count) % count : value - at;
        if (wraps && rows > count / 2) {
            rows -= count;
        }
        if (rows == 0) {
            return;
        }
        const int drag = std::clamp(rows, -2, 2);
        const int expected = ((at + drag) % count + count) % count;
        const QPoint middle =
            wheel->mapToScene(QPointF(wheel->width() / 2, wheel->height() / 2)).toPoint();
        const QPoint end = middle - QPoint(0, drag * rowHeight);
        QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, middle);
        for (int moved = 4; moved < std::abs(drag) * rowHeight; moved += 4) {
            QTest::mouseMove(window, middle - QPoint(0, drag > 0 ? moved : -moved), 10);
        }
        QTest::mouseMove(window, end, 10);
        // Held still a while before letting go: no flick.
        QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, end, 300);
        JOURNEY_WAIT(!wheel->property("moving").toBool() &&
                         wheel->property("currentIndex").toInt() == expected,
                     QStringLiteral("dragging the clock's %1 by %2 rows from %3 leaves it at %4")
                         .arg(wheel->objectName())
                         .arg(drag)
                         .arg(at)
                         .arg(wheel->property("currentIndex").toInt()));
    }
}

// Sets the schedule clock to `at` as a person does: a click on its day in the month, then the
// hour and the minute wheels turned; the clock then shows that time.
void setClock(QQuickItem* clock, const QDateTime& at) {
    QString why;
    const QDate day = at.date();
    QQuickItem* cell = findItemIn(
        clock,
        QStringLiteral("picker.day.%1-%2-%3").arg(day.year()).arg(day.month()).arg(day.day()));
    JOURNEY_VERIFY(cell != nullptr,
                   QStringLiteral("the clock's month shows no %1").arg(day.toString()));
    if (clock->property("date").toDateTime().date() != day) {
        JOURNEY_VERIFY(click(cell, &why), why);
        JOURNEY_WAIT(clock->property("date").toDateTime().date() == day,
                     QStringLiteral("a click on %1 leaves the clock on %2")
                         .arg(day.toString(), clock->property("date").toDateTime().toString()));
    }
    // On the 12-hour clock the hour wheel counts 12, 1 .. 11 and a wheel beside it holds AM and
    // PM, turned first: an hour of the wrong half of the day before now would be held at the
    // earliest time.
    QQuickItem* period = findItemIn(clock, QStringLiteral("picker.period"));
    const bool twelve = period != nullptr && period->isVisible();
    const int hour = at.time().hour();
    for (const auto& [wheel, value] : {std::pair{"picker.period", twelve ? hour / 12 : -1},
                                       std::pair{"picker.hours", twelve ? hour % 12 : hour},
                                       std::pair{"picker.minutes", at.time().minute()}}) {
        if (value < 0) {
            continue;
        }
        QQuickItem* item = findItemIn(clock, QString::fromLatin1(wheel));
        JOURNEY_VERIFY(item != nullptr, QStringLiteral("the clock has no %1").arg(wheel));
        turnWheel(item, value);
        if (QTest::currentTestFailed()) {
            return;
        }
    }
    JOURNEY_WAIT(clock->property("date").toDateTime() == at,
                 QStringLiteral("the clock shows %1, not %2")
                     .arg(clock->property("date").toDateTime().toString(), at.toString()));
}

}  // namespace

class ReplyJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    std::unique_ptr<NotificationService> notifications_;
    // The conversation answered inline, not to be answered again.
    QString repliedTitle_;
    // The note to oneself was sent.
    bool noteSent_ = false;
    // The notifications served so far, and what was done with them.
    QList<uint> served_;
    std::optional<QString> opened_;
    struct QuickReply {
        QString subject;
        qint64 at = 0;
    };
    std::optional<QuickReply> quickReply_;
    // The reply of spaces, typed once the quick reply reached the provider.
    std::optional<QuickReply> blankReply_;
    bool quickReplySent_ = false;

    // What a person does with each notification of new mail as it shows (one at a time, for a
    // few seconds, in an order of the application's own), whichever step waits then: the
    // note's is clicked, the other mail's gets a reply.
    void serveNotifications() {
        const auto next = notifications_->find([this](const NotificationService::Shown& n) {
            return !served_.contains(n.id) && !n.closed &&
                   n.actions.contains(QStringLiteral("inline-reply"));
        });
        if (!next) {
            return;
        }
        served_ << next->id;
        const QString subject = subjectOf(*next);
        if (subject.startsWith(kNote.left(20))) {
            opened_ = subject;
            notifications_->invoke(next->id, QStringLiteral("default"));
        } else if (!quickReply_) {
            quickReply_ = QuickReply{subject, QDateTime::currentMSecsSinceEpoch()};
            notifications_->reply(next->id, kQuickReply);
        } else if (quickReplySent_ && !blankReply_) {
            blankReply_ = QuickReply{subject, QDateTime::currentMSecsSinceEpoch()};
            notifications_->reply(next->id, kBlankReply);
        }
    }
    // One new conversation at the provider (none when `kind` is empty), then the application
    // told to poll now.
    void newMailNow(const QString& kind = QStringLiteral("conversation")) {
        if (!kind.isEmpty()) {
            const auto delivered = journey_.cloud().deliverNewMail(kind);
            JOURNEY_VERIFY(delivered, delivered ? QString() : delivered.error());
        }
        const auto told = journey_.cloud().pollNow();
        JOURNEY_VERIFY(told && *told > 0,
                       told ? QStringLiteral("no device heard the poll") : told.error());
    }
    // Serves the notifications until `done`: a poll and what it brings.
    bool serveUntil(const std::function<bool()>& done, int timeoutMs = 60000) {
        return waitUntil(
            [&] {
                serveNotifications();
                return done();
            },
            timeoutMs);
    }
    // A note to the account's own address, sent from a new message; the provider's Sent holds
    // it.
    void sendNoteToOneself(const QString& subject) {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.compose")), &why), why);
        QQuickItem* to = waitForItem(QStringLiteral("compose.to.field"));
        JOURNEY_VERIFY(to != nullptr, QStringLiteral("composing opens no message"));
        const qint64 sentAt = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(typeInto(to, journey_.cloud().account(), &why), why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.subject")), subject, &why), why);
        JOURNEY_VERIFY(typeInto(findItem(QStringLiteral("compose.body")),
                                QStringLiteral("Before Thursday."), &why),
                       why);
        QQuickItem* send = findItem(QStringLiteral("compose.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        JOURNEY_VERIFY(click(send, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("compose.subject")) == nullptr,
                     QStringLiteral("the message stays open after Send"));
        JOURNEY_VERIFY(
            waitUntil([&] { return sentReply(providerState(), subject, sentAt).has_value(); },
                      kReachesTheProviderMs),
            QStringLiteral("the provider's Sent holds no \"%1\"").arg(subject));
    }
    // The subject a message's notification shows: its body's first line, without the
    // ellipsis of a shortened one.
    static QString subjectOf(const NotificationService::Shown& shown) {
        QString subject = shown.body.section(u'\n', 0, 0);
        if (subject.endsWith(u'\u2026')) {
            subject.chop(1);
        }
        return subject;
    }
    // Every notification shown so far, for a failure's message.
    [[nodiscard]] QString shownNotifications() const {
        QStringList out;
        for (const NotificationService::Shown& n : notifications_->shown()) {
            out << QStringLiteral("[%1%2] %3 | %4 | %5")
                       .arg(n.id)
                       .arg(n.closed ? QStringLiteral(", closed") : QString())
                       .arg(n.summary, QString(n.body).replace(u'\n', u' '), n.actions.join(u','));
        }
        return out.isEmpty() ? QStringLiteral("none") : out.join(QStringLiteral("; "));
    }

    [[nodiscard]] QString providerState() { return journey_.cloud().demoProviderFile(); }

  private slots:
    void initTestCase() {
        // The desktop's notification service, before the application reaches for it.
        auto service = NotificationService::start();
        QVERIFY2(service, service ? "" : qPrintable(service.error()));
        notifications_ = std::move(*service);
        // New mail comes when a step has the demo provider deliver it, and is fetched at once:
        // the cloud's test control tells the application to poll (each message is announced on
        // its own; more than three in one poll would come in one summary). What the person sends
        // comes back as the provider's watch tells of it: the mailbox's poll is left at its
        // interval, so that it does not bring the reply instead.
        const auto started = journey_.cloud().start({QStringLiteral("--test-control")});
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
        repliedTitle_ = title;
        // What the provider holds before the person opens the conversation and answers it, once
        // the writes of the steps before have reached it.
        JOURNEY_VERIFY(waitUntil(queueIsIdle, kFirstSyncTimeoutMs),
                       QStringLiteral("the writes and syncs of the steps before stay queued"));
        const MailboxState before = readMailboxState(providerState());
        JOURNEY_VERIFY(before.readable, QStringLiteral("the provider's state cannot be read"));
        JOURNEY_VERIFY(click(row, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("thread.header.subject"))).contains(title),
                     QStringLiteral("the conversation does not open"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.reply")), &why), why);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(body != nullptr, QStringLiteral("the conversation offers no reply"));
        JOURNEY_VERIFY(typeInto(body, kReply, &why), why);
        QQuickItem* send = findItem(QStringLiteral("inlineReply.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        // The seed's own replies are in Sent too: this one is sent from now on.
        const qint64 sentAfterMs = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(click(send, &why), why);
        QJsonObject sent;
        JOURNEY_VERIFY(
            waitUntil(
                [&] {
                    for (const QJsonObject& m : providerMessages(providerState(), "SENT")) {
                        if (header(m, QStringLiteral("Subject")).endsWith(title) &&
                            !header(m, QStringLiteral("In-Reply-To")).isEmpty() &&
                            m.value(QStringLiteral("internalDate")).toString().toLongLong() >=
                                sentAfterMs) {
                            sent = m;
                            return true;
                        }
                    }
                    return false;
                },
                kReachesTheProviderMs),
            QStringLiteral("the provider's Sent holds no reply to \"%1\"").arg(title));
        // The provider holds the reply once, in the conversation answered, and the step changed
        // nothing else there than that conversation read.
        const QString sentId = sent.value(QStringLiteral("id")).toString();
        const QString thread = sent.value(QStringLiteral("threadId")).toString();
        const QStringList answered =
            readColumn(providerState(),
                       QStringLiteral("SELECT json_extract(m.doc, '$.threadId') FROM message m, "
                                      "json_each(json_extract(m.doc, '$.payload.headers')) h WHERE "
                                      "lower(json_extract(h.value, '$.name')) = 'message-id' AND "
                                      "json_extract(h.value, '$.value') = ?1"),
                       {header(sent, QStringLiteral("In-Reply-To"))});
        JOURNEY_VERIFY(answered == QStringList{thread},
                       QStringLiteral("the reply went into conversation %1, the message it "
                                      "answers is in %2")
                           .arg(thread, answered.join(u',')));
        JOURNEY_VERIFY(waitUntil(queueIsIdle, kReachesTheProviderMs),
                       QStringLiteral("the step's writes and syncs stay queued"));
        const QList<MailboxChange> changes =
            mailboxChanges(before, readMailboxState(providerState()));
        const QStringList unexpected = unexpectedChanges(changes, [&](const MailboxChange& c) {
            return (c.kind == MailboxChange::Kind::added && c.id == sentId &&
                    c.labels == QStringList{QStringLiteral("SENT")}) ||
                   isReadingOf(c, thread);
        });
        JOURNEY_VERIFY(unexpected.isEmpty(),
                       QStringLiteral("answering \"%1\" also changed at the provider: %2")
                           .arg(title, unexpected.join(QStringLiteral("; "))));
        // The person sees the reply in the conversation still open: once, from them, as typed;
        // the local store holds it once, as the conversation's newest message, which now awaits
        // the others. And so it stays after the mailbox syncs again.
        const QString me = QStringLiteral("Ravi Sundaram");
        const QString messageId = header(sent, QStringLiteral("Message-ID"));
        const auto showsTheReplyOnce = [&] {
            return textOf(findItem(QStringLiteral("thread.header.subject"))).contains(title) &&
                   shownSaying(me, kReply) == 1 && conversationShown().size() > 1;
        };
        JOURNEY_VERIFY(waitUntil(showsTheReplyOnce, kReachesTheProviderMs),
                       QStringLiteral("the conversation shows no reply from %1 saying \"%2\" "
                                      "once: %3")
                           .arg(me, kReply, describeShown()));
        const auto inTheStore = [&] {
            return localStore(
                QStringLiteral(
                    "SELECT t.obligation_status || '|' || (t.latest_message_at = m.timestamp) "
                    "FROM message m JOIN thread t ON t.channel_id = m.channel_id AND "
                    "t.external_id = m.thread_id WHERE json_extract(m.metadata, "
                    "'$.message_id') = ?1"),
                {messageId});
        };
        JOURNEY_VERIFY(localCopies(messageId) == 1,
                       QStringLiteral("the local store holds %1 copies of the reply")
                           .arg(localCopies(messageId)));
        JOURNEY_VERIFY(inTheStore() == QStringList{QStringLiteral("awaiting_them|1")},
                       QStringLiteral("the reply's conversation in the local store: %1 (its "
                                      "obligation | the reply is its newest)")
                           .arg(inTheStore().join(u',')));
        const qsizetype mark = logMark();
        const auto polled = journey_.cloud().pollNow(QStringLiteral("email"));
        JOURNEY_VERIFY(polled && *polled > 0,
                       polled ? QStringLiteral("no device heard the poll") : polled.error());
        JOURNEY_VERIFY(waitUntil(
                           [&] {
                               return logLineSince(mark, QStringLiteral("Requested coalesced "
                                                                        "sync for channel")) &&
                                      queueIsIdle();
                           },
                           kReachesTheProviderMs),
                       QStringLiteral("the mailbox does not sync again"));
        JOURNEY_VERIFY(
            showsTheReplyOnce(),
            QStringLiteral("after another sync the conversation shows: %1").arg(describeShown()));
        JOURNEY_VERIFY(localCopies(messageId) == 1,
                       QStringLiteral("after another sync the local store holds %1 copies of "
                                      "the reply")
                           .arg(localCopies(messageId)));
        const QList<QJsonObject> sentNow = providerMessages(providerState(), "SENT");
        JOURNEY_VERIFY(std::ranges::count_if(
                           sentNow,
                           [](const QJsonObject& m) {
                               return textOfParts(m.value(QStringLiteral("payload")).toObject())
                                   .contains(kReply);
                           }) == 1,
                       QStringLiteral("the provider's Sent holds the reply more than once"));
        JOURNEY_VERIFY(header(sent, QStringLiteral("Subject")).startsWith(QStringLiteral("Re:")),
                       QStringLiteral("the reply's subject is \"%1\"")
                           .arg(header(sent, QStringLiteral("Subject"))));
        JOURNEY_VERIFY(header(sent, QStringLiteral("References"))
                           .contains(header(sent, QStringLiteral("In-Reply-To"))),
                       QStringLiteral("the reply's References (%1) leave out In-Reply-To (%2)")
                           .arg(header(sent, QStringLiteral("References")),
                                header(sent, QStringLiteral("In-Reply-To"))));
        // From the mailbox's own address, the one the composer's From names, under the name
        // the person gave at sign-up.
        const QString from = QStringLiteral("Ravi Sundaram <") + journey_.cloud().account() + u'>';
        JOURNEY_VERIFY(header(sent, QStringLiteral("From")) == from,
                       QStringLiteral("the reply went out from \"%1\", not from \"%2\"")
                           .arg(header(sent, QStringLiteral("From")), from));
    }

    // A message in KOI8-R, its subject and sender's name raw encoded words: the inbox search
    // finds it by a word of its subject, the conversation shows the subject as text, and the reply
    // sent from it quotes its text.
    void repliesToAMessageInAnOlderCharacterSet() {
        QString why;
        openTheLegacyMessage();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.reply")), &why), why);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(body != nullptr, QStringLiteral("the conversation offers no reply"));
        JOURNEY_VERIFY(typeInto(body, kLegacyReply, &why), why);
        QQuickItem* send = findItem(QStringLiteral("inlineReply.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        const qint64 sentAfterMs = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(click(send, &why), why);
        QJsonObject sent;
        sentSaying(kLegacyReply, sentAfterMs, sent);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString sentText = textOfParts(sent.value(QStringLiteral("payload")).toObject());
        JOURNEY_VERIFY(
            sentText.contains(kLegacyQuoted),
            QStringLiteral("the reply quotes no \"%1\": %2").arg(kLegacyQuoted, sentText));
        leaveTheSearch();
    }

    // The same message answered with Ctrl+R: the reply's To names the sender by her name, as
    // a reader decodes it, and by the address she wrote from; the name in the composer is text.
    void aShortcutReplyNamesTheSenderInItsTo() {
        QString why;
        openTheLegacyMessage();
        if (QTest::currentTestFailed()) {
            return;
        }
        // The sender as the provider holds her: a From of encoded words in KOI8-R.
        QString senderAddress;
        const QStringList froms =
            readColumn(providerState(),
                       QStringLiteral("SELECT json_extract(h.value, '$.value') FROM message m, "
                                      "json_each(json_extract(m.doc, '$.payload.headers')) h WHERE "
                                      "lower(json_extract(h.value, '$.name')) = 'from' AND "
                                      "json_extract(h.value, '$.value') LIKE '%=?KOI8-R?%'"),
                       {});
        for (const QString& raw : froms) {
            const QStringList from = readMailboxes(raw);
            if (from.size() == 1 && from.front().startsWith(kLegacySender + QStringLiteral(" <"))) {
                senderAddress = from.front();
            }
        }
        JOURNEY_VERIFY(!senderAddress.isEmpty(),
                       QStringLiteral("the provider holds no message from %1").arg(kLegacySender));
        QQuickItem* subject = findItem(QStringLiteral("thread.header.subject"));
        QTest::keyClick(subject->window(), Qt::Key_R, Qt::ControlModifier);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(body != nullptr, QStringLiteral("Ctrl+R opens no reply"));
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("inlineReply.to"))) == senderAddress,
                     QStringLiteral("the reply's To reads \"%1\", not \"%2\"")
                         .arg(textOf(findItem(QStringLiteral("inlineReply.to"))), senderAddress));
        JOURNEY_VERIFY(typeInto(body, kShortcutReply, &why), why);
        QQuickItem* send = findItem(QStringLiteral("inlineReply.send"));
        JOURNEY_WAIT(send != nullptr && send->isEnabled(), QStringLiteral("Send stays disabled"));
        const qint64 sentAfterMs = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(click(send, &why), why);
        QJsonObject sent;
        sentSaying(kShortcutReply, sentAfterMs, sent);
        if (QTest::currentTestFailed()) {
            return;
        }
        const QString to = header(sent, QStringLiteral("To"));
        JOURNEY_VERIFY(readMailboxes(to) == QStringList{senderAddress},
                       QStringLiteral("the provider's Sent holds a reply to \"%1\", read as "
                                      "\"%2\", not to \"%3\"")
                           .arg(to, readMailboxes(to).join(QStringLiteral(", ")), senderAddress));
        leaveTheSearch();
    }

  private:
    // The inbox search finds the KOI8-R message by a word of its subject (pasted, as a person
    // types another script here), and a click opens its conversation.
    void openTheLegacyMessage() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        QQuickItem* search = waitForItem(QStringLiteral("inbox.search"));
        JOURNEY_VERIFY(search != nullptr, QStringLiteral("the inbox has no search field"));
        // A word in another script, pasted as a person would (the keyboard here types ASCII).
        JOURNEY_VERIFY(click(search, &why), why);
        JOURNEY_WAIT(search->hasActiveFocus(), QStringLiteral("the search field takes no focus"));
        QGuiApplication::clipboard()->setText(kLegacySearch);
        QTest::keyClick(search->window(), Qt::Key_V, Qt::ControlModifier);
        JOURNEY_WAIT(textOf(search) == kLegacySearch,
                     QStringLiteral("pasting \"%1\" into the search gives \"%2\"")
                         .arg(kLegacySearch, textOf(search)));
        QQuickItem* row = nullptr;
        // A conversation is titled by its newest message: once the user answered it, the reply.
        JOURNEY_WAIT((row = inboxRowWhere([](const QString& title) {
                          return title == kLegacySubject ||
                                 title == QStringLiteral("Re: ") + kLegacySubject;
                      })) != nullptr,
                     QStringLiteral("searching for \"%1\" shows no \"%2\"")
                         .arg(kLegacySearch, kLegacySubject));
        JOURNEY_VERIFY(click(row, &why), why);
        JOURNEY_WAIT(
            textOf(findItem(QStringLiteral("thread.header.subject"))).contains(kLegacySubject),
            QStringLiteral("the conversation's subject reads \"%1\"")
                .arg(textOf(findItem(QStringLiteral("thread.header.subject")))));
    }

    // The provider's Sent message saying `text`, sent at or after `afterMs`, into `sent`.
    void sentSaying(const QString& text, qint64 afterMs, QJsonObject& sent) {
        JOURNEY_VERIFY(
            waitUntil(
                [&] {
                    for (const QJsonObject& m : providerMessages(providerState(), "SENT")) {
                        if (m.value(QStringLiteral("internalDate")).toString().toLongLong() >=
                                afterMs &&
                            textOfParts(m.value(QStringLiteral("payload")).toObject())
                                .contains(text)) {
                            sent = m;
                            return true;
                        }
                    }
                    return false;
                },
                kReachesTheProviderMs),
            QStringLiteral("the provider's Sent holds no reply saying \"%1\"").arg(text));
    }

    // The inbox lists every conversation again for the steps after this one.
    void leaveTheSearch() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        if (!textOf(waitForItem(QStringLiteral("inbox.search"))).isEmpty()) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.search.clear")), &why), why);
        }
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("inbox.search"))).isEmpty(),
                     QStringLiteral("the inbox search stays \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("inbox.search")))));
    }

  private slots:
    // Another conversation answered with Schedule → "Pick date & time…", the clock set to the
    // first whole minute at least five minutes away: the reply waits in the Outbox, then the
    // provider's Sent holds it once the application's clock reaches its time, and the Outbox lets
    // it go.
    void aScheduledReplyWaitsInTheOutboxAndGoesAtItsTime() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        QQuickItem* row = nullptr;
        JOURNEY_WAIT((row = inboxRowWhere([this](const QString& title) {
                          // A person's conversation, not a newsletter or an invitation.
                          return title != repliedTitle_ && !title.contains(QStringLiteral(" #")) &&
                                 !title.startsWith(QStringLiteral("Invitation"));
                      })) != nullptr,
                     QStringLiteral("the inbox shows no other conversation to answer"));
        const QString title = row->property("title").toString();
        JOURNEY_VERIFY(click(row, &why), why);
        const bool opened = waitUntil(
            [&] {
                return textOf(findItem(QStringLiteral("thread.header.subject"))).contains(title);
            },
            kFirstSyncTimeoutMs);
        JOURNEY_VERIFY(opened, QStringLiteral("the conversation does not open"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.reply")), &why), why);
        QQuickItem* body = waitForItem(QStringLiteral("inlineReply.body"));
        JOURNEY_VERIFY(typeInto(body, kScheduledReply, &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inlineReply.schedule")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("schedule.pick")), &why), why);
        QQuickItem* clock = waitForItem(QStringLiteral("schedule.date"));
        JOURNEY_VERIFY(clock != nullptr, QStringLiteral("Pick date & time shows no clock"));
        // The first whole minute at least five minutes away: its day clicked, its hour and
        // minute wheels dragged. Setting the clock takes a drag per two rows, each waited on
        // until the wheel settles, which a loaded machine slows: the time must still be ahead
        // once it is set (the clock holds no earlier time than now), so it is far enough ahead
        // for any of that. The application's present is then moved on to it.
        QDateTime at = QDateTime::currentDateTime().addSecs(300);
        at = at.addSecs(60 - at.time().second());
        at.setTime(QTime(at.time().hour(), at.time().minute()));
        setClock(clock, at);
        if (QTest::currentTestFailed()) {
            return;
        }
        QQuickItem* confirm = findItem(QStringLiteral("schedule.confirm"));
        JOURNEY_WAIT(confirm != nullptr && confirm->isEnabled(),
                     QStringLiteral("Schedule stays disabled for %1").arg(at.toString()));
        const qint64 scheduledAt = QDateTime::currentMSecsSinceEpoch();
        JOURNEY_VERIFY(click(confirm, &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("inlineReply.body")) == nullptr,
                     QStringLiteral("the reply stays open after Schedule"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.outbox")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("outbox.screen")) != nullptr,
                     QStringLiteral("Outbox in the sidebar shows no Outbox"));
        const auto waiting = [&title] {
            for (QQuickItem* entry : findItemsStartingWith(QStringLiteral("outbox.scheduled."))) {
                if (textsShown(entry).join(u' ').contains(title)) {
                    return true;
                }
            }
            return false;
        };
        JOURNEY_WAIT(waiting(),
                     QStringLiteral("the Outbox does not list the reply to \"%1\"").arg(title));
        JOURNEY_VERIFY(!sentReply(providerState(), title, scheduledAt),
                       QStringLiteral("the scheduled reply went at once"));
        // The application's present moves on to the reply's time (as a machine's clock has when
        // it wakes then), rather than the journey waiting for it: until then it has not gone.
        const qint64 reachedAt = QDateTime::currentMSecsSinceEpoch();
        moveAppWallClockForward(static_cast<double>(at.toMSecsSinceEpoch() - reachedAt) / 1000.0);
        std::optional<QJsonObject> sent;
        JOURNEY_VERIFY(waitUntil(
                           [&] {
                               sent = sentReply(providerState(), title, scheduledAt);
                               return sent.has_value();
                           },
                           kReachesTheProviderMs),
                       QStringLiteral("the provider's Sent holds no scheduled reply to \"%1\" "
                                      "after its time (%2)")
                           .arg(title, at.toString()));
        const QDateTime arrived = QDateTime::fromMSecsSinceEpoch(
            sent->value(QStringLiteral("internalDate")).toString().toLongLong());
        JOURNEY_VERIFY(arrived.toMSecsSinceEpoch() >= reachedAt,
                       QStringLiteral("the reply scheduled for %1 went at %2, before the "
                                      "application's clock reached it")
                           .arg(at.toString(), arrived.toString()));
        JOURNEY_WAIT(!waiting(), QStringLiteral("the Outbox still lists the reply it sent"));
    }

    // A new message to the account's own address: it comes back into the inbox as new mail at
    // the next refresh. Written just before its notification is awaited: a notification shows
    // for a few seconds only, and one that came during an earlier step's wait would be gone.
    void writesANoteToOneself() {
        // Mail that the mailbox's first sync brings in is not new to the person: the note is
        // written once the sidebar's status line says that everything has synced.
        QString why;
        JOURNEY_VERIFY(waitUntilTheStatusLineSaysSynced(&why), why);
        sendNoteToOneself(kNote);
        noteSent_ = !QTest::currentTestFailed();
    }

    // New mail arrives with a notification; clicking it opens that conversation.
    void aNewMessagesNotificationOpensItsConversation() {
        if (!noteSent_) {
            QSKIP("needs the note to oneself: see writesANoteToOneself");
        }
        // New mail is told of once the notifier has taken its baseline of what was unread at
        // the start (a little after the first sync); mail fetched before counts as known.
        JOURNEY_WAIT(logLineSince(0, QStringLiteral("[MessageNotifier] armed")).has_value(),
                     QStringLiteral("the new-mail notifier never took its baseline"));
        // The note is in the provider's inbox by now: the next poll brings it.
        newMailNow({});
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(serveUntil([this] { return opened_.has_value(); }),
                       QStringLiteral("no notification of the note \"%1\"; shown: ").arg(kNote) +
                           shownNotifications());
        JOURNEY_WAIT(
            journey_.isWindowShown(kMain) &&
                textOf(findItem(QStringLiteral("thread.header.subject"))).contains(*opened_),
            QStringLiteral("clicking the notification of \"%1\" opens \"%2\"")
                .arg(*opened_, textOf(findItem(QStringLiteral("thread.header.subject")))));
    }

    // The reply typed into another one's field reaches the provider's Sent.
    void aQuickReplyFromANotificationIsSent() {
        if (!noteSent_) {
            QSKIP("needs the note to oneself: see writesANoteToOneself");
        }
        newMailNow();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(serveUntil([this] { return quickReply_.has_value(); }),
                       QStringLiteral("no notification of new mail from someone else; shown: ") +
                           shownNotifications());
        JOURNEY_VERIFY(
            serveUntil(
                [this] {
                    return sentReply(providerState(), quickReply_->subject, quickReply_->at)
                        .has_value();
                },
                kReachesTheProviderMs),
            QStringLiteral("the provider's Sent holds no reply to \"%1\" from the notification")
                .arg(quickReply_->subject));
        quickReplySent_ = true;
    }

    // A quick reply that could not be queued announces "Reply not sent"; clicking that opens
    // the conversation with the text in its composer.
    void aFailedQuickReplyKeepsItsTextForTheComposer() {
        if (!quickReplySent_) {
            QSKIP("needs the quick reply: see aQuickReplyFromANotificationIsSent");
        }
        // The next arrival brings it.
        newMailNow();
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(serveUntil([this] { return blankReply_.has_value(); }),
                       QStringLiteral("no notification of a third new message; shown: ") +
                           shownNotifications());
        std::optional<NotificationService::Shown> notSent;
        JOURNEY_VERIFY(serveUntil(
                           [&] {
                               notSent =
                                   notifications_->find([](const NotificationService::Shown& n) {
                                       return n.summary == kReplyNotSent;
                                   });
                               return notSent.has_value();
                           },
                           60000),
                       QStringLiteral("the refused reply to \"%1\" is not announced; shown: ")
                               .arg(blankReply_->subject) +
                           shownNotifications());
        JOURNEY_VERIFY(!sentReply(providerState(), blankReply_->subject, blankReply_->at),
                       QStringLiteral("a reply of spaces reached the provider"));
        notifications_->invoke(notSent->id, QStringLiteral("default"));
        // The toast shows for a few seconds, while the conversation opens.
        bool restoredToast = false;
        QQuickItem* body = nullptr;
        JOURNEY_WAIT(
            [&] {
                restoredToast = restoredToast || isTextShown(kDraftRestored);
                body = findItem(QStringLiteral("inlineReply.body"));
                return journey_.isWindowShown(kMain) &&
                       textOf(findItem(QStringLiteral("thread.header.subject")))
                           .contains(blankReply_->subject) &&
                       body != nullptr;
            }(),
            QStringLiteral("clicking \"%1\" opens \"%2\" %3 a composer")
                .arg(kReplyNotSent, textOf(findItem(QStringLiteral("thread.header.subject"))),
                     body != nullptr ? QStringLiteral("with") : QStringLiteral("without")));
        JOURNEY_VERIFY(textOf(body) == kBlankReply,
                       QStringLiteral("the composer holds \"%1\", not the %2 spaces typed")
                           .arg(textOf(body))
                           .arg(kBlankReply.size()));
        JOURNEY_VERIFY(restoredToast || isTextShown(kDraftRestored),
                       QStringLiteral("no \"%1\" toast").arg(kDraftRestored));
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
