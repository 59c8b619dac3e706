/*
 * Checks suggestionDismissPath against a table of ids, comparing the whole path each time.
 */
#include <QTest>

#include "appmodel/suggestion_path.hpp"

using namespace corvanta::desktop;

class SuggestionPathTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test pairs this slot with encodesOneSegment by its `_data` suffix and runs that test once
    // per row.
    void encodesOneSegment_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "abc"
                               << "/suggestions/abc/dismiss";
        QTest::newRow("empty") << ""
                               << "/suggestions//dismiss";
        // The accented letter is two bytes in UTF-8, C3 and A9, so one character gives two
        // escapes.
        QTest::newRow("space and accent") << "a b\u00e9"
                                          << "/suggestions/a%20b%C3%A9/dismiss";
        QTest::newRow("slash") << "a/b"
                               << "/suggestions/a%2Fb/dismiss";
        // The id is taken as raw text: its percent sign becomes %25, and "%20" turns into "%2520".
        QTest::newRow("encoded twice") << "a%20b"
                                       << "/suggestions/a%2520b/dismiss";
        QTest::newRow("reserved") << ";?#[]"
                                  << "/suggestions/%3B%3F%23%5B%5D/dismiss";
        QTest::newRow("kept") << "@:=+,'()!$&*-._~"
                              << "/suggestions/@:=+,'()!$&*-._~/dismiss";
        QTest::newRow("dot") << "."
                             << "/suggestions/%2E/dismiss";
        QTest::newRow("dot dot") << ".."
                                 << "/suggestions/%2E%2E/dismiss";
        // Dots are escaped only when they make up the whole id.
        QTest::newRow("dots in a name") << "a..b"
                                        << "/suggestions/a..b/dismiss";
    }
    void encodesOneSegment() {
        QFETCH(QString, id);
        QFETCH(QString, path);
        QCOMPARE(suggestionDismissPath(id), path);
    }
};

// Needs no display, as the code under test uses no GUI.
QTEST_GUILESS_MAIN(SuggestionPathTest)
#include "suggestion_path_test.moc"
