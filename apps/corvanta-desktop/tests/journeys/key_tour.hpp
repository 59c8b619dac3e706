#pragma once

// The keys the README's tour promises, pressed as a person presses them: real key events on the
// main window, each sequence as the application's shortcut map binds it (the Edit menu's for
// undo), and after each what the person then sees. One row per binding, in the order a person
// takes them: the sections, the triage keys in the inbox (the cursor, the selection, read,
// snooze, the triage keys' list, done and delete with their undo), then the open conversation's
// reply and activity, a new activity completed, a new message, and the command palette by its
// key and by its menu entry.
//
// A journey runs it as a data-driven step once the inbox shows a mail account's conversations:
//
//     void pressesTheTourKeys_data() { KeyTour::addRows(); }
//     void pressesTheTourKeys() { tour_.press(); }

#include <QGuiApplication>
#include <QKeySequence>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <functional>
#include <optional>
#include <vector>

#include "commands/keyboard_shortcuts_manager.hpp"
#include "commands/shortcut_action.hpp"
#include "journey_steps.hpp"
#include "journey_support.hpp"

namespace corvanta::desktop::journey {

// --- the command palette, by its key and by its menu entry --------------------------------

// The chord the shortcut map binds to `action`, as the key sequence its menus show.
inline QKeySequence boundSequence(ShortcutAction action) {
    const auto chord = KeyboardShortcutsManager::shared().shortcut(action);
    return chord ? QKeySequence(chord->displayText(), QKeySequence::PortableText) : QKeySequence();
}

// The keys on the main window once it has the focus, as the window system hands them over.
inline void pressOnMainWindow(AppJourney& journey, const QKeySequence& keys) {
    QQuickWindow* window = journey.app() != nullptr ? journey.app()->window(kMain) : nullptr;
    JOURNEY_VERIFY(window != nullptr && window->isVisible(),
                   QStringLiteral("no main window to press %1 in").arg(keys.toString()));
    if (QGuiApplication::focusWindow() != window) {
        window->requestActivate();
        JOURNEY_WAIT(QGuiApplication::focusWindow() == window,
                     QStringLiteral("the main window does not take the focus"));
    }
    QTest::keySequence(window, keys);
}

// The first shown item of that type showing `text`, or null.
inline QQuickItem* shownItemWithText(const char* type, const QString& text) {
    for (QQuickItem* item : findItemsStartingWith(QString())) {
        if (item->inherits(type) && textOf(item) == text) {
            return item;
        }
    }
    return nullptr;
}

// Opens a menu of the main window's menu bar and chooses one of its items, as a person does
// with the pointer.
inline void chooseFromMenuBar(const QString& menu, const QString& entry) {
    QString why;
    QQuickItem* title = nullptr;
    JOURNEY_WAIT((title = shownItemWithText("QQuickMenuBarItem", menu)) != nullptr,
                 QStringLiteral("the menu bar has no %1 menu").arg(menu));
    JOURNEY_VERIFY(click(title, &why), why);
    QQuickItem* item = nullptr;
    JOURNEY_WAIT((item = shownItemWithText("QQuickMenuItem", entry)) != nullptr,
                 QStringLiteral("the %1 menu shows no \"%2\"").arg(menu, entry));
    JOURNEY_VERIFY(click(item, &why), why);
}

// The command palette, opened by its key on the main window: its field then shows (else the
// step failed).
inline void openPaletteByKey(AppJourney& journey) {
    const QKeySequence keys = boundSequence(ShortcutAction::toggleCommandPalette);
    pressOnMainWindow(journey, keys);
    JOURNEY_VERIFY(waitForItem(QStringLiteral("palette.field")) != nullptr,
                   QStringLiteral("%1 shows no palette").arg(keys.toString()));
}

// The same from View → Command Palette.
inline void openPaletteFromMenu() {
    chooseFromMenuBar(QStringLiteral("View"), QStringLiteral("Command Palette"));
    if (QTest::currentTestFailed()) {
        return;
    }
    JOURNEY_VERIFY(waitForItem(QStringLiteral("palette.field")) != nullptr,
                   QStringLiteral("View \u2192 Command Palette shows no palette"));
}

class KeyTour {
  public:
    explicit KeyTour(AppJourney& journey) : journey_(journey) {}

