#pragma once

#include <QObject>

namespace corvanta::desktop {

// Hides every item of an object that is about to be deleted later (a Loader's dropped screen, a
// delegate, a popup), top down, before its deletion starts. Qt Quick 6.4 makes an item whose
// parent item is destroyed visible again (an item without a parent counts as shown), so a
// dying item's children each announced themselves as shown to the window's accessibility and
// to their bindings while the objects around them were half destroyed: with a screen reader
// listening, the application crashed there (leaving a conversation, sending an inline reply,
// quitting). Hidden ones stay hidden as they go.
//
// Not only what the object owns goes hidden: also what it shows that nothing outside owns, the
// delegates of its views and pickers, which their models delete directly as the object goes
// (a rule's field picker, dropped as another field is chosen, crashed there).
//
// Installed once on the application (`install`), it watches the deferred deletions only.
class ItemTeardownGuard : public QObject {
    Q_OBJECT

  public:
    using QObject::QObject;

    // The one guard of the application, installed on it (owned by it).
    static void install();
    // Hides `object`, the items it owns and the ones it shows that nothing else owns, parents
    // before children.
    static void hideForDeletion(QObject* object);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace corvanta::desktop
