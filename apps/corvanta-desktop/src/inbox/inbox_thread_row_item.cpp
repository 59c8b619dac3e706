/*
 * Builds one list row from two child items, one for the painted cells and one for the texts, and
 * keeps the row's own state in step with them. Setters hand a value to the child that shows it and
 * signal a change. The focus ring and the accessible values wait for componentComplete(), as
 * properties may be set before it. Selection and hover only request a repaint, and
 * updatePaintNode() turns them into one tinted rectangle. Rows completed while no screen reader is
 * active wait in a process-wide set, which speak() and the destructor take them out of.
 */
#include "inbox/inbox_thread_row_item.hpp"

#include <QAccessible>
#include <QDebug>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
#include <QQuickWindow>
#include <QSGRectangleNode>
#include <QSet>
#include <utility>

#include "inbox/inbox_row_glyphs.hpp"
#include "inbox/inbox_row_text.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

constexpr qreal kRowWidth = 720;
constexpr qreal kRowHeight = 58;

// `color` at `alpha`, as Qt.rgba(color.r, color.g, color.b, alpha) makes it.
QColor withAlpha(const QColor& color, float alpha) {
    // The alpha of `color` itself is dropped, not multiplied in: a half-transparent colour at 0.1
    // comes out at 0.1, not 0.05.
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
    // The object name is the cache key: the component is looked up among the engine's direct
    // children, so a second engine gets its own and each goes with its engine. One whose QML
    // failed to load is kept and returned too, so the caller has to check what it creates.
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

// The rows made while no screen reader read and not yet given their accessible values: a reader
// that starts gives them theirs. Rows are made on the GUI thread only.
class UnspokenRows : public QAccessible::ActivationObserver {
  public:
    UnspokenRows(const UnspokenRows&) = delete;
    UnspokenRows& operator=(const UnspokenRows&) = delete;

    static UnspokenRows& instance() {
        // Kept to the process's end, with the observer it installed.
        static auto* rows = new UnspokenRows;
        return *rows;
    }
    // Whether a screen reader reads, as the activation observers are told.
    [[nodiscard]] bool active() const { return active_; }
    void add(InboxThreadRowItem* row) { rows_.insert(row); }
    void remove(InboxThreadRowItem* row) { rows_.remove(row); }

    void accessibilityActiveChanged(bool active) override {
        // Set before the rows speak and also when the reader stops, so that rows completed from
        // now on take the right branch in componentComplete(). Rows that already have accessible
        // values keep them.
        active_ = active;
        if (!active) {
            return;
        }
        // The set is emptied before the loop because speak() calls remove() on it, which would
        // otherwise change the container being iterated.
        const QSet<InboxThreadRowItem*> rows = std::exchange(rows_, {});
        for (InboxThreadRowItem* row : rows) {
            row->speak();
        }
    }

  private:
    UnspokenRows() { QAccessible::installActivationObserver(this); }
    ~UnspokenRows() override = default;

    // Plain pointers that own nothing: a row has to leave the set before it is destroyed.
    QSet<InboxThreadRowItem*> rows_;
    // Read at construction, as a reader that is already active by then brings no change to be told
    // of.
    bool active_ = QAccessible::isActive();
};

}  // namespace

InboxThreadRowItem::InboxThreadRowItem(QQuickItem* parent)
    : QQuickItem(parent),
      glyphs_(new InboxRowGlyphs(this)),
      text_(new InboxRowText(this)),
      dragLabel_{{QStringLiteral("symbol"), QStringLiteral("envelope")},
                 {QStringLiteral("text"), QString()}} {
    setFlag(ItemHasContents);
    glyphs_->setObjectName(QStringLiteral("inbox.row.glyphs"));
    // QML calls classBegin() and componentComplete() only on objects it creates itself. These
    // children come from `new`, so the row makes both calls, here and in its own
    // componentComplete().
    glyphs_->classBegin();
    glyphs_->setPosition(QPointF(kGlyphsX, kGlyphsY));
    glyphs_->setSize(QSizeF(InboxRowGlyphs::kWidth, InboxRowGlyphs::kHeight));
    glyphs_->setThemed(true);
    text_->setObjectName(QStringLiteral("inbox.row.text"));
    text_->classBegin();
    text_->paintCells(glyphs_);
    setSize(QSizeF(kRowWidth, kRowHeight));
    // A row with neither state draws no rectangle, so a new theme colour changes nothing in its
    // own node.
    connect(&Theme::instance(), &Theme::appearanceChanged, this, [this] {
        if (selected_ || hovered_) {
            update();
        }
    });
}

