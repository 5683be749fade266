// The private window messages of a build: the build window's own, and those the build driver
// sends to the other windows.
#pragma once

#include "platform/win/WinTypes.h"

namespace buildmsg {
// To the build window.
constexpr UINT CompileEnded = 32769;     // posted by the compiler thread; wParam: error count
constexpr UINT Progress = 32770;         // wParam: lines to add for display, lParam: lines to add to the total
constexpr UINT ThreadFailed = 32771;     // posted by the compiler thread when its COM objects cannot be made
constexpr UINT LanguageChanged = 32788;
constexpr UINT Closing = 33832;          // the main window closes: the compiler thread ends
constexpr UINT TranslateRequest = 35368; // wParam: the request, lParam: the event to set when served
// From the build window and the build driver.
constexpr UINT Starting = 33818;         // query: a build is about to start; not 0 refuses it
constexpr UINT Ended = 33819;            // wParam: errors, lParam: warnings
constexpr UINT WriteDirectives = 33834;  // the remanent zone was resized
constexpr UINT BuildFileName = 33856;    // query: wParam a std::string* the editors write their file into
constexpr UINT RemoveBuildMessages = 33859;
constexpr UINT GoToMessage = 33864;
constexpr UINT MakeCurrentMessages = 33869;
constexpr UINT ClearMessages = 33870;
constexpr UINT SourcesMatchProgram = 33982; // query
constexpr UINT ReloadNewerFiles = 35421;    // wParam: 0 before the build, 1 after it
} // namespace buildmsg
