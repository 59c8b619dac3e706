#include "shell/tray_menu.hpp"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "shell/tray_assist_section.hpp"
#include "shell/unread_threads.hpp"
#include "shell/window_manager.hpp"

namespace corvanta::desktop {

namespace {

// The application's mark drawn for the tray when the icon theme has none.
QIcon trayIcon() {
    QIcon themed = QIcon::fromTheme(QStringLiteral("corvanta-desktop"));
    if (!themed.isNull()) {
        return themed;
    }
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x00, 0x7A, 0xFF));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 60, 60);
    p.setPen(Qt::white);
    QFont font = p.font();
    font.setPixelSize(38);
    font.setBold(true);
    p.setFont(font);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("C"));
    return QIcon(pixmap);
}

// The icon with a red dot at its top-right corner, outlined in white.
QIcon withAttentionDot(const QIcon& base) {
    QPixmap pixmap = base.pixmap(64, 64);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 230), 3));
    p.setBrush(QColor(0xFF, 0x3B, 0x30));
    p.drawEllipse(QRectF(38, 2, 24, 24));
    return QIcon(pixmap);
}

}  // namespace

TrayMenu::TrayMenu(UnreadThreads& unread, WindowManager& windows,
                   std::function<void(const MessageThread&)> openThread, ChangeCenter& changes,
                   QObject* parent)
    : QObject(parent),
      unread_(unread),
      windows_(windows),
      openThread_(std::move(openThread)),
      changes_(changes),
      menu_(std::make_unique<QMenu>()) {
    connect(&unread_, &UnreadThreads::changed, this, &TrayMenu::rebuild);
    // What changed while the menu was open shows once it has closed, after the chosen entry's
    // action has run (the menu closes before it triggers the entry).
    connect(
        menu_.get(), &QMenu::aboutToHide, this,
        [this] {
            if (stale_) {
                rebuild();
            }
        },
        Qt::QueuedConnection);
    rebuild();
}

TrayMenu::~TrayMenu() = default;

void TrayMenu::show() {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return;
    }
    icon_ = std::make_unique<QSystemTrayIcon>(trayIcon());
    updateIcon();
    icon_->setContextMenu(menu_.get());
    connect(icon_.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason != QSystemTrayIcon::Trigger) {
                    return;
                }
                if (popup_) {
                    popup_(icon_->geometry());
                } else {
                    windows_.reopen();
                }
            });
    icon_->show();
}

void TrayMenu::setAssistSection(TrayAssistSection* section) {
    if (assist_) {
        disconnect(assist_, nullptr, this, nullptr);
    }
    assist_ = section;
    if (section != nullptr) {
        connect(section, &TrayAssistSection::changed, this, &TrayMenu::rebuild);
        connect(menu_.get(), &QMenu::aboutToShow, section, &TrayAssistSection::shown,
                Qt::UniqueConnection);
    }
    rebuild();
}

void TrayMenu::setSyncStatus(const QString& symbol, const QString& text) {
    if (symbol == syncSymbol_ && text == syncText_) {
        return;
    }
    syncSymbol_ = symbol;
    syncText_ = text;
    if (icon_) {
        icon_->setToolTip(toolTip());
    }
    rebuild();
}

void TrayMenu::setPopup(std::function<void(const QRect&)> open) {
    popup_ = std::move(open);
}

void TrayMenu::setLabel(const QString& toolTip, bool needsAttention) {
    if (toolTip == labelToolTip_ && needsAttention == attention_) {
        return;
    }
    const bool dotChanged = needsAttention != attention_;
    labelToolTip_ = toolTip;
    attention_ = needsAttention;
    if (icon_) {
        if (dotChanged) {
            updateIcon();
        } else {
            icon_->setToolTip(this->toolTip());
        }
    }
}

QString TrayMenu::toolTip() const {
    // The label's first line carries the product name (or the attention text); the sync
    // status joins it, the elapsed time keeps its own line.
    QString text = labelToolTip_.isEmpty() ? QStringLiteral("Corvanta") : labelToolTip_;
    if (!syncText_.isEmpty()) {
        const qsizetype lineEnd = text.indexOf(u'\n');
        text.insert(lineEnd < 0 ? text.size() : lineEnd, QStringLiteral(" \u2014 ") + syncText_);
    }
    return text;
}

void TrayMenu::updateIcon() {
    const QIcon base = trayIcon();
    icon_->setIcon(attention_ ? withAttentionDot(base) : base);
    icon_->setToolTip(toolTip());
}

void TrayMenu::rebuild() {
    // An open menu keeps its entries: a rebuild under a person's pointer or a screen reader's
    // focus would take away the entry they are choosing (and its action with it).
    if (menu_->isVisible()) {
        stale_ = true;
        return;
    }
    stale_ = false;
    // clear() keeps submenus (each owns its menu action): the last build's go too, later, as
    // one of their actions may be the one being triggered.
    for (QMenu* submenu : menu_->findChildren<QMenu*>(Qt::FindDirectChildrenOnly)) {
        submenu->deleteLater();
    }
    menu_->clear();
    if (!syncText_.isEmpty()) {
        QAction* status = menu_->addAction(syncText_);
        const QString picture =
            QStringLiteral(":/qt/qml/Corvanta/Ui/symbols/%1.svg").arg(syncSymbol_);
        if (!syncSymbol_.isEmpty() && QFile::exists(picture)) {
            status->setIcon(QIcon(picture));
        }
        status->setEnabled(false);
        menu_->addSeparator();
    }
    const QList<MessageThread>& threads = unread_.threads();
    if (threads.isEmpty()) {
        menu_->addAction(QStringLiteral("No unread threads"))->setEnabled(false);
    } else {
        menu_->addAction(QStringLiteral("Unread Threads"))->setEnabled(false);
        menu_->addSeparator();
        for (qsizetype i = 0; i < threads.size() && i < UnreadThreads::kMenuEntries; ++i) {
            const MessageThread thread = threads[i];
            QAction* entry = menu_->addAction(UnreadThreads::menuTitle(thread));
            connect(entry, &QAction::triggered, this, [this, thread] {
                changes_.post({QString::fromLatin1(kOpenMainWindow), {}, {}});
                if (openThread_) {
                    openThread_(thread);
                }
            });
        }
    }
    if (assist_) {
        assist_->appendTo(*menu_);
    }
    menu_->addSeparator();
    connect(menu_->addAction(QStringLiteral("Open Corvanta")), &QAction::triggered, this,
            [this] { windows_.activateMainWindow(); });
    connect(menu_->addAction(QStringLiteral("Quick Add")), &QAction::triggered, this,
            &TrayMenu::quickAddRequested);
    connect(menu_->addAction(QStringLiteral("Settings")), &QAction::triggered, this,
            &TrayMenu::settingsRequested);
    connect(menu_->addAction(QStringLiteral("Quit Corvanta")), &QAction::triggered, this,
            &TrayMenu::quitRequested);
}

}  // namespace corvanta::desktop

#include "moc_tray_menu.cpp"
