// Journey 12, two devices: one person signed in to one account on two computers, each an
// application object in a process of its own with its own HOME, on one development cloud and
// its relay. The first device signs in, keeps the recovery code, connects Demo Mail, makes a
// task and archives, reads and snoozes conversations; the second signs in and asks for the
// account's key from its unlock screen, which the first approves from its devices settings
// once the code both show matches; the second then finds the task and the conversations as the
// first left them, and makes a task of its own, which the first then shows while both run.
// Last, a conversation deleted on the first device leaves the second device's inbox.

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include "journey_steps.hpp"
#include "journey_support.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

constexpr const char* kSecondDevicePhase = "second-device";
// The second device's folder under the run's root.
constexpr const char* kSecondDevice = "second";
constexpr const char* kFirstName = "Noor";
constexpr const char* kLastName = "Lindqvist";
const QString kFirstTask = QStringLiteral("Book the venue for the offsite");
const QString kSecondTask = QStringLiteral("Send the offsite agenda");

// What each side tells the other, in the run's root.
const QString kSecondDeviceAsksForTheKey = QStringLiteral("second-device-asks-for-the-key");
const QString kSecondDeviceChecked = QStringLiteral("second-device-checked");
const QString kFirstDeviceSawTheTask = QStringLiteral("first-device-saw-the-task");
const QString kSecondDeviceHoldsTheConversation =
    QStringLiteral("second-device-holds-the-conversation");
const QString kFirstDeviceDeleted = QStringLiteral("first-device-deleted");
const QString kSecondDeviceSawTheDelete = QStringLiteral("second-device-saw-the-delete");

// The device-sync stream's first catch-up includes starting the engines and the relay's
// answer: longer than one step's usual wait.
constexpr int kCrossingTimeoutMs = 45000;

QString recoveryCodeFile() {
    return folders().root + QStringLiteral("/recovery-code.txt");
}
// The code the second device's pairing screen shows, to compare on the first.
QString pairingCodeFile() {
    return folders().root + QStringLiteral("/pairing-code.txt");
}
// The conversations the first device changed, by what it did to them, and one it left alone:
// {"archived", "read", "snoozed", "untouched"}, each {"key", "subject"}. A conversation is known
// by its row's key, the same on both devices: the demo mailbox repeats its subjects.
QString conversationsFile() {
    return folders().root + QStringLiteral("/conversations.json");
}

QString readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}
// The key of the conversation the first device left as `what` ("archived", "untouched"...).
QString conversationKey(const char* what) {
    return QJsonDocument::fromJson(readFile(conversationsFile()).toUtf8())
        .object()
        .value(QLatin1String(what))
        .toObject()
        .value(QStringLiteral("key"))
        .toString();
}
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) >= 0;
}

// Whether the sidebar lists a task of that title. The sidebar keeps the tasks still to do
// under "See the rest" unless they are new here, so that is opened, as a person opens it to
// look for a task.
bool sidebarListsTask(const QString& title) {
    if (isTextShown(title)) {
        return true;
    }
    for (QQuickItem* toggle : findItemsStartingWith(QStringLiteral("activity.restToggle."))) {
        const QObject* section = toggle->property("section").value<QObject*>();
        if (toggle->objectName() != QLatin1String("activity.restToggle.text") &&
            section != nullptr && !section->property("showingRest").toBool()) {
            (void)click(toggle);
        }
    }
    return false;
}

// Makes a task from the sidebar's new-activity button: its title typed into the detail view
// and taken with Return; the sidebar then lists it.
void makeTask(const QString& title) {
    QString why;
    QQuickItem* add = waitForItem(QStringLiteral("sidebar.activities.new"));
    JOURNEY_VERIFY(click(add, &why), why);
    QQuickItem* field = waitForItem(QStringLiteral("activity.detail.title"));
    JOURNEY_VERIFY(field != nullptr, QStringLiteral("a new activity opens no detail view"));
    JOURNEY_VERIFY(typeInto(field, title, &why), why);
    pressKey(field, Qt::Key_Return);
    JOURNEY_WAIT(sidebarListsTask(title), QStringLiteral("the sidebar does not list the new task"));
}

// The inbox's row of the conversation with that key, among the rows in view.
QQuickItem* inboxRow(const QString& key) {
    for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
        if (row->property("key").toString() == key) {
            return row;
        }
    }
    return nullptr;
}

