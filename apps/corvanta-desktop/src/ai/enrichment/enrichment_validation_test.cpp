/*
 * Checks the validation of model answers and the two tests on stored activities, mostly with
 * data-driven cases. Qt Test runs each test function once per row of the function of the same name
 * ending in _data, so the column names and types there must match the QFETCH lines. The validation
 * tests vary one input and hold the others at plain usable values, so a failing row points at one
 * rule. Small builders supply activities, items and a real scheduling block made by the core's
 * encoder, which ties the expected cleaning to the encoder's current format.
 */
#include <QTest>

#include "ai/enrichment/enrichment_validation.hpp"
#include "corvanta/scheduling_metadata.hpp"

using namespace corvanta::desktop;

namespace {

// A description that is only a scheduling block.
QString enrichmentTestBlockOnly() {
    // Encoding with no description text around it leaves the block alone. The result is
    // dereferenced without a check, so this metadata has to be something the encoder accepts.
    corvanta_core::ActivitySchedulingMetadata m;
    m.scheduling_type = "scheduled";
    m.timeframe = "today";
    return QString::fromStdString(*corvanta_core::encode_scheduling_metadata(std::nullopt, m));
}

// Sets only the title and the description; a test that depends on status or type, such as
// unenrichedSeeds, must set them itself.
Activity enrichmentTestActivity(const QString& title, std::optional<QString> description) {
    Activity a;
    a.title = title;
    a.description = std::move(description);
    return a;
}

ActivityItem enrichmentTestItem(const QString& title) {
    ActivityItem item;
    item.title = title;
    return item;
}

}  // namespace

class EnrichmentValidationTest : public QObject {
    Q_OBJECT

