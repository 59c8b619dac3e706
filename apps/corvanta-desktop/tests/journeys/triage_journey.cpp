// Journey 2, triage: with Demo Mail's seeded mailbox in the inbox, the user marks a
// conversation done, deletes one, snoozes one (and finds it again through the snooze strip),
// marks one read and sweeps one sender's mail, taking each back once with its undo; two
// conversations are tracked as activities at once; a change left in place, and one made while
// the provider is out of reach, reach the demo provider once the action queue has sent them.
// Before all that, a word typed at once after Ctrl+M goes to the palette, never to the list.

#include <algorithm>
#include <functional>

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QQuickWindow>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

// The inbox rows shown, by their conversation's key.
QQuickItem* inboxRow(const QString& key) {
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        if (row->property("key").toString() == key) {
            return row;
        }
    }
    return nullptr;
}

// A row in its place: not sliding in from the side (a row the list takes again) or out of it.
bool atRest(const QQuickItem* row) {
    return row->x() == 0 && row->opacity() == 1.0;
}

// The first shown, enabled item whose text is `text`, or null.
QQuickItem* itemWithText(const QString& text) {
    for (QQuickItem* candidate : findItemsStartingWith(QString())) {
        if (textOf(candidate) == text && candidate->isEnabled()) {
            return candidate;
        }
    }
    return nullptr;
}

// The labels the demo provider's messages carry in the conversations of a message with this
// subject (replies included, whatever their subject), one line per message ("id:label,label",
// labels sorted), `ignored` left out: what a change and its undo may move.
QStringList conversationLabels(const QString& file, const QString& subject,
                               const QString& ignored = {}) {
    return readColumn(
        file,
        QStringLiteral(
            "SELECT json_extract(m.doc, '$.id') || ':' || IFNULL((SELECT group_concat(value, ',') "
            "  FROM (SELECT l.value FROM json_each(json_extract(m.doc, '$.labelIds')) l "
            "        WHERE l.value != IFNULL(?2, '') ORDER BY l.value)), '') "
            "FROM message m WHERE json_extract(m.doc, '$.threadId') IN "
            "(SELECT json_extract(x.doc, '$.threadId') FROM message x WHERE "
            " EXISTS (SELECT 1 FROM json_each(json_extract(x.doc, '$.payload.headers')) h "
            "         WHERE json_extract(h.value, '$.name') = 'Subject' "
            "           AND json_extract(h.value, '$.value') = ?1)) "
            "ORDER BY json_extract(m.doc, '$.id')"),
        {subject, ignored});
}

// Seen on some runs on a loaded machine: a conversation chosen in the inbox stays on "Loading
// conversation…" (its whole read from the database never reaches the pane), so the round is
// skipped.

}  // namespace

// As JOURNEY_WAIT, for what waits on the action queue and the provider, or on the database queue
// while the first syncs' follow-up work runs: as long as the first sync may take.
#define JOURNEY_WAIT_FOR_QUEUES(condition, what)                                                   \
    do {                                                                                           \
        const bool journeyOk_ = ::corvanta::desktop::journey::waitUntil(                           \
            [&] { return static_cast<bool>(condition); }, kFirstSyncTimeoutMs);                    \
        QVERIFY2(journeyOk_,                                                                       \
                 journeyOk_ ? "" : qPrintable(::corvanta::desktop::journey::failureReport(what))); \
    } while (false)

class TriageJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

    [[nodiscard]] QString providerState() { return journey_.cloud().demoProviderFile(); }

    // The conversations acted on so far: each action takes another one.
    QStringList used_;

    // Whether the inbox list is at rest, as a person waits for it before choosing a row: not
    // flicked, its own scroll (the keyboard cursor's row centred as the inbox shows again) not
    // under way, and its place the same over a few frames.
    bool listAtRest() {
        QQuickItem* list = findItem(QStringLiteral("inbox.list"));
        QQuickItem* view = findItem(QStringLiteral("inbox.listView"));
        if (list == nullptr || view == nullptr || view->property("moving").toBool()) {
            return false;
        }
        for (QObject* child : list->children()) {
            if (child->inherits("QQuickAbstractAnimation") && child->property("running").toBool()) {
                return false;
            }
        }
        const qreal y = view->property("contentY").toReal();
        QElapsedTimer still;
        still.start();
        while (still.elapsed() < 100) {
            QTest::qWait(20);
            if (view->property("contentY").toReal() != y) {
                return false;
            }
        }
        return true;
    }

    // The first row shown whose state fits and that no earlier action took, its key, once the
    // list is at rest.
    // With `preferred`, a row whose title it accepts comes first, if one is shown.
    QString firstRow(bool unreadOnly, const std::function<bool(const QString&)>& preferred = {}) {
        if (!waitUntil([this] { return listAtRest(); })) {
            return {};
        }
        QQuickItem* list = findItem(QStringLiteral("inbox.listView"));
        QList<QQuickItem*> rows = findItems(QStringLiteral("inbox.row"));
        if (preferred) {
            std::ranges::stable_partition(rows, [&](QQuickItem* row) {
                return preferred(row->property("title").toString());
            });
        }
        for (QQuickItem* row : std::as_const(rows)) {
            const QString key = row->property("key").toString();
            // Only a row wholly inside the list's view, where a click reaches it.
            const QPointF top = row->mapToItem(list, QPointF(0, 0));
            const bool inView =
                list != nullptr && top.y() >= 0 && top.y() + row->height() <= list->height() &&
                row->mapToScene(QPointF(0, row->height())).y() <= row->window()->height();
            if (inView && atRest(row) && (!unreadOnly || row->property("isUnread").toBool()) &&
                !used_.contains(key)) {
                used_ << key;
                return key;
            }
        }
        return {};
    }

  private slots:
    void initTestCase() {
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
        journey_.setUpAccount(QStringLiteral("Mira"), QStringLiteral("Castell"), true);
    }

    void theInboxFills() {
        QStringList texts;
        journey_.openWorkspace(true);
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.openInboxAfterFirstSync(texts);
    }

    // Ctrl+M and a word typed at once over the inbox, as a quick typist does, round after
    // round: the word lands in the palette's field every time, and none of its letters runs a
    // triage key on the list behind it ("s" would open the snooze menu there).
    void typesIntoThePaletteRightAfterItsKey() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox shows no list"));
        QQuickWindow* window = journey_.app() != nullptr ? journey_.app()->window(kMain) : nullptr;
        JOURNEY_VERIFY(window != nullptr, QStringLiteral("no main window"));
        const QString word = QStringLiteral("Lisbon");
        for (int round = 1; round <= 7; ++round) {
            if (QGuiApplication::focusWindow() != window) {
                window->requestActivate();
                JOURNEY_WAIT(QGuiApplication::focusWindow() == window,
                             QStringLiteral("the main window does not take the focus"));
            }
            // Handed over as the window system does when the keys come faster than the
            // application reads them: no turn of the event loop between them.
            qt_handleKeyEvent(window, QEvent::KeyPress, Qt::Key_M, Qt::ControlModifier);
            qt_handleKeyEvent(window, QEvent::KeyRelease, Qt::Key_M, Qt::ControlModifier);
            for (const QChar c : word) {
                const int key = Qt::Key_A + (c.toUpper().unicode() - u'A');
                const Qt::KeyboardModifiers mods = c.isUpper() ? Qt::ShiftModifier : Qt::NoModifier;
                qt_handleKeyEvent(window, QEvent::KeyPress, key, mods, QString(c));
                qt_handleKeyEvent(window, QEvent::KeyRelease, key, mods, QString(c));
            }
            JOURNEY_WAIT(textOf(findItem(QStringLiteral("palette.field"))) == word,
                         QStringLiteral("round %1: the palette's field reads \"%2\"")
                             .arg(round)
                             .arg(textOf(findItem(QStringLiteral("palette.field")))));
            QTest::qWait(100);
            JOURNEY_VERIFY(
                findItem(QStringLiteral("inbox.snoozeKeyMenu")) == nullptr ||
                    !findItem(QStringLiteral("inbox.snoozeKeyMenu"))->isVisible(),
                QStringLiteral("round %1: the typed word opened the snooze menu").arg(round));
            QTest::keyClick(window, Qt::Key_Escape);
            JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                         QStringLiteral("Escape leaves the palette open"));
        }
    }

    // Marked done and left so: once the queue has sent it, the provider no longer has the
    // conversation in its inbox.
    void theProviderHoldsAChangeLeftInPlace() {
        QString why;
        const QString key = firstRow(false);
        JOURNEY_VERIFY(!key.isEmpty(), QStringLiteral("no conversation to act on"));
        const QString subject = inboxRow(key)->property("title").toString();
        const int before =
            providerMessagesWithLabel(providerState(), subject, QStringLiteral("INBOX"));
        JOURNEY_VERIFY(before > 0, QStringLiteral("the provider has no \"%1\" in its inbox (%2)")
                                       .arg(subject)
                                       .arg(before));
        JOURNEY_VERIFY(click(inboxRow(key), &why), why);
        JOURNEY_WAIT_FOR_QUEUES(
            textOf(findItem(QStringLiteral("thread.header.subject"))).contains(subject),
            QStringLiteral("choosing \"%1\" does not open it").arg(subject));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.done")), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(inboxRow(key) == nullptr, QStringLiteral("the conversation stays"));
        JOURNEY_WAIT_FOR_QUEUES(
            providerMessagesWithLabel(providerState(), subject, QStringLiteral("INBOX")) < before,
            QStringLiteral("the provider still has every \"%1\" in its inbox").arg(subject));
    }

  private:
    // The list settles (it keeps its place as rows come back) before a click on the row: the
    // row in its place (a row the list takes again slides in from the side) and there over a
    // few frames.
    void waitUntilRowStays(const QString& key) {
        JOURNEY_WAIT(
            [&] {
                QQuickItem* row = inboxRow(key);
                if (row == nullptr || !atRest(row)) {
                    return false;
                }
                const QPointF at = row->mapToScene(QPointF(0, 0));
                QElapsedTimer still;
                still.start();
                while (still.elapsed() < 100) {
                    QTest::qWait(20);
                    if (inboxRow(key) != row || row->mapToScene(QPointF(0, 0)) != at) {
                        return false;
                    }
                }
                return true;
            }(),
            QStringLiteral("the conversation's row does not stay in place"));
    }

    // The undo chip's button, or the keyboard's undo (as the Edit menu offers it) where the
    // chip lies outside the window or has gone after its few seconds.
    void undoTheLatestAction() {
        QString why;
        QQuickItem* undo = findItem(QStringLiteral("undoChip.button"));
        if (undo != nullptr && insideWindow(undo)) {
            JOURNEY_VERIFY(click(undo, &why), why);
            return;
        }
        // The list may be between two loads of the inbox (it reloads as the provider's copy of
        // the change comes back): the undo waits for it rather than for a first look.
        QQuickItem* list = waitForItem(QStringLiteral("inbox.listView"));
        JOURNEY_VERIFY(list != nullptr,
                       QStringLiteral("the inbox is not shown for the undo; shown: %1")
                           .arg(textsShown().mid(0, 40).join(QStringLiteral(" | "))));
        list->window()->requestActivate();
        QTest::keyClick(list->window(), Qt::Key_Z, Qt::ControlModifier);
    }

    // The strip above the list counts the snoozed conversations and says when the next comes
    // back; a click on it lists them, the one just snoozed among them, and "All Messages" in the
    // filter menu leads back to the inbox without it.
    void followTheSnoozeStrip(const QString& key) {
        QString why;
        QQuickItem* strip = nullptr;
        JOURNEY_WAIT((strip = findItem(QStringLiteral("inbox.snoozeStrip"))) != nullptr &&
                         textOf(findItem(QStringLiteral("inbox.snoozeStrip.count")))
                                 .section(u' ', 0, 0)
                                 .toInt() >= 1 &&
                         textOf(findItem(QStringLiteral("inbox.snoozeStrip.count")))
                             .endsWith(QLatin1String(" snoozed")) &&
                         textOf(findItem(QStringLiteral("inbox.snoozeStrip.next")))
                             .startsWith(QStringLiteral("\u00B7 next returns ")),
                     QStringLiteral("no snooze strip over the inbox after a snooze"));
        JOURNEY_VERIFY(click(strip, &why), why);
        JOURNEY_WAIT(inboxRow(key) != nullptr &&
                         textOf(findItem(QStringLiteral("inbox.filterChip.title"))) ==
                             QStringLiteral("Snoozed"),
                     QStringLiteral("the strip does not list the snoozed conversation"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.filterChip")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.filter.all")), &why), why);
        JOURNEY_WAIT(inboxRow(key) == nullptr && !findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("\"All Messages\" does not lead back to the inbox"));
    }

  private slots:
    // Each action on one conversation, then its undo: the inbox shows the change, the provider
    // holds it once the queue has sent it, and after the undo the inbox shows the conversation
    // as it was and the provider has it back. Done, delete and snooze from the open
    // conversation's toolbar; read from the inbox's selection bar (opening a conversation
    // already reads it).
    void triagesAndUndoes_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("menuItem");
        QTest::addColumn<bool>("leaves");
        // The provider's label the action takes away (or adds), empty when the provider
        // mirrors nothing of it.
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("adds");
        // Whether the conversation then waits behind the snooze strip above the inbox list.
        QTest::addColumn<bool>("snoozed");
        // Whether the row shows the change as read (and unread again after the undo).
        QTest::addColumn<bool>("reads");
        // Whether after the undo every message of the conversation carries at the provider
        // exactly the labels it had before (the read that opening it makes aside).
        QTest::addColumn<bool>("exact");
        QTest::newRow("mark done")
            << "thread.done" << QString() << true << "INBOX" << false << false << false << true;
        QTest::newRow("delete") << "thread.delete" << QString() << true << "TRASH" << true << false
                                << false << false;
        QTest::newRow("snooze until tomorrow")
            << "thread.snooze" << QStringLiteral("Tomorrow") << true << QString() << false << true
            << false << true;
        QTest::newRow("mark read") << "inbox.bulk.read" << QString() << false << "UNREAD" << false
                                   << false << true << true;
        QTest::newRow("star") << "thread.favorite" << QString() << false << "STARRED" << true
                              << false << false << true;
    }
    void triagesAndUndoes() {
        QFETCH(QString, button);
        QFETCH(QString, menuItem);
        QFETCH(bool, leaves);
        QFETCH(QString, label);
        QFETCH(bool, adds);
        QFETCH(bool, snoozed);
        QFETCH(bool, reads);
        QFETCH(bool, exact);
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox does not come back to its list"));
        // Rows the list takes again (after an earlier undo) slide in first.
        QString key;
        // For a change of the whole conversation, one with the account's own reply in it (a
        // message outside the inbox) where the inbox shows one.
        const auto holdsAReply = [this](const QString& title) {
            return std::ranges::any_of(
                conversationLabels(providerState(), title), [](const QString& line) {
                    return !line.section(u':', 1).split(u',').contains(QStringLiteral("INBOX"));
                });
        };
        // A label the action adds to a conversation that stays: one without it yet.
        std::function<bool(const QString&)> preferred;
        if (exact && leaves) {
            preferred = holdsAReply;
        } else if (adds && !leaves) {
            preferred = [this, label](const QString& title) {
                return providerMessagesWithLabel(providerState(), title, label) == 0;
            };
        }
        JOURNEY_WAIT(!(key = firstRow(reads, preferred)).isEmpty(),
                     QStringLiteral("no conversation to act on"));
        const QString title = inboxRow(key)->property("title").toString();
        const int before =
            label.isEmpty() ? 0 : providerMessagesWithLabel(providerState(), title, label);
        JOURNEY_VERIFY(before >= 0, QStringLiteral("the provider's state cannot be read"));
        // Opening the conversation reads it, and that stays after the undo.
        const QString openingReads =
            button.startsWith(QLatin1String("inbox.")) ? QString() : QStringLiteral("UNREAD");
        const QStringList labelsBefore = conversationLabels(providerState(), title, openingReads);
        waitUntilRowStays(key);
        if (button.startsWith(QLatin1String("inbox."))) {
            // Chosen with Ctrl held, the row joins the selection instead of opening.
            JOURNEY_VERIFY(click(inboxRow(key), &why, Qt::ControlModifier), why);
            JOURNEY_WAIT(inboxRow(key) != nullptr && inboxRow(key)->property("isSelected").toBool(),
                         QStringLiteral("the conversation is not selected"));
            QQuickItem* action = waitForItem(button);
            JOURNEY_VERIFY(action != nullptr,
                           QStringLiteral("the selection bar offers no %1").arg(button));
            JOURNEY_VERIFY(click(action, &why), why);
        } else {
            JOURNEY_VERIFY(click(inboxRow(key), &why), why);
            // The conversation is read whole from the database beside the first syncs' writes;
            // a loaded machine may still take a while.
            const bool opened = waitUntil(
                [&] {
                    return textOf(findItem(QStringLiteral("thread.header.subject")))
                        .contains(title);
                },
                kFirstSyncTimeoutMs);
            JOURNEY_VERIFY(
                opened, QStringLiteral("choosing \"%1\" opens \"%2\"")
                            .arg(title, textOf(findItem(QStringLiteral("thread.header.subject")))));
            JOURNEY_VERIFY(click(findItem(button), &why), why);
            if (!menuItem.isEmpty()) {
                QQuickItem* item = nullptr;
                JOURNEY_WAIT((item = itemWithText(menuItem)) != nullptr,
                             QStringLiteral("the menu offers no \"%1\"").arg(menuItem));
                JOURNEY_VERIFY(click(item, &why), why);
            }
            JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
            // Shown again, the inbox keeps the rows it had until its new page replaces them:
            // its loading view does not come between.
            bool loadingShown = false;
            JOURNEY_WAIT(
                [&] {
                    loadingShown = loadingShown || findItem(QStringLiteral("inbox.loading"));
                    return !findItems(QStringLiteral("inbox.row")).isEmpty();
                }(),
                QStringLiteral("the inbox does not come back to its list"));
            JOURNEY_VERIFY(!loadingShown,
                           QStringLiteral("the inbox comes back without its rows for a moment"));
        }
        if (leaves) {
            // Gone from a list that shows rows, not from one between two loads.
            JOURNEY_WAIT(
                inboxRow(key) == nullptr && !findItems(QStringLiteral("inbox.row")).isEmpty(),
                QStringLiteral("the conversation stays"));
        } else if (reads) {
            JOURNEY_WAIT(inboxRow(key) != nullptr && !inboxRow(key)->property("isUnread").toBool(),
                         QStringLiteral("the conversation still shows as unread"));
        }
        JOURNEY_VERIFY(waitForItem(QStringLiteral("undoChip.button")) != nullptr,
                       QStringLiteral("no undo is offered"));
        if (snoozed) {
            followTheSnoozeStrip(key);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        if (!label.isEmpty()) {
            JOURNEY_WAIT_FOR_QUEUES(
                adds ? providerMessagesWithLabel(providerState(), title, label) > before
                     : providerMessagesWithLabel(providerState(), title, label) < before,
                QStringLiteral("the provider does not hold the change of \"%1\"").arg(title));
        }
        undoTheLatestAction();
        if (QTest::currentTestFailed()) {
            return;
        }
        if (leaves) {
            JOURNEY_WAIT(inboxRow(key) != nullptr,
                         QStringLiteral("the conversation does not come back after the undo"));
        } else if (reads) {
            JOURNEY_WAIT(inboxRow(key) != nullptr && inboxRow(key)->property("isUnread").toBool(),
                         QStringLiteral("the conversation is still read after the undo"));
        }
        // Back as it was: the undo's inverse write goes to every message of the conversation,
        // so the account's own replies in it may reach the provider's inbox as well.
        if (!label.isEmpty()) {
            JOURNEY_WAIT_FOR_QUEUES(
                adds ? providerMessagesWithLabel(providerState(), title, label) <= before
                     : providerMessagesWithLabel(providerState(), title, label) >= before,
                QStringLiteral("the provider does not have \"%1\" back as it was (%2, "
                               "was %3)")
                    .arg(title)
                    .arg(providerMessagesWithLabel(providerState(), title, label))
                    .arg(before));
        }
        // Once the queue has sent the change and its undo, nothing else moved: every message of
        // the conversation, the account's own replies among them, has its labels as before.
        if (exact) {
            JOURNEY_WAIT_FOR_QUEUES(
                providerWritesSettled() &&
                    conversationLabels(providerState(), title, openingReads) == labelsBefore,
                QStringLiteral("after the undo the provider's \"%1\" carries %2, not %3 as "
                               "before; the queue holds %4")
                    .arg(title,
                         conversationLabels(providerState(), title, openingReads)
                             .join(QStringLiteral(" | ")),
                         labelsBefore.join(QStringLiteral(" | ")),
                         queuedProviderWrites().join(QStringLiteral(" | "))));
        }
    }

    // Two more conversations chosen with Ctrl held (beside any still selected from before) and
    // tracked from the selection bar at once: the prompt that offers to mark them done counts
    // them all and is the only feedback (no notice per conversation); "Not Now" leaves them in
    // the inbox.
    void tracksTwoConversationsAtOnce() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox does not come back to its list"));
        const QStringList keys{firstRow(false), firstRow(false)};
        JOURNEY_VERIFY(!keys.contains(QString()), QStringLiteral("no two conversations to track"));
        for (const QString& key : keys) {
            waitUntilRowStays(key);
            JOURNEY_VERIFY(click(inboxRow(key), &why, Qt::ControlModifier), why);
            JOURNEY_WAIT(inboxRow(key) != nullptr && inboxRow(key)->property("isSelected").toBool(),
                         QStringLiteral("the conversation is not selected"));
        }
        // With any conversation still selected from before, as the selection bar counts them.
        const int selected =
            textOf(findItem(QStringLiteral("inbox.selectionCount"))).section(u' ', 0, 0).toInt();
        JOURNEY_VERIFY(selected >= 2,
                       QStringLiteral("the selection bar counts %1 selected")
                           .arg(textOf(findItem(QStringLiteral("inbox.selectionCount")))));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("inbox.bulk.track")), &why), why);
        // Every notice shown meanwhile, read while the prompt comes and for a moment after.
        QStringList notices;
        const auto noteToast = [&notices] {
            const QString text = textOf(findItem(QStringLiteral("main.toast.text")));
            if (!text.isEmpty() && (notices.isEmpty() || notices.last() != text)) {
                notices << text;
            }
        };
        JOURNEY_WAIT(
            [&] {
                noteToast();
                return textOf(findItem(QStringLiteral("inbox.markDoneAlert.message")))
                    .startsWith(QStringLiteral("%1 conversations were tracked as activities.")
                                    .arg(selected));
            }(),
            QStringLiteral("tracking %1 conversations does not ask to mark them done")
                .arg(selected));
        (void)waitUntil(
            [&] {
                noteToast();
                return false;
            },
            1500);
        JOURNEY_VERIFY(!notices.contains(QStringLiteral("Activity tracked.")),
                       QStringLiteral("tracking %1 conversations showed: %2")
                           .arg(selected)
                           .arg(notices.join(QStringLiteral(" | "))));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.markDoneAlert.cancel")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("inbox.markDoneAlert.message")) == nullptr,
                     QStringLiteral("the prompt stays after \"Not Now\""));
        JOURNEY_VERIFY(std::ranges::all_of(keys, [](const QString& k) { return inboxRow(k); }),
                       QStringLiteral("\"Not Now\" took tracked conversations out of the inbox"));
    }

    // One sender's mail archived from the senders screen after the confirmation that counts
    // it, then the banner's undo: the sender's conversations leave the inbox and come back.
    void sweepsASenderAndUndoes() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox does not come back to its list"));
        // The inbox's conversations by their sender as the rows show it.
        const auto rowsBySender = [] {
            QHash<QString, QStringList> keys;
            for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
                keys[row->property("sender").toString()] << row->property("key").toString();
            }
            return keys;
        };
        const QHash<QString, QStringList> shown = rowsBySender();
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.messages")), &why), why);
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("home.tile.senders")), &why), why);
        // The busiest sender the inbox shows a conversation of, the list scrolled down a page
        // at a time as a person looks for the name.
        QQuickItem* row = nullptr;
        QString sender;
        const auto findSender = [&] {
            for (QQuickItem* candidate : findItems(QStringLiteral("senders.row"))) {
                for (const char* part : {"senders.row.name", "senders.row.email"}) {
                    const QString text = textOf(findItemIn(candidate, QString::fromLatin1(part)));
                    if (shown.contains(text)) {
                        row = candidate;
                        sender = text;
                        return true;
                    }
                }
            }
            return false;
        };
        QQuickItem* list = waitForItem(QStringLiteral("senders.list"));
        JOURNEY_VERIFY(list != nullptr, QStringLiteral("the senders screen lists nobody"));
        JOURNEY_WAIT(!findItems(QStringLiteral("senders.row")).isEmpty(),
                     QStringLiteral("the senders screen lists nobody"));
        while (!findSender() && !list->property("atYEnd").toBool()) {
            list->setProperty("contentY",
                              list->property("contentY").toReal() + list->height() * 0.8);
            // The rows of the new page are made at the next frame.
            (void)waitUntil(findSender, 300);
        }
        JOURNEY_VERIFY(row != nullptr && scrollIntoView(row),
                       QStringLiteral("the senders screen lists no sender the inbox shows"));
        const QStringList keys = shown.value(sender);
        const QString email = textOf(findItemIn(row, QStringLiteral("senders.row.email")));
        JOURNEY_VERIFY(click(findItemIn(row, QStringLiteral("senders.row.actions")), &why), why);
        QQuickItem* archiveAll = nullptr;
        JOURNEY_WAIT((archiveAll = itemWithText(QStringLiteral("Archive all"))) != nullptr,
                     QStringLiteral("the sender's menu offers no \"Archive all\""));
        JOURNEY_VERIFY(click(archiveAll, &why), why);
        // The confirmation names the count and the address; its default button archives.
        JOURNEY_WAIT(
            isTextShown(QStringLiteral("From %1. You can undo for 30 seconds.").arg(email)),
            QStringLiteral("the sweep asks for no confirmation naming %1").arg(email));
        QQuickItem* accept = itemWithText(QStringLiteral("Archive"));
        JOURNEY_VERIFY(accept != nullptr, QStringLiteral("the confirmation offers no \"Archive\""));
        JOURNEY_VERIFY(click(accept, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("senders.undoText"))).startsWith(u"Updated "),
                     QStringLiteral("no undo banner after the sweep"));
        // "Updated N messages": at least the messages of the conversations the inbox showed.
        const QString updated = textOf(findItem(QStringLiteral("senders.undoText")));
        JOURNEY_VERIFY(updated.section(u' ', 1, 1).toInt() >= keys.size(),
                       QStringLiteral("the sweep of %1's mail says \"%2\" for %3 conversations")
                           .arg(sender, updated)
                           .arg(keys.size()));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("senders.undo")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("senders.undoBanner")) == nullptr,
                     QStringLiteral("the banner stays after the undo"));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(std::ranges::all_of(keys, [](const QString& k) { return inboxRow(k); }),
                     QStringLiteral("%1's conversations do not all come back").arg(sender));
    }

    // With the provider out of reach a conversation marked done leaves the inbox at once; its
    // change waits in the queue and reaches the provider once the provider is back.
    void aChangeWaitsWhileTheProviderIsAway() {
        QString why;
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox does not come back to its list"));
        const QString key = firstRow(false);
        JOURNEY_VERIFY(!key.isEmpty(), QStringLiteral("no conversation to act on"));
        const QString subject = inboxRow(key)->property("title").toString();
        const int before =
            providerMessagesWithLabel(providerState(), subject, QStringLiteral("INBOX"));
        JOURNEY_VERIFY(before > 0, QStringLiteral("the provider has no \"%1\" in its inbox (%2)")
                                       .arg(subject)
                                       .arg(before));
        journey_.cloud().stop();
        waitUntilRowStays(key);
        JOURNEY_VERIFY(click(inboxRow(key), &why), why);
        JOURNEY_WAIT_FOR_QUEUES(
            textOf(findItem(QStringLiteral("thread.header.subject"))).contains(subject),
            QStringLiteral("choosing \"%1\" does not open it").arg(subject));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("thread.done")), &why), why);
        JOURNEY_VERIFY(click(findItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(inboxRow(key) == nullptr, QStringLiteral("the conversation stays"));
        const auto restarted = journey_.cloud().restart();
        JOURNEY_VERIFY(restarted, restarted ? QString() : restarted.error());
        JOURNEY_VERIFY(inboxRow(key) == nullptr,
                       QStringLiteral("the conversation came back to the inbox"));
        JOURNEY_VERIFY(
            waitUntil(
                [&] {
                    return providerMessagesWithLabel(providerState(), subject,
                                                     QStringLiteral("INBOX")) < before;
                },
                60000),
            QStringLiteral("the provider, back, still has every \"%1\" in its inbox").arg(subject));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("triage"),
                             [](int c, char** v, const QString&) {
                                 TriageJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "triage_journey.moc"
