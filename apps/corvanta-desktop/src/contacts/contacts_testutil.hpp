#pragma once

// A fake of the application around the contacts screen.

#include <QStringList>

#include "contacts/contacts_controller.hpp"

namespace corvanta::desktop::testing {

// Keeps the toasts and the log lines.
class FakeContactsScreenHost final : public ContactsScreenHost {
  public:
    QStringList toasts;
    QStringList logs;

    void showToast(const QString& text) override { toasts << text; }
    void log(const QString& line) override { logs << line; }
};

}  // namespace corvanta::desktop::testing