    // Which rows a step presses: all of them (the inbox then shows a mail account's
    // conversations), or those that need no inbox and no open conversation.
    enum class Scope { everything, anywhere };

    // The rows, for the step's _data function: one column, the row's place in the table.
    static void addRows(Scope scope = Scope::everything) {
        QTest::addColumn<int>("row");
        const auto& all = rows();
        for (int i = 0; i < static_cast<int>(all.size()); ++i) {
            const Row& r = all[static_cast<size_t>(i)];
            if (scope == Scope::everything || !r.inInbox) {
                QTest::newRow(r.name) << i;
            }
        }
    }

    // The current row: whatever a person does first, the key, and what then shows.
    void press() {
        QFETCH(int, row);
        const Row& r = rows().at(static_cast<size_t>(row));
        if (r.before) {
            r.before(*this);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        const QKeySequence keys = r.action ? sequenceOf(*r.action) : undoSequence();
        JOURNEY_VERIFY(!keys.isEmpty(), QStringLiteral("%1 has no key bound").arg(r.name));
        pressOnMainWindow(keys);
        r.check(*this, keys.toString());
    }

  private:
    struct Row {
        const char* name;
        // The action whose chord is pressed; none: the Edit menu's Undo.
        std::optional<ShortcutAction> action;
        std::function<void(KeyTour&)> before;
        // Waits for what a person then sees (and puts things back as a person would).
        std::function<void(KeyTour&, const QString& keys)> check;
        // Whether it needs the inbox's conversations, or one of them open.
        bool inInbox = true;
    };

    // --- the keys --------------------------------------------------------------------------

    static QKeySequence sequenceOf(ShortcutAction action) { return boundSequence(action); }

    // The Edit menu's Undo, as its action binds it.
    [[nodiscard]] QKeySequence undoSequence() const {
        QQuickWindow* window = mainWindow();
        QObject* item = window != nullptr
                            ? window->findChild<QObject*>(QStringLiteral("main.menu.undo"))
                            : nullptr;
        auto* action = item != nullptr ? item->property("action").value<QObject*>() : nullptr;
        if (action == nullptr) {
            return {};
        }
        const QVariant shortcut = action->property("shortcut");
        return shortcut.typeId() == QMetaType::QKeySequence
                   ? shortcut.value<QKeySequence>()
                   : QKeySequence(shortcut.toString(), QKeySequence::PortableText);
    }

    [[nodiscard]] QQuickWindow* mainWindow() const {
        return journey_.app() != nullptr ? journey_.app()->window(kMain) : nullptr;
    }

    void pressOnMainWindow(const QKeySequence& keys) {
        ::corvanta::desktop::journey::pressOnMainWindow(journey_, keys);
    }

    // --- what shows ------------------------------------------------------------------------

    static QQuickItem* inboxRow(const QString& key) {
        for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
            if (row->property("key").toString() == key) {
                return row;
            }
        }
        return nullptr;
    }
    // The row the keyboard cursor is on, its key; empty without one.
    static QString cursorRow() {
        for (QQuickItem* row : findItems(QStringLiteral("inbox.row"))) {
            if (row->property("isFocused").toBool()) {
                return row->property("key").toString();
            }
        }
        return {};
    }
    static bool rowIs(const QString& key, const char* property, bool value) {
        QQuickItem* row = inboxRow(key);
        return row != nullptr && row->property(property).toBool() == value;
    }
    static bool sectionShown(const QString& section) {
        return findItem(QStringLiteral("main.section.") + section) != nullptr;
    }
    static QString shownSection() {
        for (QQuickItem* item : findItemsStartingWith(QStringLiteral("main.section."))) {
            return item->objectName();
        }
        return QStringLiteral("none");
    }
    static QString detailStatusAction() {
        return textOf(findItem(QStringLiteral("activity.detail.statusAction")));
    }

    // The inbox list in front, with its rows, the triage keys its own: the sidebar's Inbox.
    void showInboxList() {
        QString why;
        if (findItem(QStringLiteral("inbox.listView")) == nullptr) {
            JOURNEY_VERIFY(click(waitForItem(QStringLiteral("sidebar.inbox")), &why), why);
        }
        JOURNEY_WAIT(!findItems(QStringLiteral("inbox.row")).isEmpty(),
                     QStringLiteral("the inbox shows no conversations"));
    }

