/*
 * Builds the card rows from the deck's current list whenever the menu's owner calls `appendTo`,
 * and ties their entries to the deck, the action service and the `openToday` callback. It keeps no
 * rows itself: a change in the deck or in the pending completions is only passed on as `changed`,
 * and the owner then has to build the menu again. Showing the menu takes the same path and also
 * schedules a deck refresh.
 */
#include "shell/tray_assist_section.hpp"

#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>

#include "assist/assist_card_action_service.hpp"
#include "assist/assist_card_presentation.hpp"
#include "assist/assist_deck_later_choice.hpp"
#include "assist/assist_deck_model.hpp"
#include "ui/date_formats.hpp"
#include "ui/symbol_icon.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

// The system colour a card kind's symbol is tinted with.
QColor tintColor(const char* name) {
    // A null hex means the name has no tint of its own; the accent colour stands in.
    const char* hex = assistTintHex(name);
    return hex != nullptr ? QColor(QLatin1String(hex)) : Theme::accent();
}

// The symbol gets 28 by 28 of the 32 pixels, a margin of 2 on each side, on a transparent ground.
QIcon symbolPicture(const QString& name, const QColor& colour) {
    constexpr int kSide = 32;
    QPixmap pixmap(kSide, kSide);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    paintSymbol(&p, QRectF(2, 2, kSide - 4, kSide - 4), name, colour, 1.0);
    return QIcon(pixmap);
}

// Menu texts treat `&` as a mnemonic marker and a tab as the shortcut column.
QString menuText(QString text) {
    // "Q & A" becomes "Q && A", which the menu draws with a single ampersand. A line break becomes
    // a space, so a title stays on one line.
    text.replace(u'&', QStringLiteral("&&"));
    text.replace(u'\t', u' ');
    text.replace(u'\n', u' ');
    return text;
}

}  // namespace

TrayAssistSection::TrayAssistSection(Environment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    // The deck is used without a check here and below, so it must be set; the action service may
    // be null, which only costs the "Mark done" entries.
    connect(env_.deck, &AssistDeckModel::cardsChanged, this, &TrayAssistSection::changed);
    if (env_.actions != nullptr) {
        connect(env_.actions, &AssistCardActionService::pendingActivityCardsChanged, this,
                &TrayAssistSection::changed);
    }
}

Instant TrayAssistSection::now() const {
    // Milliseconds to seconds with the fraction kept: 1500 becomes 1.5.
    return env_.now ? env_.now()
                    : Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

void TrayAssistSection::shown() {
    if (!env_.deck->cards().isEmpty()) {
        // The rows' relative times were computed when the menu was last built, which may be
        // hours ago: build it again for this showing.
        emit changed();
        env_.deck->scheduleRefresh();
    }
}

void TrayAssistSection::appendTo(QMenu& menu) {
    const QList<AssistCardItem>& cards = env_.deck->cards();
    if (cards.isEmpty()) {
        return;
    }
    menu.addSeparator();
    // The count is that of the whole deck, not of the rows: ten cards give 10 above three rows.
    QAction* header = menu.addAction(
        QStringLiteral("NEEDS ATTENTION \u2014 %1").arg(QString::number(cards.size())));
    header->setIcon(
        symbolPicture(QString::fromLatin1(kAssistSparkleSymbol), QColor(0x8E, 0x8E, 0x93)));
    header->setEnabled(false);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);

    // Read once, so that all rows measure their times from the same instant.
    const Instant at = now();
    const QPointer self(this);
    for (qsizetype i = 0; i < cards.size() && i < kShownCards; ++i) {
        // A copy, as the handlers below capture the card and run long after this loop, when the
        // deck's list may have changed.
        const AssistCardItem card = cards[i];
        const AssistKindPresentation look = assistKindPresentation(card.kind);
        QMenu* row =
            menu.addMenu(symbolPicture(QString::fromLatin1(look.symbolName), tintColor(look.tint)),
                         menuText(card.title));
        row->setToolTipsVisible(true);
        row->addAction(menuText(QString::fromLatin1(look.shortTitle) + QStringLiteral(" \u00b7 ") +
                                relativeTimeString(card.occurredAt, at)))
            ->setEnabled(false);
        row->addSeparator();
        connect(row->addAction(QStringLiteral("Open in Today")), &QAction::triggered, this, [self] {
            if (self && self->env_.openToday) {
                self->env_.openToday();
            }
        });
        if (env_.actions != nullptr && AssistCardActionService::canComplete(card.kind)) {
            // While a completion runs the entry stays in place but is disabled, so it cannot be
            // started twice from here.
            const bool pending = env_.actions->pendingActivityCards().contains(card.key);
            QAction* done = row->addAction(
                symbolPicture(QStringLiteral("checkmark"), QColor(0x34, 0xC7, 0x59)),
                pending ? QStringLiteral("Marking done\u2026") : QStringLiteral("Mark done"));
            done->setEnabled(!pending);
            connect(done, &QAction::triggered, this, [self, card] {
                if (self && self->env_.actions != nullptr) {
                    self->env_.actions->complete(card);
                }
            });
        }
        QAction* later = row->addAction(symbolPicture(QStringLiteral("clock"), Theme::accent()),
                                        QStringLiteral("Later \u2014 tomorrow at 8 AM"));
        connect(later, &QAction::triggered, this, [self, card] {
            if (!self) {
                return;
            }
            // Zone and time are read at the click, not when the row was built: a menu built at
            // 23:50 and clicked at 00:10 counts "tomorrow" from the new day.
            const QTimeZone zone =
                self->env_.zone ? self->env_.zone() : QTimeZone::systemTimeZone();
            self->env_.deck->dismiss(
                card, laterDate(AssistDeckLaterChoice::tomorrowMorning, self->now(), zone),
                QStringLiteral("Snoozed until tomorrow"));
        });
    }
    if (cards.size() > kShownCards) {
        // Reached from four cards on; ten cards give "7 more need attention", which opens the same
        // view as the rows do.
        connect(menu.addAction(QStringLiteral("%1 more need attention")
                                   .arg(QString::number(cards.size() - kShownCards))),
                &QAction::triggered, this, [self] {
                    if (self && self->env_.openToday) {
                        self->env_.openToday();
                    }
                });
    }
}

}  // namespace corvanta::desktop

#include "moc_tray_assist_section.cpp"
