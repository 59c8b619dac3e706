/*
 * Keeps one controller registry per QML engine, stored as the engine's direct child, and serves
 * QML the objects that areas put in it. A lookup goes by the address of a type's static
 * meta-object and logs a miss. Which types exist is kept apart, in one set for the whole process,
 * so unset() can compare that set with what one engine holds.
 */
#include "ui/app_controllers.hpp"

#include <QQmlEngine>
#include <QSet>

#include "ui/ui_log.hpp"

namespace corvanta::desktop {

namespace {

// A function-local static, because listType() runs from static initialisers: the set is built on
// the first call, whichever of them comes first.
QSet<const QMetaObject*>& listedTypes() {
    static QSet<const QMetaObject*> types;
    return types;
}

}  // namespace

AppControllers::AppControllers(QObject* parent) : QObject(parent) {}

AppControllers* AppControllers::create(QQmlEngine* engine, QJSEngine*) {
    AppControllers* controllers = &of(*engine);
    // The engine's child: QML does not own it, so that the areas can set it before any screen
    // loads and after the last one went.
    QJSEngine::setObjectOwnership(controllers, QJSEngine::CppOwnership);
    return controllers;
}

AppControllers& AppControllers::of(QQmlEngine& engine) {
    auto* controllers = engine.findChild<AppControllers*>(QString(), Qt::FindDirectChildrenOnly);
    return controllers != nullptr ? *controllers : *new AppControllers(&engine);
}

void AppControllers::setPresent(bool present) {
    if (present_ != present) {
        present_ = present;
        emit presentChanged();
    }
}

QObject* AppControllers::object(const QMetaObject& meta) const {
    QObject* controller = objects_.value(&meta);
    if (controller == nullptr) {
        qCCritical(lcUi).noquote() << "[Controllers] QML asked for the controller"
                                   << meta.className() << "that no area set";
    }
    return controller;
}

QStringList AppControllers::unset() const {
    QStringList names;
    for (const QMetaObject* meta : std::as_const(listedTypes())) {
        if (!has(*meta)) {
            names << QString::fromLatin1(meta->className());
        }
    }
    // A QSet has no fixed iteration order; sorting makes the result the same from run to run.
    names.sort();
    return names;
}

int AppControllers::listType(const QMetaObject& meta) {
    listedTypes().insert(&meta);
    return int(listedTypes().size());
}

}  // namespace corvanta::desktop

#include "moc_app_controllers.cpp"
