/*
 * Keeps one activity's detail, its properties panel and an optional message search sheet together
 * as a screen object for QML, and makes such screens one at a time. Data flows from the detail's
 * controller to the panel through follow(), which runs at construction and on each change of the
 * detail; the panel's saves and group moves flow back through PanelHost to the same controller.
 * Toasts, opened conversations and closing go out to the route when there is one.
 * ActivityDetailScreens points weakly at the current screen and remembers the calendar occurrence
 * between screens.
 */
#include "activitydetail/activity_detail_screens.hpp"

#include <QQmlEngine>
#include <mutex>

#include "activities/drag_previews.hpp"
#include "data/change_names.hpp"
#include "live/change_center.hpp"
#include "live/queued_observer.hpp"

void qml_register_types_Corvanta_ActivityDetail();

namespace corvanta::desktop {

void installActivityDetailScreens(QQmlEngine& engine) {
    // Type registration happens once per process however many engines are set up; the two install
    // calls below run for each engine.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_ActivityDetail(); });
    installActivityEditors(engine);
    installActivityScreens(engine);
}

ActivityDetailScreen::ActivityDetailScreen(std::unique_ptr<ActivityDetailModel> detail,
                                           ActivityDetailScreenServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)), detail_(std::move(detail)) {
    ActivityDetailController& c = detail_->controller();
    ActivityPropertiesServices panel;
    panel.host = &panelHost_;
    panel.clock = services_.clock;
    panel.calendar = services_.calendar;
    panel_ = std::make_unique<ActivityPropertiesPanel>(std::move(panel));
    if (ActivityDetailRoute* const route = services_.route) {
        // Captures the route pointer and not the screen, so the route must live as long as the
        // controller can call the opener.
        c.setThreadOpener([route](const MessageThread& thread) { route->openThread(thread); });
    }
    if (services_.groups) {
        // Posted from any thread: the groups are read again on this one.
        groupsToken_ = observeQueued(ChangeCenter::shared(), changes::activityGroupsUpdated, this,
                                     [this](const ChangeNotification&) { refreshGroups(); });
    }
    QQmlEngine::setObjectOwnership(detail_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(panel_.get(), QQmlEngine::CppOwnership);
    connect(detail_.get(), &ActivityDetailModel::changed, this, &ActivityDetailScreen::follow);
    // Fills the panel for the first time, since the signal reports only later changes. Both
    // members exist by now, which follow() checks for.
    follow();
}

ActivityDetailScreen::~ActivityDetailScreen() {
    // Zero means no observer was registered, as happens without a groups service.
    if (groupsToken_ != 0) {
        ChangeCenter::shared().remove(groupsToken_);
    }
    // The panel calls into the detail's controller: it goes first.
    panel_.reset();
    detail_.reset();
}

// The panel hands back the activity it was given (the detail's copy) with its edit applied; the
// detail's one write path applies only the edited fields to the activity as stored (and flashes
// the saved indicator, and writes back to the provider).
void ActivityDetailScreen::PanelHost::save(const Activity& edited) {
    ActivityDetailController& c = screen_.detail_->controller();
    // The copy taken before the save lets applyEditedFields tell edited fields from untouched
    // ones: if the panel changed only the title, a color stored meanwhile from elsewhere is not
    // put back.
    const Activity before = c.activity();
    c.save([before, edited](Activity& a) { applyEditedFields(a, before, edited); });
}

void ActivityDetailScreen::PanelHost::moveToGroup(const QUuid& activityId,
                                                  const std::optional<QUuid>& groupId) {
    ActivityDetailController& c = screen_.detail_->controller();
    // setGroup acts on the activity this controller holds, so a move naming another id is dropped.
    if (activityId == c.activity().id) {
        c.setGroup(groupId);
    }
}

void ActivityDetailScreen::PanelHost::requestDelete() {
    emit screen_.deleteRequested();
}

void ActivityDetailScreen::PanelHost::showToast(const QString& text) {
    if (screen_.services_.route != nullptr) {
        screen_.services_.route->showToast(text);
    }
}

void ActivityDetailScreen::follow() {
    // The detail's last change can arrive while the screen is being torn down.
    if (!detail_ || !panel_) {
        return;
    }
    const ActivityDetailController& c = detail_->controller();
    refreshGroups();
    panel_->setCompletionFeedback(c.completionFeedback().has_value());
    panel_->setOrigin(c.originChannel(), c.originSource());
    panel_->setActivity(c.activity());
}

void ActivityDetailScreen::refreshGroups() {
    if (services_.groups) {
        panel_->setGroups(services_.groups());
    }
}

void ActivityDetailScreen::setCalendarOccurrence(const QUuid& activityId,
                                                 std::optional<Instant> start) {
    ActivityDetailController& c = detail_->controller();
    // No start clears the occurrence whatever the id; a start is taken only when the id is the
    // shown activity's.
    if (!start || c.activity().id == activityId) {
        c.setCalendarOccurrence(start);
    }
}

void ActivityDetailScreen::openAttach() {
    if (services_.attachStore == nullptr || attach_) {
        return;
    }
    ActivityMessageSearchServices s;
    s.store = services_.attachStore;
    s.host = &sheetHost_;
    attach_ =
        new ActivityMessageSearchController(detail_->controller().activity(), std::move(s), this);
    QQmlEngine::setObjectOwnership(attach_.data(), QQmlEngine::CppOwnership);
    emit attachChanged();
}

void ActivityDetailScreen::closeAttach() {
    if (attach_) {
        // Called from inside the sheet's own handlers: it goes once they are done.
        attach_->deleteLater();
        // Cleared now although the object lives on until its deferred deletion: attach() already
        // gives null when attachChanged fires, and openAttach() can make a new sheet.
        attach_.clear();
        emit attachChanged();
    }
}

ActivityDetailScreens::ActivityDetailScreens(std::function<ActivityDetailScreen*()> make,
                                             QObject* parent)
    : QObject(parent), make_(std::move(make)) {}

ActivityDetailScreens::~ActivityDetailScreens() {
    // Deleted at once, not through the event loop. The QPointer gives null if the screen was
    // already destroyed elsewhere, and deleting null does nothing.
    delete current_.data();
}

QObject* ActivityDetailScreens::makeDetail() {
    releaseDetail();
    current_ = make_ ? make_() : nullptr;
    if (current_) {
        QQmlEngine::setObjectOwnership(current_.data(), QQmlEngine::CppOwnership);
        if (occurrence_) {
            current_->setCalendarOccurrence(occurrence_->first, occurrence_->second);
        }
    }
    return current_.data();
}

void ActivityDetailScreens::setCalendarOccurrence(const QUuid& activityId,
                                                  std::optional<Instant> start) {
    // Making a screen does not use this up: the pair is offered to each later screen too, whose id
    // check ignores it unless that activity is shown.
    occurrence_ = start ? std::optional(std::pair(activityId, *start)) : std::nullopt;
    if (current_) {
        current_->setCalendarOccurrence(activityId, start);
    }
}

void ActivityDetailScreens::releaseDetail() {
    if (current_) {
        current_->deleteLater();
        current_.clear();
    }
}

}  // namespace corvanta::desktop

#include "moc_activity_detail_screens.cpp"
