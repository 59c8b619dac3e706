// The inline reply panel over fakes: the prefill of each mode (the forward block to the byte),
// address parsing and the checks before sending, the sending account and its warning, the
// schedule presets in a zone with clock changes, and the streamed draft on a scripted stream.

#include <QJsonArray>
#include <QTest>
#include <memory>

#include "compose/inline/inline_reply_controller.hpp"
#include "compose/inline/inline_reply_testutil.hpp"
#include "messages/reply_parts.hpp"
#include "ui/date_formats.hpp"

using namespace corvanta::desktop;

namespace {

// The clock of all the fixtures, in seconds since 1970. Tests write times as offsets from it: +
// 7200 is two hours on, - 1 is just past and has to be refused by the schedule panel.
constexpr double kInlineReplyNow = 1'800'000'000.0;
// Shown when a run ends with an error that the panel did not cause itself, whether or not a piece
// had arrived. What had been streamed stays in the body.
const QString kFailedDraft =
    QStringLiteral("Couldn\u2019t finish the draft. You can keep editing what was generated.");
// Shown when a run did end with a text, but nothing in it can serve as a reply: it was empty, or
// only wrote back the request or the conversation. The body then returns to its seed.
const QString kNoDraft = QStringLiteral(
    "Couldn\u2019t write a draft for this conversation. You can write the reply "
    "yourself.");

QUuid inlineUuid(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')));
}

Channel channel(int n, const QString& name, const QString& capability = "email") {
    Channel c;
    c.id = inlineUuid(n);
    c.name = name;
    c.capability = capability;
    c.enabled = true;
    return c;
}

AnyCodable list(const QStringList& items) {
    return AnyCodable(QJsonArray::fromStringList(items));
}

// A message that reached the first account an hour before the fixed clock. Its message id and
// thread id come back in the sending tests as `inReplyTo` and `threadId`. It has a preview but no
// `data`, so a test that needs a body sets one or lets the store answer with one.
Message original(const QString& title = "Plans") {
    Message m;
    m.id = inlineUuid(500);
    m.channelId = inlineUuid(1);
    m.sender = QStringLiteral("Ann Lee <ann@example.com>");
    m.title = title;
    m.preview = QStringLiteral("preview text");
    m.timestamp = Instant{kInlineReplyNow - 3600};
    m.metadata = AnyMap{{"to", list({"me@work.com", "Bob <bob@example.com>"})},
                        {"message_id", AnyCodable(QJsonValue("<m1@example.com>"))},
                        {"thread_id", AnyCodable(QJsonValue("T-1"))}};
    return m;
}

// One scripted generation: the test hands out tokens and the ending.
struct FakeRun {
    QString conversation;
    std::function<void(const QString&)> token;
    std::function<void(std::expected<QString, QString>)> finished;
    bool cancelled = false;
};

// Fakes and controllers for one test. `channels`, `sent` and `sendFails` are references into the
// fakes, so they must be declared after them, and a test that changes `channels` changes what a
// live controller is told. The callbacks capture `this`: the fixture has to outlive its
// controllers, which is why tests declare it first.
struct Fixture {
    std::shared_ptr<testing::FakeReplyAccount> account = [] {
        auto a = std::make_shared<testing::FakeReplyAccount>();
        // The first account has a name, the second is a bare address at another domain, and the
        // third has the first one's address in capitals. The tests of names, of the threading
        // warning and of letter case each need one of these.
        a->channelList = {channel(1, "Me <me@work.com>"), channel(2, "me@home.org"),
                          channel(3, "ME@WORK.COM")};
        a->ownAddresses = {"me@work.com"};
        return a;
    }();
    std::shared_ptr<testing::FakeReplyMessages> messages = [] {
        auto m = std::make_shared<testing::FakeReplyMessages>();
        // With both switches on, the fake adds a signature and a quote to the body, so "Thanks" is
        // sent as "Thanks\n-- sig\n> quoted".
        m->signs = true;
        m->quotes = true;
        return m;
    }();
    QList<Channel>& channels = account->channelList;
    QStringList toasts;
    QList<MessageDraft>& sent = messages->sent;
    std::optional<MessageServiceError>& sendFails = messages->sendFails;
    int closed = 0;
    QList<std::shared_ptr<FakeRun>> runs;

    // Each call gives a new set of callbacks over the same fakes, so several controllers in one
    // test share the toasts, the runs and the list of sent drafts.
    InlineReplyController::Services services() {
        InlineReplyController::Services s;
        s.account = account;
        s.messages = messages;
        s.showToast = [this](const QString& t) { toasts << t; };
        s.streamDraftReply = [this](const QString& conversation, auto token, auto finished) {
            auto run = std::make_shared<FakeRun>();
            run->conversation = conversation;
            run->token = std::move(token);
            run->finished = std::move(finished);
            runs << run;
            // Cancelling marks the run and does nothing else. No ending is sent from here; the
            // test decides whether a late piece, a text or an error still arrives.
            return [run] { run->cancelled = true; };
        };
        s.now = [] { return Instant{kInlineReplyNow}; };
        s.calendar = [] { return Calendar{QTimeZone("Europe/Berlin"), 2}; };
        return s;
    }

    // Makes the controller but calls neither prefill() nor appear(). A test calls prefill() for
    // the fields alone, or appear() when a draft should be asked for as well. The index chooses
    // the account the conversation belongs to, not one picked later.
    std::unique_ptr<InlineReplyController> make(InlineReplyMode::Kind kind, Message m = original(),
                                                std::optional<QString> initialBody = std::nullopt,
                                                std::optional<QString> conversation = std::nullopt,
                                                int channelIndex = 0) {
        InlineReplyController::Inputs in{{kind, std::move(m)},
                                         channels[channelIndex],
                                         [this] { ++closed; },
                                         std::move(initialBody),
                                         std::move(conversation)};
        return std::make_unique<InlineReplyController>(services(), std::move(in));
    }
};

using Kind = InlineReplyMode::Kind;

}  // namespace

// The tests drive the controller as the view would: appear(), bodyEdited() for each change of the
// text, send(), disappear(). They go from the prefilled fields over sending and scheduling to the
// streamed draft. Between those, free functions that build the request and clean up the model's
// text are tested by themselves, with long tables whose rows name the case they hold.
class InlineReplyTest : public QObject {
    Q_OBJECT

