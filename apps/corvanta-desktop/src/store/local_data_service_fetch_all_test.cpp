/*
 * Checks what LocalDataService::fetchAll gives for eight record types, against databases in
 * temporary folders. Each test connects a service as a newly made user, writes rows through the
 * core handle and reads them back through a map of type-erased fetches, so a data row can pick the
 * record type by its name. Results are compared by the last two digits of the ids, which is why
 * the seeds number their rows 01 to 03. The first test covers order, an id that cannot be read and
 * a read that fails; the second covers which statuses and flags a fetch keeps.
 */
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <optional>

#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// The core stores this text as an id without complaint. It is fetchAll that leaves the row out, so
// no expected list has an entry for it.
const std::string kBadId = "not-a-uuid";

// Pads n to twelve decimal digits: idText(3) ends in 000000000003 and its tail is "03". Numbers
// must stay below 100, or two rows could share a tail.
std::string idText(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1")
        .arg(n, 12, 10, QLatin1Char('0'))
        .toStdString();
}

// The two-digit tails of the ids, in order.
template <class T>
QStringList tails(const QList<T>& records) {
    QStringList out;
    for (const T& r : records) {
        out.push_back(uuidLower(r.id).right(2));
    }
    return out;
}

using Fetch = std::function<QStringList(LocalDataService&)>;

// The lambda holds no service; it is handed one at each call. That lets a single map serve every
// test's own service while T is fixed here.
template <class T>
Fetch fetchTails() {
    return [](LocalDataService& service) { return tails(service.fetchAll<T>()); };
}

// Built at the first call and shared from then on. The keys must match the "type" strings of the
// data rows, because the tests look them up with at(), which throws for an unknown name.
const std::map<QString, Fetch>& fetches() {
    static const std::map<QString, Fetch> all{
        {"Activity", fetchTails<Activity>()},
        {"ActivityGroup", fetchTails<ActivityGroup>()},
        {"Contact", fetchTails<Contact>()},
        {"FocusSession", fetchTails<FocusSession>()},
        {"WorkLog", fetchTails<WorkLog>()},
        {"ActivityHistory", fetchTails<ActivityHistory>()},
        {"ContactChannel", fetchTails<ContactChannel>()},
        {"ContactNote", fetchTails<ContactNote>()},
    };
    return all;
}

// Three readable rows per table, stored in an order that is neither the core's nor the ids',
// and one row whose id is not a UUID. `key(n)` is the value the core orders row n by.
void seedEveryTable(const core::StorageHandle& db) {
    // These four ids stand in the child rows' reference columns only. No row with such an id is
    // written here, and they stay clear of 1 to 3 so they cannot be taken for a seeded row.
    const std::string activity = idText(90);
    const std::string contact = idText(91);
    const std::string user = idText(92);
    const std::string channel = idText(93);
    // Sorted by key the rows are 02 (100), the bad id (150), 03 (200), 01 (300), so most tables
    // expect 02, 03, 01. The bad row falls between two readable ones, so leaving it out must not
    // disturb its neighbours.
    const std::vector<std::pair<std::string, double>> rows{
        {idText(1), 300}, {kBadId, 150}, {idText(2), 100}, {idText(3), 200}};
    for (const auto& [id, key] : rows) {
        core::Activity a;
        a.id = id;
        a.title = "a";
        a.start_time = key;
        a.end_time = key + 10;
        QVERIFY(db.upsert_activity(a));

        core::ActivityGroup g;
        g.id = id;
        g.name = "g";
        g.sort_order = static_cast<std::int64_t>(key);
        QVERIFY(db.upsert_activity_group(g));

        core::FocusSession s;
        s.id = id;
        // Turning the key round keeps the common expected order for a table sorted latest first:
        // 02 gets 900, 03 gets 800 and 01 gets 700.
        s.started_at = 1000 - key;  // latest start first
        QVERIFY(db.upsert_focus_session(s));

        core::WorkLog w;
        w.id = id;
        w.activity_id = activity;
        w.created_at = 1000 - key;  // newest first
        QVERIFY(db.upsert_work_log(w));

        core::ActivityHistory h;
        h.id = id;
        h.activity_id = activity;
        h.user_id = user;
        h.field_name = "title";
        h.created_at = 1000 - key;  // newest first
        QVERIFY(db.upsert_activity_history(h));

        core::ContactNote n;
        n.id = id;
        n.contact_id = contact;
        n.user_id = user;
        n.content = "c";
        n.created_at = 1000 - key;  // pinned first, then newest
        // Row 01 is the oldest note (700) but the pinned one, so it leads; 02 (900) and 03 (800)
        // follow by age. The expected order is therefore 01, 02, 03.
        n.is_pinned = key == 300;
        QVERIFY(db.upsert_contact_note(n));

        core::ContactChannel l;
        l.id = id;
        l.contact_id = contact;
        l.channel_id = channel;
        l.external_id = "people/" + id;
        // Row 03 is the primary one and comes first. The others tie and fall back to their ids,
        // giving 03, 01, 02.
        l.is_primary = key == 200;  // primary first, then id
        QVERIFY(db.upsert_contact_channel(l));
    }
    // Ordered by last name, else first name.
    const std::vector<std::pair<std::string, std::pair<const char*, const char*>>> people{
        {idText(1), {"Zoe", "Young"}},
        {kBadId, {"Al", "Bell"}},
        {idText(2), {"Ann", "Adams"}},
        {idText(3), {"Mia", nullptr}}};
    // The names sort as Adams (02), Bell (the bad id), Mia (03), Young (01). Mia has no last name,
    // so her first name takes its place in the order.
    for (const auto& [id, name] : people) {
        core::Contact c;
        c.id = id;
        c.first_name = name.first;
        // Leaves last_name unset for a null pointer; building a string from null would be
        // undefined behaviour.
        if (name.second != nullptr) {
            c.last_name = name.second;
        }
        QVERIFY(db.upsert_contact(c));
    }
}

