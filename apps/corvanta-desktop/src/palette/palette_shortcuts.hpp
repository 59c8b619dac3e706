#pragma once

// The palette's chord labels from the application's shortcut map.

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvanta::desktop {

enum class ShortcutAction;

// The native text of the action's chord in the shared shortcut map; none without a chord.
[[nodiscard]] std::function<std::optional<QString>(ShortcutAction)> sharedShortcutLabels();
// Calls `changed` on `context`'s thread whenever the shared map changes.
QMetaObject::Connection onSharedShortcutsChanged(QObject* context, std::function<void()> changed);

}  // namespace corvanta::desktop
