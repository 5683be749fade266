// The named labels the controller dialogs are made of, and their texts from the system's 8-bit strings.
#pragma once

#include "platform/vcl/QtText.h"

#include <QLabel>

#include <string>

inline QLabel* NamedLabel(QWidget* parent, const char* name, const char* text = "") {
    auto* label = new QLabel(platform::ToQString(text), parent);
    label->setObjectName(name);
    return label;
}

inline void SetLabelText(QLabel* label, const std::string& text) { label->setText(platform::ToQString(text)); }
