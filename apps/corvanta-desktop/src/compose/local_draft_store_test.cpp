/*
 * Tests the draft store against a seeded account, with a fixed clock, a settings file of its own
 * and captured log lines. Each test starts with no account connected and calls start() when it
 * needs one. Saves go through the store's public calls and are awaited; results are read back as
 * message rows, as the raw JSON in a row's data, and as the bytes left under the legacy settings
 * key. The cases cover the row's content, saving while the queue is busy, the preview cut, refused
 * saves and the legacy migration.
 */
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "compose/local_draft_store.hpp"
#include "compose/persisted_draft.hpp"
#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

const QUuid kOtherUser = *parseUuid(QStringLiteral("7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));
// The letters in the id make case visible: the row key must show a1a1a1a1, the JSON id and the log
// line A1A1A1A1.
const QUuid kDraftA = *parseUuid(QStringLiteral("a1a1a1a1-0000-4000-8000-000000000001"));
const QUuid kDraftB = *parseUuid(QStringLiteral("b2b2b2b2-0000-4000-8000-000000000002"));
// Must not be among the channels seedAccount stores; the refused save and the retained legacy
// drafts depend on that.
const QUuid kUnknownChannel = *parseUuid(QStringLiteral("c3c3c3c3-0000-4000-8000-000000000003"));
constexpr double kDraftStoreNow = 1'800'000'000.0;

// Several values here probe one rule each of what a saved draft keeps, and savedRowHoldsTheDraft
// checks them one by one. Changing a value here can empty a check there of its meaning.
MessageDraft draftFor(const QUuid& channel, const QString& subject, const QString& body) {
    MessageDraft d;
    d.channelId = channel;
    d.recipients = {QStringLiteral("ann@example.com")};
    d.ccRecipients = {QStringLiteral("Bo <bo@example.com>")};
    d.subject = subject;
    d.body = body;
    d.metadata.insert(QStringLiteral("threadId"), AnyCodable(QJsonValue(QStringLiteral("t-1"))));
    // A number on purpose: only text is taken from the metadata, so the JSON must have no
    // inReplyTo.
    d.metadata.insert(QStringLiteral("inReplyTo"), AnyCodable(QJsonValue(42)));
    d.metadata.insert(QStringLiteral("references"),
                      AnyCodable(QJsonValue(QStringLiteral("<a@x> <b@x>"))));
    d.metadata.insert(QStringLiteral("other"), AnyCodable(QJsonValue(QStringLiteral("dropped"))));
    MessageAttachment a;
    // The space in the name must be stored as %20.
    a.url = QUrl::fromLocalFile(QStringLiteral("/tmp/report one.pdf"));
    d.attachments = {a};
    // Set so that the test can show it is not carried into the stored JSON.
    d.scheduledFor = Instant{kDraftStoreNow + 60};
    return d;
}

// Leaves the recipient lists, attachments and threading values unset, so its JSON has empty arrays
// and no threading keys.
PersistedDraft legacyDraft(const QUuid& id, const QUuid& channel, const QString& subject) {
    PersistedDraft d;
    d.id = id;
    d.channelId = channel;
    d.channelName = QStringLiteral("old name");
    d.subject = subject;
    d.body = QStringLiteral("kept as stored");
    // The half second checks that fractions survive the JSON, and .5 is exact in binary, so the
    // test can compare for equality.
    d.updatedAt = Instant::fromSecondsSince2001(700'000'000.5);
    return d;
}

}  // namespace

// The fixture supplies the account, its data manager and the temporary directory. init() makes a
// new store for each test, so no rows, log lines or settings are meant to pass from one test to
// the next.
class LocalDraftStoreTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<LocalDraftStore> store_;
    // May be appended to from the database queue's thread; tests read it only after an awaited
    // save or a runSync block, when the lines are in.
    QStringList logs_;

    QString settingsFile() const { return dir_->filePath(QStringLiteral("settings.ini")); }

    // Seeds before connecting. A QVERIFY that fails in here returns from start() only: the failure
    // is recorded, but the calling test runs on.
    void start() {
        account_->seed(&seedAccount);
        startAccount();
        QVERIFY(account_->dm->accountFence().isSet());
    }

    // Reads in a block of the database queue, so the service isn't used from the test's thread
    // while a write is running.
    QList<Message> drafts() {
        return account_->dm->dbQueue().runSync([this] {
            MessagesQueryScope scope;
            scope.status = QStringLiteral("draft");
            return account_->service->fetchMessages(scope);
        });
    }

    // The stored `data` of a row, read through the core.
    QString storedData(const QUuid& id) {
        // Stays empty when the row is missing or has no data, so a contains() check on the result
        // fails instead of crashing.
        QString data;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto row = db.get_message(uuidLower(id).toStdString()); row && row->data) {
                data = QString::fromStdString(*row->data);
            }
        });
        return data;
    }

    // The local QSettings flushes when it goes out of scope, before the store opens its own one on
    // the same file.
    void setLegacy(const QByteArray& value) {
        QSettings s(settingsFile(), QSettings::IniFormat);
        s.setValue(QLatin1String(LocalDraftStore::kLegacyDraftsKey), value);
    }
    // Keeps an absent key (nullopt) apart from a key with an empty value, since the migration
    // removes the key when nothing is retained.
    std::optional<QByteArray> legacy() const {
        QSettings s(settingsFile(), QSettings::IniFormat);
        const QString key = QLatin1String(LocalDraftStore::kLegacyDraftsKey);
        return s.contains(key) ? std::optional(s.value(key).toByteArray()) : std::nullopt;
    }
    // A save, awaited.
    bool saved(const MessageDraft& draft, const QString& channelName, const QUuid& id) {
        return awaited(store_->save(draft, channelName, id));
    }
    // migrateLegacyDrafts works on the open rows directly and has to be called from inside a queue
    // block.
    void migrateInBlock() {
        account_->dm->dbQueue().runSync([this] { store_->migrateLegacyDrafts(); });
    }

  private slots:
    void init() {
        // Comes first because the store keeps a reference to the account's data manager.
        openAccount();
        logs_.clear();
        LocalDraftStore::Options options;
        options.settingsFile = settingsFile();
        options.now = [] { return Instant{kDraftStoreNow}; };
        options.log = [this](const QString& line) { logs_.append(line); };
        store_ = std::make_unique<LocalDraftStore>(*account_->dm, options);
    }
    void cleanup() {
        // The store goes before the account, since it refers to the account's data manager.
        store_.reset();
        closeAccount();
    }

    // The row of a save: every field of the table, the JSON form of the draft, and the
    // threading values only where the metadata holds text.
    void savedRowHoldsTheDraft() {
        start();
        QVERIFY(saved(draftFor(idOf(kChannelA), QStringLiteral("Plan"), QStringLiteral("Body")),
                      QStringLiteral("Work mail"), kDraftA));
        const QList<Message> rows = drafts();
        QCOMPARE(rows.size(), 1);
        const Message& m = rows.front();
        QCOMPARE(m.id, kDraftA);
        QCOMPARE(m.key,
                 std::optional(QStringLiteral("local-draft:a1a1a1a1-0000-4000-8000-000000000001")));
        QCOMPARE(m.channelId, std::optional(idOf(kChannelA)));
        QCOMPARE(m.threadId, std::optional(QStringLiteral("t-1")));
        QCOMPARE(m.title, QStringLiteral("Plan"));
        QCOMPARE(m.preview, QStringLiteral("Body"));
        QVERIFY(m.isRead);
        QCOMPARE(m.status, Message::Status::draft);
        // The row's time is the draft's updatedAt, which the save took from the fixed clock.
        QCOMPARE(m.timestamp.secondsSince1970, kDraftStoreNow);

        const QJsonObject json = QJsonDocument::fromJson(storedData(kDraftA).toUtf8()).object();
        QCOMPARE(json.value(QStringLiteral("id")).toString(),
                 QStringLiteral("A1A1A1A1-0000-4000-8000-000000000001"));
        QCOMPARE(json.value(QStringLiteral("channelId")).toString(), uuidUpper(idOf(kChannelA)));
        QCOMPARE(json.value(QStringLiteral("channelName")).toString(), QStringLiteral("Work mail"));
        // The JSON counts seconds from 2001 while the row counts from 1970, hence the subtraction.
        QCOMPARE(json.value(QStringLiteral("updatedAt")).toDouble(),
                 kDraftStoreNow - Instant::kSeconds1970To2001);
        QCOMPARE(json.value(QStringLiteral("attachmentURLs")).toArray().at(0).toString(),
                 QStringLiteral("file:///tmp/report%20one.pdf"));
        QVERIFY(!json.contains(QStringLiteral("inReplyTo")));  // not text in the metadata
        QCOMPARE(json.value(QStringLiteral("references")).toString(),
                 QStringLiteral("<a@x> <b@x>"));
        QVERIFY(!json.contains(QStringLiteral("other")));
        QVERIFY(!json.contains(QStringLiteral("scheduledFor")));
        // Reads the JSON back through the strict parser, which shows that a saved row holds every
        // key the parser requires.
        const auto back = persistedDraftFromJson(json);
        QVERIFY(back.has_value());
        QCOMPARE(back->ccRecipients, QStringList{QStringLiteral("Bo <bo@example.com>")});
    }

    // A save while the database queue is held (an open, a long write) returns at once: the
    // write is queued and holds what it needs, so the store may go before it runs.
    void saveDoesNotWaitForTheQueue() {
        start();
        constexpr int kHeldMs = 3000;
        QFuture<bool> written;
        {
            TimedQueueHold hold(*account_->dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            written = store_->save(
                draftFor(idOf(kChannelA), QStringLiteral("Plan"), QStringLiteral("Body")),
                QStringLiteral("Work mail"), kDraftA);
            // A save that waited for the queue would take about 3000 ms; the limit of 1000 ms
            // leaves room for a slow machine without hiding such a wait.
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            QVERIFY(!written.isFinished());
            // Destroys the store while its write is still queued. The block and its continuation
            // hold their own copies of the options and the draft, so the save must still succeed.
            store_.reset();
        }
        QVERIFY(awaited(written));
        QCOMPARE(drafts().size(), 1);
        QCOMPARE(drafts().front().title, QStringLiteral("Plan"));
    }

    // Saving under one id twice leaves one row with the second draft; another id adds a row.
    // The preview keeps 500 user-perceived characters of a longer body, the data all of it.
    void sameIdUpdatesAndPreviewIsCut() {
        start();
        const QString e = QStringLiteral("e\u0301");  // one character, two code units
        // 501 characters are 1002 code units here. A cut after 500 code units would keep only 250
        // characters, so this text tells the two ways of counting apart.
        const QString body501 = e.repeated(501);
        QVERIFY(saved(draftFor(idOf(kChannelA), QStringLiteral("one"), QStringLiteral("x")),
                      QStringLiteral("n"), kDraftA));
        QVERIFY(saved(draftFor(idOf(kChannelA), QStringLiteral("two"), body501),
                      QStringLiteral("n"), kDraftA));
        // Exactly at the limit: all 500 characters must stay in the preview.
        QVERIFY(saved(draftFor(idOf(kChannelA), QStringLiteral("three"), e.repeated(500)),
                      QStringLiteral("n"), kDraftB));
        QList<Message> rows = drafts();
        QCOMPARE(rows.size(), 2);
        // Sorts by title in descending order, so "two" comes before "three" whatever order the
        // query returned.
        std::sort(rows.begin(), rows.end(),
                  [](const Message& a, const Message& b) { return a.title > b.title; });
        QCOMPARE(rows[0].title, QStringLiteral("two"));
        QCOMPARE(rows[0].preview, e.repeated(500));
        // Works as a plain text search because QJsonDocument writes the accent as UTF-8, not as an
        // escape sequence.
        QVERIFY(storedData(kDraftA).contains(body501));
        QCOMPARE(rows[1].preview, e.repeated(500));
    }

    // Nothing is written, and the save says so, when no account is open, when the draft's
    // channel is not stored in the open account, or when another account was opened between
    // the call and the write (the draft must not land in that account's database).
    void refusedWrites() {
        // start() has not run yet, so no account is connected. The channel is one the seed would
        // hold, which leaves the missing account as the reason for the refusal.
        QVERIFY(!saved(draftFor(idOf(kChannelA), QStringLiteral("s"), QStringLiteral("b")),
                       QStringLiteral("n"), kDraftA));
        QCOMPARE(
            logs_,
            QStringList{QStringLiteral(
                "[LocalDraftStore] Failed to persist draft A1A1A1A1-0000-4000-8000-000000000001")});

        start();
        logs_.clear();
        QVERIFY(!saved(draftFor(kUnknownChannel, QStringLiteral("s"), QStringLiteral("b")),
                       QStringLiteral("n"), kDraftA));
        QCOMPARE(drafts().size(), 0);
        // Only the store's own failure line: the channel check stops the save before the upsert,
        // which would have logged a line of its own.
        QCOMPARE(logs_.size(), 1);

        // The other account's database holds the same channel, so only the generation check
        // can tell the two opens apart.
        LocalDataService other(account_->options());
        // Uses a second service to fill the other user's database, and disconnects it before the
        // account's own service opens that database.
        other.connect(kOtherUser);
        QVERIFY(other.core() != nullptr);
        seedAccount(*other.core());
        other.disconnect();
        // run() does not wait, unlike runSync() further down. The save below thus still takes the
        // fence of the first user's open, while its write is queued behind the switch to the other
        // user.
        account_->dm->dbQueue().run([this] { account_->service->connect(kOtherUser); });
        QVERIFY(!saved(draftFor(idOf(kChannelA), QStringLiteral("s"), QStringLiteral("b")),
                       QStringLiteral("n"), kDraftB));
        QCOMPARE(drafts().size(), 0);  // the other account, now open, got nothing
        // Goes back to the first account to show that the refused draft did not land there either.
        account_->dm->dbQueue().runSync([this] { account_->service->connect(kUser); });
        QCOMPARE(drafts().size(), 0);
    }

    // The legacy key: absent does nothing; an empty array is removed; unreadable stays and is
    // logged on every try; drafts of channels this account lacks stay, in order, until an
    // account holding them is open; a null optional reads as absent.
    void legacyMigration() {
        start();
        migrateInBlock();
        // With no key in the settings the migration returns before it logs anything, so an
        // ordinary open stays quiet.
        QVERIFY(logs_.isEmpty());

        setLegacy("[]");
        migrateInBlock();
        QVERIFY(!legacy().has_value());
        QCOMPARE(logs_.last(),
                 QStringLiteral(
                     "[LocalDraftStore] Migrated 0 legacy drafts to this account; retained 0"));

        QJsonObject broken = toJson(legacyDraft(kDraftA, idOf(kChannelA), QStringLiteral("x")));
        // updatedAt is required, so without it the one element, and with it the whole array, can't
        // be decoded.
        broken.remove(QStringLiteral("updatedAt"));
        const QByteArray brokenBytes =
            QJsonDocument(QJsonArray{broken}).toJson(QJsonDocument::Compact);
        setLegacy(brokenBytes);
        logs_.clear();
        migrateInBlock();
        // The save runs the migration too and meets the same unreadable key; that must not keep
        // the new draft from being written.
        QVERIFY(saved(draftFor(idOf(kChannelA), QStringLiteral("s"), QStringLiteral("b")),
                      QStringLiteral("n"), kDraftB));
        // One line from migrateInBlock and one from the migration inside the save; the successful
        // save adds none.
        QCOMPARE(logs_.size(), 2);
        QVERIFY(logs_.at(0).startsWith(
            QStringLiteral("[LocalDraftStore] Could not decode legacy drafts: ")));
        QCOMPARE(logs_.at(1), logs_.at(0));
        // Compared byte for byte: a failed decode must not rewrite the key.
        QCOMPARE(legacy(), std::optional(brokenBytes));

        const QUuid foreign1 = *parseUuid(QStringLiteral("d4d4d4d4-0000-4000-8000-000000000001"));
        const QUuid foreign2 = *parseUuid(QStringLiteral("d4d4d4d4-0000-4000-8000-000000000002"));
        QJsonObject mine = toJson(legacyDraft(kDraftA, idOf(kChannelA), QStringLiteral("mine")));
        // An explicit null has to read like a missing key, so the migrated row must end up without
        // a thread id.
        mine.insert(QStringLiteral("threadId"), QJsonValue::Null);
        const PersistedDraft f1 = legacyDraft(foreign1, kUnknownChannel, QStringLiteral("f1"));
        const PersistedDraft f2 = legacyDraft(foreign2, kUnknownChannel, QStringLiteral("f2"));
        // The draft that can be placed sits between the two that can't, so the check below also
        // shows that taking one out of the middle keeps the order of the rest.
        setLegacy(
            QJsonDocument(QJsonArray{toJson(f1), mine, toJson(f2)}).toJson(QJsonDocument::Compact));
        logs_.clear();
        migrateInBlock();
        QCOMPARE(logs_,
                 QStringList{QStringLiteral(
                     "[LocalDraftStore] Migrated 1 legacy drafts to this account; retained 2")});
        const auto retained = persistedDraftsFromJson(legacy().value_or(QByteArray()));
        QVERIFY(retained.has_value());
        QCOMPARE(*retained, (QList<PersistedDraft>{f1, f2}));
        bool found = false;
        // The draft saved earlier under kDraftB is in the account as well, so the migrated row is
        // looked up by id.
        for (const Message& m : drafts()) {
            if (m.id == kDraftA) {
                found = true;
                QCOMPARE(m.title, QStringLiteral("mine"));
                QCOMPARE(m.threadId, std::nullopt);
                // The migrated row keeps the time stored in the legacy draft instead of the
                // clock's time at the migration.
                QCOMPARE(m.timestamp, Instant::fromSecondsSince2001(700'000'000.5));
                // The channel name is kept as the legacy draft had it. The search text has no
                // space after the colon because the data is compact JSON.
                QVERIFY(
                    storedData(kDraftA).contains(QStringLiteral("\"channelName\":\"old name\"")));
            }
        }
        QVERIFY(found);
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc include below is
// required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(LocalDraftStoreTest)
#include "local_draft_store_test.moc"
