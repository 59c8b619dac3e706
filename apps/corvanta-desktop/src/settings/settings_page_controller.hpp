#pragma once

// The controller of a page the settings window hosts from a library above its own (the
// briefing, account and devices pages): the window holds it and hands it to the page.

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace corvanta::desktop {

class SettingsPageController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("each page's own controller derives from it")

  public:
    using QObject::QObject;
};

}  // namespace corvanta::desktop