InboxThreadRowItem::~InboxThreadRowItem() {
    // Without accessible values the row may still be waiting in the set, and a reader starting
    // later would call speak() on a dead pointer.
    if (spoken_ == nullptr) {
        UnspokenRows::instance().remove(this);
    }
}

// Reached from componentComplete() or from the activation observer; a second call does nothing.
void InboxThreadRowItem::speak() {
    if (spoken_ != nullptr || !isComponentComplete()) {
        return;
    }
    QQmlContext* context = qmlContext(this);
    if (context == nullptr) {
        return;
    }
    // As `Accessible.role: Accessible.ListItem` in the row's QML: the attached object is made.
    QQmlProperty role(this, QStringLiteral("Accessible.role"), context);
    // The property must resolve to a separate attached object. If it resolved to the row,
    // updateSpoken() would write "name" and "selected" onto the row itself.
    if (!role.isValid() || role.object() == this) {
        qWarning() << "inbox row: no accessible values for" << key_;
        return;
    }
    UnspokenRows::instance().remove(this);
    // Stored before updateSpoken(), which returns at once while this is null.
    spoken_ = role.object();
    role.write(QVariant::fromValue(QAccessible::ListItem));
    updateSpoken();
}

// Sender "Ana", title "Budget" and time "09:40" give "Ana, Budget, 09:40"; with an empty time the
// last comma goes too, leaving "Ana, Budget".
void InboxThreadRowItem::updateSpoken() {
    if (spoken_ == nullptr) {
        return;
    }
    // Read as the row shows it: who, what, when.
    const QString time = timeText();
    spoken_->setProperty("name",
                         QString(sender_ + QStringLiteral(", ") + title() +
                                 (time.isEmpty() ? QString() : QStringLiteral(", ") + time)));
    spoken_->setProperty("selected", selected_);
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

template <class T>
void InboxThreadRowItem::setGlyphCell(T& own, T InboxRowGlyphs::*member, const T& value) {
    // The cell is written first, so handlers of cellsChanged find it up to date. Cell and row are
    // compared separately, so a cell that differs from the row still gets the value when the row's
    // copy is unchanged.
    setGlyph(member, value);
    if (value != own) {
        own = value;
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setTextCell(QString (InboxRowText::*get)() const,
                                     void (InboxRowText::*set)(const QString&),
                                     const QString& value) {
    // The text column holds the only copy, so its getter supplies the old value to compare with.
    if (value != (text_->*get)()) {
        (text_->*set)(value);
        emit cellsChanged();
    }
}

void InboxThreadRowItem::setKey(const QString& key) {
    if (key != key_) {
        key_ = key;
        emit keyChanged();
    }
}

void InboxThreadRowItem::setSender(const QString& sender) {
    if (sender != sender_) {
        setGlyphCell(sender_, &InboxRowGlyphs::sender_, sender);
        // The new sender has to be stored before updateSpoken() reads it back; title and time
        // follow the same order.
        updateSpoken();
    }
}

void InboxThreadRowItem::setTitle(const QString& title) {
    if (title != text_->title()) {
        setTextCell(&InboxRowText::title, &InboxRowText::setTitle, title);
        updateSpoken();
    }
}

void InboxThreadRowItem::setCountText(const QString& text) {
    // Count, preview and snooze texts are not part of the accessible name, so it is not rebuilt
    // for them.
    setTextCell(&InboxRowText::countText, &InboxRowText::setCountText, text);
}

void InboxThreadRowItem::setPreviewText(const QString& text) {
    setTextCell(&InboxRowText::previewText, &InboxRowText::setPreviewText, text);
}

void InboxThreadRowItem::setPinned(bool pinned) {
    // Passed on even when unchanged; the comparison below only guards the row's own signal.
    glyphs_->setPinned(pinned);
    if (pinned != pinned_) {
        pinned_ = pinned;
        emit pinnedChanged();
    }
}

void InboxThreadRowItem::setKind(const QString& kind) {
    setGlyphCell(kind_, &InboxRowGlyphs::kind_, kind);
}

void InboxThreadRowItem::setPriority(const QString& priority) {
    setGlyphCell(priority_, &InboxRowGlyphs::priority_, priority);
}

void InboxThreadRowItem::setHasSource(bool hasSource) {
    setGlyphCell(hasSource_, &InboxRowGlyphs::hasSource_, hasSource);
}

void InboxThreadRowItem::setHasLogo(bool hasLogo) {
    setGlyphCell(hasLogo_, &InboxRowGlyphs::hasLogo_, hasLogo);
}

void InboxThreadRowItem::setLogoFormat(const QString& format) {
    setGlyphCell(logoFormat_, &InboxRowGlyphs::logoFormat_, format);
}

void InboxThreadRowItem::setLogoContent(const QString& content) {
    setGlyphCell(logoContent_, &InboxRowGlyphs::logoContent_, content);
}

void InboxThreadRowItem::setLogoInitial(const QString& initial) {
    setGlyphCell(logoInitial_, &InboxRowGlyphs::logoInitial_, initial);
}

void InboxThreadRowItem::setLogoTint(const QColor& tint) {
    setGlyphCell(logoTint_, &InboxRowGlyphs::logoTint_, tint);
}

void InboxThreadRowItem::setTimeText(const QString& text) {
    if (text != timeText()) {
        setTextCell(&InboxRowText::timeText, &InboxRowText::setTimeText, text);
        updateSpoken();
    }
}

void InboxThreadRowItem::setSnoozeText(const QString& text) {
    setTextCell(&InboxRowText::snoozeText, &InboxRowText::setSnoozeText, text);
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
        updateSpoken();
        emit isSelectedChanged();
    }
}

void InboxThreadRowItem::setFocused(bool focused) {
    if (focused != focused_) {
        focused_ = focused;
        // Runs before the signal, so a handler already finds the ring made or its visibility
        // switched.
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
    // A row created with the cursor gets here too early, while its properties are still being set;
    // componentComplete() calls again and makes the ring then.
    if (!focused_ || !isComponentComplete() || engine == nullptr) {
        return;
    }
    QQmlComponent* component = focusRingComponent(engine);
    // Creation is split in two so that the ring has its parent before completeCreate() evaluates
    // bindings such as `anchors.fill: parent`.
    QObject* made = component->beginCreate(qmlContext(this));
    auto* ring = qobject_cast<QQuickItem*>(made);
    if (ring == nullptr) {
        qWarning().noquote() << "inbox row: the focus ring could not be made:"
                             << component->errorString();
        delete made;
        return;
    }
    // The QObject parent owns the ring and deletes it with the row; the parent item places it in
    // the scene. Both are needed.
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
    // A move alone needs no repaint, because the rectangle is in the row's own coordinates.
    if (now.size() != before.size() && (selected_ || hovered_)) {
        update();
    }
}

void InboxThreadRowItem::classBegin() {
    QQuickItem::classBegin();
}

void InboxThreadRowItem::componentComplete() {
    // Must come first: followFocus() and speak() both return early until the base class marks the
    // item complete.
    QQuickItem::componentComplete();
    // The cells draw and measure once, with every value set.
    glyphs_->componentComplete();
    text_->componentComplete();
    followFocus();
    if (UnspokenRows& unspoken = UnspokenRows::instance(); unspoken.active()) {
        speak();
    } else {
        unspoken.add(this);
    }
}

QColor InboxThreadRowItem::tint() const {
    // Selection wins over hover, so a selected row looks the same with the pointer on it.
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
    // With no tint the node is deleted and null returned, so an untinted row keeps no node of its
    // own in the scene graph.
    if (color.alpha() == 0) {
        delete old;
        return nullptr;
    }
    // The cast holds because this method returns no other kind of node. The scene graph owns what
    // is returned and passes it back as `old`.
    auto* node = static_cast<QSGRectangleNode*>(old);
    if (node == nullptr) {
        node = window()->createRectangleNode();
    }
    node->setRect(boundingRect());
    node->setColor(color);
    return node;
}

}  // namespace corvanta::desktop

#include "moc_inbox_thread_row_item.cpp"
