// What the probe plug-in offers the test program: it reports what it sees of the process-wide
// objects of the libraries (the message table, the debug context, the class-object table) and
// changes them, so that the program can tell whether both sides hold one copy.
#pragma once

#include "debugger/KvDebugContext.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Com.h"

#include <string>

// Made by the program and by the plug-in; answers with the value its maker gave it.
struct IHostAnswer : IUnknown {
    STDMETHOD(Answer)(LONG* value) = 0;
};
KORVEL_INTERFACE_ID(IHostAnswer, IUnknown, "3D0C5E1A-7B44-4F0E-9A61-2C8E1F5B7D01")

// Registered by the program, looked for by the plug-in, and the other way round.
inline constexpr CLSID CLSID_ProgramAnswer = platform::MakeGuid("3D0C5E1A-7B44-4F0E-9A61-2C8E1F5B7D02");
inline constexpr CLSID CLSID_PluginAnswer = platform::MakeGuid("3D0C5E1A-7B44-4F0E-9A61-2C8E1F5B7D03");
inline constexpr LONG kPluginAnswer = 7;

// What the plug-in sees.
struct HostView {
    const KvMsgTable* messageTable = nullptr; // GetMessageTable()
    std::string text;                         // GetMsgStr of the asked id
    KvDebugContext* const* debugContextVariable = nullptr; // &TheDebugContext as the plug-in links it
    KvDebugContext* debugContext = nullptr;   // TheDebugContext
    DWORD allocatedSlots = 0;                 // of that context, read under its lock
    HRESULT classObjectResult = E_FAIL;       // CoGetClassObject of CLSID_ProgramAnswer
    const void* classObject = nullptr;        // the class factory it gave
    HRESULT createResult = E_FAIL;            // CoCreateInstance of CLSID_ProgramAnswer
    LONG answer = 0;                          // what the object made answered
};

struct HostProbe {
    void (*See)(int messageId, HostView& view);
    bool (*LoadLanguage)(LANGID language);
    // A free debug slot of the allowed ones, taken in the program's context; 0 when none.
    DWORD (*AllocDebugSlot)(DWORD allowed);
    // The plug-in's class object for CLSID_PluginAnswer, registered in and revoked from the table.
    HRESULT (*RegisterAnswer)(DWORD* cookie);
    HRESULT (*RevokeAnswer)(DWORD cookie);
};

// The plug-in's one entry point.
using KorvelHostProbeFn = const HostProbe* (*)();
inline constexpr const char* kHostProbeEntry = "KorvelHostProbe";
