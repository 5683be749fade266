/*
 * Works out which buttons a box type has and lets a responder, or else the default button, answer
 * in place of a user. Each answer is kept as a record under the same mutex that guards the
 * responder.
 */
#include "MessageBoxResponder.h"

namespace platform {

std::vector<int> MessageBoxButtons(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int DefaultMessageBoxAnswer(UINT type) {
    const auto buttons = MessageBoxButtons(type);
    // The default button is a number in bits 8 to 11: MB_DEFBUTTON2 is 0x100 and gives index 1,
    // which is IDNO for MB_YESNO. MB_DEFBUTTON4 gives 3, past the two buttons, so the answer is
    // IDYES.
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

void MessageBoxRecorder::SetResponder(MessageBoxResponder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

bool MessageBoxRecorder::HasResponder() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(responder_);
}

int MessageBoxRecorder::Answer(HWND owner, const std::string& text, const std::string& caption, UINT type) {
    MessageBoxResponder responder;
    {
        std::lock_guard lock(mutex_);
        responder = responder_;
    }
    // The responder runs unlocked: it may itself look at the records or show another box.
    const int answer = responder ? responder(owner, text, caption, type) : DefaultMessageBoxAnswer(type);
    // Recorded once the answer is known, so a box shown by the responder is listed before the
    // outer one.
    std::lock_guard lock(mutex_);
    records_.push_back({owner, text, caption, type, answer});
    return answer;
}

std::vector<MessageBoxRecord> MessageBoxRecorder::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void MessageBoxRecorder::Clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

} // namespace platform
