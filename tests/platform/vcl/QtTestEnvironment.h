// One QApplication and one TApplication for the whole test program.
#pragma once

#include "platform/win/WinTypes.h"

#include <functional>

class TApplication;

namespace vcltest {

// Destroys the application object and makes a new one (the QApplication stays).
void RestartApplicationObject();

// Posts msg to the window from this thread and from a worker, as late answers come, then frees
// the window with destroy and dispatches what was queued.
void PostThenDestroy(HWND window, UINT msg, const std::function<void()>& destroy);

} // namespace vcltest
