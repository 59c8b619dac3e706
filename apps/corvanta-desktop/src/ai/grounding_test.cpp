/*
 * Checks, through a table of generated texts and their sources, which numbers and names are
 * reported as missing from the source. The expected lists are compared whole, so order and the
 * removal of repeats are tested along with the content. Most rows share one digest, so a change to
 * its wording can alter the expected result of several rows.
 */
#include <QTest>

#include "ai/grounding.hpp"

using namespace corvanta::desktop;

class GroundingTest : public QObject {
    Q_OBJECT

  private slots:
    void mentionsMissingFromTheSource_data() {
        QTest::addColumn<QString>("generated");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("ungrounded");
        const QString digest = QStringLiteral(
            "Today is Friday, January 1, 2027.\nUnread inbox: 43 total. Recent subjects: Team "
            "lunch on Friday, Invoice 4411 from Marsh-Lee, Noah's offsite.\nEvents today: "
            "none.\nOverdue tasks: none.");
        QTest::newRow("counts and names of the data")
            << "You have 43 unread messages, including the Invoice 4411 from Marsh-Lee and "
               "Noah's offsite. Nothing is on your calendar for Friday."
            << digest << QStringList{};
        // The 3 is reported although the digest has 43, because whole runs of digits are compared.
        QTest::newRow("an invented count and task")
            << "Your inbox is relatively clean with 12 unread messages, and the Budget report "
               "is 3 days overdue."
            << digest << QStringList{"12", "Budget", "3"};
        QTest::newRow("a sentence's first word is no name; a later one is")
            << "Looks like a quiet morning ahead. Enjoy it, Quinn!" << digest
            << QStringList{"Quinn"};
        // The colon splits 9:30 into "9" and "30", each reported once although the time occurs
        // twice. "Lee's" loses its ending and matches a part of "Marsh-Lee".
        QTest::newRow("possessives, hyphenated parts, I, each mention once")
            << "I see Noah's note and Lee's reply; Lee wrote twice at 9:30 and 9:30." << digest
            << QStringList{"9", "30"};
        QTest::newRow("a draft naming the right people")
            << "Hi Noah,\n\nThanks, Friday at 12:30 works for me.\n\nBest,\nJonas"
            << "Noah Marsh: Lunch on Friday at 12:30?\n\nJonas Weber (me): Sounds good."
            << QStringList{};
        // "Best" follows a line break and is taken as a sentence's first word, while "Quinn"
        // follows a comma and is checked as a name.
        QTest::newRow("a draft that greets someone else and makes up a time")
            << "Hey John, see you at 3 on Friday.\n\nBest, Quinn"
            << "Noah Marsh: Lunch on Friday at 12:30?" << QStringList{"John", "3", "Quinn"};
        QTest::newRow("I'll, I'm and I've are the writer, not names")
            << "Thanks, I'll check. I'm sure I\u2019ve got it, and I'd say Noah's right." << digest
            << QStringList{};
        QTest::newRow("a number inside a longer one is not found")
            << "It costs 441 euros." << digest << QStringList{"441"};
        QTest::newRow("nothing generated") << "" << digest << QStringList{};
    }
    void mentionsMissingFromTheSource() {
        QFETCH(QString, generated);
        QFETCH(QString, source);
        QFETCH(QStringList, ungrounded);
        QCOMPARE(ungroundedMentions(generated, source), ungrounded);
    }
};

QTEST_GUILESS_MAIN(GroundingTest)
#include "grounding_test.moc"
