// The editor's desktop sections over any text: the closed-editors list read from it keeps one named
// entry per file with names the section can carry, and written and read again gives the same list.
// Input: the desktop text.
#include "FuzzSupport.h"

#include "editor/KvClosedTextEditorCol.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <string>

namespace {

// The reader as the desktop file's reader leaves it: lower-case mode on.
void Load(KvClosedTextEditorCol& list, const std::string& text) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    list.LoadDsk(in);
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-editor-sections");
    const std::string text(reinterpret_cast<const char*>(data), size);
    KvClosedTextEditorCol read;
    Load(read, text);
    for (int i = 0; i < read.GetCount(); ++i) {
        const std::string& name = read.At(i).FileName;
        KORVEL_FUZZ_CHECK(!name.empty() && IsStorableQuotedText(name));
        KORVEL_FUZZ_CHECK(read.FindByName(name) == i);
    }

    file.Empty();
    {
        KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
        read.StoreDsk(out);
        KORVEL_FUZZ_CHECK(out.GetState() == 0);
    }
    KvClosedTextEditorCol again;
    Load(again, file.Contents());
    KORVEL_FUZZ_CHECK(again.GetCount() == read.GetCount());
    for (int i = 0; i < read.GetCount() && i < again.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(again.At(i) == read.At(i));
    return 0;
}