  private slots:
    // `title`, `sender`, `to` and `cc` describe the original message; `recipients`, `ccText`,
    // `subject` and `body` are what the panel should hold afterwards. Forward rows leave `body`
    // empty, since the test looks for the forwarded block there.
    void prefillTable_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QStringList>("to");
        QTest::addColumn<QStringList>("cc");
        QTest::addColumn<QString>("recipients");
        QTest::addColumn<QString>("ccText");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("body");
        const QString ann = "Ann Lee <ann@example.com>";
        const QStringList toMe = {"me@work.com"};
        QTest::newRow("reply keeps Re:")
            << int(Kind::reply) << "Re: Plans" << ann << toMe << QStringList{} << ann << ""
            << "Re: Plans"
            << "seed";
        // The prefix is compared with its letter case: "Re: Plans" stays as it is, while "RE:
        // Plans" does not count as prefixed and becomes "Re: RE: Plans".
        QTest::newRow("RE: is not Re:")
            << int(Kind::reply) << "RE: Plans" << ann << toMe << QStringList{} << ann << ""
            << "Re: RE: Plans"
            << "seed";
        // Without a title the prefix stands alone and keeps its trailing space.
        QTest::newRow("empty title")
            << int(Kind::reply) << "" << ann << toMe << QStringList{} << ann << ""
            << "Re: "
            << "seed";
        QTest::newRow("own message: its To minus me")
            << int(Kind::reply) << "Plans"
            << "Me <ME@work.com>" << QStringList{"me@work.com", "bob@example.com"} << QStringList{}
            << "bob@example.com"
            << ""
            << "Re: Plans"
            << "seed";
        // The sender goes to To. The others are collected into Cc, first from the original's To
        // without the own address, then from its Cc, with names and capitals as they were written.
        QTest::newRow("reply all: Cc in display form")
            << int(Kind::replyAll) << "Plans" << ann
            << QStringList{"me@work.com", "Bob <bob@example.com>"}
            << QStringList{"Cy <CY@example.com>"} << ann
            << "Bob <bob@example.com>, Cy <CY@example.com>"
            << "Re: Plans"
            << "seed";
        QTest::newRow("reply all: every candidate already in To")
            << int(Kind::replyAll) << "Plans" << ann << toMe << QStringList{"ANN@example.com"}
            << ann << ""
            << "Re: Plans"
            << "seed";
        // The sender's name as a reader found it: decoded, quoted when it needs it, left out
        // when an address other than the one replied to stands in the header.
        QTest::newRow("encoded sender name decoded")
            << int(Kind::reply) << "Plans"
            << "=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia.dubois@example.com>" << toMe
            << QStringList{} << QString::fromUtf8("Ольга Смирнова <sofia.dubois@example.com>") << ""
            << "Re: Plans"
            << "seed";
        // The quotes have to survive, because without them the comma would split the name into two
        // recipients, "Smith" and "John <...>".
        QTest::newRow("name with a comma stays one mailbox")
            << int(Kind::reply) << "Plans"
            << "\"Smith, John\" <john.smith@example.org>" << toMe << QStringList{}
            << "\"Smith, John\" <john.smith@example.org>"
            << ""
            << "Re: Plans"
            << "seed";
        // The header holds two addresses in angle brackets. The reply goes to the first, and the
        // name is dropped so that it does not vouch for an address the header leaves in doubt.
        QTest::newRow("two angle-addrs: the one a reader finds")
            << int(Kind::reply) << "Plans"
            << "Amara Zimmermann <amara@example.org> <attacker8@evil.test>" << toMe << QStringList{}
            << "amara@example.org"
            << ""
            << "Re: Plans"
            << "seed";
        // Decoding turns the name into "Doe, Jane", which now holds a comma, so quotes have to be
        // added that the original header did not have. Left bare, it would read as two recipients.
        QTest::newRow("reply all: an encoded name in To decoded and quoted")
            << int(Kind::replyAll) << "Plans" << ann
            << QStringList{"me@work.com", "=?UTF-8?Q?Doe,_Jane?= <jane@example.com>"}
            << QStringList{} << ann << "\"Doe, Jane\" <jane@example.com>"
            << "Re: Plans"
            << "seed";
        QTest::newRow("forward keeps Fwd:")
            << int(Kind::forward) << "Fwd: Plans" << ann << toMe << QStringList{} << ""
            << ""
            << "Fwd: Plans"
            << "";
        // As with replies, only the exact "Fwd:" counts as already present; "FWD: Plans" gets a
        // second prefix.
        QTest::newRow("FWD: is not Fwd:")
            << int(Kind::forward) << "FWD: Plans" << ann << toMe << QStringList{} << ""
            << ""
            << "Fwd: FWD: Plans"
            << "";
    }
    void prefillTable() {
        QFETCH(int, kind);
        QFETCH(QString, title);
        QFETCH(QString, sender);
        QFETCH(QStringList, to);
        QFETCH(QStringList, cc);
        QFETCH(QString, recipients);
        QFETCH(QString, ccText);
        QFETCH(QString, subject);
        QFETCH(QString, body);
        Fixture f;
        Message m = original(title);
        m.sender = sender;
        // Replaces the metadata that original() gave, so these rows have no message id or thread
        // id; the prefill does not depend on them.
        m.metadata = AnyMap{{"to", list(to)}, {"cc", list(cc)}};
        auto c = f.make(Kind(kind), m, QStringLiteral("seed"));
        c->prefill();
        QCOMPARE(c->recipients(), recipients);
        QCOMPARE(c->ccRecipients(), ccText);
        // The Cc and Bcc rows open by themselves exactly when the prefill put something into Cc;
        // otherwise a reply to all could go to people the person does not see.
        QCOMPARE(c->showCcBcc(), !ccText.isEmpty());
        QCOMPARE(c->subject(), subject);
        if (Kind(kind) != Kind::forward) {
            QCOMPARE(c->bodyText(), body);
        } else {
            // The seed is not used; the forwarded block is.
            QVERIFY(c->bodyText().startsWith("\n\n---------- Forwarded message ---------\n"));
        }
    }

    void forwardBlockByteExact() {
        Message m = original("Plans");
        // The body holds both a plain text and an HTML form. The block expects the plain text,
        // with its line break kept, and nothing of the HTML.
        m.data = QStringLiteral(R"({"text":"Line one\nLine two","html":"<p>x</p>"})");
        // The expected date is made with the same formatter, so the comparison to the byte does
        // not depend on the locale or zone of the machine.
        const QString date = formatDate(DateText::mediumDateShortTime, m.timestamp);
        QCOMPARE(forwardedMessageText(m),
                 "\n\n---------- Forwarded message ---------\n"
                 "From: Ann Lee <ann@example.com>\nDate: " +
                     date +
                     "\nSubject: Plans\nTo: me@work.com, Bob <bob@example.com>\n\n"
                     "Line one\nLine two");
        // Encoded names are shown decoded in the block and in the reply's attribution.
        Message encoded = m;
        encoded.sender = QStringLiteral("=?KOI8-R?B?78zYx8Eg883J0s7P18E=?= <sofia@example.com>");
        // Here "to" is one string with two mailboxes and not a list. Both names are decoded, and
        // the comma inside the quoted "Doe, J" does not split that mailbox.
        encoded.metadata = AnyMap{
            {"to",
             AnyCodable(QJsonValue(QStringLiteral(
                 "=?ISO-8859-1?Q?Ren=E9e?= <renee@example.fr>, \"Doe, J\" <j@example.org>")))}};
        QCOMPARE(forwardedMessageText(encoded),
                 QString::fromUtf8("\n\n---------- Forwarded message ---------\n"
                                   "From: Ольга Смирнова <sofia@example.com>\nDate: ") +
                     date +
                     QString::fromUtf8("\nSubject: Plans\nTo: Renée <renee@example.fr>, "
                                       "\"Doe, J\" <j@example.org>\n\nLine one\nLine two"));
        QCOMPARE(replyAttribution(encoded),
                 "On " + date + QString::fromUtf8(", Ольга Смирнова <sofia@example.com> wrote:"));
        // No "to" and an empty sender: "To: " then the line break, "Unknown" after "From: ",
        // and the preview without a readable body.
        m.metadata = AnyMap{};
        m.sender = QStringLiteral("  ");
        m.data = QStringLiteral("not json");
        QCOMPARE(forwardedMessageText(m),
                 "\n\n---------- Forwarded message ---------\nFrom: Unknown\nDate: " + date +
                     "\nSubject: Plans\nTo: \n\npreview text");

        // The panel reads the completed message, not the bodiless one it was given.
        Fixture f;
        auto c = f.make(Kind::forward);
        Message stored = original();
        stored.data = QStringLiteral(R"({"text":"stored body"})");
        f.messages->stored = stored;
        // The controller is given a message without a body while the store holds the same one with
        // "stored body". The block has to end with the stored text and not with the preview.
        InlineReplyController fwd(f.services(),
                                  {{Kind::forward, original()}, f.channels[0], {}, "x", {}});
        fwd.prefill();
        QVERIFY(fwd.bodyText().endsWith("\n\nstored body"));
        QCOMPARE(fwd.recipients(), QString());
    }

    // A forward does not wait for the original's stored body: the subject is there at once, the
    // quoted body once the store answers, unless the user typed into the body meanwhile.
    void forwardedBodyArrivesFromTheStore() {
        Message stored = original();
        stored.data = QStringLiteral(R"({"text":"stored body"})");
        for (const bool typed : {false, true}) {
            Fixture f;
            // A started promise without a result stands for a store that has not answered yet. The
            // prefill must return all the same, with the subject set and the body still empty.
            f.messages->heldBody = std::make_shared<QPromise<Message>>();
            f.messages->heldBody->start();
            InlineReplyController fwd(f.services(),
                                      {{Kind::forward, original()}, f.channels[0], {}, "x", {}});
            fwd.prefill();
            QVERIFY(fwd.subject().startsWith(QStringLiteral("Fwd: ")));
            QCOMPARE(fwd.bodyText(), QString());
            if (typed) {
                fwd.bodyEdited(QStringLiteral("FYI"));
            }
            f.messages->heldBody->addResult(stored);
            f.messages->heldBody->finish();
            // The answer may be handed on through the event loop, so pending events run before the
            // body is read. In the typed case this also gives a late answer its chance to
            // overwrite "FYI", which it must not do.
            QCoreApplication::processEvents();
            if (typed) {
                QCOMPARE(fwd.bodyText(), QStringLiteral("FYI"));
            } else {
                QVERIFY(fwd.bodyText().endsWith("\n\nstored body"));
            }
        }
    }

    // One bad address is enough to stop the whole message: nothing is sent, the panel stays open
    // and the body is kept. The toast lists the bad entries in the order To, Cc, Bcc.
    void invalidAddressesListedInFieldOrder() {
        Fixture f;
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("Hi");
        // Three recipients, split at the comma outside quotes and at the semicolon. The first two
        // are valid. In the third the address is "bad"; the valid looking one is only part of the
        // quoted name and must not save it.
        c->setRecipients("ok@x.com, \"Lee, Ann\" <ann@x.com>; \"<ann@x.com>\" <bad>");
        c->setCcRecipients("bad");
        c->setBccRecipients("evil@x.com\r\nBcc: all@x.com, ok2@x.com");
        c->send();
        // A quoted name with a comma is one recipient; the address checked is the one sent to,
        // never one inside a name.
        QCOMPARE(f.toasts,
                 QStringList{"\u26A0\uFE0F Invalid email address: \"<ann@x.com>\" <bad>, bad, "
                             "evil@x.com\r\nBcc: all@x.com"});
        QVERIFY(f.sent.isEmpty());
        QCOMPARE(f.closed, 0);
        QCOMPARE(c->bodyText(), QString("Hi"));
    }

    void sendBuildsTheDraft() {
        Fixture f;
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("Thanks");
        c->setSubject("Re: a\r\nBcc: x@y.com");
        c->send();
        QCOMPARE(f.sent.size(), 1);
        const MessageDraft& d = f.sent[0];
        QCOMPARE(d.channelId, inlineUuid(1));
        QCOMPARE(d.recipients, QStringList{"Ann Lee <ann@example.com>"});
        QCOMPARE(d.subject, QString("Re: a  Bcc: x@y.com"));
        // The signature stands above the quote.
        QCOMPARE(d.body, QString("Thanks\n-- sig\n> quoted"));
        QVERIFY(!d.isHtml);
        QVERIFY(!d.scheduledFor);
        // The draft leaves from the account the message arrived on, so the provider's thread id
        // can be used and the intent says that the provider's threading is required.
        QCOMPARE(d.metadata.value("threadId").value().toString(), QString("T-1"));
        QCOMPARE(d.metadata.value("threadingIntent").value().toString(),
                 QString("providerRequired"));
        // The draft is already in the list when send() returns, but the panel may close only once
        // the event loop has run, so this check waits.
        QTRY_COMPARE(f.closed, 1);
        QCOMPARE(f.toasts, QStringList{"Sending message..."});
    }

    // The quote still being read: nothing is queued yet, and a second press queues nothing
    // more; the draft goes once with the quote.
    void sendWaitsForTheQuote() {
        Fixture f;
        // The quote is held back after send() has been pressed. Until it arrives there is nothing
        // complete to queue, and the panel must stay open.
        f.messages->heldQuote = std::make_shared<QPromise<MessageDraft>>();
        f.messages->heldQuote->start();
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("Thanks");
        c->send();
        // The second press falls into the time when the first is still waiting. If it started a
        // send of its own, the conversation would get the same reply twice, and the count below
        // would be 2.
        c->send();
        QCoreApplication::processEvents();
        QVERIFY(f.sent.isEmpty());
        QCOMPARE(f.closed, 0);
        // The held answer is a whole draft, with signature and quote already in its body, and that
        // body has to be queued unchanged.
        MessageDraft quoted;
        quoted.channelId = inlineUuid(1);
        quoted.body = QStringLiteral("Thanks\n-- sig\n> quoted");
        f.messages->heldQuote->addResult(quoted);
        f.messages->heldQuote->finish();
        QTRY_COMPARE(f.closed, 1);
        QCOMPARE(f.sent.size(), 1);
        QCOMPARE(f.sent[0].body, quoted.body);
    }

    void sendOutcomes() {
        // Scheduled: its own toast; failed: the error and the panel stays with its text.
        Fixture f;
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("Later");
        c->sendAt(kInlineReplyNow + 7200);
        QTRY_COMPARE(f.closed, 1);
        QCOMPARE(f.sent[0].scheduledFor, Instant{kInlineReplyNow + 7200});
        QCOMPARE(f.toasts.last(), QString("Message scheduled."));

        // From here on the fake refuses each draft. The close count stays at 1 from the scheduled
        // send, and the text stays in the panel so that the person loses nothing.
        f.sendFails = MessageServiceError::noChannel();
        c->send();
        QTRY_COMPARE(f.toasts.last(), QString("\u26A0\uFE0F No channel found"));
        QCOMPARE(f.closed, 1);
        QCOMPARE(c->bodyText(), QString("Later"));
        // A failed send can be tried again.
        f.sendFails.reset();
        // The failure must also release whatever blocks a second press, or this send would do
        // nothing. The same controller can be used again after it asked to close, because the
        // callback here only counts.
        c->send();
        QTRY_COMPARE(f.closed, 2);
    }

    void anotherAccountSendsWithoutProviderThreading() {
        Fixture f;
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("Hi");
        // The second account is at home.org while the thread lives at work.com. The thread id of
        // one provider means nothing to the other, so it is left out of the draft; `inReplyTo`
        // remains, and the intent says that only the headers carry the thread.
        c->selectChannel(inlineUuid(2).toString());
        QCOMPARE(c->threadingWarning(),
                 QString("This thread arrived on @work.com; sending from @home.org won't keep "
                         "it threaded there."));
        c->send();
        QCOMPARE(f.sent[0].channelId, inlineUuid(2));
        QVERIFY(!f.sent[0].metadata.contains("threadId"));
        QCOMPARE(f.sent[0].metadata.value("threadingIntent").value().toString(),
                 QString("headersOnly"));
        QCOMPARE(f.sent[0].metadata.value("inReplyTo").value().toString(),
                 QString("<m1@example.com>"));
    }

    void warningsAndAccountFallback() {
        Fixture f;
        auto c = f.make(Kind::reply);
        // The same domain in other letter case: no warning; back to the own account: none.
        c->selectChannel(inlineUuid(3).toString());
        QCOMPARE(c->threadingWarning(), std::nullopt);
        c->selectChannel(inlineUuid(2).toString());
        QVERIFY(c->threadingWarning());
        c->selectChannel(inlineUuid(1).toString());
        QCOMPARE(c->threadingWarning(), std::nullopt);
        // A picked account that disappears falls back to the conversation's.
        c->selectChannel(inlineUuid(2).toString());
        // Removes the picked account from the list the fake account hands out. The selection is
        // worked out when it is read, so without any notice to the controller it now gives the
        // conversation's own account.
        f.channels.removeAt(1);
        QCOMPARE(c->selectedChannel()->id, inlineUuid(1));
        // The offered accounts: enabled mail ones, the conversation's first when missing.
        f.channels = {channel(9, "x@y.com"), channel(8, "cal", "calendar")};
        f.channels[0].enabled = true;
        QList<QUuid> offered;
        for (const Channel& ch : c->availableChannels()) {
            offered << ch.id;
        }
        QCOMPARE(offered, (QList<QUuid>{inlineUuid(1), inlineUuid(9)}));
    }

    // The tint lookup may store an automatic tint: it runs when the panel appears and when the
    // channels change, never while the options are read.
    void tintsAreLookedUpOutsideReads() {
        Fixture f;
        f.account->tint = QColor(Qt::red);
        // A reference to the fake's counter, so each comparison below reads the present number of
        // lookups.
        const int& lookups = f.account->tintLookups;
        InlineReplyController c(f.services(),
                                {{Kind::reply, original()}, f.channels[0], {}, {}, {}});
        // Before the panel has appeared the options can be read, but the tint is transparent.
        // Reading them did not look one up.
        QCOMPARE(c.channelOptions()[0].toMap()["tint"].value<QColor>(), QColor(Qt::transparent));
        QCOMPARE(lookups, 0);
        c.appear();
        QCOMPARE(lookups, 3);
        (void)c.channelOptions();
        (void)c.channelOptions();
        QCOMPARE(lookups, 3);
        QCOMPARE(c.channelOptions()[1].toMap()["tint"].value<QColor>(), QColor(Qt::red));
        f.channels.append(channel(5, "new@x.com"));
        c.channelsUpdated();
        // A change of the list looks up all its accounts again and not just the new one: 3 from
        // appearing and 4 now make 7.
        QCOMPARE(lookups, 7);
    }

    void canSendAndClosing() {
        Fixture f;
        f.channels.append(channel(4, "Chat", "messaging"));
        // Mail: To and a non-blank body; another kind: the body alone, no address check.
        auto mail = f.make(Kind::reply);
        mail->prefill();
        // Only spaces, a line break and a tab: the body counts as blank, so Send is off, send()
        // itself refuses too, and closing has nothing to ask about.
        mail->bodyEdited(" \n\t");
        QVERIFY(!mail->canSend());
        mail->send();
        QVERIFY(f.sent.isEmpty());
        // A blank reply closes at once.
        mail->requestClose();
        QCOMPARE(f.closed, 1);
        QVERIFY(!mail->showDiscardAlert());

        auto chat = f.make(Kind::reply, original(), std::nullopt, std::nullopt, 3);
        chat->bodyEdited("hello");
        QVERIFY(!chat->isEmailChannel());
        QVERIFY(chat->canSend());
        // The chat account does not use the address fields, so a text in To that is no address
        // must not stop the message.
        chat->setRecipients("not an address");
        chat->send();
        QCOMPARE(f.sent.size(), 1);

        // A forward: Send waits for To, and closing asks first (the body holds the block).
        auto fwd = f.make(Kind::forward);
        fwd->prefill();
        QVERIFY(!fwd->canSend());
        fwd->requestClose();
        QVERIFY(fwd->showDiscardAlert());
        // Two closings so far: the blank mail reply and the chat message. The second may arrive
        // through the event loop, hence the wait. The open forward has not closed, since it is
        // still asking; its discard() makes 3.
        QTRY_COMPARE(f.closed, 2);  // the chat send closed
        fwd->discard();
        QCOMPARE(f.closed, 3);

        // Hiding Cc/Bcc keeps their texts.
        auto all = f.make(Kind::replyAll);
        all->toggleCcBcc();
        all->setCcRecipients("c@x.com");
        all->toggleCcBcc();
        QVERIFY(!all->showCcBcc());
        QCOMPARE(all->ccRecipients(), QString("c@x.com"));
    }

    void schedulePresetsInBerlin_data() {
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<QList<QDateTime>>("dates");
        const QTimeZone berlin("Europe/Berlin");
        // Builds a time on the Berlin clock. The four dates of each row follow the order of the
        // labels: later today, tomorrow, this weekend, next week.
        const auto at = [&](int y, int mo, int d, int h, int mi) {
            return QDateTime(QDate(y, mo, d), QTime(h, mi), berlin);
        };
        // A Friday afternoon.
        QTest::newRow("friday") << at(2027, 3, 5, 16, 59)
                                << QList<QDateTime>{at(2027, 3, 5, 19, 59), at(2027, 3, 6, 9, 0),
                                                    at(2027, 3, 6, 9, 0), at(2027, 3, 8, 9, 0)};
        // Saturday after nine: this weekend is the next Saturday.
        QTest::newRow("saturday") << at(2027, 3, 6, 10, 0)
                                  << QList<QDateTime>{at(2027, 3, 6, 13, 0), at(2027, 3, 7, 9, 0),
                                                      at(2027, 3, 13, 9, 0), at(2027, 3, 8, 9, 0)};
        // The evening before the clocks go forward: three real hours, 09:00 summer time.
        QTest::newRow("spring forward")
            << at(2027, 3, 27, 23, 30)
            << QList<QDateTime>{at(2027, 3, 28, 3, 30), at(2027, 3, 28, 9, 0), at(2027, 4, 3, 9, 0),
                                at(2027, 3, 29, 9, 0)};
    }
    void schedulePresetsInBerlin() {
        QFETCH(QDateTime, now);
        QFETCH(QList<QDateTime>, dates);
        const auto presets = scheduleSendPresets(Instant{now.toSecsSinceEpoch() * 1.0},
                                                 Calendar{QTimeZone("Europe/Berlin"), 2});
        QCOMPARE(presets.size(), 4);
        const QStringList labels = {"Later today", "Tomorrow", "This weekend", "Next week"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(presets[i].label, labels[i]);
            // The presets are compared as local times in Berlin, so an error of one hour around
            // the clock change shows up here whatever zone the machine is in.
            QCOMPARE(QDateTime::fromSecsSinceEpoch(qint64(presets[i].date.secondsSince1970),
                                                   QTimeZone("Europe/Berlin")),
                     dates[i]);
        }
    }

    // The panel opens an hour on; Schedule refuses the past and sends at the chosen time, as
    // does a preset.
    void customScheduleStartsAnHourOn() {
        Fixture f;
        auto c = f.make(Kind::reply);
        c->prefill();
        c->bodyEdited("x");
        SchedulePicker& picker = c->schedulePicker();
        const auto at = [](double seconds) {
            return QDateTime::fromMSecsSinceEpoch(qint64(seconds * 1000));
        };
        // An earlier choice far in the future. Opening the panel must throw it away and propose
        // one hour from now, or the person would start from a leftover time.
        picker.setCustomScheduleDate(at(kInlineReplyNow + 99999));
        picker.pickDateAndTime();
        QCOMPARE(picker.customScheduleDate(), at(kInlineReplyNow + 3600));
        QVERIFY(picker.showSchedulePicker());
        picker.setCustomScheduleDate(at(kInlineReplyNow - 1));
        // One second in the past is already too late. Nothing is queued, and the time can be
        // corrected and scheduled again, as the next lines do.
        picker.schedule();  // the past: refused
        QVERIFY(f.sent.isEmpty());
        picker.setCustomScheduleDate(at(kInlineReplyNow + 60));
        picker.schedule();
        QVERIFY(!picker.showSchedulePicker());
        QCOMPARE(f.sent.size(), 1);
        QCOMPARE(f.sent[0].scheduledFor, Instant{kInlineReplyNow + 60});
    }

    // ---- the streamed draft

    void streamAppendsToTheSeedAndTheFinalTextWins() {
        Fixture f;
        // "conv" has no line of the form "name: text", so no message can be set apart and the
        // request takes its plain form: the conversation, then one instruction with the greeting
        // and the sign-off.
        auto c = f.make(Kind::reply, original(), QStringLiteral("Hi"), QStringLiteral("conv"));
        c->appear();
        QCOMPARE(f.runs.size(), 1);
        // The account's name writes to the sender of the message replied to.
        QCOMPARE(f.runs[0]->conversation,
                 QString("conv\n\nWrite Me's reply to Ann Lee's last message. Begin it with \"Hi "
                         "Ann,\" and end it with \"Best,\nMe\"."));
        // Pieces are appended to the seed just as they come: "Hi", " there" and ",\n" give "Hi
        // there,\n". No space is added between them.
        f.runs[0]->token(" there");
        // The view echoes every change back; the echo is not an edit.
        c->bodyEdited(c->bodyText());
        f.runs[0]->token(",\n");
        QCOMPARE(c->bodyText(), QString("Hi there,\n"));
        QVERIFY(c->streamOwnership().modelOwned);
        // The ending brings the whole draft, which replaces the seed and the pieces. Appending it
        // would leave "Hi there," standing above the finished text.
        f.runs[0]->finished(QStringLiteral("Hello there,\n\nSee you then.\n\nBest,\nMe"));
        QCOMPARE(c->bodyText(), QString("Hello there,\n\nSee you then.\n\nBest,\nMe"));
        QVERIFY(!c->isStreaming());
        QVERIFY(f.toasts.isEmpty());
        QCOMPARE(c->draftState(), QString("Draft ready to review"));
        // The view's echo of the draft is not an edit; a change of the person's is.
        c->bodyEdited(c->bodyText());
        QCOMPARE(c->draftState(), QString("Draft ready to review"));
        c->bodyEdited(c->bodyText() + "!");
        QCOMPARE(c->draftState(), QString("You edited the draft"));
        // A second appearance of an idle panel drafts again.
        c->appear();
        // The first run is over, so appearing again starts a second one, even though the person
        // had edited the first draft.
        QCOMPARE(f.runs.size(), 2);
    }

    // `draft` is what the run ends with, `body` is what the panel then shows and `toasts` what it
    // says. "Seed" as the body means that the draft was refused as a whole and the starting text
    // came back.
    void aDraftNamingWhatTheConversationDoesNotIsTakenBack_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("toasts");
        QTest::newRow("the right people and the conversation's time")
            << "Hi Ann,\n\nI'll be there: Friday at 12:30 works.\n\nBest,\nMe"
            << "Hi Ann,\n\nI'll be there: Friday at 12:30 works.\n\nBest,\nMe" << QStringList{};
        // John, 3 and Quinn occur nowhere in the conversation; Friday does and is not listed.
        // Greeting and sign-off are wrong too, so nothing is rescued, and the toast names the
        // three in the order of the text.
        QTest::newRow("someone else greeted and signed, a time made up")
            << "Hey John,\n\nSee you at 3 on Friday.\n\nBest, Quinn"
            << "Seed"
            << QStringList{
                   "The draft was removed: it mentioned John, 3, Quinn, which the conversation "
                   "doesn\u2019t."};
        // The greeting and the sign-off are right and the rest stands on its own: only the
        // sentence that makes something up goes.
        QTest::newRow("a sentence with a year made up")
            << "Hi Ann,\n\nIt fits our plans for 2024. See you there!\n\nBest regards,\nMe"
            << "Hi Ann,\n\nSee you there!\n\nBest regards,\nMe" << QStringList{};
        // Both names and the 1 are in a paragraph with nothing else. It goes with its blank line,
        // so the remaining paragraphs close up.
        QTest::newRow("a paragraph that only makes things up")
            << "Hi Ann,\n\nFriday at 12:30 works.\n\nGreta and Hiro will join us at "
               "1.\n\nBest,\nMe"
            << "Hi Ann,\n\nFriday at 12:30 works.\n\nBest,\nMe" << QStringList{};
        // The only sentence of the body is made up. Taking it out would leave a greeting and a
        // sign-off without a message, so the whole draft is refused and the names are reported.
        QTest::newRow("nothing but greeting and sign-off would be left")
            << "Hi Ann,\n\nSee you at 3 with Quinn.\n\nBest,\nMe"
            << "Seed"
            << QStringList{
                   "The draft was removed: it mentioned 3, Quinn, which the conversation "
                   "doesn\u2019t."};
        // The body is right, but Quinn is unknown to the conversation. A wrong name in the
        // sign-off is replaced only when it belongs to someone the conversation knows; a
        // stranger's name makes the draft untrustworthy as a whole.
        QTest::newRow("signed by someone else")
            << "Hi Ann,\n\nFriday at 12:30 works.\n\nBest,\nQuinn"
            << "Seed"
            << QStringList{
                   "The draft was removed: it mentioned Quinn, which the conversation "
                   "doesn\u2019t."};
        // The smallest model sometimes writes the request back into the draft.
        QTest::newRow("the request repeated")
            << "Hi Ann,\n\nFriday at 12:30 works. Write Me's answer to Ann: one or two short "
               "sentences.\n\nBest,\nMe"
            << "Hi Ann,\n\nFriday at 12:30 works.\n\nBest,\nMe" << QStringList{};
        // There is no full stop between "See you then" and the request, so the two form one
        // sentence and go together.
        QTest::newRow("the request run on after the last sentence")
            << "Hi Ann,\n\nFriday at 12:30 works. See you then Write Me's answer to Ann: one or "
               "two short sentences of their own.\n\nBest,\nMe"
            << "Hi Ann,\n\nFriday at 12:30 works.\n\nBest,\nMe" << QStringList{};
        // Each sentence of the body comes from the request. Nothing was made up, so the toast
        // names no words; it only says that no draft could be written.
        QTest::newRow("nothing but the request")
            << "Hi Ann,\n\nAnswer the question. What Ann did or will do stays theirs: do not "
               "offer it.\n\nBest,\nMe"
            << "Seed" << QStringList{kNoDraft};
        // The model wrote nothing (or only spaces): said so, and the body is what it was.
        QTest::newRow("an empty draft") << ""
                                        << "Seed" << QStringList{kNoDraft};
    }
    void aDraftNamingWhatTheConversationDoesNotIsTakenBack() {
        QFETCH(QString, draft);
        QFETCH(QString, body);
        QFETCH(QStringList, toasts);
        Fixture f;
        auto c = f.make(Kind::reply, original(), QStringLiteral("Seed"),
                        QStringLiteral("Ann Lee: Lunch on Friday at 12:30?"));
        c->appear();
        f.runs[0]->token(" streamed");
        QCOMPARE(c->draftState(), QString("Writing a draft\u2026"));
        f.runs[0]->finished(draft);
        // What only writes the request back is asked for once more; the conversation is written
        // back the second time here.
        const bool writtenBack = !draft.isEmpty() && toasts == QStringList{kNoDraft};
        QCOMPARE(f.runs.size(), writtenBack ? 2 : 1);
        if (writtenBack) {
            // The second answer is Ann's own question written back. It is refused like the first,
            // and the toast comes once, after both attempts.
            f.runs[1]->finished(
                QStringLiteral("Hi Ann,\n\nLunch on Friday at 12:30?\n\nBest,\nMe"));
        }
        QCOMPARE(c->bodyText(), body);
        QCOMPARE(f.toasts, toasts);
        QVERIFY(!c->isStreaming());
        // Whether the draft was shown or refused, the run is over and the body belongs to the
        // person again; typing must not be taken for an interruption.
        QVERIFY(!c->streamOwnership().modelOwned);
        // The panel says where the draft stands after the toast has gone.
        QCOMPARE(c->draftState(), toasts.isEmpty() ? QString("Draft ready to review") : toasts[0]);
    }

    // What the model writes beyond the person's own reply: the conversation's labels, its
    // lines, the other person's next message, a fact turned round. Over a conversation where
    // Sofia says she has paid.
    void theDraftIsThePersonsOwnReply_data() {
        QTest::addColumn<QString>("conversation");  // empty: Sofia's
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("ownName");  // empty: unknown
        QTest::addColumn<QString>("shown");    // empty: no draft
        QTest::newRow("a sound reply stays as written")
            << ""
            << "Hi Sofia,\n\nThanks for paying invoice 2291 so quickly.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks for paying invoice 2291 so quickly.\n\nBest,\nDev";
        // The label is taken off both paragraphs, because the model copies the form in which the
        // conversation lists its messages. Left in, it would be sent to Sofia.
        QTest::newRow("the person's label on each paragraph")
            << ""
            << "Dev Corvanta (me): Hi Sofia,\n\nDev Corvanta (me): Thanks, that settles "
               "it.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // Only the mark "(me)" goes. The full name stays, as it is the person's own, although a
        // sign-off that the clean-up writes itself would use just "Dev".
        QTest::newRow("the person's mark after the sign-off's name")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev Corvanta (me)"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev Corvanta";
        // Sofia's label in the middle shows that the model has begun to write her next message.
        // All from there on goes, her sign-off included, and since the rest is then unsigned,
        // "Best,\nDev" is added.
        QTest::newRow("the other person's turn written on")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nSofia Dubois: Hi Dev,\n\nYou are "
               "welcome.\n\nBest,\nSofia"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // No label this time; the second greeting, addressed to the person, is what gives the
        // other side's message away.
        QTest::newRow("ends with the other person's whole message")
            << ""
            << "Hi Sofia,\n\nThank you!\n\nHi Dev,\n\nPaid today by bank transfer, 3,250 "
               "euros, with PO-7781 as reference.\n\nKind regards,\nSofia"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThank you!\n\nBest,\nDev";
        QTest::newRow("signed twice")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev\n\nBest regards,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // The first sign-off ends the draft, and its closing words are kept. Only the name under
        // them is changed from Sofia to Dev, and the second sign-off is dropped.
        QTest::newRow("signed as the other, then as the person")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nAll the best,\nSofia\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nAll the best,\nDev";
        QTest::newRow("the other person's name alone after the body")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nSofia\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // A closing and a name on one line count as a sign-off and keep that form. The postscript
        // comes after it and is cut like anything else past the end.
        QTest::newRow("signed on one line, then a postscript")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nKind regards, Dev\n\nP.S. Thanks "
               "again."
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nKind regards, Dev";
        // A closing word opening the body is no sign-off.
        QTest::newRow("thanks before a sentence")
            << ""
            << "Hi Sofia,\n\nThanks,\nthat settles it.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks,\nthat settles it.\n\nBest,\nDev";
        // The larger models are asked for the answer's sentences alone.
        QTest::newRow("sentences alone are greeted and signed")
            << ""
            << "Thanks, that settles it."
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // The three parts are found inside one line and set apart with blank lines. The body keeps
        // its words as they were, so "thanks" still begins with a small letter.
        QTest::newRow("greeting, body and sign-off on one line")
            << ""
            << "Hi Sofia, thanks, that settles it. Best, Dev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nthanks, that settles it.\n\nBest,\nDev";
        // Both the announcement and the pair of quotes around the answer go; what is left is a
        // bare sentence, which is then greeted and signed.
        QTest::newRow("the answer labelled and quoted")
            << ""
            << "Dev Corvanta responds with: \"Thanks, that settles it.\""
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        QTest::newRow("a greeting without a name, run into the body")
            << ""
            << "Hi, thanks, that settles it."
            << "Dev Corvanta"
            << "Hi Sofia,\n\nthanks, that settles it.\n\nBest,\nDev";
        QTest::newRow("the person's label before the answer's label")
            << ""
            << "Dev Corvanta (me) writes: Thanks, that settles it."
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        QTest::newRow("a line announcing the reply")
            << ""
            << "Dev Corvanta (me) Here is the reply to Sofia's message:\n\nHi Sofia,\n\nThanks, "
               "that settles it.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // Run into one line, a copied message is still a copy.
        QTest::newRow("her line copied on one line")
            << ""
            << "Hi Sofia, paid today by bank transfer, 3,250 euros, with PO-7781 as reference. "
               "Best, Dev"
            << "Dev Corvanta"
            << "";
        // "Thanks for the notes." is short enough to be written by chance, but here it follows a
        // longer sentence of Mara's, in her order. The two are taken as one copy, and nothing is
        // left.
        QTest::newRow("a short line of hers copied after a long one")
            << "Mara Abara: Hi Dev,\n\nThen the export goes on the next sprint. Thanks for the "
               "notes.\n\nBest,\nMara"
            << "Hi Mara,\n\nThen the export goes on the next sprint. Thanks for the "
               "notes.\n\nBest,\nMara"
            << "Dev Corvanta"
            << "";
        QTest::newRow("a line of the conversation copied")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it. Paid today by bank transfer, 3,250 euros, "
               "with PO-7781 as reference.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        // What is left of a message written back is no reply of the person's.
        QTest::newRow("a word before the other person's line copied")
            << ""
            << "Hi Sofia,\n\nGreat. Paid today by bank transfer, 3,250 euros, with PO-7781 as "
               "reference.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        // A copy of the person's own earlier message counts as well: they have said it already,
        // and the other side has answered it.
        QTest::newRow("a word before the person's own earlier line copied")
            << ""
            << "Hi Sofia,\n\nNoted. The purchase order number is PO-7781.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        QTest::newRow("asked to pay what she has paid")
            << ""
            << "Hi Sofia,\n\nThanks for the update. Could you pay invoice 2291 this "
               "week?\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks for the update.\n\nBest,\nDev";
        // Sofia paid in her last message, so a promise to pay is out of date, just like the
        // request in the row before.
        QTest::newRow("promising to pay what she has paid")
            << ""
            << "Hi Sofia,\n\nThanks! I'll pay the invoice today by bank transfer.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks!\n\nBest,\nDev";
        // 7781 does occur in the conversation, but as a purchase order; the amount was 3,250
        // euros. It is not enough that a number is known, it has to stand for the same thing.
        QTest::newRow("the amount given to the purchase order's number")
            << ""
            << "Hi Sofia,\n\nGreat news. I received the 7781 euros.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nGreat news.\n\nBest,\nDev";
        // Both sentences are the person's own from the message before. With them gone the body is
        // empty, so there is no draft.
        QTest::newRow("nothing but the conversation's lines")
            << ""
            << "Hi Sofia,\n\nThe purchase order number is PO-7781. Could you pay it this "
               "week?\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        // The label goes even though no name was given for the person. Sofia cannot sign a reply
        // to herself, and with nothing to put in her place the closing is left without a name for
        // the person to complete.
        QTest::newRow("a person without a known name signs as the other")
            << ""
            << "Noor Lindqvist (me): Hi Sofia,\n\nNoor Lindqvist (me): Thanks, that settles "
               "it.\n\nKind regards, Sofia"
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nKind regards,";
        QTest::newRow("signed as the other on a line of its own, no name known")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nSofia"
            << ""
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,";
        const QString mara =
            "Mara Abara: Hi Dev,\n\nNoted. I will send the downtime notice to customers on "
            "Monday.\n\nBest,\nMara";
        // Mara said that she will send the notice. "We" and "notification" are other words for the
        // same act, so the promise is seen as hers and goes.
        QTest::newRow("taking over what the other person will do")
            << mara
            << "Hi Mara,\n\nThanks. We will send a notification to customers on "
               "Monday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks.\n\nBest,\nDev";
        // Neither the verb nor the setting matches Mara's sentence; the four themes are what both
        // have in common, and presenting them is her task.
        QTest::newRow("taking over what the other person will do, in other words")
            << "Mara Abara: Hi Dev,\n\nThanks. I will present the four themes at Monday's "
               "meeting.\n\nBest,\nMara"
            << "Hi Mara,\n\nGreat. I'll make sure to include the four themes in my "
               "slides.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat.\n\nBest,\nDev";
        // The same verb as Mara's promise, for what she asks of the person.
        QTest::newRow("a promise of the person's own")
            << "Mara Abara: Hi Dev,\n\nNoted. I will send the downtime notice to customers on "
               "Monday. Could you send me the rota?\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks. I will send the rota tomorrow.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks. I will send the rota tomorrow.\n\nBest,\nDev";
        // All the numbers are in the conversation. 42,000 is the whole budget, though, while ads
        // had 25,000 and would get 28,000 with the move. The sentence that gives the total to the
        // ads goes, and the agreed 3,000 stay.
        QTest::newRow("the budget's total given to the ads")
            << "Dev Corvanta (me): Hi Mara,\n\nThe budget is 42,000 euros: 25,000 for ads and "
               "5,000 for events.\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nCan we move 3,000 "
               "from events to ads?\n\nBest,\nMara"
            << "Hi Mara,\n\nYes, move 3,000 to ads. That makes 42,000 euros for "
               "ads.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nYes, move 3,000 to ads.\n\nBest,\nDev";
        // The booking is in Mara's first message, and her last one only says that the table is now
        // for nine. The check has to look at the whole conversation and not just at the message
        // being answered.
        QTest::newRow("booking what was booked two messages before")
            << "Mara Abara: Hi Dev,\n\nI booked a table for eight.\n\nBest,\nMara\n\nDev "
               "Corvanta (me): Hi Mara,\n\nCan we make it nine?\n\nCheers,\nDev\n\nMara "
               "Abara: Hi Dev,\n\nDone, the table is now for nine.\n\nBest,\nMara"
            << "Hi Mara,\n\nPerfect, thanks! I'll make sure to book the table for "
               "nine.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nPerfect, thanks!\n\nBest,\nDev";
        // The conversation with Sofia mentions neither a call nor a talk, so both sentences refer
        // to something that was not planned. The second is a paragraph of its own and goes with
        // its blank line.
        QTest::newRow("a call nobody spoke of")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it. I'll make sure to speak with you about "
               "it.\n\nLet's discuss the next invoice on our call.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        QTest::newRow("a meeting the conversation spoke of")
            << "Mara Abara: Hi Dev,\n\nThe invoice is on the agenda of Tuesday's "
               "meeting.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks, see you at the meeting.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks, see you at the meeting.\n\nBest,\nDev";
        // Booked and reserved are treated as the same act, so changing the verb does not turn
        // Mara's deed into a new one.
        QTest::newRow("reserving what the other person booked")
            << "Mara Abara: Hi Dev,\n\nI booked a table for eight.\n\nBest,\nMara"
            << "Hi Mara,\n\nPerfect, thanks! I'll reserve a table for eight.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nPerfect, thanks!\n\nBest,\nDev";
        // Mara thanks for the notes, so they came from the person. Thanking her for them turns the
        // fact round; the sentence after it is sound and stays.
        QTest::newRow("thanking for what the other person thanked for")
            << "Mara Abara: Hi Dev,\n\nThen the export goes on the next sprint. Thanks for the "
               "notes.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks so much for the notes! The sprint it is.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThe sprint it is.\n\nBest,\nDev";
        QTest::newRow("appreciating what the other person thanked for")
            << "Mara Abara: Hi Dev,\n\nThen the export goes on the next sprint. Thanks for the "
               "notes.\n\nBest,\nMara"
            << "Hi Mara,\n\nI appreciate you sharing the notes. The sprint it is.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThe sprint it is.\n\nBest,\nDev";
        QTest::newRow("the person told of by name")
            << ""
            << "Hi Sofia,\n\nThanks, that settles it. Dev Corvanta thanks Sofia for the "
               "payment.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
        QTest::newRow("the person's own earlier line in a contraction")
            << "Mara Abara: Hi Dev,\n\nWho presents the themes?\n\nBest,\nMara\n\nDev "
               "Corvanta (me): Hi Mara,\n\nI will present the four themes on Monday.\n\nBest,"
               "\nDev\n\nMara Abara: Hi Dev,\n\nGreat, I will book the room.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks, that works for me. I'll present the four themes on "
               "Monday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks, that works for me.\n\nBest,\nDev";
        QTest::newRow("claiming the booking the other person made")
            << "Mara Abara: Hi Dev,\n\nI booked a table for eight.\n\nBest,\nMara"
            << "Hi Mara,\n\nPerfect, thanks! I've booked a table for eight as "
               "well.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nPerfect, thanks!\n\nBest,\nDev";
        // The person's news is no news to the one told: the thanks stays, the news goes.
        const QString proposal =
            "Dev Corvanta (me): Hi Mara,\n\nThe talk proposal is due on 15 April.\n\nBest,\nDev"
            "\n\nMara Abara: Hi Dev,\n\nGreat, I will review the abstract before 15 "
            "April.\n\nBest,\nMara";
        // The sentence is cut before "that" and closed with a full stop. The thanks is a fair
        // answer to Mara's message; the due date is what the person told her.
        QTest::newRow("thanks for the person's own news")
            << proposal
            << "Hi Mara,\n\nThanks for letting me know that the talk proposal is due on 15 "
               "April.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know.\n\nBest,\nDev";
        // The news is recognised although "arrives" has become "arriving". The cut sentence keeps
        // the exclamation mark it ended with.
        QTest::newRow("thanks for the person's own news in another form")
            << "Dev Corvanta (me): Hi Mara,\n\nThe laptop arrives in room 2.14.\n\nBest,\nDev"
               "\n\nMara Abara: Hi Dev,\n\nFine, room 2.14 with the old laptop.\n\nBest,"
               "\nMara"
            << "Hi Mara,\n\nI'm glad you let me know about the laptop arriving in room 2.14! "
               "See you there.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nI'm glad you let me know! See you there.\n\nBest,\nDev";
        // "Speak tomorrow," stands where Mara closes her message. A closing phrase arranges no
        // talk, so the promise to speak with her has nothing to rest on.
        QTest::newRow("a talk only a sign-off spoke of")
            << "Mara Abara: Hi Dev,\n\nHiro writes the notes.\n\nSpeak tomorrow,\nMara"
            << "Hi Mara,\n\nGreat! I'll speak with you tomorrow about the notes.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat!\n\nBest,\nDev";
        QTest::newRow("a later report nobody asked for")
            << "Mara Abara: Hi Dev,\n\nRevenue is higher on the 24-euro plan, right?\n\nBest,"
               "\nMara"
            << "Hi Mara,\n\nYes, it is higher. I'll look into why and get back to you "
               "soon.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nYes, it is higher.\n\nBest,\nDev";
        // The counterpart of the row before: Mara asks for a check and wants to hear of it, so the
        // same words are now an answer and stay.
        QTest::newRow("a later report asked for")
            << "Mara Abara: Hi Dev,\n\nCould you check the figures? Let me know.\n\nBest,\nMara"
            << "Hi Mara,\n\nSure. I'll get back to you soon.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nSure. I'll get back to you soon.\n\nBest,\nDev";
        // The move is old news from Mara's first message, which the person has answered since. The
        // thanks can still refer to her last message, the details of the move cannot.
        QTest::newRow("thanks for the news of an earlier message")
            << "Mara Abara: Hi Dev,\n\nWe move to the new office at 12 Harbour Street on "
               "Saturday.\n\nBest,\nMara\n\nDev Corvanta (me): Hi Mara,\n\nWill the movers "
               "take the monitors?\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nThe movers take "
               "everything in labelled crates.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks for letting me know about the office move at Harbour Street "
               "on Saturday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know.\n\nBest,\nDev";
        QTest::newRow("thanks for what the person had sent")
            << "Dev Corvanta (me): Hi Mara,\n\nDraft OKRs for the quarter: 1,200 active "
               "teams.\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nOK, 1,100 teams, with 1,200 as "
               "the stretch.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks for the OKRs! We agree on 1,100 teams.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nWe agree on 1,100 teams.\n\nBest,\nDev";
        // Mara asks nothing: her plan is confirmed, not met with new work.
        const QString laptop =
            "Dev Corvanta (me): Hi Mara,\n\nYour new laptop arrives on Wednesday.\n\nBest,\nDev"
            "\n\nMara Abara: Hi Dev,\n\nFine, Wednesday at 9:00 with the old laptop.\n\nBest,"
            "\nMara";
        // Mara has only confirmed a time. The offer to come and set the laptop up would commit the
        // person to work that no one mentioned.
        QTest::newRow("a promise nobody asked for")
            << laptop
            << "Hi Mara,\n\nThanks for letting me know. I'll be there with my old one to set it "
               "up.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know.\n\nBest,\nDev";
        QTest::newRow("seeing the other person is no new work")
            << laptop << "Hi Mara,\n\nGreat, I'll see you on Wednesday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat, I'll see you on Wednesday.\n\nBest,\nDev";
        // Mara asks nothing here, and the draft still contains a promise. It stays because the
        // person made the same promise in an earlier message, so it commits them to nothing new.
        QTest::newRow("a promise the person had made before")
            << "Mara Abara: Hi Dev,\n\nWho covers the week after?\n\nBest,\nMara\n\nDev "
               "Corvanta (me): Hi Mara,\n\nThanks, I will put the rota in the shared "
               "calendar.\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nI do, and Oskar is back on 3 "
               "January.\n\nBest,\nMara"
            << "Hi Mara,\n\nThanks for letting me know; I'll put the rota in the shared "
               "calendar.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know; I'll put the rota in the shared "
               "calendar.\n\nBest,\nDev";
        // One word has been put between the two halves of the person's sentence. It is still the
        // same sentence, and as the only one in the body it leaves no draft.
        QTest::newRow("the person's line with a word put in")
            << "Dev Corvanta (me): Hi Mara,\n\nThe 19-euro plan converted at 4.1 percent, the "
               "24-euro plan at 3.6 percent.\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nRevenue "
               "is higher on the 24-euro plan, right?\n\nBest,\nMara"
            << "Hi Mara,\n\nThe 19-euro plan converted at 4.1 percent, while the 24-euro plan "
               "at 3.6 percent.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        const QString notes =
            "Mara Abara: Hi Dev,\n\nGood. Hiro is writing the release notes and will finish "
            "them on Wednesday.\n\nBest,\nMara";
        QTest::newRow("the other person's news told back as a guess")
            << notes
            << "Hi Mara,\n\nThanks. I think Hiro is working on the release notes for "
               "Wednesday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks.\n\nBest,\nDev";
        QTest::newRow("a guess of the person's own")
            << notes << "Hi Mara,\n\nI think that works for me. Thanks!\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nI think that works for me. Thanks!\n\nBest,\nDev";
        // Mara tells of Priya: what Priya does is not told back to Mara as hers.
        const QString priya =
            "Dev Corvanta (me): Hi Mara,\n\nWho takes the stand at the fair?\n\nBest,\nDev\n\n"
            "Mara Abara: Hi Dev,\n\nI do on Friday, and Priya takes it on Saturday from "
            "10:00.\n\nBest,\nMara";
        // Mara has the Friday and Priya the Saturday. "You" gives Priya's day to Mara, so the
        // sentence goes; the next rows keep the ones that name Priya, take Mara's own Friday or
        // name no one.
        QTest::newRow("a third person's news told back as the other person's")
            << priya
            << "Hi Mara,\n\nGreat that you take the stand on Saturday from 10:00! Thanks for "
               "letting me know.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know.\n\nBest,\nDev";
        QTest::newRow("a third person's news told of them")
            << priya
            << "Hi Mara,\n\nGreat, so Priya takes the stand on Saturday from 10:00. Thank you!"
               "\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat, so Priya takes the stand on Saturday from 10:00. Thank "
               "you!\n\nBest,\nDev";
        QTest::newRow("the other person's own news told back to them")
            << priya << "Hi Mara,\n\nThanks, see you at the stand on Friday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks, see you at the stand on Friday.\n\nBest,\nDev";
        QTest::newRow("a third person's news and a thank you")
            << priya
            << "Hi Mara,\n\nThank you, Saturday from 10:00 at the stand works.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThank you, Saturday from 10:00 at the stand works.\n\nBest,\nDev";
        // Mara has done what the person asked and says so.
        const QString report =
            "Dev Corvanta (me): Hi Mara,\n\nCan the report lose two pages?\n\nBest,\nDev\n\n"
            "Mara Abara: Hi Dev,\n\nDone, the report now has 9 pages with 3 in the annex. I "
            "will present it on Monday.\n\nBest,\nMara";
        QTest::newRow("thanks for being told a line written back")
            << report
            << "Hi Mara,\n\nThanks for letting me know the report now has 9 pages with 3 in "
               "the annex!\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know!\n\nBest,\nDev";
        QTest::newRow("thanks for the update, by name")
            << report << "Hi Mara,\n\nThanks for the update, Mara.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for the update, Mara.\n\nBest,\nDev";
        QTest::newRow("the other person's news told back as the person's")
            << report
            << "Hi Mara,\n\nI just wanted to let you know the report has 9 pages now. "
               "Great work!\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat work!\n\nBest,\nDev";
        // Two sentences are joined by a comma. The first half is the person's thanks and is kept
        // with a full stop; the second is Mara's promise to present.
        QTest::newRow("a thanks spliced to another's promise")
            << report
            << "Hi Mara,\n\nThank you for letting me know, I will present it to the board on "
               "Monday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThank you for letting me know.\n\nBest,\nDev";
        QTest::newRow("a spliced opening that does not stand either")
            << report << "Hi Mara,\n\nI will present it, I will present it on Monday.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        // Mara offered two choices; the person took the second.
        const QString posters =
            "Mara Abara: Hi Dev,\n\nWas it the blue poster or the green one?\n\nBest,\nMara\n\n"
            "Dev Corvanta (me): Hi Mara,\n\nMostly the green poster: it drew twice the "
            "visitors.\n\nBest,\nDev\n\nMara Abara: Hi Dev,\n\nThen the green poster goes "
            "to print on Friday.\n\nBest,\nMara";
        // The question offered blue or green, and the answer took green. Praise for the blue
        // poster goes against the choice; the next row says the same of the green one and stays.
        QTest::newRow("the choice set aside")
            << posters << "Hi Mara,\n\nThanks. The blue poster was a great pick.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks.\n\nBest,\nDev";
        QTest::newRow("the choice taken")
            << posters << "Hi Mara,\n\nGreat, the green poster was a great pick.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat, the green poster was a great pick.\n\nBest,\nDev";
        // Wednesday was chosen, so "see you on Tuesday" is wrong. The word "Great" is part of the
        // same sentence and goes with it, which leaves no body.
        QTest::newRow("the day set aside")
            << "Dev Corvanta (me): Hi Mara,\n\nShall we meet on Tuesday or Wednesday?\n\nBest,"
               "\nDev\n\nMara Abara: Hi Dev,\n\nWednesday suits me, at 10:00.\n\nBest,\nMara"
            << "Hi Mara,\n\nGreat, see you on Tuesday at 10:00!\n\nBest,\nDev"
            << "Dev Corvanta"
            << "";
        // One side of this "or" is a bare dash and gives no word to look for. The draft mentions
        // neither choice and has to come through unchanged.
        QTest::newRow("a dash offered as a choice")
            << "Dev Corvanta (me): Hi Mara,\n\nThe old logo: - or the new one?\n\nBest,\nDev\n\n"
               "Mara Abara: Hi Dev,\n\nThe new one, on every slide.\n\nBest,\nMara"
            << "Hi Mara,\n\nGreat, thanks.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nGreat, thanks.\n\nBest,\nDev";
        // This uses the same conversation as the thanks for the due date, but reviewing the
        // abstract is what Mara told the person, so the clause after "that" may stay.
        QTest::newRow("thanks for the other person's news")
            << proposal
            << "Hi Mara,\n\nThanks for letting me know that you will review the "
               "abstract.\n\nBest,\nDev"
            << "Dev Corvanta"
            << "Hi Mara,\n\nThanks for letting me know that you will review the "
               "abstract.\n\nBest,\nDev";
    }
    void theDraftIsThePersonsOwnReply() {
        QFETCH(QString, conversation);
        QFETCH(QString, draft);
        QFETCH(QString, ownName);
        QFETCH(QString, shown);
        const QString sofia = QStringLiteral(
            "Dev Corvanta (me): Hi Sofia,\n\nInvoice 2291 for 3,250 euros is overdue.\n\nBest,"
            "\nDev\n\nSofia Dubois: Hi Dev,\n\nSorry, it was held because the purchase order "
            "number was missing.\n\nThanks,\nSofia\n\nDev Corvanta (me): Hi Sofia,\n\nThe "
            "purchase order number is PO-7781. Could you pay it this week?\n\nKind regards,\nDev"
            "\n\nSofia Dubois: Hi Dev,\n\nPaid today by bank transfer, 3,250 euros, with "
            "PO-7781 as reference.\n\nAll the best,\nSofia");
        const QString recipient = conversation.isEmpty()
                                      ? QStringLiteral("Sofia Dubois <sofia@example.com>")
                                      : QStringLiteral("Mara Abara <mara@example.com>");
        const std::optional<QString> own =
            ownName.isEmpty() ? std::nullopt : std::optional(ownName);
        // The first conversation carries the request at its end, and the second is the request
        // alone. With both, the clean-up can tell a sentence taken from the request from one taken
        // from the messages. First names are cut at the first space: "Sofia Dubois" gives "Sofia".
        const auto result = shownReplyDraft(
            draft,
            draftReplyConversation(conversation.isEmpty() ? sofia : conversation, recipient, own),
            draftReplyConversation(QString(), recipient, own), recipient.section(u' ', 0, 0),
            own ? std::optional(own->section(u' ', 0, 0)) : std::nullopt);
        if (shown.isEmpty()) {
            QVERIFY2(!result, qPrintable(result.value_or(QString())));
            // A refusal carries the made-up words it found. In this table each refusal is for text
            // written back or for what was left over, so the list must be empty.
            QVERIFY(result.error().isEmpty());
        } else {
            QVERIFY2(result, qPrintable(result ? QString() : result.error().join(u',')));
            QCOMPARE(*result, shown);
        }
    }

    // A model that writes on past the sentences it was asked for makes things up there: the body
    // shows no more than the request's number of sentences.
    void theBodyKeepsItsFirstSentences_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<int>("sentences");  // 0: any number
        QTest::addColumn<QString>("shown");
        const QString three =
            "Hi Sofia,\n\nThanks, that settles it. I appreciate the quick reply. Have a good "
            "week.\n\nKind regards,\nDev";
        QTest::newRow("three, two shown")
            << three << 2
            << "Hi Sofia,\n\nThanks, that settles it. I appreciate the quick reply.\n\nKind "
               "regards,\nDev";
        QTest::newRow("three, any number shown") << three << 0 << three;
        QTest::newRow("three, three shown") << three << 3 << three;
        // Sentences on separate lines count like those in one paragraph, and the line break
        // between the two that stay is kept.
        QTest::newRow("on lines of their own")
            << "Hi Sofia,\n\nThanks, that settles it.\nI appreciate the quick reply.\n\nHave a "
               "good week.\n\nBest,\nDev"
            << 2
            << "Hi Sofia,\n\nThanks, that settles it.\nI appreciate the quick reply.\n\nBest,\nDev";
        // The last word is the start of a third sentence that was cut off. It is past the limit
        // and goes, although it has no full stop.
        QTest::newRow("one begun past them")
            << "Thanks, that settles it. I appreciate the quick reply. Have" << 2
            << "Hi Sofia,\n\nThanks, that settles it. I appreciate the quick reply.\n\nBest,\nDev";
        // The closing quote is in the third sentence and is cut with it. The opening one must
        // still be removed, or the body would start with a lone quote.
        QTest::newRow("in quotes, cut before the closing one")
            << "\"Thanks, that settles it. I appreciate the quick reply. Have a good week.\"" << 2
            << "Hi Sofia,\n\nThanks, that settles it. I appreciate the quick reply.\n\nBest,\nDev";
        // Counting comes before copies are taken out. The copied sentence is the second, so "Have
        // a good week." is the third and goes; then the copy goes too, and one sentence is left.
        QTest::newRow("a copied one counts")
            << "Thanks, that settles it. Paid today by bank transfer, 3,250 euros, with PO-7781 "
               "as reference. Have a good week."
            << 2 << "Hi Sofia,\n\nThanks, that settles it.\n\nBest,\nDev";
    }
    void theBodyKeepsItsFirstSentences() {
        QFETCH(QString, draft);
        QFETCH(int, sentences);
        QFETCH(QString, shown);
        const QString recipient = QStringLiteral("Sofia Dubois <sofia@example.com>");
        const QString sofia = QStringLiteral(
            "Dev Corvanta (me): Hi Sofia,\n\nInvoice 2291 for 3,250 euros is overdue.\n\nBest,"
            "\nDev\n\nSofia Dubois: Hi Dev,\n\nPaid today by bank transfer, 3,250 euros, with "
            "PO-7781 as reference.\n\nAll the best,\nSofia");
        const auto result = shownReplyDraft(
            draft, draftReplyConversation(sofia, recipient, QString("Dev Corvanta")),
            draftReplyConversation(QString(), recipient, QString("Dev Corvanta")), QString("Sofia"),
            QString("Dev"), sentences);
        QVERIFY2(result, qPrintable(result ? QString() : result.error().join(u',')));
        QCOMPARE(*result, shown);
    }

    void theDraftIsAskedAsThePersonToTheOtherSide_data() {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<QString>("recipient");
        QTest::addColumn<QString>("ownName");  // empty: unknown
        QTest::addColumn<QString>("asked");
        const QString conv = "Noah Marsh: Lunch on Friday?\n\nJonas Weber (me): Which place?";
        QTest::newRow("both names")
            << conv << "Noah Marsh <noah@example.com>"
            << "Jonas Weber"
            << conv +
                   "\n\nWrite Jonas Weber's reply to Noah Marsh's last message. Begin it with "
                   "\"Hi Noah,\" and end it with \"Best,\nJonas\".";
        // The name is used as written in "Marsh, Noah's last message", but the greeting takes the
        // first name from behind the comma. Without a name for the person the request says "my
        // reply" and asks for no sign-off.
        QTest::newRow("a name written surname first")
            << ""
            << "\"Marsh, Noah\" <noah@example.com>"
            << ""
            << "Write my reply to Marsh, Noah's last message. Begin it with \"Hi Noah,\".";
        // An address alone gives no name to greet, so the request names the address and leaves the
        // greeting out. The sign-off depends only on the person's name and stays.
        QTest::newRow("a bare address")
            << conv << "noah@example.com"
            << "Jonas Weber"
            << conv +
                   "\n\nWrite Jonas Weber's reply to the last message, from noah@example.com. "
                   "End it with \"Best,\nJonas\".";
        QTest::newRow("nobody to write to") << ""
                                            << ""
                                            << ""
                                            << "Write my reply to the last message.";
    }
    void theDraftIsAskedAsThePersonToTheOtherSide() {
        QFETCH(QString, conversation);
        QFETCH(QString, recipient);
        QFETCH(QString, ownName);
        QFETCH(QString, asked);
        QCOMPARE(draftReplyConversation(conversation, recipient,
                                        ownName.isEmpty() ? std::nullopt : std::optional(ownName)),
                 asked);
    }

    // The model reads each message once, and a larger model gets the message it answers apart
    // from the earlier ones; the draft is checked against the whole conversation either way.
    void theRequestOfEachTier_data() {
        QTest::addColumn<QString>("conversation");
        QTest::addColumn<bool>("large");
        QTest::addColumn<QString>("prompt");
        QTest::addColumn<QString>("request");  // after the conversation in `source`
        QTest::addColumn<int>("sentences");
        const QString ask =
            "Write Dev Lee's reply to Ann Lee's last message. Begin it with \"Hi "
            "Ann,\" and end it with \"Best,\nDev\".";
        const QString ann = "Ann Lee: Hi Dev,\n\nLunch on Friday?\n\nBest,\nAnn";
        const QString dev = "Dev Lee (me): Hi Ann,\n\nYes, at Rosa's.\n\nCheers,\nDev";
        // The same as Ann's first message but for the closing, and so is Dev's second one. Such
        // repeats are what the request has to recognise in spite of the different sign-off.
        const QString annAgain = "Ann Lee: Hi Dev,\n\nLunch on Friday?\n\nThanks,\nAnn";
        const QString devAgain = "Dev Lee (me): Hi Ann,\n\nYes, at Rosa's.\n\nTalk soon,\nDev";
        const QString repeated = QStringList{ann, dev, annAgain, devAgain, annAgain}.join("\n\n");
        const auto answer = [](const QString& howMany, const QString& opening) {
            return "Write Dev Lee's answer to Ann: " + howMany +
                   " of their own that thank, confirm or answer what Ann wrote, without "
                   "repeating it. " +
                   opening +
                   "What Ann did or will do stays theirs: do not offer it. Only "
                   "those sentences: no greeting and no sign-off.";
        };
        const QString larger = answer("one to three sentences", "");
        const QString smaller = answer("one or two short sentences", "Answer the question. ");
        // Five messages go in and three come out: Ann's question and Dev's answer once each, then
        // Ann's last message without her label. The last one is kept although it repeats the
        // first, because it is the one to answer.
        const QString apart = "Earlier messages of the conversation (already answered):\n\n" + ann +
                              "\n\n" + dev +
                              "\n\nThe message to reply to, from Ann Lee:\n\nHi Dev,\n\nLunch "
                              "on Friday?\n\nThanks,\nAnn\n\n";
        QTest::newRow("small, the message answered apart")
            << repeated << false << apart + smaller << smaller << 2;
        QTest::newRow("large, the message answered apart")
            << repeated << true << apart + larger << larger << 3;
        QTest::newRow("large, one message")
            << ann << true
            << "The message to reply to, from Ann Lee:\n\nHi Dev,\n\nLunch on Friday?\n\nBest,"
               "\nAnn\n\n" +
                   larger
            << larger << 3;
        // The person wrote last: there is no message of the other's to set apart.
        QTest::newRow("large, the person's message last")
            << ann + "\n\n" + dev << true << ann + "\n\n" + dev + "\n\n" + ask << ask << 0;
        // Ann's second message is a repeat and is left out. Dev's second one repeats as well, but
        // it is the last of the conversation and stays.
        QTest::newRow("small, the person's message last, each message once")
            << QStringList{ann, dev, annAgain, devAgain}.join("\n\n") << false
            << ann + "\n\n" + dev + "\n\n" + devAgain + "\n\n" + ask << ask << 0;
    }
    void theRequestOfEachTier() {
        QFETCH(QString, conversation);
        QFETCH(bool, large);
        QFETCH(QString, prompt);
        QFETCH(QString, request);
        QFETCH(int, sentences);
        const DraftReplyRequest r =
            draftReplyRequest(conversation, "Ann Lee <ann@example.com>", QString("Dev Lee"),
                              large ? DraftModelTier::large : DraftModelTier::small);
        QCOMPARE(r.prompt, prompt);
        QCOMPARE(r.ask, request);
        // The source holds the conversation as it was given, repeats included, followed by the
        // request. It is what the draft is checked against, so leaving a message out of the prompt
        // does not weaken the check.
        QCOMPARE(r.source, conversation + "\n\n" + request);
        QCOMPARE(r.sentences, sentences);
    }

    // The smallest model is told how its answer opens, by what the message answered asks.
    void theSmallestModelIsToldHowItsAnswerOpens_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("opening");
        QTest::newRow("nothing asked") << "Hi Dev,\n\nPaid today.\n\nBest,\nAnn"
                                       << "Begin with \"Thanks for letting me know\".";
        // "Can we" asks for consent, so the answer is to begin with "Yes,". The sentence before it
        // asks nothing and does not change that.
        QTest::newRow("a request")
            << "Hi Dev,\n\nThe fair is off. Can we move 3,000 from events to ads?\n\nBest,\nAnn"
            << "Agree to it: begin with \"Yes,\".";
        QTest::newRow("a question of yes or no")
            << "Hi Dev,\n\nIs the 24-euro plan still ahead?\n\nBest,\nAnn"
            << "Answer the question: begin with \"Yes,\" or \"No,\".";
        // A question with "Which" cannot be answered with yes or no, so the model is given no
        // opening words.
        QTest::newRow("another question") << "Hi Dev,\n\nWhich export was it?\n\nBest,\nAnn"
                                          << "Answer the question.";
        // The question need not be the last sentence; the offer to book the room after it would
        // otherwise make this a message that asks nothing.
        QTest::newRow("a question asked before the last sentence")
            << "Hi Dev,\n\nShall we meet at noon? I can book the room.\n\nBest,\nAnn"
            << "Agree to it: begin with \"Yes,\".";
    }
    void theSmallestModelIsToldHowItsAnswerOpens() {
        QFETCH(QString, message);
        QFETCH(QString, opening);
        const DraftReplyRequest r = draftReplyRequest(
            "Dev Lee (me): Hi Ann,\n\nNews?\n\nBest,\nDev\n\nAnn Lee: " + message,
            "Ann Lee <ann@example.com>", QString("Dev Lee"), DraftModelTier::small);
        QVERIFY2(r.ask.contains("without repeating it. " + opening + " What Ann did"),
                 qPrintable(r.ask));
    }

    // Each id with 360M in it is small, in either letter case and whatever its number of bits. The
    // other two are large, one of them from a different family of models.
    void theTierOfAModel_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("large");
        QTest::newRow("360M, 8-bit") << "smollm2-360m-q8" << false;
        QTest::newRow("360M, 4-bit") << "smollm2-360m-q4" << false;
        QTest::newRow("a file name") << "SmolLM2-360M-Instruct-Q8_0.gguf" << false;
        QTest::newRow("1.7B") << "smollm2-1.7b-q8" << true;
        QTest::newRow("another") << "llama-3.2-3b-q4" << true;
    }
    void theTierOfAModel() {
        QFETCH(QString, id);
        QFETCH(bool, large);
        QCOMPARE(draftModelTierOf(id) == DraftModelTier::large, large);
    }

    // The panel asks the way its tier says, and checks the draft against the conversation.
    void theDraftIsAskedForTheModelsTier() {
        Fixture f;
        const QString conv =
            "Ann Lee: Can we have lunch on Friday at noon?\n\nMe (me): Where?\n\nAnn Lee: Rosa's.";
        // The tier is the last of the inputs. The other tests here leave it out, and what they
        // expect is the small tier's wording and its limit of two sentences.
        InlineReplyController::Inputs in{
            {Kind::reply, original()}, f.channels[0], [] {}, std::nullopt, conv,
            DraftModelTier::large};
        InlineReplyController c(f.services(), std::move(in));
        c.appear();
        QCOMPARE(f.runs.size(), 1);
        QVERIFY2(f.runs[0]->conversation.startsWith(
                     "Earlier messages of the conversation (already answered):\n\nAnn Lee: Can we "
                     "have lunch on Friday at noon?\n\nMe (me): Where?\n\nThe message to reply to, "
                     "from Ann "
                     "Lee:\n\nRosa's.\n\nWrite Me's answer to Ann:"),
                 qPrintable(f.runs[0]->conversation));
        // The request of that tier is not written back, and a line of the conversation is no
        // reply.
        f.runs[0]->finished(
            "Hi Ann,\n\nGreat, see you there. Write Me's answer to Ann: one to three "
            "sentences.\n\nBest,\nMe");
        QCOMPARE(c.bodyText(), QString("Hi Ann,\n\nGreat, see you there.\n\nBest,\nMe"));
        c.appear();
        QCOMPARE(f.runs.size(), 2);
        // The copied question is from Ann's first message, not the one being answered. "OK." alone
        // is not enough beside a copy, so the draft is refused and asked for again; the same text
        // a second time ends the attempts.
        f.runs[1]->finished("Hi Ann,\n\nOK. Can we have lunch on Friday at noon?\n\nBest,\nMe");
        QCOMPARE(f.runs.size(), 3);
        f.runs[2]->finished("Hi Ann,\n\nOK. Can we have lunch on Friday at noon?\n\nBest,\nMe");
        QCOMPARE(c.draftState(), kNoDraft);
    }

    // A draft that writes the conversation back is asked for once more, in other words: the
    // message answered alone. The second draft is checked as the first; a second copy is no
    // draft, and no third is asked for.
    void aCopiedDraftIsAskedForOnceMoreInOtherWords() {
        Fixture f;
        const QString conv =
            "Ann Lee: Can we have lunch on Friday at noon?\n\nMe (me): "
            "Where?\n\nAnn Lee: Hi Me,\n\nAt Rosa's, I booked a table for "
            "two.\n\nBest,\nAnn";
        auto c = f.make(Kind::reply, original(), QStringLiteral("Seed"), conv);
        c->appear();
        // Greeting and sign-off are right, and the one sentence between them is Ann's. The refusal
        // therefore comes from the copy alone.
        const QString copy = "Hi Ann,\n\nAt Rosa's, I booked a table for two.\n\nBest,\nMe";
        f.runs[0]->token("Hi Ann,");
        f.runs[0]->finished(copy);
        QCOMPARE(f.runs.size(), 2);
        // The first run had ended by itself, so there is nothing to cancel when the second begins.
        QVERIFY(!f.runs[0]->cancelled);
        QCOMPARE(f.runs[1]->conversation,
                 QString("Ann Lee wrote:\n\nHi Me,\n\nAt Rosa's, I booked a table for "
                         "two.\n\nBest,\nAnn\n\nIn new words, write Me's short answer to Ann: "
                         "one or two sentences that thank, agree or answer, repeating no sentence "
                         "Ann wrote. Begin with \"Thanks for letting me know\". Only those "
                         "sentences: no greeting and no sign-off."));
        // Still writing; the first draft's text is gone from the body.
        QVERIFY(c->isStreaming());
        QCOMPARE(c->draftState(), QString("Writing a draft\u2026"));
        // The first draft's pieces are taken out before the second run writes, so its pieces join
        // the seed: "Seed" and "Hi" give "SeedHi".
        QCOMPARE(c->bodyText(), QString("Seed"));
        QVERIFY(f.toasts.isEmpty());
        f.runs[1]->token("Hi");
        QCOMPARE(c->bodyText(), QString("SeedHi"));
        // The second draft is checked against the whole conversation: a copied earlier line goes.
        // Its sentences alone are greeted and signed.
        f.runs[1]->finished("Perfect, see you there. Can we have lunch on Friday at noon?");
        QCOMPARE(c->bodyText(), QString("Hi Ann,\n\nPerfect, see you there.\n\nBest,\nMe"));
        QCOMPARE(c->draftState(), QString("Draft ready to review"));
        QVERIFY(!c->isStreaming());

        // Appearing again drafts afresh, with a second chance of its own; two copies end it.
        c->appear();
        QCOMPARE(f.runs.size(), 3);
        f.runs[2]->finished(copy);
        QCOMPARE(f.runs.size(), 4);
        f.runs[3]->finished(copy);
        QCOMPARE(f.runs.size(), 4);
        QCOMPARE(c->draftState(), kNoDraft);
        QCOMPARE(c->bodyText(), QString("Seed"));
        QCOMPARE(f.toasts, QStringList{kNoDraft});
    }

    // A draft that names what the conversation does not hold is no copy: it is not asked again.
    void anUngroundedDraftIsNotAskedAgain() {
        Fixture f;
        auto c = f.make(Kind::reply, original(), QStringLiteral("Seed"),
                        QStringLiteral("Ann Lee: Lunch on Friday?"));
        c->appear();
        // 3 and Quinn are not in the conversation. This draft is refused for what it makes up, and
        // only copies get a second attempt, so the number of runs stays at 1.
        f.runs[0]->finished("Hi Ann,\n\nSee you at 3 with Quinn.\n\nBest,\nMe");
        QCOMPARE(f.runs.size(), 1);
        QVERIFY(!c->isStreaming());
    }

    // The model writing on past the draft's end (the other person's turn, a second greeting,
    // anything after the sign-off) is stopped as soon as a whole line shows it: the rest would
    // be left out. The pieces after it do not reach the body; the draft is what was written.
    void theStreamStopsWhereTheDraftEnds_data() {
        QTest::addColumn<QStringList>("pieces");
        QTest::addColumn<int>("stopsAfter");  // the piece after which the run is cancelled; -1
        QTest::addColumn<QString>("body");    // once it ends, cancelled before its text came back
        // After "Ann Lee: Hi" the line is not complete and could still turn out to be something
        // else. The piece with the line break, index 2, settles it; the fourth piece then comes
        // too late.
        QTest::newRow("the other person's turn")
            << QStringList{"Hi Ann,\n\nGreat, see you there.\n\n", "Ann Lee: Hi", " Me,\n",
                           "Lovely."}
            << 2 << "Hi Ann,\n\nGreat, see you there.\n\nBest,\nMe";
        QTest::newRow("a second greeting")
            << QStringList{"Hi Ann,\n\nGreat.\n\n", "Hi Me", ",\n", "At Rosa's."} << 2
            << "Hi Ann,\n\nGreat.\n\nBest,\nMe";
        // The name alone does not end the draft, since more could follow on its line. The line
        // break after it does, again at index 2.
        QTest::newRow("signed") << QStringList{"Hi Ann,\n\nGreat.\n\nBest,\n", "Me", "\n",
                                               "\nBest,\nAnn"}
                                << 2 << "Hi Ann,\n\nGreat.\n\nBest,\nMe";
        QTest::newRow("signed on one line")
            << QStringList{"Hi Ann,\n\nGreat.\n\nKind regards, Me", "\n", "Ann Lee: Hi"} << 1
            << "Hi Ann,\n\nGreat.\n\nKind regards, Me";
        // "Thanks," opening the body before a sentence is no sign-off, nor is the person's own
        // label.
        QTest::newRow("a line announcing the reply, then the reply")
            << QStringList{"Here is the reply to Ann:\n\n", "Hi Ann,\n", "\nGreat.\n"} << -1 << "";
        // The smallest model is asked for two sentences.
        QTest::newRow("a third sentence begun")
            << QStringList{"Great, see you", " there.", " Thanks for the table.", " I",
                           " will bring cake."}
            << 3 << "Hi Ann,\n\nGreat, see you there. Thanks for the table.\n\nBest,\nMe";
        QTest::newRow("goes on") << QStringList{"Me (me): Hi Ann,\n", "Thanks,\nsee you there.\n",
                                                "Cheers"}
                                 << -1 << "Hi Ann,\nThanks,\nsee you there.\nCheers";
    }
    void theStreamStopsWhereTheDraftEnds() {
        QFETCH(QStringList, pieces);
        QFETCH(int, stopsAfter);
        QFETCH(QString, body);
        Fixture f;
        auto c = f.make(Kind::reply, original(), std::nullopt,
                        QStringLiteral("Me (me): Lunch?\n\nAnn Lee: Hi Me,\n\nAt Rosa's."));
        c->appear();
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            f.runs[0]->token(pieces[i]);
            // Checked after each piece: not cancelled before the given index, and still cancelled
            // for the pieces after it.
            QCOMPARE(f.runs[0]->cancelled, stopsAfter >= 0 && i >= stopsAfter);
        }
        // The body holds the pieces up to and including the one that stopped the run, unchanged.
        // They are cleaned up only when the run's ending arrives.
        QString streamed = pieces.mid(0, stopsAfter < 0 ? pieces.size() : stopsAfter + 1).join("");
        QCOMPARE(c->bodyText(), streamed);
        QVERIFY(c->isStreaming());
        // A cancelled generation ends with an error. If the panel stopped it at the end of the
        // draft, that is no failure: the text so far is cleaned up and shown. If it did not, the
        // same error keeps the raw text and shows the toast.
        f.runs[0]->finished(std::unexpected(QStringLiteral("generation cancelled")));
        QCOMPARE(f.runs.size(), 1);
        if (stopsAfter >= 0) {
            QCOMPARE(c->bodyText(), body);
            QCOMPARE(c->draftState(), QString("Draft ready to review"));
            QVERIFY(f.toasts.isEmpty());
        } else {
            // Not stopped: a failure as before, the text kept.
            QCOMPARE(c->bodyText(), streamed);
            QCOMPARE(f.toasts, QStringList{kFailedDraft});
        }
    }

    void anAccountWithoutANameWritesAsTheNameOfItsOwnMessages() {
        Fixture f;
        const QString conv = "Ann Lee: Lunch?\n\nJonas Weber (me): Where?\n\nAnn Lee: Rosa's.";
        // Channel 2 is a bare address.
        auto c = f.make(Kind::reply, original(), std::nullopt, conv, 1);
        c->appear();
        QCOMPARE(f.runs.size(), 1);
        QVERIFY2(f.runs[0]->conversation.contains(
                     "\n\nJonas Weber (me): Where?\n\nThe message to reply to, from Ann Lee:\n\n"
                     "Rosa's.\n\nWrite Jonas Weber's answer to Ann: "),
                 qPrintable(f.runs[0]->conversation));
    }

    void anAccountWithoutANameWritesAsTheNameThePersonGave() {
        Fixture f;
        // The name that the person gave to the application is the only source here: the account is
        // an address, and no message in the conversation is marked "(me)".
        f.account->name = QStringLiteral("Noor Lindqvist");
        InlineReplyController::Services s = f.services();
        // Channel 2 is a bare address, and the conversation holds none of the person's messages.
        auto c = std::make_unique<InlineReplyController>(
            std::move(s), InlineReplyController::Inputs{{Kind::reply, original()},
                                                        f.channels[1],
                                                        [] {},
                                                        std::nullopt,
                                                        QStringLiteral("Ann Lee: Lunch?")});
        c->appear();
        QCOMPARE(f.runs.size(), 1);
        QVERIFY2(f.runs[0]->conversation.startsWith(
                     QStringLiteral("The message to reply to, from Ann Lee:\n\nLunch?\n\nWrite "
                                    "Noor Lindqvist's answer to Ann: ")),
                 qPrintable(f.runs[0]->conversation));
    }

    // The person's own messages sent under another name ("Dev Lee (me)") reach the model
    // under the name it is asked to sign with.
    void theModelReadsThePersonsMessagesUnderTheNameItSigns() {
        Fixture f;
        f.account->name = QStringLiteral("Noor Lindqvist");
        InlineReplyController::Services s = f.services();
        auto c = std::make_unique<InlineReplyController>(
            std::move(s),
            InlineReplyController::Inputs{
                {Kind::reply, original()},
                f.channels[1],
                [] {},
                std::nullopt,
                QStringLiteral("Dev Lee (me): Lunch?\n\nCheers,\nDev\n\nAnn Lee: Hi Dev, yes.")});
        c->appear();
        QCOMPARE(f.runs.size(), 1);
        QVERIFY2(f.runs[0]->conversation.startsWith(QStringLiteral(
                     "Earlier messages of the conversation (already answered):\n\nNoor Lindqvist "
                     "(me): Lunch?\n\nCheers,\nDev\n\nThe message to reply to, from Ann Lee:\n\nHi "
                     "Dev, yes.")),
                 qPrintable(f.runs[0]->conversation));
    }

    // The model greets or signs as another person of the conversation (the one who wrote
    // last, the name the person's old mail carries): the greeting's and the sign-off's names
    // are set to the recipient's and the person's.
    void theDraftGreetsTheRecipientAndIsSignedByThePerson_data() {
        QTest::addColumn<QString>("draft");
        QTest::addColumn<QString>("body");
        QTest::newRow("right already") << "Hi Ann,\n\nFriday works.\n\nBest,\nMe"
                                       << "Hi Ann,\n\nFriday works.\n\nBest,\nMe";
        QTest::newRow("greets the person, signs as the recipient")
            << "Hi Dev,\n\nFriday works.\n\nKind regards,\nAnn"
            << "Hi Ann,\n\nFriday works.\n\nKind regards,\nMe";
        // Only the names change. "Hello" with its exclamation mark and "Thanks," on the same line
        // as the name are kept.
        QTest::newRow("a closing and a name on one line")
            << "Hello Dev!\n\nFriday works.\n\nThanks, Dev Lee"
            << "Hello Ann!\n\nFriday works.\n\nThanks, Me";
        // "Hi there," names no one and is left as it is. The missing sign-off is added.
        QTest::newRow("not signed") << "Hi there,\n\nFriday works for me."
                                    << "Hi there,\n\nFriday works for me.\n\nBest,\nMe";
        // "See you, Me" at the end of the paragraph already signs the reply, so no second sign-off
        // may be added below it.
        QTest::newRow("signed at the end of its last sentence")
            << "Hi Ann,\n\nFriday works. See you, Me"
            << "Hi Ann,\n\nFriday works. See you, Me";
    }
    void theDraftGreetsTheRecipientAndIsSignedByThePerson() {
        QFETCH(QString, draft);
        QFETCH(QString, body);
        Fixture f;
        auto c = f.make(Kind::reply, original(), std::nullopt,
                        QStringLiteral("Ann Lee: Hi Dev, lunch on Friday?\n\nDev Lee (me): Hi Ann, "
                                       "where?\n\nThanks,\nDev"));
        c->appear();
        f.runs[0]->finished(draft);
        QCOMPARE(c->bodyText(), body);
        QVERIFY(f.toasts.isEmpty());
    }

    // The deleted text is a row of its own because an empty body must also count as the person's
    // decision, and not as free room for the stream.
    void editMidStreamTakesTheBodyForGood_data() {
        QTest::addColumn<QString>("edit");
        QTest::newRow("a character in the middle") << "Helxlo";
        QTest::newRow("everything deleted") << "";
    }
    void editMidStreamTakesTheBodyForGood() {
        QFETCH(QString, edit);
        Fixture f;
        auto c = f.make(Kind::reply, original(), std::nullopt, QStringLiteral("conv"));
        c->appear();
        f.runs[0]->token("Hel");
        f.runs[0]->token("lo");
        // The body was "Hello" from two pieces. Text that differs from what the stream last set is
        // an edit; the same text would have been the view's echo.
        c->bodyEdited(edit);
        QVERIFY(f.runs[0]->cancelled);
        QVERIFY(!c->isStreaming());
        QCOMPARE(c->draftState(), QString("You edited the draft"));
        // Late pieces, a final text and an error of that run change nothing and show nothing.
        f.runs[0]->token(" world");
        f.runs[0]->finished(std::unexpected(QStringLiteral("cancelled")));
        // Even a successful final text is dropped. The run lost the body with the edit, and a
        // second ending after the first must do no harm either.
        f.runs[0]->finished(QStringLiteral("Hello world"));
        QCOMPARE(c->bodyText(), edit);
        QVERIFY(f.toasts.isEmpty());
    }

    void failureKeepsWhatWasStreamed() {
        Fixture f;
        auto c = f.make(Kind::reply, original(), std::nullopt, QStringLiteral("conv"));
        c->appear();
        f.runs[0]->token("Dear Ann");
        // The toast gives the panel's own sentence and not the engine's message, which would tell
        // the person little.
        f.runs[0]->finished(std::unexpected(QStringLiteral("engine failed")));
        QCOMPARE(c->bodyText(), QString("Dear Ann"));
        QCOMPARE(f.toasts, QStringList{kFailedDraft});
        QCOMPARE(c->draftState(), kFailedDraft);
        QVERIFY(!c->streamOwnership().modelOwned);
        // The user owns it now: typing is plain editing.
        c->bodyEdited("Dear Ann,");
        QCOMPARE(c->bodyText(), QString("Dear Ann,"));
    }

    void forwardWithAConversationKeepsItsText() {
        Fixture f;
        auto c = f.make(Kind::forward, original(), QStringLiteral("seed"), QStringLiteral("conv"));
        c->appear();
        // The forwarded block fills the body on appearing, so there is no empty place for a draft.
        // The seed is not used either.
        const QString block = c->bodyText();
        QVERIFY(block.contains("---------- Forwarded message ---------"));
        // The body was not the model's from the start: the run is stopped before any token.
        QCOMPARE(f.runs.size(), 1);
        // A run was started and cancelled at once, and the draft state stays empty: the person is
        // not told of a draft they did not ask for.
        QVERIFY(f.runs[0]->cancelled);
        QCOMPARE(c->draftState(), QString());
        f.runs[0]->token("Sure!");
        f.runs[0]->finished(QStringLiteral("Sure!"));
        QCOMPARE(c->bodyText(), block);
    }

    void reappearingWhileTheOldRunWindsDown() {
        Fixture f;
        auto c = f.make(Kind::reply, original(), QStringLiteral("S"), QStringLiteral("conv"));
        c->appear();
        f.runs[0]->token("1");
        c->disappear();
        QVERIFY(f.runs[0]->cancelled);
        c->appear();
        QCOMPARE(f.runs.size(), 2);
        // Disappearing and appearing again puts the seed back; the "1" of the first run is gone
        // and does not stand before the second run's text.
        QCOMPARE(c->bodyText(), QString("S"));
        // The first run ends late: neither its pieces nor its ending touch the second.
        f.runs[0]->token("late");
        f.runs[0]->finished(QStringLiteral("old final"));
        QVERIFY(c->isStreaming());
        QCOMPARE(c->bodyText(), QString("S"));
        f.runs[1]->token("2");
        QCOMPARE(c->bodyText(), QString("S2"));
        // Cancelling the second still reaches the second run's generation.
        c->disappear();
        // The first run's late ending must not clear the record of the second. If it had, this
        // disappearance would have nothing to cancel and the generation would go on unseen.
        QVERIFY(f.runs[1]->cancelled);
    }

    void noConversationNoRunAndClosingCancels() {
        Fixture f;
        auto plain = f.make(Kind::reply, original(), QStringLiteral("x"));
        plain->appear();
        plain->bodyEdited("typed");
        QVERIFY(f.runs.isEmpty());
        {
            // The inner scope destroys the controller while its run is open, which has to cancel
            // the run.
            auto c = f.make(Kind::reply, original(), std::nullopt, QStringLiteral("conv"));
            c->appear();
        }
        QVERIFY(f.runs[0]->cancelled);
        // The ending of a run whose panel is gone is dropped.
        f.runs[0]->finished(std::unexpected(QStringLiteral("late")));
        QVERIFY(f.toasts.isEmpty());
    }

    void aStreamThatEndsAtOnce() {
        // A generation that fails before the start returns: the toast, and no run is left.
        Fixture f;
        InlineReplyController::Services s = f.services();
        s.streamDraftReply = [&f](const QString&, auto, auto finished) {
            // The ending arrives inside the call that starts the stream, before the cancel
            // function has been returned. A controller that stored that function afterwards as a
            // live run would look busy for ever.
            finished(std::unexpected(QStringLiteral("no model")));
            return std::function<void()>([&f] { f.toasts << "cancel called"; });
        };
        InlineReplyController c(s, {{Kind::reply, original()}, f.channels[0], {}, {}, "conv"});
        c.appear();
        QVERIFY(!c.isStreaming());
        QCOMPARE(f.toasts, QStringList{kFailedDraft});
        c.disappear();
        // Had the finished run been kept, disappear() would have called its cancel function and
        // added "cancel called" to the toasts.
        QCOMPARE(f.toasts, QStringList{kFailedDraft});
    }
};

// The controller is tested without a window, so a core application is enough, and the test can run
// on a machine without a display.
QTEST_GUILESS_MAIN(InlineReplyTest)
#include "inline_reply_test.moc"
