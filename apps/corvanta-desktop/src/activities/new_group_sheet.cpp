#include "activities/new_group_sheet.hpp"

#include <QPointer>

#include "activities/activity_menus.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

NewGroupSheet::NewGroupSheet(ActivityGroupCreation& groups, ActivityListScreen& screen,
                             QObject* parent)
    : QObject(parent), groups_(groups), screen_(screen) {}

void NewGroupSheet::setName(const QString& name) {
    if (name == name_) {
        return;
    }
    name_ = name;
    emit nameChanged();
}

bool NewGroupSheet::canCreate() const {
    return trimmedName(name_).has_value();
}

void NewGroupSheet::setShown(bool shown) {
    if (shown != shown_) {
        shown_ = shown;
        emit shownChanged();
    }
}

void NewGroupSheet::open() {
    setName(QString());
    setShown(true);
}

void NewGroupSheet::close() {
    setShown(false);
}

void NewGroupSheet::create() {
    const auto name = trimmedName(name_);
    if (!name) {
        return;
    }
    const ActivityGroup group = groups_.createGroup(*name);
    const QUuid id = group.id;
    const QPointer<NewGroupSheet> self(this);
    thenOn(this, groups_.isGroupStored(id), [self, id](bool stored) {
        if (!self || stored) {
            return;
        }
        self->groups_.withdrawGroup(id);
        self->screen_.showToast(tr("Couldn't create the group."));
    });
    setName(QString());
    setShown(false);
}

}  // namespace corvanta::desktop

#include "moc_new_group_sheet.cpp"
