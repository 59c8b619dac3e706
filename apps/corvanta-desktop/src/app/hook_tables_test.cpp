// The hook tables: what start-up reports as unset.

#include <QtTest>

#include "app/hook_tables.hpp"
#include "appmodel/startup_services.hpp"
#include "data/account_services.hpp"
#include "shell/app_shell.hpp"

using namespace corvanta::desktop;

class HookTablesTest : public QObject {
    Q_OBJECT

  private slots:
    // Every empty required entry is named, in table order; filled ones are not.
    void emptyEntriesAreNamed() {
        AccountServices services;
        services.storedUserId = [] { return std::optional<QUuid>(); };
        services.resetAssistDeck = [] {};
        QStringList unset = unsetEntries(QStringLiteral("AccountServices"), hookTable(services));
        QCOMPARE(unset.size(), 25);
        QVERIFY(!unset.contains(QStringLiteral("AccountServices.storedUserId")));
        QVERIFY(!unset.contains(QStringLiteral("AccountServices.resetAssistDeck")));
        QCOMPARE(unset.first(), QStringLiteral("AccountServices.resetWeeklyReview"));
        QCOMPARE(unset.last(), QStringLiteral("AccountServices.applyWriteBackResult"));
    }

    // An entry marked optional stays out of the report even when empty.
    void optionalEntriesAreNotReported() {
        const HookTable table = hookTable(ShellHooks{});
        const QStringList unset = unsetEntries(QStringLiteral("ShellHooks"), table);
        QCOMPARE(unset.size(), table.size() - 3);
        QVERIFY(!unset.contains(QStringLiteral("ShellHooks.checkDeviceTrust")));
        QVERIFY(!unset.contains(QStringLiteral("ShellHooks.retryPendingPushRegistration")));
        QVERIFY(unset.contains(QStringLiteral("ShellHooks.startCrashReporting")));
    }

    // A struct noted at the end is read when the report is taken: a later fill counts, and
    // the report is taken once.
    void deferredTablesAreReadAtTheEnd() {
        StartupServices startup;
        HookReport report;
        report.note(QStringLiteral("TrayMenu"), {{"openThread", false}});
        report.noteAtEnd(QStringLiteral("StartupServices"),
                         [&startup] { return hookTable(startup); });
        startup.setOnboardingStep = [](OnboardingStep) {};
        const QStringList unset = report.takeUnset();
        QCOMPARE(unset.first(), QStringLiteral("TrayMenu.openThread"));
        QVERIFY(unset.contains(QStringLiteral("StartupServices.syncStartup")));
        QVERIFY(!unset.contains(QStringLiteral("StartupServices.setOnboardingStep")));
        QVERIFY(report.takeUnset().isEmpty());
    }
};

QTEST_GUILESS_MAIN(HookTablesTest)
#include "hook_tables_test.moc"
