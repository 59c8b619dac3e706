/*
 * Checks the selection, merge and cache rules on small hand-made lists and devices. Models are
 * built with just an identifier and a score, and results are compared as identifiers. The table
 * rows run through all four modes at once, so each row shows how the modes differ on the same
 * list. The freshness test goes through the real settings: it writes a record, reads it back,
 * compares it with altered devices and at last invalidates it.
 */
#include <QSettings>
#include <QTest>

#include "ai/model_selection.hpp"

using namespace corvanta::desktop;

namespace {

// The other fields keep their defaults; choosing and sorting read only these two.
AIModel scored(const char* id, int score) {
    AIModel model;
    model.id = QString::fromLatin1(id);
    model.qualityScore = score;
    return model;
}

// Turns an empty choice into "-", so that one string list can hold the results of all modes.
QString idOf(const std::optional<AIModel>& model) {
    return model ? model->id : QStringLiteral("-");
}

}  // namespace

class ModelSelectionTest : public QObject {
    Q_OBJECT

  private slots:
    // The column names and types must match the QFETCH lines of modesChooseByBand.
    void modesChooseByBand_data() {
        QTest::addColumn<QList<AIModel>>("downloaded");
        QTest::addColumn<QString>("preferred");
        // fast, balanced, best, enrichment; "-" for none.
        QTest::addColumn<QStringList>("expected");
        const AIModel s10 = scored("s10", 10), s25 = scored("s25", 25), s50 = scored("s50", 50);
        QTest::newRow("one per band")
            << QList{s10, s25, s50} << QString() << QStringList{"s10", "s25", "s50", "s50"};
        // With low and middle empty, fast takes the highest of the high band, 60, but balanced
        // takes the lowest, 45.
        QTest::newRow("high only") << QList{scored("h45", 45), scored("h60", 60)} << QString()
                                   << QStringList{"h60", "h45", "h60", "h60"};
        // Balanced takes the highest low model, 15, while fast and best take the first, 5.
        // Enrichment does not go down to this band.
        QTest::newRow("low only") << QList{scored("l5", 5), scored("l15", 15)} << QString()
                                  << QStringList{"l5", "l15", "l5", "-"};
        // Only enrichment looks for the highest middle model, 35; the others take the first, 30.
        QTest::newRow("middle in order") << QList{scored("m30", 30), scored("m35", 35)} << QString()
                                         << QStringList{"m30", "m30", "m30", "m35"};
        QTest::newRow("tie goes to the first") << QList{scored("a", 50), scored("b", 50)}
                                               << QString() << QStringList{"a", "a", "a", "a"};
        // 19 is still low, 20 is already middle and 40 already high.
        QTest::newRow("band edges")
            << QList{scored("e19", 19), scored("e20", 20), scored("e40", 40)} << QString()
            << QStringList{"e19", "e20", "e40", "e40"};
        // Enrichment passes over the preference and takes the high model.
        QTest::newRow("preference") << QList{s10, s25, s50} << QStringLiteral("s10")
                                    << QStringList{"s10", "s10", "s10", "s50"};
        // The preferred model is not in the list, so the bands decide; best and enrichment find no
        // high model and fall to 25.
        QTest::newRow("preference not on disk")
            << QList{s10, s25} << QStringLiteral("s50") << QStringList{"s10", "s25", "s25", "s25"};
        QTest::newRow("nothing on disk")
            << QList<AIModel>{} << QStringLiteral("s10") << QStringList{"-", "-", "-", "-"};
    }
    void modesChooseByBand() {
        QFETCH(QList<AIModel>, downloaded);
        QFETCH(QString, preferred);
        QFETCH(QStringList, expected);
        const QStringList got{idOf(chooseModel(AIModelMode::fast, downloaded, preferred)),
                              idOf(chooseModel(AIModelMode::balanced, downloaded, preferred)),
                              idOf(chooseModel(AIModelMode::best, downloaded, preferred)),
                              idOf(chooseModel(AIModelMode::enrichment, downloaded, preferred))};
        QCOMPARE(got, expected);
    }

