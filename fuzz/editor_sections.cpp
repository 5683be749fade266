// The editor's desktop sections over any text: the closed-editors list read from it keeps one named
// entry per file with names the section can carry; the stored traps of the debug-line state read from
// it can all be written. Either, written and read again, gives what was read.
// Input: a choice byte (even: "closedtextsyneditors", odd: "syndebug"), then the desktop text.
#include "FuzzSupport.h"

#include "editor/KvClosedTextEditorCol.h"
#include "editor/TxSynDebugInfo.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"

#include <string>
#include <type_traits>

namespace {

// The reader as the desktop file's reader leaves it: lower-case mode on.
template <typename Reader>
void Load(Reader& reader, const std::string& text) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()))
        return;
    if (StreamTokenizer* tokens = in.GetTokenizer())
        tokens->LowerCaseMode(true);
    if constexpr (std::is_same_v<Reader, TxSynDebugInfo>)
        reader.LoadTraps(in);
    else
        reader.LoadDsk(in);
}

template <typename Writer>
std::string Stored(korvel_fuzz::MemFile& file, const Writer& writer) {
    file.Empty();
    KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
    if constexpr (std::is_same_v<Writer, TxSynDebugInfo>)
        writer.StoreTraps(out);
    else
        writer.StoreDsk(out);
    KORVEL_FUZZ_CHECK(out.GetState() == 0);
    out.Close();
    return file.Contents();
}

void ClosedEditors(korvel_fuzz::MemFile& file, const std::string& text) {
    KvClosedTextEditorCol read;
    Load(read, text);
    for (int i = 0; i < read.GetCount(); ++i) {
        const std::string& name = read.At(i).FileName;
        KORVEL_FUZZ_CHECK(!name.empty() && IsStorableQuotedText(name));
        KORVEL_FUZZ_CHECK(read.FindByName(name) == i);
    }
    KvClosedTextEditorCol again;
    Load(again, Stored(file, read));
    KORVEL_FUZZ_CHECK(again.GetCount() == read.GetCount());
    for (int i = 0; i < read.GetCount() && i < again.GetCount(); ++i)
        KORVEL_FUZZ_CHECK(again.At(i) == read.At(i));
}

void StoredTraps(korvel_fuzz::MemFile& file, const std::string& text) {
    TxSynDebugInfo read;
    Load(read, text);
    for (const auto& trap : read.GetStoredTraps())
        KORVEL_FUZZ_CHECK(CanStoreCompactTrapObject(*trap));
    TxSynDebugInfo again;
    Load(again, Stored(file, read));
    const auto& a = read.GetStoredTraps();
    const auto& b = again.GetStoredTraps();
    KORVEL_FUZZ_CHECK(a.size() == b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        KORVEL_FUZZ_CHECK(*a[i] == *b[i]);
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-editor-sections");
    if (size == 0)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1)
        StoredTraps(file, text);
    else
        ClosedEditors(file, text);
    return 0;
}
