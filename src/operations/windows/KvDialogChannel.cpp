/*
 * Asks for the controller's channel until it is granted or the user declines another try,
 * attaching a server first when the context has none.
 */
#include "KvDialogChannel.h"

#include "kvutils/KvMessageBox.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"

bool RequestChannelWithRetry(TPlcClass& plc, TCommContext& ctx, int timeoutMs, HWND owner, int messageId) {
    for (;;) {
        // Cleared on each round, so the message shown reflects this request.
        ctx.Status = 0;
        ctx.Result = 0;
        ctx.ReplyCode = 0;
        if (!ctx.Server)
            plc.AttachServer(ctx);
        if (plc.RequestSemaphore(ctx, timeoutMs) == 0)
            return true;
        const int id = messageId ? messageId : 5700 + ctx.Status;
        if (ShowMessageBoxId(owner, id, MB_ICONERROR | MB_RETRYCANCEL) != IDRETRY)
            return false;
    }
}
