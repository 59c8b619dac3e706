// The controllers QML reaches as singletons of their own types: each engine has its own, a
// singleton is the object the area set, one asked for before any was set is null and logged,
// the ones no area set are named, and `Controllers.present` follows the start and teardown.

#include <QQmlComponent>
#include <QQmlEngine>
#include <QTest>
#include <memory>

#include "ui/app_controllers.hpp"
#include "ui/theme.hpp"

using namespace corvanta::desktop;

namespace {

class FakeView : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)

  public:
    QString title() const { return QStringLiteral("view"); }
};

class FakePulse : public QObject {
    Q_OBJECT
};

constexpr const char* kReader = R"(
import QtQml
import Corvanta.Ui
import Test as App
QtObject {
    readonly property bool present: Controllers.present
    readonly property string title: present ? App.View.title : ""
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
    void initTestCase() {
        qmlRegisterSingletonType<FakeView>("Test", 1, 0, "View", &AppController<FakeView>::create);
        qmlRegisterSingletonType<FakePulse>("Test", 1, 0, "Pulse",
                                            &AppController<FakePulse>::create);
    }

    void singletonsAreTheObjectsOfTheirEngine() {
        QQmlEngine engine;
        installUi(engine);
        QQmlEngine other;
        installUi(other);
        FakeView view;
        FakeView elsewhere;
        AppControllers::of(engine).set(view);
        AppControllers::of(other).set(elsewhere);
        QCOMPARE(engine.singletonInstance<FakeView*>(qmlTypeId("Test", 1, 0, "View")), &view);
        QCOMPARE(other.singletonInstance<FakeView*>(qmlTypeId("Test", 1, 0, "View")), &elsewhere);
        QCOMPARE(&AppControllers::of(engine), &AppControllers::of(engine));
        QVERIFY(&AppControllers::of(engine) != &AppControllers::of(other));
        // The area's object stays the area's.
        QCOMPARE(QJSEngine::objectOwnership(&view), QJSEngine::CppOwnership);
    }

    void aSingletonNoAreaSetIsNullAndLogged() {
        QQmlEngine engine;
        installUi(engine);
        QTest::ignoreMessage(
            QtCriticalMsg, "[Controllers] QML asked for the controller FakePulse that no area set");
        QCOMPARE(engine.singletonInstance<FakePulse*>(qmlTypeId("Test", 1, 0, "Pulse")), nullptr);
    }

    // The screens read the controllers only while they are present: from the end of the start
    // to the teardown.
    void presentFollowsTheStartAndTheTeardown() {
        QQmlEngine engine;
        installUi(engine);
        FakeView view;
        AppControllers::of(engine).set(view);
        const std::unique_ptr<QObject> root = reader(engine);
        QVERIFY(root);
        QCOMPARE(root->property("title").toString(), QString());
        AppControllers::of(engine).setPresent(true);
        QCOMPARE(root->property("title").toString(), QStringLiteral("view"));
        AppControllers::of(engine).setPresent(false);
        QCOMPARE(root->property("present").toBool(), false);
        QCOMPARE(root->property("title").toString(), QString());
    }

    // Every type with a singleton is listed when the program starts; unset() names the ones no
    // area set.
    void unsetNamesTheControllersNoAreaSet() {
        AppControllers controllers(nullptr);
        QCOMPARE(controllers.unset(),
                 QStringList({QStringLiteral("FakePulse"), QStringLiteral("FakeView")}));
        FakeView view;
        controllers.set(view);
        QCOMPARE(controllers.unset(), QStringList{QStringLiteral("FakePulse")});
        FakePulse pulse;
        controllers.set(pulse);
        QVERIFY(controllers.unset().isEmpty());
    }
};

QTEST_MAIN(AppControllersTest)
#include "app_controllers_test.moc"
