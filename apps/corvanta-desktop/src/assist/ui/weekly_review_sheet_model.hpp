#pragma once

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "appmodel/app_data_model.hpp"
#include "appmodel/view_state.hpp"
#include "corvanta/weekly_review.hpp"

namespace corvanta::desktop {

// Makes the module "Corvanta.Assist" (and "Corvanta.Ui") known to an engine.
void installAssistScreens(QQmlEngine& engine);
class WeeklyReviewService;

// What the weekly review sheet shows and changes.
class WeeklyReviewSource {
  public:
    virtual ~WeeklyReviewSource() = default;
    [[nodiscard]] virtual std::optional<corvanta_core::WeeklyReview> review() const = 0;
    [[nodiscard]] virtual bool isLoading() const = 0;
    [[nodiscard]] virtual bool isPresented() const = 0;
    virtual void setPresented(bool presented) = 0;
    [[nodiscard]] virtual std::optional<QString> headline() const = 0;
    // Creates the suggestion's rule; the answer is the toast.
    [[nodiscard]] virtual QCoro::Task<QString> approve(
        corvanta_core::WeeklyReviewSuggestion suggestion) = 0;
};

// The weekly review sheet's view of the service: the header, the loading, unavailable or
// content state, the rows with their buttons, the suggestion, and what the buttons do. Holds
// no review of its own beyond the copy it shows. GUI thread only.
class WeeklyReviewSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool presented READ presented WRITE setPresented NOTIFY changed)
    // "loading", "unavailable" or "content".
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString weekTitle READ weekTitle NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    // {kind, title, detail, symbol, action, actionTitle} per row, in row order.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool hasSuggestion READ hasSuggestion NOTIFY changed)
    Q_PROPERTY(QString suggestionSentence READ suggestionSentence NOTIFY changed)
    Q_PROPERTY(QString suggestionEvidence READ suggestionEvidence NOTIFY changed)

  public:
    // Where the buttons lead.
    struct Navigation {
        std::function<void(NavigationSection)> setSection;
        std::function<void(const ViewState&)> resetNavigation;
        std::function<void(SettingsSection)> setSettingsSection;
        std::function<void(const QString&)> showToast;

        static Navigation over(AppDataModel& model);
    };
    // Over `source`, which outlives the sheet; the sheet is redrawn through `sourceChanged`.
    WeeklyReviewSheetModel(WeeklyReviewSource& source, Navigation navigation,
                           QObject* parent = nullptr);
    // Over the service, redrawn on each of its changes; once the service is gone the sheet
    // shows nothing and approves nothing.
    WeeklyReviewSheetModel(WeeklyReviewService& service, Navigation navigation,
                           QObject* parent = nullptr);
    ~WeeklyReviewSheetModel() override;

    [[nodiscard]] static QString rowSymbol(const QString& kind);
    // The button title of a row action; none for an action the sheet does not offer.
    [[nodiscard]] static std::optional<QString> actionLabel(const QString& action);

    [[nodiscard]] bool presented() const;
    void setPresented(bool presented);
    [[nodiscard]] QString state() const;
    [[nodiscard]] QString weekTitle() const;
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool hasSuggestion() const;
    [[nodiscard]] QString suggestionSentence() const;
    [[nodiscard]] QString suggestionEvidence() const;

    // "Done" and Escape.
    Q_INVOKABLE void done();
    // A row's button: the workspace first, then the action's place; a recognised action
    // closes the sheet.
    Q_INVOKABLE void openAction(const QString& action);
    // "Approve rule": the service's answer becomes the toast.
    Q_INVOKABLE void approve();
    // The source changed: redraw.
    void sourceChanged() { emit changed(); }

  signals:
    void changed();

  private:
    QCoro::Task<> approveTask(corvanta_core::WeeklyReviewSuggestion suggestion);

    // The service's adapter when the sheet is made over the service.
    std::unique_ptr<WeeklyReviewSource> ownSource_;
    WeeklyReviewSource* source_;
    Navigation navigation_;
};

}  // namespace corvanta::desktop
