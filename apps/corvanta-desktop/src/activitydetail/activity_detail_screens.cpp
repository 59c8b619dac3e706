#include "activitydetail/activity_detail_screens.hpp"

#include <QQmlEngine>
#include <mutex>

#include "activities/drag_previews.hpp"

void qml_register_types_Corvanta_ActivityDetail();

namespace corvanta::desktop {

void installActivityDetailScreens(QQmlEngine& engine) {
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
    // The panel hands back the activity it was given with its edit applied; the detail's one
    // write path stores it (and flashes the saved indicator, and writes back to the provider).
    panel.save = [&c](const Activity& edited) { c.save([&edited](Activity& a) { a = edited; }); };
    panel.moveToGroup = [&c](const QUuid& activityId, const std::optional<QUuid>& groupId) {
        if (activityId == c.activity().id) {
            c.setGroup(groupId);
        }
    };
    panel.requestDelete = [this] { emit deleteRequested(); };
    panel.showToast = services_.showToast;
    panel.clock = services_.clock;
    panel.calendar = services_.calendar;
    panel_ = std::make_unique<ActivityPropertiesPanel>(std::move(panel));
    QQmlEngine::setObjectOwnership(detail_.get(), QQmlEngine::CppOwnership);
    QQmlEngine::setObjectOwnership(panel_.get(), QQmlEngine::CppOwnership);
    connect(detail_.get(), &ActivityDetailModel::changed, this, &ActivityDetailScreen::follow);
    follow();
}

ActivityDetailScreen::~ActivityDetailScreen() {
    // The panel calls into the detail's controller: it goes first.
    panel_.reset();
    detail_.reset();
}

void ActivityDetailScreen::follow() {
    const ActivityDetailController& c = detail_->controller();
    if (services_.groups) {
        panel_->setGroups(services_.groups());
    }
    panel_->setCompletionFeedback(c.completionFeedback().has_value());
    panel_->setActivity(c.activity());
}

void ActivityDetailScreen::openAttach() {
    if (!services_.attachServices || attach_) {
        return;
    }
    ActivityMessageSearchServices s = services_.attachServices();
    s.onDismiss = [this] { closeAttach(); };
    attach_ =
        new ActivityMessageSearchController(detail_->controller().activity(), std::move(s), this);
    QQmlEngine::setObjectOwnership(attach_.data(), QQmlEngine::CppOwnership);
    emit attachChanged();
}

void ActivityDetailScreen::closeAttach() {
    if (attach_) {
        // Called from inside the sheet's own handlers: it goes once they are done.
        attach_->deleteLater();
        attach_.clear();
        emit attachChanged();
    }
}

ActivityDetailScreens::ActivityDetailScreens(std::function<ActivityDetailScreen*()> make,
                                             QObject* parent)
    : QObject(parent), make_(std::move(make)) {}

ActivityDetailScreens::~ActivityDetailScreens() {
    delete current_.data();
}

QObject* ActivityDetailScreens::makeDetail() {
    releaseDetail();
    current_ = make_ ? make_() : nullptr;
    if (current_) {
        QQmlEngine::setObjectOwnership(current_.data(), QQmlEngine::CppOwnership);
    }
    return current_.data();
}

void ActivityDetailScreens::releaseDetail() {
    if (current_) {
        current_->deleteLater();
        current_.clear();
    }
}

}  // namespace corvanta::desktop
