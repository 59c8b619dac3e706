#pragma once

#include <QtQml/qqmlregistration.h>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QStringList>

namespace corvanta::desktop {

// The application's controllers as QML reaches them: each is the singleton of its own type in
// the QML module of its screen (inbox/inbox_singletons.hpp) or, when only the application's
// windows read it, in "Corvanta.App" (app/qml/app_singletons.hpp), whose create() returns the
// object an area set here for the engine. `Controllers.present` (this class, in "Corvanta.Ui") is
// true from the end of a start whose areas set every controller until the teardown begins: the
// windows load what reads a controller only while it is true, so that no screen reads one
// before it exists or after the objects began to go.
class AppControllers : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Controllers)
    QML_SINGLETON
    Q_PROPERTY(bool present READ present NOTIFY presentChanged)

  public:
    // No default constructor: QML makes its singleton with a default constructor where there
    // is one, and then it would not be the engine's instance the areas set.
    explicit AppControllers(QObject* parent);

    static AppControllers* create(QQmlEngine* engine, QJSEngine*);
    // The engine's instance, made on first use as the engine's child.
    [[nodiscard]] static AppControllers& of(QQmlEngine& engine);

    // The engine's controller of type T from now on.
    template <class T>
    void set(T& controller) {
        objects_.insert(&T::staticMetaObject, &controller);
    }
    // The controller of type T, or null with a critical log line naming the type.
    template <class T>
    [[nodiscard]] T* get() const {
        return static_cast<T*>(object(T::staticMetaObject));
    }
    // Whether an area set the controller of the type `meta`.
    [[nodiscard]] bool has(const QMetaObject& meta) const { return objects_.contains(&meta); }

    [[nodiscard]] bool present() const { return present_; }
    void setPresent(bool present);

    // The class names of the controllers QML can ask for (every controller's singleton in the
    // process's QML modules) that no area set.
    [[nodiscard]] QStringList unset() const;
    // A controller type QML can ask for; called once per type, when the program starts.
    static int listType(const QMetaObject& meta);

  signals:
    void presentChanged();

  private:
    [[nodiscard]] QObject* object(const QMetaObject& meta) const;

    QHash<const QMetaObject*, QObject*> objects_;
    bool present_ = false;
};

// The create() of a controller's singleton: QML's singleton of type T is the object an area set
// for the engine. Each controller's singleton derives from it.
template <class T>
struct AppController {
    static T* create(QQmlEngine* engine, QJSEngine*) {
        static_cast<void>(kListed);
        T* controller = AppControllers::of(*engine).get<T>();
        if (controller != nullptr) {
            QJSEngine::setObjectOwnership(controller, QJSEngine::CppOwnership);
        }
        return controller;
    }
    // Lists T among the types unset() checks when the program starts: create(), which the
    // module's registration names, reads it.
    static inline const int kListed = AppControllers::listType(T::staticMetaObject);
};

}  // namespace corvanta::desktop
