/*
 * Runs the message service's sending side and the reopening of scheduled sends against an account
 * database, with a fixed clock and a queue that merely counts its wakes. init() builds the account
 * and the service anew for each test, and tests that need seeded rows call start() themselves.
 * Results are judged by what the stored Outbox rows hold, how often the queue was woken, and what
 * was logged. The runtime folder is redirected to a temporary one, so reopened attachments are
 * written there. Functions ending in _data supply the rows for the test of the same name.
 */
#include <sys/stat.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <corvanta/action_queue_records.hpp>
#include <corvanta/compose.hpp>
#include <corvanta/storage_handle.hpp>
#include <memory>
#include <optional>

#include "data/data_manager.hpp"
#include "data/data_testutil.hpp"
#include "data/provider_action_queue.hpp"
#include "messages/message_service.hpp"
#include "messages/message_service_testutil.hpp"
#include "messages/outbox_labels.hpp"
#include "messages/provider_queue_testutil.hpp"
#include "messages/reply_parts.hpp"
#include "messages/scheduled_send.hpp"
#include "messages/values/outgoing_message.hpp"
#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;

namespace {

// The one instant that both the data manager's clock and the service's clock return, so that
// created_at can be compared exactly.
constexpr double kSendStamp = 1'800'000'000.0;

// Takes the place of the provider queue and runs no action, so a stored row stays as the service
// wrote it. The count tells whether a call woke the queue: once per stored send or accepted edit,
// and not at all after a failure.
class WakeCounter : public ReadyProviderQueue {
  public:
    int wakes = 0;
    QFuture<void> wakeAfterQueuedActions(Instant) override {
        ++wakes;
        return QtFuture::makeReadyFuture();
    }
};

// Takes any JSON value, not just text, so that tests can put a number under a threading key and
// see it dropped.
AnyMap sendMeta(std::initializer_list<std::pair<const char*, QJsonValue>> items) {
    AnyMap m;
    for (const auto& [k, v] : items) {
        m.insert(QLatin1String(k), AnyCodable(v));
    }
    return m;
}

// Looks at the path itself and not at what a link points to. The mask leaves the permission bits,
// and a path that does not exist gives 0, which matches none of the expected modes.
mode_t modeOf(const QString& path) {
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// An entry that can be reopened as it stands: a message send with a UUID, a channel and a due
// time. Tests break one property at a time from here.
corvanta_core::ActionQueueEntry scheduledEntry(const QJsonObject& payload) {
    corvanta_core::ActionQueueEntry e;
    e.id = "6f1c2a4e-0b7d-4c1e-9a55-0d3f2b8e7a10";
    e.action_type = "send";
    e.entity_type = "message";
    e.channel_id = coreId(kChannelA);
    e.payload = QJsonDocument(payload).toJson(QJsonDocument::Compact).toStdString();
    e.scheduled_for = kSendStamp + 3600;
    return e;
}

}  // namespace

// Both types are used as test data columns, which needs them known to the meta-type system before
// the first addColumn() or QFETCH() that names them.
Q_DECLARE_METATYPE(corvanta_core::ActionQueueEntry)
Q_DECLARE_METATYPE(std::optional<QString>)

class MessageSendTest : public QObject, public testing::AccountFixture {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> runtime_;
    // The service keeps a plain pointer to this queue, so the queue has to outlive it. The
    // declaration order ensures that, and cleanup() follows it too.
    std::unique_ptr<WakeCounter> queue_;
    std::unique_ptr<MessageService> service_;
    QStringList logs_;
    // Declared before the two fakes, which take a reference to it when they are constructed.
    testing::MessageLines sideLines_;
    testing::FakeMessageFailures failures_{sideLines_};
    testing::FakeSnoozeWakes wakes_{sideLines_};
    // The value of XDG_RUNTIME_DIR from before the test, put back in cleanup().
    QByteArray savedRuntime_;

    // Kept out of init() so that tests working only on entries, names or labels do without the
    // seeded account. Call it before the first send or before looking up a published message.
    void start() {
        account_->seed(&seedAccount);
        account_->dm->setClock([] { return Instant{kSendStamp}; });
        startAccount();
    }
    // Reads every row of the action queue through the account's database access, whatever its
    // type. A listing that fails looks like an empty queue.
    QList<corvanta_core::ActionQueueEntry> stored() {
        QList<corvanta_core::ActionQueueEntry> rows;
        account_->write([&](const corvanta_core::StorageHandle& db) {
            if (auto listed = db.list_action_queue({})) {
                rows = QList<corvanta_core::ActionQueueEntry>(listed->begin(), listed->end());
            }
        });
        return rows;
    }
    // Narrows the queue to the two action types that send() is used with here, so that other
    // queued actions do not disturb the counts.
    QList<corvanta_core::ActionQueueEntry> storedSends() {
        QList<corvanta_core::ActionQueueEntry> sends;
        for (const auto& e : stored()) {
            if (e.action_type == "send" || e.action_type == "save_draft") {
                sends.push_back(e);
            }
        }
        return sends;
    }
    // Writes a file into the account's test folder and returns its full path. An existing file of
    // that name is replaced, and a name with a folder in it needs that folder to exist.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_->filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // The declared size is given apart from the file, so that a test can state a wrong one and
    // check that it is not believed.
    MessageAttachment attachment(const QString& path, const QString& name, qint64 declared) {
        return {QUuid::createUuid(), name, QUrl::fromLocalFile(path),
                QStringLiteral("application/pdf"), declared};
    }
    // A plain-text draft for the seeded channel, with one recipient and one copy, but no
    // attachments, schedule, metadata or quote.
    MessageDraft draftOnA() {
        MessageDraft d;
        d.channelId = idOf(kChannelA);
        d.recipients = {QStringLiteral("dana@example.com")};
        d.ccRecipients = {QStringLiteral("cc@example.com")};
        d.subject = QStringLiteral("Invoice");
        d.body = QStringLiteral("Hello");
        return d;
    }
    // The same file is given to the service in init() and written by signatures(), which is how a
    // stored setting reaches applySignature().
    QString settingsPath() const { return dir_->filePath(QStringLiteral("settings.ini")); }
    // Searches the published list and not the database, so a change shows up only after it was
    // published. An unknown number gives an empty message.
    Message published(int n) const {
        for (const Message& m : account_->dm->messages()) {
            if (m.id == idOf(n)) {
                return m;
            }
        }
        return {};
    }

