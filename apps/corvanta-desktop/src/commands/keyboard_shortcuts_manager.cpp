/*
 * Keeps one chord per action and turns key presses into actions for a callback. The map starts as
 * the defaults with the stored chords laid over them, and edits reach the settings only through a
 * save. Presses arrive through an application-wide event filter, are reduced to a key text plus
 * modifiers and looked up in the map; a match is consumed and its action queued for a later turn
 * of the event loop. Actions that open the palette also make the filter hold back later key
 * events, which are then sent through it again. None of this state is locked, so it belongs to the
 * GUI thread.
 */
#include "commands/keyboard_shortcuts_manager.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QInputMethodQueryEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QQuickItem>
#include <QWindow>

#include "log/app_log.hpp"

namespace corvanta::desktop {
namespace {

using A = ShortcutAction;

// Plain bits, OR-ed together in the table below. On the keyboard, command is Ctrl and control is
// Meta: ctl | opt on "z" shows as Meta+Alt+Z.
constexpr int cmd = ShortcutModifiers::command;
constexpr int shift = ShortcutModifiers::shift;
constexpr int opt = ShortcutModifiers::option;
constexpr int ctl = ShortcutModifiers::control;

AppKeyboardShortcut chord(A action, const QString& key, int modifiers) {
    return AppKeyboardShortcut{action, key, ShortcutModifiers{modifiers}};
}

// Pairs of an unshifted key and the character it types with Shift, per layout; a key may type
// different characters on different layouts.
constexpr std::array<const char16_t*, 3> shiftPairs{
    // US
    u"1!2@3#4$5%6^7&8*9(0)-_=+[{]}\\|;:'\",<.>/?`~",
    // German
    u"1!2\"3§4$5%6&7/8(9)0=ß?´`+*#'<>,;.:-_^°",
    // UK
    u"2\"3£'@#~`¬",
};

// QMap sorts by the action's enum value, so loops over the map run in a fixed order whatever the
// order of insertion.
QMap<ShortcutAction, AppKeyboardShortcut> defaultMap() {
    QMap<ShortcutAction, AppKeyboardShortcut> map;
    for (const AppKeyboardShortcut& s : defaultShortcuts()) {
        map.insert(s.action, s);
    }
    return map;
}

void log(const QString& text) {
    appLogText(QStringLiteral("[KeyboardShortcutsManager] ") + text);
}

// Asks by class name, which needs no web engine headers here; inherits() accepts subclasses too.
bool isWebView(const QObject* object) {
    return object->inherits("QQuickWebEngineView") || object->inherits("QWebEngineView");
}

}  // namespace

// Shifted chords are written with the unshifted key plus the shift bit, so "3" with shift is what
// a US keyboard types as "#". A bare key and the same key with modifiers are separate chords: "e"
// marks done, Ctrl+E archives. The list is built on the first call and the reference stays valid
// afterwards.
const QList<AppKeyboardShortcut>& defaultShortcuts() {
    static const QList<AppKeyboardShortcut> all{
        chord(A::goToToday, "1", cmd),
        chord(A::goToWorkspace, "2", cmd),
        chord(A::goToCalendar, "3", cmd),
        chord(A::goToContacts, "4", cmd),
        chord(A::goToConnections, "5", cmd),
        chord(A::goToSettings, ",", cmd),
        chord(A::newMessage, "n", cmd),
        chord(A::markAsRead, "r", cmd | shift),
        chord(A::archiveMessage, "e", cmd),
        chord(A::deleteMessage, "d", cmd),
        chord(A::replyToMessage, "r", cmd),
        chord(A::newActivity, "n", cmd | shift),
        chord(A::convertToActivity, "t", cmd),
        chord(A::completeActivity, "d", cmd | shift),
        chord(A::snooze, "z", ctl | opt),
        chord(A::inboxCursorDown, "j", 0),
        chord(A::inboxCursorUp, "k", 0),
        chord(A::inboxCursorExtendDown, "j", shift),
        chord(A::inboxCursorExtendUp, "k", shift),
        chord(A::inboxOpenCursor, QString(QChar(returnKeyCharacter)), 0),
        chord(A::inboxReplyCursor, "r", 0),
        chord(A::inboxToggleSelectCursor, "x", 0),
        chord(A::inboxSelectAll, "a", cmd),
        chord(A::triageMarkDone, "e", 0),
        chord(A::triageSnoozeMenu, "s", 0),
        chord(A::triageToggleRead, "u", 0),
        chord(A::triageDelete, "3", shift),
        chord(A::triageHelp, "/", shift),
        chord(A::focusMessages, "m", cmd | opt),
        chord(A::focusActivities, "a", cmd | opt),
        chord(A::clearSelection, QString(QChar(escapeKeyCharacter)), 0),
        chord(A::goBack, "[", cmd),
        chord(A::toggleSidebar, "s", cmd | ctl),
        chord(A::search, "f", cmd),
        chord(A::quickOpen, "o", cmd),
        chord(A::toggleCommandPalette, "m", cmd),
    };
    return all;
}

// Two elements per action, in map order: 36 actions give an array of 72.
QByteArray encodeShortcutMap(const QMap<ShortcutAction, AppKeyboardShortcut>& map) {
    QJsonArray array;
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        array.append(writeShortcutAction(it.key()));
        array.append(writeAppKeyboardShortcut(it.value()));
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Reads pair by pair and gives up at the first bad element, so the caller gets a full map or an
// error. The bracketed number in a message is the array position: a bad chord in the second pair
// is reported as [3].
JsonResult<QMap<ShortcutAction, AppKeyboardShortcut>> decodeShortcutMap(const QByteArray& data) {
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        return std::unexpected(JsonError{parseError.errorString()});
    }
    if (!document.isArray()) {
        return std::unexpected(JsonError{QStringLiteral("expected an array")});
    }
    const QJsonArray array = document.array();
    // An even length is what makes at(i + 1) below a real element for each i.
    if (array.size() % 2 != 0) {
        return std::unexpected(JsonError{QStringLiteral("odd number of elements")});
    }
    QMap<ShortcutAction, AppKeyboardShortcut> map;
    for (qsizetype i = 0; i < array.size(); i += 2) {
        auto action = readShortcutAction(array.at(i));
        if (!action) {
            return std::unexpected(
                JsonError{QStringLiteral("[%1]: %2").arg(i).arg(action.error().message)});
        }
        auto shortcut = readAppKeyboardShortcut(array.at(i + 1));
        if (!shortcut) {
            return std::unexpected(
                JsonError{QStringLiteral("[%1]: %2").arg(i + 1).arg(shortcut.error().message)});
        }
        // The action appears twice, as the identifier and inside the chord. They must agree,
        // because the rest of the class files a chord under its own action field.
        if (shortcut->action != *action) {
            return std::unexpected(
                JsonError{QStringLiteral("[%1]: chord of another action").arg(i + 1)});
        }
        // If an action occurs twice in the array, the later pair replaces the earlier one.
        map.insert(*action, *shortcut);
    }
    return map;
}

std::optional<QString> chordKeyForQtKey(int qtKey) {
    switch (qtKey) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QString(QChar(returnKeyCharacter));
        case Qt::Key_Escape:
            return QString(QChar(escapeKeyCharacter));
        default:
            break;
    }
    // Character keys carry their (upper-case) character as the code; every other key lies at
    // 0x01000000 and above.
    if (qtKey < Qt::Key_Space || qtKey >= Qt::Key_Escape || qtKey == Qt::Key_unknown) {
        return std::nullopt;
    }
    // The code is taken as one Unicode code point. Key_J is 0x4A, which gives "J" and then "j", so
    // Caps Lock and Shift make no difference for letters.
    const auto code = static_cast<char32_t>(qtKey);
    return QString::fromUcs4(&code, 1).toLower();
}

