/*
 * Turns the weekly review into what its QML sheet shows, and turns the sheet's buttons into
 * navigation, closing or an approval. The model keeps no copy of the review: its getters ask a
 * source each time, and the changed signal tells QML to ask again. The source is either given from
 * outside or a small wrapper around the real service that copes with the service going away.
 * Navigation and toasts go through callbacks, so the model itself does not depend on the app's
 * data model.
 */
#include "assist/ui/weekly_review_sheet_model.hpp"

#include <QHash>
#include <QVariantMap>

#include "appmodel/app_data_model.hpp"
#include "assist/scans/weekly_review_service.hpp"
#include "ui/theme.hpp"

#include <mutex>

// Declared at global scope because the function generated for the QML module lives there; inside
// the namespace it would name a different function and fail to link.
void qml_register_types_Corvanta_Assist();

namespace corvanta::desktop {

void installAssistScreens(QQmlEngine& engine) {
    // Type registration is shared by the whole process, so it runs once however many engines are
    // set up; installUi runs for each engine.
    static std::once_flag once;
    std::call_once(once, [] { qml_register_types_Corvanta_Assist(); });
    installUi(engine);
}

namespace {

QString text(const std::string& s) {
    return QString::fromStdString(s);
}

Instant instantOf(double seconds) {
    return Instant{seconds};
}

// The service while it lives.
class ServiceReviewSource final : public WeeklyReviewSource {
  public:
    explicit ServiceReviewSource(WeeklyReviewService& service) : service_(&service) {}

    std::optional<corvanta_core::WeeklyReview> review() const override {
        return service_ ? service_->review() : std::nullopt;
    }
    bool isLoading() const override { return service_ && service_->isLoading(); }
    bool isPresented() const override { return service_ && service_->isPresented(); }
    void setPresented(bool presented) override {
        if (service_) {
            service_->setPresented(presented);
        }
    }
    std::optional<QString> headline() const override {
        return service_ ? service_->headline() : std::nullopt;
    }
    QCoro::Task<QString> approve(corvanta_core::WeeklyReviewSuggestion suggestion) override {
        // Copied into the coroutine's own frame, so the check and the call use the same pointer.
        const QPointer<WeeklyReviewService> service = service_;
        if (!service) {
            co_return QStringLiteral("Local storage is not ready.");
        }
        QCoro::Task<QString> task = service->approveSuggestion(std::move(suggestion));
        QString answer = co_await task;
        co_return answer;
    }

