#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <initializer_list>

#include "system/intents/corvanta_intents.hpp"

namespace corvanta::desktop {

// The application's name on the session bus, and where its intents answer.
inline constexpr auto kDesktopBusName = "app.corvanta.Desktop";
inline constexpr auto kIntentsObjectPath = "/app/corvanta/Intents";
inline constexpr auto kIntentsInterface = "app.corvanta.Intents";
// The longest text argument an intent takes, in characters (a character outside the basic plane
// counts once, not as its two UTF-16 units). A longer one is refused before anything is done
// with it.
inline constexpr int kMaxIntentArgumentChars = 8000;

// One task of the picker's lists on the bus: (id, title).
struct IntentTaskEntry {
    QString id;
    QString title;
};

QDBusArgument& operator<<(QDBusArgument& argument, const IntentTaskEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, IntentTaskEntry& entry);

// The intents as the session-bus interface "app.corvanta.Intents". A failing intent answers a
// D-Bus error whose message is the sentence for the user; an argument longer than
// kMaxIntentArgumentChars is answered "org.freedesktop.DBus.Error.InvalidArgs" at once.
class IntentsBusObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "app.corvanta.Intents")
  public:
    explicit IntentsBusObject(const CorvantaIntents& intents, QObject* parent = nullptr);

    // Exports the object at "/app/corvanta/Intents" on `bus`; false when the path is taken.
    bool registerOn(QDBusConnection bus);

  public slots:
    QString QuickAdd(const QString& text);
    void OpenQuickCapture();
    // `duration`: "laterToday", "tomorrow", "thisWeekend" or "nextWeek"; empty is tomorrow.
    QString SnoozeTask(const QString& taskId, const QString& duration);
    QString TodayAgenda();
    QString Search(const QString& query);
    // The tasks a caller may pick for SnoozeTask: the first ten, or those matching a text.
    QList<corvanta::desktop::IntentTaskEntry> SuggestedTasks();
    QList<corvanta::desktop::IntentTaskEntry> FindTasks(const QString& text);

  private:
    QString answer(const std::expected<QString, IntentFailure>& result);
    // Refuses the call (true) when one of the texts is longer than kMaxIntentArgumentChars.
    bool refusedAsTooLong(std::initializer_list<QStringView> texts);

    const CorvantaIntents& intents_;
};

// Asks the bus for "app.corvanta.Desktop"; false (with the bus's reason in `why`) when another
// owner holds it.
bool requestDesktopBusName(QDBusConnection bus, QString* why = nullptr);

}  // namespace corvanta::desktop

Q_DECLARE_METATYPE(corvanta::desktop::IntentTaskEntry)
