#include "activities/new_group_sheet.hpp"

#include <QPointer>

#include "activities/activity_menus.hpp"
#include "data/deliver_when_done.hpp"

namespace corvanta::desktop {

NewGroupSheet::NewGroupSheet(NewGroupServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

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
    if (services_.createGroup) {
        const ActivityGroup group = services_.createGroup(*name);
        if (services_.isStored) {
            const QUuid id = group.id;
            const QPointer<NewGroupSheet> self(this);
            thenOn(this, services_.isStored(id), [self, id](bool stored) {
                if (!self || stored) {
                    return;
                }
                if (self->services_.withdrawGroup) {
                    self->services_.withdrawGroup(id);
                }
                if (self->services_.showToast) {
                    self->services_.showToast(tr("Couldn't create the group."));
                }
            });
        }
    }
    setName(QString());
    setShown(false);
}

}  // namespace corvanta::desktop

#include "moc_new_group_sheet.cpp"
