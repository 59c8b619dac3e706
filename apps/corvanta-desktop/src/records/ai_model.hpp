#pragma once

#include <QString>
#include <QtGlobal>

namespace corvanta::desktop {

// A downloadable on-device language model of the catalogue.
struct AIModel {
    QString id;
    QString name;
    QString size;
    QString downloadUrl;
    QString filename;
    QString description;
    QString sha256Checksum;
    bool isRecommended = false;
    qint64 qualityScore = 0;

    friend bool operator==(const AIModel&, const AIModel&) = default;
};

}  // namespace corvanta::desktop
