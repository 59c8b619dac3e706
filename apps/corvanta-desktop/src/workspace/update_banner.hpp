#pragma once

// The sidebar's notice of an application update: a download card while one is being
// downloaded, a restart card once it is ready and a relaunch handler is there, else nothing.
// It reads an update status source; the application's own source stays idle, since the
// system's package manager installs updates (no updater runs).

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace corvanta::desktop {

class UpdateStatusSource : public QObject {
    Q_OBJECT

  public:
    enum class Status { idle, downloading, ready };

    using QObject::QObject;
    [[nodiscard]] virtual Status status() const = 0;
    [[nodiscard]] virtual std::optional<QString> version() const = 0;
    // Restarts into the downloaded update; empty when there is none.
    [[nodiscard]] virtual std::function<void()> relaunchHandler() const = 0;
    virtual void setIdle() = 0;

  signals:
    void changed();
};

// The source of an application whose updates come from the package manager: always idle.
class PackageManagedUpdates final : public UpdateStatusSource {
    Q_OBJECT

  public:
    using UpdateStatusSource::UpdateStatusSource;
    [[nodiscard]] Status status() const override { return Status::idle; }
    [[nodiscard]] std::optional<QString> version() const override { return std::nullopt; }
    [[nodiscard]] std::function<void()> relaunchHandler() const override { return {}; }
    void setIdle() override {}
};

class UpdateBanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the sidebar")
    Q_PROPERTY(Card card READ card NOTIFY changed)
    Q_PROPERTY(QString versionLine READ versionLine NOTIFY changed)

  public:
    enum class Card { None, Downloading, Restart };
    Q_ENUM(Card)

    explicit UpdateBanner(UpdateStatusSource& source, QObject* parent = nullptr);

    [[nodiscard]] Card card() const;
    // "Corvanta v" and the version, or nothing after it when there is none.
    [[nodiscard]] QString versionLine() const;
    // The restart card: the relaunch handler when there is one at this moment, else a log
    // line and back to idle.
    Q_INVOKABLE void restart();

  signals:
    void changed();

  private:
    UpdateStatusSource& source_;
};

}  // namespace corvanta::desktop
