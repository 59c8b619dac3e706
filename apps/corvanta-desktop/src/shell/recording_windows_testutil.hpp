#pragma once

// Test support: a window backend that records what the window manager asks of it.

#include <QSet>
#include <QString>
#include <QStringList>

#include "shell/window_manager.hpp"

namespace corvanta::desktop {

// Windows as a list of calls ("open <id>", "close <id>", "activate") and a set of open
// identifiers.
struct RecordingWindows : WindowBackend {
    QStringList& calls;
    QSet<QString> open_;
    bool visible = true;
    explicit RecordingWindows(QStringList& c) : calls(c) {}

    bool exists(const QString& id) const override { return open_.contains(id); }
    bool anyVisible() const override { return visible && !open_.isEmpty(); }
    void open(const QString& id) override {
        calls << QStringLiteral("open ") + id;
        open_.insert(id);
    }
    void close(const QString& id) override {
        calls << QStringLiteral("close ") + id;
        open_.remove(id);
    }
    void activateApplication() override { calls << QStringLiteral("activate"); }
};

}  // namespace corvanta::desktop