// The row of the conversation with that key anywhere in the inbox, scrolled to as a person
// scrolls the list to look for it (the list makes rows only for what is in view); null when no
// row of the list shows it. The list is left at its top.
QQuickItem* inboxRowScrolledTo(const QString& key) {
    if (QQuickItem* row = inboxRow(key)) {
        return row;
    }
    QQuickItem* view = findItem(QStringLiteral("inbox.listView"));
    if (view == nullptr) {
        return nullptr;
    }
    QQuickItem* found = nullptr;
    const int count = view->property("count").toInt();
    for (int index = 0; index < count && found == nullptr; index += 4) {
        constexpr int kBeginning = 0;  // ListView.Beginning
        QMetaObject::invokeMethod(view, "positionViewAtIndex", Q_ARG(int, index),
                                  Q_ARG(int, kBeginning));
        found = inboxRow(key);
    }
    if (found == nullptr) {
        QMetaObject::invokeMethod(view, "positionViewAtBeginning");
    }
    return found;
}

// A right click at the item's centre, as a person opens a row's menu.
bool rightClick(QQuickItem* item, QString* why) {
    if (item == nullptr || item->window() == nullptr) {
        *why = QStringLiteral("nothing to right-click");
        return false;
    }
    QQuickWindow* window = item->window();
    window->requestActivate();
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::RightButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// A menu opens with a transition and may move to fit the window (upwards, from a row low in
// the list): a click taken before it stays put can land on the row beneath, which opens the
// conversation instead. Waits until the item stays in one place.
// An item that goes meanwhile (the menu built anew) does not stay put.
bool staysPut(QQuickItem* item) {
    const QPointer<QQuickItem> watched(item);
    QPointF last = item->mapToScene(QPointF(0, 0));
    int still = 0;
    for (int tries = 0; tries < 40 && still < 3; ++tries) {
        QTest::qWait(50);
        if (watched.isNull()) {
            return false;
        }
        const QPointF now = item->mapToScene(QPointF(0, 0));
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return still >= 3;
}

// Chooses `entry` ("inbox.rowMenu.<id>", or a snooze preset's name) in the menu of the
// conversation with that key.
void chooseInRowMenu(const QString& key, const QStringList& entries) {
    QString why;
    // The menu of the last choice gone first, as a person sees it close: one opened again
    // while it fades is built anew under the pointer.
    JOURNEY_WAIT(findItemsStartingWith(QStringLiteral("inbox.rowMenu.")).isEmpty(),
                 QStringLiteral("the row's menu stays after its choice"));
    JOURNEY_VERIFY(rightClick(inboxRow(key), &why), why);
    for (const QString& entry : entries) {
        QQuickItem* item = waitForItem(entry);
        JOURNEY_VERIFY(item != nullptr,
                       QStringLiteral("the row's menu offers no %1; it shows: %2")
                           .arg(entry, textsShown(findItem(QStringLiteral("inbox.rowMenu")))
                                           .join(QStringLiteral(" | "))));
        JOURNEY_VERIFY(staysPut(item), QStringLiteral("the row's menu does not stay put"));
        JOURNEY_VERIFY(click(item, &why), why);
    }
}

}  // namespace

class DeviceSyncJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    bool connected_ = false;
    std::unique_ptr<PhaseRun> second_;

    // The second device's failures, once it has ended.
    [[nodiscard]] QString secondDeviceFailures() {
        const auto ended = second_->finish(5000);
        return ended ? QStringLiteral("status %1:\n%2").arg(ended->exitCode).arg(ended->failures())
                     : ended.error();
    }

  private slots:
    void initTestCase() {
        const auto started = journey_.cloud().start();
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        QVERIFY2(!journey_.cloud().relayAddress().isEmpty(),
                 "the development cloud serves no device-sync relay");
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() {
        second_.reset();
        journey_.quitApplication();
        journey_.cloud().stop();
    }

    void signsInOnTheFirstDevice() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.saveProfile(QString::fromLatin1(kFirstName), QString::fromLatin1(kLastName));
    }

    // The first-run screens in the order they come until the main window opens: the recovery
    // code (kept for the second device), Demo Mail connected at the connect step, its
    // channels and the welcome.
    void takesTheFirstRunScreens() {
        QString code;
        journey_.finishOnboarding(true, &code);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_VERIFY(!code.isEmpty(), QStringLiteral("no recovery code was shown"));
        QVERIFY(writeFile(recoveryCodeFile(), code.toUtf8()));
        connected_ = true;
    }

    void makesATask() {
        JOURNEY_WAIT(journey_.isWindowShown(kMain), QStringLiteral("the main window is not open"));
        journey_.openWorkspace(connected_);
        if (QTest::currentTestFailed()) {
            return;
        }
        makeTask(kFirstTask);
    }

    // Three conversations of the inbox: the first archived, an unread one read, another
    // snoozed until tomorrow; one more left as it is.
    void archivesReadsAndSnoozesConversations() {
        JOURNEY_VERIFY(connected_, QStringLiteral("Demo Mail was not connected"));
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        JOURNEY_WAIT(findItems(QStringLiteral("inbox.row")).size() >= 4,
                     QStringLiteral("the inbox shows fewer than four conversations"));
        // Keys and subjects of the rows in view, the first unread one to be read.
        QStringList keys;
        QHash<QString, QString> subjects;
        QString read;
        for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
            const QString key = row->property("key").toString();
            subjects.insert(key, row->property("title").toString());
            if (read.isEmpty() && row->property("isUnread").toBool()) {
                read = key;
            } else {
                keys.append(key);
            }
        }
        JOURNEY_VERIFY(!read.isEmpty() && keys.size() >= 3,
                       QStringLiteral("no unread conversation, or fewer than four: %1")
                           .arg(texts.join(QStringLiteral(" | "))));
        const QString archived = keys.at(0);
        const QString snoozed = keys.at(1);
        const QString untouched = keys.at(2);

        chooseInRowMenu(read, {QStringLiteral("inbox.rowMenu.read")});
        JOURNEY_WAIT(inboxRow(read) && !inboxRow(read)->property("isUnread").toBool(),
                     QStringLiteral("reading \"%1\" leaves it unread").arg(subjects.value(read)));
        chooseInRowMenu(archived, {QStringLiteral("inbox.rowMenu.done")});
        JOURNEY_WAIT(inboxRow(archived) == nullptr,
                     QStringLiteral("archiving \"%1\" leaves it in the inbox")
                         .arg(subjects.value(archived)));
        chooseInRowMenu(
            snoozed, {QStringLiteral("inbox.rowMenu.snooze"), QStringLiteral("snooze.preset.1")});
        JOURNEY_WAIT(
            inboxRow(snoozed) == nullptr,
            QStringLiteral("snoozing \"%1\" leaves it in the inbox").arg(subjects.value(snoozed)));

        QJsonObject conversations;
        for (const auto& [what, key] :
             {std::pair{"archived", archived}, std::pair{"read", read},
              std::pair{"snoozed", snoozed}, std::pair{"untouched", untouched}}) {
            conversations.insert(QLatin1String(what),
                                 QJsonObject{{QStringLiteral("key"), key},
                                             {QStringLiteral("subject"), subjects.value(key)}});
        }
        QVERIFY(writeFile(conversationsFile(), QJsonDocument(conversations).toJson()));
    }

    // The second device starts beside this one and, new to the account, asks for the key from
    // its unlock screen. Here Settings → Account → Devices → Pair New Device shows it asking;
    // the code it shows matches the one shown there, and Approve sends the key.
    void pairsTheSecondDevice() {
        auto started = PhaseRun::start(QString::fromLatin1(kSecondDevicePhase), journey_.cloud(),
                                       QString::fromLatin1(kSecondDevice));
        QVERIFY2(started, started ? "" : qPrintable(started.error()));
        second_ = std::move(*started);
        const bool asked = waitUntil(
            [this] { return isMarkReached(kSecondDeviceAsksForTheKey) || !second_->isRunning(); },
            2 * kCrossingTimeoutMs);
        if (!asked || !isMarkReached(kSecondDeviceAsksForTheKey)) {
            QFAIL(qPrintable(QStringLiteral("the second device did not ask for the key (%1)")
                                 .arg(secondDeviceFailures())));
        }
        const QString shownThere = readFile(pairingCodeFile());
        journey_.openAccountSettings();
        if (QTest::currentTestFailed()) {
            return;
        }
        QString why;
        QQuickItem* pair = waitForItem(QStringLiteral("settings.devices.pair"));
        JOURNEY_VERIFY(pair != nullptr, QStringLiteral("the devices settings offer no pairing"));
        JOURNEY_VERIFY(scrollIntoView(pair),
                       QStringLiteral("Pair New Device cannot be scrolled to"));
        JOURNEY_VERIFY(click(pair, &why), why);
        QQuickItem* request =
            waitForItem(QStringLiteral("pairing.approval.request"), kCrossingTimeoutMs);
        JOURNEY_VERIFY(request != nullptr,
                       QStringLiteral("no device asks for the key; the pairing shows: %1")
                           .arg(textsShown(findItem(QStringLiteral("pairing.approval")))
                                    .join(QStringLiteral(" | "))));
        const QString shownHere =
            textOf(findItem(QStringLiteral("pairing.approval.request.fingerprint")));
        JOURNEY_VERIFY(!shownHere.isEmpty() && shownHere == shownThere,
                       QStringLiteral("the asking device's code \"%1\" is not the one the second "
                                      "device shows, \"%2\"")
                           .arg(shownHere, shownThere));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pairing.approval.approve")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("pairing.approval.sent")) != nullptr,
                     QStringLiteral("approving sends no key; the pairing shows: %1")
                         .arg(textsShown(findItem(QStringLiteral("pairing.approval")))
                                  .join(QStringLiteral(" | "))));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("pairing.approval.close")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("pairing.approval")) == nullptr,
                     QStringLiteral("the pairing stays open after Done"));
        journey_.openWorkspace();
    }

    // The second device runs beside this one until it has checked what crossed and made a
    // task of its own.
    void theSecondDeviceFindsWhatTheFirstDid() {
        QVERIFY2(second_ != nullptr, "the second device was not started");
        // The second device's own steps bound this wait: it ends when they fail.
        const bool checked = waitUntil(
            [this] { return isMarkReached(kSecondDeviceChecked) || !second_->isRunning(); },
            kFirstSyncTimeoutMs + 3 * kCrossingTimeoutMs);
        if (!checked || !isMarkReached(kSecondDeviceChecked)) {
            QFAIL(qPrintable(QStringLiteral("the second device did not get through its steps (%1)")
                                 .arg(secondDeviceFailures())));
        }
    }

    void theSecondDevicesTaskShowsHere() {
        const bool shown =
            waitUntil([] { return sidebarListsTask(kSecondTask); }, kCrossingTimeoutMs);
        reachMark(kFirstDeviceSawTheTask);
        JOURNEY_VERIFY(shown, QStringLiteral("the task made on the second device does not show "
                                             "on the first"));
    }

    // While both run, the conversation left alone so far is deleted here; the second device,
    // which shows it, then loses its row.
    void deletesAConversationTheSecondDeviceShows() {
        const QString untouched = conversationKey("untouched");
        if (untouched.isEmpty()) {
            reachMark(kFirstDeviceDeleted);
            QSKIP("the first device had no mail to change: see its connect step");
        }
        // Deleted once the second device shows it too: a delete that crossed before the second
        // device's first pass over the mailbox reached the conversation would show nothing there.
        static_cast<void>(waitUntil(
            [this] {
                return isMarkReached(kSecondDeviceHoldsTheConversation) || !second_->isRunning();
            },
            2 * kCrossingTimeoutMs));
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            reachMark(kFirstDeviceDeleted);
            return;
        }
        const bool shown = inboxRowScrolledTo(untouched) != nullptr;
        if (shown) {
            chooseInRowMenu(untouched, {QStringLiteral("inbox.rowMenu.delete")});
        }
        bool gone = shown && !QTest::currentTestFailed() &&
                    waitUntil([&] { return inboxRowScrolledTo(untouched) == nullptr; });
        if (gone) {
            // Looked at again from the sidebar: gone from the inbox, not only out of view.
            journey_.openInboxAndWaitForMessages(texts);
            gone = !QTest::currentTestFailed() && inboxRowScrolledTo(untouched) == nullptr;
        }
        reachMark(kFirstDeviceDeleted);
        JOURNEY_VERIFY(shown, QStringLiteral("the untouched conversation is not in the inbox"));
        JOURNEY_VERIFY(gone, QStringLiteral("deleting the untouched conversation leaves it in the "
                                            "inbox"));
        const bool seen = waitUntil(
            [this] { return isMarkReached(kSecondDeviceSawTheDelete) || !second_->isRunning(); },
            3 * kCrossingTimeoutMs);
        JOURNEY_VERIFY(seen && isMarkReached(kSecondDeviceSawTheDelete),
                       QStringLiteral("the second device did not see the delete (%1)")
                           .arg(secondDeviceFailures()));
    }

    void theSecondDeviceEndsCleanly() {
        const auto ended = second_->finish(kCrossingTimeoutMs);
        JOURNEY_EXPECT_PHASE_PASSED(ended, "the second device");
    }
};

