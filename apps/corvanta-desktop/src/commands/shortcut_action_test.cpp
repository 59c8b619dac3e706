// The shortcut values as tables: identifiers and categories, modifier bits from key events,
// the chord's JSON form and its native display text, and the settings pages.

#include <QJsonDocument>
#include <QTest>

#include "commands/shortcut_action.hpp"

using namespace corvanta::desktop;

namespace {

using A = ShortcutAction;
using M = ShortcutModifiers;

// Text that fails to parse gives a null document, whose object() is empty, so a typo in a test
// literal shows up as missing fields and not as a parse error.
QJsonValue parsed(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

}  // namespace

// Each private slot runs as one test. A slot whose name ends in _data fills the table for the slot
// of the same name, which then runs once per row and reads the columns with QFETCH, so column
// names and types must agree between the two.
class ShortcutActionTest : public QObject {
    Q_OBJECT

  private slots:
    // Walks the whole catalogue, so a new action is covered as soon as it is listed there. The set
    // catches two actions sharing one identifier, which would make a stored binding ambiguous; the
    // message names the duplicate.
    void everyIdentifierRoundTrips() {
        QSet<QString> seen;
        for (ShortcutAction action : allShortcutActions()) {
            const QString id = shortcutActionIdentifier(action);
            QCOMPARE(shortcutActionFromIdentifier(id), action);
            QVERIFY2(!seen.contains(id), qPrintable(id));
            seen.insert(id);
            QVERIFY(!shortcutActionTitle(action).isEmpty());
        }
        // A new enumerator has to raise this count along with the array size. The first and last
        // entries are pinned too, because catalogue order decides which binding wins.
        QCOMPARE(seen.size(), 36);
        QCOMPARE(allShortcutActions().front(), A::goToToday);
        QCOMPARE(allShortcutActions().back(), A::toggleCommandPalette);
        QCOMPARE(shortcutActionTitle(A::goToToday), QStringLiteral("Go to Assistant"));
        QCOMPARE(shortcutActionTitle(A::triageHelp), QStringLiteral("Show Triage Shortcuts"));
        QCOMPARE(shortcutActionTitle(A::toggleCommandPalette), QStringLiteral("Command Palette"));
        // Snooze is declared after the activity actions yet belongs to messages, so a category
        // can't be derived from its neighbours in the enum.
        QCOMPARE(shortcutActionCategory(A::snooze), ShortcutCategory::messages);
    }

    // Near misses of real identifiers: each row would match if the lookup folded case, trimmed
    // blanks or treated a hyphen as an underscore.
    void identifiersAreExact_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("upper case") << QStringLiteral("Go_To_Today");
        QTest::newRow("leading blank") << QStringLiteral(" snooze");
        QTest::newRow("trailing blank") << QStringLiteral("snooze ");
        QTest::newRow("empty") << QString();
        QTest::newRow("hyphen") << QStringLiteral("triage-help");
    }
    // The JSON reader has to be as strict as the plain lookup, so every row goes through both.
    void identifiersAreExact() {
        QFETCH(QString, text);
        QCOMPARE(shortcutActionFromIdentifier(text), std::nullopt);
        QVERIFY(!readShortcutAction(QJsonValue(text)).has_value());
    }

    void actionDecodesFromItsString() {
        QCOMPARE(readShortcutAction(QJsonValue(QStringLiteral("triage_help"))).value(),
                 A::triageHelp);
        // A number is refused even though 3 is a valid enumerator position; stored data must not
        // depend on the enum's order.
        QVERIFY(!readShortcutAction(QJsonValue(3)).has_value());
        QCOMPARE(writeShortcutAction(A::goBack), QJsonValue(QStringLiteral("go_back")));
    }

