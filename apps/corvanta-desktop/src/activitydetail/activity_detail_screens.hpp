#pragma once

// The workspace's activity route: one screen per visit, holding the detail over its own
// controller and the properties panel fed from it.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "activities/activity_list_attach.hpp"
#include "activities/editors/activity_properties.hpp"
#include "activitydetail/activity_detail_model.hpp"
#include "records/activity_group.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Registers the detail's QML module ("Corvanta.ActivityDetail") and the panel's.
void installActivityDetailScreens(QQmlEngine& engine);

// The route around the screen.
class ActivityDetailRoute {
  public:
    virtual ~ActivityDetailRoute() = default;
    // Shows a conversation in the workspace (message and conversation references).
    virtual void openThread(const MessageThread& thread) = 0;
    virtual void showToast(const QString& text) = 0;
    // Leaves the route (the Close button, after the detail's own close).
    virtual void close() = 0;
};

struct ActivityDetailScreenServices {
    // The groups the panel offers; read again whenever the detail or the stored groups change.
    std::function<QList<ActivityGroup>()> groups;
    // None: references cannot be opened, toasts are not shown and Close stays on the route.
    // Outlives the screen.
    ActivityDetailRoute* route = nullptr;
    std::function<Instant()> clock;
    std::function<Calendar()> calendar;
    // The message search sheet's reads and writes (its toasts and dismissal are the screen's);
    // none: the sheet is not offered.
    AttachMessageStore* attachStore = nullptr;
};

class ActivityDetailScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(ActivityDetailScreenModel)
    QML_UNCREATABLE("the activity detail screens make it")
    Q_PROPERTY(corvanta::desktop::ActivityDetailModel* detail READ detail CONSTANT)
    Q_PROPERTY(corvanta::desktop::ActivityPropertiesPanel* properties READ properties CONSTANT)
    Q_PROPERTY(bool canAttach READ canAttach CONSTANT)
    Q_PROPERTY(
        corvanta::desktop::ActivityMessageSearchController* attach READ attach NOTIFY attachChanged)

  public:
    ActivityDetailScreen(std::unique_ptr<ActivityDetailModel> detail,
                         ActivityDetailScreenServices services, QObject* parent = nullptr);
    ~ActivityDetailScreen() override;

    // The occurrence a calendar opened, for the activity of that id only; none clears it.
    void setCalendarOccurrence(const QUuid& activityId, std::optional<Instant> start);

    [[nodiscard]] ActivityDetailModel* detailModel() const { return detail_.get(); }
    [[nodiscard]] ActivityPropertiesPanel* panel() const { return panel_.get(); }
    [[nodiscard]] ActivityDetailModel* detail() const { return detail_.get(); }
    [[nodiscard]] ActivityPropertiesPanel* properties() const { return panel_.get(); }

    [[nodiscard]] bool canAttach() const { return services_.attachStore != nullptr; }
    [[nodiscard]] ActivityMessageSearchController* attach() const { return attach_.data(); }
    // "Add Messages": the message search sheet over the activity as shown now.
    Q_INVOKABLE void openAttach();
    Q_INVOKABLE void closeAttach();

    Q_INVOKABLE void close() {
        if (services_.route != nullptr) {
            services_.route->close();
        }
    }

  signals:
    // The panel asked for the deletion; the screen runs it (an event asks first).
    void deleteRequested();
    void attachChanged();

  private:
    // The sheet's toasts are the screen's; it closes on the screen.
    class SheetHost final : public AttachSheetHost {
      public:
        explicit SheetHost(ActivityDetailScreen& screen) : screen_(screen) {}
        void showToast(const QString& text) override {
            if (screen_.services_.route != nullptr) {
                screen_.services_.route->showToast(text);
            }
        }
        void dismiss() override { screen_.closeAttach(); }

      private:
        ActivityDetailScreen& screen_;
    };

    // The panel's saves and moves go to the detail's controller; its toasts are the screen's.
    class PanelHost final : public ActivityPropertiesHost {
      public:
        explicit PanelHost(ActivityDetailScreen& screen) : screen_(screen) {}
        void save(const Activity& edited) override;
        void moveToGroup(const QUuid& activityId, const std::optional<QUuid>& groupId) override;
        void requestDelete() override;
        void showToast(const QString& text) override;

      private:
        ActivityDetailScreen& screen_;
    };

    void follow();
    void refreshGroups();

    ActivityDetailScreenServices services_;
    SheetHost sheetHost_{*this};
    PanelHost panelHost_{*this};
    quint64 groupsToken_ = 0;
    std::unique_ptr<ActivityDetailModel> detail_;
    std::unique_ptr<ActivityPropertiesPanel> panel_;
    QPointer<ActivityMessageSearchController> attach_;
};

// A fresh screen each time the route is entered or shows another activity; none when no
// activity is selected.
class ActivityDetailScreens : public QObject {
    Q_OBJECT

  public:
    explicit ActivityDetailScreens(std::function<ActivityDetailScreen*()> make,
                                   QObject* parent = nullptr);
    ~ActivityDetailScreens() override;

    // A new screen; the one made before is let go.
    Q_INVOKABLE QObject* makeDetail();
    Q_INVOKABLE void releaseDetail();
    [[nodiscard]] ActivityDetailScreen* current() const { return current_.data(); }
    // The calendar occurrence chosen with the activity (it is known only after the route made
    // the screen): handed to the shown screen when it shows that activity, and to the next
    // one made for it.
    void setCalendarOccurrence(const QUuid& activityId, std::optional<Instant> start);

  private:
    std::function<ActivityDetailScreen*()> make_;
    QPointer<ActivityDetailScreen> current_;
    std::optional<std::pair<QUuid, Instant>> occurrence_;
};

}  // namespace corvanta::desktop
