#pragma once

// What a later area hands to an earlier one through a setter or a slot, listed by name: after
// start-up every required entry left empty is reported by name ("TrayMenu.openThread"). What
// crosses areas otherwise is an abstract interface, whose missing method does not compile.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace corvanta::desktop {

struct HookEntry {
    const char* name = "";
    bool filled = false;
    // Why the entry may stay empty; null: a screen or service calls it, so it must be filled.
    const char* optionalBecause = nullptr;
};
using HookTable = QList<HookEntry>;

// The required entries of `table` left empty, as "<owner>.<entry>".
[[nodiscard]] QStringList unsetEntries(const QString& owner, const HookTable& table);

// What the areas handed over, checked once all of them are made.
class HookReport {
  public:
    // Entries as handed over.
    void note(const QString& owner, const HookTable& table);
    // Entries set through setters or slots, possibly by a later area: read after the last
    // one.
    void noteAtEnd(const QString& owner, std::function<HookTable()> table);
    // The required entries left empty, in the order noted; forgets the deferred tables.
    [[nodiscard]] QStringList takeUnset();

  private:
    QStringList unset_;
    QList<std::pair<QString, std::function<HookTable()>>> deferred_;
};

// A service of a later area that an earlier one reaches: the later area attaches it once made
// and detaches it before it goes. Its entry names it for the start-up check, so a slot no area
// attached is reported like an unset hook; between the detach and the end it reads null.
template <class T>
class AttachedSlot {
  public:
    explicit AttachedSlot(const char* name) : name_(name) {}
    void attach(T& value) { value_ = &value; }
    void detach() { value_ = nullptr; }
    [[nodiscard]] T* get() const { return value_; }
    [[nodiscard]] HookEntry entry() const { return {name_, value_ != nullptr}; }

  private:
    const char* name_;
    T* value_ = nullptr;
};

}  // namespace corvanta::desktop