// Per table a live row (01), a tombstone (02) and, where the table has one, a row in its other
// state the data manager still shows: an archived contact, a completed activity (03).
void seedLiveAndTombstones(const core::StorageHandle& db) {
    const std::string contact = idText(91);
    const std::string user = idText(92);
    const std::string channel = idText(93);
    for (int n = 1; n <= 3; ++n) {
        const std::string id = idText(n);
        const bool tombstone = n == 2;

        core::Activity a;
        a.id = id;
        a.title = "a";
        a.start_time = 100.0 * n;
        a.end_time = a.start_time + 10;
        // Row 1 is pending, row 2 deleted and row 3 completed, so a fetch that hid either of the
        // last two would show up in the expected list.
        a.status = tombstone ? "deleted" : n == 3 ? "completed" : "pending";
        QVERIFY(db.upsert_activity(a));

        if (n < 3) {
            core::ActivityGroup g;
            g.id = id;
            g.name = "g";
            g.sort_order = n;
            g.status = tombstone ? "deleted" : "pending";
            QVERIFY(db.upsert_activity_group(g));

            core::ContactNote note;
            note.id = id;
            note.contact_id = contact;
            note.user_id = user;
            note.content = "c";
            note.created_at = 1000 - n;
            note.status = tombstone ? "deleted" : "active";
            QVERIFY(db.upsert_contact_note(note));

            core::ContactChannel link;
            link.id = id;
            link.contact_id = contact;
            link.channel_id = channel;
            link.external_id = "people/" + id;
            link.status = tombstone ? "deleted" : "active";
            QVERIFY(db.upsert_contact_channel(link));
        }

        core::Contact c;
        c.id = id;
        c.first_name = "p";
        c.last_name = std::string(1, static_cast<char>('a' + n));
        c.status = tombstone ? "deleted" : "active";
        // Contact 03 has the same "active" status as 01, so the archive flag alone could make a
        // fetch drop it.
        c.is_archived = n == 3;
        QVERIFY(db.upsert_contact(c));
    }
}

}  // namespace

class FetchAllTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;

  private slots:
    void initTestCase() { dir_.emplace(); }
    void everyTableInTheCoresOrder_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("order");
        // A required text column that a spoiled row makes unreadable.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        // The type name is both the data row's tag and the key looked up in fetches(). The table
        // and column name the same record's storage, for the spoiling step.
        const auto row = [](const char* type, QStringList order, const char* table,
                            const char* column) {
            QTest::newRow(type) << QString::fromLatin1(type) << order << QString::fromLatin1(table)
                                << QString::fromLatin1(column);
        };
        row("Activity", {"02", "03", "01"}, "activity", "title");
        row("ActivityGroup", {"02", "03", "01"}, "activity_group", "name");
        row("Contact", {"02", "03", "01"}, "contact", "status");
        row("FocusSession", {"02", "03", "01"}, "focus_session", "status");
        row("WorkLog", {"02", "03", "01"}, "work_log", "metadata");
        row("ActivityHistory", {"02", "03", "01"}, "activity_history", "field_name");
        row("ContactChannel", {"03", "01", "02"}, "contact_channel", "external_id");
        row("ContactNote", {"01", "02", "03"}, "contact_note", "content");
    }
    void everyTableInTheCoresOrder() {
        QFETCH(QString, type);
        QFETCH(QStringList, order);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QVERIFY(dir_->isValid());
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        o.timeZone = QTimeZone("UTC");
        LocalDataService service(o);
        const Fetch& fetch = fetches().at(type);

        // Empty with no database.
        testing::StoreLogCapture logs;
        QVERIFY(fetch(service).isEmpty());

        // A random user gets a database file of its own, so the eight data rows can share one
        // folder and still each start with empty tables.
        const QUuid user = QUuid::createUuid();
        service.connect(user);
        QVERIFY(service.isConnected());
        seedEveryTable(*service.core());
        QCOMPARE(fetch(service), order);
        // The capture began before the fetch without a database, so this shows that neither that
        // fetch nor the row with the bad id is reported as a failure.
        QVERIFY(logs.lines().filter(QStringLiteral("failed")).isEmpty());

        // A failing read is logged under the type's name and gives nothing.
        QString error;
        // The column is spoiled while the service stays connected, so the next fetch meets it
        // through the handle that is already open.
        QVERIFY2(testing::spoilColumn(service.databasePath(user), table, column, &error),
                 qPrintable(error));
        // Drops the lines of the connect and the earlier fetches; the count of one below is then
        // the failed fetch alone.
        logs.clear();
        QVERIFY(fetch(service).isEmpty());
        QCOMPARE(logs.lines().size(), qsizetype(1));
        const QString line =
            QStringLiteral("[LocalDataService] fetchAll(%1) failed: storage error: ").arg(type);
        QVERIFY2(logs.lines().front().startsWith(line), qPrintable(logs.lines().front()));
        service.disconnect();
    }

    // A reload gives the data manager what it shows: no tombstones, archived contacts kept, and
    // activities in every status.
    void whatTheDataManagerShows_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("Activity") << QStringLiteral("Activity") << QStringList{"01", "02", "03"};
        QTest::newRow("ActivityGroup") << QStringLiteral("ActivityGroup") << QStringList{"01"};
        QTest::newRow("Contact") << QStringLiteral("Contact") << QStringList{"01", "03"};
        QTest::newRow("ContactChannel") << QStringLiteral("ContactChannel") << QStringList{"01"};
        QTest::newRow("ContactNote") << QStringLiteral("ContactNote") << QStringList{"01"};
    }
    void whatTheDataManagerShows() {
        QFETCH(QString, type);
        QFETCH(QStringList, expected);
        // A folder of its own for each data row, removed when the test function returns.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir.path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir.path() + QStringLiteral("/resources")};
        o.timeZone = QTimeZone("UTC");
        LocalDataService service(o);
        service.connect(QUuid::createUuid());
        QVERIFY(service.isConnected());
        seedLiveAndTombstones(*service.core());
        // A QVERIFY that fails inside the seed function returns from that function only. Without
        // this check the test would go on to compare a half-filled database.
        if (QTest::currentTestFailed()) {
            return;
        }
        QStringList got = fetches().at(type)(service);
        // Order is the other test's concern; here only the set of rows counts.
        got.sort();
        QCOMPARE(got, expected);
        service.disconnect();
    }
};

QTEST_GUILESS_MAIN(FetchAllTest)
#include "local_data_service_fetch_all_test.moc"
