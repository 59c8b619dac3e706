#pragma once

#include <QList>

#include "models/catalogue.hpp"

class QQmlEngine;

namespace corvanta::desktop {

// Makes the module "Corvanta.SignIn" (and "Corvanta.Ui") known to an engine.
void installSignInScreens(QQmlEngine& engine);

// The providers the sign-in screen offers, in order, split into the first row and the rest.
struct SignInProviders {
    static constexpr int kPrimaryLimit = 3;

    QList<Source> primary;
    QList<Source> secondary;
};

// The offered sources without the hidden slugs (in any letter case), stably ordered: by
// priority, smaller first, those without a priority after all that have one; ties by name,
// canonically normalised and compared code point by code point (not in locale order).
QList<Source> signInProviderOrder(const QList<Source>& sources);
SignInProviders signInProviders(const QList<Source>& sources);

}  // namespace corvanta::desktop
