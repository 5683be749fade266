// The environment's self-registration as a COM server: its type library and the classes it serves.
#pragma once

#include "platform/com/HResult.h"

#include <string>

// The environment's type library announced as carried by the module at path (start-up does it for the
// program's own file), so that loading and registering it by that path finds it.
void AnnounceKorvelTypeLib(const std::string& modulePath);

// Registers the type library carried by the module at path (a failure is returned before any class),
// then KorvelApp, KorvelFreeCompileServices and KorvelPlcCommunicationServices for that path; the first
// failure of the three, else the last result.
HRESULT RegisterComServer(const std::string& path);
// Unregisters the type library (1.0, locale 0) and removes the three classes; the first failure of the
// removals, else the type library's result. What is already gone counts as removed.
HRESULT UnregisterComServer();

// The automation class, "Korvel automation" with the ProgIDs "Pavlit.KorvelAutomation.1" and
// "Pavlit.KorvelAutomation", for the program at path (a library: an in-process server).
HRESULT RegisterAutomationServer(const std::string& path);
// The class key and both ProgID keys removed; what is already gone counts as removed.
HRESULT UnregisterAutomationServer();
