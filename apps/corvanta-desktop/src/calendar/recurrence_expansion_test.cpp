/*
 * Builds repeating series by hand, expands them through the functions of
 * CalendarRecurrenceExpansion, and compares the outcome with dates worked out in advance, Qt's own
 * digests and an external rule engine. Small builders supply a weekly master, an instance that
 * replaces one of its dates, and a single event; a test changes the one field it is about and
 * expands over a window, usually March 2026 in Berlin. Table-driven tests pair a function ending
 * in _data, which fills the rows, with the function of the same name that Qt Test runs once per
 * row. Two things outlive a single test, the ids kept for the run and the switch for paired
 * hashing, so the test that depends on them resets the first and restores the second.
 */
#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <bit>
#include <cstdlib>
#include <ctime>

#include "calendar/recurrence_expansion.hpp"
#include "calendar/sha256_pair.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;
namespace Expansion = CalendarRecurrenceExpansion;
using Status = Activity::Status;

namespace {

Calendar zone(const char* id) {
    Calendar c;
    c.timeZone = QTimeZone(QByteArray(id));
    c.firstWeekday = 2;
    return c;
}

// Names its zone explicitly, so the TZ variable that main sets later has no bearing on it. It has
// to stand above kMarch, because constants in one source file are initialised in the order they
// are written and kMarch is computed through it.
const Calendar kBerlin = zone("Europe/Berlin");

// Turns a wall time in the calendar's zone into an instant. The result is dereferenced directly,
// so the date and time have to be ones the calendar can resolve.
Instant at(QDate d, QTime t, const Calendar& c = kBerlin) {
    return *c.instant(d, t);
}

// Shared by the master and its instance, since an instance takes a date away only from a series on
// the same channel. The row "from another channel" breaks exactly this link.
const QUuid kChannel = QUuid::fromString(QStringLiteral("{6f1c2a4e-8d3b-4c5a-9e7f-0a1b2c3d4e5f}"));

// A weekly series on Tuesdays at 09:00 for an hour, first on 3 March 2026.
Activity weeklyMaster() {
    Activity a;
    a.id = QUuid::fromString(QStringLiteral("{0b9e3d2c-1a4f-4e6d-8c7b-5a4f3e2d1c0b}"));
    a.type = Activity::ActivityType::event;
    a.title = "Stand-up";
    // The part after the colon is what instanceFor writes into recurringEventId; changing one
    // without the other breaks the link between instance and series.
    a.key = "gcal:series42";
    a.channelId = kChannel;
    a.startTime = at(QDate(2026, 3, 3), QTime(9, 0));
    a.endTime = at(QDate(2026, 3, 3), QTime(10, 0));
    // Has neither a count nor an end date, so the window alone limits how many occurrences come
    // out. Tests that need another rhythm overwrite this field.
    a.recurrenceRule = "RRULE:FREQ=WEEKLY";
    return a;
}

// The instance standing for the master's 10 March date, moved to 14:00.
Activity instanceFor(const Activity& master) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::event;
    a.title = "Stand-up (moved)";
    a.channelId = master.channelId;
    a.recurringEventId = "series42";
    // This is the instant of the series' second occurrence, and it is what suppression compares.
    // The start at 14:00 below plays no part in it, so a moved instance still removes the 09:00
    // date.
    a.originalStartTime = at(QDate(2026, 3, 10), QTime(9, 0));
    a.startTime = at(QDate(2026, 3, 10), QTime(14, 0));
    a.endTime = at(QDate(2026, 3, 10), QTime(15, 0));
    return a;
}

// Carries neither a rule nor a series reference, so it is no candidate for expansion, and expand
// lists it whatever the window.
Activity single(QDate day) {
    Activity a;
    a.id = QUuid::createUuid();
    a.type = Activity::ActivityType::event;
    a.title = "Single";
    a.startTime = at(day, QTime(12, 0));
    a.endTime = at(day, QTime(13, 0));
    return a;
}

// Runs from local midnight to local midnight, the end not included. The clocks go forward on 29
// March, so it lasts 743 hours rather than 744, and expansions over it also cover starts on both
// sides of the change.
const DateInterval kMarch{at(QDate(2026, 3, 1), QTime(0, 0)), at(QDate(2026, 4, 1), QTime(0, 0))};

// Reduces the occurrences to local dates and keeps their order and any repeats, so a comparison
// also catches wrong sorting and doubled dates. The time of day is lost; tests that depend on it
// compare instants or formatted times instead.
QList<QDate> occurrenceDays(const QList<Expansion::Occurrence>& list, const Calendar& c = kBerlin) {
    QList<QDate> out;
    for (const auto& o : list) {
        out.append(*c.date(o.event.startTime));
    }
    return out;
}

// Gives 3, 10, 17, 24 and 31 March and stops when the next step lands in April. An empty optional
// compares unequal to every date, so without an argument nothing is left out.
QList<QDate> tuesdaysOfMarch(std::optional<QDate> without = std::nullopt) {
    QList<QDate> out;
    for (QDate d(2026, 3, 3); d.month() == 3; d = d.addDays(7)) {
        if (d != without) {
            out.append(d);
        }
    }
    return out;
}

// Names the one change a suppression row makes to the matching pair of master and instance. The
// first value changes nothing and is the base case the others depart from.
enum class Variant {
    keySuffix,
    upperCaseMasterId,
    otherChannel,
    noChannels,
    noOriginalStart,
    sameSecondLater,
    previousSecond,
    cancelled,
    recurrenceStatusCancelled,
    deleted,
    completed,
};

}  // namespace

