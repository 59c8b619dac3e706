// The sidebar's sections rebuilt as on a tick of the time pulse, over 5,000 activities in 200
// groups: the to-dos, the due reminders, the group sections with their sorted lists and
// today's calendar summary, from the query results as they stand. In the same iterations the
// same list is copied and stably sorted by the sidebar order alone; "ratio" is rebuild / bare
// sort.

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDateTime>
#include <algorithm>
#include <chrono>
#include <random>

#include "desktop_bench_account.hpp"
#include "workspace/activity_order.hpp"
#include "workspace/sidebar_sections.hpp"

namespace {

using corvanta::desktop::Activity;
using corvanta::desktop::ActivityGroup;
using corvanta::desktop::ActivityOrder;
using corvanta::desktop::Calendar;
using corvanta::desktop::Instant;
using corvanta::desktop::SchedulingMetadata;
using corvanta::desktop::SidebarSections;

constexpr int kActivities = 5000;
constexpr int kGroups = 200;

// The bench function builds one Fixture and holds it const, so every iteration reads the same
// input. An activity refers to its group by id alone, which is why the groups have to exist before
// the activities are made.
struct Fixture {
    QList<Activity> activities;
    QList<ActivityGroup> groups;
    Instant now;
};

Fixture makeFixture() {
    Fixture f;
    f.now = Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
    // With a fixed seed the draws repeat from run to run, while the ids and `now` differ. Adding
    // or removing a draw shifts all the values after it and so changes the measured data.
    std::mt19937 random(57);
    for (int g = 0; g < kGroups; ++g) {
        ActivityGroup group;
        group.id = QUuid::createUuid();
        group.name = QStringLiteral("Group %1").arg(g);
        // With 200 groups drawing from 50 values, many share a sort order, so the section order
        // has ties to settle.
        group.sortOrder = static_cast<qint64>(random() % 50);
        // Groups 0, 25, 50 and so on up to 175 are deleted, eight in all. Activities below still
        // draw from the whole list, so some belong to a deleted group.
        group.status =
            g % 25 == 0 ? ActivityGroup::Status::deleted : ActivityGroup::Status::pending;
        f.groups.push_back(group);
    }
    // The someday mark is carried in the description text. It is made once here from an empty
    // activity, and the tasks that take it share the string.
    const std::optional<QString> someday =
        Activity{}.updatingMetadata(SchedulingMetadata::someday()).description;
    // Ready stands twice, so about two activities in five get it and one in five gets each of the
    // others.
    const Activity::Status statuses[] = {Activity::Status::ready, Activity::Status::working,
                                         Activity::Status::ready, Activity::Status::completed,
                                         Activity::Status::pending};
    for (int i = 0; i < kActivities; ++i) {
        Activity a;
        a.id = QUuid::createUuid();
        const int kind = static_cast<int>(random() % 10);
        // Draws 0 to 6 give a task, 7 a reminder, 8 and 9 an event: roughly 70, 10 and 20 percent.
        a.type = kind < 7   ? Activity::ActivityType::task
                 : kind < 8 ? Activity::ActivityType::reminder
                            : Activity::ActivityType::event;
        a.status = statuses[random() % 5];
        // 5,000 activities share at most 2,000 titles, so the title comparison also meets equal
        // names.
        a.title = QStringLiteral("Activity %1").arg(random() % 2000);
        // Starts within two weeks around now, on the minute, so that some coincide.
        a.startTime = Instant{f.now.secondsSince1970 - 7 * 86400.0 +
                              60.0 * static_cast<double>(random() % (14 * 1440))};
        a.endTime = Instant{a.startTime.secondsSince1970 + 1800.0};
        if (a.type == Activity::ActivityType::task && i % 2 == 0) {
            a.description = someday;
        }
        // About one activity in ten stays without a group. The second draw is made only for the
        // others, so the number of draws per activity varies.
        if (random() % 10 != 0) {
            a.groupId = f.groups[static_cast<int>(random() % kGroups)].id;
        }
        f.activities.push_back(a);
    }
    return f;
}

void SidebarSectionsOnPulse(benchmark::State& state) {
    const Fixture f = makeFixture();
    const Calendar calendar = Calendar::current();
    // Built once outside the timing and used by both sides, so its setup weighs on neither. The
    // fixed English locale keeps the title order independent of the machine's settings.
    const QCollator collator = corvanta::desktop::sidebarTitleCollator(QLocale(QLocale::English));
    double rebuildSeconds = 0;
    double bareSeconds = 0;
    std::size_t sink = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        // This list has to come first, because the reminders and the group sections are both
        // derived from it and not from the full activity list.
        const QList<Activity> todos = SidebarSections::todoItems(f.activities, f.now, calendar);
        const QList<Activity> reminders = SidebarSections::dueReminders(todos, collator);
        const auto sections = SidebarSections::groupSections(todos, f.groups, false, collator);
        const auto summary = SidebarSections::calendarSummary(f.activities, f.now, calendar);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        rebuildSeconds += elapsed;
        sink += todos.size() + reminders.size() + sections.size() + summary.todaysEvents.size();

        const auto bareStart = std::chrono::steady_clock::now();
        // Assigning a QList only shares its storage. The deep copy happens when the sort first
        // writes to `sorted`, so it falls inside the bare time and leaves the fixture unsorted for
        // the next iteration.
        QList<Activity> sorted = f.activities;
        ActivityOrder::sortBySidebarOrder(sorted, collator);
        bareSeconds +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - bareStart).count();
        sink += sorted.size();
    }
    // The sizes added to `sink` and handed over here keep the compiler from dropping the work as
    // unused.
    benchmark::DoNotOptimize(sink);
    corvanta_desktop_bench::reportAgainstBare(state, "rebuild_ms", rebuildSeconds, bareSeconds);
}
BENCHMARK(SidebarSectionsOnPulse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
    return corvanta_desktop_bench::runBenchmarks(argc, argv);
}
