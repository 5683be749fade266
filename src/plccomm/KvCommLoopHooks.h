// Functions of plug-ins called once in every communication pass, on the communication thread, with a
// transfer through which they may send their own protocol messages inside the pass.
//
// Nothing crosses the plug-in interface as an address: a plug-in registers its function and gets a 32-bit
// handle of a live-object table, which is what it adds to and removes from the loop; the transfer is
// handed to the hook as a handle too, valid only during that pass's call of the hooks, and used through
// CallCommLoopTransfer. Stale and made-up handles are refused.
#pragma once

#include "platform/win/WinTypes.h"

#include <cstdint>

class TCommContext;

// A hook: (transfer handle, transfer handle, protocol level 5 or 1, flags word); its result is ignored.
using KvCommLoopFunc = HRESULT (*)(DWORD transfer, DWORD transfer2, LONG level, DWORD flags);

// Flags word bits besides the state word (bits 0-15).
namespace commloopflag {
constexpr DWORD HasServer = 0x10000, StateWordValid = 0x20000, Initialised = 0x40000,
                ProgramVerified = 0x80000, NotepadCrcEquals = 0x100000;
}

// The handle of a function (the same function keeps its handle); 0 for null or a full table.
DWORD RegisterCommLoopFunction(KvCommLoopFunc func);
// Gives the handle up (the hook leaves the loop too); false for a stale or unknown handle.
bool UnregisterCommLoopFunction(DWORD handle);

// S_OK; E_INVALIDARG for 0, a handle that names no registered function, or one already in the list;
// E_FAIL when the list is full (32).
HRESULT AddCommLoopFunction(DWORD handle);
// S_OK; E_INVALIDARG for 0 or a handle not in the list.
HRESULT RemoveCommLoopFunction(DWORD handle);
// How many hooks the list holds.
int CommLoopFunctionCount();

// Calls every hook once (the registry's pass does, with its context; the offline step with none).
void CallCommLoopHooks(TCommContext* ctx);
// The flags word the hooks get now.
DWORD CommLoopFlags();

// Sends one protocol message inside the pass whose hooks are being called: the result of the server call.
// E_FAIL outside a call of the hooks (or in the offline step), E_HANDLE for any other handle than the
// pass's.
HRESULT CallCommLoopTransfer(DWORD transfer, BYTE service, int sendLen, const BYTE* send, int* recvLen,
                             BYTE* recv, DWORD timeoutMs, BYTE clientTag);
