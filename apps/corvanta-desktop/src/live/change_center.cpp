#include "live/change_center.hpp"

#include <QVariant>
#include <algorithm>

namespace corvanta::desktop {

bool isUserOriginated(const ChangeNotification& n) {
    const QVariant origin = n.userInfo.value(QStringLiteral("origin"));
    return origin.metaType() == QMetaType::fromType<QString>() && origin.toString() == u"user";
}

std::optional<QSet<QUuid>> uuidSet(const ChangeNotification& n, const QString& key) {
    const QVariant v = n.userInfo.value(key);
    if (v.metaType() != QMetaType::fromType<QSet<QUuid>>()) {
        return std::nullopt;
    }
    return v.value<QSet<QUuid>>();
}

ChangeCenter& ChangeCenter::shared() {
    static ChangeCenter center;
    return center;
}

ChangeCenter::Token ChangeCenter::observe(const QString& name, Observer observer) {
    const std::lock_guard lock(mutex_);
    const Token token = next_++;
    entries_.push_back(Entry{token, name, std::move(observer)});
    return token;
}

void ChangeCenter::remove(Token token) {
    const std::lock_guard lock(mutex_);
    std::erase_if(entries_, [token](const Entry& e) { return e.token == token; });
}

void ChangeCenter::post(const ChangeNotification& n) {
    // Holding the lock while observers run means a removed observer never runs afterwards,
    // so an owner may be destroyed right after it removes its registration.
    const std::lock_guard lock(mutex_);
    for (const Entry& e : entries_) {
        if (e.name == n.name) {
            e.observer(n);
        }
    }
}

}  // namespace corvanta::desktop
