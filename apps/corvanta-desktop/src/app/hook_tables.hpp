#pragma once

// The hooks the installers fill, listed by name: one explicit table per hook struct. A hook is
// filled in one place or its absence shows: after start-up every required entry left empty is
// reported by name ("ShellHooks.requestNotificationAuthorization"). An entry that may stay empty
// says why in its table. A new member of a struct of callables goes into its table (a static
// assertion beside the table counts them).

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvanta::desktop {

struct AccountServices;
struct ActivityHooks;
struct ShellHooks;
struct StartupServices;
class NotificationResponseRouter;
class RootRouterTarget;

struct HookEntry {
    const char* name = "";
    bool filled = false;
    // Why the entry may stay empty; null: a screen or service calls it, so it must be filled.
    const char* optionalBecause = nullptr;
};
using HookTable = QList<HookEntry>;

[[nodiscard]] HookTable hookTable(const AccountServices& hooks);
[[nodiscard]] HookTable hookTable(const ActivityHooks& hooks);
[[nodiscard]] HookTable hookTable(const ShellHooks& hooks);
[[nodiscard]] HookTable hookTable(const StartupServices& hooks);
// What the notification router was handed, its remote payload hooks as "remote.<entry>".
[[nodiscard]] HookTable hookTable(const NotificationResponseRouter& router);
[[nodiscard]] HookTable hookTable(const RootRouterTarget& target);

// The required entries of `table` left empty, as "<owner>.<entry>".
[[nodiscard]] QStringList unsetEntries(const QString& owner, const HookTable& table);

// What the installers handed over, checked once all of them have run.
class HookReport {
  public:
    // A struct as handed over (moved into its user right after).
    void note(const QString& owner, const HookTable& table);
    // Hooks set through setters, possibly by a later installer: read after the last one.
    void noteAtEnd(const QString& owner, std::function<HookTable()> table);
    // The required entries left empty, in the order noted; forgets the deferred tables.
    [[nodiscard]] QStringList takeUnset();

  private:
    QStringList unset_;
    QList<std::pair<QString, std::function<HookTable()>>> deferred_;
};

}  // namespace corvanta::desktop
