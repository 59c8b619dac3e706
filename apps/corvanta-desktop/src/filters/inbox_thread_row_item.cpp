#include "filters/inbox_thread_row_item.hpp"

#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include "filters/inbox_row_glyphs.hpp"
#include "filters/inbox_row_text.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

constexpr qreal kRowWidth = 720;
constexpr qreal kRowHeight = 58;

// `color` at `alpha`, as Qt.rgba(color.r, color.g, color.b, alpha) makes it.
QColor withAlpha(const QColor& color, float alpha) {
    return QColor::fromRgbF(color.redF(), color.greenF(), color.blueF(), alpha);
}

constexpr const char* kFocusRing = R"(
import QtQuick
import Corvanta.Ui
Rectangle {
    objectName: "inbox.row.focusRing"
    anchors.fill: parent
    anchors.margins: 1
    radius: 8
    color: "transparent"
    border.width: 1.5
    border.color: Theme.accent
}
)";

// The ring's component, made once per engine and kept by it.
QQmlComponent* focusRingComponent(QQmlEngine* engine) {
    static const QString name = QStringLiteral("inbox.row.focusRingComponent");
    if (auto* made = engine->findChild<QQmlComponent*>(name, Qt::FindDirectChildrenOnly)) {
        return made;
    }
    auto* component = new QQmlComponent(engine, engine);
    component->setObjectName(name);
    component->setData(kFocusRing,
                       QUrl(QStringLiteral("qrc:/corvanta/inbox/InboxRowFocusRing.qml")));
    return component;
}

}  // namespace

InboxThreadRowItem::InboxThreadRowItem(QQuickItem* parent)
    : QQuickItem(parent),
      glyphs_(new InboxRowGlyphs(this)),
      text_(new InboxRowText(this)),
      dragLabel_{{QStringLiteral("symbol"), QStringLiteral("envelope")},
                 {QStringLiteral("text"), QString()}} {
    setFlag(ItemHasContents);
    glyphs_->setObjectName(QStringLiteral("inbox.row.glyphs"));
    glyphs_->classBegin();
    glyphs_->setPosition(QPointF(kGlyphsX, kGlyphsY));
    glyphs_->setSize(QSizeF(InboxRowGlyphs::kWidth, InboxRowGlyphs::kHeight));
    glyphs_->setThemed(true);
    text_->setObjectName(QStringLiteral("inbox.row.text"));
    text_->classBegin();
    setSize(QSizeF(kRowWidth, kRowHeight));
    connect(&Theme::instance(), &Theme::appearanceChanged, this, [this] {
        if (selected_ || hovered_) {
            update();
        }
    });
}

QString InboxThreadRowItem::title() const {
    return text_->title();
}
QString InboxThreadRowItem::countText() const {
    return text_->countText();
}
QString InboxThreadRowItem::previewText() const {
    return text_->previewText();
}
QString InboxThreadRowItem::timeText() const {
    return text_->timeText();
}
QString InboxThreadRowItem::snoozeText() const {
    return text_->snoozeText();
}
qreal InboxThreadRowItem::timeX() const {
    return text_->timeX();
}

template <class T>
void InboxThreadRowItem::setGlyph(T InboxRowGlyphs::*member, const T& value) {
    if (glyphs_->*member != value) {
        glyphs_->*member = value;
        emit glyphs_->glyphsChanged();
    }
}

void InboxThreadRowItem::setKey(const QString& key) {
    if (key != key_) {
        key_ = key;
        emit keyChanged();
    }
}

