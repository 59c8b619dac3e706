// The hook tables: what start-up reports as unset.

#include <QtTest>

#include "app/hook_tables.hpp"

using namespace corvanta::desktop;

class HookTablesTest : public QObject {
    Q_OBJECT

  private slots:
    // Every empty required entry is named, in table order; filled ones and those marked optional
    // are not.
    void emptyRequiredEntriesAreNamed() {
        const HookTable table{{"first", false},
                              {"filled", true},
                              {"optional", false, "nothing calls it here"},
                              {"last", false}};
        QCOMPARE(unsetEntries(QStringLiteral("Owner"), table),
                 (QStringList{QStringLiteral("Owner.first"), QStringLiteral("Owner.last")}));
    }

    // A table noted at the end is read when the report is taken: a later fill counts, and
    // the report is taken once.
    void deferredTablesAreReadAtTheEnd() {
        bool setLater = false;
        HookReport report;
        report.note(QStringLiteral("TrayMenu"), {{"openThread", false}});
        report.noteAtEnd(QStringLiteral("DataManager"), [&setLater] {
            return HookTable{{"entitySnapshots", setLater}, {"other", false}};
        });
        setLater = true;
        QCOMPARE(report.takeUnset(), (QStringList{QStringLiteral("TrayMenu.openThread"),
                                                  QStringLiteral("DataManager.other")}));
        QVERIFY(report.takeUnset().isEmpty());
    }

    // A slot a later area attaches is reported until it is attached, and again once detached;
    // it reads what was attached in between.
    void attachedSlotsAreCheckedAtTheEnd() {
        int service = 0;
        AttachedSlot<int> slot("service");
        const auto unset = [&slot] {
            HookReport report;
            report.noteAtEnd(QStringLiteral("Area"), [&slot] { return HookTable{slot.entry()}; });
            return report.takeUnset();
        };
        QCOMPARE(unset(), QStringList{QStringLiteral("Area.service")});
        QCOMPARE(slot.get(), nullptr);
        slot.attach(service);
        QVERIFY(unset().isEmpty());
        QCOMPARE(slot.get(), &service);
        slot.detach();
        QCOMPARE(unset(), QStringList{QStringLiteral("Area.service")});
        QCOMPARE(slot.get(), nullptr);
    }
};

QTEST_GUILESS_MAIN(HookTablesTest)
#include "hook_tables_test.moc"
