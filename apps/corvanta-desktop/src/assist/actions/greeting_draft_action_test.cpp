/*
 * Tests the greeting action against in-memory reads, a recording window and a model whose answer
 * can be held back. Each test builds its own Fixture, changes the contacts or the answer through
 * its references, starts a draft and compares what the window recorded. The jobs are coroutines,
 * so the tests wait for the card's key to leave the drafting set before they look at the results.
 */
#include <QTest>

#include "assist/actions/card_action_testutil.hpp"
#include "assist/actions/greeting_draft_action.hpp"
#include "assist/scans/scans_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

using Draft = std::expected<QString, QString>;

// Answers `answer` once `hold`, when set, is released; each name and occasion asked for lands
// in `asked`.
struct HeldGreetingModel final : GreetingModel {
    Draft answer = QStringLiteral("Happy birthday, Ann! Have a great day.");
    std::shared_ptr<Hold> hold;
    QList<QPair<QString, QString>> asked;

    // The request is recorded before the wait, so a held draft already counts in `asked`.
    QCoro::Task<Draft> draftGreeting(QString name, QString occasion) override {
        asked.append({name, occasion});
        // The local copy shares ownership of the hold, which therefore lasts through the wait even
        // if the test replaces the field.
        if (const auto h = hold) {
            const QFuture<void> released = h->future();
            co_await released;
        }
        co_return answer;
    }
};

struct Fixture {
    ListCardReads reads;
    RecordingCardWindow window;
    HeldGreetingModel model;
    // The references below bind to parts of the members above, so those members must stay declared
    // first.
    QList<Contact>& live = reads.contacts;
    QList<Contact>& stored = reads.storedContacts;
    Draft& answer = model.answer;
    std::shared_ptr<Hold>& hold = model.hold;
    QList<QPair<QString, QString>>& asked = model.asked;
    QList<GreetingDraft>& composed = window.greetings;
    QStringList& toasts = window.toasts;
    DraftingCardKeys drafting;
    // Declared last and so destroyed first, while the reads, window, model and key set it points
    // to still exist.
    std::unique_ptr<GreetingDraftAction> action;

    Fixture() {
        Contact ann;
        ann.id = QUuid::createUuid();
        ann.firstName = QStringLiteral("Ann");
        ann.lastName = QStringLiteral("Lee");
        // The padding lets draftsIntoCompose show that the address arrives trimmed.
        ann.email = QStringLiteral("  ann@example.com \n");
        live = {ann};
        // The offer looks at the live list and the draft at the stored one, so a test that edits a
        // contact for both must copy the change across.
        stored = live;
        action = std::make_unique<GreetingDraftAction>(
            GreetingDraftAction::Environment{.reads = &reads, .window = &window, .model = &model},
            &drafting);
    }
    AssistCardItem card(AssistCardItem::Kind kind = AssistCardItem::Kind::birthday) const {
        AssistCardItem c;
        c.key = QStringLiteral("date:1");
        c.kind = kind;
        // Takes the id from the live list, which must not be empty.
        c.activityId = live.first().id;
        return c;
    }
    void draft(const AssistCardItem& c) {
        QVERIFY(action->draftGreeting(c));
        // Runs the event loop until the job has released the key, which it does after its toast or
        // compose call.
        QTRY_VERIFY(!drafting.contains(c.key));
    }
};

}  // namespace

class GreetingDraftTest : public QObject {
    Q_OBJECT
  private slots:
    void offer_data() {
        QTest::addColumn<QString>("email");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("offered");
        QTest::newRow("padded address")
            << "  a@b.org " << int(AssistCardItem::Kind::birthday) << true;
        QTest::newRow("blank address") << " \n " << int(AssistCardItem::Kind::anniversary) << false;
        // The address is usable here, so only the card's kind can refuse the offer.
        QTest::newRow("not a date card")
            << "a@b.org" << int(AssistCardItem::Kind::lingeringTask) << false;
    }
    void offer() {
        QFETCH(QString, email);
        QFETCH(int, kind);
        QFETCH(bool, offered);
        Fixture f;
        f.live.first().email = email;
        QCOMPARE(f.action->canDraftGreeting(f.card(AssistCardItem::Kind(kind))), offered);
    }

    void draftsIntoCompose() {
        Fixture f;
        f.draft(f.card());
        // The model is given the full display name "Ann Lee"; the "Ann" in the body below comes
        // from the fixed answer.
        QCOMPARE(f.asked, (QList<QPair<QString, QString>>{{"Ann Lee", "birthday"}}));
        QCOMPARE(f.composed, (QList<GreetingDraft>{{"ann@example.com", "Happy birthday, Ann Lee!",
                                                    "Happy birthday, Ann! Have a great day."}}));
        Fixture anniversary;
        anniversary.draft(anniversary.card(AssistCardItem::Kind::anniversary));
        QCOMPARE(anniversary.asked.first().second, QStringLiteral("anniversary"));
        QCOMPARE(anniversary.composed.first().subject,
                 QStringLiteral("Happy anniversary, Ann Lee!"));
    }

    void failures_data() {
        QTest::addColumn<int>("situation");
        QTest::addColumn<QString>("toast");
        QTest::newRow("contact deleted meanwhile")
            << 0 << "Add an email address to this contact before drafting a note.";
        QTest::newRow("model failed") << 1 << "Couldn't draft the note: AI model is not loaded";
        QTest::newRow("empty draft") << 2 << "The draft came back empty. Please try again.";
    }
    void failures() {
        QFETCH(int, situation);
        QFETCH(QString, toast);
        Fixture f;
        if (situation == 0) {
            // Only the stored list is emptied: the card still carries the contact's id, but the
            // fresh read no longer finds it.
            f.stored.clear();
        } else if (situation == 1) {
            f.answer = std::unexpected(QStringLiteral("AI model is not loaded"));
        } else {
            f.answer = QString();
        }
        f.draft(f.card());
        QCOMPARE(f.toasts, QStringList{toast});
        QVERIFY(f.composed.isEmpty());
    }

    void nameFallsBackToTheAddress() {
        Fixture f;
        // With neither name set, the subject shows that the display name becomes the address.
        f.live.first().firstName.reset();
        f.live.first().lastName.reset();
        f.live.first().email = QStringLiteral("ann@example.com");
        f.stored = f.live;
        f.draft(f.card());
        QCOMPARE(f.composed.first().subject, QStringLiteral("Happy birthday, ann@example.com!"));
    }

    void oneDraftPerCard() {
        Fixture f;
        // The hold keeps the first job waiting in the model, so the second request meets a key
        // that is still claimed. After the release, one recorded request proves that the refused
        // call never reached the model.
        f.hold = std::make_shared<Hold>();
        QVERIFY(f.action->draftGreeting(f.card()));
        QVERIFY(!f.action->draftGreeting(f.card()));
        f.hold->release();
        QTRY_VERIFY(!f.drafting.contains(f.card().key));
        QCOMPARE(f.asked.size(), 1);
    }
};

QTEST_GUILESS_MAIN(GreetingDraftTest)
#include "greeting_draft_action_test.moc"
