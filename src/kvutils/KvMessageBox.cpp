/*
 * Shows message boxes and keeps the application's title and main window. The variants for strings,
 * ids and system errors all end in ShowMessageBox, which settles caption, owner and modality and
 * passes the box to the window layer. Ids become text through the message table. Title and window
 * share one mutex.
 */
#include "KvMessageBox.h"

#include "platform/com/HResult.h"
#include "KvMsgTable.h"
#include "platform/win/Sync.h"
#include "platform/vcl/WindowLayer.h"

#include <mutex>

namespace {

std::mutex g_appMutex;
std::string g_appTitle;
HWND g_mainWindow = 0;

constexpr HWND NO_OWNER = 0xFFFFFFFF;
constexpr int kMsgCannotCreateFile = 2921;

} // namespace

void SetApplicationTitle(const std::string& title) {
    std::lock_guard lock(g_appMutex);
    g_appTitle = title;
}

std::string GetApplicationTitle() {
    std::lock_guard lock(g_appMutex);
    // The copy is made while the lock is held, so a later change of the title cannot disturb the
    // caller.
    return g_appTitle;
}

void SetApplicationMainWindow(HWND window) {
    std::lock_guard lock(g_appMutex);
    g_mainWindow = window;
}

HWND GetApplicationMainWindow() {
    std::lock_guard lock(g_appMutex);
    return g_mainWindow;
}

std::string GetDefaultMessageBoxCaption(UINT type) {
    // Only the icon bits choose. The Czech words serve when the message table gives no text.
    switch (type & MB_ICONMASK) {
    case MB_ICONWARNING:
        return GetMsgStrOr(2912, "Upozornění");
    case MB_ICONINFORMATION:
        return GetMsgStrOr(2913, "Informace");
    case MB_ICONQUESTION:
        return GetMsgStrOr(2911, "Potvrzení");
    case MB_ICONERROR:
        return GetMsgStrOr(2914, "Chyba");
    default:
        return GetApplicationTitle();
    }
}

int ShowMessageBox(HWND owner, const char* text, UINT type, const char* caption) {
    std::string title = (caption && *caption) ? std::string(caption) : GetDefaultMessageBoxCaption(type);
    if (owner == 0 || owner == NO_OWNER) {
        owner = 0;
        // Task-modal is added only when the mode bits are zero; a mode set by the caller stays.
        if ((type & MB_MODEMASK) == 0)
            type |= MB_TASKMODAL;
    }
    return platform::GetWindowLayer().MessageBox(owner, text ? text : "", title, type);
}

int ShowMessageBoxStr(HWND owner, const std::string& text, UINT type, const std::string& caption) {
    return ShowMessageBox(owner, text.c_str(), type, caption.c_str());
}

int ShowMessageBoxId(HWND owner, int id, UINT type, const std::string& caption) {
    return ShowMessageBoxStr(owner, GetMsgStr(id), type, caption);
}

int AppMessageBox(const char* text, UINT type, const char* caption) {
    return ShowMessageBox(0, text, type, caption);
}

int AppMessageBoxStr(const std::string& text, UINT type, const std::string& caption) {
    return ShowMessageBoxStr(0, text, type, caption);
}

int AppMessageBoxId(int id, UINT type, const std::string& caption) {
    return ShowMessageBoxId(0, id, type, caption);
}

std::string GetSystemErrorText(DWORD code) {
    if (code == 0)
        code = GetLastError();
    return platform::SystemErrorText(code);
}

int ShowSystemErrorBox(HWND owner, DWORD code, const char* caption) {
    // Fetched before anything else: code 0 reads the thread's last error, which later calls may
    // change.
    std::string text = GetSystemErrorText(code);
    return ShowMessageBox(owner, text.c_str(), MB_ICONERROR, (caption && *caption) ? caption : "Popis chyby");
}

int ShowSystemError(DWORD code, const char* caption) {
    return ShowSystemErrorBox(GetApplicationMainWindow(), code, caption);
}

// 0x3A gives '3' (0x33) and 'A' (0x41), joined as 0x4133; stored low byte first, that reads "3A".
WORD ByteToHexChars(BYTE byte) {
    auto digit = [](unsigned v) { return static_cast<WORD>(v < 10 ? '0' + v : 'A' + v - 10); };
    return static_cast<WORD>(digit(byte >> 4) | (digit(byte & 15u) << 8));
}

int ShowCannotCreateFileBox(HWND owner, const std::string& fileName) {
    return ShowMessageBoxStr(owner, GetMsgStrWith(kMsgCannotCreateFile, fileName), MB_ICONERROR);
}
