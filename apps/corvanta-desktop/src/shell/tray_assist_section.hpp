#pragma once

#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <functional>

#include "models/instant.hpp"

class QMenu;

namespace corvanta::desktop {

class AssistDeckModel;
class AssistCardActionService;

// The tray menu's "Needs attention" section: the deck's count, its first three cards (each a
// submenu with opening the Today view, "Mark done" where the card can be completed, and
// "Later"), and a line for the rest. Card texts are shown as given: the tray menu draws no
// markup and `&` stays a character. GUI thread only.
class TrayAssistSection : public QObject {
    Q_OBJECT
  public:
    struct Environment {
        AssistDeckModel* deck = nullptr;
        AssistCardActionService* actions = nullptr;
        // Brings the main window up (a new one when none is open) on the Today view.
        std::function<void()> openToday;
        std::function<Instant()> now;     // the system clock when unset
        std::function<QTimeZone()> zone;  // the system zone when unset
    };

    static constexpr int kShownCards = 3;

    explicit TrayAssistSection(Environment environment, QObject* parent = nullptr);

    // A divider and the section, at the end of `menu`; nothing while the deck is empty.
    void appendTo(QMenu& menu);
    // The menu is about to be shown: the rows are built again (their times are relative to
    // now) and the deck is asked to refresh.
    void shown();

  signals:
    // The deck's cards or the pending completions changed: the menu is to be rebuilt.
    void changed();

  private:
    [[nodiscard]] Instant now() const;

    Environment env_;
};

}  // namespace corvanta::desktop
