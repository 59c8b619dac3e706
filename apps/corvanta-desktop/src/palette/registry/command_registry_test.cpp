// The command registry: the default table, registration by id and the search order.

#include <QSignalSpy>
#include <QTest>

#include "commands/shortcut_action.hpp"
#include "palette/registry/command_registry.hpp"

using namespace corvanta::desktop;

namespace {

// Reduces commands to their titles, so a result can be compared as a whole list and a failing row
// shows readable text.
QStringList titlesOf(const QList<Command>& commands) {
    QStringList out;
    for (const Command& c : commands) {
        out << c.title;
    }
    return out;
}

}  // namespace

// Qt Test runs the private slots as test functions, except that search_data only supplies the rows
// for search. Each test builds its own registry, so none depends on what another one left behind.
class CommandRegistryTest : public QObject {
    Q_OBJECT

  private slots:
    void defaultTableInOrder() {
        CommandRegistry registry;
        // The spy has to exist before the load, or the single signal expected below would be
        // missed.
        QSignalSpy changed(&registry, &CommandRegistry::commandsChanged);
        registry.loadDefaultCommands();
        QCOMPARE(changed.size(), 1);
        QCOMPARE(registry.commands().size(), 16);
        QStringList ids;
        for (const Command& c : registry.commands()) {
            ids << c.id;
        }
        // Comparing the whole id list fixes the order as well as the contents. The checks by index
        // below rely on it: 1 is compose-email, 4 is open-outbox and 13 is go-to-contacts.
        QCOMPARE(ids, (QStringList{"add-calendar-event", "compose-email", "create-activity",
                                   "open-weekly-review", "open-outbox", "browse-senders",
                                   "inbox-select-all", "inbox-sweep-older-30",
                                   "inbox-snooze-tomorrow", "inbox-snooze-weekend",
                                   "inbox-snooze-next-week", "go-to-workspace", "go-to-calendar",
                                   "go-to-contacts", "go-to-connections", "go-to-settings"}));
        // The reference stays valid because the registry is not changed again in this test.
        const Command& compose = registry.commands().at(1);
        QVERIFY(compose.action == CommandAction::of(CommandAction::Kind::composeEmail));
        QCOMPARE(compose.shortcutAction, std::optional(ShortcutAction::newMessage));
        QVERIFY(registry.commands().at(0).shortcutAction == std::nullopt);
        QVERIFY(registry.commands().at(13).action ==
                CommandAction::navigate(NavigationSection::crm));
        QVERIFY(registry.commands().at(4).action ==
                CommandAction::custom(QStringLiteral("open-outbox")));
    }

    // Qt Test calls this before search and then runs search once per row. The column names and
    // types have to match the QFETCH lines there.
    void search_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("titles");
        QStringList all;
        for (const Command& c : CommandRegistry::defaultCommands()) {
            all << c.title;
        }
        // Search registers this extra command after loading the defaults, and registration
        // appends, so its title comes last.
        all << "Work inbox";
        QTest::newRow("empty: table order, then registered") << "" << all;
        // The query is matched as one piece including its blank. "Connections" comes before
        // "Contacts" because n is less than t at the fourth letter.
        QTest::newRow("two words, title prefix, code-unit order")
            << "go to"
            << QStringList{"Go to Calendar", "Go to Connections", "Go to Contacts",
                           "Go to Settings", "Go to Workspace"};
        // The table lists tomorrow, weekend and next week in that order, so this row also shows
        // that matches are sorted by title: N, then Th, then To.
        QTest::newRow("all titles begin with it")
            << "snooze"
            << QStringList{"Snooze Until Next Week", "Snooze Until This Weekend",
                           "Snooze Until Tomorrow"};
        // No title or description contains "later", so these matches come from the keyword loop
        // and none is in the prefix group.
        QTest::newRow("keywords only")
            << "later"
            << QStringList{"Snooze Until Next Week", "Snooze Until This Weekend",
                           "Snooze Until Tomorrow"};
        // Both sides are lower-cased before comparing, so "CRM" becomes "crm" and is found in the
        // description "Navigate to contacts and CRM".
        QTest::newRow("upper case query") << "CRM" << QStringList{"Go to Contacts"};
        // No title begins with it; "Browse senders" through its keyword "newsletter"; the
        // capital letters sort before the lower-case ones.
        QTest::newRow("no prefix group") << "new"
                                         << QStringList{"Add Calendar Event", "Browse senders",
                                                        "Compose Email", "Create Activity"};
        QTest::newRow("keyword with a space")
            << "30 days" << QStringList{"Sweep messages older than 30 days"};
        QTest::newRow("digits") << "30" << QStringList{"Sweep messages older than 30 days"};
        // Not trimmed: a trailing blank must be matched too.
        QTest::newRow("untrimmed") << "outbox " << QStringList{};
        // The last two titles do not contain "open"; their descriptions do, which puts them after
        // the prefix group, again sorted by title.
        QTest::newRow("prefix before others, sentence case sorts after capitals")
            << "open"
            << QStringList{"Open Outbox", "Open weekly review", "Go to Settings", "Work inbox"};
        QTest::newRow("no match") << "zzz" << QStringList{};
    }

    void search() {
        QFETCH(QString, query);
        QFETCH(QStringList, titles);
        CommandRegistry registry;
        registry.loadDefaultCommands();
        // Has no keywords, so a query can find it only through its title or description.
        registry.registerCommand({"open-saved-view:1",
                                  "Work inbox",
                                  "Open saved message view",
                                  "line.3.horizontal.decrease.circle",
                                  {},
                                  CommandAction::custom("open-saved-view:1"),
                                  std::nullopt});
        // The exact list is compared, so a missing, extra or misplaced title fails the row.
        QCOMPARE(titlesOf(registry.search(query)), titles);
    }

    void registrationKeepsFirstAndRemovesById() {
        CommandRegistry registry;
        registry.loadDefaultCommands();
        // Created after the load, so the count starts at zero and covers only the edits below.
        QSignalSpy changed(&registry, &CommandRegistry::commandsChanged);
        // Reuses the id at index 4 with a different title and action. The registry must ignore it:
        // no signal, still 16 commands and the old title in place.
        registry.registerCommand({"open-outbox",
                                  "Another outbox",
                                  "",
                                  "",
                                  {},
                                  CommandAction::custom("other"),
                                  std::nullopt});
        QCOMPARE(changed.size(), 0);
        QCOMPARE(registry.commands().size(), 16);
        QCOMPARE(registry.commands().at(4).title, QStringLiteral("Open Outbox"));
        registry.registerCommand({"open-saved-view:a",
                                  "A",
                                  "",
                                  "",
                                  {},
                                  CommandAction::custom("open-saved-view:a"),
                                  std::nullopt});
        QCOMPARE(registry.commands().size(), 17);
        registry.removeCommands("open-saved-view:a");
        registry.removeCommands("unknown");
        // One signal for the accepted registration and one for its removal. The rejected duplicate
        // and the unknown id add none.
        QCOMPARE(changed.size(), 2);
        QCOMPARE(registry.commands().size(), 16);
    }
};

// Runs the tests with a core application object and no GUI, so no display is needed.
QTEST_GUILESS_MAIN(CommandRegistryTest)
#include "command_registry_test.moc"
