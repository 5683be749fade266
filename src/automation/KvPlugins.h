// Plug-ins: classes of the category "Korvel Band" that implement ITarnPlugin, loaded at start-up through
// the registry (in-process servers under the trusted-code rule), installed with the application object,
// and uninstalled in reverse order at exit. Every class met leaves a record, and every class with a
// ProgID a status line "code|status|ProgID|description|{clsid}" that the plug-ins window lists.
// All of it runs on the user-interface thread.
#pragma once

#include "platform/com/Guid.h"
#include "platform/win/WinTypes.h"

#include <functional>
#include <string>
#include <vector>

struct IUnknown;

// The interface version the environment was built for; a plug-in must report exactly this.
inline constexpr DWORD kKorvelInterfaceVersion = 0x04050A00;
// Its four bytes in decimal from the highest, joined by ".": "4.5.10.0".
std::string InterfaceVersionText(DWORD version);

// One plug-in class met while loading.
struct KvPluginDataObject {
    CLSID clsid{};
    bool loaded = false;
    std::string statusText;  // why it is not loaded, or empty
    std::string description; // the plug-in's own text, empty when not asked or not answered
};

// What loading needs of the environment; start-up fills it in, tests fake it.
struct KvPluginHost {
    // The application object's IUnknown with a reference for the caller; when empty, KorvelApp is
    // created.
    std::function<HRESULT(IUnknown** application)> application;
    // The framework application's handle, handed to InstallPlugin.
    std::function<DWORD()> appHandle;
    // Enables the main window's Plug-ins command (a status line was written).
    std::function<void()> enablePluginsCommand;
    // The unregister report: the list dialog "Plugin unregister report" with these items, modal.
    std::function<void(const std::vector<std::string>& items)> showUnregisterReport;
};
void SetKvPluginHost(KvPluginHost host);

// Registers (true) or removes (false) "Korvel Band" and "Korvel Commun Band", locale 2048; a failing
// call raises EOleSysError.
bool RegisterPluginCategories(bool doRegister);
// Loads every class of "Korvel Band"; a failure of the categories manager or of the enumeration raises
// EOleSysError (the plug-ins loaded before it stay loaded).
void LoadPlugins();
// Loads one class; false when its load code is "0" or it has no ProgID.
bool LoadPlugin(const CLSID& clsid);
// Uninstalls and releases the loaded plug-ins, last first; a failure of one is reported and the others
// still go.
void UnloadPlugins();
// The warning about the plug-ins not loaded; nothing when every one loaded.
void WarnIncompatiblePlugins();

// The status lines in load order (the list of TKvPluginRegistering).
std::vector<std::string> PluginStatusLines();
// The records of the last LoadPlugins, in load order.
std::vector<KvPluginDataObject> PluginDataRecords();
// How many plug-ins are installed now.
std::size_t LoadedPluginCount();
// Appends one status line (loading does, for every class with a ProgID).
void AddPluginStatusLine(const std::string& line);

// The five fields of a status line. The load code is the first character less '0' (-1 for an empty
// line); a field whose "|" is missing stays empty, and so do those after it.
struct KvPluginStatus {
    int loadCode = -1;
    std::string statusText;
    std::string progId;
    std::string description;
    std::string clsidText; // at most 10000 characters
};
KvPluginStatus ParsePluginStatusLine(const std::string& line);

// Forgets the status lines and records, as the end of the run does (the loaded plug-ins stay).
void ClearPluginRegistering();
