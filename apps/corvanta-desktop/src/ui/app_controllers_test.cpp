// The controllers QML reaches through `Controllers`: a screen's binding follows the area that
// sets or clears one, each engine has its own, and the ones no area set are named.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <array>
#include <memory>

#include "ui/app_controllers.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;

namespace {

constexpr const char* kReader = R"(
import QtQml
import Corvanta.Ui
QtObject {
    readonly property QtObject view: Controllers.mainView
    readonly property QtObject pulse: Controllers.timePulse
}
)";

std::unique_ptr<QObject> reader(QQmlEngine& engine) {
    QQmlComponent component(&engine);
    component.setData(kReader, QUrl(QStringLiteral("qrc:/test/Reader.qml")));
    std::unique_ptr<QObject> root(component.create());
    if (root == nullptr) {
        qWarning().noquote() << component.errorString();
    }
    return root;
}

}  // namespace

class AppControllersTest : public QObject {
    Q_OBJECT

  private slots:
    void bindingsFollowTheControllersOfTheirEngine() {
        QQmlEngine engine;
        installUi(engine);
        QQmlEngine other;
        installUi(other);
        QObject view;
        QObject pulse;
        // Set before any QML asked for the singleton: the screen sees it from the start.
        AppControllers::of(engine).set(AppControllers::MainView, &view);
        const std::unique_ptr<QObject> root = reader(engine);
        QVERIFY(root);
        const std::unique_ptr<QObject> elsewhere = reader(other);
        QVERIFY(elsewhere);
        QCOMPARE(root->property("view").value<QObject*>(), &view);
        QCOMPARE(root->property("pulse").value<QObject*>(), nullptr);
        QCOMPARE(elsewhere->property("view").value<QObject*>(), nullptr);

        AppControllers::of(engine).set(AppControllers::TimePulse, &pulse);
        QCOMPARE(root->property("pulse").value<QObject*>(), &pulse);
        // Shutdown: the screens' controllers go null while the others stay.
        const std::array cleared = {AppControllers::MainView};
        AppControllers::of(engine).clear(cleared);
        QCOMPARE(root->property("view").value<QObject*>(), nullptr);
        QCOMPARE(root->property("pulse").value<QObject*>(), &pulse);
        QCOMPARE(&AppControllers::of(engine), &AppControllers::of(engine));
        QVERIFY(&AppControllers::of(engine) != &AppControllers::of(other));
    }

    void unsetNamesTheControllersNoAreaSet() {
        AppControllers controllers(nullptr);
        QCOMPARE(controllers.unset().size(), qsizetype(AppControllers::Count));
        QObject object;
        for (std::size_t i = 0; i < AppControllers::Count; ++i) {
            controllers.set(AppControllers::Controller(i), &object);
        }
        QVERIFY(controllers.unset().isEmpty());
        controllers.set(AppControllers::InboxScreens, nullptr);
        controllers.set(AppControllers::WorkspaceSidebar, nullptr);
        QCOMPARE(controllers.unset(),
                 QStringList({QStringLiteral("inboxScreens"), QStringLiteral("workspaceSidebar")}));
    }
};

QTEST_MAIN(AppControllersTest)
#include "app_controllers_test.moc"
