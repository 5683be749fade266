/*
 * Translates keys both ways between Qt and the window layer. Key events and shortcuts go through
 * VirtualKeyOf and ShiftStateOf into one message, and KeyCombinationOf searches the same two
 * tables backwards. A key without a virtual key becomes 0, which the application's key preview
 * ignores.
 */
#include "QtKeys.h"

#include <QGuiApplication>
#include <QKeyEvent>

namespace platform {

namespace {

struct KeyPair {
    Qt::Key key;
    WORD vk;
};

// Order matters for the way back, where the first match wins: VK_TAB gives Key_Tab and not
// Key_Backtab, VK_RETURN gives Key_Return and not Key_Enter.
constexpr KeyPair kKeys[] = {
    {Qt::Key_Backspace, VK_BACK}, {Qt::Key_Tab, VK_TAB},       {Qt::Key_Backtab, VK_TAB},
    {Qt::Key_Return, VK_RETURN},  {Qt::Key_Enter, VK_RETURN},  {Qt::Key_Shift, VK_SHIFT},
    {Qt::Key_Control, VK_CONTROL}, {Qt::Key_Alt, VK_MENU},     {Qt::Key_Escape, VK_ESCAPE},
    {Qt::Key_Space, VK_SPACE},    {Qt::Key_PageUp, VK_PRIOR},  {Qt::Key_PageDown, VK_NEXT},
    {Qt::Key_End, VK_END},        {Qt::Key_Home, VK_HOME},     {Qt::Key_Left, VK_LEFT},
    {Qt::Key_Up, VK_UP},          {Qt::Key_Right, VK_RIGHT},   {Qt::Key_Down, VK_DOWN},
    {Qt::Key_Insert, VK_INSERT},  {Qt::Key_Delete, VK_DELETE},
};

// Searched from Qt's side only with the keypad modifier, so a plus on the main keys gets no
// virtual key here. Period stands before Comma, so VK_DECIMAL turns back into Key_Period.
constexpr KeyPair kKeypad[] = {
    {Qt::Key_Asterisk, VK_MULTIPLY}, {Qt::Key_Plus, VK_ADD},     {Qt::Key_Minus, VK_SUBTRACT},
    {Qt::Key_Period, VK_DECIMAL},    {Qt::Key_Comma, VK_DECIMAL}, {Qt::Key_Slash, VK_DIVIDE},
};

// The digit row's key codes of the X11 and Wayland keyboards (evdev codes plus 8): 1 to 9, then 0.
WORD DigitRowKey(quint32 scanCode) {
    if (scanCode < 10 || scanCode > 19)
        return 0;
    const QString platform = QGuiApplication::platformName();
    if (platform != "xcb" && !platform.startsWith("wayland"))
        return 0;
    // Scan code 12 gives '1' + 2 = '3'; 19 is apart because 0 follows 9 on the row.
    return scanCode == 19 ? WORD('0') : static_cast<WORD>('1' + (scanCode - 10));
}

} // namespace

WORD VirtualKeyOf(Qt::Key key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    // Qt's codes for digits and letters equal their characters, so a cast is enough; Key_5 on the
    // keypad becomes VK_NUMPAD0 + 5.
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? static_cast<WORD>(VK_NUMPAD0 + (key - Qt::Key_0)) : static_cast<WORD>(key);
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return static_cast<WORD>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<WORD>(VK_F1 + (key - Qt::Key_F1));
    // A keypad key not found here, such as Enter or an arrow, goes on to the general table.
    if (keypad)
        for (const KeyPair& pair : kKeypad)
            if (pair.key == key)
                return pair.vk;
    for (const KeyPair& pair : kKeys)
        if (pair.key == key)
            return pair.vk;
    return 0;
}

TShiftState ShiftStateOf(Qt::KeyboardModifiers modifiers) {
    TShiftState shift = 0;
    if (modifiers.testFlag(Qt::ShiftModifier))
        shift |= ssShift;
    if (modifiers.testFlag(Qt::AltModifier))
        shift |= ssAlt;
    if (modifiers.testFlag(Qt::ControlModifier))
        shift |= ssCtrl;
    if (modifiers.testFlag(Qt::MetaModifier))
        shift |= ssMeta;
    return shift;
}

namespace {

TWMKey Message(WORD key, TShiftState shift) {
    TWMKey message;
    message.CharCode = key;
    message.Shift = shift;
    // Alt alone makes a system key; Ctrl+Alt stays an ordinary key press.
    message.Msg = (shift & ssAlt) && !(shift & ssCtrl) ? WM_SYSKEYDOWN : WM_KEYDOWN;
    return message;
}

} // namespace

TWMKey KeyMessageOf(const QKeyEvent& event) {
    WORD key = VirtualKeyOf(static_cast<Qt::Key>(event.key()), event.modifiers());
    // Keypad keys are left out so that their VK_NUMPAD codes stay; a result of 0 keeps the key
    // found from Qt's code.
    if (!event.modifiers().testFlag(Qt::KeypadModifier))
        if (const WORD digit = DigitRowKey(event.nativeScanCode()))
            key = digit;
    return Message(key, ShiftStateOf(event.modifiers()));
}

TWMKey KeyMessageOf(QKeyCombination combination) {
    return Message(VirtualKeyOf(combination.key(), combination.keyboardModifiers()),
                   ShiftStateOf(combination.keyboardModifiers()));
}

QKeyCombination KeyCombinationOf(WORD vk, TShiftState shift) {
    Qt::KeyboardModifiers modifiers;
    if (shift & ssShift)
        modifiers |= Qt::ShiftModifier;
    if (shift & ssCtrl)
        modifiers |= Qt::ControlModifier;
    if (shift & ssAlt)
        modifiers |= Qt::AltModifier;
    if (shift & ssMeta)
        modifiers |= Qt::MetaModifier;
    Qt::Key key = Qt::Key_unknown;
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        key = static_cast<Qt::Key>(vk);
    else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) {
        key = static_cast<Qt::Key>(Qt::Key_0 + (vk - VK_NUMPAD0));
        modifiers |= Qt::KeypadModifier;
    } else if (vk >= VK_F1 && vk < VK_F1 + 24)
        key = static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
    else {
        // The keypad table goes first and adds its modifier, so VK_ADD becomes Key_Plus with
        // KeypadModifier, which VirtualKeyOf needs to find VK_ADD again.
        for (const KeyPair& pair : kKeypad)
            if (pair.vk == vk) {
                key = pair.key;
                modifiers |= Qt::KeypadModifier;
                break;
            }
        if (key == Qt::Key_unknown)
            for (const KeyPair& pair : kKeys) // the first of a pair is the key Qt reports
                if (pair.vk == vk) {
                    key = pair.key;
                    break;
                }
    }
    // The modifiers are dropped too, so an unknown key never yields a combination of modifiers
    // alone.
    if (key == Qt::Key_unknown)
        return QKeyCombination();
    return QKeyCombination(modifiers, key);
}

} // namespace platform