  private slots:
    void init() {
        runtime_ = std::make_unique<QTemporaryDir>();
        QVERIFY(runtime_->isValid());
        savedRuntime_ = qgetenv("XDG_RUNTIME_DIR");
        // Set before anything is opened, so that edit folders are created below this test's own
        // temporary folder and not in the user's real one.
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime_->path()));
        openAccount();
        queue_ = std::make_unique<WakeCounter>();
        logs_.clear();
        MessageService::Options options;
        options.dataManager = account_->dm.get();
        options.messageRows = account_->messages.get();
        options.outboxRows = account_->outbox.get();
        options.triageRows = account_->triage.get();
        options.queue = queue_.get();
        options.log = [this](const QString& line) { logs_.push_back(line); };
        // Must agree with the clock set in start(); created_at is taken from here.
        options.now = [] { return Instant{kSendStamp}; };
        options.settingsFile = settingsPath();
        service_ = std::make_unique<MessageService>(options, failures_, wakes_);
    }
    void cleanup() {
        // The service goes first because it holds plain pointers to the account's rows and to the
        // queue.
        service_.reset();
        closeAccount();
        queue_.reset();
        // Restored before the temporary folder is deleted, so the variable does not name a folder
        // that is gone.
        qputenv("XDG_RUNTIME_DIR", savedRuntime_);
        runtime_.reset();
    }

    // Binary attachments with the same name go into the Outbox with the bytes read, come back
    // from the stored entry as the same files in a private folder, and the edit is written back
    // only while the entry waits: a send claimed after it was reopened stays claimed.
    void sendRoundTripAndRewrite() {
        start();
        QByteArray binary;
        // Alternating 0x00 and 0xFF bytes reveal any step that treats the content as text: the
        // first ends a C string and the second is not valid UTF-8.
        for (int i = 0; i < 512; ++i) {
            binary.append(char(i % 2 == 0 ? 0x00 : 0xFF));
        }
        // The length is spelled out because of the zero byte, at which a plain literal would end:
        // three bytes and the six letters of "report" make 9.
        const QByteArray second("\xFF\x00\x01report", 9);
        MessageDraft draft = draftOnA();
        // Both share a name and declare false sizes, 7 and 0, while the files hold 512 and 9
        // bytes. The stored entries must show the latter.
        draft.attachments = {
            attachment(file(QStringLiteral("a.bin"), binary), QStringLiteral("report.pdf"), 7),
            attachment(file(QStringLiteral("b.bin"), second), QStringLiteral("report.pdf"), 0)};
        // One entry for each case of the filter: a listed key with a text is kept, a listed key
        // with a number is dropped, and an unlisted key is dropped.
        draft.metadata = sendMeta({{"threadId", QStringLiteral("t-1")},
                                   {"inReplyTo", 42},
                                   {"own", QStringLiteral("kept out")}});
        const double due = nowSeconds() + 3600;
        draft.scheduledFor = Instant{due};
        // The person's name, read at the send, goes with it for the From header.
        service_->setSenderName([] { return QStringLiteral(" Ann  Example "); });

        const auto result = testing::awaited(service_->send(draft, ActionType::send));
        QVERIFY(result.has_value());
        QCOMPARE(queue_->wakes, 1);
        const auto sends = storedSends();
        QCOMPARE(sends.size(), 1);
        const corvanta_core::ActionQueueEntry entry = sends.first();
        // The id handed to the caller is the id of the row, written in lower case, so the caller
        // can use it later to find the send.
        QCOMPARE(QString::fromStdString(entry.id), uuidLower(*result));
        QCOMPARE(entry.status, std::string("queued"));
        QCOMPARE(entry.retries, 0);
        QCOMPARE(entry.max_retries, 3);
        QCOMPARE(entry.queue, std::string("provider"));
        QCOMPARE(entry.scheduled_for.value_or(0), due);
        QCOMPARE(entry.created_at, kSendStamp);
        QCOMPARE(entry.connection_id.value_or(""), coreId(kConnection));
        const QJsonObject payload =
            QJsonDocument::fromJson(QByteArray::fromStdString(entry.payload)).object();
        QCOMPARE(payload.value(u"threadId").toString(), QStringLiteral("t-1"));
        QVERIFY(!payload.contains(u"inReplyTo"));
        QVERIFY(!payload.contains(u"own"));
        QCOMPARE(payload.value(u"senderName").toString(), QStringLiteral("Ann Example"));
        const QJsonArray entries = payload.value(u"attachments").toArray();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).toObject().value(u"size").toInteger(), binary.size());
        QCOMPARE(entries.at(1).toObject().value(u"size").toInteger(), second.size());

        const auto snapshot = ScheduledSendSnapshot::fromEntry(entry);
        QVERIFY(snapshot.has_value());
        Channel channel;
        channel.id = idOf(kChannelA);
        channel.connectionId = idOf(kConnection);
        // With true the context is tied to the waiting send and carries its id.
        // snapshotListsAndBodies() passes false and gets no id.
        const auto context = snapshot->composeContext(channel, true);
        QVERIFY2(context.has_value(),
                 qPrintable(context ? QString() : context.error().description()));
        QCOMPARE(context->editingScheduledSendId.value_or(QString()),
                 QString::fromStdString(entry.id));
        QCOMPARE(context->prefilledRecipients, draft.recipients);
        QCOMPARE(context->prefilledCcRecipients, draft.ccRecipients);
        QCOMPARE(context->prefilledScheduledFor.value_or(Instant{}).secondsSince1970, due);
        // The number under inReplyTo was never stored, so only threadId comes back.
        QCOMPARE(context->prefilledMetadata, sendMeta({{"threadId", QStringLiteral("t-1")}}));
        QCOMPARE(context->prefilledAttachments.size(), 2);
        const QString folder = context->temporaryAttachmentDirectory.value_or(QString());
        // Each entry has a folder named after its id, so the files of two sends being edited do
        // not mix.
        QCOMPARE(folder, runtime_->path() + QStringLiteral("/corvanta/CorvantaScheduledEdit/") +
                             QString::fromStdString(entry.id));
        // The folder and the one above it are open to their owner alone, and the files below have
        // mode 0600, since they hold the content of unsent mail.
        QCOMPARE(modeOf(folder), mode_t(0700));
        QCOMPARE(modeOf(runtime_->path() + QStringLiteral("/corvanta")), mode_t(0700));
        const QList<QByteArray> contents{binary, second};
        for (int i = 0; i < 2; ++i) {
            const MessageAttachment& a = context->prefilledAttachments.at(i);
            QCOMPARE(a.filename, QStringLiteral("report.pdf"));
            // The position in front keeps equal names apart on disk: 0-report.pdf and
            // 1-report.pdf. The name shown to the person stays report.pdf.
            QCOMPARE(QFileInfo(a.url.toLocalFile()).fileName(),
                     QString::number(i) + QStringLiteral("-report.pdf"));
            QCOMPARE(modeOf(a.url.toLocalFile()), mode_t(0600));
            QFile f(a.url.toLocalFile());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), contents.at(i));
            QCOMPARE(a.size, contents.at(i).size());
        }

        // The edit goes back while the entry waits: new subject, the reopened files.
        MessageDraft edited = draftOnA();
        edited.subject = QStringLiteral("Invoice (corrected)");
        // These point into the edit folder, which therefore has to stay until the update has read
        // them. It is removed only at the end of the test.
        edited.attachments = context->prefilledAttachments;
        edited.scheduledFor = Instant{due + 60};
        // A blank name sends the address alone.
        service_->setSenderName([] { return QStringLiteral("  "); });
        QVERIFY(testing::awaited(
            service_->updateScheduledSend(QString::fromStdString(entry.id), edited)));
        QCOMPARE(queue_->wakes, 2);
        auto rewritten = storedSends().first();
        QCOMPARE(rewritten.scheduled_for.value_or(0), due + 60);
        // Searches the raw text, so that a key with an empty value would be caught as well as one
        // with a name.
        QVERIFY(rewritten.payload.find("senderName") == std::string::npos);
        // Comparing the whole array shows that names, types, sizes and data survive being stored,
        // reopened and stored again without any change.
        QCOMPARE(QJsonDocument::fromJson(QByteArray::fromStdString(rewritten.payload))
                     .object()
                     .value(u"attachments")
                     .toArray(),
                 entries);

        // Claimed by the provider engine between the reopening and the write: stays claimed.
        account_->write([&](const corvanta_core::StorageHandle& db) {
            // Changes only the status in the database, as a claim would, while the edit still
            // holds what it read before.
            auto row = db.get_action_queue_entry(entry.id);
            QVERIFY(row.has_value());
            row->status = "processing";
            QVERIFY(db.upsert_action_queue_entry(*row).has_value());
        });
        edited.subject = QStringLiteral("too late");
        QVERIFY(!testing::awaited(
            service_->updateScheduledSend(QString::fromStdString(entry.id), edited)));
        // Still the two wakes from the send and the first edit: the refused one adds none.
        QCOMPARE(queue_->wakes, 2);
        rewritten = storedSends().first();
        QCOMPARE(rewritten.status, std::string("processing"));
        // The payload of the first edit is still there, so the late one left not even a part of
        // itself behind.
        QVERIFY(rewritten.payload.find("corrected") != std::string::npos);

        context->removeTemporaryAttachmentDirectory();
        QVERIFY(!QFileInfo::exists(folder));
        // A second removal must be harmless, as the folder is already gone.
        context->removeTemporaryAttachmentDirectory();
    }

    // A send stays with the account open at the call: when another database was opened
    // before its row is written, nothing is stored in either and the send fails.
    void sendStaysWithItsAccount() {
        start();
        const QUuid other = *parseUuid(QStringLiteral("11111111-2222-4333-8444-555555555555"));
        QFuture<MessageService::SendResult> sent;
        {
            // Holds up the database queue so that the row cannot be written between the send and
            // the opening of the other database. When the block ends, the write finds a storage
            // generation different from the one taken at the call.
            QueueHold hold(*account_->dm);
            sent = service_->send(draftOnA(), ActionType::send);
            account_->service->connect(other);
            QVERIFY(account_->service->core() != nullptr);
        }
        const auto result = testing::awaited(sent);
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(),
                 QStringLiteral("Failed to send: The message could not be saved to the Outbox."));
        // At this point the other database is open, so this check covers the account that was
        // switched to.
        QVERIFY(storedSends().isEmpty());
        // Goes back to the first account, so that the next check covers the one the send was meant
        // for. The switch runs on the database queue, after work already waiting there.
        account_->dm->dbQueue().runSync([&] { account_->service->connect(kUser); });
        QVERIFY(storedSends().isEmpty());
        QCOMPARE(queue_->wakes, 0);
    }

    // Sends that store nothing: the failure, its log line, and no wake.
    void sendFailures_data() {
        // breakage picks the damage that sendFailures() does before sending. logged holds the
        // exact service lines expected, in order, and an empty list demands silence.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QStringList>("logged");
        const QString unreadable = QStringLiteral("A scheduled attachment could not be reopened.");
        QTest::newRow("unknown channel")
            << QStringLiteral("channel") << int(ActionType::send)
            << QStringLiteral("No channel found")
            << QStringList{QStringLiteral("[MessageService] No channel found for draft")};
        // The attachment of this row does not exist. If files were read before the route was
        // checked, the error would be about the attachment and not about the connection.
        QTest::newRow("connection gone: no file is read")
            << QStringLiteral("connection") << int(ActionType::send)
            << QStringLiteral("No connection found")
            << QStringList{QStringLiteral("[MessageService] No connection found for channel")};
        // The first file is readable, so this shows that one bad attachment stops the whole
        // message and not just itself.
        QTest::newRow("second attachment missing")
            << QStringLiteral("attachment") << int(ActionType::send)
            << QStringLiteral("Failed to send: ") + unreadable
            << QStringList{QStringLiteral("[MessageService] Aborting send \u2014 ") + unreadable};
        QTest::newRow("draft saving names its type")
            << QStringLiteral("attachment") << int(ActionType::saveDraft)
            << QStringLiteral("Failed to send: ") + unreadable
            << QStringList{QStringLiteral("[MessageService] Aborting save_draft \u2014 ") +
                           unreadable};
        // The Outbox failure is reported to the caller only; the service writes no log line for
        // it.
        QTest::newRow("store refuses the row")
            << QStringLiteral("store") << int(ActionType::send)
            << QStringLiteral("Failed to send: The message could not be saved to the Outbox.")
            << QStringList{};
    }
    void sendFailures() {
        QFETCH(QString, breakage);
        QFETCH(int, type);
        QFETCH(QString, description);
        QFETCH(QStringList, logged);
        start();
        MessageDraft draft = draftOnA();
        if (breakage == u"channel") {
            draft.channelId = idOf(999);
        } else if (breakage == u"attachment") {
            draft.attachments = {
                attachment(file(QStringLiteral("a.bin"), "x"), QStringLiteral("a"), 1),
                attachment(dir_->filePath(QStringLiteral("gone.bin")), QStringLiteral("b"), 1)};
        } else if (breakage == u"connection") {
            // Empties the list of connections but leaves the channels, which makes sendRoute()
            // return a channel with a null connection id.
            account_->dm->publishConnections({});
            draft.attachments = {attachment(dir_->filePath(QStringLiteral("never-read.bin")),
                                            QStringLiteral("a"), 1)};
        } else if (breakage == u"store") {
            RawDatabase db(account_->databasePath(), RawDatabase::Extension::none);
            // The trigger makes the database refuse each insert into the queue, so the failure
            // arises in the write itself, after the payload was built.
            QVERIFY(
                db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON action_queue "
                                       "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        }
        // Counts all rows and compares with the state before the call, so rows that were there
        // already do not matter.
        const qsizetype before = stored().size();
        const auto result = testing::awaited(service_->send(draft, static_cast<ActionType>(type)));
        QVERIFY(!result.has_value());
        QCOMPARE(result.error().description(), description);
        QCOMPARE(stored().size(), before);
        QCOMPARE(queue_->wakes, 0);
        // The failure may come with log lines under other prefixes; only those of the message
        // service are compared.
        QStringList service;
        for (const QString& l : logs_) {
            if (l.startsWith(QLatin1String("[MessageService]"))) {
                service.push_back(l);
            }
        }
        QCOMPARE(service, logged);

        if (breakage == u"connection") {
            // A quick reply whose send fails says so and leaves the message unread.
            logs_.clear();
            // A copy of the published message with a usable sender. Without an address the reply
            // could stop earlier, for a different reason than the missing connection.
            Message m = published(kMessage1);
            m.sender = QStringLiteral("ann@example.com");
            const auto reply = testing::awaited(service_->quickReply(m, QStringLiteral("ok")));
            // Lets pending work finish first. Otherwise a message wrongly marked as read could
            // still look unread at the check below.
            settle(*account_->dm);
            QVERIFY(!reply.has_value());
            QVERIFY(logs_.contains(QStringLiteral(
                "[MessageService] Quick reply was not queued: No connection found")));
            QVERIFY(!published(kMessage1).isRead);
        }
    }

    // Which stored entries can be reopened, and what comes back of their payloads.
    void snapshots_data() {
        // editable states whether fromEntry() must return a snapshot at all. Rows that do must all
        // yield the same subject, recipients and metadata.
        QTest::addColumn<corvanta_core::ActionQueueEntry>("entry");
        QTest::addColumn<bool>("editable");
        const QJsonObject payload{{"subject", "S"},
                                  {"recipients", QJsonArray{"a@example.com"}},
                                  {"threadId", 5},
                                  {"inReplyTo", "<m@x>"}};
        // Starts from an entry that is accepted and changes one thing, so a refusal can be traced
        // to that one change.
        const auto with = [&](auto change) {
            auto e = scheduledEntry(payload);
            change(e);
            return e;
        };
        using E = corvanta_core::ActionQueueEntry;
        QTest::newRow("waiting") << scheduledEntry(payload) << true;
        // A due time long past does not close an entry for editing; a single attempt does, as the
        // next rows show.
        QTest::newRow("already past due, never tried")
            << with([](E& e) { e.scheduled_for = 1; }) << true;
        QTest::newRow("no connection") << with([](E& e) { e.connection_id.reset(); }) << true;
        QTest::newRow("retried once") << with([](E& e) { e.retries = 1; }) << false;
        QTest::newRow("completed") << with([](E& e) { e.status = "completed"; }) << false;
        QTest::newRow("archive") << with([](E& e) { e.action_type = "archive"; }) << false;
        QTest::newRow("not scheduled") << with([](E& e) { e.scheduled_for.reset(); }) << false;
        QTest::newRow("id not a UUID") << with([](E& e) { e.id = "send-1"; }) << false;
        // Qt's own UUID parser also takes the form in braces, so this row pins down that only the
        // bare form is accepted.
        QTest::newRow("braced id")
            << with([](E& e) { e.id = "{6f1c2a4e-0b7d-4c1e-9a55-0d3f2b8e7a10}"; }) << false;
        QTest::newRow("no channel") << with([](E& e) { e.channel_id.reset(); }) << false;
        QTest::newRow("array payload") << with([](E& e) { e.payload = "[1]"; }) << false;
        QTest::newRow("not JSON") << with([](E& e) { e.payload = "{"; }) << false;
        // The byte 0xFF never occurs in UTF-8. The entry is refused, not reopened with a
        // replacement character in the subject.
        QTest::newRow("invalid UTF-8")
            << with([](E& e) { e.payload = "{\"subject\":\"S\xff\"}"; }) << false;
    }
    void snapshots() {
        QFETCH(corvanta_core::ActionQueueEntry, entry);
        QFETCH(bool, editable);
        const auto s = ScheduledSendSnapshot::fromEntry(entry);
        QCOMPARE(s.has_value(), editable);
        if (s) {
            QCOMPARE(s->subject, QStringLiteral("S"));
            QCOMPARE(s->recipients, QStringList{QStringLiteral("a@example.com")});
            // threadId was a number and is left out, while the text under inReplyTo is kept: the
            // same rule that sendPayload() applies when storing.
            QCOMPARE(s->metadata, sendMeta({{"inReplyTo", QStringLiteral("<m@x>")}}));
        }
    }

    // Lists are taken whole or not at all; an HTML body is edited as its plain text.
    void snapshotListsAndBodies() {
        // Both lists hold one good and one wrong element. Taking only the good one would quietly
        // lose a recipient or an attachment, so the whole list comes back empty.
        const auto s = ScheduledSendSnapshot::fromEntry(
            scheduledEntry({{"recipients", QJsonArray{"a@example.com", 3}},
                            {"attachments", QJsonArray{QJsonObject{{"data", "eA=="}}, "x"}},
                            {"body", "<p>One</p><p>Two</p>"},
                            {"isHtml", true}}));
        QVERIFY(s.has_value());
        QVERIFY(s->recipients.isEmpty());
        QVERIFY(s->attachmentPayloads.isEmpty());
        QVERIFY(s->subject.isEmpty());
        const auto context = s->composeContext(Channel{}, false);
        QVERIFY(context.has_value());
        QVERIFY(!context->temporaryAttachmentDirectory);
        QVERIFY(!context->editingScheduledSendId);
        // With no attachments to write out, not even the base folder is created.
        QVERIFY(!QFileInfo::exists(runtime_->path() + QStringLiteral("/corvanta")));
        // The stored HTML is kept beside the plain text offered for editing, and the context still
        // says that the message is HTML.
        QCOMPARE(context->scheduledOriginalBody.value_or(QString()),
                 QStringLiteral("<p>One</p><p>Two</p>"));
        QVERIFY(context->prefilledBody.contains(u"One"));
        QVERIFY(!context->prefilledBody.contains(u'<'));
        QVERIFY(context->prefilledIsHtml);
    }

    // Stored attachments that cannot be reopened, and the names they are written under.
    void reopenedAttachments_data() {
        QTest::addColumn<QJsonObject>("stored");
        // The expected name on disk; an empty one means that reopening must fail. Names begin with
        // "1-" because the tested attachment is the second in the list.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("mime");
        // Only the last part of the name is used, so "a/b/report.pdf" is written as 1-report.pdf
        // and cannot place a file in another folder.
        QTest::newRow("path in the name")
            << QJsonObject{{"filename", "a/b/report.pdf"}, {"data", "eA=="}, {"mimeType", "t/x"}}
            << QStringLiteral("1-report.pdf") << QStringLiteral("t/x");
        QTest::newRow("no name, no type")
            << QJsonObject{{"data", "eA=="}} << QStringLiteral("1-Attachment")
            << QStringLiteral("application/octet-stream");
        // Empty names and those whose last part is "." or ".." cannot name a file. They get the
        // substitute name instead of failing the whole edit.
        for (const char* name : {"", ".", "..", "x/.."}) {
            QTest::addRow("name \"%s\"", name)
                << QJsonObject{{"filename", name}, {"data", "eA=="}}
                << QStringLiteral("1-Attachment") << QStringLiteral("application/octet-stream");
        }
        // Decoding is strict: a line break inside the data counts as damage and is not skipped.
        QTest::newRow("line break in the data")
            << QJsonObject{{"filename", "r"}, {"data", "eHh4\neHh4"}} << QString() << QString();
        QTest::newRow("no data") << QJsonObject{{"filename", "r"}} << QString() << QString();
        QTest::newRow("data not text") << QJsonObject{{"data", 5}} << QString() << QString();
        // The zero character is put in through arg(), since a C string literal would end at it.
        QTest::newRow("NUL in the name")
            << QJsonObject{{"filename", QString(QStringLiteral("a%1b")).arg(QChar(u'\0'))},
                           {"data", "eA=="}}
            << QString() << QString();
        // 0xD800 is half of a surrogate pair and stands for no character alone, so it cannot be
        // written as a valid UTF-8 file name.
        QTest::newRow("lone surrogate in the name")
            << QJsonObject{{"filename", QString(QChar(0xD800))}, {"data", "eA=="}} << QString()
            << QString();
    }
    void reopenedAttachments() {
        QFETCH(QJsonObject, stored);
        QFETCH(QString, file);
        QFETCH(QString, mime);
        // Always first and always readable, so that in the failing rows there is already a file to
        // clean up when the second attachment is refused.
        const QJsonObject good{{"filename", "first.txt"}, {"data", "eA=="}};
        const auto s = ScheduledSendSnapshot::fromEntry(
            scheduledEntry({{"attachments", QJsonArray{good, stored}}}));
        QVERIFY(s.has_value());
        const auto context = s->composeContext(Channel{}, false);
        const QString folder =
            runtime_->path() + QStringLiteral("/corvanta/CorvantaScheduledEdit/") + s->entryId;
        if (file.isEmpty()) {
            QVERIFY(!context.has_value());
            QCOMPARE(context.error().description(),
                     QStringLiteral("A scheduled attachment could not be reopened."));
            // A failed reopening must take back the first file too and leave no folder behind.
            QVERIFY(!QFileInfo::exists(folder));
            return;
        }
        QVERIFY(context.has_value());
        QCOMPARE(context->prefilledAttachments.size(), 2);
        const MessageAttachment& a = context->prefilledAttachments.at(1);
        QCOMPARE(a.url.toLocalFile(), folder + u'/' + file);
        QCOMPARE(a.mimeType, mime);
        QCOMPARE(a.size, 1);
        // The good attachment and the tested one, and no stray file besides them.
        QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 2);
    }

    // The edit folder is used only when it is a private folder of this user; removing all of
    // them never follows a link out of it.
    void editFolderRefusals_data() {
        QTest::addColumn<QString>("base");
        // The rows spoil one level each: the base folder is a link, the base has too wide a mode,
        // or the base is fine and the folder inside it is a link.
        QTest::newRow("base is a link") << QStringLiteral("link");
        QTest::newRow("base open to all") << QStringLiteral("0777");
        QTest::newRow("edit folder is a link") << QStringLiteral("inner link");
    }
    void editFolderRefusals() {
        QFETCH(QString, base);
        const QString corvanta = runtime_->path() + QStringLiteral("/corvanta");
        const QString elsewhere = dir_->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        if (base == u"link") {
            QVERIFY(QFile::link(elsewhere, corvanta));
        } else if (base == u"0777") {
            QVERIFY(QDir().mkpath(corvanta));
            // Set explicitly, because the mode that mkpath() gives is narrowed by the process's
            // umask.
            QVERIFY(::chmod(QFile::encodeName(corvanta).constData(), 0777) == 0);
        } else {
            QVERIFY(QDir().mkpath(corvanta));
            ::chmod(QFile::encodeName(corvanta).constData(), 0700);
            // The base was made private first, so only the inner link can be the reason for the
            // refusal.
            QVERIFY(QFile::link(elsewhere, corvanta + QStringLiteral("/CorvantaScheduledEdit")));
        }
        QVERIFY(!ScheduledSendSnapshot::editFolder().has_value());
        const auto s = ScheduledSendSnapshot::fromEntry(
            scheduledEntry({{"attachments", QJsonArray{QJsonObject{{"data", "eA=="}}}}}));
        QVERIFY(!s->composeContext(Channel{}, false).has_value());
        // Both ways in were refused without writing anything through the link into the other
        // folder.
        QVERIFY(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());

        // Created only after the check for emptiness. In the two link rows it can be reached
        // through the link, and the removal must leave it alone.
        file(QStringLiteral("elsewhere/keep"), "keep");
        ScheduledSendSnapshot::removeAllEditFolders();
        QVERIFY(QFileInfo::exists(elsewhere + QStringLiteral("/keep")));
    }

    // Only the middle file is missing. It is reported by the name shown to the person, "two", not
    // by its path, and a readable file after it does not hide it.
    void unreadableNames() {
        MessageDraft d;
        d.attachments = {attachment(file(QStringLiteral("1"), "1"), QStringLiteral("one"), 1),
                         attachment(dir_->filePath(QStringLiteral("2")), QStringLiteral("two"), 1),
                         attachment(file(QStringLiteral("3"), "3"), QStringLiteral("three"), 1)};
        QCOMPARE(unreadableAttachmentNames(d), QStringList{QStringLiteral("two")});
    }

    // The notification's reply: subject, trimmed text, signature then quote, read state.
    void quickReplies_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("sender");
        QTest::addColumn<QString>("text");
        // An empty outcome stands for success; otherwise it is the exact error text.
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("subject");
        // The blanks around the sender are deliberate: recipient and quote must both show it
        // without them.
        const auto ann = std::optional<QString>(QStringLiteral(" Ann <ann@example.com> "));
        QTest::newRow("Re: kept") << QStringLiteral("Re:Lunch") << ann << QStringLiteral("Yes")
                                  << QString() << QStringLiteral("Re:Lunch");
        QTest::newRow("capital RE: prefixed")
            << QStringLiteral("RE: Lunch") << ann << QStringLiteral("Yes") << QString()
            << QStringLiteral("Re: RE: Lunch");
        QTest::newRow("blank before Re:")
            << QStringLiteral(" Re: Lunch") << ann << QStringLiteral("Yes") << QString()
            << QStringLiteral("Re:  Re: Lunch");
        QTest::newRow("only blanks")
            << QStringLiteral("Lunch") << ann << QStringLiteral(" \n ")
            << QStringLiteral("Failed to send: Reply text is empty") << QString();
        QTest::newRow("blank sender")
            << QStringLiteral("Lunch") << std::optional<QString>(QStringLiteral("  "))
            << QStringLiteral("Yes")
            << QStringLiteral("Failed to send: The original sender has no reply address")
            << QString();
    }
    void quickReplies() {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, sender);
        QFETCH(QString, text);
        QFETCH(QString, outcome);
        QFETCH(QString, subject);
        start();
        Message m = published(kMessage1);
        // The message has to start out unread, or the check of the read state after the reply
        // would prove nothing.
        QVERIFY(!m.isRead);
        m.title = title;
        m.sender = sender;
        // With data present the quote is built from this copy and not loaded from the store. In
        // the raw string, \n is the JSON escape for the line break that later shows up as <br>.
        m.data = QStringLiteral(R"({"text":"Line one\nLine two"})");
        m.metadata = sendMeta({{"message_id", QStringLiteral("<m1@example.com>")},
                               {"to", QJsonArray{"me@example.com"}}});
        const auto result =
            testing::awaited(service_->quickReply(m, QStringLiteral("  ") + text + u'\n'));
        settle(*account_->dm);
        QCOMPARE(result.has_value(), outcome.isEmpty());
        // The message turns read exactly when the reply was queued.
        QCOMPARE(published(kMessage1).isRead, outcome.isEmpty());
        if (!outcome.isEmpty()) {
            QCOMPARE(result.error().description(), outcome);
            QVERIFY(storedSends().isEmpty());
            return;
        }
        const auto sends = storedSends();
        QCOMPARE(sends.size(), 1);
        const QJsonObject payload =
            QJsonDocument::fromJson(QByteArray::fromStdString(sends.first().payload)).object();
        QCOMPARE(payload.value(u"subject").toString(), subject);
        QCOMPARE(payload.value(u"recipients").toArray(),
                 QJsonArray{QStringLiteral("Ann <ann@example.com>")});
        QCOMPARE(payload.value(u"threadingIntent").toString(), QStringLiteral("providerRequired"));
        // The seeded message supplies t10; the metadata set above contains no thread.
        QCOMPARE(payload.value(u"threadId").toString(), QStringLiteral("t10"));
        // quickReply() starts with a plain body, so the flag shows that signing and quoting turned
        // the message into HTML.
        QVERIFY(payload.value(u"isHtml").toBool());
        const QString body = payload.value(u"body").toString();
        const QString signature = QString::fromStdString(corvanta_core::default_signature_html());
        // Fixes the order of the parts: the trimmed text, then the signature, then the quote.
        // Swapping the two calls in quickReply() would break this.
        QVERIFY2(body.startsWith(text + QStringLiteral("<br><br>") + signature +
                                 QStringLiteral("<br><br><div")),
                 qPrintable(body));
        QVERIFY(body.contains(QStringLiteral("Line one<br>Line two")));
        // The sender as read: its name and address, without the blanks around them.
        QVERIFY2(body.contains(QStringLiteral(", Ann &lt;ann@example.com&gt; wrote:")),
                 qPrintable(body));
    }

    // The signature of a reply by the channel's stored setting.
    void signatures_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QJsonValue>("inReplyTo");
        // An empty body means that the draft must come back unsigned and still plain.
        QTest::addColumn<QString>("body");
        const QString standard = QString::fromStdString(corvanta_core::default_signature_html());
        const QString a = uuidLower(idOf(kChannelA));
        QTest::newRow("nothing stored") << QByteArray() << QJsonValue("<m@x>")
                                        << QStringLiteral("a &amp; b<br>c<br><br>") + standard;
        // What counts is that inReplyTo is a text, not that it says anything; the next row has a
        // number and stays unsigned.
        QTest::newRow("empty inReplyTo still a reply")
            << QByteArray() << QJsonValue("")
            << QStringLiteral("a &amp; b<br>c<br><br>") + standard;
        QTest::newRow("inReplyTo a number") << QByteArray() << QJsonValue(3) << QString();
        // Custom text is plain text: it is trimmed at the ends and line by line, escaped, and its
        // line breaks become <br>. "Dana & Co" and "Sales" thus give "Dana &amp; Co<br>Sales".
        QTest::newRow("custom, two lines")
            << (R"({")" + a.toUtf8() +
                R"(":{"mode":"custom","customText":"  Dana & Co\nSales \n"}})")
            << QJsonValue("<m@x>")
            << QStringLiteral("a &amp; b<br>c<br><br>Dana &amp; Co<br>Sales");
        // A custom signature of blanks means no signature; it does not fall back to the built-in
        // one.
        QTest::newRow("custom blank")
            << (R"({")" + a.toUtf8() + R"(":{"mode":"custom","customText":" \n "}})")
            << QJsonValue("<m@x>") << QString();
        QTest::newRow("none") << (R"({")" + a.toUtf8() + R"(":{"mode":"none","customText":""}})")
                              << QJsonValue("<m@x>") << QString();
        // The customText field is absent, so the stored value as a whole does not count, not even
        // its mode, and the built-in signature is used.
        QTest::newRow("undecodable: built-in")
            << (R"({")" + a.toUtf8() + R"(":{"mode":"none"}})") << QJsonValue("<m@x>")
            << QStringLiteral("a &amp; b<br>c<br><br>") + standard;
    }
    void signatures() {
        QFETCH(QByteArray, stored);
        QFETCH(QJsonValue, inReplyTo);
        QFETCH(QString, body);
        start();
        {
            // The inner block matters: the settings object writes its file when it is destroyed,
            // and the service opens that file afterwards.
            QSettings settings(settingsPath(), QSettings::IniFormat);
            settings.setValue(QStringLiteral("signatures.byChannel.v1"), stored);
        }
        MessageDraft d = draftOnA();
        d.body = QStringLiteral("a & b\nc");
        d.metadata = sendMeta({{"inReplyTo", inReplyTo}});
        const MessageDraft out = service_->applySignature(d);
        QCOMPARE(out.body, body.isEmpty() ? d.body : body);
        QCOMPARE(out.isHtml, !body.isEmpty());
        // Off an e-mail channel, or a channel not in the list: unchanged, quote included.
        d.channelId = idOf(999);
        // Gives appendQuotedMessage() something to quote, so that the unchanged draft is due to
        // the unknown channel and not to a missing quote.
        d.quoting = published(kMessage1);
        QCOMPARE(service_->applySignature(d), d);
        QCOMPARE(testing::awaited(service_->appendQuotedMessage(d)), d);
    }

    // A quoted message without data is completed from the store; with no body at all the
    // draft stays as it is.
    void quotingReloads() {
        start();
        account_->write([](const corvanta_core::StorageHandle& db) {
            auto row = db.get_message(coreId(kMessage2));
            QVERIFY(row.has_value());
            // The capital BODY tags check that the inner content is found whatever the case of the
            // tags. The expected quote holds only <b>stored</b>, without the document around it.
            row->data = R"({"html":"<html><BODY><b>stored</b></BODY></html>"})";
            QVERIFY(db.upsert_messages({*row}).has_value());
        });
        MessageDraft d = draftOnA();
        Message quoted = published(kMessage2);
        // Only this copy loses its data, which forces the lookup by id in the store.
        quoted.data.reset();
        d.quoting = quoted;
        QFuture<MessageDraft> quoting;
        {
            // The body is read on the queue: held (by a sync's writes, say), the call returns at
            // once and the quote comes once the queue goes on.
            constexpr int kHeldMs = 3000;
            testing::TimedQueueHold hold(*account_->dm, kHeldMs);
            QElapsedTimer took;
            took.start();
            quoting = service_->appendQuotedMessage(d);
            // A call that waited for the queue would take close to 3000 ms. The limit of 1000 ms
            // sits far below that and still leaves room for a slow machine.
            QVERIFY2(took.elapsed() < kHeldMs / 3,
                     qPrintable(QStringLiteral("waited %1 ms").arg(took.elapsed())));
            // Shows that the quote really depends on the held queue; a ready future here would
            // mean that the store was not asked.
            QVERIFY(!quoting.isFinished());
        }
        const MessageDraft out = testing::awaited(quoting);
        QVERIFY(out.isHtml);
        QVERIFY2(out.body.contains(
                     QStringLiteral("<blockquote style=\"margin:0 0 0 0.8ex;border-left:1px "
                                    "solid #ccc;padding-left:1ex\"><b>stored</b></blockquote>")),
                 qPrintable(out.body));
        QVERIFY(out.body.contains(QStringLiteral(", Unknown wrote:")));
        Message bodiless = published(kMessage1);
        // This message has no body in the store either, so the lookup finds nothing to quote and
        // the draft must come back equal.
        bodiless.data.reset();
        d.quoting = bodiless;
        QCOMPARE(testing::awaited(service_->appendQuotedMessage(d)), d);
    }

    // A fresh context must look like an empty new message, with an id of its own each time. Its
    // cleanup must also be callable when there is no folder.
    void composeContextDefaults() {
        const ComposeContext a;
        const ComposeContext b;
        QVERIFY(a.id != b.id);
        QVERIFY(a.prefilledRecipients.isEmpty() && a.prefilledAttachments.isEmpty());
        QVERIFY(a.prefilledSubject.isEmpty() && a.prefilledBody.isEmpty());
        QVERIFY(!a.prefilledIsHtml && a.prefilledMetadata.isEmpty() && !a.channel && !a.replyTo);
        QVERIFY(a.mode == ComposeMode::newMessage);
        QVERIFY(!a.scheduledOriginalBody && !a.unsubscribeReceiptSender &&
                !a.prefilledScheduledFor && !a.editingScheduledSendId &&
                !a.temporaryAttachmentDirectory);
        a.removeTemporaryAttachmentDirectory();
    }

    // The labels count whole days left of 30. After 25 days 5 remain; an hour later it is 4 days
    // and 23 hours, which is rounded down to 4d.
    void autoDiscardLabels_data() {
        QTest::addColumn<double>("failedAgo");
        QTest::addColumn<QString>("label");
        const double day = 86'400;
        QTest::newRow("just failed") << 0.0 << QString();
        QTest::newRow("25 days ago") << 25 * day << QStringLiteral("Auto-discards in 5d");
        QTest::newRow("25 days and an hour ago")
            << 25 * day + 3600 << QStringLiteral("Auto-discards in 4d");
        // Half a day left rounds down to zero and reads "today", and so does a time limit already
        // passed. A negative number of days is never shown.
        QTest::newRow("29.5 days ago") << 29.5 * day << QStringLiteral("Auto-discards today");
        QTest::newRow("31 days ago") << 31 * day << QStringLiteral("Auto-discards today");
    }
    void autoDiscardLabels() {
        QFETCH(double, failedAgo);
        QFETCH(QString, label);
        // A stretch of January without a clock change in the zones the tests run in.
        const Instant now{1'768'000'000.0};
        // A missing label is compared as an empty string, which is what the row for a failure just
        // now expects.
        QCOMPARE(
            autoDiscardLabel(Instant{now.secondsSince1970 - failedAgo}, now).value_or(QString()),
            label);
    }
};

// Starts the tests with a core application: the futures need its event loop, but no window system
// is required.
QTEST_GUILESS_MAIN(MessageSendTest)
#include "message_send_test.moc"
