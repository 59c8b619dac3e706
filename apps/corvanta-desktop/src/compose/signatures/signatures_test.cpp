// Account tints and signature settings over a scratch settings file: the automatic assignment
// from the id's bytes, manual choices, unreadable stored values, and the settings card's rows.

#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "compose/signatures/account_tint.hpp"
#include "compose/signatures/signatures_section.hpp"
#include "models/uuid_text.hpp"

using namespace corvanta::desktop;

namespace {

// Manual and automatic tints are kept in two separate maps, so clearing a manual choice can
// uncover the automatic tint stored beside it. The tests write to these keys directly to set up
// stored states.
const QString kManual = QStringLiteral("accountTints.byChannel.v1");
const QString kAutomatic = QStringLiteral("accountTints.automaticByChannel.v1");
// Unlike the tint keys, this one holds a JSON document as bytes, not a variant map.
const QString kSignatures = QStringLiteral("signatures.byChannel.v1");

// Builds an enabled channel. The capability defaults to "email", so a test names it only when the
// channel is meant to be left out of the card.
Channel channel(const QString& id, const QString& name, const QString& capability = "email") {
    Channel c;
    c.id = QUuid(id);
    c.name = name;
    c.capability = capability;
    c.enabled = true;
    return c;
}

}  // namespace

