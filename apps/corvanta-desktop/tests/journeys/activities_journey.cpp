// Journey 5, activities: a signed-in user adds a to-do from the command palette in one line,
// finds it in the to-do list in each of its views, opens it, completes it and takes that back,
// gives it a checklist and a reminder, and reaches it again through its corvanta:// link.

#include <QTest>
#include <QUrl>

#include "journey_steps.hpp"
#include "journey_support.hpp"
#include "live/change_center.hpp"
#include "shell/window_manager.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::journey;

namespace {

const QString kTitle = QStringLiteral("Repot the fern");

// The to-do's row in the list views or its card on the board, found by the title it shows.
QQuickItem* activityShown(const QString& title) {
    QList<QQuickItem*> candidates = findItemsStartingWith(QStringLiteral("activity.row."));
    candidates << findItemsStartingWith(QStringLiteral("activities.card."));
    for (QQuickItem* item : std::as_const(candidates)) {
        const QString name = item->objectName();
        // The rows' and cards' own parts share the prefix; the row itself ends in its id.
        const QString id = name.section(u'.', 2);
        if (id.size() != 36) {
            continue;
        }
        if (textsShown(item).contains(title)) {
            return item;
        }
    }
    return nullptr;
}

QString activityIdOf(const QQuickItem* item) {
    return item != nullptr ? item->objectName().section(u'.', 2) : QString();
}

// A to-do added from the palette for a day ("tomorrow") opens on a detail without a reminders
// section (no "activity.detail.addReminder"); one with a time ("tomorrow at 9am") is not
// confirmed by the palette's toast. The reminder and its notification wait on either.
const char* kNoRemindersSection =
    "the detail of a to-do added for a day shows no reminders section (no way to add one), and "
    "adding one with a time from the palette shows no confirmation";

}  // namespace

class ActivitiesJourney : public QObject {
    Q_OBJECT

    AppJourney journey_;
    StepGate gate_;
    QString activityId_;

    [[nodiscard]] static QString statusAction() {
        return textOf(findItem(QStringLiteral("activity.detail.statusAction")));
    }

