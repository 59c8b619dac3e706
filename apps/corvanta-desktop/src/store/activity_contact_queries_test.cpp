/*
 * Runs the activity, checklist, resource and contact-link queries of LocalDataService, and its
 * contact deletion, against a real database in a temporary folder. Test rows mostly go in through
 * the core storage handle, which takes values the app types cannot hold, such as ids that are no
 * UUID; the service then reads them back and the test compares order, content and log lines. QTest
 * calls init and cleanup around each test, so the service is connected when a test body starts.
 * Ids are built from small numbers, which lets an expected result be written as a list of
 * two-digit tails.
 */
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>
#include <optional>

#include "models/uuid_text.hpp"
#include "store/conversions/conversions.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

// Serves both as the service's clock and as the deletion time. It is a whole number that a double
// holds exactly, so timestamps can be compared for equality after storage.
constexpr double kNow = 1'800'000'000.0;
// These three ids link the rows written by seedChannel. Some tests use kChannel without seeding
// it, since a contact link can be stored without a channel row.
const std::string kSource = "50505050-0000-4000-8000-000000000001";
const std::string kConnection = "c0c0c0c0-0000-4000-8000-000000000001";
const std::string kChannel = "a0a0a0a0-0000-4000-8000-000000000001";
// A channel that has no row.
const std::string kGoneChannel = "a0a0a0a0-0000-4000-8000-0000000000ff";

// Pads n with zeros to twelve decimal digits, so idText(81) ends in 000000000081. Text order
// therefore equals number order, which the tie-breaks by id rely on. Keep n below 100, or two ids
// can share a tail.
std::string idText(int n) {
    return QStringLiteral("00000000-0000-4000-8000-%1")
        .arg(n, 12, 10, QLatin1Char('0'))
        .toStdString();
}

// Dereferences the parse result unconditionally, so it is meant only for text that is a valid
// UUID. Rows with a bad id are written as plain strings instead.
QUuid uuid(int n) {
    return *parseUuid(QString::fromStdString(idText(n)));
}

QUuid uuid(const std::string& text) {
    return *parseUuid(QString::fromStdString(text));
}

// The two-digit tails of the ids, in order.
template <class T>
QStringList tails(const QList<T>& records) {
    // Shows order and membership in one comparison: a missing, extra or misplaced record changes
    // the list.
    QStringList out;
    for (const T& r : records) {
        out.push_back(uuidLower(r.id).right(2));
    }
    return out;
}

// The same for core rows, whose id is plain text and is not parsed first.
template <class Row>
QStringList rowTails(const std::vector<Row>& rows) {
    QStringList out;
    for (const Row& r : rows) {
        out.push_back(QString::fromStdString(r.id).right(2));
    }
    return out;
}

// Type and status keep the struct's defaults; a test that needs others sets them on the returned
// row.
core::Activity activityRow(const std::string& id, double start, double end) {
    core::Activity a;
    a.id = id;
    a.title = "a";
    a.start_time = start;
    a.end_time = end;
    a.created_at = 1;
    a.updated_at = 2;
    return a;
}

// The type is free text here, so a test can store one that the app's enum does not know. The
// creation time is a parameter because resource lists are ordered by it.
core::ActivityResource resourceRow(const std::string& id, const std::string& activity,
                                   const std::string& type, std::optional<std::string> target,
                                   double createdAt) {
    core::ActivityResource r;
    r.id = id;
    r.activity_id = activity;
    r.resource_type = type;
    r.resource_id = std::move(target);
    r.title = "r";
    r.created_at = createdAt;
    r.updated_at = createdAt;
    return r;
}

// The title is derived from the position, so position 2 gives "step 2" and a record can be
// recognised by either.
core::ActivityItem itemRow(const std::string& id, const std::string& activity,
                           std::int64_t position) {
    core::ActivityItem i;
    i.id = id;
    i.activity_id = activity;
    i.title = "step " + std::to_string(position);
    i.position = position;
    i.created_at = 5;
    i.updated_at = 6;
    return i;
}

