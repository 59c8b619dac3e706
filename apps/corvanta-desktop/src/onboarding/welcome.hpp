#pragma once

// The last first-run step: waits with the user for the first messages, lists the connected
// services and, once the stored message count rises above what it was when the count was
// first known, says how many just landed.

#include <QtQml/qqmlregistration.h>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "live/live_query.hpp"
#include "models/catalogue.hpp"

class QSettings;

namespace corvanta::desktop {

struct WelcomeServices {
    // The number of stored messages (0 when it cannot be counted).
    std::function<QFuture<qint64>()> messageCount;
    // Every connection, in the published order.
    std::function<QList<Connection>()> connections;
    // Where "didShowOnboardingWelcome" is written; the default settings when null.
    QSettings* settings = nullptr;
    LiveQueryBase::Options live;
};

// "Connected: A", "Connected: A & B", "Connected: A, B + 2 more"; empty for no names.
[[nodiscard]] QString connectedServicesLine(const QStringList& names);

class OnboardingWelcomeController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(OnboardingWelcomeController)
    QML_UNCREATABLE("the onboarding screens make it")
    Q_PROPERTY(bool firstMessageLanded READ firstMessageLanded NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString subText READ subText NOTIFY changed)
    Q_PROPERTY(QString connectedLine READ connectedLine NOTIFY changed)
    Q_PROPERTY(QString buttonLabel READ buttonLabel NOTIFY changed)
    Q_PROPERTY(QString symbolName READ symbolName NOTIFY changed)

  public:
    static constexpr const char* kShownKey = "didShowOnboardingWelcome";

    OnboardingWelcomeController(WelcomeServices services, std::function<void()> onComplete,
                                QObject* parent = nullptr);
    ~OnboardingWelcomeController() override;

    [[nodiscard]] bool firstMessageLanded() const { return firstMessageLanded_; }
    [[nodiscard]] qint64 newMessages() const;
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString subText() const;
    [[nodiscard]] QString connectedLine() const;
    [[nodiscard]] QString buttonLabel() const;
    [[nodiscard]] QString symbolName() const;
    // The source names of the active connections (status absent or exactly "active"), in
    // order, as plain one-line texts.
    [[nodiscard]] QStringList connectedServices() const;

    // The screen is shown (again): the baseline is the count as it stands once it has loaded;
    // before the first load it is taken from that load, which therefore lands nothing.
    Q_INVOKABLE void shown();
    // The button: records the step as shown and hands back.
    Q_INVOKABLE void leave();

  signals:
    void changed();

  private:
    void countChanged();

    WelcomeServices services_;
    std::function<void()> onComplete_;
    std::unique_ptr<LiveQuery<qint64>> messageCount_;
    std::unique_ptr<LiveQuery<QList<Connection>>> connections_;
    qint64 baseline_ = 0;
    bool awaitingBaseline_ = true;
    bool firstMessageLanded_ = false;
};

}  // namespace corvanta::desktop
