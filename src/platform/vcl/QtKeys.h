// Qt's key events as the window layer's key messages: the virtual key and the complete shift state.
#pragma once

#include "Messages.h"

#include <QKeyCombination>

class QKeyEvent;

namespace platform {

// The virtual key of a Qt key (keypad keys with the keypad modifier); 0 when it has none.
WORD VirtualKeyOf(Qt::Key key, Qt::KeyboardModifiers modifiers = {});
TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers);
// The key message of a press. A digit key held with Shift is the digit also where the layout gives
// it another character (as Shift+3 gives "#" or a Czech layout's digit row gives letters): the key's
// position decides, as for the other keys with a virtual key.
TWMKey KeyMessageOf(const QKeyEvent& event);
// The key message of a shortcut's key combination.
TWMKey KeyMessageOf(QKeyCombination combination);
// The inverse of KeyMessageOf for a virtual key and its shift state; an empty combination for a key
// Qt has no name for.
QKeyCombination KeyCombinationOf(WORD virtualKey, TShiftState shift);

} // namespace platform