  private:
    QPointer<WeeklyReviewService> service_;
};

}  // namespace

// The callbacks hold the data model by reference, so it must outlive any Navigation made here.
WeeklyReviewSheetModel::Navigation WeeklyReviewSheetModel::Navigation::over(AppDataModel& model) {
    return {.setSection = [&model](NavigationSection s) { model.setNavigationSection(s); },
            .resetNavigation = [&model](const ViewState& v) { model.resetNavigation(v); },
            .setSettingsSection = [&model](SettingsSection s) { model.setSettingsSection(s); },
            .showToast = [&model](const QString& t) { model.showToast(t); }};
}

// The source is not owned and must outlive this object. No signals are connected here, so whoever
// changes the source has to report it through sourceChanged().
WeeklyReviewSheetModel::WeeklyReviewSheetModel(WeeklyReviewSource& source, Navigation navigation,
                                               QObject* parent)
    : QObject(parent), source_(&source), navigation_(std::move(navigation)) {}

// source_ is read from ownSource_, so the class must declare ownSource_ first: members are
// initialised in declaration order, not in the order written here.
WeeklyReviewSheetModel::WeeklyReviewSheetModel(WeeklyReviewService& service, Navigation navigation,
                                               QObject* parent)
    : QObject(parent),
      ownSource_(std::make_unique<ServiceReviewSource>(service)),
      source_(ownSource_.get()),
      navigation_(std::move(navigation)) {
    // All three signals lead to the one changed signal, so any of them makes QML read every bound
    // property again.
    for (const auto signal :
         {&WeeklyReviewService::reviewChanged, &WeeklyReviewService::isLoadingChanged,
          &WeeklyReviewService::isPresentedChanged}) {
        connect(&service, signal, this, &WeeklyReviewSheetModel::changed);
    }
}

// A kind missing from the table gets "circle", so a row of an unknown kind still has a symbol.
QString WeeklyReviewSheetModel::rowSymbol(const QString& kind) {
    static const QHash<QString, QString> symbols{
        {"completion_balance", "checkmark.circle"}, {"reply_debt", "arrowshape.turn.up.left"},
        {"commitment_rate", "hand.raised"},         {"snooze_churn", "alarm"},
        {"lingering_tasks", "tray.full"},           {"rules_handled", "bolt.shield"},
        {"rhythm_shift", "waveform.path.ecg"},
    };
    return symbols.value(kind, QStringLiteral("circle"));
}

// An empty result means the sheet cannot open the action, and rows() then leaves the button out.
// The keys match the branches of openAction, so a new action needs an entry in both.
std::optional<QString> WeeklyReviewSheetModel::actionLabel(const QString& action) {
    static const QHash<QString, QString> labels{
        {"open_awaiting_reply", "Reply"},
        {"open_snooze_churn", "Decide"},
        {"open_automation_ledger", "See ledger"},
        {"open_commitments", "Review"},
        {"open_overdue", "Review"},
        {"open_lingering", "Review"},
    };
    const auto it = labels.constFind(action);
    return it == labels.cend() ? std::nullopt : std::optional<QString>(*it);
}

bool WeeklyReviewSheetModel::presented() const {
    return source_->isPresented();
}

// Does nothing when the value is unchanged, which avoids needless signals. The explicit emit
// covers a source that sends no signal of its own.
void WeeklyReviewSheetModel::setPresented(bool presented) {
    if (presented != source_->isPresented()) {
        source_->setPresented(presented);
        emit changed();
    }
}

QString WeeklyReviewSheetModel::state() const {
    // Checked before loading, so a review already at hand stays on show while another load runs.
    if (source_->review()) {
        return QStringLiteral("content");
    }
    return source_->isLoading() ? QStringLiteral("loading") : QStringLiteral("unavailable");
}

QString WeeklyReviewSheetModel::weekTitle() const {
    const auto review = source_->review();
    return review ? text(review->week_key) : QStringLiteral("This week");
}

QString WeeklyReviewSheetModel::headline() const {
    return source_->headline().value_or(QString());
}

QVariantList WeeklyReviewSheetModel::rows() const {
    QVariantList out;
    const auto review = source_->review();
    if (!review) {
        return out;
    }
    for (const auto& row : review->rows) {
        const QString action = row.action ? text(*row.action) : QString();
        // An action without a label is blanked together with its title: "open_weather" gives two
        // empty strings, just like a row with no action.
        const auto label = row.action ? actionLabel(action) : std::nullopt;
        out.append(QVariantMap{{"kind", text(row.kind)},
                               {"title", text(row.title)},
                               {"detail", text(row.detail)},
                               {"symbol", rowSymbol(text(row.kind))},
                               {"action", label ? action : QString()},
                               {"actionTitle", label.value_or(QString())}});
    }
    return out;
}

bool WeeklyReviewSheetModel::hasSuggestion() const {
    const auto review = source_->review();
    return review && review->suggestion;
}

QString WeeklyReviewSheetModel::suggestionSentence() const {
    const auto review = source_->review();
    if (!review || !review->suggestion) {
        return {};
    }
    // Action names use underscores, so "mark_read" becomes "mark read" and the sentence reads "Let
    // Corvanta mark read mail from Shop <News>."
    QString verb = text(review->suggestion->action);
    verb.replace(u'_', u' ');
    return QStringLiteral("Let Corvanta ") + verb + QStringLiteral(" mail from ") +
           text(review->suggestion->display_name) + u'.';
}

QString WeeklyReviewSheetModel::suggestionEvidence() const {
    const auto review = source_->review();
    if (!review || !review->suggestion) {
        return {};
    }
    // Each arg call fills the lowest remaining place marker, so the order matters: 14 and then 5
    // give "Based on 14 decisions; 5 this month."
    return tr("Based on %1 decisions; %2 this month.")
        .arg(review->suggestion->evidence_count)
        .arg(review->suggestion->retro_hits_30d);
}

void WeeklyReviewSheetModel::done() {
    setPresented(false);
}

void WeeklyReviewSheetModel::openAction(const QString& action) {
    // Happens before the action is looked at, so an unknown action also ends up in the workspace;
    // the ledger and commitments branches then switch section a second time.
    navigation_.setSection(NavigationSection::workspace);
    if (action == QLatin1String("open_awaiting_reply")) {
        MessageFilter needsReply;
        needsReply.selection = MessageFilter::OfObligation{ObligationStatus::needsReply};
        navigation_.resetNavigation(ViewState::messageList(needsReply));
    } else if (action == QLatin1String("open_snooze_churn")) {
        MessageFilter snoozed;
        snoozed.selection = MessageFilter::Snoozed{};
        navigation_.resetNavigation(ViewState::messageList(snoozed));
    } else if (action == QLatin1String("open_automation_ledger")) {
        // The page is chosen first, so settings already has the right one when its section comes
        // up.
        navigation_.setSettingsSection(SettingsSection::automations);
        navigation_.setSection(NavigationSection::settings);
    } else if (action == QLatin1String("open_commitments")) {
        navigation_.setSection(NavigationSection::today);
    } else if (action == QLatin1String("open_overdue")) {
        navigation_.resetNavigation(ViewState::activityListFiltered(
            ActivityListFilter::of(ActivityListFilter::Kind::overdue)));
    } else if (action == QLatin1String("open_lingering")) {
        const auto review = source_->review();
        if (!review) {
            // Without a review there is no week to filter by; returning here leaves the sheet
            // open.
            return;
        }
        navigation_.resetNavigation(ViewState::activityListFiltered(ActivityListFilter::lingering(
            instantOf(review->week_started_at), instantOf(review->week_ends_at))));
    } else {
        // An unknown action also skips the close below.
        return;
    }
    setPresented(false);
}

void WeeklyReviewSheetModel::approve() {
    const auto review = source_->review();
    if (!review || !review->suggestion) {
        return;
    }
    // The suggestion is passed by value because `review` ends with this call while the approval
    // may still be running. The returned task is dropped on purpose: a QCoro task starts at once
    // and runs on without its handle.
    approveTask(*review->suggestion);
}

WeeklyReviewSheetModel::~WeeklyReviewSheetModel() = default;

QCoro::Task<> WeeklyReviewSheetModel::approveTask(
    corvanta_core::WeeklyReviewSuggestion suggestion) {
    // Taken before the wait, since the model may be destroyed while the approval is pending. It is
    // then null and the answer is dropped instead of being shown through a dead object.
    const QPointer self(this);
    QCoro::Task<QString> task = source_->approve(std::move(suggestion));
    const QString answer = co_await task;
    if (self) {
        self->navigation_.showToast(answer);
    }
}

}  // namespace corvanta::desktop

#include "moc_weekly_review_sheet_model.cpp"
