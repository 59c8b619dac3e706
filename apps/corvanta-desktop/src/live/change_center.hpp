#pragma once

#include <QSet>
#include <QString>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace corvanta::desktop {

// A posted change: its name ("data.activities.updated", ...), its user info and, for the few
// names that carry one, an object (null otherwise).
struct ChangeNotification {
    QString name;
    QVariantMap userInfo;
    QVariant object;
};

// True when the user info holds "origin" with the text "user".
bool isUserOriginated(const ChangeNotification& n);
// The value under `key` when it is a set of UUIDs (a list of UUIDs is not).
std::optional<QSet<QUuid>> uuidSet(const ChangeNotification& n, const QString& key);

// Delivers posted changes to the observers of their name, on the posting thread. Observers
// run under the centre's lock: they must not post or register, only read and hand off.
class ChangeCenter {
  public:
    using Observer = std::function<void(const ChangeNotification&)>;
    using Token = quint64;

    static ChangeCenter& shared();

    Token observe(const QString& name, Observer observer);
    void remove(Token token);
    void post(const ChangeNotification& n);

  private:
    struct Entry {
        Token token;
        QString name;
        Observer observer;
    };
    std::mutex mutex_;
    std::vector<Entry> entries_;
    Token next_ = 1;
};

}  // namespace corvanta::desktop
