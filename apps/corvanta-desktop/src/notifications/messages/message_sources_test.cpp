/*
 * Checks the source list, the display texts and the saving of the Focus filter. The helpers build
 * connections and channels from small numbers, so a channel refers to its connection by the same
 * number. The saving test runs against a real settings file in a temporary directory and counts
 * the change announcements.
 */
#include <QTemporaryDir>
#include <QTest>

#include "live/change_center.hpp"
#include "notifications/messages/message_sources.hpp"

using namespace corvanta::desktop;

namespace {

// Pads the number to twelve decimal digits to fill the last group of the UUID: 101 gives a last
// group of 000000000101.
QUuid sourcesId(int n) {
    return QUuid(QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QChar(u'0')));
}

Connection sourcesConnection(int n, const QString& slug, const QString& name) {
    Connection c;
    c.id = sourcesId(n);
    c.source.slug = slug;
    c.source.name = name;
    return c;
}

Channel sourcesChannel(int n, int connection, const QString& capability, bool enabled = true) {
    Channel ch;
    // The offset of 100 keeps channel ids apart from the connection ids used here.
    ch.id = sourcesId(100 + n);
    ch.connectionId = sourcesId(connection);
    ch.capability = capability;
    ch.enabled = enabled;
    return ch;
}

}  // namespace

// The class carries Q_OBJECT inside a .cpp file, which is why the generated moc file is included
// at the very end.
class MessageSourcesTest : public QObject {
    Q_OBJECT

  private slots:
    // One entity per provider with an enabled mail or messaging channel, lower-cased slugs,
    // sorted by name without regard to case.
    void listing() {
        const QList<Connection> connections{
            sourcesConnection(1, "Gmail", "Gmail"),   sourcesConnection(2, "gmail", "Gmail"),
            sourcesConnection(3, "slack", "slack"),   sourcesConnection(4, "outlook", "Outlook"),
            sourcesConnection(5, "gcal", "Calendar"), sourcesConnection(6, "", "Nameless")};
        // Channels 1 to 3 collapse into one "gmail" entity, and channel 4 gives "slack". The rest
        // each miss one condition: 5 is disabled, 6 has another capability, 7 has an empty slug,
        // and 8 points to connection 42, which does not exist.
        const QList<Channel> channels{
            sourcesChannel(1, 1, "email"),        sourcesChannel(2, 2, "email"),
            sourcesChannel(3, 1, "messages"),     sourcesChannel(4, 3, "messages"),
            sourcesChannel(5, 4, "email", false), sourcesChannel(6, 5, "calendar"),
            sourcesChannel(7, 6, "email"),        sourcesChannel(8, 42, "email")};
        MessageSourceQuery query([&] { return channels; }, [&] { return connections; });
        QCOMPARE(query.suggestedEntities(),
                 (QList<MessageSourceEntity>{{"gmail", "Gmail"}, {"slack", "slack"}}));
        // Unknown ids (a provider since disconnected) are dropped; suggested order is kept.
        QCOMPARE(query.entities({"slack", "outlook", "gmail"}),
                 (QList<MessageSourceEntity>{{"gmail", "Gmail"}, {"slack", "slack"}}));
        // Connections alone yield nothing, since the list is driven by channels.
        MessageSourceQuery none([] { return QList<Channel>{}; }, [&] { return connections; });
        QVERIFY(none.suggestedEntities().isEmpty());
    }

    void display_data() {
        QTest::addColumn<bool>("mutes");
        QTest::addColumn<bool>("hasSources");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("subtitle");
        QTest::newRow("muted, with sources")
            << true << true << QStringList{"Gmail"} << "Silence Corvanta messages"
            << "No message notifications while this Focus is on";
        // This row and the next differ in whether the list is absent or present but empty; both
        // must read the same.
        QTest::newRow("no sources") << false << false << QStringList{} << "Corvanta messages"
                                    << "All sources can notify you";
        QTest::newRow("empty sources") << false << true << QStringList{} << "Corvanta messages"
                                       << "All sources can notify you";
        // Slack comes before Gmail here to show that the subtitle keeps the chosen order and does
        // not sort.
        QTest::newRow("two sources in order")
            << false << true << QStringList{"Slack", "Gmail"} << "Corvanta messages"
            << "Only Slack, Gmail can notify you";
    }
    void display() {
        QFETCH(bool, mutes);
        QFETCH(bool, hasSources);
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QFETCH(QString, subtitle);
        MessageFocusFilterIntent intent{.mutesAllMessages = mutes, .allowedSources = std::nullopt};
        if (hasSources) {
            // Creates an empty list first, so that a row with sources but no names stays distinct
            // from an absent list.
            intent.allowedSources.emplace();
            for (const auto& n : names) {
                intent.allowedSources->append({n.toLower(), n});
            }
        }
        QCOMPARE(intent.display(), (FocusFilterDisplay{title, subtitle}));
    }

    // Running the filter stores it (flag and lower-cased slugs) or clears it, and announces
    // the change each time.
    void perform() {
        // The directory is declared before the settings so that it is destroyed after them;
        // QSettings may still write its file when it is destroyed.
        QTemporaryDir dir;
        QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
        ChangeCenter changes;
        int posts = 0;
        changes.observe(kFocusMessageFilterChanged,
                        [&posts](const ChangeNotification&) { ++posts; });
        FocusFilterStore store(settings, &changes);

        // The id is given in mixed case on purpose: the stored slug must come back as "gmail". The
        // source is stored along with the mute flag.
        MessageFocusFilterIntent{true, QList<MessageSourceEntity>{{"Gmail", "Gmail"}}}.perform(
            store);
        QCOMPARE(store.load(), (std::optional(FocusMessageFilter{true, QSet<QString>{"gmail"}})));

        MessageFocusFilterIntent{false, QList<MessageSourceEntity>{{"slack", "Slack"}}}.perform(
            store);
        const auto slackOnly = store.load();
        // The slug was stored as "slack", so accepting "SLACK" shows that the check ignores case.
        QVERIFY(slackOnly && !slackOnly->allows("Gmail") && slackOnly->allows("SLACK"));

        // Not muted and with no sources, the filter is empty, so the earlier entry must vanish
        // from the settings and not remain as an empty value.
        MessageFocusFilterIntent{false, QList<MessageSourceEntity>{}}.perform(store);
        QCOMPARE(store.load(), std::nullopt);
        QVERIFY(!settings.contains("focusMessageFilter"));
        // Clears again when nothing is stored any more. This still counts as an announcement,
        // which brings the four perform calls to four posts.
        MessageFocusFilterIntent{false, std::nullopt}.perform(store);
        QCOMPARE(store.load(), std::nullopt);
        QCOMPARE(posts, 4);
    }
};

// Runs with a core application and no GUI, so the test needs no display.
QTEST_GUILESS_MAIN(MessageSourcesTest)
#include "message_sources_test.moc"
