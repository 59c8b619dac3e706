#pragma once

// The application's time pulse as a type of the module "Corvanta.Calendar", so that the
// calendar screen names it and what it reads from it is checked. (Q_GADGET starts its line: the
// build runs moc on a header where one does.)

#include <QtQml/qqmlregistration.h>

#include "account/app_time_pulse.hpp"

namespace corvanta::desktop::calendar_qml {

// clang-format off
struct AppTimePulseType {
    Q_GADGET QML_FOREIGN(corvanta::desktop::AppTimePulse) QML_NAMED_ELEMENT(AppTimePulse)
    QML_UNCREATABLE("the application holds the one time pulse") };
// clang-format on

}  // namespace corvanta::desktop::calendar_qml
