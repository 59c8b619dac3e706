#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <limits>

#include "models/capability.hpp"
#include "models/catalogue.hpp"

using namespace corvanta::desktop;

namespace {

const char* kMinimal =
    R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Email","slug":"email"})";

QJsonObject parse(const QString& text) {
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The minimal object with the members of `patch` added or replaced.
QJsonObject patched(const QString& patch) {
    QJsonObject base = parse(QString::fromLatin1(kMinimal));
    const QJsonObject changes = parse(patch);
    for (auto it = changes.begin(); it != changes.end(); ++it) {
        base.insert(it.key(), it.value());
    }
    return base;
}

}  // namespace

class CapabilityTest : public QObject {
    Q_OBJECT

  private slots:
    void minimalRoundTrip() {
        const auto c = readCapability(parse(QString::fromLatin1(kMinimal)), JsonCoder{});
        QVERIFY(c.has_value());
        QVERIFY(!c->description && !c->createdAt && !c->configuration && !c->topLevelSyncMethod &&
                !c->topLevelRefreshIntervalSeconds);
        const QJsonObject written = writeCapability(*c, JsonCoder{});
        QCOMPARE(written.keys(), (QStringList{"id", "name", "slug"}));
        QCOMPARE(written.value(u"id").toString(),
                 QStringLiteral("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
    }

    void reading_data() {
        QTest::addColumn<QString>("patch");
        QTest::addColumn<bool>("ok");
        QTest::newRow("id not a UUID") << R"({"id":"email"})" << false;
        QTest::newRow("name missing") << R"({"name":null})" << false;
        QTest::newRow("slug a number") << R"({"slug":3})" << false;
        QTest::newRow("optional nulls are absent")
            << R"({"description":null,"createdAt":null,"configuration":null,"syncMethod":null,"refreshIntervalSeconds":null})"
            << true;
        QTest::newRow("refresh interval as text") << R"({"refreshIntervalSeconds":"60"})" << false;
        QTest::newRow("refresh interval with a fraction")
            << R"({"refreshIntervalSeconds":1.5})" << false;
        QTest::newRow("configuration not an object") << R"({"configuration":[1]})" << false;
        QTest::newRow("configuration that does not read")
            << R"({"configuration":{"refreshInterval":"300"}})" << false;
        QTest::newRow("every field")
            << R"({"description":"Mail","createdAt":1700000000.25,"configuration":{"syncMethod":"poll","fetch":{"baseUrl":"api.example.com","pageSize":50}},"syncMethod":"push","refreshIntervalSeconds":300,"unknown":true})"
            << true;
    }
    void reading() {
        QFETCH(QString, patch);
        QFETCH(bool, ok);
        const auto c = readCapability(patched(patch), JsonCoder{});
        QCOMPARE(c.has_value(), ok);
        if (ok) {
            const QJsonObject written = writeCapability(*c, JsonCoder{});
            QVERIFY(!written.contains(u"unknown"));
            QVERIFY(*readCapability(written, JsonCoder{}) == *c);
        }
    }

    // The link row's values and the configuration's own are separate fields.
    void topLevelFieldsUseTheShortKeys() {
        const auto c = readCapability(
            patched(
                R"({"configuration":{"syncMethod":"poll"},"syncMethod":"push","refreshIntervalSeconds":300})"),
            JsonCoder{});
        QVERIFY(c.has_value());
        QCOMPARE(c->topLevelSyncMethod, std::optional<QString>(QStringLiteral("push")));
        QCOMPARE(c->topLevelRefreshIntervalSeconds, std::optional<qint64>(300));
        QCOMPARE(c->configuration->syncMethod, std::optional<ConfigText>("poll"));
        const QJsonObject written = writeCapability(*c, JsonCoder{});
        QVERIFY(!written.contains(u"topLevelSyncMethod") && !written.contains(u"refreshInterval"));
        QCOMPARE(written.value(u"syncMethod").toString(), QStringLiteral("push"));
    }

    void iconAndOrder_data() {
        QTest::addColumn<QString>("slug");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<qint64>("order");
        const qint64 last = std::numeric_limits<qint64>::max();
        QTest::newRow("email") << "email"
                               << "envelope.fill" << qint64{0};
        QTest::newRow("Email: icon as stored, order lower-cased") << "Email"
                                                                  << "circle.fill" << qint64{0};
        QTest::newRow("calendar") << "calendar"
                                  << "calendar" << qint64{1};
        QTest::newRow("contacts") << "contacts"
                                  << "person.2.fill" << qint64{2};
        QTest::newRow("TASKS") << "TASKS"
                               << "circle.fill" << qint64{3};
        QTest::newRow("tasks") << "tasks"
                               << "checklist" << qint64{3};
        QTest::newRow("files: own icon, no own place") << "files"
                                                       << "folder.fill" << last;
        QTest::newRow("authentication") << "authentication"
                                        << "key.fill" << last;
        QTest::newRow("other") << "chat"
                               << "circle.fill" << last;
    }
    void iconAndOrder() {
        QFETCH(QString, slug);
        QFETCH(QString, icon);
        QFETCH(qint64, order);
        Capability c;
        c.slug = slug;
        QCOMPARE(c.iconName(), icon);
        QCOMPARE(Capability::displayOrder(slug), order);
    }

    void equalityComparesTheConfiguration() {
        const Capability a =
            *readCapability(patched(R"({"configuration":{"refreshInterval":1}})"), JsonCoder{});
        const Capability b =
            *readCapability(patched(R"({"configuration":{"refreshInterval":2}})"), JsonCoder{});
        const Capability none = *readCapability(patched("{}"), JsonCoder{});
        QCOMPARE(a.id, b.id);
        QVERIFY(a != b);
        QVERIFY(a != none);
        QVERIFY(none == *readCapability(patched("{}"), JsonCoder{}));
    }

    // A source lists full capabilities inside its own JSON form.
    void sourceCarriesCapabilities() {
        const QJsonObject source = parse(
            QStringLiteral(
                R"({"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"G","slug":"g","capabilities":[%1]})")
                .arg(QString::fromLatin1(kMinimal)));
        const auto s = readSource(source, JsonCoder{});
        QVERIFY(s.has_value());
        QCOMPARE(s->capabilities.size(), 1);
        QCOMPARE(s->capability(QStringLiteral("email"))->name, QStringLiteral("Email"));
    }
};

QTEST_GUILESS_MAIN(CapabilityTest)
#include "capability_test.moc"
