// For test programs of windows: one QApplication and TApplication for the program, the English
// message table loaded, and a way to act inside a modal run as the user would.
#pragma once

#include <functional>

class QPoint;
class QWidget;

namespace windowstest {

// Runs act once the widget is shown (polled from the event loop, so it runs inside ShowModal or
// exec). A widget that never shows within a few seconds is hidden, which ends its modal run.
void WhenShown(QWidget* widget, std::function<void()> act);

// Runs act once a modal widget other than the given one is up (a dialog the tested code opens).
void WhenModal(std::function<void(QWidget* modal)> act);

// A double click with the left button at a point of the widget: press, release, then the double
// click as the platform reports it.
void DoubleClick(QWidget* widget, const QPoint& point);

// Loads the message table of the language (LANG_ID_ENGLISH, LANG_ID_CZECH).
void UseLanguage(unsigned short langId);

} // namespace windowstest
