#pragma once

#include <QtGlobal>

namespace corvanta::desktop {

// How much of the mailbox the data manager keeps resident: the messages of the last
// kResidentMessageDays days and the newest kResidentInboxThreadLimit inbox threads. The first
// load and every reload after a sync use the same window.
inline constexpr qint64 kResidentMessageDays = 30;
inline constexpr qint64 kResidentInboxThreadLimit = 1000;

}  // namespace corvanta::desktop
