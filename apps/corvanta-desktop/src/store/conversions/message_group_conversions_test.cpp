/*
 * Checks the conversion of message groups between the app's type and the core's row, first in
 * memory and then through a real database in a temporary folder. The first test sends a group out
 * and back and then repeats it with the optional fields cleared. The second stores a deleted row,
 * edits the app copy and writes it back, to show that the stored status wins.
 */
#include <QTemporaryDir>
#include <QTest>

#include "models/uuid_text.hpp"
#include "store/conversions/message_group_conversions.hpp"
#include "store/core_bootstrap.hpp"

using namespace corvanta::desktop;
namespace core = corvanta_core;

namespace {

const QUuid kGroup = *parseUuid(QStringLiteral("6A7B8C9D-0E1F-4A2B-8C3D-4E5F6A7B8C9D"));
const QUuid kSource = *parseUuid(QStringLiteral("11111111-2222-4333-8444-555555555555"));
const QUuid kMessage = *parseUuid(QStringLiteral("99999999-8888-4777-8666-555555555555"));

}  // namespace

class MessageGroupConversionsTest : public QObject {
    Q_OBJECT

  private slots:
    void roundTrip() {
        MessageGroup g;
        g.id = kGroup;
        g.sourceId = kSource;
        g.title = QStringLiteral("Trip");
        g.createdAt = Instant{100.5};
        g.persistedUpdatedAt = Instant{200.25};
        g.messageIds = {kMessage};
        // With no stored row as second argument the status comes out as "active", which the checks
        // below rely on.
        const core::MessageGroup row = Conversions::coreMessageGroup(g, std::nullopt);
        QCOMPARE(row.id, uuidLower(kGroup).toStdString());
        QCOMPARE(row.source_id, uuidLower(kSource).toStdString());
        QCOMPARE(row.status, std::string("active"));
        // The row takes the stored update time, 200.25, and not the creation time, 100.5.
        QCOMPARE(row.updated_at, 200.25);
        QCOMPARE(Conversions::appMessageGroup(row, g.messageIds, std::nullopt),
                 std::optional<MessageGroup>(g));

        // Without source id and stored update time.
        g.sourceId.reset();
        // Without a stored update time the row falls back to createdAt, so updated_at becomes
        // 100.5 and the read below returns that as persistedUpdatedAt. The trip is therefore not
        // symmetric for this field.
        g.persistedUpdatedAt.reset();
        const core::MessageGroup bare = Conversions::coreMessageGroup(g, std::nullopt);
        QCOMPARE(bare.source_id, std::string());
        QCOMPARE(bare.updated_at, 100.5);
        // An empty message list is not the same as nullopt: the group read back has its messages
        // set, though there are none.
        const auto back = Conversions::appMessageGroup(bare, {}, QList<Message>{});
        QVERIFY(back && !back->sourceId && back->messageIds.isEmpty() && back->messages);
        QCOMPARE(back->persistedUpdatedAt, std::optional<Instant>(Instant{100.5}));

        core::MessageGroup bad = bare;
        // A row whose id is not a UUID yields no group at all.
        bad.id = "group-1";
        QVERIFY(!Conversions::appMessageGroup(bad, {}, std::nullopt).has_value());
    }

    void aWriteDoesNotReviveADeletedGroup() {
        // Declared before the handle, so the database is closed before the folder is removed.
        QTemporaryDir dir;
        CorvantaCoreBootstrap::Options options;
        options.dataDirectory = dir.path();
        auto opened = CorvantaCoreBootstrap::open(kGroup, options);
        QVERIFY(opened.has_value());
        const core::StorageHandle& db = **opened;
        core::MessageGroup tombstone;
        tombstone.id = uuidLower(kGroup).toStdString();
        tombstone.source_id = uuidLower(kSource).toStdString();
        tombstone.title = "Old";
        tombstone.status = "deleted";
        QVERIFY(db.upsert_message_group(tombstone));
        const auto stored = db.get_message_group(tombstone.id);
        auto app = Conversions::appMessageGroup(*stored, {}, std::nullopt);
        QVERIFY(app.has_value());
        app->title = QStringLiteral("New");
        // The stored row goes in as second argument; it is what carries "deleted" into the write
        // while the title comes from the app's group.
        QVERIFY(db.upsert_message_group(Conversions::coreMessageGroup(*app, *stored)));
        const auto after = db.get_message_group(tombstone.id);
        QCOMPARE(after->title, std::string("New"));
        QCOMPARE(after->status, std::string("deleted"));
    }
};

QTEST_GUILESS_MAIN(MessageGroupConversionsTest)
#include "message_group_conversions_test.moc"
