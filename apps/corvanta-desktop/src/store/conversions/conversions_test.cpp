/*
 * Checks the conversions between stored rows and application models, mostly by building a row or a
 * model, converting it and comparing the result, often after a second conversion back. Builder
 * functions supply rows and models that read without a drop, so a test changes just the columns it
 * is about. Table-driven tests take their cases from the matching _data function. The tests near
 * the end open a real account database, because keeping stored columns depends on the conversion
 * and the store's upsert together. The verbose logging switch is shared by the whole process, so
 * it is reset before each test.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <optional>

#include "corvanta/storage_handle.hpp"
#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/core_bootstrap.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// Three distinct ids in lower case with hyphens, the form the writes produce, so a written column
// can be compared with the constant directly. The builders use different ones for the id and the
// references of a row, which makes a swapped column show up as a mismatch.
const QString kIdText = QStringLiteral("1f0e2d3c-4b5a-6978-8a9b-0c1d2e3f4a5b");
const QString kOtherText = QStringLiteral("aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee");
const QString kThirdText = QStringLiteral("12345678-1234-1234-1234-123456789abc");

// Dereferences the parse result without a check, so it is for the valid constants above. Text that
// may not parse has to be put into a row as plain text instead.
QUuid uuid(const QString& text) {
    return *parseUuid(text);
}

// Type, priority and status are all set to something other than the fallbacks (notification,
// normal, pending), so a conversion that ignored a column would be noticed.
core::Message coreMessageRow() {
    core::Message row;
    row.id = kIdText.toStdString();
    row.channel_id = kOtherText.toStdString();
    row.title = "Hello";
    row.preview = "Preview";
    row.type = "email";
    row.priority = "high";
    row.status = "archived";
    // The fractions .25, .5 and .75 are exact in binary, so times can be compared for equality
    // without a tolerance.
    row.timestamp = 1'700'000'000.25;
    row.created_at = 1'699'999'000.5;
    row.updated_at = 1'700'000'100.75;
    row.source_id = kThirdText.toStdString();
    return row;
}

// Leaves out the channel, source, metadata, attachments, snooze time and stored update time. Tests
// of missing values use it as it is, and the round trip fills in the rest.
Message appMessageValue() {
    Message m;
    m.id = uuid(kIdText);
    m.title = QStringLiteral("Subject");
    m.preview = QStringLiteral("Body start");
    m.timestamp = Instant{200.0};
    m.createdAt = Instant{100.0};
    return m;
}

// Has the id that the message, connection and channel rows name as their source, so a map keyed by
// that id lets a connection row find it.
Source sourceValue() {
    Source s;
    s.id = uuid(kThirdText);
    s.name = QStringLiteral("Mail");
    s.slug = QStringLiteral("mail");
    return s;
}

// The provider data has no place in the model and the token text does, so this one row covers both
// a column that must be kept from the stored row and one that must travel through the model.
core::Connection coreConnectionRow() {
    core::Connection row;
    row.id = kIdText.toStdString();
    row.user_id = kOtherText.toStdString();
    row.source_id = kThirdText.toStdString();
    row.name = "Work mail";
    row.status = "active";
    row.created_at = 10;
    row.updated_at = 20;
    row.source_data = R"({"tenant":"contoso"})";
    row.tokens = "c2VhbGVk";
    return row;
}

// JSON written with single quotes, for reading in a table; each becomes a double quote.
QString quoted(const char* text) {
    // Replaces every single quote, so a text given to it cannot contain an apostrophe of its own.
    return QString::fromUtf8(text).replace(u'\'', u'"');
}

// The connection id here is not the id of the connection row above. A test that stores both rows
// must point the channel at the stored connection first.
core::Channel coreChannelRow() {
    core::Channel row;
    row.id = kIdText.toStdString();
    row.connection_id = kOtherText.toStdString();
    row.source_id = kThirdText.toStdString();
    row.capability = "email";
    row.name = "Inbox";
    row.external_id = "INBOX";
    row.enabled = true;
    row.created_at = 10;
    row.updated_at = 20;
    return row;
}

// A timed event with no all-day flag, one hour long (1'700'000'000 to 1'700'003'600). As with the
// message row, the four enumeration columns differ from their fallbacks.
core::Activity coreActivityRow() {
    core::Activity row;
    row.id = kIdText.toStdString();
    row.title = "Plan";
    row.type = "event";
    row.mode = "background";
    row.status = "completed";
    row.priority = "high";
    row.start_time = 1'700'000'000;
    row.end_time = 1'700'003'600;
    row.created_at = 5;
    row.updated_at = 6;
    return row;
}

}  // namespace

// Each private slot is a test, apart from initTestCase, init and the functions ending in _data,
// which the test library calls itself. A _data function must keep its table's name plus that
// suffix, or its rows are not found.
class ConversionsTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;

    // A fresh account database (in its own folder) holding the source of the fixtures.
    std::shared_ptr<core::StorageHandle> openAccount() {
        // A random folder name under the shared temporary directory gives each call its own
        // database, so no test sees rows another one wrote. The directory exists only after
        // initTestCase has run.
        CorvantaCoreBootstrap::Options options;
        options.dataDirectory =
            dir_->path() + QLatin1Char('/') + QUuid::createUuid().toString(QUuid::WithoutBraces);
        auto opened = CorvantaCoreBootstrap::open(uuid(kIdText), options);
        // Callers get null on failure and must check it before use. The reason is printed here
        // because the null pointer cannot carry it.
        if (!opened) {
            qWarning("%s", opened.error().display().c_str());
            return nullptr;
        }
        // Stored up front because the connection and message fixtures refer to this source id.
        core::Source source;
        source.id = kThirdText.toStdString();
        source.name = "Mail";
        source.slug = "mail";
        if (!(*opened)->upsert_source(source)) {
            return nullptr;
        }
        return std::move(*opened);
    }

  private slots:
    void initTestCase() { dir_.emplace(); }
    // Runs before each test and before each row of a table. Without it, a test that turns logging
    // on would change what later ones capture, and the first read would depend on the setting of
    // the user running the tests.
    void init() { Conversions::setVerboseLogging(false); }

    // ---- shared rules ------------------------------------------------------------------------

    void identifiersReadInEitherCaseAndWriteLowerCase() {
        // The row id goes in as upper-case text. The parsed value equals the lower-case one, and
        // writing the model gives the lower-case text again, so the case of the stored text does
        // not survive a rewrite.
        core::Message row = coreMessageRow();
        row.id = kIdText.toUpper().toStdString();
        const auto m = Conversions::appMessage(row);
        QVERIFY(m.has_value());
        QCOMPARE(m->id, uuid(kIdText));
        const core::Message back = Conversions::coreMessage(*m, std::nullopt);
        QCOMPARE(QString::fromStdString(back.id), kIdText);
        QCOMPARE(QString::fromStdString(*back.channel_id), kOtherText);
    }

    // The rows of one list decode each metadata text once; the maps are shared but act as
    // values, and texts past the decoder's memory still decode.
    void rowsOfOneListShareTheirMetadata() {
        Conversions::MetadataDecoder decoder;
        const std::string inbox = R"({"label_ids":["INBOX"],"n":1.0})";
        auto first = decoder.decode(inbox);
        QVERIFY(first.has_value());
        QCOMPARE(first, Conversions::decodeMetadata(inbox));
        // Changes only the caller's copy. The map shares its data until it is written to, so this
        // insert separates the copy, and the next decode of the same text must still give the map
        // without the added key.
        first->insert(QStringLiteral("changed"), AnyCodable(QJsonValue(true)));
        QCOMPARE(decoder.decode(inbox), Conversions::decodeMetadata(inbox));
        // Valid JSON that is not an object decodes to nothing. Asking twice checks that a repeated
        // text which failed gives the same answer as the first time.
        QCOMPARE(decoder.decode("[1]"), std::nullopt);
        QCOMPARE(decoder.decode("[1]"), std::nullopt);
        // Runs i from 0 to 257, which is 258 distinct texts and so more than the 256 the decoder
        // may remember, even without the two decoded above. The last ones must still decode
        // correctly, both the first time and when asked again.
        for (std::size_t i = 0; i <= Conversions::MetadataDecoder::kMaxTexts + 1; ++i) {
            const std::string text = R"({"i":)" + std::to_string(i) + "}";
            const auto map = decoder.decode(text);
            QVERIFY(map.has_value());
            QCOMPARE(map->value(QStringLiteral("i")).rendered(), QString::number(i));
            QCOMPARE(decoder.decode(text), map);
        }

        core::Message row = coreMessageRow();
        row.metadata = inbox;
        const auto a = Conversions::appMessage(row, decoder);
        // The second row differs in its id alone, so both rows hand the same metadata text to one
        // decoder, as rows of a list would.
        row.id = kThirdText.toStdString();
        const auto b = Conversions::appMessage(row, decoder);
        QVERIFY(a && b);
        QCOMPARE(a->metadata, Conversions::decodeMetadata(inbox));
        QCOMPARE(b->metadata, a->metadata);
    }

    // Rows whose own id does not parse are dropped; the drop line appears only while verbose
    // logging is on.
    void unreadableRowsAreDroppedWithTheirLogLine_data() {
        // The second column is the exact log line expected with verbose logging on. An empty line
        // stands for a family that drops its rows without logging.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("line");
        QTest::newRow("message")
            << "message"
            << "[Conversions] dropped message row 'not-a-uuid': id/enum parse failed";
        QTest::newRow("channel")
            << "channel"
            << "[Conversions] dropped channel row 'not-a-uuid': id/enum parse failed";
        QTest::newRow("contact")
            << "contact"
            << "[Conversions] dropped contact row 'not-a-uuid': id/enum parse failed";
        QTest::newRow("activity") << "activity"
                                  << "[Conversions] dropped activity row 'not-a-uuid': id/enum "
                                     "parse failed";
        QTest::newRow("thread (silent)") << "thread" << QString();
        QTest::newRow("work log (silent)") << "work log" << QString();
        QTest::newRow("contact note (silent)") << "contact note" << QString();
    }
    // Drops the same row twice, first with logging off and then with it on. The result must be
    // nothing both times, and only the log may differ.
    void unreadableRowsAreDroppedWithTheirLogLine() {
        QFETCH(QString, family);
        QFETCH(QString, line);
        const std::string bad = "not-a-uuid";
        // Builds a fresh row for the family on each call. Everything apart from the id is valid or
        // not required, so the id is the only possible cause of the drop.
        const auto dropped = [&]() -> bool {
            if (family == QLatin1String("message")) {
                core::Message row = coreMessageRow();
                row.id = bad;
                return !Conversions::appMessage(row).has_value();
            }
            if (family == QLatin1String("channel")) {
                core::Channel row = coreChannelRow();
                row.id = bad;
                return !Conversions::appChannel(row).has_value();
            }
            if (family == QLatin1String("contact")) {
                core::Contact row;
                row.id = bad;
                return !Conversions::appContact(row).has_value();
            }
            if (family == QLatin1String("activity")) {
                core::Activity row = coreActivityRow();
                row.id = bad;
                return !Conversions::appActivity(row, QTimeZone::utc()).has_value();
            }
            if (family == QLatin1String("thread")) {
                core::Thread row;
                row.id = bad;
                return !Conversions::appThread(row).has_value();
            }
            if (family == QLatin1String("work log")) {
                core::WorkLog row;
                row.id = bad;
                // A work log also needs a readable activity id. A valid one is given so that the
                // drop can come only from the row's own id.
                row.activity_id = kOtherText.toStdString();
                return !Conversions::appWorkLog(row).has_value();
            }
            // The remaining family, contact note, is handled without a name check, so a new family
            // needs its own branch above or it would silently test contact notes.
            core::ContactNote row;
            row.id = bad;
            row.contact_id = kOtherText.toStdString();
            row.user_id = kThirdText.toStdString();
            return !Conversions::appContactNote(row).has_value();
        };

        // Captures from before the first drop until the end of the test, so the final comparison
        // covers both drops. One expected line in total means the first drop added none.
        testing::StoreLogCapture logs;
        QVERIFY(dropped());
        QVERIFY(logs.lines().isEmpty());

        Conversions::setVerboseLogging(true);
        QVERIFY(dropped());
        // A silent family must leave the list empty. Comparing with a list holding one empty
        // string would demand a blank log line instead.
        const QStringList expected = line.isEmpty() ? QStringList{} : QStringList{line};
        QCOMPARE(logs.lines(), expected);
    }

    // Zones on both sides of UTC matter because the errors go in opposite directions. UTC midnight
    // is still the previous day in Los Angeles, while local midnight in Kiritimati, 14 hours
    // ahead, falls on the previous day in UTC.
    void dateOnlyValuesKeepTheirCalendarDayInEveryZone_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("west of UTC") << QByteArray("America/Los_Angeles");
        QTest::newRow("far east") << QByteArray("Pacific/Kiritimati");
        QTest::newRow("half hour") << QByteArray("Asia/Kolkata");
        // Midnight does not exist on the day DST starts in Santiago (2024-09-08).
        QTest::newRow("midnight gap") << QByteArray("America/Santiago");
    }
    // For each day and zone, checks that the stored UTC midnight reads as the start of the same
    // calendar day locally, and that writing that instant gives the stored seconds again.
    void dateOnlyValuesKeepTheirCalendarDayInEveryZone() {
        QFETCH(QByteArray, zone);
        const QTimeZone tz(zone);
        QVERIFY(tz.isValid());
        // The last day lies before 1970 and is stored as -86400, so the conversions must also work
        // with negative seconds.
        for (const QDate day : {QDate(2024, 5, 1), QDate(2024, 9, 8), QDate(1969, 12, 31)}) {
            const double stored =
                static_cast<double>(day.startOfDay(QTimeZone::utc()).toSecsSinceEpoch());
            const Instant local = Conversions::dateOnlyDate(stored, tz);
            const QDateTime shown =
                QDateTime::fromSecsSinceEpoch(static_cast<qint64>(local.secondsSince1970), tz);
            QCOMPARE(shown.date(), day);
            // The expected value is the first moment of the day, not 00:00. On the Santiago day in
            // the table the clock jumps from midnight to 01:00, so the day begins at 01:00, and
            // writing must still find the right day from that.
            QCOMPARE(local.secondsSince1970,
                     static_cast<double>(day.startOfDay(tz).toSecsSinceEpoch()));
            QCOMPARE(Conversions::storedDateOnlySeconds(local, tz), stored);
        }
    }

    // ---- messages ----------------------------------------------------------------------------

    void messageEnumerationsReadWithFallbacks_data() {
        // Three stored texts followed by the three values they must read as. The type falls back
        // to notification, the priority to normal and the status to pending.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("status");
        QTest::addColumn<Message::MessageType>("readType");
        QTest::addColumn<Message::Priority>("readPriority");
        QTest::addColumn<Message::Status>("readStatus");
        QTest::newRow("known") << "task"
                               << "low"
                               << "draft" << Message::MessageType::task << Message::Priority::low
                               << Message::Status::draft;
        QTest::newRow("unknown") << "fax"
                                 << "urgent"
                                 << "sent" << Message::MessageType::notification
                                 << Message::Priority::normal << Message::Status::pending;
        QTest::newRow("empty") << ""
                               << ""
                               << "" << Message::MessageType::notification
                               << Message::Priority::normal << Message::Status::pending;
        // Texts are matched with their case: "Email" is as unknown as "fax" and gives the
        // fallback, although "email" is a known type.
        QTest::newRow("case differs") << "Email"
                                      << "HIGH"
                                      << "Deleted" << Message::MessageType::notification
                                      << Message::Priority::normal << Message::Status::pending;
    }
    void messageEnumerationsReadWithFallbacks() {
        QFETCH(QString, type);
        QFETCH(QString, priority);
        QFETCH(QString, status);
        QFETCH(Message::MessageType, readType);
        QFETCH(Message::Priority, readPriority);
        QFETCH(Message::Status, readStatus);
        // Starts from a row whose own three values are valid and overwrites all of them, so each
        // result comes from the table.
        core::Message row = coreMessageRow();
        row.type = type.toStdString();
        row.priority = priority.toStdString();
        row.status = status.toStdString();
        const auto m = Conversions::appMessage(row);
        QVERIFY(m.has_value());
        QCOMPARE(m->type, readType);
        QCOMPARE(m->priority, readPriority);
        QCOMPARE(m->status, readStatus);
    }

    // Fills the optional fields, writes the model without a stored row and reads it back. The
    // comparison of whole messages at the end catches a field that one direction forgets, so a new
    // stored field should get a value here too.
    void messageRoundTripKeepsEveryCarriedField() {
        Message m = appMessageValue();
        m.channelId = uuid(kOtherText);
        m.key = QStringLiteral("chan:ext-1");
        m.threadId = QStringLiteral("conv-1");
        m.sender = QStringLiteral("Ann <ann@example.com>");
        m.data = QStringLiteral("raw");
        m.metadata = AnyMap{{QStringLiteral("message_id"), AnyCodable(QJsonValue("<a@b>"))},
                            {QStringLiteral("n"), AnyCodable(QJsonValue(3))}};
        MessageFileAttachment a;
        a.id = QStringLiteral("att-1");
        a.filename = QStringLiteral("a.pdf");
        a.mimeType = QStringLiteral("application/pdf");
        a.size = 1234;
        a.isInline = true;
        m.attachments = QList<MessageFileAttachment>{a};
        m.type = Message::MessageType::reminder;
        m.priority = Message::Priority::high;
        m.status = Message::Status::archived;
        m.isRead = true;
        m.isFavorited = true;
        // Earlier than the snooze time of 400.25 set below. The written update time must still be
        // 300.5, because the latest-time rule applies only when the model has no stored update
        // time.
        m.persistedUpdatedAt = Instant{300.5};
        m.sourceId = uuid(kThirdText);
        m.snoozedUntil = Instant{400.25};
        m.universalReference = QStringLiteral("ref");

        const core::Message row = Conversions::coreMessage(m, std::nullopt);
        QCOMPARE(row.type, std::string("reminder"));
        QCOMPARE(row.status, std::string("archived"));
        QCOMPARE(row.updated_at, 300.5);
        // The model has no place for these headers and no stored row was passed, so there is
        // nothing to take them from.
        QVERIFY(!row.list_unsubscribe && !row.list_unsubscribe_post);
        const auto back = Conversions::appMessage(row);
        QVERIFY(back.has_value());
        QCOMPARE(*back, m);
    }

    void messageColumnsWithoutValues() {
        Message m = appMessageValue();
        // Makes the snooze time the latest of the three candidates: creation 100, timestamp 200,
        // snooze 500. The update time is therefore expected to be 500.
        m.snoozedUntil = Instant{500.0};
        core::Message row = Conversions::coreMessage(m, std::nullopt);
        QCOMPARE(row.metadata, std::string("{}"));
        // Absent rather than "[]", because the store reads an absent column as an instruction to
        // keep the attachments it has. An empty list would state that there are none.
        QVERIFY(!row.attachments_json.has_value());
        QCOMPARE(row.source_id, std::string());
        // Without a stored update time: the latest of creation, timestamp and snooze end.
        QCOMPARE(row.updated_at, 500.0);
        auto back = Conversions::appMessage(row);
        QVERIFY(back.has_value());
        QVERIFY(!back->sourceId.has_value());
        // The fallback does not survive as a fallback. Once written, 500 reads back as a real
        // stored update time, and absent metadata likewise comes back as an empty map, so this
        // round trip is not an identity.
        QCOMPARE(back->persistedUpdatedAt, std::optional<Instant>(Instant{500.0}));
        QCOMPARE(back->metadata, std::optional<AnyMap>(AnyMap{}));

        // A present but empty list is written as "[]", which keeps "no attachments" distinct from
        // "attachments not loaded".
        m.attachments = QList<MessageFileAttachment>{};
        QCOMPARE(Conversions::coreMessage(m, std::nullopt).attachments_json,
                 std::optional<std::string>("[]"));

        // The attached source stands in for a missing source id.
        m.source = sourceValue();
        QCOMPARE(QString::fromStdString(Conversions::coreMessage(m, std::nullopt).source_id),
                 kThirdText);

        // Unreadable JSON columns give absent fields and keep the row.
        row.metadata = "not json";
        // Well-formed JSON whose id is a number where text is needed. One entry of the wrong shape
        // makes the whole attachment list absent.
        row.attachments_json = R"([{"id": 5}])";
        row.source_id = "nope";
        row.channel_id = "also-nope";
        back = Conversions::appMessage(row);
        QVERIFY(back.has_value());
        QVERIFY(!back->metadata && !back->attachments && !back->sourceId && !back->channelId);
    }

    // ---- threads -----------------------------------------------------------------------------

    void threadReadsWithFallbacks_data() {
        // The absent marker stands for a column without a value on the way in and for a missing
        // list on the way out, because a table cell of these types cannot be empty in a way that
        // differs from "" or an empty list.
        QTest::addColumn<QString>("obligation");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("participants");  // "<absent>" for none
        QTest::addColumn<ObligationStatus>("readObligation");
        QTest::addColumn<Message::Priority>("readPriority");
        QTest::addColumn<QStringList>("readParticipants");  // {"<absent>"} for none
        const QStringList absent{QStringLiteral("<absent>")};
        QTest::newRow("known") << "needs_reply"
                               << "high"
                               << R"(["Ann","Bo"])" << ObligationStatus::needsReply
                               << Message::Priority::high << QStringList{"Ann", "Bo"};
        // "[]" is a list that was read and has nobody in it, so the result is present and empty,
        // unlike the rows below whose text does not decode.
        QTest::newRow("awaiting") << "awaiting_them"
                                  << "low"
                                  << "[]" << ObligationStatus::awaitingThem
                                  << Message::Priority::low << QStringList{};
        QTest::newRow("unknown") << "waiting"
                                 << ""
                                 << "not json" << ObligationStatus::none
                                 << Message::Priority::normal << absent;
        // An array of numbers is valid JSON but not a list of texts, so it reads as absent as a
        // whole and its entries are not converted.
        QTest::newRow("empty") << ""
                               << "urgent"
                               << R"([1,2])" << ObligationStatus::none << Message::Priority::normal
                               << absent;
        QTest::newRow("no column")
            << "none"
            << "normal"
            << "<absent>" << ObligationStatus::none << Message::Priority::normal << absent;
    }
    void threadReadsWithFallbacks() {
        QFETCH(QString, obligation);
        QFETCH(QString, priority);
        QFETCH(QString, participants);
        QFETCH(ObligationStatus, readObligation);
        QFETCH(Message::Priority, readPriority);
        QFETCH(QStringList, readParticipants);
        core::Thread row;
        row.id = kIdText.toStdString();
        row.channel_id = kOtherText.toStdString();
        // An empty source id is how a missing one is stored in a required column. It must read as
        // absent and must not drop the thread.
        row.source_id = "";
        row.subject = "Lunch";
        row.message_count = 4;
        row.latest_message_at = 30;
        row.first_message_at = 10;
        row.status = "deleted";
        row.obligation_status = obligation.toStdString();
        row.priority = priority.toStdString();
        if (participants != QLatin1String("<absent>")) {
            // Skipped for the marker, which leaves the column without a value. Otherwise the
            // marker text itself would be decoded.
            row.participants_json = participants.toStdString();
        }
        const auto t = Conversions::appThread(row);
        QVERIFY(t.has_value());
        QCOMPARE(t->obligationStatus, readObligation);
        QCOMPARE(t->priority, readPriority);
        if (readParticipants == QStringList{QStringLiteral("<absent>")}) {
            QVERIFY(!t->participants.has_value());
        } else {
            QCOMPARE(*t->participants, readParticipants);
        }
        QCOMPARE(t->channelId, std::optional<QUuid>(uuid(kOtherText)));
        QVERIFY(!t->sourceId.has_value());
        QCOMPARE(t->messageCount, qint64(4));
        QCOMPARE(t->latestMessageAt, Instant{30});
    }

    // ---- connections -------------------------------------------------------------------------

    void connectionReadNeedsItsSource() {
        const QMap<QUuid, Source> sources{{uuid(kThirdText), sourceValue()}};
        auto c = Conversions::appConnection(coreConnectionRow(), sources);
        QVERIFY(c.has_value());
        // The model holds the whole source, taken from the map by its id, which is why a
        // connection cannot be read before its source is loaded.
        QCOMPARE(c->source, sourceValue());
        QCOMPARE(c->tokens, std::optional<QString>("c2VhbGVk"));
        QCOMPARE(c->status, std::optional<QString>("active"));

        Conversions::setVerboseLogging(true);
        testing::StoreLogCapture logs;
        // The three drops below share this start, since one log text covers unreadable ids as well
        // as a source that is not loaded.
        const QString reason = QStringLiteral("[Conversions] dropped connection row '") + kIdText +
                               QStringLiteral("': id/userId/sourceId parse failed or source ");
        QVERIFY(!Conversions::appConnection(coreConnectionRow(), {}).has_value());
        core::Connection otherSource = coreConnectionRow();
        // Parses as an id but is not a key of the map, so this drop comes from the lookup and not
        // from parsing.
        otherSource.source_id = kIdText.toStdString();
        QVERIFY(!Conversions::appConnection(otherSource, sources).has_value());
        core::Connection badUser = coreConnectionRow();
        // Here the source is in the map and the user id is what fails. The expected line still
        // names the source id, because the text is the same whichever check failed.
        badUser.user_id = "someone";
        QVERIFY(!Conversions::appConnection(badUser, sources).has_value());
        QCOMPARE(logs.lines(),
                 (QStringList{reason + kThirdText + " not loaded", reason + kIdText + " not loaded",
                              reason + kThirdText + " not loaded"}));
    }

    void connectionWrite() {
        const QMap<QUuid, Source> sources{{uuid(kThirdText), sourceValue()}};
        const auto c = Conversions::appConnection(coreConnectionRow(), sources);
        QVERIFY(c.has_value());
        // A new row carries no provider data; an existing one keeps its own.
        const core::Connection fresh = Conversions::coreConnection(*c, std::nullopt);
        QCOMPARE(fresh.source_data, std::string("{}"));
        QCOMPARE(fresh.source_id, kThirdText.toStdString());
        QCOMPARE(fresh.tokens, std::optional<std::string>("c2VhbGVk"));
        // The comparison covers the whole row. Reading a connection and writing it back unchanged
        // over its stored row must alter nothing, including the provider data that the model never
        // held.
        core::Connection expected = coreConnectionRow();
        QCOMPARE(Conversions::coreConnection(*c, coreConnectionRow()), expected);
    }

    // ---- channels ----------------------------------------------------------------------------

    void channelColumns() {
        core::Channel row = coreChannelRow();
        // The last error alone would be readable, but the sync member has the wrong type, and that
        // makes the whole state absent. The metadata column is decoded separately and still reads.
        row.state = R"({"lastError": "x", "sync": "not an object"})";
        row.metadata = R"({"color": "teal"})";
        // A deleted channel still reads as a model. The status is not a reason to drop a row, and
        // keeping it is the job of the write, which needs the stored row for that.
        row.status = "deleted";
        auto c = Conversions::appChannel(row);
        QVERIFY(c.has_value());
        QVERIFY(!c->state.has_value());
        QCOMPARE(c->metadata->value(QStringLiteral("color")).value(), QJsonValue("teal"));

        // A new row is active, and without state or metadata it stores none.
        c->metadata.reset();
        const core::Channel fresh = Conversions::coreChannel(*c, std::nullopt);
        QCOMPARE(fresh.status, std::string("active"));
        QVERIFY(!fresh.state && !fresh.metadata);

        // A strategy's times travel as the core's RFC 3339 text.
        ChannelState state;
        state.lastError = QStringLiteral("boom");
        state.lastSuccessAt = 1'700'000'000.5;
        StrategyState full;
        full.status = StrategyStatus::completed;
        full.startedAt = QStringLiteral("2023-11-14T22:13:20+00:00");
        state.sync = SyncState{QMap<QString, StrategyState>{{QStringLiteral("full"), full}},
                               std::nullopt, QStringLiteral("full")};
        c->state = state;
        const core::Channel written = Conversions::coreChannel(*c, std::nullopt);
        const QJsonObject stateJson =
            QJsonDocument::fromJson(QByteArray::fromStdString(*written.state)).object();
        // Looks into the written JSON itself, since the read-back below would also succeed if the
        // time were written in another form that the reader accepts.
        QCOMPARE(stateJson.value("sync")["strategies"]["full"]["startedAt"].toString(),
                 QStringLiteral("2023-11-14T22:13:20+00:00"));
        QCOMPARE(Conversions::appChannel(written)->state, std::optional<ChannelState>(state));

        core::Channel badConnection = coreChannelRow();
        // The connection id is required for a channel, so text that does not parse drops the row,
        // unlike an optional reference, which would read as absent.
        badConnection.connection_id = "x";
        QVERIFY(!Conversions::appChannel(badConnection).has_value());
    }

    // The state documents the core's sync writes: what the screens show of a channel (its
    // error, its last success) is read from them, and a write of the channel gives the core
    // back a document it reads as before (the same members, times as its own text).
    void aChannelStateAsTheCoreWritesIt_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("lastError");
        QTest::addColumn<double>("lastSuccessAt");
        // The document a write gives back; empty: the one read.
        QTest::addColumn<QString>("writtenBack");
        // Has a value in each member the core writes here, including provider data and two
        // strategies. The empty last column demands that the same document comes back, so a member
        // lost on reading would fail the test.
        QTest::newRow("given up after the provider failed")
            << quoted(
                   "{'lastError':'request failed (500): upstream','lastSuccessAt':1767000000.0,"
                   "'sync':{'current':'changes','provider':{'historyId':'981'},'strategies':"
                   "{'changes':{'completedAt':'2026-12-29T08:05:00+00:00','error':'request "
                   "failed, status 500','startedAt':'2026-12-29T08:04:59+00:00','status':'failed'},"
                   "'full':{'completedAt':'2026-12-29T08:00:00+00:00','startedAt':"
                   "'2026-12-29T07:59:00+00:00','status':'completed'}}}}")
            << "request failed (500): upstream" << 1767000000.0 << QString();
        // Has neither an error nor a success time. The expected empty text and 0.0 are what the
        // test puts in for absent values, and the document written back must not gain those
        // members.
        QTest::newRow("first sync running, never failed")
            << quoted(
                   "{'sync':{'strategies':{'full':{'startedAt':'2026-12-29T08:00:00+00:00',"
                   "'state':{'pageToken':'p2'},'status':'in_progress'}}}}")
            << QString() << 0.0 << QString();
        // The number counts seconds from the start of 2001, so 1.5 is one and a half seconds into
        // that year. The half second is lost in the text form, which gives 00:00:01.
        QTest::newRow("a time an earlier build wrote as a number")
            << quoted(
                   "{'lastError':'boom','sync':{'strategies':{'full':{'completedAt':1.5,"
                   "'status':'completed'}}}}")
            << "boom" << 0.0
            << quoted(
                   "{'lastError':'boom','sync':{'strategies':{'full':{'completedAt':"
                   "'2001-01-01T00:00:01+00:00','status':'completed'}}}}");
    }
    void aChannelStateAsTheCoreWritesIt() {
        QFETCH(QString, state);
        QFETCH(QString, lastError);
        QFETCH(double, lastSuccessAt);
        QFETCH(QString, writtenBack);
        core::Channel row = coreChannelRow();
        row.state = state.toStdString();
        const auto channel = Conversions::appChannel(row);
        QVERIFY(channel.has_value());
        QVERIFY(channel->state.has_value());
        QCOMPARE(channel->state->lastError.value_or(QString()), lastError);
        QCOMPARE(channel->state->lastSuccessAt.value_or(0.0), lastSuccessAt);

        // The stored row is passed, yet the state is written from the model because the model
        // could read it. The last table row shows this: its document comes back with the time
        // rewritten rather than copied.
        const core::Channel written = Conversions::coreChannel(*channel, row);
        QVERIFY(written.state.has_value());
        const QJsonObject back =
            QJsonDocument::fromJson(QByteArray::fromStdString(*written.state)).object();
        // Both sides are compared as parsed objects, so the order of members and the way a number
        // is spelled do not matter.
        const QString expected = writtenBack.isEmpty() ? state : writtenBack;
        QCOMPARE(back, QJsonDocument::fromJson(expected.toUtf8()).object());
    }

    // ---- contacts ----------------------------------------------------------------------------

    void contactRoundTrip() {
        Contact c;
        c.id = uuid(kIdText);
        c.userId = uuid(kOtherText);
        c.firstName = QStringLiteral("Ann");
        c.lastName = QStringLiteral("Lee");
        c.linkedIn = QStringLiteral("in/ann");
        c.avatarUrl = QStringLiteral("https://example.com/a.png");
        c.emailSecondary = QStringLiteral("ann@home.example");
        // Minus 365 days is 1 January 1969, so the birthday must travel as negative seconds. The
        // follow-up time below adds a half second that must not be rounded away.
        c.birthday = Instant{-86400.0 * 365};
        c.nextFollowUp = Instant{1'700'000'000.5};
        // The quotes inside the second tag must be escaped in the JSON column. Joining the tags by
        // hand would produce text that no longer decodes.
        c.tags = {QStringLiteral("vip"), QStringLiteral("a \"quoted\" tag")};
        c.groups = {QStringLiteral("Family")};
        c.isFavorite = true;
        c.createdAt = Instant{1.0};
        c.updatedAt = Instant{2.0};
        c.status = QStringLiteral("active");
        const core::Contact row = Conversions::coreContact(c);
        QCOMPARE(row.linked_in, std::optional<std::string>("in/ann"));
        QCOMPARE(row.email_secondary, std::optional<std::string>("ann@home.example"));
        QCOMPARE(row.groups_json, std::string(R"(["Family"])"));
        QCOMPARE(Conversions::appContact(row), std::optional<Contact>(c));

        // The last sync time is not stored.
        c.lastSyncedAt = Instant{9.0};
        QVERIFY(Conversions::appContact(Conversions::coreContact(c))->lastSyncedAt == std::nullopt);

        // Spoils three columns at once: broken JSON, an object where a list belongs, and a user id
        // that does not parse. The lists are not optional in the model, so they read as empty, and
        // the user id reads as absent.
        core::Contact unreadable = row;
        unreadable.tags_json = "not json";
        unreadable.groups_json = R"({"a": 1})";
        unreadable.user_id = "nobody";
        const auto kept = Conversions::appContact(unreadable);
        QVERIFY(kept.has_value());
        QVERIFY(kept->tags.isEmpty() && kept->groups.isEmpty() && !kept->userId);
    }

    void contactNotesAndLinks() {
        ContactNote n;
        n.id = uuid(kIdText);
        n.contactId = uuid(kOtherText);
        n.userId = uuid(kThirdText);
        n.content = QStringLiteral("Met at the fair");
        n.tags = {QStringLiteral("work")};
        n.reminderDate = Instant{77.0};
        n.isPinned = true;
        const core::ContactNote row = Conversions::coreContactNote(n);
        // The note has no attachments set, but the column is required, so an empty list is
        // written.
        QCOMPARE(row.attachments_json, std::string("[]"));
        QCOMPARE(Conversions::appContactNote(row), std::optional<ContactNote>(n));
        core::ContactNote badUser = row;
        // For a note the user id is required, so the same kind of text that a contact tolerates
        // drops the whole row here.
        badUser.user_id = "me";
        QVERIFY(!Conversions::appContactNote(badUser).has_value());
        core::ContactNote badLists = row;
        badLists.tags_json = "[";
        QVERIFY(Conversions::appContactNote(badLists)->tags.isEmpty());

        ContactChannel link;
        link.id = uuid(kIdText);
        link.contactId = uuid(kOtherText);
        link.channelId = uuid(kThirdText);
        link.externalId = QStringLiteral("people/c1");
        link.isPrimary = true;
        // Metadata is still absent at this point and the column is required, so an empty object is
        // written. With a value set below, the column holds compact JSON without spaces.
        QCOMPARE(Conversions::coreContactChannel(link).metadata, std::string("{}"));
        link.metadata = AnyMap{{QStringLiteral("etag"), AnyCodable(QJsonValue("x1"))}};
        const core::ContactChannel linkRow = Conversions::coreContactChannel(link);
        QCOMPARE(linkRow.metadata, std::string(R"({"etag":"x1"})"));
        QCOMPARE(linkRow.channel_id, kThirdText.toStdString());
        QVERIFY(linkRow.is_primary);
    }

    // ---- activities --------------------------------------------------------------------------

    void activityEnumerationsReadWithFallbacks() {
        // The first half reads known texts and the second half unknown ones. The fallbacks are
        // task, active, ready and normal.
        core::Activity row = coreActivityRow();
        auto a = Conversions::appActivity(row, QTimeZone::utc());
        QVERIFY(a.has_value());
        QCOMPARE(a->type, Activity::ActivityType::event);
        QCOMPARE(a->mode, Activity::Mode::background);
        QCOMPARE(a->status, Activity::Status::completed);
        QCOMPARE(a->priorityRaw, std::optional(Activity::Priority::high));

        row.type = "meeting";
        row.mode = "";
        row.status = "done";
        row.priority = "urgent";
        a = Conversions::appActivity(row, QTimeZone::utc());
        QCOMPARE(a->type, Activity::ActivityType::task);
        QCOMPARE(a->mode, Activity::Mode::active);
        QCOMPARE(a->status, Activity::Status::ready);
        // The field is optional in the model, but an unknown text gives normal and not an absent
        // priority.
        QCOMPARE(a->priorityRaw, std::optional(Activity::Priority::normal));
    }

    void activityTimes_data() {
        QTest::addColumn<QByteArray>("zone");
        QTest::newRow("UTC") << QByteArray("UTC");
        QTest::newRow("west") << QByteArray("America/Los_Angeles");
        QTest::newRow("east") << QByteArray("Asia/Tokyo");
    }
    // Uses one pair of stored days in three zones. The stored 1'714'521'600 becomes 1'714'546'800
    // in Los Angeles (seven hours later) and 1'714'489'200 in Tokyo (nine hours earlier), and each
    // must be written back as the original number.
    void activityTimes() {
        QFETCH(QByteArray, zone);
        const QTimeZone tz(zone);
        // An all-day activity on 1 May 2024 reads as local midnight of that day and writes
        // back the same seconds.
        const double mayFirst = 1'714'521'600.0;  // 2024-05-01T00:00:00Z
        core::Activity row = coreActivityRow();
        row.is_all_day = true;
        row.start_time = mayFirst;
        row.end_time = mayFirst + 86400;
        // The original start follows the all-day rule like the start and the end. If it were
        // passed through as a plain instant, it would shift by the zone's offset.
        row.original_start_time = mayFirst;
        const auto allDay = Conversions::appActivity(row, tz);
        QVERIFY(allDay.has_value());
        const QDateTime start = QDateTime::fromSecsSinceEpoch(
            static_cast<qint64>(allDay->startTime.secondsSince1970), tz);
        QCOMPARE(start.date(), QDate(2024, 5, 1));
        QCOMPARE(start.time(), QTime(0, 0));
        const core::Activity back = Conversions::coreActivity(*allDay, tz);
        QCOMPARE(back.start_time, mayFirst);
        QCOMPARE(back.end_time, mayFirst + 86400);
        QCOMPARE(back.original_start_time, std::optional<double>(mayFirst));

        // A timed activity keeps plain seconds whatever the zone.
        core::Activity timed = coreActivityRow();
        timed.start_time = mayFirst + 1234.5;
        const auto plain = Conversions::appActivity(timed, tz);
        QCOMPARE(plain->startTime, Instant{mayFirst + 1234.5});
        QCOMPARE(Conversions::coreActivity(*plain, tz).start_time, mayFirst + 1234.5);
    }

    // Starts from an activity with only an id, a title and its two times, checks what the write
    // fills in, and then sets the fields one group at a time to see each default give way.
    void activityWriteDefaults() {
        Activity a;
        a.id = uuid(kIdText);
        a.title = QStringLiteral("Call");
        a.startTime = Instant{100};
        a.endTime = Instant{200};
        core::Activity row = Conversions::coreActivity(a, QTimeZone::utc());
        QCOMPARE(row.color, std::string("#007AFF"));
        QCOMPARE(row.priority, std::string("normal"));
        QCOMPARE(row.created_at, 0.0);
        // With no stored update time, the latest of start 100, end 200, original start 0 and
        // snooze 0 is used. The snooze time of 500 set below then takes over.
        QCOMPARE(row.updated_at, 200.0);
        QVERIFY(!row.attendees_json && !row.reminders_json && !row.channel_id);
        // A stored creation time of 0 reads as none.
        QVERIFY(!Conversions::appActivity(row, QTimeZone::utc())->persistedCreatedAt);

        a.snoozedUntil = Instant{500};
        QCOMPARE(Conversions::coreActivity(a, QTimeZone::utc()).updated_at, 500.0);
        // Far earlier than the snooze time of 500, which is still set. The write must use 42, so
        // the fallback is taken only when there is no stored value.
        a.persistedUpdatedAt = Instant{42};
        a.persistedCreatedAt = Instant{41};
        a.priorityRaw = Activity::Priority::low;
        a.color = QStringLiteral("#FF0000");
        a.attendees = QList<Attendee>{Attendee{QStringLiteral("a@x.example"), QStringLiteral("A"),
                                               std::nullopt, std::nullopt}};
        a.reminders = QList<ActivityReminder>{ActivityReminder{QStringLiteral("popup"), 10}};
        a.groupId = uuid(kOtherText);
        a.duration = 25;
        row = Conversions::coreActivity(a, QTimeZone::utc());
        QCOMPARE(row.updated_at, 42.0);
        QCOMPARE(row.created_at, 41.0);
        QCOMPARE(row.priority, std::string("low"));
        // The exact text is compared, so this also fixes the member names and the compact form of
        // the column.
        QCOMPARE(row.reminders_json,
                 std::optional<std::string>(R"([{"method":"popup","minutesBefore":10}])"));
        const auto back = Conversions::appActivity(row, QTimeZone::utc());
        QCOMPARE(back->attendees, a.attendees);
        QCOMPARE(back->reminders, a.reminders);
        QCOMPARE(back->groupId, a.groupId);
        QCOMPARE(back->duration, std::optional<qint64>(25));

        // Unreadable JSON and references keep the row.
        row.attendees_json = "[{]";
        row.group_id = "group-1";
        const auto kept = Conversions::appActivity(row, QTimeZone::utc());
        QVERIFY(kept.has_value());
        QVERIFY(!kept->attendees && !kept->groupId);
    }

    void fallbackUpdatedAtOfAllDayActivities() {
        // The zone must be away from UTC for the check to mean anything. Local midnight of 2 May
        // is 1'714'633'200 here, while the date-only value is 1'714'608'000, and the start gives
        // the smaller 1'714'521'600.
        const QTimeZone tz("America/Los_Angeles");
        Activity a;
        a.id = uuid(kIdText);
        a.isAllDay = true;
        a.startTime =
            Instant{static_cast<double>(QDate(2024, 5, 1).startOfDay(tz).toSecsSinceEpoch())};
        a.endTime =
            Instant{static_cast<double>(QDate(2024, 5, 2).startOfDay(tz).toSecsSinceEpoch())};
        // The end taken as its UTC day, not its local instant (7 hours later).
        QCOMPARE(Conversions::fallbackUpdatedAt(a, tz), 1'714'608'000.0);
    }

    // ---- work records ------------------------------------------------------------------------

    void workRecords() {
        WorkLog w;
        w.id = uuid(kIdText);
        w.activityId = uuid(kOtherText);
        w.startedAt = Instant{10};
        w.durationSeconds = 600;
        core::WorkLog row = Conversions::coreWorkLog(w);
        QCOMPARE(row.metadata, std::string("{}"));
        QVERIFY(!row.focus_session_id && !row.ended_at);
        auto back = Conversions::appWorkLog(row);
        QVERIFY(back.has_value());
        QCOMPARE(back->metadata, std::optional<AnyMap>(AnyMap{}));
        // The written "{}" reads as an empty map and not as absent. The original is brought to
        // that state so that the comparison can cover the whole log.
        w.metadata = AnyMap{};
        QCOMPARE(*back, w);
        // The activity id is required and drops the row. The focus session id spoiled further down
        // is optional and merely reads as absent, as does metadata that is an array.
        row.activity_id = "activity";
        QVERIFY(!Conversions::appWorkLog(row).has_value());
        row.activity_id = kOtherText.toStdString();
        row.metadata = "[1]";
        row.focus_session_id = "session";
        back = Conversions::appWorkLog(row);
        QVERIFY(back && !back->metadata && !back->focusSessionId);

        // Only the write is checked for a focus session: the status as its raw text, the activity
        // id as text, and metadata as "{}" once it is reset.
        FocusSession s;
        s.id = uuid(kIdText);
        s.activityId = uuid(kOtherText);
        s.status = FocusSession::Status::paused;
        s.startedAt = Instant{5};
        s.endedAt = Instant{9};
        s.notes = QStringLiteral("deep work");
        s.metadata = AnyMap{{QStringLiteral("k"), AnyCodable(QJsonValue(true))}};
        const core::FocusSession sessionRow = Conversions::coreFocusSession(s);
        QCOMPARE(sessionRow.status, std::string("paused"));
        QCOMPARE(sessionRow.activity_id, std::optional<std::string>(kOtherText.toStdString()));
        QCOMPARE(sessionRow.metadata, std::string(R"({"k":true})"));
        QCOMPARE(sessionRow.ended_at, std::optional<double>(9));
        s.metadata.reset();
        QCOMPARE(Conversions::coreFocusSession(s).metadata, std::string("{}"));
    }

    // ---- writes against a stored row ----------------------------------------------------------
    //
    // The application reads rows without the columns its models cannot hold, edits them and
    // writes them back; the write must not wipe what it never read.

    void aConnectionWriteKeepsTheStoredProviderData() {
        const auto db = openAccount();
        QVERIFY(db != nullptr);
        QVERIFY(db->upsert_connection(coreConnectionRow()).has_value());
        const QMap<QUuid, Source> sources{{uuid(kThirdText), sourceValue()}};
        // Kept for the write below. The model made from it has no provider data, so this row is
        // the only place the conversion can take that column from.
        const auto stored = db->get_connection(kIdText.toStdString());
        auto connection = Conversions::appConnection(*stored, sources);
        QVERIFY(connection.has_value());
        connection->name = QStringLiteral("Renamed");
        // The edited model and the stored row go in together: the new name comes from the model
        // and the provider data from the row. Passing no stored row would write "{}" over it.
        QVERIFY(db->upsert_connection(Conversions::coreConnection(*connection, *stored)));
        const auto after = db->get_connection(kIdText.toStdString());
        QCOMPARE(after->name, std::string("Renamed"));
        QCOMPARE(after->source_data, std::string(R"({"tenant":"contoso"})"));
        QCOMPARE(after->tokens, std::optional<std::string>("c2VhbGVk"));
    }

    void aChannelWriteDoesNotReviveADeletedChannel() {
        const auto db = openAccount();
        QVERIFY(db != nullptr);
        QVERIFY(db->upsert_connection(coreConnectionRow()).has_value());
        core::Channel channel = coreChannelRow();
        // The fixture names another connection by default. Here the channel must belong to the
        // connection just stored, and it takes a different id so that the two rows do not share
        // one.
        channel.connection_id = kIdText.toStdString();
        channel.id = kOtherText.toStdString();
        // A sync cursor the model cannot read.
        channel.state = "opaque-cursor-42";
        channel.status = "deleted";
        QVERIFY(db->upsert_channel(channel).has_value());
        const auto stored = db->get_channel(channel.id);
        auto app = Conversions::appChannel(*stored);
        QVERIFY(app.has_value());
        QVERIFY(!app->state.has_value());
        app->name = QStringLiteral("Renamed inbox");
        // The model holds neither the status nor the unreadable state. Without the stored row this
        // write would make the channel active and drop its cursor.
        QVERIFY(db->upsert_channel(Conversions::coreChannel(*app, *stored)));
        const auto after = db->get_channel(channel.id);
        QCOMPARE(after->name, std::string("Renamed inbox"));
        QCOMPARE(after->status, std::string("deleted"));
        QCOMPARE(after->state, std::optional<std::string>("opaque-cursor-42"));
        // Checks the outcome as a caller would see it: the only channel in this database is
        // deleted, so a list that leaves out deleted ones must be empty after the rename.
        core::ChannelFilter live;
        live.exclude_deleted = true;
        QVERIFY(db->list_channels(live)->empty());
    }

    // A message read from a list comes without its body; its write keeps the body and the
    // unsubscribe headers.
    void aMessageWriteKeepsItsBodyAndUnsubscribeHeaders() {
        const auto db = openAccount();
        QVERIFY(db != nullptr);
        core::Message message = coreMessageRow();
        // No channel is stored in this database, so the message must not refer to the fixture's
        // channel id.
        message.channel_id = std::nullopt;
        message.data = "<html>body</html>";
        message.list_unsubscribe = "<mailto:leave@example.com>";
        message.list_unsubscribe_post = "List-Unsubscribe=One-Click";
        QVERIFY(db->upsert_message(message).has_value());
        const auto listed = db->list_messages({});
        QCOMPARE(listed->size(), std::size_t(1));
        auto app = Conversions::appMessage(listed->front());
        QVERIFY(app.has_value());
        // Confirms the premise of the test. If listing ever returned the body, the write below
        // would carry it and no longer show that an absent body is kept.
        QVERIFY(!app->data.has_value());
        app->isRead = true;
        // Read singly because the unsubscribe headers are taken from this row by the conversion.
        // The body takes another way: it stays absent in the written row, and the upsert then
        // keeps the one it has.
        const auto stored = db->get_message(message.id);
        QVERIFY(db->upsert_message(Conversions::coreMessage(*app, *stored)));
        const auto after = db->get_message(message.id);
        QVERIFY(after->is_read);
        QCOMPARE(after->data, message.data);
        QCOMPARE(after->list_unsubscribe, message.list_unsubscribe);
        QCOMPARE(after->list_unsubscribe_post, message.list_unsubscribe_post);
    }
};

// Supplies a main function with an event loop but no graphical parts, so the tests run without a
// display. The include below is needed because a class with Q_OBJECT is declared in a source file,
// and its generated code must be compiled along with it.
QTEST_GUILESS_MAIN(ConversionsTest)
#include "conversions_test.moc"
