/*
 * Puts the intents on the session bus: a slot checks the length of its text arguments, calls the
 * matching intent, and turns the result into a reply or a D-Bus error. Most calls are answered
 * before the slot returns. Adding may finish later, so its call is kept aside and answered from
 * the callback, leaving the thread free for other calls meanwhile. The object has to be registered
 * on a connection before callers can reach it, and claiming the bus name is a separate step.
 */
#include "system/intents/intents_bus.hpp"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMetaType>
#include <memory>
#include <optional>
#include <utility>

namespace corvanta::desktop {

namespace {

QList<IntentTaskEntry> intentTaskEntries(const QList<ActivityEntity>& entities) {
    QList<IntentTaskEntry> out;
    out.reserve(entities.size());
    for (const ActivityEntity& e : entities) {
        out.append({e.id, e.displayTitle()});
    }
    return out;
}

// Whether `text` has more than `limit` characters (code points: a surrogate pair is one).
bool moreCharactersThan(QStringView text, qsizetype limit) {
    // A character takes one or two units, so the length alone settles most texts. With a limit of
    // 8000, up to 8000 units always fit and more than 16000 never do; only lengths between are
    // counted, which keeps a huge argument cheap to refuse.
    if (text.size() <= limit) {
        return false;
    }
    if (text.size() > 2 * limit) {
        return true;
    }
    qsizetype characters = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Only a complete pair skips a unit; a lone surrogate counts as one character.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        }
        if (++characters > limit) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The fields are written in the order the reading operator takes them, as a structure of two
// strings. Changing the order or the types changes the signature callers rely on.
QDBusArgument& operator<<(QDBusArgument& argument, const IntentTaskEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.title;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, IntentTaskEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.title;
    argument.endStructure();
    return argument;
}

// Qt D-Bus can carry the entry and its list only once both types are registered, so this happens
// before the object can be exported. `intents` is kept by reference and must outlive the object.
IntentsBusObject::IntentsBusObject(const CorvantaIntents& intents, QObject* parent)
    : QObject(parent), intents_(intents) {
    qDBusRegisterMetaType<IntentTaskEntry>();
    qDBusRegisterMetaType<QList<IntentTaskEntry>>();
}

// Only slots are exported, so a method moved among the public slots becomes callable by other
// programs.
bool IntentsBusObject::registerOn(QDBusConnection bus) {
    return bus.registerObject(QString::fromLatin1(kIntentsObjectPath), this,
                              QDBusConnection::ExportAllSlots);
}

QString IntentsBusObject::answer(const std::expected<QString, IntentFailure>& result) {
    if (result) {
        return *result;
    }
    // After an error reply Qt does not send the slot's return value, so the empty string below
    // reaches only a direct caller.
    if (calledFromDBus()) {
        sendErrorReply(result.error().errorName, result.error().description);
    }
    return {};
}

bool IntentsBusObject::refusedAsTooLong(std::initializer_list<QStringView> texts) {
    for (QStringView text : texts) {
        if (moreCharactersThan(text, kMaxIntentArgumentChars)) {
            if (calledFromDBus()) {
                sendErrorReply(QDBusError::InvalidArgs,
                               QStringLiteral("That text is too long: use at most %1 characters.")
                                   .arg(kMaxIntentArgumentChars));
            }
            return true;
        }
    }
    return false;
}

QString IntentsBusObject::QuickAdd(const QString& text) {
    if (refusedAsTooLong({text})) {
        return {};
    }
    // The save answers once the database has stored it; until then the caller's reply waits
    // and this thread goes on.
    struct Pending {
        // Which field is set tells who came first: `answered` when the callback ran inside
        // quickAdd, `delayed` when the slot got ready to return before it. The struct is shared
        // because the callback can outlive the slot.
        std::optional<std::expected<QString, IntentFailure>> answered;
        std::optional<std::pair<QDBusConnection, QDBusMessage>> delayed;
    };
    auto pending = std::make_shared<Pending>();
    intents_.quickAdd(text, [pending](std::expected<QString, IntentFailure> result) {
        if (!pending->delayed) {
            pending->answered = std::move(result);
            return;
        }
        auto& [bus, call] = *pending->delayed;
        bus.send(result
                     ? call.createReply(*result)
                     : call.createErrorReply(result.error().errorName, result.error().description));
    });
    if (pending->answered) {
        return answer(*pending->answered);
    }
    if (calledFromDBus()) {
        // Keeps Qt from sending the empty return value as the reply. The connection and message
        // are copied now because the call's context is gone once the slot returns.
        setDelayedReply(true);
        pending->delayed.emplace(connection(), message());
    }
    return {};
}

void IntentsBusObject::OpenQuickCapture() {
    intents_.openQuickCapture();
}

QString IntentsBusObject::SnoozeTask(const QString& taskId, const QString& duration) {
    if (refusedAsTooLong({taskId, duration})) {
        return {};
    }
    // An empty duration has to be handled before the lookup, which knows only the four raw values.
    const auto option = duration.isEmpty() ? std::optional(SnoozeDurationOption::tomorrow)
                                           : snoozeDurationFromRawValue(duration);
    if (!option) {
        return answer(std::unexpected(IntentFailure{
            QDBusError::errorString(QDBusError::InvalidArgs),
            QStringLiteral("Snooze until one of laterToday, tomorrow, thisWeekend, nextWeek.")}));
    }
    return answer(intents_.snoozeTask(taskId, *option));
}

QString IntentsBusObject::TodayAgenda() {
    return answer(intents_.todayAgenda());
}

QString IntentsBusObject::Search(const QString& query) {
    if (refusedAsTooLong({query})) {
        return {};
    }
    return answer(intents_.search(query));
}

QList<IntentTaskEntry> IntentsBusObject::SuggestedTasks() {
    return intentTaskEntries(intents_.suggestedTasks());
}

QList<IntentTaskEntry> IntentsBusObject::FindTasks(const QString& text) {
    if (refusedAsTooLong({text})) {
        return {};
    }
    return intentTaskEntries(intents_.findTasks(text));
}

bool requestDesktopBusName(QDBusConnection bus, QString* why) {
    QDBusConnectionInterface* daemon = bus.interface();
    // There is no interface when the connection is not established, so the reason comes from the
    // connection itself.
    if (!daemon) {
        if (why) {
            *why = bus.lastError().message();
        }
        return false;
    }
    // Without queueing, a taken name is reported at once instead of being granted at some later
    // time, and refusing replacement keeps a later program from taking the name over.
    const auto reply = daemon->registerService(QString::fromLatin1(kDesktopBusName),
                                               QDBusConnectionInterface::DontQueueService,
                                               QDBusConnectionInterface::DontAllowReplacement);
    // An invalid reply means the request itself failed; a valid one with another value means the
    // bus answered but did not grant the name.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered) {
        if (why) {
            *why = reply.isValid() ? QStringLiteral("the name has another owner")
                                   : reply.error().message();
        }
        return false;
    }
    return true;
}

}  // namespace corvanta::desktop

#include "moc_intents_bus.cpp"
