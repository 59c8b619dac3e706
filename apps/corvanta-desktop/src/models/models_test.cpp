/*
 * Checks the value types and their JSON forms: times, UUIDs, colours, integers, free-form values,
 * channels, sources, contact links and connections. Inputs are short JSON texts that go through
 * small parse helpers into the readers. Records that are accepted are often written and read again
 * and compared as a whole, which covers reader and writer together. Tables filled by slots with
 * the _data suffix drive the slot of the same name, and refusals are tested by patching one field
 * of a record that reads well.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>

#include "models/any_codable.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"
#include "models/contact_channel.hpp"
#include "models/display/color.hpp"
#include "models/instant.hpp"
#include "models/shared_optional.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Takes a text whose root is an array or an object and returns it as one value.
QJsonValue parse(const char* text) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text), &error);
    if (error.error != QJsonParseError::NoError) {
        // Ends the whole run, so a typing mistake in a test's JSON cannot pass for a reader
        // refusing its input.
        qFatal("bad test JSON: %s", text);
    }
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Parses a single JSON value by wrapping it in an array.
QJsonValue value(const char* text) {
    // "5" becomes "[5]" and the first element is taken, since the document root here is an array
    // or an object. The text must hold a single value; of several, only the first would be
    // returned.
    return parse(QByteArray("[").append(text).append("]").constData()).toArray().at(0);
}

// The failure text of a read, or nothing when it succeeded (QVERIFY2 builds its message first).
template <class T>
QString why(const JsonResult<T>& r) {
    return r ? QString() : r.error().message;
}

// Just the three fields a source needs. The id is in upper case, which the writing test relies on
// when it compares the text.
const char* kSourceMin =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Mail","slug":"mail"})";

}  // namespace

class ModelsTest : public QObject {
    Q_OBJECT

  private slots:
    void rfc3339Parsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("seconds");  // -1 for none
        QTest::newRow("utc") << "2023-11-14T22:13:20Z" << 1700000000.0;
        // 00:13:20 at +02:00 is 22:13:20 UTC on the day before, so applying the offset has to
        // change the date too.
        QTest::newRow("offset") << "2023-11-15T00:13:20+02:00" << 1700000000.0;
        // 17:13:20 at -05:00 is five hours earlier than UTC and gives the same 22:13:20.
        QTest::newRow("negative offset") << "2023-11-14T17:13:20-05:00" << 1700000000.0;
        QTest::newRow("lower-case separators") << "2023-11-14t22:13:20z" << 1700000000.0;
        QTest::newRow("leap day") << "2024-02-29T00:00:00Z" << 1709164800.0;
        // Fractions of a second are refused, not cut off.
        QTest::newRow("fractional seconds") << "2023-11-14T22:13:20.5Z" << -1.0;
        QTest::newRow("no zone") << "2023-11-14T22:13:20" << -1.0;
        QTest::newRow("date only") << "2023-11-14" << -1.0;
        QTest::newRow("digits") << "1700000000" << -1.0;
        // 2023 is not a leap year; the date must be refused, not carried over to 1 March.
        QTest::newRow("no leap day") << "2023-02-29T00:00:00Z" << -1.0;
        QTest::newRow("offset without colon") << "2023-11-14T22:13:20+0200" << -1.0;
    }
    void rfc3339Parsing() {
        QFETCH(QString, text);
        QFETCH(double, seconds);
        const auto t = parseRfc3339(text);
        // -1 stands for no result. This works because no row expects a real time of -1 second.
        QCOMPARE(t ? t->secondsSince1970 : -1.0, seconds);
    }

    void uuidParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("lower") << "6f9619ff-8b86-d011-b42d-00c04fc964ff" << true;
        QTest::newRow("upper") << "6F9619FF-8B86-D011-B42D-00C04FC964FF" << true;
        // The all-zero id parses, so a caller has to test the optional; a null UUID is a valid
        // result here.
        QTest::newRow("nil") << "00000000-0000-0000-0000-000000000000" << true;
        // QUuid::fromString takes braces, so parseUuid has to be the stricter of the two.
        QTest::newRow("braces") << "{6f9619ff-8b86-d011-b42d-00c04fc964ff}" << false;
        QTest::newRow("short") << "6f9619ff-8b86-d011-b42d-00c04fc964f" << false;
        // Padded to 36 characters, so the length alone would let it through and the dash positions
        // have to be checked.
        QTest::newRow("no dashes") << "6f9619ff8b86d011b42d00c04fc964ff0000" << false;
        QTest::newRow("non-hex") << "6f9619ff-8b86-d011-b42d-00c04fc964fg" << false;
        QTest::newRow("empty") << "" << false;
        // 36 characters (37 UTF-8 bytes), and 36 UTF-8 bytes (35 characters).
        QTest::newRow("non-ASCII letter")
            << QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964f\u00e9") << false;
        QTest::newRow("non-ASCII, 36 bytes")
            << QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964\u00e9") << false;
    }
    // The UTF-16 and the UTF-8 reader agree on every text.
    void uuidParsing() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        // Kept in a named variable because the string_view below only points into it.
        const std::string utf8 = text.toStdString();
        // The expected answer is the same for both readers, so one loop checks them against the
        // same table row.
        for (const auto& id : {parseUuid(text), parseUuid(std::string_view(utf8))}) {
            QCOMPARE(id.has_value(), valid);
            if (valid) {
                // Whatever the case of the input, the two writers give pure lower and pure upper
                // case.
                QCOMPARE(uuidLower(*id), text.toLower());
                QCOMPARE(uuidUpper(*id), text.toUpper());
            }
        }
    }

    // A batch of ids made from one random read: each a random version-4 UUID in the text form
    // parsed back, none repeated, and every bit outside version and variant taking both values.
    void randomUuidBatches() {
        // Zero and negative counts both give an empty list.
        QCOMPARE(randomUuids(0).size(), 0);
        QCOMPARE(randomUuids(-1).size(), 0);
        // With 256 ids, a given random bit has the same value in all of them with a chance of 2 to
        // the power of -255, so the bit check below does not fail by bad luck.
        const QList<QUuid> ids = randomUuids(256);
        QCOMPARE(ids.size(), 256);
        QSet<QUuid> seen;
        // One bit for each of the 128 positions: `ones` records that a 1 was seen there and
        // `zeros` that a 0 was seen.
        QByteArray ones(16, '\0');
        QByteArray zeros(16, '\0');
        for (const QUuid& id : ids) {
            QCOMPARE(id.version(), QUuid::Random);
            QCOMPARE(id.variant(), QUuid::DCE);
            QCOMPARE(parseUuid(uuidLower(id)), std::optional<QUuid>(id));
            QVERIFY(!seen.contains(id));
            seen.insert(id);
            // The standard byte order, which puts the version in byte 6 and the variant in byte 8.
            const QByteArray bytes = id.toRfc4122();
            for (int i = 0; i < 16; ++i) {
                ones[i] = static_cast<char>(ones[i] | bytes[i]);
                // Inverting turns a 0 into a 1 that can be gathered with "or". The operators widen
                // to int, so the cast keeps the low eight bits.
                zeros[i] = static_cast<char>(zeros[i] | ~bytes[i]);
            }
        }
        // Bytes 6 and 8 hold the version (0100) and the variant (10): those bits never vary.
        QByteArray fixedOnes(16, '\xff');
        QByteArray fixedZeros(16, '\xff');
        // 0x4f is 0100 1111: in the version half only its single 1 is ever seen, while each of the
        // four low bits has been 1 at least once.
        fixedOnes[6] = '\x4f';
        // 0xbf is 1011 1111: the version 0100 inverted is 1011, and each low bit has also been 0.
        fixedZeros[6] = '\xbf';
        // 0xbf is 10 followed by six ones: the variant's 1 and 0, then the random bits.
        fixedOnes[8] = '\xbf';
        // 0x7f is 01 followed by six ones, the variant inverted.
        fixedZeros[8] = '\x7f';
        // Compared as hex text so that a failure prints the bytes in readable form.
        QCOMPARE(ones.toHex(), fixedOnes.toHex());
        QCOMPARE(zeros.toHex(), fixedZeros.toHex());
    }

    void colours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        // Gray doubles as the fallback for texts that are not understood, so many rows below
        // expect it.
        const Rgba g = palette::gray;
        const Rgba o = palette::orange;
        // The pairs are read in the order red, green, blue: ff is 255, 88 is 136, 00 is 0.
        QTest::newRow("hex") << "#ff8800" << 255 << 136 << 0;
        // The line end after the digits must not count as a seventh character.
        QTest::newRow("hex upper, line end") << "#FF8800\n" << 255 << 136 << 0;
        QTest::newRow("every # removed") << "##ff8800" << 255 << 136 << 0;
        // The short form is not widened to six digits; it counts as unknown and gives gray.
        QTest::newRow("three digits") << "#FFF" << int(g.red) << int(g.green) << int(g.blue);
        QTest::newRow("non-hex digits") << "#ff88zz" << int(g.red) << int(g.green) << int(g.blue);
        // Names are matched whatever their case.
        QTest::newRow("Orange") << "Orange" << int(o.red) << int(o.green) << int(o.blue);
        QTest::newRow("ORANGE") << "ORANGE" << int(o.red) << int(o.green) << int(o.blue);
        // A colour word outside the known names gives the fallback, not black.
        QTest::newRow("black") << "black" << int(g.red) << int(g.green) << int(g.blue);
        QTest::newRow("gray") << "gray" << int(g.red) << int(g.green) << int(g.blue);
        QTest::newRow("empty") << "" << int(g.red) << int(g.green) << int(g.blue);
    }
    void colours() {
        QFETCH(QString, text);
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        const Rgba c = colorFromText(text);
        QCOMPARE(int(c.red), red);
        QCOMPARE(int(c.green), green);
        QCOMPARE(int(c.blue), blue);
        // No row carries an alpha value, so the result is opaque, also for the fallback.
        QCOMPARE(int(c.alpha), 255);
    }

    void integers_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("whole") << "5" << true << qint64(5);
        // A number counts as an integer by its value, not by how it is written.
        QTest::newRow("whole written with a fraction") << "5.0" << true << qint64(5);
        // A double cannot hold 2^63 - 1 and would round it to 2^63, so this row passes only if the
        // value is read as an integer all the way.
        QTest::newRow("int64 max")
            << "9223372036854775807" << true << std::numeric_limits<qint64>::max();
        QTest::newRow("negative") << "-42" << true << qint64(-42);
        QTest::newRow("fraction") << "5.5" << false << qint64(0);
        // Whole, but far above the int64 limit of about 9.2e18; it must fail and not wrap or be
        // clamped.
        QTest::newRow("too large") << "1e30" << false << qint64(0);
        // Text and booleans are not converted, even when they look like a number.
        QTest::newRow("text") << "\"5\"" << false << qint64(0);
        QTest::newRow("boolean") << "true" << false << qint64(0);
    }
    void integers() {
        QFETCH(QString, json);
        QFETCH(bool, ok);
        QFETCH(qint64, expected);
        const auto r = readInteger(value(json.toUtf8().constData()));
        QCOMPARE(r.has_value(), ok);
        // The expected value is only a filler in the rows that fail, so it is not compared there.
        if (ok) {
            QCOMPARE(*r, expected);
        }
    }

    void anyCodableRendering_data() {
        QTest::addColumn<QString>("json");
        QTest::addColumn<QString>("rendered");
        QTest::newRow("integer") << "7"
                                 << "7";
        QTest::newRow("whole double is an integer") << "1.0"
                                                    << "1";
        QTest::newRow("fraction") << "0.5"
                                  << "0.5";
        QTest::newRow("large double") << "1e300"
                                      << "1e+300";
        QTest::newRow("boolean is not a number") << "true"
                                                 << "true";
        // A text on its own is shown without quotes; inside an array or object it gets them.
        QTest::newRow("bare text") << "\"hi\""
                                   << "hi";
        QTest::newRow("null") << "null"
                              << "null";
        QTest::newRow("array quotes texts") << "[1, \"a\", false]"
                                            << "[1, \"a\", false]";
        // The colon marks an empty object.
        QTest::newRow("empty object") << "{}"
                                      << "[:]";
        // Keys come out in sorted order, although the input has "b" before "a".
        QTest::newRow("object") << R"({"b":[0.25],"a":"x"})"
                                << R"(["a": "x", "b": [0.25]])";
        // Kept as read when nothing needs normalising; rebuilt when a whole double is nested.
        QTest::newRow("texts only") << R"({"label_ids":["INBOX","UNREAD"],"n":null})"
                                    << R"(["label_ids": ["INBOX", "UNREAD"], "n": null])";
        // 1.0 and 2.0 lose their fraction at both levels, while 3.5 in the inner array stays, so
        // the whole tree has to be walked.
        QTest::newRow("nested whole doubles") << R"({"a":[1.0,{"b":2.0,"c":[3.5]}],"d":"x"})"
                                              << R"(["a": [1, ["b": 2, "c": [3.5]]], "d": "x"])";
    }
    void anyCodableRendering() {
        QFETCH(QString, json);
        QFETCH(QString, rendered);
        // Goes through the helper because most rows are bare values, not whole documents.
        const AnyCodable a(value(json.toUtf8().constData()));
        QCOMPARE(a.rendered(), rendered);
        // Written and read again, the value renders the same.
        QCOMPARE(AnyCodable(a.toJson()).rendered(), rendered);
    }

    void anyCodableEquality() {
        // Whole doubles and integers of the same value are equal, in line with how they are shown.
        QVERIFY(AnyCodable(value("1")) == AnyCodable(value("1.0")));
        // A boolean must not equal the number it would convert to.
        QVERIFY(!(AnyCodable(value("true")) == AnyCodable(value("1"))));
        // A text and an array holding that text differ.
        QVERIFY(!(AnyCodable(value("\"1\"")) == AnyCodable(value("[\"1\"]"))));
        // These are two neighbouring doubles, so equality has to be exact and without tolerance.
        QVERIFY(!(AnyCodable(value("0.1")) == AnyCodable(value("0.10000000000000002"))));
    }

    // Copies share one value; comparison is by value.
    void sharedOptionalCopiesShareOneValue() {
        Channel work;
        work.name = QStringLiteral("Work");
        const SharedOptional<Channel> a = work;
        const SharedOptional<Channel> b = a;
        // The addresses are equal, so copying the optional does not copy the channel.
        QCOMPARE(&*a, &*b);
        QVERIFY(a == b && a == work);
        const SharedOptional<Channel> c = work;
        // Made separately from an equal channel: a different address but still equal, so
        // comparison may not stop at the pointer.
        QVERIFY(&*c != &*a && c == a);
        Channel other = work;
        other.name = QStringLiteral("Other");
        QVERIFY(!(SharedOptional<Channel>(other) == a) && !(a == other));
        SharedOptional<Channel> none;
        QVERIFY(!none && none == std::nullopt && !(a == std::nullopt));
        // An empty std::optional turns into an empty shared one, not into one that holds a default
        // channel.
        QVERIFY(!(none == a) && none == SharedOptional<Channel>(std::optional<Channel>()));
        none = a;
        QVERIFY(none.has_value() && none->name == QStringLiteral("Work"));
        // Dropping the value in one copy must leave it in the other that shares it.
        none.reset();
        QVERIFY(!none.has_value() && a.has_value());
    }

    void channelRoundTrip() {
        // Covers nested state, free-form metadata, plain dates and one key the reader does not
        // know.
        const char* json = R"({
            "id": "11111111-1111-1111-1111-111111111111",
            "connectionId": "22222222-2222-2222-2222-222222222222",
            "capability": "calendar", "name": "Work", "externalId": "primary",
            "enabled": true, "metadata": {"background_color": "teal", "n": 5},
            "state": {"sync": {"strategies": {"full": {"status": "in_progress",
                       "startedAt": "2026-12-29T08:00:00+00:00", "state": {"page": 2}}},
                       "provider": {"token": "abc"}, "current": "full"},
                      "lastError": "boom", "lastSuccessAt": 1700000000.25},
            "lastSyncAt": 1700000000, "createdAt": 1600000000, "updatedAt": 1600000001,
            "unknownKey": [1, 2]})";
        // Dates are written as seconds counted from 2001. Reader and writer must be given the same
        // coder, since the number itself does not say which epoch it uses.
        const JsonCoder stored{DateForm::secondsSince2001};
        const auto channel = readChannel(parse(json), stored);
        QVERIFY2(channel.has_value(), qPrintable(why(channel)));
        // Found through an iterator: QMap::value's default-made temporary trips GCC 12's
        // uninitialised-read warning at -O1.
        const auto& strategies = *channel->state->sync->strategies;
        const auto found = strategies.constFind(QStringLiteral("full"));
        // Checked before the iterator is read, because reading the end iterator is undefined.
        QVERIFY(found != strategies.cend());
        const StrategyState& full = *found;
        // The JSON text "in_progress" maps to the enum value inProgress.
        QCOMPARE(full.status, StrategyStatus::inProgress);
        // Inside the state document a time stays the text it was, offset included, and is not
        // turned into an Instant.
        QCOMPARE(full.startedAt, std::optional<QString>("2026-12-29T08:00:00+00:00"));
        // Plain numbers of the state document are not dates.
        QCOMPARE(*channel->state->lastSuccessAt, 1700000000.25);

        const QJsonObject written = writeChannel(*channel, stored);
        // A key the reader does not know is dropped, so reading and writing a record does not
        // preserve it.
        QVERIFY(!written.contains(QStringLiteral("unknownKey")));
        // An absent optional is left out altogether, not written as null.
        QVERIFY(!written.contains(QStringLiteral("sourceId")));
        // The number comes back as it was read, so the coder's epoch is applied once in each
        // direction.
        QCOMPARE(written.value(QStringLiteral("createdAt")).toDouble(), 1600000000.0);
        const auto again = readChannel(written, stored);
        QVERIFY(again.has_value());
        // Compares the whole record, including the nested state and metadata that are not checked
        // one by one above.
        QVERIFY(*again == *channel);

        // Written in one epoch and read in the other, dates move by the epoch gap.
        const auto misread = readChannel(written, JsonCoder{});
        // Reading with the wrong epoch succeeds without an error and only the dates are off, so a
        // mix-up of coders does not show itself.
        QVERIFY(misread.has_value());
        QVERIFY(!(misread->createdAt == channel->createdAt));
    }

    void channelReadFailures_data() {
        QTest::addColumn<QString>("patch");
        QTest::newRow("unknown strategy status")
            << R"({"state": {"sync": {"strategies": {"a": {"status": "running"}}}}})";
        QTest::newRow("strategy without status")
            << R"({"state": {"sync": {"strategies": {"a": {}}}}})";
        QTest::newRow("metadata not an object") << R"({"metadata": [1]})";
        // 1 is not taken for true.
        QTest::newRow("enabled as number") << R"({"enabled": 1})";
        // A null in a required field is a failure, as if it had no value.
        QTest::newRow("name missing") << R"({"name": null})";
        // The same strict UUID form as in the parsing test: no braces.
        QTest::newRow("id not a UUID") << R"({"id": "{11111111-1111-1111-1111-111111111111}"})";
        // An optional field may be absent, but when it is present with the wrong kind the whole
        // record fails; it is not read as absent.
        QTest::newRow("optional of wrong kind") << R"({"lastSyncAt": "yesterday"})";
    }
    void channelReadFailures() {
        QFETCH(QString, patch);
        QJsonObject base = parse(R"({"id": "11111111-1111-1111-1111-111111111111",
            "connectionId": "22222222-2222-2222-2222-222222222222", "capability": "email",
            "name": "Inbox", "externalId": "INBOX", "enabled": false,
            "createdAt": 1, "updatedAt": 2})")
                               .toObject();
        // Shows that the record is good before it is patched, so the failure below is due to the
        // patch.
        QVERIFY(readChannel(base, JsonCoder{}).has_value());
        const QJsonObject changes = parse(patch.toUtf8().constData()).toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // Replaces a field the base record has, such as "name", or adds one it lacks, such as
            // "state".
            base.insert(it.key(), it.value());
        }
        QVERIFY(!readChannel(base, JsonCoder{}).has_value());
    }

    void capabilityDisplayName_data() {
        QTest::addColumn<QString>("capability");
        QTest::addColumn<QString>("shown");
        // The rest of the word is put in lower case as well, not just the first letter raised.
        QTest::newRow("calendar") << "CALENDAR"
                                  << "Calendar";
        QTest::newRow("email") << "email"
                               << "Email";
        QTest::newRow("contacts") << "Contacts"
                                  << "Contacts";
        // Each word separated by a space gets its own capital.
        QTest::newRow("words") << "task LISTS"
                               << "Task Lists";
        // A hyphen does not start a new word, so the second part stays in lower case.
        QTest::newRow("hyphen joins") << "code-review"
                                      << "Code-review";
        // The first letter is raised by Unicode rules, not only for a to z.
        QTest::newRow("accented") << "élan vital"
                                  << "Élan Vital";
    }
    void capabilityDisplayName() {
        QFETCH(QString, capability);
        QFETCH(QString, shown);
        Channel c;
        c.capability = capability;
        QCOMPARE(c.capabilityDisplayName(), shown);
    }

    void sourceMinimal() {
        const auto source = readSource(parse(kSourceMin), JsonCoder{});
        QVERIFY2(source.has_value(), qPrintable(why(source)));
        // Absent lists read as empty ones, while absent single fields stay unset.
        QVERIFY(source->capabilities.isEmpty() && source->categories.isEmpty() &&
                source->errorPatterns.isEmpty());
        QVERIFY(!source->description && !source->logo && !source->oauthConfig &&
                !source->priority && !source->detectionPatterns);
        const QJsonObject written = writeSource(*source, JsonCoder{});
        // The three lists are written even when empty; unset optionals are not. QJsonObject gives
        // its keys in sorted order, so this list must be alphabetical too.
        const QStringList keys{"capabilities", "categories", "errorPatterns", "id", "name", "slug"};
        QCOMPARE(written.keys(), keys);
        // The id is written in upper case, the form it had when read.
        QCOMPARE(written.value(QStringLiteral("id")).toString(),
                 QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    }

    void sourceNestedRecords_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<bool>("ok");
        // The pattern's text must stand under "match"; the next row has the same kind of pattern
        // under another key and fails.
        QTest::newRow("pattern under match")
            << R"({"errorPatterns":[{"match":"x","action":"reconnect"}]})" << true;
        QTest::newRow("pattern under match_string")
            << R"({"errorPatterns":[{"match_string":"x","action":"a"}]})" << false;
        // The logo itself may be absent, but one that is present must be complete.
        QTest::newRow("logo needs content") << R"({"logo":{"format":"svg"}})" << false;
        QTest::newRow("oauth needs authType") << R"({"oauthConfig":{"tokenUrl":"u"}})" << false;
        // Null is accepted for a list and gives an empty one, unlike null in a required text.
        QTest::newRow("null lists are empty")
            << R"({"capabilities":null,"categories":null})" << true;
        // One bad element fails the whole source; it is not skipped.
        QTest::newRow("capability without slug")
            << R"({"capabilities":[{"name":"Mail"}]})" << false;
        // This row and the next differ only in "createdAt", so that field decides the result.
        QTest::newRow("category")
            << R"({"categories":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Mail","slug":"mail","createdAt":5}]})"
            << true;
        QTest::newRow("category without creation time")
            << R"({"categories":[{"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Mail","slug":"mail"}]})"
            << false;
        // A fraction is refused and not rounded, as in the integer test.
        QTest::newRow("priority fraction") << R"({"priority":1.5})" << false;
        // The elements are not inspected, so numbers, texts and objects may be mixed.
        QTest::newRow("detection patterns of any kind")
            << R"({"detectionPatterns":[1,"a",{"b":null}]})" << true;
    }
    void sourceNestedRecords() {
        QFETCH(QString, patch);
        QFETCH(bool, ok);
        QJsonObject base = parse(kSourceMin).toObject();
        const QJsonObject changes = parse(patch.toUtf8().constData()).toObject();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            // Lays the row's fields over the smallest valid source, so each row tests just the
            // fields it names.
            base.insert(it.key(), it.value());
        }
        const auto source = readSource(base, JsonCoder{});
        QCOMPARE(source.has_value(), ok);
        if (ok) {
            // Writing and reading again must give an equal source, which shows that the nested
            // records survive both ways.
            QVERIFY(*readSource(writeSource(*source, JsonCoder{}), JsonCoder{}) == *source);
        }
    }

    void sourceLookups() {
        Source s;
        // A source without patterns has no action for any message; the lookup must cope with the
        // empty list.
        QVERIFY(!s.errorAction(QStringLiteral("anything")));
        QVERIFY(!s.hasAuthenticationCapability());
        // The order of this list matters: the first pattern found in the message decides the
        // action.
        s.errorPatterns = {{QStringLiteral("token expired"), QStringLiteral("Reconnect")},
                           {QStringLiteral("invalid_grant"), QStringLiteral("reset")}};
        // The message is matched whatever its case, and the action is returned as written.
        QCOMPARE(*s.errorAction(QStringLiteral("TOKEN EXPIRED")), QStringLiteral("Reconnect"));
        // Pattern order wins over position in the message.
        QCOMPARE(*s.errorAction(QStringLiteral("invalid_grant: token expired")),
                 QStringLiteral("Reconnect"));
        // No pattern occurs in the message, so there is no action and no default one.
        QVERIFY(!s.errorAction(QStringLiteral("timeout")));
        s.capabilities = {{.slug = QStringLiteral("email")},
                          {.slug = QStringLiteral("authentication")}};
        // Slugs are compared exactly, case included, unlike error patterns.
        QVERIFY(!s.capability(QStringLiteral("Email")));
        QVERIFY(s.capability(QStringLiteral("email")));
        // Turned true by the second capability's slug; the same call gave false while the list was
        // empty.
        QVERIFY(s.hasAuthenticationCapability());
        // The set holds this slug in lower case, so the text is lowered before the lookup.
        QVERIFY(Source::excludedSlugs().contains(QStringLiteral("MicroSoft").toLower()));
        // Whole slugs are compared: a longer one that begins with an excluded slug is not
        // excluded.
        QVERIFY(!Source::excludedSlugs().contains(QStringLiteral("microsoft365")));
    }

    void contactChannelIdentity() {
        ContactChannel link;
        link.id = QUuid::fromString(u"11111111-1111-1111-1111-111111111111");
        link.externalEtag = QStringLiteral("v1");
        ContactChannel newer = link;
        newer.externalEtag = QStringLiteral("v2");
        newer.metadata = AnyMap{{QStringLiteral("k"), AnyCodable(QJsonValue(1))}};
        // Equality goes by id, so differing tags and metadata do not count. Code that needs to
        // notice changed content cannot use == for it.
        QVERIFY(newer == link);
        // The hash has to agree with equality; if it took in the tag, the set would hold both.
        QCOMPARE(QSet<ContactChannel>({link, newer}).size(), 1);
        ContactChannel other = link;
        other.id = QUuid::fromString(u"22222222-2222-2222-2222-222222222222");
        QVERIFY(other != link);
        // Two links alike in everything except the id are two entries.
        QCOMPARE(QSet<ContactChannel>({link, other}).size(), 2);
    }

    void connectionJson() {
        QJsonObject o = parse(R"({"id":"33333333-3333-3333-3333-333333333333",
            "userId":"44444444-4444-4444-4444-444444444444","name":"me@example.org",
            "createdAt":10,"updatedAt":20})")
                            .toObject();
        // Run before the source is added below, so the order of these steps matters.
        QVERIFY(!readConnection(o, JsonCoder{}).has_value());  // no source
        o.insert(QStringLiteral("source"), parse(kSourceMin));
        const auto c = readConnection(o, JsonCoder{});
        QVERIFY2(c.has_value(), qPrintable(why(c)));
        // Optional fields left out of the JSON stay unset and do not make the read fail.
        QVERIFY(!c->tokens && !c->status && !c->lastSyncAt);
        const QJsonObject written = writeConnection(*c, JsonCoder{});
        // Unset fields leave no key behind, not even with a null value.
        for (const char* key : {"tokens", "status", "lastSyncAt"}) {
            QVERIFY(!written.contains(QLatin1String(key)));
        }
        QVERIFY(*readConnection(written, JsonCoder{}) == *c);

        Connection withTokens = *c;
        withTokens.tokens = QStringLiteral("sealed-secret-blob");
        // Unlike contact links, connections are compared by content: a difference in the tokens
        // alone makes them unequal.
        QVERIFY(!(withTokens == *c));
        Connection otherSource = *c;
        otherSource.source.slug = QStringLiteral("other");
        // The comparison reaches into the nested source as well.
        QVERIFY(!(otherSource == *c));
    }

    void connectionNeverShowsTokens() {
        // Name and tokens both hold recognisable texts, so the output can be searched for each.
        Connection c;
        c.name = QStringLiteral("work account");
        c.source.name = QStringLiteral("Mail");
        c.tokens = QStringLiteral("sealed-secret-blob");
        QString logged;
        // The temporary stream ends with this statement, so the text is complete before it is
        // searched.
        QDebug(&logged) << c;
        QVERIFY(!logged.contains(QStringLiteral("sealed-secret-blob")));
        QVERIFY(logged.contains(QStringLiteral("work account")));
        // The output says that tokens exist without showing their content; a change to the debug
        // output must keep both this and the check above true.
        QVERIFY(logged.contains(QStringLiteral("present")));
    }
};

// Needs no display. The .moc include must follow the class, because the code generated for
// Q_OBJECT uses its definition.
QTEST_GUILESS_MAIN(ModelsTest)
#include "models_test.moc"
