/*
 * Turns the view model's typed conversation into plain maps that QML can read, and passes the view
 * model's change signals on as the screen's own. Nothing is cached, so each read goes back to the
 * view model, which the screen holds by bare pointer and which must therefore outlive it.
 */
#include "ai/screens/chat_screen.hpp"

namespace corvanta::desktop {

ChatScreen::ChatScreen(CorvantaChatViewModel* chat, QObject* parent)
    : QObject(parent), chat_(chat) {
    connect(chat_, &CorvantaChatViewModel::messagesChanged, this, &ChatScreen::messagesChanged);
    connect(chat_, &CorvantaChatViewModel::modelStatusChanged, this, &ChatScreen::modelChanged);
}

QVariantList ChatScreen::messages() const {
    // Built afresh on each read, so a change to one message still yields a whole new list.
    QVariantList out;
    for (const CorvantaChatMessageItem& message : chat_->messages()) {
        QVariantList sources;
        for (const CorvantaChatCitation& citation : message.citations) {
            sources.append(QVariantMap{{QStringLiteral("marker"), citation.marker},
                                       {QStringLiteral("title"), citation.title}});
        }
        out.append(QVariantMap{{QStringLiteral("id"), message.id},
                               {QStringLiteral("role"), toText(message.role)},
                               {QStringLiteral("content"), message.content},
                               {QStringLiteral("sources"), sources}});
    }
    return out;
}

QString ChatScreen::modelName() const {
    return chat_->modelStatus().name;
}

}  // namespace corvanta::desktop

#include "moc_chat_screen.cpp"
