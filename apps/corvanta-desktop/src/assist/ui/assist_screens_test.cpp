/*
 * Tests the weekly review sheet and the deck's later menu, first as a plain model and then as
 * loaded QML scenes driven by keys and clicks. The model tests run over a held source whose fields
 * the test sets directly, and they compare navigation, approvals and toasts as one ordered list of
 * strings. Changing a held field sends no signal, so a scene that is already showing has to be
 * told through sourceChanged(). The scene tests also take pictures of the states they reach.
 */
#include <qcoro/qcorotask.h>
#include <QSignalSpy>
#include <QTest>

#include "assist/assist_card_presentation.hpp"
#include "assist/ui/weekly_review_sheet_model.hpp"
#include "assist/ui/weekly_review_testutil.hpp"
#include "ui/symbol_icon.hpp"
#include "ui/ui_scene_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// What the sheet reads of the service, held by the test, and every navigation step as text.
struct SheetRig {
    // Declared before `held`, which is built on it and adds its own entries, so approvals and
    // navigation share one order.
    QStringList steps;
    testing::HeldWeeklyReview held{steps};
    // The views passed to resetNavigation, in call order; `steps` holds just the word "reset" for
    // each, so the filters are checked here.
    QList<ViewState> views;
    // Declared last and so destroyed first, since it points at `held`.
    std::unique_ptr<WeeklyReviewSheetModel> model;

    SheetRig() {
        // Starts open, so a close shows up as a change to false; setPresented does nothing when
        // the value is already the same.
        held.presented = true;
        // The callbacks capture the rig's address and the model keeps that of `held`, so a rig has
        // to stay where it was built.
        model = std::make_unique<WeeklyReviewSheetModel>(
            held,
            WeeklyReviewSheetModel::Navigation{
                .setSection =
                    [this](NavigationSection s) {
                        steps << QStringLiteral("section %1").arg(int(s));
                    },
                .resetNavigation =
                    [this](const ViewState& v) {
                        steps << QStringLiteral("reset");
                        views << v;
                    },
                .setSettingsSection =
                    [this](SettingsSection s) {
                        steps << QStringLiteral("settings %1").arg(int(s));
                    },
                .showToast = [this](const QString& t) { steps << QStringLiteral("toast ") + t; }});
    }
};

// A review that covers the row cases: no action at all, actions the sheet can open, and a kind and
// action it does not know. One title and the suggestion's display name contain markup characters,
// to show that they come through unchanged.
core::WeeklyReview sampleReview() {
    core::WeeklyReview r;
    r.week_key = "2026-W51";
    // The two bounds are 604'800 seconds apart, exactly seven days; the lingering test expects
    // both back in its filter.
    r.week_started_at = 1'797'206'400;
    r.week_ends_at = 1'797'811'200;
    r.rows = {{"completion_balance",
               "You finished 12 of 15 tasks",
               "3 moved to next week",
               std::nullopt,
               {}},
              {"reply_debt",
               "<b>4 replies</b> & counting",
               "Oldest from Ana, 6 days ago",
               "open_awaiting_reply",
               {}},
              {"snooze_churn",
               "Snoozed 9 times",
               "Two threads keep coming back",
               "open_snooze_churn",
               {}},
              {"lingering_tasks",
               "3 tasks are lingering",
               "Untouched for two weeks",
               "open_lingering",
               {}},
              {"rules_handled",
               "Rules handled 41 messages",
               "Mostly newsletters",
               "open_automation_ledger",
               {}},
              {"weather", "Unknown kind", "A row the sheet does not know", "open_weather", {}}};
    // The fields are given by position. The model turns "mark_read" into the verb, 14 into the
    // decisions, 5 into this month's count and the last string into the sender's shown name.
    r.suggestion = core::WeeklyReviewSuggestion{
        "sender", "sender", "news@shop.example", "mark_read", "{}", 14, 5, "Shop <News>"};
    return r;
}

// The sheet comes from a root property that the test sets before loading, so the bindings have a
// model from the start.
constexpr const char* kSheetScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Assist

Window {
    property var reviewSheet
    width: 600
    height: 620
    visible: true
    WeeklyReviewSheet { anchors.fill: parent; sheet: reviewSheet }
}
)";

// Selections are collected with concat and assigned back because changing a var array in place
// would not notify QML. Dismissals are counted apart, so a test can tell a choice from a closed
// menu.
constexpr const char* kLaterScene = R"(
import QtQuick
import QtQuick.Window
import Corvanta.Ui
import Corvanta.Assist