    void defaultDownloads() {
        const auto ids = [](const QList<AIModel>& models) {
            // A QSet has no fixed order, so the identifiers are sorted before the comparison.
            QStringList out = defaultModelIds(models).values();
            out.sort();
            return out;
        };
        // Below 20, 15 beats 10; from 20 up, 70 beats 25.
        QCOMPARE(ids({scored("a", 10), scored("b", 15), scored("c", 25), scored("d", 70)}),
                 (QStringList{"b", "d"}));
        QCOMPARE(ids({scored("first", 10), scored("second", 10)}), QStringList{"first"});
        // 20 belongs to the upper group, and the empty lower group adds nothing.
        QCOMPARE(ids({scored("x", 20)}), QStringList{"x"});
        QCOMPARE(ids({}), QStringList{});
    }

    // A model on disk that the cloud no longer lists stays; one that is neither on disk nor
    // downloading leaves; the fetched entry wins over the current one of the same id.
    void mergeKeepsLocalModels() {
        // The name tells the fetched B from the current B, which has the same identifier and
        // score.
        AIModel fetchedB = scored("B", 20);
        fetchedB.name = QStringLiteral("fetched");
        // B is already fetched, C and D are added because they are local, and E is dropped. By
        // score this gives C 10, B 20, A 50, D 60.
        const QList<AIModel> merged = mergeCatalog(
            {scored("A", 50), fetchedB},
            {scored("B", 20), scored("C", 10), scored("D", 60), scored("E", 30)}, {"B", "C", "D"});
        QStringList order;
        for (const AIModel& model : merged) {
            order << model.id;
        }
        QCOMPARE(order, (QStringList{"C", "B", "A", "D"}));
        QCOMPARE(merged.at(1).name, QStringLiteral("fetched"));
        // With equal scores the identifier decides, so "a" comes before "b" although it was
        // fetched second.
        QCOMPARE(idOf(mergeCatalog({scored("b", 5), scored("a", 5)}, {}, {}).first()),
                 QStringLiteral("a"));
    }

    void catalogueCacheFreshness() {
        DeviceCapabilities device;
        device.os = QStringLiteral("linux");
        device.osVersion = QStringLiteral("6.1.0");
        device.chip = QStringLiteral("Test CPU");
        device.totalMemoryGb = 16;
        device.appVersion = QStringLiteral("1.2.0");
        const double fetchedAt = 1'000'000;
        {
            // The record is written through one settings object and read back through another.
            QSettings settings;
            CatalogFetchRecord::write(settings, device, fetchedAt);
        }
        const CatalogFetchRecord record = CatalogFetchRecord::read(QSettings());
        const double day = 86400;
        struct Case {
            const char* name;
            double now;
            // A null function leaves the device as it was, so only the time is tested.
            std::function<void(DeviceCapabilities&)> change;
            bool fresh;
        };
        // Six days are 518400 seconds, under the limit of 604800; seven days are exactly the limit
        // and no longer fresh.
        const std::vector<Case> cases{
            {"six days", fetchedAt + 6 * day, nullptr, true},
            {"seven days", fetchedAt + 7 * day, nullptr, false},
            {"clock turned back", fetchedAt - day, nullptr, true},
            {"other version", fetchedAt + 1, [](auto& d) { d.appVersion = "1.3.0"; }, false},
            {"other memory", fetchedAt + 1, [](auto& d) { d.totalMemoryGb = 32; }, false},
            {"other chip", fetchedAt + 1, [](auto& d) { d.chip = "Other CPU"; }, false},
            {"system update only", fetchedAt + 1, [](auto& d) { d.osVersion = "6.2.0"; }, true},
        };
        for (const Case& c : cases) {
            DeviceCapabilities now = device;
            if (c.change) {
                c.change(now);
            }
            QVERIFY2(isCatalogCacheFresh(record, now, c.now) == c.fresh, c.name);
        }
        QSettings settings;
        CatalogFetchRecord::invalidate(settings);
        // One second after the fetch the record would be fresh, so only the removed time can make
        // this fail.
        QVERIFY(!isCatalogCacheFresh(CatalogFetchRecord::read(settings), device, fetchedAt + 1));
    }
};

QTEST_GUILESS_MAIN(ModelSelectionTest)
#include "model_selection_test.moc"
