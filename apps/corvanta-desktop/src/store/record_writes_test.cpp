/*
 * Runs the record writes against a real database in a temporary directory and checks what they
 * return, store, log and mark for the search upkeep. Tests that need a store call open(), which
 * connects a service with a fixed clock and a callback that records its marks. Failures are
 * provoked by triggers that refuse writes to a chosen table or row, created over a second, plain
 * connection. The log capture starts after that setup, so its line counts cover only the write
 * under test.
 */
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>
#include <map>

#include "models/uuid_text.hpp"
#include "store/local_data_service.hpp"
#include "store/raw_database_testutil.hpp"
#include "store/store_testutil.hpp"

using namespace corvanta::desktop;
using namespace corvanta::desktop::testing;
namespace core = corvanta_core;

namespace {

// The account the service connects as. refuse() finds the database file by the same id, so the two
// must agree.
const QUuid kWriter = *parseUuid(QStringLiteral("5a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"));

// The number is padded with zeros to the twelve digits of the last group, so recordId(9) is
// 00000000-0000-4000-8000-000000000009. It must not be negative: a minus sign leaves no valid
// UUID, and the parse result is dereferenced unchecked.
QUuid recordId(int n) {
    return *parseUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

using Lanes = QList<SearchMaintenanceLane>;
using BatchWrite = std::function<bool(LocalDataService&)>;

// One batch of two rows per type; each answers what insertBatch answered.
const std::map<QString, BatchWrite>& batchWrites() {
    static const std::map<QString, BatchWrite> all{
        {"Activity",
         [](LocalDataService& s) {
             Activity a;
             a.id = recordId(1);
             a.title = QStringLiteral("plan");
             // The second row is a copy under another id, so a test can refuse just that row while
             // the first one in the batch stays acceptable.
             Activity b = a;
             b.id = recordId(2);
             return s.insertBatch(QList<Activity>{a, b});
         }},
        {"ActivityGroup",
         [](LocalDataService& s) {
             ActivityGroup g;
             g.id = recordId(1);
             g.name = QStringLiteral("week");
             ActivityGroup h = g;
             h.id = recordId(2);
             return s.insertBatch(QList<ActivityGroup>{g, h});
         }},
        {"Contact",
         [](LocalDataService& s) {
             Contact c;
             c.id = recordId(1);
             c.firstName = QStringLiteral("Ann");
             Contact d = c;
             d.id = recordId(2);
             return s.insertBatch(QList<Contact>{c, d});
         }},
        {"Message",
         [](LocalDataService& s) {
             // A new title on every call: a batch of rows as stored already writes nothing.
             static int call = 0;
             Message m;
             m.id = recordId(1);
             m.title = QStringLiteral("hello %1").arg(++call);
             m.key = QStringLiteral("k1");
             Message n = m;
             n.id = recordId(2);
             n.key = QStringLiteral("k2");
             return s.insertBatch(QList<Message>{m, n});
         }},
    };
    return all;
}

// Table names for the refusing triggers, under the same keys as batchWrites(). A type added to the
// search upkeep test needs an entry in both maps, since at() throws on a missing key.
const std::map<QString, QString>& tableOf() {
    static const std::map<QString, QString> all{{"Activity", "activity"},
                                                {"ActivityGroup", "activity_group"},
                                                {"Contact", "contact"},
                                                {"Message", "message"}};
    return all;
}

}  // namespace

class RecordWritesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<LocalDataService> service_;
    // One entry per callback call, so a test sees how often the service marked as well as which
    // lanes.
    QList<Lanes> marks_;

