#pragma once

// The main window's root over the app model: the navigation bar's sections, the sidebar and
// command palette flags, the toast strip, the What's New sheet, the start-time correction
// prompt and the four application notifications the window answers.

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <vector>

#include "appmodel/app_data_model.hpp"
#include "data/activities/activity_hooks.hpp"
#include "live/change_center.hpp"
#include "mainview/compose_sheet.hpp"
#include "mainview/main_toast.hpp"
#include "models/instant.hpp"

namespace corvanta::desktop {

class AppHealthMonitor;

// One button of the navigation bar: the title (also its accessible name), its symbol, its
// tooltip with the key hint, and whether it shows the title beside the symbol.
struct NavigationItem {
    NavigationSection section;
    QString title;
    QString symbol;
    QString tooltip;
    bool labelled = true;
};

// The seven sections in their order.
[[nodiscard]] const QList<NavigationItem>& navigationItems();

// "1 minute", "45 minutes", "1 hour", "2 hours", "1h 30m".
[[nodiscard]] QString startCorrectionEstimateText(qint64 minutes);
// The prompt's message and its accept button's label for one suggestion; the time is the
// suggested start in the locale's short time.
[[nodiscard]] QString startCorrectionMessage(const ActivityStartCorrection& correction);
[[nodiscard]] QString startCorrectionAcceptLabel(const ActivityStartCorrection& correction);

struct MainViewServices {
    // The notifications the window answers; the shared centre when null.
    ChangeCenter* changes = nullptr;
    // The health monitor whose issues put the dot on Connections; none when null.
    AppHealthMonitor* health = nullptr;
    // Moves the task's recorded start to the suggestion's time; `done` hears, later and on the
    // GUI thread, whether an entry was rewritten and stored.
    std::function<void(const ActivityStartCorrection&, Instant now, std::function<void(bool)> done)>
        applyStartCorrection;
    // Presents the weekly review and starts its refresh (which may take long or fail).
    std::function<void()> openWeeklyReview;
    std::function<void(const QString&)> log;
    // The current date; the system clock when empty.
    std::function<Instant()> now;
    // What the compose sheet's endings use.
    ComposeSheetServices composeSheet;
};

class MainViewController : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's main view area makes it")
    Q_PROPERTY(int navigationSection READ navigationSection NOTIFY navigationChanged)
    Q_PROPERTY(QVariantList navigationItems READ navigationItemList CONSTANT)
    Q_PROPERTY(bool connectionsBadge READ connectionsBadge NOTIFY healthChanged)
    Q_PROPERTY(bool showSidebar READ showSidebar NOTIFY sidebarChanged)
    Q_PROPERTY(bool showCommandPalette READ showCommandPalette NOTIFY commandPaletteChanged)
    Q_PROPERTY(corvanta::desktop::MainToastController* toast READ toast CONSTANT)
    Q_PROPERTY(bool composeOpen READ composeOpen NOTIFY composeChanged)
    Q_PROPERTY(bool hasStartCorrection READ hasStartCorrection NOTIFY startCorrectionsChanged)
    Q_PROPERTY(QString startCorrectionMessage READ currentStartCorrectionMessage NOTIFY
                   startCorrectionsChanged)
    Q_PROPERTY(QString startCorrectionAcceptLabel READ currentStartCorrectionAcceptLabel NOTIFY
                   startCorrectionsChanged)
    Q_PROPERTY(bool whatsNewShown READ whatsNewShown NOTIFY whatsNewChanged)
    Q_PROPERTY(QString whatsNewVersion READ whatsNewVersion NOTIFY whatsNewChanged)
    Q_PROPERTY(QString whatsNewHtml READ whatsNewHtml NOTIFY whatsNewChanged)
    Q_PROPERTY(QString whatsNewUrl READ whatsNewUrl NOTIFY whatsNewChanged)

  public:
    static constexpr const char* kCustomCommand = "customCommand";

    MainViewController(AppDataModel& model, MainViewServices services, QObject* parent = nullptr);
    ~MainViewController() override;

    [[nodiscard]] int navigationSection() const;
    [[nodiscard]] static QVariantList navigationItemList();
    [[nodiscard]] bool connectionsBadge() const;
    [[nodiscard]] bool showSidebar() const;
    [[nodiscard]] bool showCommandPalette() const;
    [[nodiscard]] MainToastController* toast() const { return toast_.get(); }
    [[nodiscard]] MainToastController& toastController() const { return *toast_; }
    // The compose sheet is presented while the model holds a compose request; its editor ends
    // it through `composeSheet()`.
    [[nodiscard]] bool composeOpen() const;
    [[nodiscard]] ComposeSheetController& composeSheet() const { return *composeSheet_; }

    // The queue of start-time suggestions, oldest first; the prompt shows the first.
    [[nodiscard]] const QList<ActivityStartCorrection>& startCorrections() const {
        return startCorrections_;
    }
    [[nodiscard]] bool hasStartCorrection() const { return !startCorrections_.isEmpty(); }
    [[nodiscard]] QString currentStartCorrectionMessage() const;
    [[nodiscard]] QString currentStartCorrectionAcceptLabel() const;

    [[nodiscard]] bool whatsNewShown() const;
    [[nodiscard]] QString whatsNewVersion() const;
    [[nodiscard]] QString whatsNewHtml() const;
    [[nodiscard]] QString whatsNewUrl() const;

    // A button of the navigation bar.
    Q_INVOKABLE void select(int section);
    // The window's content was shown: logged, then the post-update release notes may open.
    Q_INVOKABLE void appeared();
    // A click on the dimmed window behind the command palette.
    Q_INVOKABLE void closeCommandPalette();
    // The prompt's buttons: each closes it and shows the next suggestion, if any.
    Q_INVOKABLE void acceptStartCorrection();
    Q_INVOKABLE void keepStartCorrectionTime();
    // The What's New sheet closed (Done or otherwise).
    Q_INVOKABLE void dismissWhatsNew();

    // "customCommand" with its "actionId": "open-outbox", "browse-senders",
    // "open-weekly-review"; anything else is ignored.
    void handleCustomCommand(const QVariantMap& userInfo);
    // "app.activity.startCorrectionSuggested": queued unless its start already waits.
    void enqueueStartCorrection(const QVariant& object);

  signals:
    void navigationChanged();
    void healthChanged();
    void sidebarChanged();
    void commandPaletteChanged();
    void startCorrectionsChanged();
    void whatsNewChanged();
    void composeChanged();

  private:
    void observe(const QString& name, std::function<void(const ChangeNotification&)> handler);
    void popStartCorrection();
    [[nodiscard]] Instant now() const;

    QPointer<AppDataModel> model_;
    MainViewServices services_;
    std::unique_ptr<MainToastController> toast_;
    std::unique_ptr<ComposeSheetController> composeSheet_;
    QList<ActivityStartCorrection> startCorrections_;
    std::vector<ChangeCenter::Token> tokens_;
};

}  // namespace corvanta::desktop