  private slots:
    // The keptTitle column is compared only for usable rows, so rejected rows leave it empty.
    void usableAnswers_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<QString>("keptTitle");
        QTest::newRow("plain") << QStringLiteral("  Send the report \n")
                               << QStringLiteral("Finish and send it.") << true
                               << QStringLiteral("Send the report");
        QTest::newRow("bracketed placeholder title")
            << QStringLiteral("[Your title summarizing the task]") << QStringLiteral("Do it.")
            << false << QString();
        // Covers repeated bracket peeling, inner spaces and case folding in one text.
        QTest::newRow("doubly bracketed upper-case placeholder")
            << QStringLiteral("[[ TASK DESCRIPTION ]]") << QStringLiteral("Do it.") << false
            << QString();
        // Guards against a prefix match: a genuine title may start with the same words as a
        // template text.
        QTest::newRow("title only begins with a placeholder")
            << QStringLiteral("Task description for the audit") << QStringLiteral("Do it.") << true
            << QStringLiteral("Task description for the audit");
        QTest::newRow("placeholder description")
            << QStringLiteral("Send the report")
            << QStringLiteral("A 1-2 sentence description of the overall task") << false
            << QString();
        QTest::newRow("empty title")
            << QStringLiteral(" \n ") << QStringLiteral("Do it.") << false << QString();
        // The description is not empty as given and becomes empty only when its block is removed,
        // so this row fails if the emptiness test runs before the cleaning.
        QTest::newRow("description only a scheduling block")
            << QStringLiteral("Send the report") << enrichmentTestBlockOnly() << false << QString();
    }
    void usableAnswers() {
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(bool, usable);
        QFETCH(QString, keptTitle);
        const auto v =
            ValidatedActivityEnrichment::validating(title, description, {}, 30, std::nullopt);
        QCOMPARE(v.has_value(), usable);
        if (v) {
            QCOMPARE(v->title, keptTitle);
            QVERIFY(!v->dueDate.has_value());
        }
    }

    void descriptionLosesItsSchedulingBlock() {
        // The line break before the block has to go as well, which shows that trimming happens
        // after the block is removed. The due date must come through unchanged.
        const auto v = ValidatedActivityEnrichment::validating(
            QStringLiteral("Plan"), QStringLiteral("Book the room.\n") + enrichmentTestBlockOnly(),
            {}, 30, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
        QVERIFY(v.has_value());
        QCOMPARE(v->description, QStringLiteral("Book the room."));
        QCOMPARE(v->dueDate, QDateTime::fromSecsSinceEpoch(1800000000, Qt::UTC));
    }

    void itemsAreCleanedAndCapped_data() {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QStringList>("kept");
        // "call bob " equals "Call Bob" once trimmed and folded, and "Cafe" equals "Café" once its
        // accent is dropped. The expected list holds the first spelling of each, in input order.
        QTest::newRow("duplicates, blanks and placeholders")
            << QStringList{QStringLiteral("Call Bob"),
                           QStringLiteral("call bob "),
                           QStringLiteral("Café"),
                           QStringLiteral("Cafe"),
                           QString(),
                           QStringLiteral("[first action item]")}
            << QStringList{QStringLiteral("Call Bob"), QStringLiteral("Café")};
        // Ten different steps, so nothing is lost as a duplicate and only the cap shortens the
        // list, to "Step 1" through "Step 8".
        QStringList ten;
        for (int i = 1; i <= 10; ++i) {
            ten << QStringLiteral("Step %1").arg(i);
        }
        QTest::newRow("ten become eight") << ten << ten.mid(0, 8);
    }
    void itemsAreCleanedAndCapped() {
        QFETCH(QStringList, items);
        QFETCH(QStringList, kept);
        const auto v = ValidatedActivityEnrichment::validating(
            QStringLiteral("Plan"), QStringLiteral("Plan it."), items, 30, std::nullopt);
        QVERIFY(v.has_value());
        QCOMPARE(v->items, kept);
    }

    // Values below the range rise to 5 and values above it fall to 480; an estimate out of range
    // is corrected and does not make the answer unusable.
    void minutesAreClamped_data() {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<int>("kept");
        QTest::newRow("zero") << 0 << 5;
        QTest::newRow("negative") << -20 << 5;
        QTest::newRow("too long") << 2000 << 480;
        QTest::newRow("in range") << 45 << 45;
    }
    void minutesAreClamped() {
        QFETCH(int, minutes);
        QFETCH(int, kept);
        const auto v = ValidatedActivityEnrichment::validating(
            QStringLiteral("Plan"), QStringLiteral("Plan it."), {}, minutes, std::nullopt);
        QVERIFY(v.has_value());
        QCOMPARE(v->estimatedMinutes, kept);
    }

    // Each positive case puts the template text in a different place: the title, the description
    // in brackets, then an item. The last case shows that empty texts are not placeholders, so an
    // activity without a description is not flagged for that alone.
    void placeholderContent() {
        QVERIFY(hasPlaceholderContent(
            enrichmentTestActivity(QStringLiteral("First action item"), std::nullopt),
            {enrichmentTestItem(QStringLiteral("Real step"))}));
        QVERIFY(hasPlaceholderContent(
            enrichmentTestActivity(QStringLiteral("Plan"), QStringLiteral("[task description]")),
            {}));
        QVERIFY(hasPlaceholderContent(enrichmentTestActivity(QStringLiteral("Plan"), std::nullopt),
                                      {enrichmentTestItem(QStringLiteral("Second action item"))}));
        QVERIFY(!hasPlaceholderContent(enrichmentTestActivity(QStringLiteral("Plan"), QString()),
                                       {enrichmentTestItem(QString())}));
    }

    void unenrichedSeeds_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("hasItems");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("seed");
        // Status and type travel through the table as int, a type Qt's meta-type system knows, and
        // are cast back in unenrichedSeeds.
        const auto ready = static_cast<int>(Activity::Status::ready);
        const auto task = static_cast<int>(Activity::ActivityType::task);
        // Must stay equal to the source body passed in unenrichedSeeds. If they differed, the rows
        // for pending, checklist and event would still yield false, but because of the text and
        // not the rule they are there to test.
        const QString body = QStringLiteral("Please send the Q3 figures.");
        QTest::newRow("ready task still holding the message")
            << ready << task << false << QStringLiteral("  ") + body + QStringLiteral("\n") << true;
        QTest::newRow("pending") << static_cast<int>(Activity::Status::pending) << task << false
                                 << body << false;
        QTest::newRow("has a checklist item") << ready << task << true << body << false;
        QTest::newRow("event") << ready << static_cast<int>(Activity::ActivityType::event) << false
                               << body << false;
        QTest::newRow("description rewritten")
            << ready << task << false << QStringLiteral("Send the figures by Friday.") << false;
    }
    void unenrichedSeeds() {
        QFETCH(int, status);
        QFETCH(int, type);
        QFETCH(bool, hasItems);
        QFETCH(QString, description);
        QFETCH(bool, seed);
        // The trailing space and the plain "&" differ from the source title "Q3 figures &amp;
        // plan", so the positive row passes only if the stored title is trimmed and the source
        // title decoded.
        Activity a = enrichmentTestActivity(QStringLiteral("Q3 figures & plan "), description);
        a.status = static_cast<Activity::Status>(status);
        a.type = static_cast<Activity::ActivityType>(type);
        QCOMPARE(isUnenrichedSeed(a, QStringLiteral("Q3 figures &amp; plan"),
                                  QStringLiteral("Please send the Q3 figures."), hasItems),
                 seed);
    }
};

// Runs with a QCoreApplication, so no display is needed. The class with Q_OBJECT is defined in a
// .cpp file, which is why its moc output is included below.
QTEST_GUILESS_MAIN(EnrichmentValidationTest)
#include "enrichment_validation_test.moc"
