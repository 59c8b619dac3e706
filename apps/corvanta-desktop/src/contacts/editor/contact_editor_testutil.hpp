#pragma once

// A fake of the application around the contact editor.

#include <QList>
#include <QStringList>
#include <optional>

#include "contacts/editor/contact_editor_controller.hpp"

namespace corvanta::desktop::testing {

// Records what the editor asks for: each compose as "<recipients joined by ','>|<subject>", the
// activities and messages opened, the toasts and the delete requests. The signed-in user is
// `signedIn`.
class FakeContactEditorHost final : public ContactEditorHost {
  public:
    QStringList composed;
    QList<Activity> openedActivities;
    QList<Message> openedMessages;
    QStringList toasts;
    int deleteRequests = 0;
    std::optional<QUuid> signedIn;

    void composeMessage(const QStringList& recipients, const QString& subject) override {
        composed << recipients.join(u',') + u'|' + subject;
    }
    void openActivity(const Activity& activity) override { openedActivities << activity; }
    void openMessage(const Message& message) override { openedMessages << message; }
    void showToast(const QString& text) override { toasts << text; }
    void requestDelete() override { ++deleteRequests; }
    std::optional<QUuid> signedInUserId() override { return signedIn; }
};

}  // namespace corvanta::desktop::testing
