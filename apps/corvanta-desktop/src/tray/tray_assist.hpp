#pragma once

// The tray popup's "Needs attention" block: the deck's count, its first three cards as rows
// (the kind's symbol and tint, the title, the kind's short name and how long ago), "Mark done"
// for the cards that can be completed, "Later" until tomorrow morning, and a line for the rest.
// It reads the shared deck and drives the shared action service; the rows are built again
// when the deck, the pending completions or the popup's showing change. GUI thread only.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QTimeZone>
#include <QVariantList>
#include <functional>

#include "models/instant.hpp"

namespace corvanta::desktop {

class AssistDeckModel;
class AssistCardActionService;
struct AssistCardItem;

class TrayPopupAssist : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the tray's popup makes it")
    Q_PROPERTY(int count READ count NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(int more READ more NOTIFY changed)

  public:
    static constexpr int kShownCards = 3;

    struct Environment {
        AssistDeckModel* deck = nullptr;
        // May be null: no row then offers "Mark done".
        AssistCardActionService* actions = nullptr;
        // Brings the main window up on the Today view.
        std::function<void()> openToday;
        std::function<Instant()> now;
        std::function<QTimeZone()> zone;
    };

    explicit TrayPopupAssist(Environment environment, QObject* parent = nullptr);

    // All cards of the deck, also those beyond the rows.
    [[nodiscard]] int count() const;
    // Per row: key, title, subtitle, symbol, tint ("#RRGGBB", empty for the accent),
    // canComplete, pending, accessibleName.
    [[nodiscard]] QVariantList rows() const { return rows_; }
    [[nodiscard]] int more() const;

    // The popup is about to show: the rows' relative times are taken again and a deck that
    // holds cards is asked to refresh.
    void shown();

    Q_INVOKABLE void openToday();
    Q_INVOKABLE void complete(const QString& key);
    Q_INVOKABLE void later(const QString& key);

  signals:
    void changed();

  private:
    void rebuild();
    [[nodiscard]] const AssistCardItem* card(const QString& key) const;
    [[nodiscard]] Instant now() const;

    Environment env_;
    QVariantList rows_;
};

}  // namespace corvanta::desktop
