#pragma once

// The first-run step "Choose what to sync": every channel of the active connections, grouped
// by capability, each with a switch that starts at its stored state. Continue sends one update
// per changed channel to the cloud, one after another, then stores the channels of each
// connection and records the step as done.

#include <QtQml/qqmlregistration.h>
#include <QCollator>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "cloud/api_error.hpp"
#include "live/live_query.hpp"
#include "models/catalogue.hpp"
#include "models/channel.hpp"

class QSettings;

namespace corvanta::desktop {

class ChannelRows;
class DataManager;
namespace cloud {
class APIClient;
}

// The picker's order: capability display order, then the capability texts by code point, then
// the names as people sort them (case-insensitive, digit runs by value: "item 2" before
// "item 10").
[[nodiscard]] QCollator channelNameCollator();
[[nodiscard]] bool pickChannelsOrder(const Channel& a, const Channel& b, const QCollator& names);
// "Email", "Calendar", "Contacts" for those capabilities in any case, else the text capitalised.
[[nodiscard]] QString pickChannelsGroupTitle(const QString& capability);

struct PickChannelsServices {
    // The channels and connections.
    QPointer<DataManager> dataManager;
    // The local save, over the same data manager; required with it.
    std::shared_ptr<ChannelRows> channels;
    std::shared_ptr<cloud::APIClient> api;
    // Where "didCompletePickChannelsStep" is written; the default settings when null.
    QSettings* settings = nullptr;
    LiveQueryBase::Options live;
};

class OnboardingPickChannelsController : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(OnboardingPickChannelsController)
    QML_UNCREATABLE("the onboarding screens make it")
    // [{title (upper case), rows: [{id, title, subtitle, enabled}]}], in the picker's order;
    // it changes with the lists only, so that a switch keeps its row.
    Q_PROPERTY(QVariantList groups READ groups NOTIFY groupsChanged)
    // Moves on each change of state (choices, saving, error), for bindings on isChannelOn().
    Q_PROPERTY(int revision READ revision NOTIFY changed)
    Q_PROPERTY(bool isSaving READ isSaving NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
    Q_PROPERTY(bool hasEnabledChannel READ hasEnabledChannel NOTIFY changed)
    Q_PROPERTY(bool canContinue READ canContinue NOTIFY changed)

  public:
    static constexpr const char* kCompletedKey = "didCompletePickChannelsStep";

    OnboardingPickChannelsController(PickChannelsServices services,
                                     std::function<void()> onComplete, std::function<void()> onSkip,
                                     QObject* parent = nullptr);
    ~OnboardingPickChannelsController() override;

    // The channels of the active connections (status absent or exactly "active"), in order.
    [[nodiscard]] QList<Channel> visibleChannels() const;
    // The user's choice for the channel, else its stored state.
    [[nodiscard]] bool isEnabled(const Channel& channel) const;
    [[nodiscard]] bool hasEnabledChannel() const;
    [[nodiscard]] bool isSaving() const { return isSaving_; }
    [[nodiscard]] bool canContinue() const { return !isSaving_ && hasEnabledChannel(); }
    [[nodiscard]] QString errorMessage() const { return errorMessage_.value_or(QString()); }
    [[nodiscard]] QVariantList groups() const;
    [[nodiscard]] bool hasLoaded() const;

    [[nodiscard]] int revision() const { return revision_; }
    // The switch's state of the channel with that id (upper- or lower-case text).
    Q_INVOKABLE bool isChannelOn(const QString& id) const;

    // The step is shown: every offered channel without a choice takes its stored state.
    Q_INVOKABLE void seedPendingEnabled();
    // A switch; an id that is no offered channel is ignored.
    Q_INVOKABLE void setChannelEnabled(const QString& id, bool enabled);
    // Continue: refused while saving or with every channel off.
    Q_INVOKABLE void save();
    // "Skip for now": nothing sent, nothing stored; the caller records the step.
    Q_INVOKABLE void skip();

  signals:
    void changed();
    void groupsChanged();

  private:
    QCoro::Task<> runSave();
    void storeByConnection(const QList<Channel>& channels, const QSet<QUuid>& connections);

    PickChannelsServices services_;
    std::function<void()> onComplete_;
    std::function<void()> onSkip_;
    std::unique_ptr<LiveQuery<QList<Channel>>> liveChannels_;
    std::unique_ptr<LiveQuery<QList<Connection>>> liveConnections_;
    QHash<QUuid, bool> pendingEnabled_;
    bool isSaving_ = false;
    std::optional<QString> errorMessage_;
    QCollator names_;
    int revision_ = 0;
};

}  // namespace corvanta::desktop
