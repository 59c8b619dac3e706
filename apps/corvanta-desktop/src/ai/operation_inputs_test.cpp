#include <QTest>
#include <ctime>

#include "ai/operation_inputs.hpp"

using namespace corvanta::desktop;

class OperationInputsTest : public QObject {
    Q_OBJECT

  private slots:
    // A long thread keeps its latest message, whole, at the end of what the model sees.
    void draftInputKeepsTheLastMessage() {
        QString thread;
        int n = 0;
        while (thread.size() < 5000) {
            thread +=
                QStringLiteral("<p>Earlier message %1 about the quarterly plan.</p>\n\n").arg(n++);
        }
        thread += QStringLiteral("<div>Last one: can we meet on <b>Thursday</b> at 10?</div>");
        QVERIFY(thread.size() > 5000);
        const QString input = condensedTail(thread, kDraftInputLimit);
        QCOMPARE(input.size(), kDraftInputLimit);
        QVERIFY(input.startsWith(QStringLiteral("...")));
        QVERIFY(input.endsWith(QStringLiteral("Last one: can we meet on Thursday at 10?")));
        QVERIFY(!input.contains(u'\n'));
        QVERIFY(!input.contains(u'<'));

        QCOMPARE(condensedTail(QStringLiteral("  short\n\n reply "), kDraftInputLimit),
                 QStringLiteral("short reply"));
        // Characters, not UTF-16 units: a cut never splits one.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
        QCOMPARE(condensedTail(emoji.repeated(10), 5), QStringLiteral("...") + emoji.repeated(2));
    }

    // A reply draft's conversation keeps its lines: run into one, the model cannot tell the
    // messages, their greetings and their sign-offs apart, and writes them back as one.
    void draftInputKeepsTheLines_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("input");
        const QString two = QStringLiteral(
            "Ann Lee: Hi Dev,\n\nLunch on Friday?\n\nBest,\nAnn\n\nDev Lee (me): Hi Ann,\n\n"
            "Where?\n\nCheers,\nDev");
        QTest::newRow("short: as it is") << two << 1200 << two;
        QTest::newRow("spaces, markup and blank runs")
            << QStringLiteral("  Ann Lee:   <b>Hi</b> Dev,  \n \n\n\nLunch &amp; a walk?\n\n\n")
            << 1200 << QStringLiteral("Ann Lee: Hi Dev,\n\nLunch & a walk?");
        // Cut inside Ann's message: her part of it goes, and the person's message is whole.
        QTest::newRow("long: from the first paragraph kept")
            << two << 50
            << QStringLiteral("...\n\nDev Lee (me): Hi Ann,\n\nWhere?\n\nCheers,\nDev");
        QTest::newRow("long, one paragraph: from the first line kept")
            << QStringLiteral("one two\nthree four\nfive six") << 15
            << QStringLiteral("...\n\nfive six");
    }
    void draftInputKeepsTheLines() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QString, input);
        const QString got = draftInputTail(text, limit);
        QCOMPARE(got, input);
        QVERIFY(got.size() <= limit);
    }

    // Local time with its offset, so "tomorrow" is the user's tomorrow.
    void todayIsLocalWithItsOffset() {
        const QByteArray before = qgetenv("TZ");
        qputenv("TZ", "Pacific/Auckland");
        tzset();
        struct Case {
            double at;
            const char* expected;
        };
        for (const Case& c : {// 2026-06-15T18:00:00Z: New Zealand standard time, next day.
                              Case{1781546400, "2026-06-16T06:00:00+12:00"},
                              // 2026-12-15T11:30:00Z: daylight saving time.
                              Case{1797334200, "2026-12-16T00:30:00+13:00"},
                              Case{1797334200.9, "2026-12-16T00:30:00+13:00"}}) {
            QCOMPARE(localTodayText(c.at), QString::fromLatin1(c.expected));
        }
        qputenv("TZ", before);
        tzset();
    }
};

QTEST_GUILESS_MAIN(OperationInputsTest)
#include "operation_inputs_test.moc"