// Lets the enum travel as a column value through the test table. The macro specialises a Qt
// template, so it has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Variant)

class RecurrenceExpansionTest : public QObject {
    Q_OBJECT

  private slots:
    // Which instances take a generated date away, and which of them show on their own.
    void suppression_data() {
        QTest::addColumn<Variant>("variant");
        // The two outcomes are independent, and the rows cover all four combinations: a cancelled
        // instance removes its date without being shown, one from another channel is shown without
        // removing anything, a plain one does both and a deleted one neither.
        QTest::addColumn<bool>("suppresses");
        QTest::addColumn<bool>("instanceShown");
        QTest::newRow("by key suffix") << Variant::keySuffix << true << true;
        QTest::newRow("by upper-case master id") << Variant::upperCaseMasterId << true << true;
        QTest::newRow("from another channel") << Variant::otherChannel << false << true;
        QTest::newRow("neither has a channel") << Variant::noChannels << true << true;
        QTest::newRow("without original start") << Variant::noOriginalStart << false << true;
        QTest::newRow("0.4 s later, same second") << Variant::sameSecondLater << true << true;
        QTest::newRow("0.4 s earlier, previous second") << Variant::previousSecond << false << true;
        QTest::newRow("cancelled") << Variant::cancelled << true << false;
        QTest::newRow("recurrence status cancelled")
            << Variant::recurrenceStatusCancelled << true << false;
        QTest::newRow("deleted") << Variant::deleted << false << false;
        QTest::newRow("completed") << Variant::completed << true << false;
    }
    void suppression() {
        QFETCH(Variant, variant);
        QFETCH(bool, suppresses);
        QFETCH(bool, instanceShown);
        Activity master = weeklyMaster();
        Activity instance = instanceFor(master);
        const Instant original = *instance.originalStartTime;
        switch (variant) {
            case Variant::keySuffix:
                break;
            case Variant::upperCaseMasterId:
                // An instance may name its series by the master's own id instead of the
                // provider's; here that id is written in upper case.
                instance.recurringEventId = uuidUpper(master.id);
                break;
            case Variant::otherChannel:
                instance.channelId = QUuid::createUuid();
                break;
            case Variant::noChannels:
                // Two missing channels count as the same channel, so the instance still finds its
                // master.
                master.channelId.reset();
                instance.channelId.reset();
                break;
            case Variant::noOriginalStart:
                instance.originalStartTime.reset();
                break;
            case Variant::sameSecondLater:
                // Starts are matched by whole second, rounded down: 09:00:00.4 falls in the same
                // second as 09:00:00 and still removes the date.
                instance.originalStartTime = Instant{original.secondsSince1970 + 0.4};
                break;
            case Variant::previousSecond:
                // Gives 08:59:59.6, which rounds down to 08:59:59 and so misses the occurrence.
                // Rounding to the nearest second, or allowing half a second either way, would
                // match here and fail this row.
                instance.originalStartTime = Instant{original.secondsSince1970 - 0.4};
                break;
            case Variant::cancelled:
                instance.status = Status::cancelled;
                break;
            case Variant::recurrenceStatusCancelled:
                instance.recurrenceStatus = "cancelled";
                break;
            case Variant::deleted:
                instance.status = Status::deleted;
                break;
            case Variant::completed:
                instance.status = Status::completed;
                break;
        }
        const QList<Activity> all{master, instance};
        // The candidates are filtered first for occurrences, while expand below receives the whole
        // list. Both routes have to agree on whether 10 March is gone.
        const auto candidates = Expansion::recurringCandidates(all);
        const auto expected =
            tuesdaysOfMarch(suppresses ? std::optional(QDate(2026, 3, 10)) : std::nullopt);
        QCOMPARE(occurrenceDays(Expansion::occurrences(candidates, kMarch, kBerlin)), expected);

        const auto shown = Expansion::expand(kMarch, all, kBerlin);
        // Singles and instances come before the copies of a master, so looking at the first entry
        // is enough. When the instance is hidden, the first entry is a copy of the master and
        // carries the master's id.
        const bool instanceListed = !shown.isEmpty() && shown.first().id == instance.id;
        QCOMPARE(instanceListed, instanceShown);
        // With the plain instance this is 4 dates plus 1 instance, 5 in all; from another channel
        // it is 5 plus 1; cancelled leaves 4, and deleted leaves the 5 untouched dates.
        QCOMPARE(shown.size(), expected.size() + (instanceShown ? 1 : 0));
    }

    void occurrence_fields_and_ids() {
        const Activity master = weeklyMaster();
        const auto list = Expansion::occurrences({master}, kMarch, kBerlin);
        QCOMPARE(list.size(), 5);
        QSet<QUuid> ids;
        for (const auto& o : list) {
            QVERIFY(o.baseActivity);
            QCOMPARE(*o.baseActivity, master);
            // One master for the whole series, not a copy per occurrence.
            QCOMPARE(o.baseActivity.get(), list.first().baseActivity.get());
            QVERIFY(o.event.isRecurring);
            QCOMPARE(o.event.title, master.title);
            // Also holds for 31 March, which lies after the clock change, because the length is
            // carried over in seconds.
            QCOMPARE(o.event.endTime.secondsSince1970 - o.event.startTime.secondsSince1970, 3600.0);
            QCOMPARE(o.event.id.toRfc4122().left(8), master.id.toRfc4122().left(8));
            QCOMPARE(o.event.id, Expansion::occurrenceId(master, o.event.startTime));
            ids.insert(o.event.id);
        }
        // A set drops repeats, so equal sizes prove that the five ids differ although their first
        // 8 bytes are the same.
        QCOMPARE(ids.size(), list.size());
        // Another build in the same run gives the same ids.
        const auto again = Expansion::occurrences({master}, kMarch, kBerlin);
        QCOMPARE(again.first().event.id, list.first().event.id);
    }

