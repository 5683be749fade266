// What the small dialogs' layouts share: the buttons in a row aligned right, below the content.
#pragma once

#include <initializer_list>

class QBoxLayout;
class QHBoxLayout;
class QWidget;

// Appends the row to the layout and returns it (a dialog may put more at its left end).
QHBoxLayout* AddButtonRow(QBoxLayout* layout, std::initializer_list<QWidget*> buttons);