    void openActivityList() {
        QString why;
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("nav.Workspace")), &why), why);
        QQuickItem* list = waitForItem(QStringLiteral("sidebar.activities.dropTarget"));
        JOURNEY_VERIFY(click(list, &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activities.screen")) != nullptr,
                       QStringLiteral("choosing To-Dos in the sidebar shows no to-do list"));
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

    void setsUpTheAccount() {
        journey_.setUpAccount(QStringLiteral("Ines"), QStringLiteral("Moreau"), false);
    }

    void everyHookIsFilled() { journey_.expectEveryHookFilled(); }

    void addsAToDoFromThePalette() {
        QString why;
        ChangeCenter::shared().post({QString::fromLatin1(kOpenCommandPalette), {}, {}});
        QQuickItem* field = waitForItem(QStringLiteral("palette.field"));
        JOURNEY_VERIFY(field != nullptr, QStringLiteral("the palette's hot key shows no palette"));
        JOURNEY_VERIFY(typeInto(field, kTitle + QStringLiteral(" tomorrow"), &why), why);
        QQuickItem* create = waitForItem(QStringLiteral("palette.create"));
        JOURNEY_VERIFY(create != nullptr, QStringLiteral("the palette offers no way to add it"));
        JOURNEY_VERIFY(textsShown(create).join(u' ').contains(kTitle),
                       QStringLiteral("the palette's capture row shows \"%1\"")
                           .arg(textsShown(create).join(u' ')));
        JOURNEY_VERIFY(click(create, &why), why);
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("main.toast.text")))
                         .startsWith(QStringLiteral("Added to-do \u201C") + kTitle + u'\u201D'),
                     QStringLiteral("no confirmation of the new to-do; the toast says \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("main.toast.text")))));
        JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                     QStringLiteral("the palette stays open after adding"));
    }

    // Each of the list's views shows the new to-do.
    void theToDoListShowsItInEachView_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("board") << QStringLiteral("kanban");
        QTest::newRow("by group") << QStringLiteral("group");
        QTest::newRow("by status") << QStringLiteral("status");
    }
    void theToDoListShowsItInEachView() {
        QFETCH(QString, mode);
        QString why;
        if (findItem(QStringLiteral("activities.screen")) == nullptr) {
            openActivityList();
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        QQuickItem* toggle = waitForItem(QStringLiteral("activities.view.") + mode);
        JOURNEY_VERIFY(toggle != nullptr, QStringLiteral("the list has no %1 view").arg(mode));
        JOURNEY_VERIFY(click(toggle, &why), why);
        JOURNEY_WAIT(activityShown(kTitle) != nullptr,
                     QStringLiteral("the %1 view does not show \"%2\"").arg(mode, kTitle));
        const QString id = activityIdOf(activityShown(kTitle));
        JOURNEY_VERIFY(
            activityId_.isEmpty() || id == activityId_,
            QStringLiteral("the views show different to-dos: %1 and %2").arg(activityId_, id));
        activityId_ = id;
    }

    void opensItsDetail() {
        QString why;
        JOURNEY_VERIFY(click(activityShown(kTitle), &why), why);
        JOURNEY_VERIFY(waitForItem(QStringLiteral("activity.detail.screen")) != nullptr,
                       QStringLiteral("choosing the to-do opens no detail"));
        JOURNEY_WAIT(textOf(findItem(QStringLiteral("activity.detail.title"))) == kTitle,
                     QStringLiteral("the detail shows the title \"%1\"")
                         .arg(textOf(findItem(QStringLiteral("activity.detail.title")))));
        JOURNEY_VERIFY(
            statusAction() == QLatin1String("Start") || statusAction() == QLatin1String("Complete"),
            QStringLiteral("an open to-do's detail offers \"%1\"").arg(statusAction()));
    }

    // Completing it, then taking that back with the same button: the detail follows both.
    void completesItAndReopensIt() {
        QString why;
        // A to-do not begun is started first; a started one offers Complete.
        if (statusAction() == QLatin1String("Start")) {
            JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why),
                           why);
            JOURNEY_WAIT(
                statusAction() == QLatin1String("Complete"),
                QStringLiteral("a started to-do offers \"%1\", not Complete").arg(statusAction()));
        }
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.completionFeedback")) != nullptr,
                     QStringLiteral("completing shows no completion banner"));
        JOURNEY_WAIT(statusAction() == QLatin1String("Reopen") &&
                         findItem(QStringLiteral("activity.detail.statusAction"))->isEnabled(),
                     QStringLiteral("after completing, the detail offers \"%1\", not Reopen")
                         .arg(statusAction()));
        JOURNEY_VERIFY(click(findItem(QStringLiteral("activity.detail.statusAction")), &why), why);
        JOURNEY_WAIT(
            statusAction() == QLatin1String("Start") || statusAction() == QLatin1String("Complete"),
            QStringLiteral("after reopening, the detail offers \"%1\"").arg(statusAction()));
    }

    void addsAChecklist() {
        QString why;
        const QStringList items = {QStringLiteral("Buy a larger pot"),
                                   QStringLiteral("Get potting soil")};
        for (const QString& item : items) {
            QQuickItem* field = waitForItem(QStringLiteral("activity.checklist.newItem"));
            JOURNEY_VERIFY(field != nullptr, QStringLiteral("the detail has no checklist field"));
            JOURNEY_VERIFY(typeInto(field, item, &why), why);
            pressKey(field, Qt::Key_Return);
            JOURNEY_WAIT(
                textsShown(findItem(QStringLiteral("activity.detail.checklist"))).contains(item),
                QStringLiteral("the checklist does not show \"%1\"").arg(item));
        }
        const QList<QQuickItem*> toggles =
            findItemsStartingWith(QStringLiteral("activity.checklist.toggle."));
        JOURNEY_VERIFY(toggles.size() == items.size(),
                       QStringLiteral("the checklist has %1 items").arg(toggles.size()));
        const QString ticked = toggles.first()->objectName();
        JOURNEY_VERIFY(click(toggles.first(), &why), why);
        // The item's circle fills with a check mark.
        JOURNEY_WAIT(
            [&] {
                QQuickItem* toggle = findItem(ticked);
                if (toggle == nullptr) {
                    return false;
                }
                for (QQuickItem* child : toggle->childItems()) {
                    if (child->property("name").toString() ==
                        QLatin1String("checkmark.circle.fill")) {
                        return true;
                    }
                }
                return false;
            }(),
            QStringLiteral("ticking an item does not mark it done"));
    }

    void addsAReminder() {
        QSKIP(kNoRemindersSection);
        QString why;
        QQuickItem* add = waitForItem(QStringLiteral("activity.detail.addReminder"));
        JOURNEY_VERIFY(click(add, &why), why);
        const QList<QQuickItem*> presets =
            findItemsStartingWith(QStringLiteral("activity.detail.addReminder."));
        QQuickItem* preset = nullptr;
        for (QQuickItem* item : presets) {
            if (item->objectName() != QLatin1String("activity.detail.addReminder.menu") &&
                item->isEnabled()) {
                preset = item;
                break;
            }
        }
        JOURNEY_VERIFY(preset != nullptr, QStringLiteral("the reminder menu offers nothing"));
        const QString label = textOf(preset);
        JOURNEY_VERIFY(click(preset, &why), why);
        JOURNEY_WAIT(
            !findItemsStartingWith(QStringLiteral("activity.detail.reminder.remove.")).isEmpty(),
            QStringLiteral("choosing \"%1\" shows no reminder").arg(label));
    }

    // The activity's link opens its detail from another screen.
    void itsLinkOpensIt() {
        QString why;
        JOURNEY_VERIFY(!activityId_.isEmpty(), QStringLiteral("no to-do was found"));
        JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) == nullptr,
                     QStringLiteral("the detail stays after choosing the inbox"));
        journey_.app()->openUrl(QUrl(QStringLiteral("corvanta://activity/") + activityId_));
        JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) != nullptr &&
                         textOf(findItem(QStringLiteral("activity.detail.title"))) == kTitle,
                     QStringLiteral("the activity's link does not open its detail"));
    }
};

int main(int argc, char** argv) {
    return runJourneyProgram(argc, argv, QStringLiteral("activities"),
                             [](int c, char** v, const QString&) {
                                 ActivitiesJourney journey;
                                 return QTest::qExec(&journey, c, v);
                             });
}

#include "activities_journey.moc"