    // Appending in place gives the list's events after those already there, each paired with
    // its own series' master, for two series whose occurrences interleave in time.
    void appended_occurrences_follow_the_list() {
        const Activity weekly = weeklyMaster();
        Activity daily = weeklyMaster();
        daily.id = QUuid::fromString(QStringLiteral("{7c1d2e3f-4a5b-4c6d-9e8f-0a1b2c3d4e5f}"));
        daily.title = "Daily";
        daily.recurrenceRule = "RRULE:FREQ=DAILY;COUNT=3";
        // The weekly series gives five occurrences and the daily one three, on 3, 4 and 5 March.
        // Results go master by master and not by time, so positions 0 to 4 are weekly and 5 to 7
        // daily, even though both series start at the same instant.
        const QList<Activity> masters{weekly, daily};
        const auto expected = Expansion::occurrences(masters, kMarch, kBerlin);

        CalendarEvent kept;
        kept.id = QUuid::createUuid();
        kept.title = "Kept";
        QList<CalendarEvent> events{kept};
        const QList<CalendarEvent> shared = events;  // appending must not change a shared copy
        const auto bases = Expansion::appendOccurrences(events, masters, kMarch, kBerlin);

        QCOMPARE(shared, QList<CalendarEvent>{kept});
        QCOMPARE(bases.size(), expected.size());
        QCOMPARE(events.size(), 1 + expected.size());
        QCOMPARE(events.first(), kept);
        // The event that was there before keeps position 0, so event 1 + i belongs to master i in
        // the returned list.
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(events.at(1 + i), expected.at(i).event);
            QVERIFY(bases.at(i));
            QCOMPARE(*bases.at(i), *expected.at(i).baseActivity);
        }
        // Position 4 is the last weekly occurrence. Comparing pointers rather than values shows
        // that the whole series shares one master object.
        QCOMPARE(bases.first().get(), bases.at(4).get());
        QCOMPARE(bases.last()->id, daily.id);
    }

    // Only starts inside [start, end) count; COUNT counts from the series start.
    // An id's last 8 bytes are the first 8 of HMAC-SHA256 over the master's 16 bytes and the
    // start's seconds since 2001 as big-endian bits, whatever the key's length; checked
    // against Qt's own HMAC.
    void ids_are_keyed_digests_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<double>("secondsSince1970");
        // The rows cover key lengths on both sides of HMAC-SHA256's 64-byte block: a shorter key
        // is padded to a block, one of exactly 64 bytes is used as it is, and one of 65 is hashed
        // first.
        QTest::newRow("run-sized key") << QByteArray(32, '\x5a') << 1773219600.0;
        QTest::newRow("one byte, fraction") << QByteArray("k") << 1773219600.25;
        QTest::newRow("a whole block") << QByteArray(64, '\x01') << 978307200.0;  // 2001 itself
        QTest::newRow("longer than a block") << QByteArray(65, '\x02') << 0.0;
        QTest::newRow("empty key, before 1970") << QByteArray() << -86400.5;
    }
    void ids_are_keyed_digests() {
        QFETCH(QByteArray, key);
        QFETCH(double, secondsSince1970);
        const QUuid master =
            QUuid::fromString(QStringLiteral("1c9e6679-7425-40de-944b-e07fc1f90ae7"));
        const Instant start{secondsSince1970};
        QByteArray message = master.toRfc4122();
        double since2001 = start.secondsSince2001();
        // Turns a negative zero into a positive one. The two compare equal but differ in their top
        // bit, so without this step the same instant could give two different messages.
        since2001 = since2001 == 0.0 ? 0.0 : since2001;
        const auto bits = std::bit_cast<quint64>(since2001);
        // Appends the highest byte first, so the order does not depend on the machine: 1.0, whose
        // bits are 0x3ff0000000000000, is written as 3f f0 and six zero bytes. With the master's
        // 16 bytes in front, the message is 24 bytes long.
        for (int i = 7; i >= 0; --i) {
            message.append(static_cast<char>((bits >> (8 * i)) & 0xff));
        }
        const QByteArray mac =
            QMessageAuthenticationCode::hash(message, key, QCryptographicHash::Sha256);
        const QByteArray id = Expansion::occurrenceId(master, start, key).toRfc4122();
        QCOMPARE(id.left(8), master.toRfc4122().left(8));
        QCOMPARE(id.mid(8).toHex(), mac.left(8).toHex());
    }

    // Ids handed out again in the same run are remembered by master and start: windows that
    // overlap what was seen before, lie before or after it, or hold a series' first start
    // (2001 itself, where the start is zero) all give each occurrence its own keyed digest,
    // whether new ids are computed in pairs on the CPU's SHA instructions or one by one.
    void ids_found_again_are_the_digests_data() {
        QTest::addColumn<bool>("paired");
        QTest::newRow("paired where the CPU can") << true;
        QTest::newRow("one by one") << false;
    }
    void ids_found_again_are_the_digests() {
        QFETCH(bool, paired);
        // The switch applies to the whole process, and a failing comparison returns from the test
        // at once. The guard on the next line turns pairing back on in that case too, so later
        // tests do not run with it off.
        Sha256Pair::setEnabled(paired);
        const auto restore = qScopeGuard([] { Sha256Pair::setEnabled(true); });
        // Without this the second row would find the ids the first row computed and would never
        // compute them one by one.
        Expansion::forgetHandedOutIds();
        Activity daily = weeklyMaster();
        daily.id = QUuid::fromString(QStringLiteral("{3d5f0a1e-2b4c-4d6e-8f70-9a1b2c3d4e5f}"));
        daily.recurrenceRule = "RRULE:FREQ=DAILY";
        // In Berlin this is 01:00, so the daily series steps at 01:00 local time. The window from
        // 31 December 2000 to 3 January 2001 therefore holds two starts, the first of them zero
        // seconds after the start of 2001.
        daily.startTime = Instant{978307200.0};  // 2001-01-01 00:00 UTC
        daily.endTime = Instant{978307200.0 + 1800.0};
        Activity weekly = weeklyMaster();
        const auto window = [](QDate from, QDate to) {
            return DateInterval{at(from, QTime(0, 0)), at(to, QTime(0, 0))};
        };
        // The order matters, because each window meets the ids that the ones before it left
        // behind. The second, for example, finds 1 to 19 March known from the first and has to add
        // 20 to 28 February in front of them.
        const QList<DateInterval> windows{
            kMarch,
            window(QDate(2026, 2, 20), QDate(2026, 3, 20)),  // ahead of and inside what is known
            window(QDate(2026, 1, 1), QDate(2026, 2, 1)),    // wholly before it
            window(QDate(2026, 3, 10), QDate(2026, 4, 10)),  // inside and after it
            kMarch,                                          // all known
            window(QDate(2000, 12, 31), QDate(2001, 1, 3)),  // the start at zero
            window(QDate(2000, 12, 31), QDate(2001, 1, 3)),
            kMarch,  // after the kept ids were emptied
        };
        for (qsizetype n = 0; n < windows.size(); ++n) {
            const DateInterval& w = windows[n];
            // Emptying the kept ids just before the last window makes March, known by then, go
            // through the first computation again.
            if (n == windows.size() - 1) {
                Expansion::forgetHandedOutIds();
            }
            const auto list = Expansion::occurrences({daily, weekly}, w, kBerlin);
            QVERIFY(!list.isEmpty());
            QSet<QUuid> ids;
            for (const auto& o : list) {
                // Both series come back in one list, so the master is picked by id before the
                // expected id is computed from it and the start.
                const Activity& master = o.baseActivity->id == daily.id ? daily : weekly;
                QCOMPARE(o.event.id, Expansion::occurrenceId(master, o.event.startTime));
                ids.insert(o.event.id);
            }
            // Comparing with the expected ids alone would not show two occurrences sharing one;
            // the set does.
            QCOMPARE(ids.size(), list.size());
        }
    }

    // Two compressions side by side give SHA-256 itself: one padded block on the initial
    // state, or a full block and then a padded one, for two different messages at once.
    void paired_compressions_are_sha256_data() {
        // Both messages of a row have to pad to the same number of blocks, since the pair is
        // compressed in step. A block holds at most 55 message bytes, as the padding needs 1 byte
        // for its marker and 8 for the length; 88 and 96 bytes both become two blocks.
        QTest::addColumn<int>("firstLength");
        QTest::addColumn<int>("secondLength");
        QTest::newRow("empty and an id's message") << 0 << 24;
        QTest::newRow("the most one block holds") << 55 << 1;
        QTest::newRow("after a block: message, digest") << 64 + 24 << 64 + 32;
    }
    void paired_compressions_are_sha256() {
        // The compression is called directly below, not through the expansion, so a CPU without
        // the instructions has to leave before reaching it.
        if (!Sha256Pair::available()) {
            QSKIP("this CPU has no SHA instructions");
        }
        QFETCH(int, firstLength);
        QFETCH(int, secondLength);
        // Fills a message with a repeatable pattern that wraps at the size of a byte. The step of
        // 37 is odd, so no byte value repeats within the lengths used here, and swapped or
        // misplaced bytes change the digest.
        const auto messageOf = [](int length, char seed) {
            QByteArray m(length, Qt::Uninitialized);
            for (int i = 0; i < length; ++i) {
                m[i] = static_cast<char>(seed + 37 * i);
            }
            return m;
        };
        // The message's blocks with SHA-256's padding; all but the last are full.
        const auto blocksOf = [](const QByteArray& m) {
            QByteArray padded = m;
            padded.append('\x80');
            // Leaves exactly 8 bytes in the last block for the length. A 24-byte message gets the
            // marker and 31 zero bytes to reach 56, then its length of 192 bits; a 55-byte one
            // reaches 56 with the marker alone.
            while (padded.size() % 64 != 56) {
                padded.append('\0');
            }
            const auto bits = static_cast<quint64>(m.size()) * 8;
            for (int i = 7; i >= 0; --i) {
                padded.append(static_cast<char>((bits >> (8 * i)) & 0xff));
            }
            return padded;
        };
        const QByteArray first = messageOf(firstLength, 'a');
        const QByteArray second = messageOf(secondLength, 'z');
        const QByteArray a = blocksOf(first);
        const QByteArray b = blocksOf(second);
        // The loop below takes its bound from the first message only, so unequal lengths would
        // read past the end of the second or leave part of it out.
        QCOMPARE(a.size(), b.size());
        constexpr Sha256Pair::State kInitial{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                             0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
        Sha256Pair::State stateA = kInitial;
        Sha256Pair::State stateB = kInitial;
        // Each call updates both states in place, so the second block continues from the result of
        // the first. The offset hides the helper function of the same name inside this loop.
        for (qsizetype at = 0; at < a.size(); at += 64) {
            Sha256Pair::compress(stateA, reinterpret_cast<const unsigned char*>(a.constData() + at),
                                 stateB,
                                 reinterpret_cast<const unsigned char*>(b.constData() + at));
        }
        const auto digestOf = [](const Sha256Pair::State& state) {
            QByteArray d;
            // SHA-256 writes each 32-bit word with its highest byte first; copying the words as
            // they lie in memory would reverse them on a little-endian machine.
            for (const std::uint32_t word : state) {
                for (int i = 3; i >= 0; --i) {
                    d.append(static_cast<char>((word >> (8 * i)) & 0xff));
                }
            }
            return d.toHex();
        };
        QCOMPARE(digestOf(stateA),
                 QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex());
        QCOMPARE(digestOf(stateB),
                 QCryptographicHash::hash(second, QCryptographicHash::Sha256).toHex());
    }

    void windows_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<int>("count");
        const auto local = [](int day, int hour) {
            return QDateTime(QDate(2026, 3, day), QTime(hour, 0), kBerlin.timeZone);
        };
        // The series is daily at 09:00 for two hours from 1 March.
        QTest::newRow("start at window start counts")
            << "FREQ=DAILY" << local(3, 9) << local(5, 9) << 2;
        // The occurrence of 3 March runs until 11:00 and so overlaps the window, but its 09:00
        // start lies before it. Only 4 March counts, as 5 March starts exactly at the end.
        QTest::newRow("start before window, lasting into it")
            << "FREQ=DAILY" << local(3, 10) << local(5, 9) << 1;
        QTest::newRow("empty window") << "FREQ=DAILY" << local(3, 9) << local(3, 9) << 0;
        // The five occurrences fall on 1 to 5 March; three are used up before the window opens,
        // which leaves 4 and 5 March.
        QTest::newRow("COUNT=5, 3 before the window")
            << "FREQ=DAILY;COUNT=5" << local(4, 0) << local(20, 0) << 2;
        // A rule that cannot be read shows the series' first event alone.
        QTest::newRow("no FREQ") << "INTERVAL=2" << local(1, 0) << local(20, 0) << 1;
        // The text is well formed, but this frequency is not expanded, so the series falls back to
        // its first event just as an unreadable rule does.
        QTest::newRow("hourly") << "FREQ=HOURLY" << local(1, 0) << local(20, 0) << 1;
        QTest::newRow("garbage") << "not a rule" << local(1, 0) << local(20, 0) << 1;
        QTest::newRow("garbage, start outside") << "not a rule" << local(2, 0) << local(20, 0) << 0;
    }
    void windows() {
        QFETCH(QString, rule);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(int, count);
        Activity master = weeklyMaster();
        master.recurrenceRule = rule;
        master.startTime = at(QDate(2026, 3, 1), QTime(9, 0));
        master.endTime = at(QDate(2026, 3, 1), QTime(11, 0));
        const DateInterval window{Instant{from.toMSecsSinceEpoch() / 1000.0},
                                  Instant{to.toMSecsSinceEpoch() / 1000.0}};
        // The first event is at 09:00 on 1 March, so the fallback rows give 1 when the window
        // opens that midnight and 0 when it opens a day later.
        QCOMPARE(Expansion::occurrences({master}, window, kBerlin).size(), count);
        // A master never shows as itself, only through its occurrences.
        QCOMPARE(Expansion::expand(window, {master}, kBerlin).size(), count);
    }

    // Provider series on the days the provider shows them (Berlin wall times, the first five
    // in the window); the application's own series with the same text, where it holds it,
    // keep the month's last day for a day the month lacks.
    void provider_rules_data() {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<bool>("provider");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QStringList>("expected");
        const auto berlin = [](int y, int m, int d, int h, int mi = 0) {
            return QDateTime(QDate(y, m, d), QTime(h, mi), QTimeZone("Europe/Berlin"));
        };
        QTest::newRow("second Tuesday")
            << "RRULE:FREQ=MONTHLY;BYDAY=2TU" << true << berlin(2026, 3, 10, 9)
            << QStringList{"2026-03-10 09:00", "2026-04-14 09:00", "2026-05-12 09:00",
                           "2026-06-09 09:00", "2026-07-14 09:00"};
        QTest::newRow("last Friday")
            << "FREQ=MONTHLY;BYDAY=FR;BYSETPOS=-1" << true << berlin(2026, 3, 27, 9)
            << QStringList{"2026-03-27 09:00", "2026-04-24 09:00", "2026-05-29 09:00",
                           "2026-06-26 09:00", "2026-07-31 09:00"};
        QTest::newRow("weekdays only")
            << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR" << true << berlin(2026, 3, 6, 9)
            << QStringList{"2026-03-06 09:00", "2026-03-09 09:00", "2026-03-10 09:00",
                           "2026-03-11 09:00", "2026-03-12 09:00"};
        QTest::newRow("weekdays only, own")
            << "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR" << false << berlin(2026, 3, 6, 9)
            << QStringList{"2026-03-06 09:00", "2026-03-09 09:00", "2026-03-10 09:00",
                           "2026-03-11 09:00", "2026-03-12 09:00"};
        // The count applies to the days that pass the weekday filter. Counting calendar days would
        // end the series on 11 March with only two weekend days shown.
        QTest::newRow("weekends, counted, own")
            << "FREQ=DAILY;COUNT=5;BYDAY=SA,SU" << false << berlin(2026, 3, 7, 9)
            << QStringList{"2026-03-07 09:00", "2026-03-08 09:00", "2026-03-14 09:00",
                           "2026-03-15 09:00", "2026-03-21 09:00"};
        // The start, 5 March, is a Thursday and does not appear: a series stepping by the
        // application's own parts shows only dates its weekdays allow. Compare the Monday rule
        // from a Friday below, where reading by the rule text keeps the start.
        QTest::newRow("monthly on Mondays, own")
            << "FREQ=MONTHLY;BYDAY=MO" << false << berlin(2026, 3, 5, 9)
            << QStringList{"2026-03-09 09:00", "2026-03-16 09:00", "2026-03-23 09:00",
                           "2026-03-30 09:00", "2026-04-06 09:00"};
        // Months without a 31st are passed over, so February, April and June have no occurrence.
        QTest::newRow("the 31st, provider")
            << "FREQ=MONTHLY" << true << berlin(2026, 1, 31, 9)
            << QStringList{"2026-01-31 09:00", "2026-03-31 09:00", "2026-05-31 09:00",
                           "2026-07-31 09:00", "2026-08-31 09:00"};
        // The short month uses its last day, but the next one returns to the 31st, because the day
        // is taken from the series' start and not from the previous occurrence.
        QTest::newRow("the 31st, own")
            << "FREQ=MONTHLY" << false << berlin(2026, 1, 31, 9)
            << QStringList{"2026-01-31 09:00", "2026-02-28 09:00", "2026-03-31 09:00",
                           "2026-04-30 09:00", "2026-05-31 09:00"};
        // This series has no channel, yet it steps by its text, because the application's own
        // rules cannot hold a list of month days.
        QTest::newRow("own rule with a part it does not hold")
            << "FREQ=MONTHLY;BYMONTHDAY=1,15" << false << berlin(2026, 3, 1, 9)
            << QStringList{"2026-03-01 09:00", "2026-03-15 09:00", "2026-04-01 09:00",
                           "2026-04-15 09:00", "2026-05-01 09:00"};
        // Alternate weeks are counted from the week of the start, Monday 2 to Sunday 8 March. That
        // week's Monday lies before the start, so the first Monday shown is 16 March, while the
        // Friday start stays as an occurrence of its own.
        QTest::newRow("every second Monday from a Friday")
            << "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO" << true << berlin(2026, 3, 6, 9)
            << QStringList{"2026-03-06 09:00", "2026-03-16 09:00", "2026-03-30 09:00",
                           "2026-04-13 09:00", "2026-04-27 09:00"};
        // On 29 March the clocks jump from 02:00 to 03:00, so 02:30 does not exist and the
        // occurrence moves to 03:30. The next day is back at 02:30, which shows that the shift is
        // not carried forward.
        QTest::newRow("inside the spring gap")
            << "FREQ=DAILY" << true << berlin(2026, 3, 28, 2, 30)
            << QStringList{"2026-03-28 02:30", "2026-03-29 03:30", "2026-03-30 02:30",
                           "2026-03-31 02:30", "2026-04-01 02:30"};
        QTest::newRow("unreadable: the event alone")
            << "FREQ=MONTHLY;BYDAY=2XX" << true << berlin(2026, 3, 10, 9)
            << QStringList{"2026-03-10 09:00"};
    }
    void provider_rules() {
        QFETCH(QString, rule);
        QFETCH(bool, provider);
        QFETCH(QDateTime, start);
        QFETCH(QStringList, expected);
        Activity master = weeklyMaster();
        // Clearing the key alone would not be enough, since a series with a channel is read the
        // provider's way even before it has a key.
        if (!provider) {
            master.key.reset();
            master.channelId.reset();
        }
        master.recurrenceRule = rule;
        master.startTime = Instant{start.toMSecsSinceEpoch() / 1000.0};
        master.endTime = Instant{master.startTime.secondsSince1970 + 1800};
        // Opens exactly at the series' start, which counts as inside. The fifth date furthest
        // away, 31 August from 31 January, is 212 days off, so 220 days reach it; only the first
        // five are compared.
        const DateInterval window{master.startTime,
                                  Instant{master.startTime.secondsSince1970 + 220 * 86400.0}};
        QStringList shown;
        for (const auto& o : Expansion::occurrences({master}, window, kBerlin)) {
            if (shown.size() < 5) {
                shown << QDateTime::fromMSecsSinceEpoch(
                             qint64(o.event.startTime.secondsSince1970 * 1000),
                             QTimeZone("Europe/Berlin"))
                             .toString(QStringLiteral("yyyy-MM-dd HH:mm"));
            }
        }
        QCOMPARE(shown, expected);
    }

    // A series made here on a provider's calendar reads as the provider reads it from the
    // start: linking the provider's id to it changes none of its dates.
    void reading_does_not_wait_for_the_provider_id() {
        Activity unlinked = weeklyMaster();
        unlinked.key.reset();
        unlinked.recurrenceRule = "FREQ=MONTHLY";
        unlinked.startTime = at(QDate(2026, 1, 31), QTime(9, 0));
        unlinked.endTime = at(QDate(2026, 1, 31), QTime(10, 0));
        Activity linked = unlinked;
        linked.key = "gcal:series42";
        const DateInterval year{at(QDate(2026, 1, 1), QTime(0, 0)),
                                at(QDate(2027, 1, 1), QTime(0, 0))};
        const auto before = occurrenceDays(Expansion::occurrences({unlinked}, year, kBerlin));
        const auto after = occurrenceDays(Expansion::occurrences({linked}, year, kBerlin));
        QCOMPARE(before, after);
        // A 28 February would mean the application's own reading, which gives twelve dates in the
        // year. The seven expected are the months with a 31st.
        QVERIFY(!before.contains(QDate(2026, 2, 28)));
        QCOMPARE(before.size(), 7);
        // Holds nothing but a plain frequency, which the application's own rules can hold as well.
        // The answer therefore depends on the channel alone, as the two checks show.
        corvanta_core::RecurrenceComponents parsed;
        parsed.frequency = "MONTHLY";
        QVERIFY(Expansion::stepsByRuleText(unlinked, parsed));
        unlinked.channelId.reset();
        QVERIFY(!Expansion::stepsByRuleText(unlinked, parsed));
    }

    // A New York series seen from Berlin stays at 09:00 New York time while only one of the
    // two zones has changed its clocks (8 to 29 March 2026).
    void series_steps_in_its_own_zone_data() {
        QTest::addColumn<QString>("masterZone");
        QTest::addColumn<bool>("allDay");
        QTest::addColumn<QString>("steppingZone");
        QTest::newRow("New York master") << "America/New_York" << false << "America/New_York";
        QTest::newRow("unknown zone id") << "Mars/Olympus" << false << "Europe/Berlin";
        // An empty text here means that the master's zone is left unset, not that it is set to an
        // empty id.
        QTest::newRow("no zone") << "" << false << "Europe/Berlin";
        QTest::newRow("all-day stays local") << "America/New_York" << true << "Europe/Berlin";
    }
    void series_steps_in_its_own_zone() {
        QFETCH(QString, masterZone);
        QFETCH(bool, allDay);
        QFETCH(QString, steppingZone);
        const Calendar newYork = zone("America/New_York");
        const Calendar stepping = zone(steppingZone.toUtf8().constData());
        Activity master = weeklyMaster();
        master.recurrenceRule = "FREQ=DAILY";
        master.isAllDay = allDay;
        if (!masterZone.isEmpty()) {
            master.timezone = masterZone;
        }
        // 09:00 in New York on 2 March, before its clocks change.
        master.startTime = at(QDate(2026, 3, 2), QTime(9, 0), newYork);
        master.endTime = Instant{master.startTime.secondsSince1970 + 1800};
        // Reads the master's start as a wall time in the zone the series is meant to step in:
        // 09:00 for New York, 15:00 for Berlin. From 10 to 28 March the two readings lie an hour
        // apart in absolute time, so stepping in the wrong zone fails below.
        const QTime expected =
            QDateTime::fromMSecsSinceEpoch(qint64(master.startTime.secondsSince1970 * 1000),
                                           stepping.timeZone)
                .time();
        const DateInterval window{at(QDate(2026, 3, 10), QTime(0, 0)),
                                  at(QDate(2026, 4, 1), QTime(0, 0))};
        const auto list = Expansion::occurrences({master}, window, kBerlin);
        // One start for each day from 10 to 31 March.
        QCOMPARE(list.size(), 22);
        for (const auto& o : list) {
            const auto local = QDateTime::fromMSecsSinceEpoch(
                qint64(o.event.startTime.secondsSince1970 * 1000), stepping.timeZone);
            QCOMPARE(local.time(), expected);
        }
    }

    // An occurrence across a clock change lasts the master's length in seconds.
    void length_across_clock_change() {
        Activity master = weeklyMaster();
        master.recurrenceRule = "FREQ=DAILY";
        master.startTime = at(QDate(2026, 3, 27), QTime(22, 0));
        master.endTime = at(QDate(2026, 3, 28), QTime(4, 0));
        // Only the start at 22:00 on 28 March falls in here. Six hours later the Berlin clock
        // shows 05:00 and not 04:00, because the hour from 02:00 was skipped.
        const DateInterval window{at(QDate(2026, 3, 28), QTime(12, 0)),
                                  at(QDate(2026, 3, 29), QTime(0, 0))};
        const auto list = Expansion::occurrences({master}, window, kBerlin);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list[0].event.endTime, at(QDate(2026, 3, 29), QTime(5, 0)));

        // An end before the start counts as a length of zero, so the occurrence ends at the moment
        // it starts instead of running backwards.
        master.endTime = Instant{master.startTime.secondsSince1970 - 60};
        const auto reversed = Expansion::occurrences({master}, window, kBerlin);
        QCOMPARE(reversed.size(), 1);
        QCOMPARE(reversed[0].event.endTime, reversed[0].event.startTime);
    }

    // Closed masters yield nothing, their instances still show; singles show whatever their
    // time; master copies keep the master's id.
    void expand_lists() {
        Activity master = weeklyMaster();
        const Activity instance = instanceFor(master);
        const Activity farAway = single(QDate(2030, 1, 1));
        Activity task = single(QDate(2026, 3, 5));
        task.type = Activity::ActivityType::task;

        // The task is left out, and the instance takes 10 March away, so the list holds the far
        // single, the instance and copies for 3, 17, 24 and 31 March. The single and the instance
        // come first although the master stands between them in the input.
        const auto open = Expansion::expand(kMarch, {farAway, master, instance, task}, kBerlin);
        QCOMPARE(open.size(), 2 + 4);
        QCOMPARE(open[0].id, farAway.id);
        QCOMPARE(open[1].id, instance.id);
        for (int i = 2; i < open.size(); ++i) {
            QCOMPARE(open[i].id, master.id);
        }
        QCOMPARE(open[2].startTime, at(QDate(2026, 3, 3), QTime(9, 0)));

        // A closed master contributes no copies and is not listed itself, so the instance is the
        // only entry left.
        for (const Status closed : {Status::completed, Status::cancelled}) {
            master.status = closed;
            const auto shown = Expansion::expand(kMarch, {master, instance}, kBerlin);
            QCOMPARE(shown.size(), 1);
            QCOMPARE(shown[0].id, instance.id);
        }
    }

    // The calendar's expansion of provider series against python-dateutil's rrule, over the
    // core's seeded table of random rules and starts (recurrence_reference_cases.py, run with
    // the test tools' Python), each series stepping in its own zone.
    void agrees_with_the_reference() {
        QProcess script;
        script.start(QStringLiteral(CORVANTA_TEST_PYTHON),
                     {QStringLiteral(CORVANTA_RECURRENCE_REFERENCE), QStringLiteral("1500"),
                      QStringLiteral("2601")});
        // Also returns false when the process could not be started, so a missing interpreter fails
        // the test instead of passing with no cases.
        QVERIFY(script.waitForFinished(120'000));
        const QList<QByteArray> lines = script.readAllStandardOutput().split('\n');
        int cases = 0;
        int agree = 0;
        QStringList differ;
        for (const QByteArray& line : lines) {
            const QList<QByteArray> f = line.split('\t');
            // Skips whatever is not a row of six tab-separated fields, such as the empty piece
            // after the last line break. The check on the number of cases at the end keeps rows
            // from being lost this way unnoticed.
            if (f.size() != 6) {
                continue;
            }
            ++cases;
            // Keeps the builder's key and channel, so the series is read by its rule text, the
            // reading the reference is compared with. The window calendar stays Berlin while the
            // zone set on the next line does the stepping.
            Activity master = weeklyMaster();
            master.timezone = QString::fromUtf8(f[0]);
            master.recurrenceRule = QString::fromUtf8(f[4]);
            master.startTime = Instant{f[1].toLongLong() / 1000.0};
            master.endTime = Instant{master.startTime.secondsSince1970 + 600};
            const DateInterval window{Instant{f[2].toLongLong() / 1000.0},
                                      Instant{f[3].toLongLong() / 1000.0}};
            QList<QByteArray> shown;
            for (const auto& o : Expansion::occurrences({master}, window, kBerlin)) {
                shown << QByteArray::number(qint64(o.event.startTime.secondsSince1970 * 1000));
            }
            // The last field lists the expected starts in Unix milliseconds, separated by commas
            // and in ascending order. Joining the computed ones the same way checks values, order
            // and number at once; no starts at all equals an empty field.
            if (shown.join(',') == f[5]) {
                ++agree;
            } else if (differ.size() < 5) {
                differ << QString::fromUtf8(f[0] + ' ' + f[1] + ' ' + f[4]);
            }
        }
        qInfo("desktop recurrence reference: %d of %d cases agree", agree, cases);
        QCOMPARE(cases, 1500);
        QVERIFY2(agree == cases, qPrintable(differ.join(QStringLiteral("\n"))));
    }

    // Of the six activities passed in, two remain, in input order. The single has neither a rule
    // nor a series reference, the reminder is of a type left out, and the deleted master and
    // instance drop out, while the cancelled instance stays because it still removes its date.
    void candidates() {
        Activity master = weeklyMaster();
        Activity reminderMaster = weeklyMaster();
        reminderMaster.type = Activity::ActivityType::reminder;
        Activity deletedMaster = weeklyMaster();
        deletedMaster.status = Status::deleted;
        Activity cancelledInstance = instanceFor(master);
        cancelledInstance.status = Status::cancelled;
        Activity deletedInstance = instanceFor(master);
        deletedInstance.status = Status::deleted;
        const auto list =
            Expansion::recurringCandidates({single(QDate(2026, 3, 5)), master, reminderMaster,
                                            deletedMaster, cancelledInstance, deletedInstance});
        QCOMPARE(list.size(), 2);
        QCOMPARE(list[0], master);
        QCOMPARE(list[1], cancelledInstance);
    }
};

int main(int argc, char** argv) {
    // The cross-zone case must not depend on the machine's zone.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the variable just set; both steps come before the tests so that no
    // conversion to local time uses the machine's own zone.
    tzset();
    RecurrenceExpansionTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "recurrence_expansion_test.moc"
