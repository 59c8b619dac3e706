#pragma once

// Shared by the properties panel's tests: the detail around the panel, written down.

#include <QList>
#include <QStringList>
#include <QUuid>
#include <optional>

#include "activities/editors/activity_properties.hpp"

namespace corvanta::desktop::testing {

// Every save as it was handed over, every group move, the delete requests and the toasts.
class RecordingPropertiesHost final : public ActivityPropertiesHost {
  public:
    QList<Activity> saved;
    QList<std::optional<QUuid>> moves;
    int deleteRequests = 0;
    QStringList toasts;

    void save(const Activity& activity) override { saved << activity; }
    void moveToGroup(const QUuid&, const std::optional<QUuid>& groupId) override {
        moves << groupId;
    }
    void requestDelete() override { ++deleteRequests; }
    void showToast(const QString& text) override { toasts << text; }
};

}  // namespace corvanta::desktop::testing