    // A navigation chord shows its section.
    static Row section(const char* name, ShortcutAction action, const char* section) {
        return {name, action, nullptr,
                [section](KeyTour&, const QString& keys) {
                    JOURNEY_WAIT(sectionShown(QString::fromLatin1(section)),
                                 QStringLiteral("%1 shows %2, not %3")
                                     .arg(keys, shownSection(), QLatin1String(section)));
                },
                false};
    }

    static const std::vector<Row>& rows() {
        using A = ShortcutAction;
        static const std::vector<Row> all = {
            section("Ctrl+1 shows the Assistant", A::goToToday, "today"),
            section("Ctrl+3 shows the calendar", A::goToCalendar, "calendar"),
            section("Ctrl+4 shows the contacts", A::goToContacts, "crm"),
            // At their top level: the user's connections with Add Connection, never the channel
            // manager of a connection made earlier (Demo Mail's, from the first run).
            {"Ctrl+5 shows the connections", A::goToConnections, nullptr,
             [](KeyTour&, const QString& keys) {
                 JOURNEY_WAIT(
                     sectionShown(QStringLiteral("connections")),
                     QStringLiteral("%1 shows %2, not connections").arg(keys, shownSection()));
                 JOURNEY_WAIT(findItem(QStringLiteral("connections.list")) != nullptr &&
                                  (findItem(QStringLiteral("connections.add.header")) != nullptr ||
                                   findItem(QStringLiteral("connections.add.empty")) != nullptr),
                              QStringLiteral("%1 shows the connections without Add Connection%2")
                                  .arg(keys, findItem(QStringLiteral("channels.screen")) != nullptr
                                                 ? QStringLiteral(", inside a channel manager")
                                                 : QString()));
             },
             false},
            section("Ctrl+2 shows the workspace", A::goToWorkspace, "workspace"),
            {"j puts the cursor on a conversation", A::inboxCursorDown,
             [](KeyTour& t) {
                 t.showInboxList();
                 t.cursor_ = cursorRow();
             },
             [](KeyTour& t, const QString& keys) {
                 const QString before = t.cursor_;
                 JOURNEY_WAIT(
                     !cursorRow().isEmpty() && cursorRow() != before,
                     QStringLiteral("%1 leaves the cursor on \"%2\"").arg(keys, cursorRow()));
                 t.cursor_ = cursorRow();
             }},
            {"j moves the cursor down", A::inboxCursorDown, nullptr,
             [](KeyTour& t, const QString& keys) {
                 const QString before = t.cursor_;
                 JOURNEY_WAIT(
                     !cursorRow().isEmpty() && cursorRow() != before,
                     QStringLiteral("%1 does not move the cursor from \"%2\"").arg(keys, before));
                 t.below_ = cursorRow();
                 const qreal from = inboxRow(before)->mapToScene(QPointF(0, 0)).y();
                 const qreal to = inboxRow(t.below_)->mapToScene(QPointF(0, 0)).y();
                 JOURNEY_VERIFY(to > from, QStringLiteral("%1 moves the cursor up").arg(keys));
             }},
            {"k moves the cursor up", A::inboxCursorUp, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(cursorRow() == t.cursor_,
                              QStringLiteral("%1 puts the cursor on \"%2\", not back on \"%3\"")
                                  .arg(keys, cursorRow(), t.cursor_));
             }},
            {"x selects the conversation", A::inboxToggleSelectCursor, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(
                     rowIs(t.cursor_, "isSelected", true) &&
                         textOf(findItem(QStringLiteral("inbox.selectionCount"))).startsWith(u'1'),
                     QStringLiteral("%1 selects nothing; the selection bar says \"%2\"")
                         .arg(keys, textOf(findItem(QStringLiteral("inbox.selectionCount")))));
                 // Again: the selection lets it go.
                 t.pressOnMainWindow(sequenceOf(ShortcutAction::inboxToggleSelectCursor));
                 JOURNEY_WAIT(
                     rowIs(t.cursor_, "isSelected", false),
                     QStringLiteral("%1 again leaves the conversation selected").arg(keys));
             }},
            {"u toggles read", A::triageToggleRead,
             [](KeyTour& t) {
                 QQuickItem* row = inboxRow(t.cursor_);
                 JOURNEY_VERIFY(row != nullptr, QStringLiteral("the cursor's row is gone"));
                 t.unread_ = row->property("isUnread").toBool();
             },
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(
                     rowIs(t.cursor_, "isUnread", !t.unread_),
                     QStringLiteral("%1 leaves the conversation %2")
                         .arg(keys, t.unread_ ? QStringLiteral("unread") : QStringLiteral("read")));
             }},
            {"s offers the snooze times", A::triageSnoozeMenu, nullptr,
             [](KeyTour&, const QString& keys) {
                 QString why;
                 JOURNEY_WAIT(
                     findItem(QStringLiteral("inbox.snoozeKeyMenu")) != nullptr &&
                         !findItemsStartingWith(QStringLiteral("inbox.snoozeKeyMenu.")).isEmpty(),
                     QStringLiteral("%1 shows no snooze menu").arg(keys));
                 JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.snoozeKeyMenu.cancel")), &why),
                                why);
                 JOURNEY_WAIT(findItem(QStringLiteral("inbox.snoozeKeyMenu")) == nullptr,
                              QStringLiteral("the snooze menu stays after Cancel"));
             }},
            {"? lists the triage keys", A::triageHelp, nullptr,
             [](KeyTour&, const QString& keys) {
                 QString why;
                 JOURNEY_WAIT(findItem(QStringLiteral("inbox.cheatSheet")) != nullptr,
                              QStringLiteral("%1 lists no triage keys").arg(keys));
                 QStringList shown;
                 for (QQuickItem* chord : findItems(QStringLiteral("inbox.cheatSheet.chord"))) {
                     shown << textOf(chord);
                 }
                 for (const ShortcutAction action :
                      {A::inboxCursorDown, A::inboxCursorUp, A::inboxToggleSelectCursor,
                       A::triageMarkDone, A::triageSnoozeMenu, A::triageToggleRead,
                       A::triageDelete}) {
                     const QString chord =
                         KeyboardShortcutsManager::shared().shortcut(action)->displayText();
                     JOURNEY_VERIFY(shown.contains(chord),
                                    QStringLiteral("the triage keys' list shows no %1 for %2: %3")
                                        .arg(chord, shortcutActionTitle(action),
                                             shown.join(QStringLiteral(", "))));
                 }
                 JOURNEY_VERIFY(click(findItem(QStringLiteral("inbox.cheatSheet.close")), &why),
                                why);
                 JOURNEY_WAIT(findItem(QStringLiteral("inbox.cheatSheet")) == nullptr,
                              QStringLiteral("the triage keys' list stays after Close"));
             }},
            {"e marks the conversation done", A::triageMarkDone,
             [](KeyTour& t) { t.acted_ = cursorRow(); },
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_VERIFY(!t.acted_.isEmpty(), QStringLiteral("no cursor to act on"));
                 JOURNEY_WAIT(inboxRow(t.acted_) == nullptr,
                              QStringLiteral("%1 leaves the conversation in the inbox").arg(keys));
             }},
            {"Ctrl+Z brings the done conversation back", std::nullopt, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(
                     inboxRow(t.acted_) != nullptr,
                     QStringLiteral("after %1 the conversation marked done is not back").arg(keys));
             }},
            {"# deletes the conversation", A::triageDelete,
             [](KeyTour& t) {
                 // The cursor on the conversation that came back, as a person puts it there.
                 t.showInboxList();
                 t.acted_ = cursorRow();
             },
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_VERIFY(!t.acted_.isEmpty(), QStringLiteral("no cursor to act on"));
                 JOURNEY_WAIT(inboxRow(t.acted_) == nullptr,
                              QStringLiteral("%1 leaves the conversation in the inbox").arg(keys));
             }},
            {"Ctrl+Z brings the deleted conversation back", std::nullopt, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(
                     inboxRow(t.acted_) != nullptr,
                     QStringLiteral("after %1 the deleted conversation is not back").arg(keys));
             }},
            {"Return opens the conversation", A::inboxOpenCursor,
             [](KeyTour& t) {
                 t.acted_ = cursorRow();
                 t.title_ = inboxRow(t.acted_) != nullptr
                                ? inboxRow(t.acted_)->property("title").toString()
                                : QString();
             },
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_VERIFY(!t.title_.isEmpty(), QStringLiteral("no cursor to open"));
                 JOURNEY_WAIT(
                     textOf(findItem(QStringLiteral("thread.header.subject"))).contains(t.title_),
                     QStringLiteral("%1 opens \"%2\", not \"%3\"")
                         .arg(keys, textOf(findItem(QStringLiteral("thread.header.subject"))),
                              t.title_));
             }},
            {"Ctrl+R replies to the open conversation", A::replyToMessage, nullptr,
             [](KeyTour&, const QString& keys) {
                 JOURNEY_WAIT(findItem(QStringLiteral("inlineReply.body")) != nullptr,
                              QStringLiteral("%1 opens no reply").arg(keys));
             }},
            {"Ctrl+T turns the open conversation into a to-do", A::convertToActivity, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(findItem(QStringLiteral("activity.detail.screen")) != nullptr &&
                                  textOf(findItem(QStringLiteral("activity.detail.title")))
                                      .contains(t.title_),
                              QStringLiteral("%1 shows no to-do \"%2\"; the detail says \"%3\"")
                                  .arg(keys, t.title_,
                                       textOf(findItem(QStringLiteral("activity.detail.title")))));
             }},
            {"Ctrl+Shift+N adds a to-do", A::newActivity,
             [](KeyTour& t) {
                 // The detail shown before, if any: the new to-do's replaces it.
                 t.hadDetail_ = findItem(QStringLiteral("activity.detail.screen")) != nullptr;
                 t.title_ = textOf(findItem(QStringLiteral("activity.detail.title")));
             },
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(
                     findItem(QStringLiteral("activity.detail.screen")) != nullptr &&
                         (!t.hadDetail_ ||
                          textOf(findItem(QStringLiteral("activity.detail.title"))) != t.title_),
                     QStringLiteral("%1 shows no new to-do").arg(keys));
                 JOURNEY_WAIT(detailStatusAction() != QLatin1String("Reopen") &&
                                  !detailStatusAction().isEmpty(),
                              QStringLiteral("the new to-do's detail offers \"%1\"")
                                  .arg(detailStatusAction()));
             },
             false},
            {"Ctrl+Shift+D completes the to-do", A::completeActivity, nullptr,
             [](KeyTour&, const QString& keys) {
                 JOURNEY_WAIT(detailStatusAction() == QLatin1String("Reopen"),
                              QStringLiteral("after %1 the to-do's detail offers \"%2\", not "
                                             "Reopen")
                                  .arg(keys, detailStatusAction()));
             },
             false},
            {"Ctrl+N opens a new message", A::newMessage, nullptr,
             [](KeyTour&, const QString& keys) {
                 QString why;
                 JOURNEY_WAIT(findItem(QStringLiteral("compose.to.field")) != nullptr,
                              QStringLiteral("%1 opens no new message").arg(keys));
                 JOURNEY_VERIFY(click(findItem(QStringLiteral("compose.close")), &why), why);
                 if (QQuickItem* discard = waitForItem(QStringLiteral("compose.discard"), 2000)) {
                     JOURNEY_VERIFY(click(discard, &why), why);
                 }
                 JOURNEY_WAIT(findItem(QStringLiteral("compose.to.field")) == nullptr,
                              QStringLiteral("the new message stays after closing it"));
             },
             false},
            {"Ctrl+M opens and closes the command palette", A::toggleCommandPalette, nullptr,
             [](KeyTour& t, const QString& keys) {
                 JOURNEY_WAIT(findItem(QStringLiteral("palette.field")) != nullptr,
                              QStringLiteral("%1 shows no command palette").arg(keys));
                 t.pressOnMainWindow(sequenceOf(ShortcutAction::toggleCommandPalette));
                 JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                              QStringLiteral("%1 again leaves the palette open").arg(keys));
             },
             false},
            {"View menu opens the command palette, Ctrl+M closes it", A::toggleCommandPalette,
             [](KeyTour&) { openPaletteFromMenu(); },
             [](KeyTour&, const QString& keys) {
                 JOURNEY_WAIT(findItem(QStringLiteral("palette.panel")) == nullptr,
                              QStringLiteral("%1 leaves the palette open").arg(keys));
             },
             false},
        };
        return all;
    }

    AppJourney& journey_;
    // What the rows carry to the next ones: the cursor's conversation, the one below it, the
    // one acted on, a title, a read state, and whether a to-do's detail was shown.
    QString cursor_;
    QString below_;
    QString acted_;
    QString title_;
    bool unread_ = false;
    bool hadDetail_ = false;
};

}  // namespace corvanta::desktop::journey