    void categoriesListTheirActionsInOrder() {
        // The full list is compared, so order counts: snooze comes last because the catalogue
        // declares it after the other five.
        QCOMPARE(shortcutCategoryActions(ShortcutCategory::messages),
                 (QList<A>{A::newMessage, A::markAsRead, A::archiveMessage, A::deleteMessage,
                           A::replyToMessage, A::snooze}));
        // The triage actions form one unbroken run in the enum, from inboxCursorDown at position
        // 15 to triageHelp at 27, which makes 27 - 15 + 1 = 13.
        const QList<A> triage = shortcutCategoryActions(ShortcutCategory::triage);
        QCOMPARE(triage.size(), 13);
        QCOMPARE(triage.front(), A::inboxCursorDown);
        QCOMPARE(triage.back(), A::triageHelp);
        // The categories have to divide the catalogue between them: an action missing from its
        // list or listed under a second category moves the sum away from 36. The inner loop also
        // holds isTriageAction to the same division.
        int total = 0;
        for (ShortcutCategory c : allShortcutCategories()) {
            for (A a : shortcutCategoryActions(c)) {
                QCOMPARE(isTriageAction(a), c == ShortcutCategory::triage);
            }
            total += static_cast<int>(shortcutCategoryActions(c).size());
        }
        QCOMPARE(total, 36);
    }

