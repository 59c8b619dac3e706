#pragma once

// The detail area of the workspace section: the one place where a route becomes a screen.
// The screen's identity is decided here, by `screenKey`: a route of the same case keeps its
// screen (and that screen's state), except activities, whose screen is that activity's. QML
// keeps one Loader per case and reloads only when the key changes. The two log lines name
// the route's case and its id, never its titles or previews.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "appmodel/view_state.hpp"
#include "live/change_center.hpp"
#include "workspace/message_group_detail.hpp"
#include "workspace/thread_pane.hpp"

namespace corvanta::desktop {

class AppDataModel;
class DataManager;
class MessageRows;
class ThreadRows;

// The case name of a route ("thread", "messagesHome", ...).
[[nodiscard]] QString routeCaseName(ViewState::Kind kind);
// The case, plus the activity's id for activities: equal keys keep the routed screen.
[[nodiscard]] QString screenKey(const ViewState& view);
// The case and, for a route of one record, "(" its id ")": what the log lines show.
[[nodiscard]] QString routeLogText(const ViewState& view);
// The routes over which the undo chip of the latest message action may show.
[[nodiscard]] bool routeShowsUndoChip(ViewState::Kind kind);

// The latest undoable message action, as the workspace needs it.
class UndoSource : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;
    // The id of the action that can be undone now; none when there is none.
    [[nodiscard]] virtual std::optional<QString> undoableId() const = 0;
    [[nodiscard]] virtual QString undoableTitle() const = 0;
    virtual void undoLast() = 0;

  signals:
    void changed();
};

// Until the message undo service lands: nothing is ever undoable.
class NoUndoSource final : public UndoSource {
    Q_OBJECT

  public:
    using UndoSource::UndoSource;
    [[nodiscard]] std::optional<QString> undoableId() const override { return std::nullopt; }
    [[nodiscard]] QString undoableTitle() const override { return {}; }
    void undoLast() override {}
};

struct WorkspaceEnvironment {
    AppDataModel* model = nullptr;
    ThreadPaneController::Loader threadLoader;
    MessageGroupDetailController::Loader membersLoader;
    // The present of relative times.
    std::function<Instant()> clock;
    // Null: the shared change centre.
    ChangeCenter* center = nullptr;
    // Null: nothing is undoable.
    UndoSource* undo = nullptr;
    std::function<void(const QString&)> log;

    // The loads through the data layer: the whole conversation of a thread (its first loaded
    // thread, through `threads`) and the stored messages of a group's ids (through `messages`).
    [[nodiscard]] static WorkspaceEnvironment overDataManager(AppDataModel* model,
                                                              DataManager* dataManager,
                                                              std::shared_ptr<MessageRows> messages,
                                                              std::shared_ptr<ThreadRows> threads);
};

class Workspace : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(WorkspaceController)
    QML_UNCREATABLE("made by the content router")
    Q_PROPERTY(QString caseName READ caseName NOTIFY screenKeyChanged)
    Q_PROPERTY(QString screenKey READ currentScreenKey NOTIFY screenKeyChanged)
    Q_PROPERTY(int activityGeneration READ activityGeneration NOTIFY screenKeyChanged)
    Q_PROPERTY(
        corvanta::desktop::ThreadPaneController* threadPane READ threadPane NOTIFY screenKeyChanged)
    Q_PROPERTY(corvanta::desktop::MessageGroupDetailController* groupDetail READ groupDetail NOTIFY
                   screenKeyChanged)
    Q_PROPERTY(QString activityTitle READ activityTitle NOTIFY routeChanged)
    Q_PROPERTY(bool showsUndoChip READ showsUndoChip NOTIFY undoChanged)
    Q_PROPERTY(QString undoTitle READ undoTitle NOTIFY undoChanged)

  public:
    explicit Workspace(WorkspaceEnvironment environment, QObject* parent = nullptr);
    ~Workspace() override;

    [[nodiscard]] const ViewState& route() const { return route_; }
    [[nodiscard]] QString caseName() const { return routeCaseName(route_.kind()); }
    [[nodiscard]] QString currentScreenKey() const { return key_; }
    // Raised each time the activity screen must be made anew.
    [[nodiscard]] int activityGeneration() const { return activityGeneration_; }
    [[nodiscard]] ThreadPaneController* threadPaneController() const { return threadPane_.get(); }
    [[nodiscard]] ThreadPaneController* threadPane() const { return threadPane_.get(); }
    [[nodiscard]] MessageGroupDetailController* groupDetail() const { return groupDetail_.get(); }
    [[nodiscard]] QString activityTitle() const;
    [[nodiscard]] bool showsUndoChip() const;
    [[nodiscard]] QString undoTitle() const;

    // The view was first shown: the appearance line, once.
    Q_INVOKABLE void appeared();
    Q_INVOKABLE void undo();

  signals:
    void screenKeyChanged();
    void routeChanged();
    void undoChanged();

  private:
    void follow(const ViewState& view);
    void log(const QString& line) const;

    WorkspaceEnvironment env_;
    ViewState route_;
    QString key_;
    int activityGeneration_ = 0;
    bool appeared_ = false;
    std::unique_ptr<ThreadPaneController> threadPane_;
    std::unique_ptr<MessageGroupDetailController> groupDetail_;
};

}  // namespace corvanta::desktop