void InboxThreadRowItem::setSender(const QString& sender) {
    setGlyph(&InboxRowGlyphs::sender_, sender);
    if (sender != sender_) {
        sender_ = sender;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setTitle(const QString& title) {
    if (title != text_->title()) {
        text_->setTitle(title);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setCountText(const QString& text) {
    if (text != text_->countText()) {
        text_->setCountText(text);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setPreviewText(const QString& text) {
    if (text != text_->previewText()) {
        text_->setPreviewText(text);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setPinned(bool pinned) {
    glyphs_->setPinned(pinned);
    if (pinned != pinned_) {
        pinned_ = pinned;
        emit pinnedChanged();
    }
}

void InboxThreadRowItem::setKind(const QString& kind) {
    setGlyph(&InboxRowGlyphs::kind_, kind);
    if (kind != kind_) {
        kind_ = kind;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setPriority(const QString& priority) {
    setGlyph(&InboxRowGlyphs::priority_, priority);
    if (priority != priority_) {
        priority_ = priority;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setHasSource(bool hasSource) {
    setGlyph(&InboxRowGlyphs::hasSource_, hasSource);
    if (hasSource != hasSource_) {
        hasSource_ = hasSource;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setHasLogo(bool hasLogo) {
    setGlyph(&InboxRowGlyphs::hasLogo_, hasLogo);
    if (hasLogo != hasLogo_) {
        hasLogo_ = hasLogo;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setLogoFormat(const QString& format) {
    setGlyph(&InboxRowGlyphs::logoFormat_, format);
    if (format != logoFormat_) {
        logoFormat_ = format;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setLogoContent(const QString& content) {
    setGlyph(&InboxRowGlyphs::logoContent_, content);
    if (content != logoContent_) {
        logoContent_ = content;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setLogoInitial(const QString& initial) {
    setGlyph(&InboxRowGlyphs::logoInitial_, initial);
    if (initial != logoInitial_) {
        logoInitial_ = initial;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setLogoTint(const QColor& tint) {
    setGlyph(&InboxRowGlyphs::logoTint_, tint);
    if (tint != logoTint_) {
        logoTint_ = tint;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setTimeText(const QString& text) {
    if (text != text_->timeText()) {
        text_->setTimeText(text);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setSnoozeText(const QString& text) {
    if (text != text_->snoozeText()) {
        text_->setSnoozeText(text);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setUnread(bool unread) {
    glyphs_->setUnread(unread);
    text_->setUnread(unread);
    if (unread != unread_) {
        unread_ = unread;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setSelected(bool selected) {
    glyphs_->setSelected(selected);
    if (selected != selected_) {
        selected_ = selected;
        update();
        emit isSelectedChanged();
    }
}

void InboxThreadRowItem::setFocused(bool focused) {
    if (focused != focused_) {
        focused_ = focused;
        followFocus();
        emit isFocusedChanged();
    }
}

void InboxThreadRowItem::followFocus() {
    if (focusRing_ != nullptr) {
        focusRing_->setVisible(focused_);
        return;
    }
    QQmlEngine* engine = qmlEngine(this);
    if (!focused_ || !isComponentComplete() || engine == nullptr) {
        return;
    }
    QQmlComponent* component = focusRingComponent(engine);
    QObject* made = component->beginCreate(qmlContext(this));
    auto* ring = qobject_cast<QQuickItem*>(made);
    if (ring == nullptr) {
        qWarning().noquote() << "inbox row: the focus ring could not be made:"
                             << component->errorString();
        delete made;
        return;
    }
    ring->setParent(this);
    ring->setParentItem(this);
    component->completeCreate();
    focusRing_ = ring;
    emit focusRingChanged();
}

void InboxThreadRowItem::setTrash(bool trash) {
    setGlyph(&InboxRowGlyphs::trash_, trash);
    if (trash != trash_) {
        trash_ = trash;
        emit isTrashChanged();
    }
}

void InboxThreadRowItem::setHovered(bool hovered) {
    if (hovered != hovered_) {
        hovered_ = hovered;
        update();
        emit hoveredChanged();
    }
}

void InboxThreadRowItem::geometryChange(const QRectF& now, const QRectF& before) {
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size() && (selected_ || hovered_)) {
        update();
    }
}

void InboxThreadRowItem::classBegin() {
    QQuickItem::classBegin();
}

void InboxThreadRowItem::componentComplete() {
    QQuickItem::componentComplete();
    // The cells draw and measure once, with every value set.
    glyphs_->componentComplete();
    text_->componentComplete();
    followFocus();
}

QColor InboxThreadRowItem::tint() const {
    if (selected_) {
        return withAlpha(Theme::accent(), 0.1F);
    }
    if (hovered_) {
        return withAlpha(Theme::instance().textTertiary(), 0.05F);
    }
    return Qt::transparent;
}

QSGNode* InboxThreadRowItem::updatePaintNode(QSGNode* old, UpdatePaintNodeData* /*data*/) {
    const QColor color = tint();
    if (color.alpha() == 0) {
        delete old;
        return nullptr;
    }
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (node == nullptr) {
        node = window()->createRectangleNode();
    }
    node->setRect(boundingRect());
    node->setColor(color);
    return node;
}

}  // namespace corvanta::desktop
