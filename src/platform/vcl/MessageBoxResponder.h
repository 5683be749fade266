// Answering message boxes without showing them: tests install a responder, which answers
// every box and has it recorded. Shared by the headless and the Qt window layer.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using MessageBoxResponder =
    std::function<int(HWND owner, const std::string& text, const std::string& caption, UINT type)>;

struct MessageBoxRecord {
    HWND owner = 0;
    std::string text;
    std::string caption;
    UINT type = 0;
    int answer = 0;

    UINT Icon() const { return type & MB_ICONMASK; }
    UINT Buttons() const { return type & MB_TYPEMASK; }
    UINT Modality() const { return type & MB_MODEMASK; }
};

// The button ids of a box type, in the order they are shown; MB_OK for an unknown button set.
std::vector<int> MessageBoxButtons(UINT type);

// The id of the default button (MB_DEFBUTTONn; the first when n is past the last button).
int DefaultMessageBoxAnswer(UINT type);

// Thread-safe holder of a responder and of the boxes it answered.
class MessageBoxRecorder {
public:
    void SetResponder(MessageBoxResponder responder);
    bool HasResponder() const;

    // Asks the responder (the default button when none is installed) and records the box.
    int Answer(HWND owner, const std::string& text, const std::string& caption, UINT type);

    std::vector<MessageBoxRecord> Records() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    MessageBoxResponder responder_;
    std::vector<MessageBoxRecord> records_;
};

} // namespace platform
