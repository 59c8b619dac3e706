#include "activities/activity_menus.hpp"

namespace corvanta::desktop {

std::optional<QString> trimmedName(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

QList<ActivityGroupAssignmentMenu::Entry> ActivityGroupAssignmentMenu::listedGroups() const {
    QList<Entry> out;
    for (const ActivityGroup& g : listedActivityGroups(groups)) {
        out.push_back({g.id, g.name, activity.groupId == g.id});
    }
    return out;
}

void ActivityGroupAssignmentMenu::assign(const QUuid& groupId,
                                         const ActivityServices& services) const {
    if (services.writes != nullptr) {
        services.writes->moveActivity(activity.id, groupId, endOfGroup);
    }
}

void ActivityGroupAssignmentMenu::removeFromGroup(const ActivityServices& services) const {
    if (services.writes != nullptr) {
        services.writes->moveActivity(activity.id, std::nullopt, endOfGroup);
    }
}

void ActivityGroupAssignmentMenu::createGroup(const QString& trimmed,
                                              const ActivityServices& services) const {
    if (services.writes == nullptr) {
        return;
    }
    const ActivityGroup group = services.writes->createActivityGroup(trimmed);
    assign(group.id, services);
}

bool ActivityGroupAssignmentMenu::startFocus(const ActivityServices& services) const {
    if (services.writes == nullptr || (services.focus && services.focus->hasRunningSession())) {
        return false;
    }
    if (services.focus && services.focus->startSessionFor(activity.id)) {
        return true;
    }
    FocusSession session = services.writes->startFocusSession(activity.id);
    session.durationSeconds = 0;
    if (services.focus && services.now) {
        services.focus->setCurrentBlockStartedAt(services.now());
    }
    services.writes->saveFocusSession(session);
    return true;
}

const QStringList& ActivityColorMenu::colorNames() {
    static const QStringList names{
        QStringLiteral("blue"),   QStringLiteral("green"), QStringLiteral("orange"),
        QStringLiteral("purple"), QStringLiteral("red"),   QStringLiteral("teal"),
        QStringLiteral("mint"),   QStringLiteral("pink"),  QStringLiteral("indigo")};
    return names;
}

QString ActivityColorMenu::title(const QString& name) {
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1).toUpper() + name.mid(1);
}

std::optional<QString> ActivityColorMenu::checkedName(const Activity& activity) {
    if (activity.color && colorNames().contains(*activity.color)) {
        return *activity.color;
    }
    return std::nullopt;
}

void ActivityColorMenu::setColor(const Activity& activity, const QString& name,
                                 const ActivityServices& services) {
    if (services.writes == nullptr) {
        return;
    }
    Activity copy = activity;
    copy.color = name;
    services.writes->saveActivity(copy);
}

}  // namespace corvanta::desktop