// The update time starts equal to the creation time, so a later change to kNow shows that the
// deletion touched the link.
core::ContactChannel linkRow(const std::string& id, const std::string& contact,
                             const std::string& channel, const std::string& status, bool primary,
                             double createdAt) {
    core::ContactChannel l;
    l.id = id;
    l.contact_id = contact;
    l.channel_id = channel;
    l.external_id = "people/" + id;
    l.status = status;
    l.is_primary = primary;
    l.created_at = createdAt;
    l.updated_at = createdAt;
    return l;
}

// Builds the app's type rather than a core row, for passing to replaceActivityItems. The fractions
// .25 and .5 are exact in binary, so the times survive a round trip unchanged.
ActivityItem appItem(int id, const QUuid& activity, const QString& title, qint64 position,
                     bool completed) {
    ActivityItem item;
    item.id = uuid(id);
    item.activityId = activity;
    item.title = title;
    item.position = position;
    item.isCompleted = completed;
    item.createdAt = Instant{100.25};
    item.updatedAt = Instant{200.5};
    return item;
}

}  // namespace

// The folder is shared by all tests, while the service is made anew for each of them.
class ActivityContactQueriesTest : public QObject {
    Q_OBJECT

    // Made by initTestCase rather than with the object: `-functions` and `-help` end the program
    // before any test, and the folder would be left behind.
    std::optional<QTemporaryDir> dir_;
    // Declared after the folder, so it is destroyed first if it still exists, and the folder is
    // not removed under a live service.
    std::unique_ptr<LocalDataService> service_;

    // Direct access to the core, past the service's own conversions. It needs a connected service,
    // so do not call it after disconnect.
    const core::StorageHandle& db() { return *service_->core(); }

    // Source, connection and one live channel, for provider links.
    void seedChannel() {
        // The order matters for the references: the connection names the source, and the channel
        // names both.
        core::Source source;
        source.id = kSource;
        source.name = "Mail";
        source.slug = "mail";
        QVERIFY(db().upsert_source(source).has_value());
        core::Connection connection;
        connection.id = kConnection;
        connection.user_id = idText(99);
        connection.source_id = kSource;
        connection.name = "Work";
        QVERIFY(db().upsert_connection(connection).has_value());
        core::Channel channel;
        channel.id = kChannel;
        channel.connection_id = kConnection;
        channel.source_id = kSource;
        channel.capability = "contacts";
        channel.name = "Contacts";
        channel.external_id = "contacts";
        QVERIFY(db().upsert_channel(channel).has_value());
    }

  private slots:
    void initTestCase() { dir_.emplace(); }
    // Every test (and every data row) gets a database of its own.
    void init() {
        // The folder is checked here because creating it can fail; a failure in init makes QTest
        // skip the test body.
        QVERIFY(dir_->isValid());
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        // A fixed clock and UTC keep results independent of the machine and the moment of the run.
        o.now = [] { return kNow; };
        o.timeZone = QTimeZone("UTC");
        service_ = std::make_unique<LocalDataService>(o);
        // The database path depends on the user id, so a fresh random id gives each test an empty
        // database although all share one data directory.
        service_->connect(QUuid::createUuid());
        QVERIFY(service_->isConnected());
    }
    // QTest also calls this after a failed test, so no service carries over into the next one.
    void cleanup() { service_.reset(); }

    void withoutADatabaseReadsAreEmptyAndWritesRefused() {
        // init has connected the service, so the missing database has to be brought about here.
        service_->disconnect();
        testing::StoreLogCapture logs;
        QVERIFY(service_->fetchActivities({Instant{0}, Instant{1e10}}).isEmpty());
        QVERIFY(service_->fetchActivityResources(uuid(1)).isEmpty());
        QVERIFY(service_->fetchActivityResourcesForMessages({uuid(1)}).isEmpty());
        QVERIFY(service_->fetchActivityResourcesForThread(uuid(1)).isEmpty());
        QVERIFY(service_->fetchActivityItems(uuid(1)).isEmpty());
        // An empty list is a valid request that clears a checklist when connected, so the refusal
        // here comes from the missing database and not from the argument.
        QVERIFY(!service_->replaceActivityItems(uuid(1), {}));
        QVERIFY(service_->fetchContactChannels(uuid(1)).isEmpty());
        const auto deleted = service_->deleteContacts({uuid(1)}, true, Instant{kNow});
        QVERIFY(!deleted.has_value());
        // The error is a variant. std::get throws if it holds the core's storage error instead, so
        // this also pins which kind is reported.
        QCOMPARE(std::get<ContactDeletionPersistenceError>(deleted.error()),
                 ContactDeletionPersistenceError::storageUnavailable);
        QCOMPARE(describe(deleted.error()),
                 QStringLiteral("Contact storage is unavailable. Your contacts were not deleted."));
        // Having no database is silent, unlike a read that fails in the core, which logs one line.
        QVERIFY(logs.lines().isEmpty());
    }

