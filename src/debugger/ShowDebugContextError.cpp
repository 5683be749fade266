/*
 * Shows a modal error box whose text and caption come from KvDebugPass, the text being chosen by
 * sentMask.
 */
#include "ShowDebugContextError.h"

#include "KvDebugPass.h"
#include "platform/vcl/WindowLayer.h"

void ShowDebugContextError(DWORD sentMask)
{
    platform::GetWindowLayer().MessageBox(0, KvDebugPass::DebugContextErrorText(sentMask),
                                          KvDebugPass::DebugContextErrorCaption(),
                                          MB_OK | MB_ICONERROR | MB_TASKMODAL);
}
