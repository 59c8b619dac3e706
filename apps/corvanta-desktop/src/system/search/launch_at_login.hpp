#pragma once
// Starting the application when the user logs in: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/corvanta-desktop.desktop). The state is always read back from
// that file: present and not `Hidden` is enabled. The service keeps nothing of its own.

#include <QString>

namespace corvanta::desktop {

// The login item a switch registers and reads back.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    // True registers the item, false removes it. False when that did not take.
    virtual bool setEnabled(bool enabled) = 0;
    // Whether the item is registered now (read back, never remembered).
    [[nodiscard]] virtual bool isEnabled() = 0;
};

class LaunchAtLoginService final : public LoginItem {
  public:
    enum class Status { enabled, notRegistered };

    static constexpr auto kEntryName = "corvanta-desktop.desktop";

    // `autostartFolder` empty: the user's autostart folder; `executable` empty: this program.
    explicit LaunchAtLoginService(QString autostartFolder = {}, QString executable = {});

    // True writes the entry, false removes it. False when that failed, after one log line.
    bool setEnabled(bool enabled) override;
    [[nodiscard]] bool isEnabled() override { return status() == Status::enabled; }
    [[nodiscard]] Status status() const;
    [[nodiscard]] QString entryPath() const;

    // The entry's text for an executable path (quoted as an Exec argument).
    static QByteArray entryText(const QString& executable);

  private:
    QString folder_;
    QString executable_;
};

}  // namespace corvanta::desktop