    // Pins both ends of the window as inclusive: an activity that only touches 1000 or 2000 is
    // still found.
    void activitiesOverlappingTheWindow() {
        // The window is [1000, 2000]; rows by (start, end), tails in the names.
        QVERIFY(db().upsert_activity(activityRow(idText(1), 500, 999)));    // ended before
        QVERIFY(db().upsert_activity(activityRow(idText(2), 500, 1000)));   // ends at the start
        QVERIFY(db().upsert_activity(activityRow(idText(3), 100, 3000)));   // spans the window
        QVERIFY(db().upsert_activity(activityRow(idText(4), 1500, 1600)));  // inside
        QVERIFY(db().upsert_activity(activityRow(idText(5), 2000, 2500)));  // starts at the end
        QVERIFY(db().upsert_activity(activityRow(idText(6), 2001, 2500)));  // starts after
        // Has no length and is marked deleted, to show that the query filters by neither type,
        // status nor duration.
        core::Activity reminder = activityRow(idText(7), 1500, 1500);
        reminder.type = "reminder";
        reminder.status = "deleted";
        QVERIFY(db().upsert_activity(reminder));
        // Lies inside the window and is accepted by the core, yet is absent from the result: the
        // service leaves out rows whose id is not a UUID.
        core::Activity unreadable = activityRow("not-a-uuid", 1500, 1600);
        QVERIFY(db().upsert_activity(unreadable));

        // The starts are 100 for 03, 500 for 02, 1500 for both 04 and 07, and 2000 for 05. The tie
        // at 1500 is settled by id.
        const QList<Activity> found = service_->fetchActivities({Instant{1000}, Instant{2000}});
        // By start, then id; every type and status.
        QCOMPARE(tails(found), (QStringList{"03", "02", "04", "07", "05"}));
        // Index 3 is row 07, the reminder.
        QCOMPARE(found[3].type, Activity::ActivityType::reminder);
        QCOMPARE(found[3].status, Activity::Status::deleted);
        // Index 1 is row 02, whose end equals the start of the window.
        QCOMPARE(found[1].startTime, Instant{500});
        QCOMPARE(found[1].endTime, Instant{1000});
    }

