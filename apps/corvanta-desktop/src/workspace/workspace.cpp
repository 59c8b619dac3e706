/*
 * Follows the model's view and keeps the controller that the current screen needs. Every view
 * change goes through follow(), which logs it, works out the screen key, builds, feeds or drops
 * the thread and group controllers, and emits its signals last, so QML that reads back on a signal
 * finds them matching the new route. The environment brings the model, the loaders, the undo
 * source and the log; model, undo source and log may each be absent and are checked before use.
 */
#include "workspace/workspace.hpp"

#include <QPointer>
#include <QQmlEngine>

#include "appmodel/app_data_model.hpp"
#include "data/data_manager.hpp"
#include "data/message_rows.hpp"
#include "models/uuid_text.hpp"

namespace corvanta::desktop {

// The switch has no default, so a compiler that warns about unhandled enum values points at a
// newly added kind. The return after it covers a value outside the enum.
QString routeCaseName(ViewState::Kind kind) {
    switch (kind) {
        case ViewState::Kind::thread:
            return QStringLiteral("thread");
        case ViewState::Kind::activity:
            return QStringLiteral("activity");
        case ViewState::Kind::activityListFiltered:
            return QStringLiteral("activityListFiltered");
        case ViewState::Kind::messageGroup:
            return QStringLiteral("messageGroup");
        case ViewState::Kind::messageList:
            return QStringLiteral("messageList");
        case ViewState::Kind::empty:
            return QStringLiteral("empty");
        case ViewState::Kind::activityList:
            return QStringLiteral("activityList");
        case ViewState::Kind::messagesHome:
            return QStringLiteral("messagesHome");
        case ViewState::Kind::scheduledMessages:
            return QStringLiteral("scheduledMessages");
        case ViewState::Kind::senders:
            return QStringLiteral("senders");
        case ViewState::Kind::settings:
            return QStringLiteral("settings");
        case ViewState::Kind::addConnection:
            return QStringLiteral("addConnection");
    }
    return QStringLiteral("empty");
}

// Only an activity puts its id in the key. Moving between two activities therefore changes the
// key, while moving between two threads leaves it at "thread" and the same pane stays in use.
QString screenKey(const ViewState& view) {
    if (const Activity* a = view.activityValue()) {
        return QStringLiteral("activity:") + uuidLower(a->id);
    }
    return routeCaseName(view.kind());
}

// Thread "t1" gives "thread(t1)" and the settings give "settings". Only ids are added, so no
// subject or title reaches the log from here.
QString routeLogText(const ViewState& view) {
    const QString name = routeCaseName(view.kind());
    if (const MessageThread* t = view.threadValue()) {
        return name + QLatin1Char('(') + t->id + QLatin1Char(')');
    }
    if (const Activity* a = view.activityValue()) {
        return name + QLatin1Char('(') + uuidLower(a->id) + QLatin1Char(')');
    }
    if (const MessageGroup* g = view.messageGroupValue()) {
        return name + QLatin1Char('(') + uuidLower(g->id) + QLatin1Char(')');
    }
    return name;
}

bool routeShowsUndoChip(ViewState::Kind kind) {
    switch (kind) {
        case ViewState::Kind::thread:
        case ViewState::Kind::messageGroup:
        case ViewState::Kind::messageList:
        case ViewState::Kind::messagesHome:
        case ViewState::Kind::scheduledMessages:
        case ViewState::Kind::senders:
            return true;
        case ViewState::Kind::activity:
        case ViewState::Kind::activityList:
        case ViewState::Kind::activityListFiltered:
        case ViewState::Kind::settings:
        case ViewState::Kind::addConnection:
        case ViewState::Kind::empty:
            return false;
    }
    return false;
}

WorkspaceEnvironment WorkspaceEnvironment::overDataManager(AppDataModel* model,
                                                           DataManager* dataManager,
                                                           std::shared_ptr<MessageRows> messages,
                                                           std::shared_ptr<ThreadRows> threads) {
    WorkspaceEnvironment env;
    env.model = model;
    // The loaders can outlive the data manager. The QPointer turns null when it is destroyed, and
    // a later call then answers empty at once.
    QPointer<DataManager> dm(dataManager);
    env.threadLoader = [dm, threads = std::move(threads)](const MessageThread& thread) {
        if (!dm || !threads) {
            return QtFuture::makeReadyFuture(std::optional<MessageThread>());
        }
        // One thread is asked for, so the first entry is the answer; an empty list becomes no
        // thread, which the pane counts as a failed load.
        return threads->loadCompleteThreads({thread}).then([](const QList<MessageThread>& loaded) {
            return loaded.isEmpty() ? std::optional<MessageThread>()
                                    : std::optional<MessageThread>(loaded.first());
        });
    };
    env.membersLoader = [dm, messages = std::move(messages)](const QSet<QUuid>& ids) {
        return dm && messages ? messages->queryMessages(ids)
                              : QtFuture::makeReadyFuture(QList<Message>());
    };
    return env;
}

Workspace::Workspace(WorkspaceEnvironment environment, QObject* parent)
    : QObject(parent), env_(std::move(environment)) {
    if (env_.model != nullptr) {
        // Taken before follow() runs below, so the starting route compares equal to itself and is
        // not treated as a change.
        route_ = env_.model->view();
        connect(env_.model, &AppDataModel::viewChanged, this,
                [this] { follow(env_.model->view()); });
    }
    if (env_.undo != nullptr) {
        connect(env_.undo, &UndoSource::changed, this, &Workspace::undoChanged);
    }
    // Builds the controller for the route that is already current, since viewChanged reports only
    // later ones.
    follow(route_);
}

Workspace::~Workspace() = default;

void Workspace::log(const QString& line) const {
    if (env_.log) {
        env_.log(line);
    }
}

void Workspace::appeared() {
    if (appeared_) {
        return;
    }
    // Opens the log for route changes: follow() writes none until this is set, so the appearance
    // line comes first.
    appeared_ = true;
    log(QStringLiteral("Desktop appeared with content: ") + routeLogText(route_));
}

void Workspace::follow(const ViewState& view) {
    // The first route is the appearance's; later ones log only when ViewState equality sees a
    // change (a thread published again with the same id does not).
    const bool changed = !(view == route_);
    // The comparison with the old route has to come before this assignment, which overwrites it.
    route_ = view;
    if (changed && appeared_) {
        log(QStringLiteral("Desktop content changed to: ") + routeLogText(view));
    }
    const QString key = screenKey(view);
    const bool keyChanged = key != key_;
    key_ = key;

    if (view.kind() == ViewState::Kind::thread) {
        if (threadPane_ == nullptr && env_.model != nullptr) {
            threadPane_ =
                std::make_unique<ThreadPaneController>(*env_.model, env_.threadLoader, env_.center);
            // The unique_ptr owns the pane; marking it as C++ owned keeps the QML engine from
            // collecting it as well.
            QQmlEngine::setObjectOwnership(threadPane_.get(), QQmlEngine::CppOwnership);
        }
        if (threadPane_ != nullptr) {
            // Handed over even when the view compares equal, so a thread published again under the
            // same id still reaches the pane.
            threadPane_->setThread(*view.threadValue());
        }
    } else if (threadPane_ != nullptr) {
        // Deleted later: the screen that shows it goes first.
        threadPane_.release()->deleteLater();
    }
    if (view.kind() == ViewState::Kind::messageGroup) {
        // Unlike the thread pane, this controller is built without a model too and is then given a
        // null pointer.
        if (groupDetail_ == nullptr) {
            groupDetail_ = std::make_unique<MessageGroupDetailController>(
                env_.model, env_.membersLoader, env_.clock, env_.center);
            QQmlEngine::setObjectOwnership(groupDetail_.get(), QQmlEngine::CppOwnership);
        }
        groupDetail_->setCollection(*view.messageGroupValue());
    } else if (groupDetail_ != nullptr) {
        // release() empties the member at once, so a return to a group before the deletion runs
        // builds a new controller.
        groupDetail_.release()->deleteLater();
    }
    if (keyChanged) {
        // Counts arrivals at an activity under a new key: A, B, settings, then A again adds 3,
        // while A published again adds nothing.
        if (view.kind() == ViewState::Kind::activity) {
            ++activityGeneration_;
        }
        emit screenKeyChanged();
    }
    emit routeChanged();
    // The chip depends on the kind of route as well as on the undo source, so a route change alone
    // can show or hide it.
    emit undoChanged();
}

QString Workspace::activityTitle() const {
    const Activity* a = route_.activityValue();
    return a != nullptr ? a->title : QString();
}

bool Workspace::showsUndoChip() const {
    return env_.undo != nullptr && routeShowsUndoChip(route_.kind()) &&
           env_.undo->undoableId().has_value();
}

QString Workspace::undoTitle() const {
    return env_.undo != nullptr ? env_.undo->undoableTitle() : QString();
}

void Workspace::undo() {
    if (env_.undo != nullptr) {
        env_.undo->undoLast();
    }
}

}  // namespace corvanta::desktop

#include "moc_workspace.cpp"
