#pragma once

// The list screen behind its board and its sectioned list: what a click on a row or card opens,
// the board's New button and the screen's toasts.

#include <QString>
#include <Qt>

#include "models/activity.hpp"

namespace corvanta::desktop {

class ActivityListScreen {
  public:
    virtual ~ActivityListScreen() = default;
    // The list's click handling (Shift/Control extend the selection).
    virtual void openActivity(const Activity& activity, Qt::KeyboardModifiers modifiers) = 0;
    virtual void newActivity() = 0;
    virtual void showToast(const QString& text) = 0;
};

}  // namespace corvanta::desktop
