// 2,000 activity rows of one sidebar section created offscreen (the row with its drop zone,
// drag source, indicators and bars, over the section's keyed rows model) against 2,000 plain
// rows of the same look (background, symbol, colour bar, title and schedule text) created the
// same way in the same iterations; "ratio" is activity rows / plain rows.

#include <benchmark/benchmark.h>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <chrono>
#include <memory>

#include "activities/activity_sections.hpp"
#include "activities/drag_previews.hpp"
#include "desktop/desktop_bench_account.hpp"
#include "desktop/screens/offscreen_quick_main.hpp"

namespace {

using namespace corvanta::desktop;

constexpr int kRows = 2000;

// The root holds the context property as `owner` because inside ActivityRow the name `section`
// means the row's own property; `section: section` would bind it to itself.
constexpr const char* kActivityRows = R"(
import QtQuick
import Corvanta.Activities
Column {
    id: list
    readonly property var owner: section
    width: 360
    spacing: 6
    Repeater {
        model: list.owner.rows
        ActivityRow { section: list.owner; zoneKind: 2 }
    }
}
)";

// The Repeater fills each required property from the model role of the same name, so the rows
// model must keep `title`, `scheduleText` and `rowColor` for these delegates to be made.
constexpr const char* kPlainRows = R"(
import QtQuick
import Corvanta.Ui
Column {
    width: 360
    spacing: 6
    Repeater {
        model: plainRows
        Item {
            required property string title
            required property string scheduleText
            required property color rowColor
            width: 360
            height: 56
            Rectangle { anchors.fill: parent; radius: 8; color: Theme.cardBackground; border.width: 1; border.color: Theme.border }
            Row {
                x: 12; y: 8; spacing: 10
                SymbolIcon { name: "checkmark.circle"; width: 18; height: 18; color: Theme.systemSecondary }
                Rectangle { width: 4; height: 40; radius: 4; color: rowColor }
                Column {
                    spacing: 4
                    Text { text: title; textFormat: Text.PlainText; font.family: Theme.fontFamily; font.pixelSize: Theme.subheadline; color: Theme.textPrimary }
                    Text { text: scheduleText; textFormat: Text.PlainText; font.pixelSize: Theme.caption; color: Theme.textSecondary }
                }
            }
        }
    }
}
)";

// Times creation, parenting and one pass of the event loop, in seconds. If the root is no
// QQuickItem, parenting and that pass are skipped and the time still comes back.
double createSeconds(QQmlEngine& engine, QQmlComponent& component, QQuickItem* parent) {
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QObject> made(component.create(engine.rootContext()));
    auto* item = qobject_cast<QQuickItem*>(made.get());
    if (item) {
        item->setParentItem(parent);
        item->polish();
        // Events that creation posted are handled inside the timed span.
        QCoreApplication::processEvents();
    }
    // Taken before the rows are destroyed, so that teardown is not counted.
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    made.reset();
    // Runs what the teardown posted now, so that the next timed creation does not pay for it.
    QCoreApplication::processEvents();
    return elapsed;
}

void ActivityRowsCreated(benchmark::State& state) {
    ActivitySectionInput input;
    ActivityGroup group;
    group.id = QUuid::createUuid();
    group.name = QStringLiteral("Bench");
    input.group = group;
    input.allGroups = {group};
    ActivityRowContext context;
    // A fixed instant, so that the rows' times stand in the same relation to now on every run.
    context.now = Instant{1.8e9};
    context.calendar = Calendar::current();
    for (int i = 0; i < kRows; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        // Type and status repeat together every six rows, which gives every pairing of the two
        // types and two statuses.
        a.type = i % 3 == 0 ? Activity::ActivityType::event : Activity::ActivityType::task;
        a.status = i % 2 == 0 ? Activity::Status::working : Activity::Status::pending;
        a.title = QStringLiteral("Activity %1").arg(i);
        // One start a minute from half an hour before now: row 0 is halfway through its hour, row
        // 30 starts exactly at now, and later rows lie ahead.
        a.startTime = Instant{1.8e9 - 1800 + i * 60.0};
        a.endTime = Instant{a.startTime.secondsSince1970 + 3600};
        a.groupId = group.id;
        input.activities.push_back(a);
        if (i % 4 == 0) {
            // Every fourth row gets counts; the second number runs through 0 to 4, as in rows 0,
            // 4, 8, 12 and 16 with 0, 4, 3, 2 and 1.
            context.checklistCounts.insert(a.id, {4, i % 5});
        }
    }
    CollapsedStore store;
    ActivitySectionModel section(group.id, &store, {}, {});
    section.setInput(input, context);

    // Declared after the store and the section, so it is destroyed before them: context properties
    // do not own the objects they point to.
    QQmlEngine engine;
    installActivityScreens(engine);
    engine.rootContext()->setContextProperty(QStringLiteral("section"), &section);
    engine.rootContext()->setContextProperty(QStringLiteral("plainRows"), &section.rows());
    QQuickWindow window;
    window.resize(380, 800);
    QQmlComponent activityRows(&engine);
    activityRows.setData(kActivityRows, QUrl(QStringLiteral("qrc:/bench/ActivityRows.qml")));
    QQmlComponent plainRows(&engine);
    plainRows.setData(kPlainRows, QUrl(QStringLiteral("qrc:/bench/PlainRows.qml")));
    // Checked before any timing; a component that is ready adds nothing to the joined error text.
    if (!activityRows.isReady() || !plainRows.isReady()) {
        state.SkipWithError(qPrintable(activityRows.errorString() + plainRows.errorString()));
        return;
    }
    double measured = 0;
    double bare = 0;
    for (auto _ : state) {
        const double a = createSeconds(engine, activityRows, window.contentItem());
        // Only the activity rows count as the benchmark's own time; the plain rows are summed
        // separately.
        state.SetIterationTime(a);
        measured += a;
        bare += createSeconds(engine, plainRows, window.contentItem());
    }
    corvanta_desktop_bench::reportAgainstBare(state, "activity_rows_ms", measured, bare);
}
BENCHMARK(ActivityRowsCreated)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runOffscreenQuickBenchmarks(argc, argv);
}
