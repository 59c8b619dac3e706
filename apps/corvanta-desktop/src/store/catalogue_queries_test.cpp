/*
 * Runs the catalogue reads against real account databases in a temporary folder and compares whole
 * results with one shared expectation. Tests that need data connect a service under a user number
 * of their own, seed it through the core and, where a case calls for it, damage the tables through
 * a raw connection before reading. Log capture starts only after that preparation, so the captured
 * lines come from the reads under test. The seed and the expected sources describe the same rows
 * and have to change together. The key renaming is checked separately, without a database.
 */
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// Capability and category ids sort in the opposite order of their names.
const std::string kMail = "5a000000-0000-4000-8000-000000000001";
const std::string kCalendar = "5b000000-0000-4000-8000-000000000002";
const std::string kCapA = "ca000000-0000-4000-8000-00000000000a";  // "Zulu"
const std::string kCapB = "cb000000-0000-4000-8000-00000000000b";  // "Alpha"
const std::string kCatA = "ea000000-0000-4000-8000-00000000000a";
const std::string kCatB = "eb000000-0000-4000-8000-00000000000b";

// The text must be a valid UUID, since the parsed value is dereferenced without a check.
QUuid uuid(const std::string& text) {
    return *parseUuid(QString::fromStdString(text));
}

// Builds an account id from a number padded to eight digits: user(1) is
// 00000001-0000-4000-8000-000000000000. Each database gets its own number, so rows and damage from
// one case do not reach another.
QUuid user(int n) {
    return uuid(QStringLiteral("%1-0000-4000-8000-000000000000")
                    .arg(n, 8, 10, QLatin1Char('0'))
                    .toStdString());
}

// Text that is malformed or holds no object gives an empty object, so a typing slip in a test
// document shows up as a failed comparison and not as a parse error.
QJsonValue object(const char* json) {
    return QJsonDocument::fromJson(json).object();
}

// The slug is the name in lower case, so "Mail" gives "mail", which the expected sources repeat by
// hand.
core::Source sourceRow(const std::string& id, const std::string& name) {
    core::Source s;
    s.id = id;
    s.name = name;
    s.slug = QString::fromStdString(name).toLower().toStdString();
    s.created_at = 10;
    s.updated_at = 20;
    return s;
}

// Leaves the sync method, refresh interval and configuration unset; a test row that needs them
// sets them afterwards.
core::SourceCapability link(const std::string& id, const std::string& source,
                            const std::string& capability) {
    core::SourceCapability l;
    l.id = id;
    l.source_id = source;
    l.capability_id = capability;
    return l;
}

}  // namespace

class CatalogueQueriesTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;

    // Reads dir_, so it may be called only once initTestCase has made the folder. The services
    // share this data directory and are kept apart by account.
    LocalDataService::Options options() {
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        return o;
    }

    // Mail (logo, OAuth and error patterns in snake_case; capabilities A and B; categories A and
    // B), Calendar (a logo format without content; capability A with its own configuration; no
    // category) and a source whose id is no UUID.
    static void seed(const core::StorageHandle& db) {
        // A failing QVERIFY in this helper records the failure but returns only from the helper,
        // not from the test that called it.
        core::Source mail = sourceRow(kMail, "Mail");
        mail.description = "Mail and more";
        mail.logo_format = "svg";
        mail.logo_content = "<svg/>";
        mail.oauth_config =
            R"({"auth_type":"oauth2","token_url":"https://auth.example.com/token","client_id":"abc"})";
        mail.error_patterns = R"([{"match":"invalid_grant","action":"reconnect"}])";
        QVERIFY(db.upsert_source(mail).has_value());
        core::Source calendar = sourceRow(kCalendar, "Calendar");
        // The content is left out, so the expected Calendar has no logo.
        calendar.logo_format = "png";
        QVERIFY(db.upsert_source(calendar).has_value());
        // The core accepts this id, and the drop happens only on reading, where it gives the one
        // log line the tests expect.
        QVERIFY(db.upsert_source(sourceRow("legacy-source", "Legacy")).has_value());

        // The half second shows that fractions of a creation time survive storing and reading.
        QVERIFY(db.upsert_capability({kCapA, "Zulu", "email", "Mail boxes", 1'700'000'000.5})
                    .has_value());
        // The zero creation time and the missing description must come back as absent values, not
        // as the epoch and an empty text.
        QVERIFY(db.upsert_capability({kCapB, "Alpha", "calendar", std::nullopt, 0}).has_value());
        QVERIFY(db.upsert_category({kCatA, "Work", "work", std::nullopt, 0}).has_value());
        QVERIFY(db.upsert_category({kCatB, "Home", "home", "Private", 1'600'000'000}).has_value());

        // Written B before A: the listing orders by capability id, not by insertion or name.
        core::SourceCapability mailB = link("l1", kMail, kCapB);
        QVERIFY(db.upsert_source_capability(mailB).has_value());
        core::SourceCapability mailA = link("l2", kMail, kCapA);
        // The column says "push" and the document below says "poll", so mixing up the two would
        // fail the comparison.
        mailA.sync_method = "push";
        mailA.refresh_interval_seconds = 300;
        // The expected document has no counterpart for page_size, so the comparison passes only
        // when the reader skips that key.
        mailA.configuration_json =
            R"({"sync_method":"poll","fetch":{"base_url":"api.example.com","page_size":50},"actions":{"accept_event":{"action_type":"api"}}})";
        QVERIFY(db.upsert_source_capability(mailA).has_value());
        core::SourceCapability calendarA = link("l3", kCalendar, kCapA);
        // Written in camelCase, unlike Mail's document, so both spellings of record keys are
        // covered.
        calendarA.configuration_json = R"({"refreshInterval":60})";
        QVERIFY(db.upsert_source_capability(calendarA).has_value());

        // The links are written Home first and carry ids in that order too, yet Work is expected
        // first because its category id sorts lower.
        QVERIFY(db.upsert_source_category({"k1", kMail, kCatB, 0}).has_value());
        QVERIFY(db.upsert_source_category({"k2", kMail, kCatA, 0}).has_value());
    }

    // The part of the capability that comes from its own row. Mail and Calendar both start from it
    // and add what their links hold.
    static Capability capabilityA() {
        Capability c;
        c.id = uuid(kCapA);
        c.name = QStringLiteral("Zulu");
        c.slug = QStringLiteral("email");
        c.description = QStringLiteral("Mail boxes");
        c.createdAt = Instant{1'700'000'000.5};
        return c;
    }

    // Mirrors the seed as the service should return it. The source with the unreadable id is left
    // out, because reading drops it.
    static QList<Source> expectedSources() {
        Capability mailA = capabilityA();
        // Record keys read in snake_case; the action keeps the key it was stored under.
        mailA.configuration = *readSourceCapabilityConfiguration(
            object(
                R"({"syncMethod":"poll","fetch":{"baseUrl":"api.example.com"},"actions":{"accept_event":{"actionType":"api"}}})"),
            JsonCoder{});
        mailA.topLevelSyncMethod = QStringLiteral("push");
        mailA.topLevelRefreshIntervalSeconds = 300;
        // Only the id, name and slug are set: the row has no description, its creation time is 0,
        // and its link has no extra columns.
        Capability mailB;
        mailB.id = uuid(kCapB);
        mailB.name = QStringLiteral("Alpha");
        mailB.slug = QStringLiteral("calendar");
        Capability calendarA = capabilityA();
        // An otherwise empty configuration with an interval of 60. The top-level interval stays
        // unset, because that one is read from the link's column and not from the document.
        calendarA.configuration = SourceCapabilityConfiguration{};
        calendarA.configuration->refreshInterval = 60;

        // The stored creation time of 0 is expected as Instant{0}, whereas the capability with a 0
        // is expected without a time.
        const Category work{uuid(kCatA), QStringLiteral("Work"), QStringLiteral("work"),
                            std::nullopt, Instant{0}};
        const Category home{uuid(kCatB), QStringLiteral("Home"), QStringLiteral("home"),
                            QStringLiteral("Private"), Instant{1'600'000'000}};

        // The core lists sources by name.
        Source calendar;
        calendar.id = uuid(kCalendar);
        calendar.name = QStringLiteral("Calendar");
        calendar.slug = QStringLiteral("calendar");
        calendar.capabilities = {calendarA};
        Source mail;
        mail.id = uuid(kMail);
        mail.name = QStringLiteral("Mail");
        mail.slug = QStringLiteral("mail");
        mail.description = QStringLiteral("Mail and more");
        mail.logo = SourceLogo{QStringLiteral("svg"), QStringLiteral("<svg/>")};
        mail.oauthConfig = PublicOAuthConfig{QStringLiteral("oauth2"),
                                             QStringLiteral("https://auth.example.com/token"),
                                             QStringLiteral("abc")};
        mail.errorPatterns = {{QStringLiteral("invalid_grant"), QStringLiteral("reconnect")}};
        mail.capabilities = {mailA, mailB};
        mail.categories = {work, home};
        // The tests index into this order: 0 is Calendar and 1 is Mail.
        return {calendar, mail};
    }

  private slots:
    // Qt Test runs this slot once before the others, and skips them if it fails. Verbose logging
    // is switched on here because later tests compare the exact line for a dropped row.
    void initTestCase() {
        dir_.emplace();
        QVERIFY(dir_->isValid());
        Conversions::setVerboseLogging(true);
    }

    void withoutADatabaseEverythingIsEmptyAndSilent() {
        // The service is never connected, so each read takes its early return, which must not
        // write a log line.
        LocalDataService service(options());
        testing::StoreLogCapture logs;
        QVERIFY(service.listSources().isEmpty());
        QVERIFY(service.capabilitiesBySource().isEmpty());
        QVERIFY(service.categoriesBySource().isEmpty());
        QVERIFY(logs.lines().isEmpty());
    }

    void sourcesCarryTheirCapabilitiesAndCategories() {
        LocalDataService service(options());
        service.connect(user(1));
        QVERIFY(service.isConnected());
        seed(*service.core());
        // A link whose capability is gone is skipped without a line.
        {
            // The inner block ends the raw connection's life before the service reads the tables
            // again.
            testing::RawDatabase raw(service.databasePath(user(1)));
            QVERIFY(raw.isOpen());
            QVERIFY2(
                raw.exec(
                    QStringLiteral(
                        "INSERT INTO source_capability (id, source_id, capability_id, "
                        "created_at) VALUES ('l4', '%1', 'cc000000-0000-4000-8000-0000000000cc', "
                        "0)")
                        .arg(QString::fromStdString(kMail))),
                qPrintable(raw.lastError()));
        }

        // Started after seeding and the raw insert, so that only lines from the reads below are
        // compared.
        testing::StoreLogCapture logs;
        const QList<Source> sources = service.listSources();
        QCOMPARE(sources, expectedSources());
        // The full list is compared, so this also proves that the link to the missing capability
        // added no line.
        QCOMPARE(logs.lines(),
                 QStringList{"[Conversions] dropped source row 'legacy-source': id/enum parse "
                             "failed"});

        // The groupings on their own: the same values, keyed by source.
        const auto capabilities = service.capabilitiesBySource();
        // Mail and Calendar each have a key. The source with the unreadable id has no links and so
        // does not appear.
        QCOMPARE(capabilities.size(), qsizetype(2));
        QCOMPARE(capabilities.value(uuid(kMail)), sources[1].capabilities);
        QCOMPARE(capabilities.value(uuid(kCalendar)), sources[0].capabilities);
        const auto categories = service.categoriesBySource();
        // Calendar has no category, so it has no key at all, rather than a key with an empty list.
        QCOMPARE(categories.size(), qsizetype(1));
        QCOMPARE(categories.value(uuid(kMail)), sources[1].categories);
        service.disconnect();
    }

    void unreadableJsonLeavesTheRowWithoutTheField() {
        LocalDataService service(options());
        service.connect(user(2));
        QVERIFY(service.isConnected());
        seed(*service.core());
        {
            // The core refuses such text on write; a row can still hold it.
            testing::RawDatabase raw(service.databasePath(user(2)));
            QVERIFY(raw.isOpen());
            // Three kinds of damage at once: text cut off in the middle, valid JSON with a number
            // where the pattern needs a string, and valid JSON that is an array where an object is
            // needed. Link l2 is the one from Mail to capability A.
            QVERIFY2(raw.exec(QStringLiteral("UPDATE source SET oauth_config = '{\"token_url\":', "
                                             "error_patterns = '[{\"match\":1}]' WHERE id = '%1'; "
                                             "UPDATE source_capability SET configuration = '[1]' "
                                             "WHERE id = 'l2'")
                                  .arg(QString::fromStdString(kMail))),
                     qPrintable(raw.lastError()));
        }
        const QList<Source> sources = service.listSources();
        QCOMPARE(sources.size(), qsizetype(2));
        const Source& mail = sources[1];
        QVERIFY(!mail.oauthConfig);
        QVERIFY(mail.errorPatterns.isEmpty());
        QCOMPARE(mail.capabilities.size(), qsizetype(2));
        // Capability A comes first in Mail's list, so index 0 is the one whose document was
        // damaged. Its sync method has a column of its own and must survive.
        QVERIFY(!mail.capabilities[0].configuration);
        QCOMPARE(mail.capabilities[0].topLevelSyncMethod, std::optional<QString>("push"));
        // Everything else as before.
        Source expected = expectedSources()[1];
        // Only the damaged fields are cleared in the expectation, so comparing the whole source
        // shows that nothing beside them was lost.
        expected.oauthConfig.reset();
        expected.errorPatterns.clear();
        expected.capabilities[0].configuration.reset();
        QCOMPARE(mail, expected);
        service.disconnect();
    }

    void aFailedTableReadIsLoggedAndEmptiesOnlyItsPart() {
        // Each case names what to drop, the operation expected in the log line, and which parts of
        // the result must still be filled. The first text is appended to "DROP TABLE ", which is
        // how the first case can drop two tables with a second statement.
        const struct {
            const char* dropped;
            const char* line;
            bool sources;
            bool capabilities;
            bool categories;
        } cases[] = {
            // The first read fails: nothing else is read (the broken capability table would
            // log a line of its own).
            {"source; DROP TABLE capability", "listSources", false, false, false},
            {"capability", "listCapabilities", true, false, true},
            {"source_capability", "listSourceCapabilities", true, false, true},
            {"category", "listCategories", true, true, false},
            {"source_category", "listSourceCategories", true, true, false},
        };
        // Numbers 1 and 2 belong to the tests above; the five cases here take 3 to 7.
        int n = 3;
        for (const auto& c : cases) {
            const QUuid account = user(n++);
            LocalDataService service(options());
            service.connect(account);
            QVERIFY(service.isConnected());
            seed(*service.core());
            {
                testing::RawDatabase raw(service.databasePath(account));
                QVERIFY(raw.isOpen());
                QVERIFY2(raw.exec(QStringLiteral("DROP TABLE ") + c.dropped),
                         qPrintable(raw.lastError()));
            }
            testing::StoreLogCapture logs;
            const QList<Source> sources = service.listSources();
            QStringList lines = logs.lines();
            // The line about the dropped source appears in the cases where the source listing
            // works, but not in the first. Removing it leaves exactly one line to expect in every
            // case.
            lines.removeAll(
                "[Conversions] dropped source row 'legacy-source': id/enum parse failed");
            QCOMPARE(lines.size(), qsizetype(1));
            const QString prefix =
                QStringLiteral("[LocalDataService] %1 failed: ").arg(QLatin1String(c.line));
            // Requires some error text after the prefix without fixing its wording, which comes
            // from the core.
            QVERIFY2(lines.front().startsWith(prefix) && lines.front().size() > prefix.size(),
                     qPrintable(lines.front()));

            QCOMPARE(!sources.isEmpty(), c.sources);
            if (c.sources) {
                QList<Source> expected = expectedSources();
                // Empties only the part whose table was dropped, so the comparison also checks
                // that the other part is still complete.
                for (Source& s : expected) {
                    if (!c.capabilities) {
                        s.capabilities.clear();
                    }
                    if (!c.categories) {
                        s.categories.clear();
                    }
                }
                QCOMPARE(sources, expected);
            }
            service.disconnect();
        }
    }

    void snakeCaseKeysBecomeCamelCase() {
        // The later words of a key get a capital and the rest goes to lower case, so "ID_TOKEN"
        // becomes "idToken", while a key without underscores keeps its capitals. Underscores at
        // either end stay, and a key made only of underscores is left alone. A double underscore
        // inside counts as one break: "a__b" becomes "aB".
        const struct {
            const char* in;
            const char* out;
        } cases[] = {
            {R"({"token_url":1})", R"({"tokenUrl":1})"},
            {R"({"tokenUrl":1})", R"({"tokenUrl":1})"},
            {R"({"ID_TOKEN":1})", R"({"idToken":1})"},
            {R"({"client_ID":1})", R"({"clientId":1})"},
            {R"({"_private_key_":1})", R"({"_privateKey_":1})"},
            {R"({"a__b":1,"___":2,"plain":3})", R"({"___":2,"aB":1,"plain":3})"},
            {R"({"outer_key":[{"inner_key":{"deep_key":true}}]})",
             R"({"outerKey":[{"innerKey":{"deepKey":true}}]})"},
            // Values are never touched.
            {R"({"k":"snake_value"})", R"({"k":"snake_value"})"},
            // Two keys that become one: the first in key order stays.
            {R"({"tokenUrl":"camel","token_url":"snake"})", R"({"tokenUrl":"camel"})"},
        };
        for (const auto& c : cases) {
            // Both sides are parsed before comparing, so the spacing and key order of the texts in
            // the table do not matter.
            const QJsonValue in(QJsonDocument::fromJson(c.in).object());
            const QJsonValue out(QJsonDocument::fromJson(c.out).object());
            QCOMPARE(Conversions::camelCaseKeys(in), out);
        }
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(CatalogueQueriesTest)
#include "catalogue_queries_test.moc"
