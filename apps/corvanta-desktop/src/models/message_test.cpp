/*
 * Checks the JSON form of messages, the derived modification time, and how calendar events are
 * built from activities. Small builders supply valid input with fixed ids and times, and the tests
 * change single details from there. Where a slot has a partner ending in _data, Qt Test runs the
 * partner first to fill a table, then runs the slot once per row, which fetches its values by
 * column name. The test class has no fields, so no test depends on another having run.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include "models/calendar/calendar_event.hpp"
#include "models/message.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Malformed text yields an empty object, not an error, so a typing slip in a fixture shows up as
// missing keys in the test that uses it.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// Holds exactly the ten keys that readMessage requires and no optional one. The timestamp is
// 100.25 seconds after the creation time, so it is also what updatedAt() derives.
QJsonObject minimalMessage() {
    return parse(R"({
        "id": "11111111-2222-3333-4444-555555555555", "title": "Hello", "preview": "Hi there",
        "type": "email", "priority": "normal", "status": "pending", "isRead": false,
        "isFavorited": true, "timestamp": 1700000100.25, "createdAt": 1700000000})");
}

// Has all six keys, the optional size and content id included, so tests make their variants by
// removing or replacing a key.
QJsonObject attachmentJson() {
    return parse(R"({"id": "a1", "filename": "plan.pdf", "mime_type": "application/pdf",
                     "inline": false, "size": 2048, "content_id": "img1@x"})");
}

// The ids are dereferenced straight from parseUuid, so the literals must stay valid UUID texts.
// Callers vary the name and the metadata, which is where a channel's colour is looked up.
Channel someChannel(const QString& name, std::optional<AnyMap> metadata) {
    Channel c;
    c.id = *parseUuid(u"cccccccc-0000-0000-0000-000000000001");
    c.connectionId = *parseUuid(u"cccccccc-0000-0000-0000-000000000002");
    c.name = name;
    c.metadata = std::move(metadata);
    return c;
}

// Leaves colour, channel, source type, recurrence and attendees for the tests to fill in. The
// times are 5400 seconds apart.
Activity someActivity() {
    Activity a;
    a.id = *parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
    a.type = Activity::ActivityType::reminder;
    a.title = QStringLiteral("Review");
    a.startTime = Instant{1700000000};
    a.endTime = Instant{1700005400};
    return a;
}

}  // namespace

// Qt Test finds its tests among the private slots, so a function moved out of that section would
// still compile but no longer run.
class MessageTest : public QObject {
    Q_OBJECT

  private slots:
    // Fills every optional field that has a JSON key, so a field dropped by either the writer or
    // the reader breaks the comparison at the end.
    void messageRoundTripUnderRenamedKey() {
        Message m = *readMessage(minimalMessage(), JsonCoder{});
        m.channelId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000001");
        m.key = QStringLiteral("inbox:42");
        m.threadId = QStringLiteral("t-1");
        m.sender = QStringLiteral("a@example.org");
        m.data = QStringLiteral("{\"text\":\"body\"}");
        m.metadata = AnyMap{{QStringLiteral("labels"), AnyCodable(QJsonArray{"INBOX", 3})}};
        m.attachments =
            QList<MessageFileAttachment>{*readMessageFileAttachment(attachmentJson(), JsonCoder{})};
        // Lies before the creation time and has a fraction, so the round trip must keep the stored
        // value as it is, neither raised to a later time nor rounded.
        m.persistedUpdatedAt = Instant{1600000000.5};
        m.sourceId = parseUuid(u"aaaaaaaa-0000-0000-0000-000000000002");
        m.snoozedUntil = Instant{1800000000};
        m.universalReference = QStringLiteral("uid-1@example.org");
        m.channel = someChannel(QStringLiteral("Inbox"), std::nullopt);

        // Each pass writes and reads with the same coder. The second one counts seconds from 2001,
        // so a time field that ignored the coder on one side only would come back shifted.
        for (const JsonCoder coder : {JsonCoder{}, JsonCoder{DateForm::secondsSince2001}}) {
            const QJsonObject written = writeMessage(m, coder);
            // Ten required keys and eleven optional ones. A new JSON field of Message changes this
            // number.
            QCOMPARE(written.size(), 21);
            QVERIFY(written.contains(QStringLiteral("updatedAt")));
            // Neither the C++ name of the stored update time nor the attached records may appear
            // as keys. The key is passed as the message so that a failure tells which one leaked.
            for (const char* key : {"persistedUpdatedAt", "channel", "connection", "source"}) {
                QVERIFY2(!written.contains(QLatin1String(key)), key);
            }
            auto back = readMessage(written, coder);
            QVERIFY(back.has_value());
            // The attached channel never travels, and it takes part in equality.
            QVERIFY(!back->channel.has_value());
            QVERIFY(*back != m);
            // With the channel put back the two are equal, which shows that the channel was the
            // only thing lost on the way.
            back->channel = m.channel;
            QVERIFY(*back == m);
        }
    }

    void absentOptionalsWriteNoKey() {
        Message m = *readMessage(minimalMessage(), JsonCoder{});
        QJsonObject written = writeMessage(m, JsonCoder{});
        // Only the required keys remain; the eleven optional fields add nothing.
        QCOMPARE(written.size(), 10);
        // Absent values must be left out altogether, not written as null.
        for (const QJsonValue& v : written) {
            QVERIFY(!v.isNull());
        }
        // An empty list is written as an empty array, and reads back as an empty list.
        m.attachments = QList<MessageFileAttachment>{};
        written = writeMessage(m, JsonCoder{});
        QCOMPARE(written.value(QStringLiteral("attachments")).toArray().size(), 0);
        const auto back = readMessage(written, JsonCoder{});
        // The check that the list is present carries the weight here, because toArray() also gives
        // an empty array when the key is missing.
        QVERIFY(back && back->attachments && back->attachments->isEmpty());
        // An attachment without its optionals writes only its four required keys.
        QJsonObject bare = attachmentJson();
        // Uses both ways of being absent, a missing key for the size and an explicit null for the
        // content id; each must read as no value.
        bare.remove(QStringLiteral("size"));
        bare.insert(QStringLiteral("content_id"), QJsonValue());
        const auto a = readMessageFileAttachment(bare, JsonCoder{});
        QVERIFY(a && !a->size && !a->contentId);
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and not in the
        // order of writing.
        QCOMPARE(writeMessageFileAttachment(*a, JsonCoder{}).keys(),
                 (QStringList{"filename", "id", "inline", "mime_type"}));
    }

    // Each row names one key of the minimal message, the value to put there, and whether the
    // message may still be read.
    void messageReading_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");  // undefined removes the key
        QTest::addColumn<bool>("ok");
        const QJsonValue removed(QJsonValue::Undefined);
        // Every required key is tried both missing and null, twenty rows in all, and neither may
        // fall back to a default.
        for (const char* key : {"id", "title", "preview", "type", "priority", "status", "isRead",
                                "isFavorited", "timestamp", "createdAt"}) {
            QTest::addRow("without %s", key) << QString::fromLatin1(key) << removed << false;
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << false;
        }
        // For these optional keys null means the same as a missing key, so the message still
        // reads.
        for (const char* key : {"channelId", "key", "metadata", "attachments", "updatedAt",
                                "snoozedUntil", "universalReference", "sourceId"}) {
            QTest::addRow("%s null", key) << QString::fromLatin1(key) << QJsonValue() << true;
        }
        QTest::newRow("type notification") << "type" << QJsonValue("notification") << true;
        // Differs from the row above only in its capital letter, which shows that raw values match
        // by case.
        QTest::newRow("type Notification") << "type" << QJsonValue("Notification") << false;
        QTest::newRow("priority urgent") << "priority" << QJsonValue("urgent") << false;
        QTest::newRow("status sent") << "status" << QJsonValue("sent") << false;
        // The text "true" is not converted to a boolean.
        QTest::newRow("isRead as text") << "isRead" << QJsonValue("true") << false;
        QTest::newRow("unknown key") << "folder" << QJsonValue("x") << true;
        QTest::newRow("channel object ignored") << "channel" << QJsonValue(QJsonObject{}) << true;
        // The broken attachment comes second, after a good one, so the row shows that a single bad
        // element rejects the list and with it the message.
        QJsonObject noInline = attachmentJson();
        noInline.remove(QStringLiteral("inline"));
        QTest::newRow("attachment without inline")
            << "attachments" << QJsonValue(QJsonArray{attachmentJson(), noInline}) << false;
        QJsonObject badSize = attachmentJson();
        badSize.insert(QStringLiteral("size"), 1.5);
        QTest::newRow("attachment size fraction")
            << "attachments" << QJsonValue(QJsonArray{badSize}) << false;
        // A lone attachment object is not accepted in place of a list of one.
        QTest::newRow("attachments not an array")
            << "attachments" << QJsonValue(attachmentJson()) << false;
    }
    void messageReading() {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(bool, ok);
        QJsonObject o = minimalMessage();
        // Undefined is distinct from null: null is inserted as a value, which is what the null
        // rows test.
        if (value.isUndefined()) {
            o.remove(key);
        } else {
            o.insert(key, value);
        }
        QCOMPARE(readMessage(o, JsonCoder{}).has_value(), ok);
    }

    void updatedAtIsReadOnlyFromItsKey() {
        QJsonObject o = minimalMessage();
        // Later than every other time in the message, so if this key were read, updatedAt() would
        // return it. The expected result is the timestamp, the later of 1700000100.25 and
        // 1700000000.
        o.insert(QStringLiteral("persistedUpdatedAt"), 1900000000);
        const auto m = readMessage(o, JsonCoder{});
        QVERIFY(m.has_value());
        QVERIFY(!m->persistedUpdatedAt.has_value());
        QCOMPARE(m->updatedAt(), Instant{1700000100.25});
    }

    void updatedAt_data() {
        QTest::addColumn<double>("created");
        QTest::addColumn<double>("timestamp");
        QTest::addColumn<double>("snoozed");    // < 0: none
        QTest::addColumn<double>("persisted");  // < 0: none
        QTest::addColumn<double>("expected");
        QTest::newRow("timestamp latest") << 100.0 << 200.0 << -1.0 << -1.0 << 200.0;
        QTest::newRow("created latest") << 300.0 << 200.0 << -1.0 << -1.0 << 300.0;
        QTest::newRow("snooze latest") << 100.0 << 200.0 << 500.0 << -1.0 << 500.0;
        // A snooze end of 150 lies between the creation time and the timestamp, so it must not
        // pull the result down from 200.
        QTest::newRow("snooze earlier") << 100.0 << 200.0 << 150.0 << -1.0 << 200.0;
        // The stored time is the smallest of the four, so taking the maximum over all of them
        // would give 500 and fail.
        QTest::newRow("stored wins though earlier") << 100.0 << 200.0 << 500.0 << 50.0 << 50.0;
    }
    void updatedAt() {
        QFETCH(double, created);
        QFETCH(double, timestamp);
        QFETCH(double, snoozed);
        QFETCH(double, persisted);
        QFETCH(double, expected);
        // A default message is enough, because updatedAt() reads nothing but the four time fields.
        Message m;
        m.createdAt = Instant{created};
        m.timestamp = Instant{timestamp};
        // Zero counts as a real time; only negative numbers mean that the field stays unset.
        if (snoozed >= 0) {
            m.snoozedUntil = Instant{snoozed};
        }
        if (persisted >= 0) {
            m.persistedUpdatedAt = Instant{persisted};
        }
        QCOMPARE(m.updatedAt(), Instant{expected});
    }

    // The rows pin an order for the colour: the activity's own, then the channel's if it is text,
    // then "blue". The calendar name comes from the channel when there is one, and the integration
    // flag depends on the source type.
    void calendarEventFromActivity_data() {
        QTest::addColumn<QString>("color");       // "-": none
        QTest::addColumn<int>("channel");         // 0 none, 1 text colour, 2 number, 3 no entry
        QTest::addColumn<QString>("sourceType");  // "-": none
        QTest::addColumn<QString>("expectColor");
        QTest::addColumn<QString>("expectName");  // "-": none
        QTest::addColumn<bool>("integration");
        QTest::newRow("own colour beats channel") << "#ff0000" << 1 << "-"
                                                  << "#ff0000"
                                                  << "Work" << false;
        // A colour that is present but empty still counts as the activity's own, so the channel's
        // colour is not used.
        QTest::newRow("empty own colour kept") << "" << 1 << "-"
                                               << ""
                                               << "Work" << false;
        QTest::newRow("channel text colour") << "-" << 1 << "-"
                                             << "#00ff00"
                                             << "Work" << false;
        // The channel has an entry for the colour, but it is a number and not text, so the result
        // falls back to "blue" as if there were none.
        QTest::newRow("channel number colour") << "-" << 2 << "-"
                                               << "blue"
                                               << "Work" << false;
        QTest::newRow("channel without entry") << "-" << 3 << "-"
                                               << "blue"
                                               << "Work" << false;
        QTest::newRow("no channel, no source") << "-" << 0 << "-"
                                               << "blue"
                                               << "Corvanta" << false;
        // Once a source type is given and no channel is attached, the event has no calendar name;
        // the default name of the row above no longer applies.
        QTest::newRow("no channel, corvanta source") << "-" << 0 << "corvanta"
                                                     << "blue"
                                                     << "-" << false;
        // Only the capital letter of the source type differs from the row above, yet the flag
        // flips, so that comparison is case-sensitive.
        QTest::newRow("no channel, Corvanta source") << "-" << 0 << "Corvanta"
                                                     << "blue"
                                                     << "-" << true;
        // An attached channel supplies name and colour even for an outside source; the source type
        // affects only the flag here.
        QTest::newRow("provider source with channel") << "-" << 1 << "google"
                                                      << "#00ff00"
                                                      << "Work" << true;
    }
    void calendarEventFromActivity() {
        QFETCH(QString, color);
        QFETCH(int, channel);
        QFETCH(QString, sourceType);
        QFETCH(QString, expectColor);
        QFETCH(QString, expectName);
        QFETCH(bool, integration);
        Activity a = someActivity();
        // Set for every row, including those without an attached channel, so that the calendar id
        // can be checked independently of the channel.
        a.channelId = parseUuid(u"cccccccc-0000-0000-0000-000000000001");
        // The dash stands for no value because the empty string is itself one of the colours under
        // test.
        if (color != QLatin1String("-")) {
            a.color = color;
        }
        if (sourceType != QLatin1String("-")) {
            a.sourceType = sourceType;
        }
        const QString bg = QStringLiteral("background_color");
        switch (channel) {
            case 1:
                a.channel = someChannel("Work", AnyMap{{bg, AnyCodable(QJsonValue("#00ff00"))}});
                break;
            case 2:
                a.channel = someChannel("Work", AnyMap{{bg, AnyCodable(QJsonValue(255))}});
                break;
            case 3:
                a.channel = someChannel("Work", AnyMap{});
                break;
            default:
                break;
        }
        const CalendarEvent e(a);
        QCOMPARE(e.color, expectColor);
        // A missing name is turned into the same dash the table uses, so one comparison covers
        // both present and absent names.
        QCOMPARE(e.details->calendarName.value_or(QStringLiteral("-")), expectName);
        QCOMPARE(e.isFromIntegration, integration);
        // The channel id is kept whether or not the channel is attached.
        QCOMPARE(e.calendarId, a.channelId);
        QCOMPARE(e.eventType, CalendarEvent::EventType::reminder);
    }

    void calendarEventFlagsAndAttendees() {
        Activity a = someActivity();
        CalendarEvent e(a);
        QVERIFY(!e.isRecurring && !e.isCancelledInstance && !e.details->attendees);
        // A null rule text does not make the event recurring, and "Cancelled" with a capital is
        // not recognised as the cancelled status. The empty attendee list must stay distinct from
        // the absent one checked above.
        a.recurrenceRule = QString();
        a.recurrenceStatus = QStringLiteral("Cancelled");
        a.attendees = QList<Attendee>{};
        e = CalendarEvent(a);
        QVERIFY(!e.isRecurring && !e.isCancelledInstance);
        QVERIFY(e.details->attendees && e.details->attendees->isEmpty());
        // The text is no valid rule, yet the event counts as recurring, so the flag does not
        // depend on the rule being parseable.
        a.recurrenceRule = QStringLiteral("not a rule");
        a.recurrenceStatus = QStringLiteral("cancelled");
        // Given in reverse alphabetical order, so the check below also shows that the addresses
        // keep the order of the activity and are not sorted.
        a.attendees = QList<Attendee>{{QStringLiteral("b@x.org")}, {QStringLiteral("a@x.org")}};
        e = CalendarEvent(a);
        QVERIFY(e.isRecurring && e.isCancelledInstance);
        QCOMPARE(*e.details->attendees, (QList<QString>{"b@x.org", "a@x.org"}));
    }

    // Copies share their details until one is changed; the change stays with that copy, and
    // events compare by what the details hold, not by whether they are shared.
    void calendarEventDetailsStayWithTheirCopy() {
        Activity a = someActivity();
        a.location = QStringLiteral("Room 2");
        // The activity must stay unchanged after this, because a second event is built from it
        // below and has to equal this one.
        const CalendarEvent master(a);
        CalendarEvent occurrence = master;
        // Writing goes through edit(), which separates this copy's details from the master's
        // first; the checks below find "Room 2" still in the master and "Room 3" only here.
        occurrence.details.edit().location = QStringLiteral("Room 3");
        QCOMPARE(master.details->location, std::optional<QString>(QStringLiteral("Room 2")));
        QCOMPARE(occurrence.details->location, std::optional<QString>(QStringLiteral("Room 3")));
        QVERIFY(occurrence != master);

        CalendarEvent same(a);
        QCOMPARE(same, master);  // equal details held apart
        CalendarEvent empty;
        empty.details.edit().location = std::nullopt;  // details made, but holding nothing
        QCOMPARE(empty, CalendarEvent{});
    }

    // A part that is zero is left out, so 7200 seconds read "2h" and 2700 read "45m", while 5400
    // need both parts.
    void durationText_data() {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        QTest::newRow("45 minutes") << 2700.0 << "45m";
        QTest::newRow("2 hours") << 7200.0 << "2h";
        QTest::newRow("90 minutes") << 5400.0 << "1h 30m";
        // Seconds are cut off, not rounded: one second short of an hour is still 59 minutes.
        QTest::newRow("59m59s") << 3599.0 << "59m";
        // With both parts zero the minutes are still shown, so the text is never empty.
        QTest::newRow("zero") << 0.0 << "0m";
        QTest::newRow("minus 90 minutes") << -5400.0 << "-30m";
        // 90060 seconds are 25 hours and 60 seconds; the hours run past 24 and are not turned into
        // days.
        QTest::newRow("25 hours 1 minute") << 90060.0 << "25h 1m";
    }
    void durationText() {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        CalendarEvent e;
        e.startTime = Instant{1700000000};
        // Only the difference between the two times matters, so the start is fixed and the end
        // carries the row's seconds.
        e.endTime = Instant{1700000000 + seconds};
        QCOMPARE(e.durationText(), text);
    }

    // This is text for display and starts with a capital, unlike the lower-case raw values that
    // toText gives for the message enums.
    void viewModes() { QCOMPARE(toText(CalendarViewMode::week), QStringLiteral("Week")); }
};

// Supplies a main function with an event loop but no GUI, which is enough for model code. The
// include after it is needed because a class with Q_OBJECT defined in a source file has its
// generated code compiled in the same file.
QTEST_GUILESS_MAIN(MessageTest)
#include "message_test.moc"
