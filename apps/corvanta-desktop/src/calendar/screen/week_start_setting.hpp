#pragma once

#include <QObject>

#include "ui/text_size.hpp"

namespace corvanta::desktop {

// The week-start setting ("calendar.weekStart") as one process-wide object: whoever changes
// it (the settings window) writes through `set`, and every open calendar screen follows the
// change at once instead of on its next redraw. GUI thread.
class WeekStartSetting : public QObject {
    Q_OBJECT

  public:
    static WeekStartSetting& shared();

    // The stored preference; a missing or unknown value follows the system.
    [[nodiscard]] WeekStartPreference preference() const;
    // Stores the preference and, when it differs from the stored one, announces it.
    void set(WeekStartPreference preference);

  signals:
    void changed(corvanta::desktop::WeekStartPreference preference);

  private:
    WeekStartSetting() = default;
};

}  // namespace corvanta::desktop