    // Looks up the same seven rows in three ways: by owning activity, by message target and by
    // thread target. The last two cross activities.
    void resourcesOfAnActivityAMessageSetAndAThread() {
        const std::string a = idText(1);
        const std::string b = idText(2);
        // The message and thread ids exist only as targets; no message or thread rows are written.
        const std::string m1 = idText(81);
        const std::string m2 = idText(82);
        const std::string t1 = idText(91);
        QVERIFY(db().upsert_activity(activityRow(a, 1, 2)));
        QVERIFY(db().upsert_activity(activityRow(b, 1, 2)));
        // Creation times run against the id order on purpose, so a list sorted by id would not
        // pass.
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(11), a, "message", m1, 30)));
        QVERIFY(
            db().upsert_activity_resource(resourceRow(idText(12), a, "meeting", "not-a-uuid", 10)));
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(13), a, "thread", t1, 20)));
        // Its creation time of 5 would put it first for activity a, so its absence below shows
        // that it was dropped.
        QVERIFY(db().upsert_activity_resource(resourceRow("bad-id", a, "link", std::nullopt, 5)));
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(16), b, "message", m2, 40)));
        // Points at m1, but as a conversation.
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(17), b, "thread", m1, 50)));
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(18), b, "thread", t1, 60)));

        // By creation time: 12 at 10, 13 at 20, 11 at 30.
        const QList<ActivityResource> ofA = service_->fetchActivityResources(uuid(a));
        QCOMPARE(tails(ofA), (QStringList{"12", "13", "11"}));
        // An unknown type reads as a link, a target that is no id as none.
        QCOMPARE(ofA[0].resourceType, ActivityResource::ResourceType::link);
        // The row is kept even though its target text cannot be parsed; only the target is lost.
        QCOMPARE(ofA[0].resourceId, std::optional<QUuid>());
        QCOMPARE(ofA[1].resourceType, ActivityResource::ResourceType::thread);
        QCOMPARE(ofA[1].resourceId, std::optional(uuid(t1)));

        // One row from each activity, 11 created at 30 and 16 at 40. Row 17 also names m1 but is a
        // thread, so the type is part of the match.
        QCOMPARE(tails(service_->fetchActivityResourcesForMessages({uuid(m1), uuid(m2)})),
                 (QStringList{"11", "16"}));
        QCOMPARE(tails(service_->fetchActivityResourcesForMessages({uuid(m2)})), QStringList{"16"});
        // No ids: nothing, not every message resource.
        QVERIFY(service_->fetchActivityResourcesForMessages({}).isEmpty());
        // Row 13 belongs to a and row 18 to b; row 17 is a thread as well but names another id.
        QCOMPARE(tails(service_->fetchActivityResourcesForThread(uuid(t1))),
                 (QStringList{"13", "18"}));
        // m2 is the target of a message resource only, so the type counts in this direction too.
        QVERIFY(service_->fetchActivityResourcesForThread(uuid(m2)).isEmpty());
    }

    // Pairs each enum value with the text stored for it. That text is in the database, so changing
    // it would affect rows already written.
    void resourceTypesRoundTrip_data() {
        QTest::addColumn<ActivityResource::ResourceType>("type");
        QTest::addColumn<QString>("text");
        QTest::newRow("message") << ActivityResource::ResourceType::message << "message";
        QTest::newRow("thread") << ActivityResource::ResourceType::thread << "thread";
        QTest::newRow("contact") << ActivityResource::ResourceType::contact << "contact";
        QTest::newRow("document") << ActivityResource::ResourceType::document << "document";
        QTest::newRow("link") << ActivityResource::ResourceType::link << "link";
    }
    // Goes from app record to core row to database and back, first with every optional field set
    // and then with none.
    void resourceTypesRoundTrip() {
        QFETCH(ActivityResource::ResourceType, type);
        QFETCH(QString, text);
        QVERIFY(db().upsert_activity(activityRow(idText(1), 1, 2)));
        ActivityResource resource;
        // Given in upper case, while the row is expected in lower case. QUuid keeps the value and
        // not the spelling, so the conversion decides the case, and ids compared as text need one
        // form.
        resource.id = uuid(QStringLiteral("ABCDEF01-0000-4000-8000-000000000011").toStdString());
        resource.activityId = uuid(1);
        resource.resourceType = type;
        resource.resourceId = uuid(70);
        // The dash is outside ASCII, so the title also tests the text encoding in both directions.
        resource.title = QStringLiteral("Quarterly report \u2014 draft");
        resource.url = QStringLiteral("https://example.org/r");
        resource.metadata = QStringLiteral(R"({"size":3})");
        resource.createdAt = Instant{1700000000.125};
        resource.updatedAt = Instant{1700000001.5};

        const core::ActivityResource row = Conversions::coreActivityResource(resource);
        QCOMPARE(QString::fromStdString(row.resource_type), text);
        QCOMPARE(row.id, std::string("abcdef01-0000-4000-8000-000000000011"));
        QCOMPARE(row.resource_id, std::optional(idText(70)));
        QVERIFY(db().upsert_activity_resource(row));
        // Compares the whole record, so a field lost on the way there or back shows up here.
        QCOMPARE(service_->fetchActivityResources(uuid(1)), QList<ActivityResource>{resource});

        // Without the optional fields.
        resource.resourceId.reset();
        resource.url.reset();
        resource.metadata.reset();
        // Absent values must stay absent in the row and not turn into empty strings.
        const core::ActivityResource bare = Conversions::coreActivityResource(resource);
        QVERIFY(!bare.resource_id && !bare.url && !bare.metadata);
        // The id is the same, so this overwrites the first row: the list still has one record, and
        // the old optional values are gone.
        QVERIFY(db().upsert_activity_resource(bare));
        QCOMPARE(service_->fetchActivityResources(uuid(1)), QList<ActivityResource>{resource});
    }

    // Covers the order of a checklist, its replacement, a refused replacement and clearing, with a
    // second activity present to show that it is left alone.
    void checklistReadsAndReplaces() {
        const QUuid a = uuid(1);
        const QUuid b = uuid(2);
        QVERIFY(db().upsert_activity(activityRow(idText(1), 1, 2)));
        QVERIFY(db().upsert_activity(activityRow(idText(2), 1, 2)));
        // Written in reverse id order with positions 2, 1 and 1. The read sorts by position and
        // then id, giving 11, 12, 13.
        QVERIFY(db().upsert_activity_item(itemRow(idText(13), idText(1), 2)));
        QVERIFY(db().upsert_activity_item(itemRow(idText(12), idText(1), 1)));
        QVERIFY(db().upsert_activity_item(itemRow(idText(11), idText(1), 1)));
        // Position 0 would put this first, but its id is not a UUID, so it is left out of the
        // list.
        QVERIFY(db().upsert_activity_item(itemRow("bad-id", idText(1), 0)));
        QVERIFY(db().upsert_activity_item(itemRow(idText(21), idText(2), 0)));
        const QList<ActivityItem> before = service_->fetchActivityItems(a);
        QCOMPARE(tails(before), (QStringList{"11", "12", "13"}));
        QCOMPARE(before[2].title, QStringLiteral("step 2"));

        // The whole checklist is swapped; order by position, not by the given order.
        const QList<ActivityItem> fresh{appItem(31, a, "Call back", 2, false),
                                        appItem(32, a, "Write up", 1, true)};
        // Also covers the successful replacement that follows. The later check expects exactly one
        // line in total, so success must log nothing.
        testing::StoreLogCapture logs;
        QVERIFY(service_->replaceActivityItems(a, fresh));
        // fresh[1] has position 1 and fresh[0] position 2, so they come back swapped. The
        // comparison is of whole items, including the completed flag and both times.
        QCOMPARE(service_->fetchActivityItems(a), (QList<ActivityItem>{fresh[1], fresh[0]}));
        QCOMPARE(tails(service_->fetchActivityItems(b)), QStringList{"21"});

        // An item of another activity refuses the whole replacement.
        QVERIFY(!service_->replaceActivityItems(
            a, {appItem(41, a, "kept?", 0, false), appItem(42, b, "stray", 1, false)}));
        // The refusal comes from the core as an error; the service logs it and answers false.
        QCOMPARE(logs.lines(),
                 QStringList{"[LocalDataService] replaceActivityItems failed: storage error: "
                             "invalid data: replacement checklist contains an item for another "
                             "activity"});
        // Item 41 was valid by itself but is not stored either, and the previous items are still
        // there.
        QCOMPARE(service_->fetchActivityItems(a), (QList<ActivityItem>{fresh[1], fresh[0]}));
        QCOMPARE(tails(service_->fetchActivityItems(b)), QStringList{"21"});

        // An empty list clears it.
        QVERIFY(service_->replaceActivityItems(a, {}));
        QVERIFY(service_->fetchActivityItems(a).isEmpty());
    }

    // Expects active links of one contact only, the primary one first and the rest by creation
    // time. No contact or channel rows are written, since the links can be read without them.
    void contactChannelsActiveOnlyPrimaryThenOldest() {
        const std::string c = idText(1);
        const std::string other = idText(2);
        QVERIFY(db().upsert_contact_channel(linkRow(idText(11), c, kChannel, "active", false, 30)));
        QVERIFY(db().upsert_contact_channel(linkRow(idText(12), c, kChannel, "active", true, 50)));
        // The metadata is valid JSON but an array. The link must still be returned, only without
        // metadata.
        core::ContactChannel notObject = linkRow(idText(13), c, kChannel, "active", false, 10);
        notObject.metadata = "[1,2]";
        QVERIFY(db().upsert_contact_channel(notObject));
        core::ContactChannel withMetadata = linkRow(idText(16), c, kChannel, "active", false, 10);
        withMetadata.metadata = R"({"label":"work"})";
        withMetadata.last_synced_at = 77;
        QVERIFY(db().upsert_contact_channel(withMetadata));
        // This and the pending link have creation time 1, so they would come right after the
        // primary link if status were not filtered.
        QVERIFY(db().upsert_contact_channel(linkRow(idText(14), c, kChannel, "deleted", false, 1)));
        QVERIFY(db().upsert_contact_channel(linkRow(idText(15), c, kChannel, "pending", false, 1)));
        QVERIFY(
            db().upsert_contact_channel(linkRow(idText(17), other, kChannel, "active", true, 1)));
        QVERIFY(db().upsert_contact_channel(linkRow("bad-id", c, kChannel, "active", false, 1)));

        // Link 12 leads as primary although it is the newest at 50; then come 13 and 16 at 10, and
        // 11 at 30.
        const QList<ContactChannel> links = service_->fetchContactChannels(uuid(c));
        // Equal in both keys (13 and 16): the core's order, by id.
        QCOMPARE(tails(links), (QStringList{"12", "13", "16", "11"}));
        QVERIFY(links[0].isPrimary);
        QVERIFY(!links[1].metadata.has_value());
        QCOMPARE(links[1].lastSyncedAt, std::optional<Instant>());
        QVERIFY(links[2].metadata.has_value());
        QCOMPARE(links[2].metadata->value(QStringLiteral("label")).value().toString(),
                 QStringLiteral("work"));
        QCOMPARE(links[2].lastSyncedAt, std::optional(Instant{77}));
        QCOMPARE(links[2].externalId,
                 QStringLiteral("people/") + QString::fromStdString(idText(16)));
        QCOMPARE(links[2].status, QStringLiteral("active"));
        QCOMPARE(links[2].contactId, uuid(c));
        QCOMPARE(links[2].channelId, uuid(kChannel));
    }

    // Each row names the contacts to delete, whether to queue provider deletes, how many are
    // expected in the queue, and the error text, which is empty for success.
    void deletingContacts_data() {
        QTest::addColumn<QList<int>>("contacts");
        QTest::addColumn<bool>("enqueue");
        QTest::addColumn<qsizetype>("queued");
        QTest::addColumn<QString>("failure");
        // Contact 1 has a link on the live channel, 2 none, 3 only a deleted link, 4 a live link
        // whose channel has no row.
        QTest::newRow("without provider deletes")
            << QList<int>{1, 2} << false << qsizetype(0) << QString();
        // Three contacts but one queued action: contact 2 has no link, and the link of contact 3
        // is already deleted.
        QTest::newRow("one provider delete per live link")
            << QList<int>{1, 2, 3} << true << qsizetype(1) << QString();
        QTest::newRow("local contacts queue nothing")
            << QList<int>{2, 3} << true << qsizetype(0) << QString();
        // The same contacts as in the failing row below; only the flag differs, so the channel
        // matters only when provider deletes are wanted.
        QTest::newRow("a link without channel is not looked at without provider deletes")
            << QList<int>{1, 4} << false << qsizetype(0) << QString();
        // Contact 1 alone would queue one action, yet the expected count is 0, because the failure
        // on contact 4 undoes the whole call.
        QTest::newRow("a link without channel fails the whole deletion")
            << QList<int>{1, 4} << true << qsizetype(0)
            << QStringLiteral(
                   "storage error: invalid data: contact %1 has an active provider "
                   "link without a channel")
                   .arg(QString::fromStdString(idText(4)));
    }
    // Sets up the same four contacts for every data row, so the ones not named also serve as a
    // check that nothing else is deleted.
    void deletingContacts() {
        QFETCH(QList<int>, contacts);
        QFETCH(bool, enqueue);
        QFETCH(qsizetype, queued);
        QFETCH(QString, failure);
        seedChannel();
        for (int n : {1, 2, 3, 4}) {
            core::Contact contact;
            contact.id = idText(n);
            contact.first_name = "P" + std::to_string(n);
            QVERIFY(db().upsert_contact(contact));
            core::ContactNote note;
            // Notes get the ids 21 to 24, clear of the contacts at 1 to 4 and the links at 11, 13
            // and 14.
            note.id = idText(20 + n);
            note.contact_id = idText(n);
            note.user_id = idText(99);
            note.content = "met";
            QVERIFY(db().upsert_contact_note(note));
        }
        QVERIFY(db().upsert_contact_channel(
            linkRow(idText(11), idText(1), kChannel, "active", true, 1)));
        QVERIFY(db().upsert_contact_channel(
            linkRow(idText(13), idText(3), kChannel, "deleted", false, 1)));
        QVERIFY(db().upsert_contact_channel(
            linkRow(idText(14), idText(4), kGoneChannel, "active", false, 1)));
        // Taken before the call, so the failure branch can compare every link and note in full.
        const auto linksBefore = *db().list_contact_channels({});
        const auto notesBefore = *db().list_contact_notes({});

        QList<QUuid> ids;
        for (int n : contacts) {
            ids.push_back(uuid(n));
        }
        testing::StoreLogCapture logs;
        const auto result = service_->deleteContacts(ids, enqueue, Instant{kNow});
        // Holds for the failing row too: deleteContacts hands its error to the caller and does not
        // log it.
        QVERIFY(logs.lines().isEmpty());
        const auto contactsLeft = *db().list_contacts({});
        const auto actions = *db().list_action_queue({});

        if (!failure.isEmpty()) {
            QVERIFY(!result.has_value());
            // The other kind of error from the one for a missing database: here the core itself
            // refused.
            QVERIFY(std::holds_alternative<core::CoreStorageError>(result.error()));
            QCOMPARE(describe(result.error()), failure);
            // Nothing of it stays.
            QCOMPARE(rowTails(contactsLeft), (QStringList{"01", "02", "03", "04"}));
            QCOMPARE(*db().list_contact_channels({}), linksBefore);
            QCOMPARE(*db().list_contact_notes({}), notesBefore);
            QVERIFY(actions.empty());
            return;
        }
        QVERIFY2(result.has_value(), qPrintable(describe(result.error())));
        // On success the value is the number of provider deletes queued, not of contacts deleted:
        // deleting 1, 2 and 3 gives 1.
        QCOMPARE(*result, queued);
        QStringList expectedLeft;
        for (int n : {1, 2, 3, 4}) {
            if (!contacts.contains(n)) {
                expectedLeft.push_back(QStringLiteral("0%1").arg(n));
            }
        }
        QCOMPARE(rowTails(contactsLeft), expectedLeft);
        // The deleted contacts' links and notes are marked deleted at `now`.
        const auto linksAfter = *db().list_contact_channels({});
        for (const auto& link : linksAfter) {
            // Turns the id back into the test's number: a tail of "03" becomes 3.
            const int owner = uuidLower(uuid(link.contact_id)).right(2).toInt();
            if (contacts.contains(owner)) {
                QCOMPARE(link.status, std::string("deleted"));
                // The link of contact 3 was deleted before the call, so the test does not require
                // a new update time for it.
                if (owner != 3) {
                    QCOMPARE(link.updated_at, kNow);
                }
            }
        }
        const auto notesAfter = *db().list_contact_notes({});
        for (const auto& note : notesAfter) {
            const int owner = uuidLower(uuid(note.contact_id)).right(2).toInt();
            // Compares two booleans, so it also fails if the note of a contact that was kept is
            // marked deleted.
            QCOMPARE(note.status == "deleted", contacts.contains(owner));
        }
        QCOMPARE(qsizetype(actions.size()), queued);
        // Contact 1 is the only one with a live link on an existing channel, so any queued action
        // must be for it. With nothing queued the loop does not run.
        for (const auto& action : actions) {
            QCOMPARE(action.action_type, std::string("delete_contact"));
            QCOMPARE(action.entity_id, std::optional(idText(1)));
            QCOMPARE(action.channel_id, std::optional(kChannel));
            QCOMPARE(action.created_at, kNow);
        }
    }

    // A failed core read gives the empty answer after its line.
    void failedReadsLogTheirOperation_data() {
        // The table and column say what to spoil; the line is the start of the expected log
        // message and also selects the read to run.
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("line");
        QTest::newRow("activities") << "activity"
                                    << "title"
                                    << "[LocalDataService] fetchActivities(in:) failed: ";
        QTest::newRow("resources of an activity")
            << "activity_resource"
            << "title"
            << "[LocalDataService] fetchActivityResources failed: ";
        // The logged operation name differs from the C++ method,
        // fetchActivityResourcesForMessages. The test looks reads up by the logged name.
        QTest::newRow("resources of messages")
            << "activity_resource"
            << "title"
            << "[LocalDataService] fetchActivityResources(forMessageIds) failed: ";
        QTest::newRow("resources of a thread")
            << "activity_resource"
            << "title"
            << "[LocalDataService] fetchActivityResources(forThreadId) failed: ";
        QTest::newRow("checklist") << "activity_item"
                                   << "title"
                                   << "[LocalDataService] fetchActivityItems failed: ";
        QTest::newRow("contact links") << "contact_channel"
                                       << "external_id"
                                       << "[LocalDataService] fetchContactChannels failed: ";
    }
    // Runs one read twice, before and after spoiling a column it needs, and expects rows first,
    // then an empty answer with a single log line.
    void failedReadsLogTheirOperation() {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, line);
        const std::string a = idText(1);
        const std::string m = idText(81);
        const std::string c = idText(5);
        // Seeds a row for all six reads, whichever one is selected. Both resources point at m, one
        // as message and one as thread, so both target lookups find something.
        QVERIFY(db().upsert_activity(activityRow(a, 1, 2)));
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(11), a, "message", m, 1)));
        QVERIFY(db().upsert_activity_resource(resourceRow(idText(12), a, "thread", m, 1)));
        QVERIFY(db().upsert_activity_item(itemRow(idText(13), a, 0)));
        QVERIFY(db().upsert_contact_channel(linkRow(idText(14), c, kChannel, "active", true, 1)));

        // The reads return different list types, so each is reduced to its size to fit one
        // signature. The lambdas hold references to the locals above and must not outlive this
        // function.
        const std::map<QString, std::function<qsizetype()>> reads{
            {"fetchActivities(in:)",
             [&] {
                 return service_->fetchActivities({Instant{0}, Instant{10}}).size();
             }},
            {"fetchActivityResources",
             [&] { return service_->fetchActivityResources(uuid(a)).size(); }},
            {"fetchActivityResources(forMessageIds)",
             [&] { return service_->fetchActivityResourcesForMessages({uuid(m)}).size(); }},
            {"fetchActivityResources(forThreadId)",
             [&] { return service_->fetchActivityResourcesForThread(uuid(m)).size(); }},
            {"fetchActivityItems", [&] { return service_->fetchActivityItems(uuid(a)).size(); }},
            {"fetchContactChannels",
             [&] { return service_->fetchContactChannels(uuid(c)).size(); }},
        };
        // Cuts the service prefix from the front and the nine characters of " failed: " from the
        // end, so the checklist row gives "fetchActivityItems". A name missing from the map makes
        // at() throw.
        const QString operation = line.mid(QStringLiteral("[LocalDataService] ").size()).chopped(9);
        const auto& read = reads.at(operation);
        // Without this, the zero expected later could simply mean that there was no data.
        QVERIFY(read() > 0);

        QString error;
        // Changes the database of the connected user while the service stays open, so the next
        // read meets the damage.
        QVERIFY2(testing::spoilColumn(service_->databasePath(*service_->currentUserId()), table,
                                      column, &error),
                 qPrintable(error));
        testing::StoreLogCapture logs;
        QCOMPARE(read(), qsizetype(0));
        QCOMPARE(logs.lines().size(), qsizetype(1));
        // Only the start is compared; the core's own wording after "storage error: " is left open.
        QVERIFY2(logs.lines().front().startsWith(line + QStringLiteral("storage error: ")),
                 qPrintable(logs.lines().front()));
    }
};

// Runs the tests with QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(ActivityContactQueriesTest)
#include "activity_contact_queries_test.moc"
