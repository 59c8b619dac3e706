#pragma once

// The cards a drag of an activity or a group carries under the pointer, drawn synchronously by
// an image provider ("image://activitydrag/activity/<title>" and ".../group/<name>", the text
// percent-encoded): the text on the control background, 12 by 6 points of padding, corners of
// 6, a black shadow at 0.33 with a 2-point blur; the group card leads with a folder symbol.

#include <QImage>
#include <QQuickImageProvider>
#include <QString>

class QQmlEngine;

namespace corvanta::desktop {

enum class DragPreviewKind { activity, group };

// The card for `text` in the current appearance.
[[nodiscard]] QImage dragPreviewImage(DragPreviewKind kind, const QString& text);

class DragPreviewImageProvider : public QQuickImageProvider {
  public:
    DragPreviewImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

// Registers "Corvanta.Activities" and the preview provider "activitydrag" (the module once per
// process, the provider once per engine), over the design system.
void installActivityScreens(QQmlEngine& engine);

}  // namespace corvanta::desktop