    // Needs the directory made by init(). Tests call it before refuse(), which asks the open
    // service for its database path.
    LocalDataService& open() {
        LocalDataService::Options o;
        o.bootstrap.dataDirectory = dir_->path() + QStringLiteral("/Data");
        o.bootstrap.resourceDirectories = {dir_->path() + QStringLiteral("/resources")};
        // A fixed clock lets the soft-delete test compare updated_at exactly.
        o.now = [] { return 1'700'000'000.0; };
        o.markSearchDirty = [this](const Lanes& lanes) { marks_.push_back(lanes); };
        service_ = std::make_unique<LocalDataService>(o);
        service_->connect(kWriter);
        return *service_;
    }
    // Refuses inserts into and updates of `table`, or only of the row `id` when given.
    void refuse(const QString& table, const QString& id = {}) {
        // Triggers belong to the database and not to a connection, so those created here also stop
        // the service's own writes.
        RawDatabase db(service_->databasePath(kWriter), RawDatabase::Extension::none);
        QVERIFY(db.isOpen());
        // NEW.id is compared as text, so `id` must be in the lower-case form in which rows are
        // stored. An empty id drops the condition and refuses every row.
        const QString when =
            id.isEmpty() ? QString() : QStringLiteral("WHEN NEW.id = '%1'").arg(id);
        // An upsert may end as an insert or as an update, so both are blocked. The trigger names
        // carry the operation but not the table, as in refuse_INSERT, so one database takes a
        // single refuse() call.
        for (const char* op : {"INSERT", "UPDATE"}) {
            QVERIFY2(db.exec(QStringLiteral("CREATE TRIGGER refuse_%2 BEFORE %2 ON %1 %3 BEGIN "
                                            "SELECT RAISE(ABORT, 'refused by the test'); END")
                                 .arg(table, QLatin1String(op), when)),
                     qPrintable(db.lastError()));
        }
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        marks_.clear();
    }
    void cleanup() {
        // The service goes first, so that it is gone before the directory holding its database is
        // removed.
        service_.reset();
        dir_.reset();
    }

    // Without a database every write does nothing, silently; an empty batch answers true
    // without any call, a non-empty one false.
    void closedStoreGivesNeutralAnswers() {
        LocalDataService closed;
        StoreLogCapture log;
        QVERIFY(closed.insertBatch(QList<Activity>{}));
        QVERIFY(closed.insertBatch(QList<ActivityHistory>{}));
        QVERIFY(closed.insertBatch(QList<Message>{}));
        // These batches hold two rows each, so they get past the empty check and answer false for
        // want of a core.
        for (const auto& [type, write] : batchWrites()) {
            QVERIFY2(!write(closed), qPrintable(type));
        }
        closed.insert(Contact{});
        closed.softDelete<ActivityGroup>(recordId(1));
        closed.hardDelete<Activity>(recordId(1));
        QVERIFY(!closed.upsertMessagesWithActions({Message{}}, {}));
        QVERIFY(!closed.insertActions({Action{}}));
        QVERIFY(closed.listAiModels().isEmpty());
        QVERIFY(log.lines().isEmpty());
    }

    // A batch is one transaction: stored whole and marked for the search upkeep by its type,
    // or refused whole with one line and no mark.
    void batchesMarkTheSearchUpkeep_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<Lanes>("lanes");
        // The type name is the key into batchWrites() and tableOf(). An empty lane list stands for
        // no callback call at all.
        QTest::newRow("Activity") << "Activity" << Lanes{SearchMaintenanceLane::embeddings};
        QTest::newRow("ActivityGroup") << "ActivityGroup" << Lanes{};
        QTest::newRow("Contact") << "Contact" << Lanes{SearchMaintenanceLane::embeddings};
        QTest::newRow("Message") << "Message"
                                 << Lanes{SearchMaintenanceLane::messageBodies,
                                          SearchMaintenanceLane::embeddings};
    }
    void batchesMarkTheSearchUpkeep() {
        QFETCH(QString, type);
        QFETCH(Lanes, lanes);
        LocalDataService& service = open();
        const BatchWrite& write = batchWrites().at(type);

        QVERIFY(write(service));
        // A type without upkeep must make no call, which differs from one call with an empty list,
        // hence the two expected forms.
        QCOMPARE(marks_, lanes.isEmpty() ? QList<Lanes>{} : QList<Lanes>{lanes});

        marks_.clear();
        // Only the second row is refused, so the batch has to fail although its first row is
        // acceptable.
        refuse(tableOf().at(type), QString::fromStdString(uuidLower(recordId(2)).toStdString()));
        StoreLogCapture log;
        QVERIFY(!write(service));
        QVERIFY(marks_.isEmpty());
        // One line for the whole batch, not one per row.
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().front().startsWith(QStringLiteral("[LocalDataService] insertBatch(") +
                                                type + QStringLiteral(") failed: ")),
                 qPrintable(log.lines().front()));
    }

    // History rows go one at a time: a refused row is logged as its insert and skipped.
    void historyRowsAreWrittenOneByOne() {
        LocalDataService& service = open();
        QList<ActivityHistory> rows;
        for (int n : {1, 2, 3}) {
            ActivityHistory h;
            h.id = recordId(n);
            h.activityId = recordId(9);
            // Given in upper case so that the check on the stored rows below shows the change to
            // lower case.
            h.userId = uuidUpper(kWriter);
            h.fieldName = QStringLiteral("title");
            h.changeType = QStringLiteral("update");
            rows.push_back(h);
        }
        refuse(QStringLiteral("activity_history"), uuidLower(recordId(2)));
        StoreLogCapture log;
        // True in spite of the refused row; the refusal is visible only in the log line and in the
        // missing id.
        QVERIFY(service.insertBatch(rows));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().front().startsWith(
            QStringLiteral("[LocalDataService] insert(ActivityHistory) failed: ")));
        auto stored = service.core()->list_activity_histories({});
        QVERIFY(stored.has_value());
        QStringList ids;
        for (const auto& row : *stored) {
            ids.push_back(QString::fromStdString(row.id));
            QCOMPARE(row.user_id, uuidLower(kWriter).toStdString());
        }
        // The order of the listing is not under test, so the ids are sorted before they are
        // compared.
        ids.sort();
        QCOMPARE(ids, (QStringList{uuidLower(recordId(1)), uuidLower(recordId(3))}));
    }

    // The soft delete marks the stored group deleted at the service's time; a group that is not
    // stored gives the soft-delete line with the core's not-found error.
    void softDeleteMarksTheGroup() {
        LocalDataService& service = open();
        ActivityGroup group;
        group.id = recordId(1);
        group.name = QStringLiteral("week");
        service.insert(group);
        service.softDelete<ActivityGroup>(recordId(1));
        auto row = service.core()->get_activity_group(uuidLower(recordId(1)).toStdString());
        QVERIFY(row.has_value());
        QCOMPARE(row->status, std::string("deleted"));
        QCOMPARE(row->updated_at, 1'700'000'000.0);

        StoreLogCapture log;
        // Nothing is stored under this id, so the logged line comes from the read step, ahead of
        // any write.
        service.softDelete<ActivityGroup>(recordId(2));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY2(log.lines().front().startsWith(QStringLiteral(
                     "[LocalDataService] softDelete(ActivityGroup) failed: not found")),
                 qPrintable(log.lines().front()));
    }

    // The combined commit keeps what the model does not carry of a stored row, and a refused
    // queue write leaves the message rows as they were.
    void messageCommitIsAllOrNothing() {
        LocalDataService& service = open();
        core::Message stored;
        stored.id = uuidLower(recordId(1)).toStdString();
        stored.key = "k1";
        stored.title = "old";
        stored.list_unsubscribe = "<mailto:leave@example.com>";
        stored.list_unsubscribe_post = "List-Unsubscribe=One-Click";
        // No object the model could have read: kept as stored.
        stored.metadata = "[1]";
        // Written through the core because the model does not carry these values, so a service
        // write could not set them up.
        QVERIFY(service.core()->upsert_messages({stored}).has_value());

        Message changed;
        changed.id = recordId(1);
        changed.key = QStringLiteral("k1");
        changed.title = QStringLiteral("new");
        Action action;
        action.id = recordId(5);
        action.actionType = ActionType::archive;
        action.entityType = QStringLiteral("message");
        action.entityId = recordId(1);
        // The model supplies only the new title and the unchanged key, so the unsubscribe fields
        // and metadata compared below must come from the stored row.
        QVERIFY(service.upsertMessagesWithActions({changed}, {action}));
        auto row = service.core()->get_message(stored.id);
        QVERIFY(row.has_value());
        QCOMPARE(row->title, std::string("new"));
        QCOMPARE(row->list_unsubscribe, stored.list_unsubscribe);
        QCOMPARE(row->list_unsubscribe_post, stored.list_unsubscribe_post);
        QCOMPARE(row->metadata, stored.metadata);
        QCOMPARE(service.core()->list_action_queue({})->size(), std::size_t{1});

        // Without an id every new queue entry is refused, while the message table stays writable.
        // The title still being "new" afterwards shows that the message change did not outlive the
        // refused action.
        refuse(QStringLiteral("action_queue"));
        changed.title = QStringLiteral("newer");
        action.id = recordId(6);
        StoreLogCapture log;
        QVERIFY(!service.upsertMessagesWithActions({changed}, {action}));
        QCOMPARE(service.core()->get_message(stored.id)->title, std::string("new"));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().front().startsWith(
            QStringLiteral("[LocalDataService] atomic message/action commit failed: ")));

        // An action the queue cannot hold refuses the whole commit before anything is written.
        log.clear();
        // JSON has no NaN, so this payload cannot be written. The queue's trigger is still in
        // place, and comparing the full log line below tells this refusal from the trigger's.
        action.payload = AnyMap{{QStringLiteral("n"), AnyCodable(QJsonValue(std::nan("")))}};
        QVERIFY(!service.upsertMessagesWithActions({changed}, {action}));
        // `changed` still carries "newer", so reading "new" shows that the message was not
        // written.
        QCOMPARE(service.core()->get_message(stored.id)->title, std::string("new"));
        QCOMPARE(
            log.lines(),
            QStringList{QStringLiteral("[LocalDataService] atomic message/action commit "
                                       "failed: the payload of the archive action ") +
                        uuidUpper(recordId(6)) + QStringLiteral(" cannot be written as JSON")});
    }
};

// Runs the tests without a GUI application. The moc include that follows is needed because the
// Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(RecordWritesTest)
#include "record_writes_test.moc"
