#pragma once

// Shared by the activity tests: the rows' and menus' writes written down, one line each, in the
// order they came.

#include <QString>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "activities/activity_menus.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop::testing {

// Ids are named by their last two digits: "moveActivity 11 to 01 at end".
inline QString shortId(const QUuid& id) {
    return uuidUpper(id).right(2);
}

class RecordingActivityWrites final : public ActivityWrites {
  public:
    // `log` outlives the fake.
    explicit RecordingActivityWrites(QStringList& log) : log_(log) {}

    // What createActivityGroup answers.
    ActivityGroup created;
    // Every activity saved, as it was saved.
    QList<Activity> saved;

    void saveActivity(const Activity& a) override {
        saved << a;
        log_ << u"save "_qs + a.color.value_or(u"-"_qs) + u" "_qs + toText(a.status);
    }
    void completeActivity(const Activity& a, Instant at) override {
        log_ << QStringLiteral("complete %1 at %2").arg(a.title).arg(at.secondsSince1970);
    }
    void moveActivity(const QUuid& id, const std::optional<QUuid>& group, qint64 at) override {
        log_ << QStringLiteral("moveActivity %1 to %2 at %3")
                    .arg(shortId(id), group ? shortId(*group) : u"none"_qs)
                    .arg(at == endOfGroup ? u"end"_qs : QString::number(at));
    }
    ActivityGroup createActivityGroup(const QString& name) override {
        log_ << u"create "_qs + name;
        return created;
    }
    FocusSession startFocusSession(const std::optional<QUuid>& activityId) override {
        log_ << u"focus "_qs + (activityId ? shortId(*activityId) : u"none"_qs);
        FocusSession f;
        f.activityId = activityId;
        return f;
    }
    void saveFocusSession(const FocusSession& f) override {
        log_ << QStringLiteral("save focus %1").arg(f.durationSeconds.value_or(-1));
    }

  private:
    QStringList& log_;
};

}  // namespace corvanta::desktop::testing
