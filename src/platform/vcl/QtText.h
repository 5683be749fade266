// The system's 8-bit texts are UTF-8; they become QString only here, at the boundary.
#pragma once

#include <QString>

#include <string>

namespace platform {

inline QString ToQString(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

inline std::string FromQString(const QString& text) { return text.toUtf8().toStdString(); }

} // namespace platform