Window {
    id: window
    width: 320
    height: 240
    visible: true
    color: Theme.screenBackground
    property var picks: []
    property int dismissals: 0
    AssistDeckLaterMenu {
        x: 20
        y: 20
        onSelect: (choice) => window.picks = window.picks.concat([choice])
        onDismiss: window.dismissals += 1
    }
}
)";

// Reads the property by name, so it works for any item type with a text; the item must not be
// null, and an item without the property gives an empty string.
QString textOf(QQuickItem* item) {
    return item->property("text").toString();
}

}  // namespace

class AssistScreensTest : public QObject {
    Q_OBJECT
  private slots:
    // Each row gives the action, whether a review is loaded, the exact navigation steps and
    // whether the sheet closes. The workspace step comes first in every row because openAction
    // takes it before it looks at the action.
    void rowActions_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("withReview");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("closes");
        const QString workspace =
            QStringLiteral("section %1").arg(int(NavigationSection::workspace));
        QTest::newRow("reply") << "open_awaiting_reply" << true << QStringList{workspace, "reset"}
                               << true;
        QTest::newRow("snoozed") << "open_snooze_churn" << true << QStringList{workspace, "reset"}
                                 << true;
        // The settings page is picked before the section is switched to settings, and the order of
        // the steps is part of the check.
        QTest::newRow("ledger")
            << "open_automation_ledger" << true
            << QStringList{workspace,
                           QStringLiteral("settings %1").arg(int(SettingsSection::automations)),
                           QStringLiteral("section %1").arg(int(NavigationSection::settings))}
            << true;
        QTest::newRow("commitments")
            << "open_commitments" << true
            << QStringList{workspace,
                           QStringLiteral("section %1").arg(int(NavigationSection::today))}
            << true;
        QTest::newRow("overdue") << "open_overdue" << true << QStringList{workspace, "reset"}
                                 << true;
        QTest::newRow("lingering")
            << "open_lingering" << true << QStringList{workspace, "reset"} << true;
        // Without a review there are no week bounds to filter by, so the sheet stays open after
        // the workspace step.
        QTest::newRow("lingering, no review")
            << "open_lingering" << false << QStringList{workspace} << false;
        // An action with no branch behaves the same way even with a review loaded.
        QTest::newRow("unknown") << "open_weather" << true << QStringList{workspace} << false;
    }
    void rowActions() {
        QFETCH(QString, action);
        QFETCH(bool, withReview);
        QFETCH(QStringList, steps);
        QFETCH(bool, closes);
        SheetRig rig;
        if (withReview) {
            rig.held.shown = sampleReview();
        }
        rig.model->openAction(action);
        QCOMPARE(rig.steps, steps);
        QCOMPARE(rig.held.presented, !closes);
        // The ledger, commitments and unknown rows, and lingering without a review, reset no view,
        // so the steps were their whole check.
        if (rig.views.isEmpty()) {
            return;
        }
        const ViewState& v = rig.views.first();
        if (action == "open_awaiting_reply" || action == "open_snooze_churn") {
            QCOMPARE(v.kind(), ViewState::Kind::messageList);
            const auto& selection = v.messageFilterValue()->selection;
            // The choice comes first because std::get throws when the variant holds another
            // alternative; the obligation is read just for the reply action.
            QVERIFY(action == "open_snooze_churn"
                        ? std::holds_alternative<MessageFilter::Snoozed>(selection)
                        : std::get<MessageFilter::OfObligation>(selection).obligation ==
                              ObligationStatus::needsReply);
        } else {
            QCOMPARE(v.kind(), ViewState::Kind::activityListFiltered);
            const ActivityListFilter* f = v.activityFilterValue();
            // Lingering carries the review's own week, 1'797'206'400 to 1'797'811'200, while
            // overdue needs no dates.
            if (action == "open_lingering") {
                QCOMPARE(f->kind, ActivityListFilter::Kind::lingering);
                QCOMPARE(f->weekStartedAt.secondsSince1970, 1'797'206'400.0);
                QCOMPARE(f->weekEndsAt.secondsSince1970, 1'797'811'200.0);
            } else {
                QCOMPARE(f->kind, ActivityListFilter::Kind::overdue);
            }
        }
    }

    // The states, rows and suggestion as the sheet reads them.
    void whatTheSheetShows() {
        // A new rig has neither a review nor a load under way, which is what "unavailable" means.
        SheetRig rig;
        QCOMPARE(rig.model->state(), QStringLiteral("unavailable"));
        QCOMPARE(rig.model->weekTitle(), QStringLiteral("This week"));
        rig.held.loading = true;
        QCOMPARE(rig.model->state(), QStringLiteral("loading"));
        QCOMPARE(rig.model->weekTitle(), QStringLiteral("This week"));
        rig.held.shown = sampleReview();
        QCOMPARE(rig.model->state(), QStringLiteral("content"));  // loaded wins over loading
        QCOMPARE(rig.model->weekTitle(), QStringLiteral("2026-W51"));

        const QVariantList rows = rig.model->rows();
        QCOMPARE(rows.size(), 6);
        QStringList shown;
        for (const QVariant& r : rows) {
            const QVariantMap m = r.toMap();
            // One string per row, as symbol, button title and action, so that an empty part shows
            // as nothing between the bars.
            shown << m["symbol"].toString() + u'|' + m["actionTitle"].toString() + u'|' +
                         m["action"].toString();
        }
        // The first row has no action and the last has one without a label; both end in "||", and
        // the unknown kind falls back to "circle".
        QCOMPARE(
            shown,
            (QStringList{"checkmark.circle||", "arrowshape.turn.up.left|Reply|open_awaiting_reply",
                         "alarm|Decide|open_snooze_churn", "tray.full|Review|open_lingering",
                         "bolt.shield|See ledger|open_automation_ledger", "circle||"}));
        QVERIFY(rig.model->hasSuggestion());
        QCOMPARE(rig.model->suggestionSentence(),
                 QStringLiteral("Let Corvanta mark read mail from Shop <News>."));
        QCOMPARE(rig.model->suggestionEvidence(),
                 QStringLiteral("Based on 14 decisions; 5 this month."));

        // Edited in place with no signal: the model keeps no copy and asks the source again on
        // each call.
        rig.held.shown->suggestion.reset();
        rig.held.shown->rows.clear();
        QVERIFY(!rig.model->hasSuggestion());
        QVERIFY(rig.model->rows().isEmpty());
        // No headline was ever set in this rig, and the missing value reads as an empty string.
        QCOMPARE(rig.model->headline(), QString());
    }

    void approveShowsTheAnswer() {
        SheetRig rig;
        // With no review loaded this returns before the source is asked, so no step is recorded.
        rig.model->approve();  // nothing to approve
        QVERIFY(rig.steps.isEmpty());
        rig.held.shown = sampleReview();
        rig.model->approve();
        // The answer may come later through the event loop, so the check is retried until it holds
        // or times out. The source records the request, then the model shows the answer as a
        // toast.
        QTRY_COMPARE(rig.steps, (QStringList{"approve news@shop.example", "toast Rule created."}));
    }

    // The sheet's texts as given (markup too), a button only for rows the sheet can open,
    // Escape and "Done" closing it; pictures of the content, loading and unavailable states.
    void sheetScene() {
        SheetRig rig;
        rig.held.shown = sampleReview();
        rig.held.headlineText = QStringLiteral(
            "A <i>steady</i> week: most of what you planned got done, "
            "and two threads still wait on you.");
        UiScene scene;
        // Registers the QML types; without it the scene's import of Corvanta.Assist would not
        // resolve.
        installAssistScreens(scene.engine());
        scene.setRootProperty(QStringLiteral("reviewSheet"), rig.model.get());
        QVERIFY(scene.load(kSheetScene));
        QCOMPARE(textOf(scene.item("weeklyReview.week")), QStringLiteral("2026-W51"));
        QQuickItem* headline = scene.item("weeklyReview.headline");
        QCOMPARE(headline->property("textFormat").toInt(), int(Qt::PlainText));
        QCOMPARE(textOf(headline), *rig.held.headlineText);
        QQuickItem* reply = scene.item("weeklyReview.row.reply_debt");
        QVERIFY(reply != nullptr);
        bool literal = false;
        // The search stays inside this one row, since the title's object name is not tied to a row
        // kind. `literal` starts false, so a missing title fails as well as a wrong one.
        for (QQuickItem* i : UiScene::allItemsIn(reply)) {
            if (i->objectName() == "weeklyReview.rowTitle") {
                literal = textOf(i) == "<b>4 replies</b> & counting" &&
                          i->property("textFormat").toInt() == int(Qt::PlainText);
            }
        }
        QVERIFY(literal);
        QVERIFY(scene.item("weeklyReview.rowButton.reply_debt")->isVisible());
        // The weather row does carry an action, but the model blanks it for lack of a label, so
        // its button is hidden like that of the row with none.
        QVERIFY(!scene.item("weeklyReview.rowButton.weather")->isVisible());
        QVERIFY(!scene.item("weeklyReview.rowButton.completion_balance")->isVisible());
        QCOMPARE(scene.item("weeklyReview.rowSymbol.weather")->property("name").toString(),
                 QStringLiteral("circle"));
        QVERIFY(scene.item("weeklyReview.rowSymbol.rules_handled")->property("resolved").toBool());
        QVERIFY(scene.item("weeklyReview.suggestion")->isVisible());
        QVERIFY(scene.shoot("weekly-review"));
        // Scrolled to the end: the suggestion card.
        QObject* flick =
            scene.item("weeklyReview.content")->property("contentItem").value<QObject*>();
        QVERIFY(flick != nullptr);
        // The furthest scroll position is the content height less the visible height: 900 of
        // content in a view of 560 would give 340.
        flick->setProperty("contentY", flick->property("contentHeight").toReal() -
                                           flick->property("height").toReal());
        QVERIFY(scene.shoot("weekly-review-suggestion"));

        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QVERIFY(!rig.held.presented);
        // Opened again directly on the source, so that the button is tested as a second way to
        // close.
        rig.held.presented = true;
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item("weeklyReview.done")));
        QVERIFY(!rig.held.presented);

        // The review has to go before loading can show, because a loaded review takes precedence.
        rig.held.shown.reset();
        rig.held.loading = true;
        // Makes the scene's bindings read the source again; the two assignments above notify
        // nobody.
        rig.model->sourceChanged();
        QVERIFY(scene.item("weeklyReview.loading")->isVisible());
        QVERIFY(!scene.item("weeklyReview.content")->isVisible());
        QCOMPARE(textOf(scene.item("weeklyReview.week")), QStringLiteral("This week"));
        QVERIFY(scene.shoot("weekly-review-loading"));
        rig.held.loading = false;
        rig.model->sourceChanged();
        QVERIFY(scene.item("weeklyReview.unavailable")->isVisible());
        QVERIFY(scene.shoot("weekly-review-unavailable"));
    }

    // Every symbol the deck and the sheet name ships with the application.
    void symbolsShip() {
        QStringList missing;
        // Walks the enum by number, which relies on the kinds running from 0 without gaps and on
        // weeklyReview being the last. A kind added after it would go unchecked.
        for (int k = 0; k <= int(AssistCardItem::Kind::weeklyReview); ++k) {
            const auto look = assistKindPresentation(AssistCardItem::Kind(k));
            if (symbolResourcePath(QString::fromLatin1(look.symbolName)).isEmpty()) {
                missing << look.symbolName;
            }
        }
        // Adds the kinds that the sample review lacks, and "other" for the fallback symbol.
        for (const char* kind :
             {"completion_balance", "reply_debt", "commitment_rate", "snooze_churn",
              "lingering_tasks", "rules_handled", "rhythm_shift", "other"}) {
            const QString symbol = WeeklyReviewSheetModel::rowSymbol(QString::fromLatin1(kind));
            if (symbolResourcePath(symbol).isEmpty()) {
                missing << symbol;
            }
        }
        for (const char* symbol : {"checkmark", "clock", "chart.line.text.clipboard"}) {
            if (symbolResourcePath(QString::fromLatin1(symbol)).isEmpty()) {
                missing << symbol;
            }
        }
        // Missing names are gathered first, so one absent symbol does not stop the rest from being
        // looked up.
        QCOMPARE(missing, QStringList{});
    }

    void laterMenuKeys() {
        UiScene scene;
        installAssistScreens(scene.engine());
        QVERIFY(scene.load(kLaterScene));
        // Number keys count from one and the reported choices from zero, so 2 then 1 gives picks
        // of 1 and 0.
        QTest::keyClick(scene.window(), Qt::Key_2);
        QTest::keyClick(scene.window(), Qt::Key_1);
        QTest::keyClick(scene.window(), Qt::Key_Escape);
        QCOMPARE(scene.window()->property("picks").toList(), (QVariantList{1, 0}));
        // Exactly one: Escape dismisses, while the two selections before it did not count as
        // dismissals.
        QCOMPARE(scene.window()->property("dismissals").toInt(), 1);
        // The item names count from zero as well, so clicking choice1 adds another 1.
        QTest::mouseClick(scene.window(), Qt::LeftButton, {},
                          UiScene::centreOf(scene.item("laterMenu.choice1")));
        QCOMPARE(scene.window()->property("picks").toList(), (QVariantList{1, 0, 1}));
        QVERIFY(scene.shoot("later-menu"));
    }
};

// The test class has Q_OBJECT inside a .cpp file, so its moc output is included below, after the
// full class definition.
QTEST_MAIN(AssistScreensTest)
#include "assist_screens_test.moc"
