/*
 * Connects the model and the change notifications to what the main window binds to. Model signals
 * are passed on as the controller's own, and getters read the model afresh, with a neutral answer
 * once it is gone. Custom commands steer navigation, Outbox notices go to the toast controller,
 * and suggested start corrections join a queue whose first entry is the one shown. Accepting or
 * keeping removes that entry and brings up the next. Observer tokens are held until the destructor
 * removes them.
 */
#include "mainview/main_view.hpp"

#include <QDateTime>
#include <QMetaObject>
#include <QPointer>
#include <utility>

#include "appmodel/app_health_monitor.hpp"
#include "data/change_names.hpp"
#include "live/queued_observer.hpp"
#include "ui/date_formats.hpp"
#include "ui/shortcut_text.hpp"
#include "ui/theme.hpp"

namespace corvanta::desktop {

namespace {

// `keys` may be null for an entry without a shortcut. The tooltip is then the title alone;
// otherwise the text from shortcutText() follows in brackets, unless it is empty.
NavigationItem mainViewItem(NavigationSection section, const char* title, const char* symbol,
                            const char* keys, bool labelled) {
    const QString name = QString::fromUtf8(title);
    const QString hint = keys ? shortcutText(QString::fromUtf8(keys)) : QString();
    return {section, name, QString::fromUtf8(symbol),
            hint.isEmpty() ? name : name + QStringLiteral(" (") + hint + QStringLiteral(")"),
            labelled};
}

}  // namespace

const QList<NavigationItem>& navigationItems() {
    using S = NavigationSection;
    // Built on first use and kept for the life of the process, so a reference can be returned.
    // select() takes its upper limit from this list's size, so adding or removing an entry also
    // changes which section values it lets through.
    static const QList<NavigationItem> items{
        mainViewItem(S::today, "Assistant", "sparkles", "\u23181", true),
        mainViewItem(S::workspace, "Workspace", "tray.full", "\u23182", true),
        mainViewItem(S::calendar, "Calendar", "calendar", "\u23183", true),
        mainViewItem(S::crm, "Contacts", "person.2", "\u23184", true),
        mainViewItem(S::insights, "Insights", "chart.line.uptrend.xyaxis", nullptr, true),
        mainViewItem(S::connections, "Connections", "link.badge.plus", "\u23185", false),
        mainViewItem(S::settings, "Settings", "gearshape", "\u2318,", false),
    };
    return items;
}

// Examples: 1 gives "1 minute", 45 "45 minutes", 60 "1 hour", 120 "2 hours" and 95 "1h 35m". The
// cases 1 and 60 are tested ahead of the general ones, which would write "1 minutes" and "1
// hours".
QString startCorrectionEstimateText(qint64 minutes) {
    if (minutes == 1) {
        return QStringLiteral("1 minute");
    }
    if (minutes < 60) {
        return QString::number(minutes) + QStringLiteral(" minutes");
    }
    if (minutes == 60) {
        return QStringLiteral("1 hour");
    }
    if (minutes % 60 == 0) {
        return QString::number(minutes / 60) + QStringLiteral(" hours");
    }
    return QString::number(minutes / 60) + QStringLiteral("h ") + QString::number(minutes % 60) +
           QStringLiteral("m");
}

// The estimate is used twice: as the activity's length and as the distance the start would move
// back. The clock time comes from suggestedStartAt as given and is not worked out from
// durationMinutes here, so the two must agree in the correction itself.
QString startCorrectionMessage(const ActivityStartCorrection& correction) {
    const QString estimate = startCorrectionEstimateText(correction.durationMinutes);
    return QStringLiteral("You completed \u201C") + correction.activityTitle +
           QStringLiteral("\u201D less than a minute after starting it. Its estimate is ") +
           estimate + QStringLiteral(". Did you mean to start ") + estimate +
           QStringLiteral(" earlier, at ") +
           formatDate(DateText::shortTime, correction.suggestedStartAt) + QStringLiteral("?");
}

// An estimate of 90 minutes gives "Start 1h 30m Earlier".
QString startCorrectionAcceptLabel(const ActivityStartCorrection& correction) {
    return QStringLiteral("Start ") + startCorrectionEstimateText(correction.durationMinutes) +
           QStringLiteral(" Earlier");
}

// Members are initialised in the order the class declares them, so services_ has to be declared
// ahead of composeSheet_, which takes its services from it.
MainViewController::MainViewController(AppDataModel& model, MainViewServices services,
                                       QObject* parent)
    : QObject(parent),
      model_(&model),
      services_(std::move(services)),
      toast_(std::make_unique<MainToastController>(model)),
      composeSheet_(std::make_unique<ComposeSheetController>(model, services_.composeSheet)) {
    connect(&model, &AppDataModel::navigationSectionChanged, this,
            &MainViewController::navigationChanged);
    connect(&model, &AppDataModel::showSidebarChanged, this, &MainViewController::sidebarChanged);
    connect(&model, &AppDataModel::showCommandPaletteChanged, this,
            &MainViewController::commandPaletteChanged);
    connect(&model, &AppDataModel::whatsNewChanged, this, &MainViewController::whatsNewChanged);
    connect(&model, &AppDataModel::composeContextChanged, this,
            &MainViewController::composeChanged);
    // The window's text follows the user's text size.
    Theme::instance().setTextSizeMultiplier(model.textSizeMultiplier());
    connect(&model, &AppDataModel::textSizeMultiplierChanged, this, [this] {
        if (model_) {
            Theme::instance().setTextSizeMultiplier(model_->textSizeMultiplier());
        }
    });
    // The health monitor is optional; without one connectionsBadge() stays false and needs no
    // signal.
    if (services_.health) {
        connect(services_.health, &AppHealthMonitor::issuesChanged, this,
                &MainViewController::healthChanged);
    }
    // The handlers below capture `this` and two of them use toast_, so their registrations must
    // end with the controller.
    observe(QString::fromLatin1(kCustomCommand),
            [this](const ChangeNotification& note) { handleCustomCommand(note.userInfo); });
    observe(changes::outboundSendFailed, [this](const ChangeNotification& note) {
        toast_->handleOutboundSendFailed(note.userInfo);
    });
    observe(changes::outboundThreadingWarning, [this](const ChangeNotification& note) {
        toast_->handleOutboundThreadingWarning(note.userInfo);
    });
    // This notice carries its payload in `object`, whereas the three above are read from userInfo.
    observe(changes::startCorrectionSuggested,
            [this](const ChangeNotification& note) { enqueueStartCorrection(note.object); });
}

MainViewController::~MainViewController() {
    // Has to choose the same centre as observe(), because a token belongs to the centre that
    // issued it. A centre passed in through the services must therefore outlive this controller.
    ChangeCenter& centre = services_.changes ? *services_.changes : ChangeCenter::shared();
    for (const ChangeCenter::Token token : tokens_) {
        centre.remove(token);
    }
}

void MainViewController::observe(const QString& name,
                                 std::function<void(const ChangeNotification&)> handler) {
    ChangeCenter& centre = services_.changes ? *services_.changes : ChangeCenter::shared();
    // The handler runs here later.
    tokens_.push_back(observeQueued(centre, name, this, std::move(handler)));
}

int MainViewController::navigationSection() const {
    return model_ ? model_->navigationSectionValue() : 0;
}

// Each item becomes a map that QML can read by key. The section travels as an int, the form in
// which select() takes it back.
QVariantList MainViewController::navigationItemList() {
    QVariantList out;
    for (const NavigationItem& item : navigationItems()) {
        out << QVariantMap{{QStringLiteral("section"), static_cast<int>(item.section)},
                           {QStringLiteral("title"), item.title},
                           {QStringLiteral("symbol"), item.symbol},
                           {QStringLiteral("tooltip"), item.tooltip},
                           {QStringLiteral("labelled"), item.labelled}};
    }
    return out;
}

bool MainViewController::connectionsBadge() const {
    return services_.health != nullptr && !services_.health->issues().isEmpty();
}

bool MainViewController::showSidebar() const {
    return model_ && model_->showSidebar();
}

bool MainViewController::showCommandPalette() const {
    return model_ && model_->showCommandPalette();
}

// The message and the accept label both read the first queued correction, so they describe the
// same one that acceptStartCorrection() will take.
QString MainViewController::currentStartCorrectionMessage() const {
    return startCorrections_.isEmpty() ? QString()
                                       : startCorrectionMessage(startCorrections_.first());
}

QString MainViewController::currentStartCorrectionAcceptLabel() const {
    return startCorrections_.isEmpty() ? QString()
                                       : startCorrectionAcceptLabel(startCorrections_.first());
}

bool MainViewController::composeOpen() const {
    return model_ && model_->composeContext().has_value();
}

bool MainViewController::whatsNewShown() const {
    return model_ && model_->whatsNew().has_value();
}

QString MainViewController::whatsNewVersion() const {
    // whatsNewShown() covers both a model that is gone and one without release notes, so the
    // dereference is reached only with a value. The two getters below rely on it in the same way.
    return whatsNewShown() ? model_->whatsNew()->version : QString();
}

QString MainViewController::whatsNewHtml() const {
    return whatsNewShown() ? model_->whatsNew()->html.value_or(QString()) : QString();
}

QString MainViewController::whatsNewUrl() const {
    return whatsNewShown() ? model_->whatsNew()->url.value_or(QString()) : QString();
}

void MainViewController::select(int section) {
    // With seven navigation items, 0 to 6 pass and -1 or 7 is ignored. The check comes before the
    // cast, which would accept any number.
    if (model_ && section >= 0 && section < static_cast<int>(navigationItems().size())) {
        model_->setNavigationSection(static_cast<NavigationSection>(section));
    }
}

void MainViewController::appeared() {
    if (services_.log) {
        services_.log(QStringLiteral("[Startup] \U0001FA9F MainView.onAppear"));
    }
    if (model_) {
        model_->checkPostUpdateWhatsNew();
    }
}

void MainViewController::closeCommandPalette() {
    if (model_) {
        model_->setShowCommandPalette(false);
    }
}

void MainViewController::dismissWhatsNew() {
    if (model_ && model_->whatsNew()) {
        model_->setWhatsNew(std::nullopt);
    }
}

void MainViewController::handleCustomCommand(const QVariantMap& userInfo) {
    // A missing key gives an invalid QVariant, whose type is not QString, so it is dropped here
    // along with values of other types. An unknown action id matches no branch below and has no
    // effect.
    const QVariant value = userInfo.value(QStringLiteral("actionId"));
    if (!model_ || value.typeId() != QMetaType::QString) {
        return;
    }
    const QString action = value.toString();
    if (action == QLatin1String("open-outbox")) {
        model_->setNavigationSection(NavigationSection::workspace);
        model_->resetNavigation(ViewState::plain(ViewState::Kind::scheduledMessages));
    } else if (action == QLatin1String("browse-senders")) {
        model_->setNavigationSection(NavigationSection::workspace);
        model_->resetNavigation(ViewState::plain(ViewState::Kind::senders));
    } else if (action == QLatin1String("open-weekly-review")) {
        model_->setNavigationSection(NavigationSection::today);
        // The section has already changed to today, so the command still navigates when this
        // service is not set.
        if (services_.openWeeklyReview) {
            services_.openWeeklyReview();
        }
    }
}

void MainViewController::enqueueStartCorrection(const QVariant& object) {
    // Requires the exact type: for a value it cannot convert, value() returns a
    // default-constructed correction, which would then be queued as though it were real.
    if (object.metaType() != QMetaType::fromType<ActivityStartCorrection>()) {
        return;
    }
    const auto correction = object.value<ActivityStartCorrection>();
    // transitionId decides what counts as a duplicate. Only corrections still waiting are
    // compared, so one already answered is queued again if it is announced again.
    for (const ActivityStartCorrection& queued : startCorrections_) {
        if (queued.transitionId == correction.transitionId) {
            return;
        }
    }
    // Added at the back, so the correction on show does not change under the user.
    startCorrections_.push_back(correction);
    emit startCorrectionsChanged();
}

void MainViewController::acceptStartCorrection() {
    if (startCorrections_.isEmpty()) {
        return;
    }
    // A copy, because popStartCorrection() removes the element a reference would point to. Popping
    // before the service call means the prompt moves on whatever the outcome, and a second accept
    // takes the next entry instead of applying this one twice.
    const ActivityStartCorrection correction = startCorrections_.first();
    popStartCorrection();
    if (!services_.applyStartCorrection) {
        return;
    }
    // The toast only when an entry was really rewritten and stored.
    services_.applyStartCorrection(correction, now(), [self = QPointer(this)](bool rewritten) {
        // The answer may come after the controller is gone, so the QPointer is tested before the
        // model is reached through it.
        if (self && rewritten && self->model_) {
            self->model_->showToast(QStringLiteral("Start time updated."));
        }
    });
}

void MainViewController::keepStartCorrectionTime() {
    popStartCorrection();
}

void MainViewController::popStartCorrection() {
    // Nothing is removed or signalled for an empty queue, so keepStartCorrectionTime() can call
    // this without a check of its own.
    if (!startCorrections_.isEmpty()) {
        startCorrections_.removeFirst();
        emit startCorrectionsChanged();
    }
}

Instant MainViewController::now() const {
    if (services_.now) {
        return services_.now();
    }
    // Instant is built from seconds here: 1500 ms becomes 1.5. The conversion to double comes
    // before the division and keeps the fraction.
    return Instant{static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0};
}

}  // namespace corvanta::desktop

#include "moc_main_view.cpp"
