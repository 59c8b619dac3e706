/*
 * Exercises the JSON form, display colour, series references and equality of `Activity` with Qt
 * Test. Two fixtures feed the JSON and equality tests: a JSON object with the required keys only,
 * and an activity built from it with its optional values filled in. The table tests come in pairs:
 * Qt Test calls the slot ending in `_data` to fill a table, then runs the slot of the plain name
 * once for each row. `QFETCH` finds columns by name and type, so both slots of a pair must change
 * together.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/activity.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Written in lower case and containing hex letters, so that its upper-case form is a different
// text. It serves both as a recurring reference and as the id of the series in the occurrence
// test.
const QString kSeriesId = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");

// Holds exactly the ten keys an activity cannot be read without. The size check on a sparse
// activity and the rows that remove one key both rely on that, so an optional key must not be
// added here. The fraction .125 has an exact binary form and passes through a double without
// rounding.
QJsonObject minimalJson() {
    return QJsonDocument::fromJson(R"({
        "id": "11111111-2222-3333-4444-555555555555", "type": "event", "title": "Standup",
        "startTime": 1700000000.125, "endTime": 1700001800, "mode": "active",
        "status": "ready", "isAllDay": false, "sequenceNumber": 3, "groupSortOrder": 0})")
        .object();
}

// Gives a value to each optional that has a JSON key, so the round trip covers them. `channel`,
// `connection` and `source` stay empty because they are not written and could not come back equal.
// A new optional field should be set here too, or the round trip would not notice its loss. The
// base JSON must stay readable, since the result is dereferenced directly.
Activity fullActivity() {
    Activity a = *readActivity(minimalJson(), JsonCoder{});
    a.channelId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
    a.key = QStringLiteral("calendar-1:evt_1");
    a.color = QStringLiteral("#ff8800");
    a.messageGroupId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000002");
    a.description = QStringLiteral("notes");
    a.persistedCreatedAt = Instant{1600000000.5};
    a.persistedUpdatedAt = Instant{1600000001.75};
    a.timezone = QStringLiteral("Europe/Berlin");
    a.location = QStringLiteral("Room 1");
    a.recurrenceRule = QStringLiteral("FREQ=WEEKLY");
    a.recurringEventId = QStringLiteral("evt_0");
    a.originalStartTime = Instant{1699999999.0};
    a.organizer = QStringLiteral("boss@example.org");
    a.attendees = QList<Attendee>{{QStringLiteral("a@example.org"), QStringLiteral("A"),
                                   QStringLiteral("accepted"), std::nullopt}};
    a.visibility = QStringLiteral("private");
    a.busyStatus = QStringLiteral("busy");
    a.reminders = QList<ActivityReminder>{{QStringLiteral("popup"), 10}};
    a.conferenceUrl = QStringLiteral("https://meet.example.org/x");
    a.htmlLink = QStringLiteral("https://cal.example.org/x");
    a.recurrenceStatus = QStringLiteral("occurrence");
    a.sourceType = QStringLiteral("calendar");
    a.groupId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000003");
    // A negative order shows that the sign survives the round trip.
    a.groupSortOrder = -7;
    a.snoozedUntil = Instant{1700000100.0};
    a.universalReference = QStringLiteral("uid-1@example.org");
    a.duration = 45;
    a.priorityRaw = Activity::Priority::high;
    return a;
}

// Searches arrays and objects to any depth, so a null inside an attendee or a reminder is found as
// well as one at the top level. Only a JSON null counts; an undefined value does not.
bool hasNull(const QJsonValue& v) {
    if (v.isNull()) {
        return true;
    }
    if (v.isArray()) {
        for (const QJsonValue& m : v.toArray()) {
            if (hasNull(m)) {
                return true;
            }
        }
    }
    if (v.isObject()) {
        for (const QJsonValue& m : v.toObject()) {
            if (hasNull(m)) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// The slots share no state: each run builds its own activities, so rows and tests may run in any
// order or alone.
class ActivityTest : public QObject {
    Q_OBJECT

  private slots:
    // Checks the written keys before reading back. A round trip alone would also pass if writer
    // and reader agreed on the wrong names.
    void roundTripWithRenamedKeys() {
        const Activity a = fullActivity();
        const QJsonObject written = writeActivity(a, JsonCoder{});
        QCOMPARE(written.value(QStringLiteral("priority")).toString(), QStringLiteral("high"));
        QCOMPARE(written.value(QStringLiteral("createdAt")).toDouble(), 1600000000.5);
        QCOMPARE(written.value(QStringLiteral("updatedAt")).toDouble(), 1600000001.75);
        // These are member names that must not appear as JSON keys: three travel under other names
        // and three are attached records. The key is passed as the failure message, so a failing
        // pass of the loop names its culprit.
        for (const char* key : {"persistedCreatedAt", "persistedUpdatedAt", "priorityRaw",
                                "channel", "connection", "source"}) {
            QVERIFY2(!written.contains(QLatin1String(key)), key);
        }
        // Ten required keys plus 26 optional ones. Adding a field to the JSON form changes this
        // number, and setting it in the full fixture keeps the sum meaningful.
        QCOMPARE(written.size(), 36);
        // Instants survive exactly, below the millisecond.
        QCOMPARE(written.value(QStringLiteral("startTime")).toDouble(), 1700000000.125);
        const auto back = readActivity(written, JsonCoder{});
        QVERIFY(back.has_value());
        QVERIFY(*back == a);
    }

    // An absent optional must leave its key out altogether, so the sparse activity writes back the
    // same ten keys it was read from.
    void absentOptionalsWriteNoKeyAndNoNull() {
        const auto a = readActivity(minimalJson(), JsonCoder{});
        QVERIFY(a.has_value());
        const QJsonObject written = writeActivity(*a, JsonCoder{});
        QCOMPARE(written.size(), 10);
        QVERIFY(!hasNull(written));
        Activity withEmptyAttendee = *a;
        // Only the email is given, so the remaining members take their defaults. The expected
        // single key also shows that a `self` of false is not written.
        withEmptyAttendee.attendees = QList<Attendee>{{QStringLiteral("x@example.org")}};
        const QJsonObject attendee = writeActivity(withEmptyAttendee, JsonCoder{})
                                         .value(QStringLiteral("attendees"))
                                         .toArray()
                                         .at(0)
                                         .toObject();
        QCOMPARE(attendee.keys(), QStringList{QStringLiteral("email")});
    }

    // Each row changes one key of the minimal JSON and states whether the whole activity can still
    // be read. Starting from a readable object means that a refusal can only come from that one
    // change.
    void reading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        const QJsonValue removed(QJsonValue::Undefined);
        // Two rows for each required key: a missing key and a null are both refused, so neither
        // falls back to the member's default.
        for (const char* key : {"id", "type", "title", "startTime", "endTime", "mode", "status",
                                "isAllDay", "sequenceNumber", "groupSortOrder"}) {
            QTest::addRow("without %s", key) << QString::fromLatin1(key) << removed << false;
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << false;
        }
        // For an optional key null reads like absence, in contrast to the required keys above. The
        // renamed keys are listed under their JSON names.
        for (const char* key : {"priority", "createdAt", "updatedAt", "channelId", "attendees"}) {
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << true;
        }
        // Enum texts match by exact case, and an unknown one fails the read even where the field
        // is optional, as with "urgent".
        QTest::newRow("type Task") << "type" << QJsonValue("Task") << false;
        QTest::newRow("priority urgent") << "priority" << QJsonValue("urgent") << false;
        QTest::newRow("priority low") << "priority" << QJsonValue("low") << true;
        QTest::newRow("status closed") << "status" << QJsonValue("closed") << false;
        // The member name is not a JSON key, so even a text that is no time is passed over without
        // an error.
        QTest::newRow("persistedUpdatedAt ignored")
            << "persistedUpdatedAt" << QJsonValue("x") << true;
        QTest::newRow("title as number") << "title" << QJsonValue(5) << false;
        // A fraction is refused rather than cut down to 1.
        QTest::newRow("sequenceNumber fraction") << "sequenceNumber" << QJsonValue(1.5) << false;
        QTest::newRow("channelId not a UUID") << "channelId" << QJsonValue("abc") << false;
        QTest::newRow("duration as text") << "duration" << QJsonValue("45") << false;
        // A fault inside a list element fails the whole activity; the element is not dropped.
        // Within an attendee the email is required, while a null name counts as none.
        QTest::newRow("attendee without email")
            << "attendees" << QJsonValue(QJsonArray{QJsonObject{{"name", "A"}}}) << false;
        QTest::newRow("attendee with null name")
            << "attendees"
            << QJsonValue(QJsonArray{QJsonObject{{"email", "a@x"}, {"name", QJsonValue()}}})
            << true;
        QTest::newRow("reminder without minutes")
            << "reminders" << QJsonValue(QJsonArray{QJsonObject{{"method", "popup"}}}) << false;
        // The second entry has its minutes as text, which is enough to refuse the list although
        // the first entry is good.
        QTest::newRow("one bad reminder among good ones")
            << "reminders"
            << QJsonValue(QJsonArray{QJsonObject{{"method", "popup"}, {"minutesBefore", 5}},
                                     QJsonObject{{"method", "email"}, {"minutesBefore", "5"}}})
            << false;
    }
    void reading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = minimalJson();
        // Undefined marks removal, because null has to stay available as a value that is really
        // inserted.
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readActivity(o, JsonCoder{}).has_value(), ok);
    }

    // The rows walk down the order of precedence: own colour, then channel colour, then the
    // default of the kind. The type and the colour components travel as plain integers, and the
    // test casts the type back.
    void displayColour_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("color");  // "-" for none
        QTest::addColumn<QJsonValue>("background");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        const auto row = [](const char* name, Activity::ActivityType type, const char* color,
                            QJsonValue background, Rgba c) {
            QTest::newRow(name) << int(type) << QString::fromLatin1(color) << background
                                << int(c.red) << int(c.green) << int(c.blue);
        };
        const QJsonValue none(QJsonValue::Undefined);
        row("event default", Activity::ActivityType::event, "-", none, Rgba{0, 122, 255});
        row("task default", Activity::ActivityType::task, "-", none, palette::green);
        row("reminder default", Activity::ActivityType::reminder, "-", none, palette::orange);
        // The channel offers teal here as well, so this row proves that the own colour wins.
        row("own colour", Activity::ActivityType::task, "#ff8800", QJsonValue("teal"),
            Rgba{255, 136, 0});
        row("channel colour", Activity::ActivityType::task, "-", QJsonValue("teal"), palette::teal);
        // Background metadata that is not text is skipped, and the task falls through to its green
        // default.
        row("channel number ignored", Activity::ActivityType::task, "-", QJsonValue(5),
            palette::green);
        // A present but unusable own colour ends the search in gray; neither the channel's teal
        // nor the event default is tried. Empty text counts as present too, which is why "-" and
        // not "" stands for none in this table.
        row("unusable own colour", Activity::ActivityType::event, "chartreuse", QJsonValue("teal"),
            palette::gray);
        row("empty own colour", Activity::ActivityType::event, "", none, palette::gray);
    }
    void displayColour() {
        QFETCH(int, type);
        QFETCH(QString, color);
        QFETCH(QJsonValue, background);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        Activity a;
        a.type = static_cast<Activity::ActivityType>(type);
        if (color != u"-") {
            a.color = color;
        }
        // A row without a background attaches no channel at all, rather than a channel with empty
        // metadata.
        if (!background.isUndefined()) {
            Channel channel;
            channel.metadata = AnyMap{{QStringLiteral("background_color"), AnyCodable(background)}};
            a.channel = std::move(channel);
        }
        const Rgba c = a.displayColor();
        QCOMPARE(int(c.red), red);
        QCOMPARE(int(c.green), green);
        QCOMPARE(int(c.blue), blue);
    }

    void seriesReferences_data() {
        QTest::addColumn<QString>("key");  // "-" for none
        QTest::addColumn<QString>("providerId");
        QTest::newRow("plain") << "calendar-1:abc"
                               << "abc";
        // Only the first colon separates, so the provider's own id may contain more: "a:b:c" gives
        // "b:c".
        QTest::newRow("first colon only") << "a:b:c"
                                          << "b:c";
        QTest::newRow("no colon") << "abc"
                                  << "-";
        QTest::newRow("nothing after colon") << "calendar-1:"
                                             << "-";
        QTest::newRow("absent") << "-"
                                << "-";
    }
    void seriesReferences() {
        QFETCH(QString, key);
        QFETCH(QString, providerId);
        Activity a;
        if (key != u"-") {
            a.key = key;
        }
        // An absent result is turned into the same "-" that the table uses, so one text comparison
        // covers both outcomes.
        QCOMPARE(a.providerEventId().value_or(QStringLiteral("-")), providerId);
    }

    void normalizedRecurringEventId_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("normalised");
        QTest::newRow("upper-case UUID") << kSeriesId.toUpper() << kSeriesId;
        QTest::newRow("provider id") << "evt_123"
                                     << "evt_123";
        // Only the bare form counts as a UUID here. With braces the text is treated like a
        // provider id and comes back unchanged.
        QTest::newRow("braced UUID stays") << "{" + kSeriesId + "}"
                                           << "{" + kSeriesId + "}";
        QTest::newRow("empty") << ""
                               << "-";
    }
    void normalizedRecurringEventId() {
        QFETCH(QString, reference);
        QFETCH(QString, normalised);
        Activity a;
        a.recurringEventId = reference;
        QCOMPARE(a.normalizedRecurringEventId().value_or(QStringLiteral("-")), normalised);
    }

    // An occurrence may name its series by the series' own id or by the provider id within the
    // series' key. The series always has `kSeriesId` as its id, so the "evt_123" rows can match
    // through the key only.
    void occurrence_data() {
        QTest::addColumn<QString>("reference");
        QTest::addColumn<QString>("seriesKey");  // "-" for none
        QTest::addColumn<bool>("sameChannel");
        QTest::addColumn<bool>("expected");
        QTest::newRow("series id in upper case") << kSeriesId.toUpper() << "-" << true << true;
        // The reference is right, but a match also needs the same channel.
        QTest::newRow("series id, other channel") << kSeriesId << "-" << false << false;
        QTest::newRow("provider id") << "evt_123"
                                     << "calendar-1:evt_123" << true << true;
        QTest::newRow("provider id, other case") << "evt_123"
                                                 << "calendar-1:EVT_123" << true << false;
        // The provider id starts after the first colon, so this key yields "calendar-1:evt_123".
        // That differs from the reference although the key ends with it.
        QTest::newRow("provider id, longer key") << "evt_123"
                                                 << "x:calendar-1:evt_123" << true << false;
        QTest::newRow("series without key") << "evt_123"
                                            << "-" << true << false;
        // Both sides come out as nothing: an empty reference, and a key with no text after its
        // colon. Two missing ids must not count as a match.
        QTest::newRow("no reference") << ""
                                      << "calendar-1:" << true << false;
    }
    void occurrence() {
        QFETCH(QString, reference);
        QFETCH(QString, seriesKey);
        QFETCH(bool, sameChannel);
        QFETCH(bool, expected);
        Activity series;
        series.id = *parseUuid(kSeriesId);
        series.channelId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
        if (seriesKey != u"-") {
            series.key = seriesKey;
        }
        Activity occurrence;
        occurrence.recurringEventId = reference;
        // The other-channel case leaves the occurrence without any channel, compared with a series
        // that has one.
        occurrence.channelId = sameChannel ? series.channelId : std::nullopt;
        QCOMPARE(occurrence.isOccurrence(series), expected);
    }

    void equalityCoversAttachedRecords() {
        Activity a = fullActivity();
        Activity b = a;
        QVERIFY(a == b);
        // An attached but default-built record already differs from none, so equality sees the
        // records that the JSON form leaves out.
        b.source = Source{};
        QVERIFY(!(a == b));
        b = a;
        // The change from 10 to 11 minutes lies inside a list element, so comparison has to go by
        // content. `QList` shares its data between copies until one is written to, so `a` keeps
        // its 10.
        b.reminders->first().minutesBefore = 11;
        QVERIFY(!(a == b));
    }
};

// Runs the tests with a core application only, so no display is needed. The `.moc` include below
// is required because the `Q_OBJECT` class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(ActivityTest)
#include "activity_test.moc"