// Only the stored key is lower-cased here, so eventKey must come in lower-case already. With Shift
// held, "#" against a stored "3" fails the direct comparison, then finds the pair 3# in the US row
// and matches.
bool chordKeyMatches(const QString& eventKey, const QString& storedKey, bool shifted,
                     bool exactOnly) {
    const QString stored = storedKey.toLower();
    if (eventKey == stored) {
        return true;
    }
    // The pair table is keyed by single characters, so other lengths can match only directly. This
    // also keeps front() below from running on an empty key.
    if (exactOnly || !shifted || stored.size() != 1) {
        return false;
    }
    const QChar base = stored.front();
    for (const char16_t* pairs : shiftPairs) {
        const QStringView view(pairs);
        // Even positions hold the unshifted key and the next position its shifted character, hence
        // the step of two. The rows are tried in turn, so one key can match through several
        // layouts.
        for (qsizetype i = 0; i + 1 < view.size(); i += 2) {
            if (view[i] == base && eventKey == view.mid(i + 1, 1)) {
                return true;
            }
        }
    }
    return false;
}

// Climbs from the focus object looking for a web view, and only if there is none asks the object
// itself whether input methods are enabled.
bool isTextInputFocus(QObject* focusObject) {
    if (focusObject == nullptr) {
        return false;
    }
    for (QObject* o = focusObject; o != nullptr;) {
        if (isWebView(o)) {
            return true;
        }
        // Items are followed by their visual parent, which can differ from the QObject parent;
        // other objects are followed by parent().
        auto* item = qobject_cast<QQuickItem*>(o);
        o = item != nullptr ? static_cast<QObject*>(item->parentItem()) : o->parent();
    }
    // An object that leaves the query unanswered gives an invalid value, which reads as false.
    QInputMethodQueryEvent query(Qt::ImEnabled);
    QCoreApplication::sendEvent(focusObject, &query);
    return query.value(Qt::ImEnabled).toBool();
}

