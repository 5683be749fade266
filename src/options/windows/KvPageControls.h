// Small helpers the option pages share to build their controls: named widgets, message-table texts
// for Qt and Qt texts back as the system's byte strings.
#pragma once

#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtText.h"

#include <QString>
#include <QWidget>

#include <string>

namespace optionpage {

inline QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }
inline std::string Text(const QString& text) { return platform::FromQString(text); }

// A widget of the page named as the page's design names it.
template <class W> W* Make(QWidget* parent, const char* name) {
    auto* w = new W(parent);
    w->setObjectName(name);
    return w;
}

} // namespace optionpage
