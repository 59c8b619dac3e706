#pragma once

// What the chat screen binds to: the view model, with its conversation as plain QML values.

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QVariantList>

#include "ai/chat/chat_view_model.hpp"

namespace corvanta::desktop {

class ChatScreen : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application's chat area makes it")
    Q_PROPERTY(corvanta::desktop::CorvantaChatViewModel* chat READ chat CONSTANT)
    // [{ id, role ("user" | "assistant"), content, sources: [{ marker, title }] }], in order.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY messagesChanged)
    Q_PROPERTY(QString modelName READ modelName NOTIFY modelChanged)

  public:
    explicit ChatScreen(CorvantaChatViewModel* chat, QObject* parent = nullptr);

    [[nodiscard]] CorvantaChatViewModel* chat() const { return chat_; }
    [[nodiscard]] QVariantList messages() const;
    [[nodiscard]] QString modelName() const;

    Q_INVOKABLE void send() { chat_->send(); }
    Q_INVOKABLE void stop() { chat_->stopGenerating(); }

  signals:
    void messagesChanged();
    void modelChanged();

  private:
    CorvantaChatViewModel* chat_;
};

namespace ai_qml {

// The class of the conversation the chat screen holds, for the chat view's typed reads.
// clang-format off
struct ChatViewModel {
    Q_GADGET QML_FOREIGN(corvanta::desktop::CorvantaChatViewModel) QML_NAMED_ELEMENT(ChatViewModel) QML_UNCREATABLE("the chat screen holds it") };
// clang-format on

}  // namespace ai_qml

}  // namespace corvanta::desktop