// The second device, in a child process with folders of its own.
class SecondDevice : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;

  private slots:
    void initTestCase() {
        adoptParentCloud(journey_.cloud());
        QVERIFY(!journey_.cloud().apiUrl().isEmpty());
        QVERIFY2(folders().device != folders().root,
                 "the second device runs in the first device's folders");
    }
    void init() { gate_.enter(); }
    void cleanup() { gate_.leave(); }
    void cleanupTestCase() { journey_.quitApplication(); }

    // A device new to the account has no key: the start-up window offers the recovery code or
    // pairing with a signed-in device; pairing shows a code to compare there, and the key the
    // first device sends unlocks this one. An account without a connection meets the connect
    // step again, skipped here; one with the first device's connection is welcomed with it.
    void signsInAndPairsWithTheFirstDevice() {
        journey_.startApplication();
        if (QTest::currentTestFailed()) {
            return;
        }
        journey_.signIn(QString::fromLatin1(DevCloud::kDevelopmentEmail),
                        QString::fromLatin1(DevCloud::kDevelopmentPassword));
        if (QTest::currentTestFailed()) {
            return;
        }
        QString why;
        bool unlocked = false;
        const auto onboardingDone = [this] {
            return journey_.isWindowShown(kMain) && !journey_.isWindowShown(kSplash);
        };
        for (int screens = 0; screens < 6 && !onboardingDone(); ++screens) {
            (void)waitUntil([&] {
                return onboardingDone() || findItem(QStringLiteral("recovery.unlock")) != nullptr ||
                       findItem(QStringLiteral("catalogue.skip")) != nullptr ||
                       findItem(QStringLiteral("welcome.button")) != nullptr;
            });
            if (findItem(QStringLiteral("recovery.unlock")) != nullptr) {
                JOURNEY_VERIFY(click(findItem(QStringLiteral("recovery.unlock.pair")), &why), why);
                QQuickItem* code = waitForItem(QStringLiteral("pairing.request.fingerprint"));
                JOURNEY_VERIFY(code != nullptr,
                               QStringLiteral("choosing to pair shows no pairing screen"));
                JOURNEY_WAIT(textOf(code).size() == 19,
                             QStringLiteral("the pairing screen shows no code to compare: %1")
                                 .arg(textsShown(findItem(QStringLiteral("pairing.request")))
                                          .join(QStringLiteral(" | "))));
                QVERIFY(writeFile(pairingCodeFile(), textOf(code).toUtf8()));
                reachMark(kSecondDeviceAsksForTheKey);
                const bool taken = waitUntil(
                    [] {
                        return findItem(QStringLiteral("pairing.request")) == nullptr &&
                               findItem(QStringLiteral("recovery.unlock")) == nullptr;
                    },
                    3 * kCrossingTimeoutMs);
                JOURNEY_VERIFY(taken,
                               QStringLiteral("no key from the first device unlocks this one; "
                                              "the pairing shows: %1")
                                   .arg(textsShown(findItem(QStringLiteral("pairing.request")))
                                            .join(QStringLiteral(" | "))));
                unlocked = true;
            } else if (QQuickItem* skip = findItem(QStringLiteral("catalogue.skip"))) {
                JOURNEY_VERIFY(click(skip, &why), why);
                JOURNEY_WAIT(findItem(QStringLiteral("catalogue.skip")) == nullptr,
                             QStringLiteral("skipping the connect step leaves it shown"));
            } else if (QQuickItem* welcome = findItem(QStringLiteral("welcome.button"))) {
                JOURNEY_VERIFY(click(welcome, &why), why);
                JOURNEY_WAIT(findItem(QStringLiteral("welcome.button")) == nullptr,
                             QStringLiteral("the welcome screen stays"));
            }
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        JOURNEY_VERIFY(unlocked, QStringLiteral("signing in on a new device does not ask for the "
                                                "account's key"));
        JOURNEY_VERIFY(journey_.isWindowShown(kMain),
                       QStringLiteral("the main window does not open on the second device"));
    }

    void findsTheTaskOfTheFirstDevice() {
        JOURNEY_VERIFY(waitUntil([] { return sidebarListsTask(kFirstTask); }, kCrossingTimeoutMs),
                       QStringLiteral("the task made on the first device does not show"));
    }

    void findsTheConversationsAsTheFirstDeviceLeftThem() {
        const QJsonObject conversations =
            QJsonDocument::fromJson(readFile(conversationsFile()).toUtf8()).object();
        if (conversations.isEmpty()) {
            QSKIP("the first device had no mail to change: see its connect step");
        }
        const auto keyOf = [&](const char* what) {
            return conversations.value(QLatin1String(what))
                .toObject()
                .value(QStringLiteral("key"))
                .toString();
        };
        const QString archived = keyOf("archived");
        const QString read = keyOf("read");
        const QString snoozed = keyOf("snoozed");
        const QString untouched = keyOf("untouched");
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        const auto state = [&](const char* what) {
            const QJsonObject conversation = conversations.value(QLatin1String(what)).toObject();
            QQuickItem* row =
                inboxRowScrolledTo(conversation.value(QStringLiteral("key")).toString());
            return QStringLiteral("\"%1\" %2")
                .arg(conversation.value(QStringLiteral("subject")).toString(),
                     row == nullptr                       ? QStringLiteral("not listed")
                     : row->property("isUnread").toBool() ? QStringLiteral("listed unread")
                                                          : QStringLiteral("listed read"));
        };
        // The mail itself reaches this device from the provider: the untouched conversation
        // shows once this device's first pass over the mailbox has stored it.
        JOURNEY_VERIFY(
            waitUntil([&] { return inboxRowScrolledTo(untouched) != nullptr; },
                      2 * kCrossingTimeoutMs),
            QStringLiteral("the untouched conversation %1 does not show").arg(state("untouched")));
        // What the first device did holds here, also over what the provider told this device.
        const auto asLeft = [&] {
            QQuickItem* readRow = inboxRowScrolledTo(read);
            return readRow != nullptr && !readRow->property("isUnread").toBool() &&
                   inboxRowScrolledTo(archived) == nullptr &&
                   inboxRowScrolledTo(snoozed) == nullptr;
        };
        JOURNEY_VERIFY(waitUntil(asLeft, kCrossingTimeoutMs),
                       QStringLiteral("the inbox does not show the conversations as the first "
                                      "device left them: read %1, archived %2, snoozed %3")
                           .arg(state("read"), state("archived"), state("snoozed")));
    }

    void makesATaskOfItsOwn() {
        makeTask(kSecondTask);
        if (!QTest::currentTestFailed()) {
            reachMark(kSecondDeviceChecked);
        }
    }

    // Stays signed in until the first device has shown that task (or given up on it).
    void staysUntilTheFirstDeviceShowsIt() {
        JOURNEY_VERIFY(
            waitUntil([] { return isMarkReached(kFirstDeviceSawTheTask); }, 2 * kCrossingTimeoutMs),
            QStringLiteral("the first device never looked for the task"));
    }

    // The conversation the first device deletes while both run leaves this inbox.
    void theConversationDeletedThereGoesHere() {
        const QString untouched = conversationKey("untouched");
        if (untouched.isEmpty()) {
            QSKIP("the first device had no mail to change: see its connect step");
        }
        QStringList texts;
        journey_.openInboxAndWaitForMessages(texts);
        if (QTest::currentTestFailed()) {
            return;
        }
        // This device may still be on its first pass over the mailbox.
        const bool held =
            waitUntil([&] { return inboxRowScrolledTo(untouched) != nullptr; }, kCrossingTimeoutMs);
        reachMark(kSecondDeviceHoldsTheConversation);
        JOURNEY_VERIFY(held, QStringLiteral("the untouched conversation is not in the inbox before "
                                            "the first device deletes it"));
        JOURNEY_VERIFY(
            waitUntil([] { return isMarkReached(kFirstDeviceDeleted); }, 2 * kCrossingTimeoutMs),
            QStringLiteral("the first device never deleted the conversation"));
        // The delete crosses while this device may still be on its first pass over the mailbox.
        const bool gone = waitUntil([&] { return inboxRowScrolledTo(untouched) == nullptr; },
                                    2 * kCrossingTimeoutMs);
        reachMark(kSecondDeviceSawTheDelete);
        JOURNEY_VERIFY(gone, QStringLiteral("the conversation deleted on the first device stays "
                                            "in this inbox"));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("device_sync"),
                             [](int c, char** v, const QString& phase) {
                                 if (phase == QLatin1String(kSecondDevicePhase)) {
                                     SecondDevice second;
                                     return QTest::qExec(&second, c, v);
                                 }
                                 DeviceSyncJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "device_sync_journey.moc"
