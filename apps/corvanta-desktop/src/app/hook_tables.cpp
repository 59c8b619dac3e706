#include "app/hook_tables.hpp"

#include <utility>

namespace corvanta::desktop {

QStringList unsetEntries(const QString& owner, const HookTable& table) {
    QStringList unset;
    for (const HookEntry& entry : table) {
        if (!entry.filled && entry.optionalBecause == nullptr) {
            unset.append(owner + u'.' + QString::fromLatin1(entry.name));
        }
    }
    return unset;
}

void HookReport::note(const QString& owner, const HookTable& table) {
    unset_.append(unsetEntries(owner, table));
}

void HookReport::noteAtEnd(const QString& owner, std::function<HookTable()> table) {
    deferred_.append({owner, std::move(table)});
}

QStringList HookReport::takeUnset() {
    for (const auto& [owner, table] : std::as_const(deferred_)) {
        unset_.append(unsetEntries(owner, table()));
    }
    deferred_.clear();
    return std::exchange(unset_, {});
}

}  // namespace corvanta::desktop