// Each test works on its own fresh settings file inside one temporary directory. Lookups are part
// of what is tested, because asking for a tint can also write one.
class SignaturesTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Held by pointer so that init() can destroy the store and open a new one on the same path.
    std::unique_ptr<QSettings> settings_;

  private slots:
    // Qt Test runs this before each test function and each data row. The old store goes first,
    // because a QSettings writes its pending changes when destroyed and would otherwise bring back
    // the file removed on the next line.
    void init() {
        settings_.reset();
        QFile::remove(dir_.filePath("s.ini"));
        settings_ = std::make_unique<QSettings>(dir_.filePath("s.ini"), QSettings::IniFormat);
    }

    void firstLookupFromIdBytes_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("tint");
        // All sixteen bytes are zero, so the sum is 0 and the pick is the first tint.
        QTest::newRow("zero") << "00000000-0000-0000-0000-000000000000"
                              << "blue";
        // Only the last byte is set: the sum is 1, and 1 mod 6 = 1 gives the second tint.
        QTest::newRow("one") << "00000000-0000-0000-0000-000000000001"
                             << "teal";
        // 1 × 31 + 0 = 31, and 31 mod 6 = 1.
        QTest::newRow("31") << "00000000-0000-0000-0000-000000000100"
                            << "teal";
        // The 64-bit sum wraps before the modulo.
        QTest::newRow("wraps") << "ffffffff-ffff-ffff-ffff-ffffffffffff"
                               << "pink";
    }
    void firstLookupFromIdBytes() {
        QFETCH(QString, id);
        QFETCH(QString, tint);
        QCOMPARE(accountTintName(accountTint(QUuid(id), *settings_)), tint);
        // The first lookup has a side effect: it stores its pick in the automatic map. The key is
        // the id in lower case without braces, the same form as the test data.
        const QVariantMap stored = settings_->value(kAutomatic).toMap();
        QCOMPARE(stored, (QVariantMap{{id, tint}}));
        // Asked again: the stored tint, not a new pick.
        QCOMPARE(accountTintName(accountTint(QUuid(id), *settings_)), tint);
    }

    void usedTintsAreSkipped() {
        const QUuid zero("00000000-0000-0000-0000-000000000000");
        // The key need not be a channel id: the tint counts as used whoever holds it. The zero id
        // starts at blue, finds it taken and moves on to teal.
        settings_->setValue(kAutomatic, QVariantMap{{"other", "blue"}});
        QCOMPARE(accountTint(zero, *settings_), AccountTint::teal);

        // All six used (manual and automatic together): the start tint.
        settings_->remove(kAutomatic);
        // Three tints are taken by hand and three automatically, so no free one is left in either
        // map.
        settings_->setValue(kManual, QVariantMap{{"a", "blue"}, {"b", "teal"}, {"c", "green"}});
        settings_->setValue(kAutomatic,
                            QVariantMap{{"d", "orange"}, {"e", "pink"}, {"f", "purple"}});
        QCOMPARE(accountTint(zero, *settings_), AccountTint::blue);
        // The three prepared entries plus the one just stored for the zero id: a repeated tint is
        // recorded like a free one.
        QCOMPARE(settings_->value(kAutomatic).toMap().size(), 4);
    }

    void manualWinsAndRemovingRestoresAutomatic() {
        const QUuid id("00000000-0000-0000-0000-000000000001");
        // This lookup also stores teal as the automatic tint, which the manual choice below covers
        // but does not replace.
        QCOMPARE(accountTint(id, *settings_), AccountTint::teal);
        setAccountTint(AccountTint::purple, id, *settings_);
        QCOMPARE(accountTint(id, *settings_), AccountTint::purple);
        QCOMPARE(manualAccountTint(id, *settings_), AccountTint::purple);
        // No tint means "remove the manual entry"; the lookup then falls back to the automatic
        // map.
        setAccountTint(std::nullopt, id, *settings_);
        QCOMPARE(accountTint(id, *settings_), AccountTint::teal);
        QCOMPARE(manualAccountTint(id, *settings_), std::nullopt);
        // The entry itself is gone, not merely set to an empty text.
        QVERIFY(settings_->value(kManual).toMap().isEmpty());
    }

    void unreadableStoredTints() {
        const QUuid id("00000000-0000-0000-0000-000000000001");
        // A manual value that is no tint name falls through to the automatic tint.
        settings_->setValue(kManual, QVariantMap{{uuidLower(id), "crimson"}});
        QCOMPARE(accountTint(id, *settings_), AccountTint::teal);
        QCOMPARE(manualAccountTint(id, *settings_), std::nullopt);

        // One non-text value: the whole map reads as empty, and the next write keeps only it.
        settings_->setValue(kManual, QVariantMap{{"x", 5}, {uuidLower(id), "green"}});
        // The channel's own entry, "green", is valid, yet it is lost along with the map because of
        // the number stored under "x".
        QCOMPARE(accountTint(id, *settings_), AccountTint::teal);
        setAccountTint(AccountTint::orange, id, *settings_);
        QCOMPARE(settings_->value(kManual).toMap(), (QVariantMap{{uuidLower(id), "orange"}}));
    }

    void signatureSaveAndHtml() {
        const Channel a = channel("00000000-0000-0000-0000-00000000000a", "a@x.com");
        const Channel b = channel("00000000-0000-0000-0000-00000000000b", "b@x.com");
        // An entry without "customText": the whole map is unreadable (all standard), and the
        // next save keeps only the saved channel.
        settings_->setValue(kSignatures, QByteArray(R"({"other":{"mode":"none"}})"));
        // Reading does not fail on such data: the caller gets an empty map, and every channel
        // counts as having the standard signature.
        QVERIFY(storedSignatureSettings(*settings_).isEmpty());
        QVERIFY(signatureHTML(a, *settings_)->contains("Corvanta"));
        saveSignatureSetting({SignatureMode::custom, "Ann & Co\nLondon"}, a.id, *settings_);
        // The expected text is compact JSON with its keys in alphabetical order. Inside the raw
        // string, \n is a backslash and an n, which is how JSON writes the line break of the
        // custom text.
        QCOMPARE(settings_->value(kSignatures).toByteArray(),
                 QByteArray(R"({"00000000-0000-0000-0000-00000000000a":)"
                            R"({"customText":"Ann & Co\nLondon","mode":"custom"}})"));
        // Custom text is plain text: the ampersand is escaped, and the line break becomes a tag.
        QCOMPARE(signatureHTML(a, *settings_), QString("Ann &amp; Co<br>London"));

        // A custom text of white space alone gives no signature at all, rather than an empty one.
        saveSignatureSetting({SignatureMode::custom, " \n\t "}, b.id, *settings_);
        QCOMPARE(signatureHTML(b, *settings_), std::nullopt);
        saveSignatureSetting({SignatureMode::none, "kept"}, b.id, *settings_);
        QCOMPARE(signatureHTML(b, *settings_), std::nullopt);
        // The second save for b replaced its first entry, so one entry each remains for a and b.
        QCOMPARE(storedSignatureSettings(*settings_).size(), 2);
    }

    void sectionListsEmailChannelsByName() {
        // Two entries must drop out: "Cal" has another capability, and "Upper" has "Email", which
        // differs in case from the exact "email".
        const QList<Channel> all = {
            channel("00000000-0000-0000-0000-000000000001", "gamma"),
            channel("00000000-0000-0000-0000-000000000002", "beta"),
            channel("00000000-0000-0000-0000-000000000003", "Cal", "calendar"),
            channel("00000000-0000-0000-0000-000000000004", "Alpha"),
            channel("00000000-0000-0000-0000-000000000005", "Upper", "Email"),
            channel("00000000-0000-0000-0000-000000000006", "beta"),
        };
        QList<Channel> withDisabled = all;
        // Disables the first "beta", to show that a disabled channel stays in the list.
        withDisabled[1].enabled = false;
        QStringList names;
        QList<QUuid> ids;
        for (const Channel& c : SignaturesSectionController::emailChannels(withDisabled)) {
            names << c.name;
            ids << c.id;
        }
        QCOMPARE(names, (QStringList{"Alpha", "beta", "beta", "gamma"}));
        // Equal names keep the given order.
        QCOMPARE(ids[1], all[1].id);
    }

    void sectionEditsStoreAtOnce() {
        // Given in the reverse of name order, so row 0 is the channel ending in 2, which is
        // channels[1] here.
        QList<Channel> channels = {channel("00000000-0000-0000-0000-000000000001", "b@x.com"),
                                   channel("00000000-0000-0000-0000-000000000002", "a@x.com")};
        // The list is captured by reference, so the renames further down reach the controller at
        // its next channelsUpdated().
        SignaturesSectionController section({[&] { return channels; }, settings_.get()});
        QVERIFY(section.isEmpty());
        section.load();
        QCOMPARE(section.rows().size(), 2);
        // A copy of the row as it is now. Later checks call rows() again, since this copy does not
        // follow the edits.
        const QVariantMap first = section.rows()[0].toMap();
        QCOMPARE(first["name"].toString(), QString("a@x.com"));
        QCOMPARE(first["mode"].toString(), QString("standard"));
        QCOMPARE(first["modeDescription"].toString(), QString("Sent via Corvanta (linked)"));
        QCOMPARE(first["isLast"].toBool(), false);
        QCOMPARE(section.rows()[1].toMap()["isLast"].toBool(), true);
        // Drawing the rows gave both accounts their automatic tint.
        QCOMPARE(settings_->value(kAutomatic).toMap().size(), 2);

        const QString id = first["channelId"].toString();
        section.setMode(id, "custom");
        section.setCustomText(id, "Best,\nAnn");
        section.setMode(id, "none");
        QCOMPARE(section.rows()[0].toMap()["modeDescription"].toString(),
                 QString("Replies go out unsigned"));
        section.setMode(id, "custom");
        // The text survives the trip through another mode, in the view and in storage.
        QCOMPARE(section.rows()[0].toMap()["customText"].toString(), QString("Best,\nAnn"));
        QCOMPARE(storedSignatureSettings(*settings_).value(id),
                 (SignatureSetting{SignatureMode::custom, "Best,\nAnn"}));

        section.chooseTint(id, "teal");
        QCOMPARE(section.rows()[0].toMap()["manualTint"].toString(), QString("teal"));
        QCOMPARE(section.rows()[0].toMap()["tintColor"].value<QColor>(),
                 accountTintColor(AccountTint::teal));
        section.chooseTint(id, "");
        QCOMPARE(section.rows()[0].toMap()["manualTint"].toString(), QString());
        QVERIFY(settings_->value(kManual).toMap().isEmpty());
        section.chooseTint(id, "crimson");  // ignored
        QVERIFY(settings_->value(kManual).toMap().isEmpty());

        // A rename that keeps the order does not re-read the stored maps; one that changes it
        // does.
        settings_->setValue(kManual, QVariantMap{{id, "green"}});
        channels[1].name = "aa@x.com";
        section.channelsUpdated();
        QCOMPARE(section.rows()[0].toMap()["name"].toString(), QString("aa@x.com"));
        QCOMPARE(section.rows()[0].toMap()["manualTint"].toString(), QString());
        channels[1].name = "z@x.com";
        section.channelsUpdated();
        QCOMPARE(section.rows()[1].toMap()["manualTint"].toString(), QString("green"));
    }
};

QTEST_GUILESS_MAIN(SignaturesTest)
#include "signatures_test.moc"