    // An empty optional in the second column means the text must name no category.
    void categoryTextsAreExact_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<ShortcutCategory>>("category");
        QTest::newRow("navigation")
            << QStringLiteral("Navigation") << std::optional(ShortcutCategory::navigation);
        QTest::newRow("triage") << QStringLiteral("Triage")
                                << std::optional(ShortcutCategory::triage);
        QTest::newRow("lower case")
            << QStringLiteral("triage") << std::optional<ShortcutCategory>();
        QTest::newRow("other") << QStringLiteral("Edit") << std::optional<ShortcutCategory>();
    }
    void categoryTextsAreExact() {
        QFETCH(QString, text);
        QFETCH(std::optional<ShortcutCategory>, category);
        QCOMPARE(shortcutCategoryFromText(text), category);
        // The way back is checked only for texts that matched, since a miss leaves no category to
        // convert.
        if (category) {
            QCOMPARE(shortcutCategoryText(*category), text);
        }
    }

    void modifiersFromKeyEvents_data() {
        QTest::addColumn<Qt::KeyboardModifiers>("flags");
        QTest::addColumn<int>("bits");
        QTest::newRow("none") << Qt::KeyboardModifiers() << 0;
        QTest::newRow("ctrl is command") << Qt::KeyboardModifiers(Qt::ControlModifier) << 1;
        QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier) << 2;
        QTest::newRow("alt is option") << Qt::KeyboardModifiers(Qt::AltModifier) << 4;
        QTest::newRow("meta is control") << Qt::KeyboardModifiers(Qt::MetaModifier) << 8;
        // The four bits add up: 1 + 2 + 4 + 8 = 15.
        QTest::newRow("all four") << (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier |
                                      Qt::MetaModifier)
                                  << 15;
        // Keypad and group switch drop out, leaving only the command bit, so Ctrl with a keypad
        // digit gives the same modifiers as Ctrl with the main row.
        QTest::newRow("keypad ignored")
            << (Qt::KeypadModifier | Qt::ControlModifier | Qt::GroupSwitchModifier) << 1;
    }
    void modifiersFromKeyEvents() {
        QFETCH(Qt::KeyboardModifiers, flags);
        QFETCH(int, bits);
        const M m = M::fromQt(flags);
        QCOMPARE(m.rawValue, bits);
        // The round trip starts from the reduced bits and not from the event flags, because
        // ignored flags such as keypad can't come back.
        QCOMPARE(M::fromQt(m.toQt()), m);
    }

    // Modifiers are given as raw bits: 3 is command 1 + shift 2, shown as Ctrl+Shift, and 12 is
    // option 4 + control 8, shown as Meta+Alt.
    void displayTexts_data() {
        QTest::addColumn<ShortcutAction>("action");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("text");
        QTest::newRow("ctrl shift n") << A::newActivity << "n" << 3 << "Ctrl+Shift+N";
        QTest::newRow("meta alt z") << A::snooze << "z" << 12 << "Meta+Alt+Z";
        QTest::newRow("all four") << A::snooze << "k" << 15 << "Meta+Ctrl+Alt+Shift+K";
        QTest::newRow("return") << A::inboxOpenCursor << "\r" << 0 << "Return";
        QTest::newRow("escape") << A::clearSelection << "\x1b" << 0 << "Esc";
        QTest::newRow("ctrl escape") << A::goBack << "\x1b" << 1 << "Ctrl+Esc";
        QTest::newRow("bracket stays") << A::goBack << "[" << 1 << "Ctrl+[";
        QTest::newRow("comma") << A::goToSettings << "," << 1 << "Ctrl+,";
        QTest::newRow("plain letter") << A::inboxCursorDown << "j" << 0 << "J";
        QTest::newRow("space") << A::triageMarkDone << " " << 0 << "Space";
        // The typed character replaces the key only for one action and key with Shift held. The
        // rows below vary one condition at a time: another action keeps "3" or "/", and help
        // without Shift keeps "/".
        QTest::newRow("delete thread") << A::triageDelete << "3" << 2 << "Shift+#";
        QTest::newRow("triage help") << A::triageHelp << "/" << 2 << "Shift+?";
        QTest::newRow("3 for another action") << A::snooze << "3" << 2 << "Shift+3";
        QTest::newRow("/ for another action") << A::search << "/" << 2 << "Shift+/";
        QTest::newRow("help without shift") << A::triageHelp << "/" << 0 << "/";
        // Bits 3 include Shift, so the question mark still appears when Ctrl is held as well.
        QTest::newRow("help with ctrl shift") << A::triageHelp << "/" << 3 << "Ctrl+Shift+?";
    }
    void displayTexts() {
        QFETCH(ShortcutAction, action);
        QFETCH(QString, key);
        QFETCH(int, modifiers);
        QFETCH(QString, text);
        // The member function is used here because the text can depend on the action as well as on
        // the key and modifiers.
        QCOMPARE((AppKeyboardShortcut{action, key, M{modifiers}}.displayText()), text);
    }

    void shortcutJsonRoundTrips() {
        const AppKeyboardShortcut s{A::snooze, QStringLiteral("s"), M{0}};
        QCOMPARE(readAppKeyboardShortcut(parsed(R"({"action":"snooze","key":"s","modifiers":0})"))
                     .value(),
                 s);
        const AppKeyboardShortcut esc{A::clearSelection, QStringLiteral("\x1b"), M{1}};
        const QByteArray written =
            QJsonDocument(writeAppKeyboardShortcut(esc)).toJson(QJsonDocument::Compact);
        // Comparing bytes works because QJsonObject keeps its keys sorted and the compact format
        // adds no whitespace.
        QCOMPARE(written,
                 QByteArray(R"({"action":"clear_selection","key":"\u001b","modifiers":1})"));
        QCOMPARE(readAppKeyboardShortcut(QJsonDocument::fromJson(written).object()).value(), esc);
    }

    // Each row spoils one field of an otherwise valid object, so a failure points at the check
    // that let it through.
    void shortcutJsonRejects_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no modifiers") << QByteArray(R"({"action":"snooze","key":"s"})");
        QTest::newRow("null modifiers")
            << QByteArray(R"({"action":"snooze","key":"s","modifiers":null})");
        QTest::newRow("no key") << QByteArray(R"({"action":"snooze","modifiers":0})");
        QTest::newRow("no action") << QByteArray(R"({"key":"s","modifiers":0})");
        QTest::newRow("unknown action")
            << QByteArray(R"({"action":"snooze_all","key":"s","modifiers":0})");
        QTest::newRow("modifiers as text")
            << QByteArray(R"({"action":"snooze","key":"s","modifiers":"1"})");
        // A fraction must fail and not be rounded or cut to 1, which would be a valid value.
        QTest::newRow("fractional modifiers")
            << QByteArray(R"({"action":"snooze","key":"s","modifiers":1.5})");
        // 16 is the first bit above the allowed mask of 15.
        QTest::newRow("unknown modifier bit")
            << QByteArray(R"({"action":"snooze","key":"s","modifiers":16})");
        // In two's complement -1 has every bit set, so it contains the four valid bits as well as
        // others; testing only that known bits are present would accept it.
        QTest::newRow("negative modifiers")
            << QByteArray(R"({"action":"snooze","key":"s","modifiers":-1})");
        QTest::newRow("key as number")
            << QByteArray(R"({"action":"snooze","key":5,"modifiers":0})");
    }
    void shortcutJsonRejects() {
        QFETCH(QByteArray, json);
        QVERIFY(!readAppKeyboardShortcut(QJsonDocument::fromJson(json).object()).has_value());
        // A bare string fails too, even one that is a valid action identifier, since a chord has
        // to be an object.
        QVERIFY(!readAppKeyboardShortcut(QJsonValue(QStringLiteral("snooze"))).has_value());
    }

    // Each inequality changes a single field; the first drops only the control bit, from 12 to 4.
    void equalityNeedsAllThreeFields() {
        const AppKeyboardShortcut a{A::snooze, QStringLiteral("z"), M{12}};
        QCOMPARE(a, (AppKeyboardShortcut{A::snooze, QStringLiteral("z"), M{12}}));
        QVERIFY(a != (AppKeyboardShortcut{A::snooze, QStringLiteral("z"), M{4}}));
        QVERIFY(a != (AppKeyboardShortcut{A::snooze, QStringLiteral("y"), M{12}}));
        QVERIFY(a != (AppKeyboardShortcut{A::search, QStringLiteral("z"), M{12}}));
    }

    void settingsSections_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<std::optional<SettingsSection>>("section");
        QTest::newRow("general") << "General" << std::optional(SettingsSection::general);
        QTest::newRow("mcp") << "MCP Clients" << std::optional(SettingsSection::mcpClients);
        QTest::newRow("shortcuts")
            << "Keyboard Shortcuts" << std::optional(SettingsSection::keyboardShortcuts);
        // The misses differ from real titles only in case, spacing or a trailing blank.
        QTest::newRow("mcp lower") << "mcp clients" << std::optional<SettingsSection>();
        QTest::newRow("mcp title") << "Mcp Clients" << std::optional<SettingsSection>();
        QTest::newRow("shortcuts lower s")
            << "Keyboard shortcuts" << std::optional<SettingsSection>();
        QTest::newRow("no space") << "KeyboardShortcuts" << std::optional<SettingsSection>();
        QTest::newRow("trailing blank") << "General " << std::optional<SettingsSection>();
    }
    void settingsSections() {
        QFETCH(QString, text);
        QFETCH(std::optional<SettingsSection>, section);
        QCOMPARE(settingsSectionFromText(text), section);
        if (section) {
            QCOMPARE(settingsSectionText(*section), text);
        }
    }

    // The texts fix the order of the pages as well as their spelling. The set needs the header's
    // qHash overload for SettingsSection, and its size of 5 shows that no page is listed twice.
    void settingsSectionsInSidebarOrder() {
        QStringList texts;
        QSet<SettingsSection> hashed;
        for (SettingsSection s : allSettingsSections()) {
            texts << settingsSectionText(s);
            hashed.insert(s);
        }
        QCOMPARE(texts, (QStringList{"General", "Account", "Keyboard Shortcuts", "Automations",
                                     "MCP Clients"}));
        QCOMPARE(hashed.size(), 5);
    }
};

// Creates only a QCoreApplication, so the tests run without a display; key events appear here just
// as modifier flags.
QTEST_GUILESS_MAIN(ShortcutActionTest)
#include "shortcut_action_test.moc"
