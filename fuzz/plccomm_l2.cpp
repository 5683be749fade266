// Protocol layer 2 against a controller whose answers come from the input: block and program
// transfers, memo tables, status, the break and trace buffers and the bounded waits of a hostile or
// broken peer are refused or cut to the buffers, never followed out of bounds. Input: a choice byte,
// then per call a control byte (bit 7 the call fails, bit 6 a claimed length byte follows, bit 5 the
// reply is 256 bytes longer; 0xFF the server throws), the reply length and the reply bytes.
#include "FuzzSupport.h"

#include "InputPeer.h"
#include "Layer2Script.h"

KORVEL_FUZZ_TARGET {
    korvel_fuzz::LayerSession<TQl380l2> session(data, size);
    // The transfers report their progress to a window, as the transfer dialog is one.
    static const HWND progress = session.windows.AddForm("progress");
    session.ctx.OwnerWindow = progress;
    korvel_fuzz::ShortenLayer2Waits(session.layer);
    korvel_fuzz::RunLayer2Script(session.layer, session.ctx, session.choice, [](bool ok) { KORVEL_FUZZ_CHECK(ok); });
    // A session asks a bounded number of questions, whatever the answers.
    KORVEL_FUZZ_CHECK(session.peer.calls < 100000);
    session.windows.DeliverPosted();
    return 0;
}
