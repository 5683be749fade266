// The channel as the controller's dialogs take it: requested with the dialog's own context, and on a
// refusal a box with Retry and Cancel until the user gives up.
#pragma once

#include "platform/win/WinTypes.h"

class TCommContext;
class TPlcClass;

// True with the channel held. messageId: the refusal's text (0: 5700 + the context's status).
bool RequestChannelWithRetry(TPlcClass& plc, TCommContext& ctx, int timeoutMs, HWND owner, int messageId = 0);
