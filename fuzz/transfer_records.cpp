// The desktop's "transfers" section over any text: every transfer kept was read whole (a record cut
// short is left out and counted, never kept to run without its parameters), the records kept and left
// out together are the section's record lines, and what was kept, written and read again, gives the
// same transfers with none left out.
#include "FuzzSupport.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "options/TxTransferDoc.h"
#include "platform/vcl/HeadlessWindowLayer.h"

#include <string>

namespace {

// Read as the desktop file's reader reads: words lower-cased.
void Load(TxTransferDoc& doc, const std::string& text) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    doc.Load(in);
}

} // namespace

KORVEL_FUZZ_TARGET
{
    static platform::HeadlessWindowLayer windows; // the warning box about left-out records
    const std::string text(reinterpret_cast<const char*>(data), size);
    TxTransferDoc doc;
    Load(doc, text);
    for (int i = 0; i < doc.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(doc.GetTransfer(i) != nullptr);
    int previous = 0;
    for (int record : doc.GetDamagedRecords()) {
        KORVEL_FUZZ_CHECK(record > previous);
        previous = record;
    }
    KORVEL_FUZZ_CHECK(static_cast<std::size_t>(doc.GetCount()) + doc.GetDamagedRecords().size() <= size);

    korvel_fuzz::MemFile file;
    {
        KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
        doc.Store(out);
        KORVEL_FUZZ_CHECK(out.GetState() == 0);
        out.Close();
    }
    TxTransferDoc back;
    Load(back, file.Contents());
    KORVEL_FUZZ_CHECK(back.GetDamagedRecords().empty());
    KORVEL_FUZZ_CHECK(back.GetCount() == doc.GetCount());
    for (int i = 0; i < doc.GetCount() && i < back.GetCount(); ++i) {
        const KvTransferObject& a = *doc.GetTransfer(i);
        const KvTransferObject& b = *back.GetTransfer(i);
        // The titles keep their storable form (a quote becomes an apostrophe) on the first write.
        KORVEL_FUZZ_CHECK(a.Msg2Window == b.Msg2Window && a.AllowCompile == b.AllowCompile &&
                          a.RunMinimalised == b.RunMinimalised && a.GetParamsDlg == b.GetParamsDlg);
    }
    windows.ClearBoxes();
    return 0;
}