// The settings are kept by reference and must outlive the manager. Loading emits shortcutsChanged
// before anyone can be connected, so listeners read the first map themselves.
KeyboardShortcutsManager::KeyboardShortcutsManager(QSettings& settings, QObject* parent)
    : QObject(parent), settings_(settings) {
    loadShortcuts();
}

// The application object can be destroyed first; then there is nothing to unregister from.
KeyboardShortcutsManager::~KeyboardShortcutsManager() {
    if (monitoring_ && QCoreApplication::instance() != nullptr) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

// A QSettings built without arguments takes its location from the application's organization and
// application names, so these must be set before the first call. The manager is never deleted, so
// its destructor does not run at exit.
KeyboardShortcutsManager& KeyboardShortcutsManager::shared() {
    static QSettings settings;
    static KeyboardShortcutsManager* instance = new KeyboardShortcutsManager(settings);
    return *instance;
}

std::optional<AppKeyboardShortcut> KeyboardShortcutsManager::shortcut(ShortcutAction action) const {
    const auto it = shortcuts_.constFind(action);
    if (it == shortcuts_.cend()) {
        return std::nullopt;
    }
    return *it;
}

// Edits a copy and lets publish() compare, so setting the chord an action already has emits
// nothing. Conflicts are not checked here; conflictingAction() answers that beforehand.
void KeyboardShortcutsManager::setShortcut(const AppKeyboardShortcut& shortcut) {
    auto map = shortcuts_;
    map.insert(shortcut.action, shortcut);
    publish(std::move(map));
}

// The one place that assigns shortcuts_. The signal comes after the assignment, so a slot that
// reads the map sees the new one.
void KeyboardShortcutsManager::publish(QMap<ShortcutAction, AppKeyboardShortcut> map) {
    if (map == shortcuts_) {
        return;
    }
    shortcuts_ = std::move(map);
    emit shortcutsChanged();
}

void KeyboardShortcutsManager::loadShortcuts() {
    const QVariant stored = settings_.value(storageKey);
    if (stored.isValid()) {
        if (auto decoded = decodeShortcutMap(stored.toByteArray())) {
            // Starting from the defaults gives an action absent from the stored array its default
            // chord. A stored array with just the palette on "k" still yields 36 entries.
            auto map = defaultMap();
            for (auto it = decoded->cbegin(); it != decoded->cend(); ++it) {
                map.insert(it.key(), it.value());
            }
            publish(std::move(map));
            // The count is of stored pairs, not of chords that differ from the defaults; after a
            // full save it is 36.
            log(QStringLiteral("Loaded %1 custom shortcuts, merged with defaults")
                    .arg(decoded->size()));
            return;
        }
    }
    publish(defaultMap());
    log(QStringLiteral("Using default shortcuts"));
}

void KeyboardShortcutsManager::saveShortcuts() {
    settings_.setValue(storageKey, encodeShortcutMap(shortcuts_));
    // setValue() alone may leave the value in memory. sync() writes it out, so the status is worth
    // reading only after it.
    settings_.sync();
    if (settings_.status() != QSettings::NoError) {
        log(QStringLiteral("Failed to save shortcuts: the settings could not be written"));
        return;
    }
    log(QStringLiteral("Saved %1 shortcuts").arg(shortcuts_.size()));
}

void KeyboardShortcutsManager::resetToDefaults() {
    // Must come before the save, which writes whatever shortcuts_ holds.
    publish(defaultMap());
    saveShortcuts();
    log(QStringLiteral("Reset to default shortcuts"));
}

// The rows are plain copies of the current texts, so a view has to ask again after
// shortcutsChanged.
QVariantList KeyboardShortcutsManager::settingsSections() const {
    QVariantList sections;
    for (ShortcutCategory category : allShortcutCategories()) {
        QVariantList rows;
        for (ShortcutAction action : shortcutCategoryActions(category)) {
            const auto chord = shortcut(action);
            rows.push_back(QVariantMap{
                {QStringLiteral("action"), shortcutActionIdentifier(action)},
                {QStringLiteral("title"), shortcutActionTitle(action)},
                {QStringLiteral("chord"), chord ? chord->displayText() : QString()},
            });
        }
        sections.push_back(QVariantMap{{QStringLiteral("title"), shortcutCategoryText(category)},
                                       {QStringLiteral("rows"), rows}});
    }
    return sections;
}

// Identifiers are case-sensitive: "triage_help" gives Shift+?, "Triage_Help" gives an empty text.
QString KeyboardShortcutsManager::chordText(const QString& identifier) const {
    const auto action = shortcutActionFromIdentifier(identifier);
    const auto chord = action ? shortcut(*action) : std::nullopt;
    return chord ? chord->displayText() : QString();
}

std::optional<ShortcutAction> KeyboardShortcutsManager::conflictingAction(
    const QString& key, ShortcutModifiers modifiers,
    std::optional<ShortcutAction> excluding) const {
    // Two chords conflict when one key press would match both: the same modifiers and the same
    // key, or with Shift one key being what the other types shifted ("#" and "3").
    const QString wanted = key.toLower();
    const bool shifted = modifiers.has(ShortcutModifiers::shift);
    for (auto it = shortcuts_.cbegin(); it != shortcuts_.cend(); ++it) {
        if ((excluding && it.key() == *excluding) || it->modifiers != modifiers) {
            continue;
        }
        const QString stored = it->key.toLower();
        // Tried both ways round because either chord may be the shifted form: a wanted "#" meets a
        // stored "3" in the first call, a wanted "3" meets a stored "#" in the second.
        if (stored == wanted || chordKeyMatches(wanted, stored, shifted) ||
            chordKeyMatches(stored, wanted, shifted)) {
            return it.key();
        }
    }
    return std::nullopt;
}

// A filter on the application sees events before the windows do, which lets it consume them.
// Without an application monitoring_ stays false, so a later call can still succeed.
void KeyboardShortcutsManager::startMonitoring() {
    if (monitoring_ || QCoreApplication::instance() == nullptr) {
        return;
    }
    QCoreApplication::instance()->installEventFilter(this);
    monitoring_ = true;
    log(QStringLiteral("Started keyboard monitoring"));
}

// Holds are counted, so several holders can overlap and dispatch resumes with the last release.
// Each hold needs its own release.
void KeyboardShortcutsManager::holdDispatch() {
    ++dispatchHolds_;
}

void KeyboardShortcutsManager::releaseDispatch() {
    // A surplus release is ignored; a negative count would cancel out the next hold.
    if (dispatchHolds_ > 0) {
        --dispatchHolds_;
    }
}

// Decides without changing any state: refusals first, then the chords that match, then which of
// them may run with the present focus.
std::optional<ShortcutAction> KeyboardShortcutsManager::actionForKeyPress(const QKeyEvent& event,
                                                                          QWindow* window) const {
    // A hook that was not set counts as not suspended.
    if (isDispatchHeld() || (isShortcutDispatchSuspended_ && isShortcutDispatchSuspended_())) {
        return std::nullopt;
    }
    // A window that keeps its keys (the attachment preview) gets every press itself: the
    // shortcuts act on the main window's screen, which lies behind it.
    if (window != nullptr && window->property(windowKeepsItsKeysProperty).toBool()) {
        return std::nullopt;
    }
    const std::optional<QString> key = chordKeyForQtKey(event.key());
    if (!key) {
        return std::nullopt;
    }
    const ShortcutModifiers modifiers = ShortcutModifiers::fromQt(event.modifiers());
    const bool shifted = modifiers.has(ShortcutModifiers::shift);
    // Chords whose stored key is the key pressed come first, then those that match by the
    // character their key types with Shift; each group in catalogue order.
    QList<ShortcutAction> matching;
    // The second pass accepts direct matches too, hence the contains() check. German Shift+7
    // reports "/": a chord stored as "/" with shift is listed before one stored as "7" with shift.
    for (const bool exact : {true, false}) {
        for (auto it = shortcuts_.cbegin(); it != shortcuts_.cend(); ++it) {
            if (it->modifiers == modifiers && !matching.contains(it.key()) &&
                chordKeyMatches(*key, it->key, shifted, exact)) {
                matching.push_back(it.key());
            }
        }
    }
    if (matching.isEmpty()) {
        return std::nullopt;
    }
    const bool textInput = window != nullptr && isTextInputFocus(window->focusObject());
    // One triage action among the matches is enough to leave the press to the text field. Ctrl+A
    // in a field thus selects its text instead of the inbox.
    if (textInput && std::any_of(matching.cbegin(), matching.cend(), isTriageAction)) {
        return std::nullopt;
    }
    // While text has the focus, a chord needs Ctrl or Meta. Ctrl+F still searches, but Escape,
    // bare keys and chords with Alt alone stay with the field.
    const bool allowed = modifiers.has(ShortcutModifiers::command) ||
                         modifiers.has(ShortcutModifiers::control) || !textInput;
    if (!allowed) {
        return std::nullopt;
    }
    // A triage action whose context is inactive, or whose hook is unset, is skipped, so another
    // action on the same chord can still run.
    for (ShortcutAction action : matching) {
        if (!isTriageAction(action)) {
            return action;
        }
        if (!textInput && isTriageContextActive_ && isTriageContextActive_()) {
            return action;
        }
    }
    return std::nullopt;
}

bool KeyboardShortcutsManager::eventFilter(QObject* watched, QEvent* event) {
    // Qt hands a key press to the window first and then to its items; only the window's
    // delivery is looked at, so each press is seen once.
    const bool press = event->type() == QEvent::KeyPress;
    // Releases are let in because they are held together with their presses further down.
    if ((!press && event->type() != QEvent::KeyRelease) || !watched->isWindowType()) {
        return false;
    }
    // Keys already queued behind Ctrl+M (a fast typist's next word) are read before the
    // palette can take the focus: they wait for it rather than reach the list under it.
    if (paletteOpeningsPending_ > 0) {
        // Qt keeps ownership of the event and ends its life after delivery, so a clone is stored.
        // The cast is covered by the isWindowType() check above.
        heldKeys_.push_back({static_cast<QWindow*>(watched),
                             std::unique_ptr<QKeyEvent>(static_cast<QKeyEvent*>(event->clone()))});
        return true;
    }
    if (!press) {
        return false;
    }
    const std::optional<ShortcutAction> action =
        actionForKeyPress(*static_cast<QKeyEvent*>(event), static_cast<QWindow*>(watched));
    if (!action) {
        return false;
    }
    const bool opensPalette = *action == ShortcutAction::toggleCommandPalette ||
                              *action == ShortcutAction::search ||
                              *action == ShortcutAction::quickOpen;
    if (opensPalette) {
        // Raised now and not in the queued call, because the next key can arrive before that call
        // runs.
        ++paletteOpeningsPending_;
    }
    // The action runs after the event has been consumed, never inside the delivery.
    QMetaObject::invokeMethod(
        this,
        [this, a = *action, opensPalette] {
            if (onAction_) {
                onAction_(a);
            }
            if (opensPalette) {
                // One more turn, for a focus the palette gives as it settles.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Lowered before the delivery: the held keys pass through eventFilter()
                        // again and would otherwise be held once more.
                        --paletteOpeningsPending_;
                        deliverHeldKeys();
                    },
                    Qt::QueuedConnection);
            }
        },
        Qt::QueuedConnection);
    return true;
}

// Takes the list out first, since sending a key can re-enter eventFilter() and append to heldKeys_
// during the loop. If another opening is still pending, everything goes back at once and waits for
// that one.
void KeyboardShortcutsManager::deliverHeldKeys() {
    std::vector<HeldKey> held;
    held.swap(heldKeys_);
    for (auto it = held.begin(); it != held.end(); ++it) {
        if (paletteOpeningsPending_ > 0) {
            // A held key opened the palette again: the rest waits for that one.
            heldKeys_.insert(heldKeys_.begin(), std::make_move_iterator(it),
                             std::make_move_iterator(held.end()));
            return;
        }
        // The pointer is null if the window was destroyed meanwhile; its keys are dropped.
        if (it->window != nullptr) {
            QCoreApplication::sendEvent(it->window, it->event.get());
        }
    }
}

}  // namespace corvanta::desktop

#include "moc_keyboard_shortcuts_manager.cpp"
