#pragma once

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <chrono>
#include <functional>
#include <memory>
#include <utility>

#include "live/change_center.hpp"
#include "live/scheduler.hpp"

namespace corvanta::desktop {

// The untyped half of a live query, with the properties QML binds to. It re-runs its loader
// when its change notification is posted: at once for the user's own changes, after a
// trailing quiet period for changes from sync; one load at a time, and any number of
// requests during a load give exactly one follow-up load.
class LiveQueryBase : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariant result READ resultVariant NOTIFY resultChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(bool hasLoaded READ hasLoaded NOTIFY hasLoadedChanged)

  public:
    using Filter = std::function<bool(const ChangeNotification&)>;
    static constexpr std::chrono::milliseconds kQuietPeriod{120};

    struct Options {
        // Null: ChangeCenter::shared().
        ChangeCenter* center = nullptr;
        // Null: timers of the query's event loop.
        Scheduler* scheduler = nullptr;
        std::chrono::milliseconds quietPeriod = kQuietPeriod;
    };

    ~LiveQueryBase() override;

    [[nodiscard]] bool isLoading() const { return isLoading_; }
    [[nodiscard]] bool hasLoaded() const { return hasLoaded_; }
    [[nodiscard]] virtual QVariant resultVariant() const = 0;

    // Asks for a reload; `immediate` skips the quiet period. Query thread only.
    Q_INVOKABLE void scheduleRefresh(bool immediate);
    // Starts the load that is waiting for its turn (the first one, or one past its quiet
    // period) now, in this call; nothing while a load runs or when none is waiting. For an
    // owner whose first result is on the way to the screen: its source starts at once.
    void loadNow();
    // Loaded, with no load running or waiting for its turn: a value set now is not overtaken
    // by a load that began before it.
    [[nodiscard]] bool isSettled() const {
        return hasLoaded_ && !loaderRunning_ && refreshTask_ == 0;
    }

  signals:
    void resultChanged();
    void isLoadingChanged();
    void hasLoadedChanged();

  protected:
    // Registers for `notification` and asks for the first load, which runs on a later turn
    // of the event loop, after the typed query is fully built.
    LiveQueryBase(const QString& notification, Filter filter, const Options& options,
                  QObject* parent);

    // Runs the loader; the typed query keeps the value and then calls finishLoad().
    virtual void runLoader() = 0;
    [[nodiscard]] bool loadInFlight() const { return loaderRunning_; }
    void finishLoad();

  private:
    void performLoad();

    ChangeCenter* center_;
    std::unique_ptr<Scheduler> ownScheduler_;
    Scheduler* scheduler_;
    std::chrono::milliseconds quietPeriod_;
    ChangeCenter::Token observer_ = 0;
    Scheduler::Handle refreshTask_ = 0;
    bool isLoading_ = false;
    bool hasLoaded_ = false;
    bool pendingImmediate_ = false;
    bool loaderRunning_ = false;
    bool pendingRefresh_ = false;
};

// A live query over a result of type T. The loader produces a fresh value and hands it to
// `deliver` on the query's thread, now or later; it cannot fail (errors become its own
// fallback value). A value delivered after the query is gone is dropped.
template <class T>
class LiveQuery final : public LiveQueryBase {
  public:
    using Deliver = std::function<void(T)>;
    using Loader = std::function<void(Deliver)>;

    LiveQuery(const QString& notification, Filter filter, T initial, Loader loader,
              const Options& options = {}, QObject* parent = nullptr)
        : LiveQueryBase(notification, std::move(filter), options, parent),
          result_(std::move(initial)),
          loader_(std::move(loader)) {}

    [[nodiscard]] const T& result() const { return result_; }
    [[nodiscard]] QVariant resultVariant() const override { return QVariant::fromValue(result_); }
    // Publishes a value its owner derived from the current one and a change it was handed
    // (in place of loading it again); only while settled, else false and nothing changes.
    bool replaceResult(T value) {
        if (!isSettled()) {
            return false;
        }
        result_ = std::move(value);
        emit resultChanged();
        return true;
    }

  protected:
    void runLoader() override {
        loader_([self = QPointer<LiveQuery>(this)](T value) {
            // A loader that delivers twice does not overwrite a later load's value.
            if (self && self->loadInFlight()) {
                self->result_ = std::move(value);
                self->finishLoad();
            }
        });
    }

  private:
    T result_;
    Loader loader_;
};

}  // namespace corvanta::desktop
