// The watch-bank file: a file loaded into a bank list that already holds two banks, saved, and loaded
// again into an empty list, which must give the same banks. Input: a choice byte (bit 0: a small IEC
// symbol table, bit 1: Load banks with its questions, bits 2-3: the answer, bit 4: the loaded
// watches format their rows), then the file's bytes.
#include "FuzzSupport.h"

#include "compiler/CompileResults.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "symbmngr/KvSymbolTables.h"
#include "dataviews/KvWatch2BankFile.h"
#include "symbmngr/SymbMngrResults.h"
#include "dataviews/TKvWatch2Banks.h"

#include <string>

namespace {

struct Environment {
    Environment() {
        std::string abbreviation;
        LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
        KvSymbolAnalyser::LoadErrorTexts();
        symbols.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "speed", 0,
                              0);
        std::int32_t range[] = {0, 4};
        symbols.AddArray(true, skInstance, 1, "main.st", nullptr, nullptr, range, 1, nullptr, "BOOL", "flags",
                         0, 0);
        const int point = symbols.DeclareStructure(0, "POINT", 1, "main.st", nullptr, nullptr);
        symbols.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "DINT", "x",
                              point, 0);
        symbols.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "REAL", "y",
                              point, 0);
        symbols.EndDefineMembers(point);
        symbols.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "POINT", "pos", 0,
                              0);
    }
    KvSymbolTables symbols;
    korvel_fuzz::MemFile input{"korvel-fuzz-kwb"};
    // Saving replaces the file whole, so it goes to a real folder.
    korvel_fuzz::ScratchFolder saved{"korvel-fuzz-kwb-saved"};
};

// The compile results (an empty table) and the window layer that answers the questions. The replay runs
// every target in one process, so there they live for one input; a fuzzing process keeps them.
struct Session {
    Session() { NewCompileResults(); }
    ~Session() { FreeCompileResults(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    platform::HeadlessWindowLayer windows;
};

bool g_iec = false;

std::string PathOf(const korvel_fuzz::MemFile& file) {
    return "/proc/self/fd/" + std::to_string(file.Handle());
}

// b as read back from the file a was saved to.
bool SameWatch(const TKvWatch2Object& a, const TKvWatch2Object& b) {
    return StorableQuotedText(a.GetExpression()) == b.GetExpression() &&
           a.GetItemCount() == b.GetItemCount() && a.GetWatchFormat() == b.GetWatchFormat() &&
           a.GetContextFlag() == b.GetContextFlag() &&
           StorableQuotedText(a.GetPresetValue()) == b.GetPresetValue();
}

} // namespace

KORVEL_FUZZ_TARGET {
    static Environment env;
#ifdef KORVEL_FUZZ_REPLAY
    Session session;
#else
    static Session session;
#endif
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    g_iec = choice & 1;
    SetSymbolTables(g_iec ? &env.symbols : nullptr);
    KvDataViewsHost::IsIecProject = [] { return g_iec; };
    static const int answers[] = {IDYES, IDNO, IDCANCEL, 0};
    const int answer = answers[(choice >> 2) & 3];
    session.windows.SetResponder(
        [answer](HWND, const std::string&, const std::string&, UINT) { return answer; });
    env.input.Load(in.Rest(), in.RestSize());

    // A preset and a name that the file cannot carry as they stand.
    TKvWatch2Banks banks;
    auto* first = new TKvWatch2Collection(32, 32, "Bank1");
    first->Add(new TKvWatch2Object("R1", 0, 1, "say \"1\"", false));
    banks.Add(first);
    auto* second = new TKvWatch2Collection(32, 32, "mo\"tors");
    second->HotKey = 3;
    second->Add(new TKvWatch2Object("RW2", 2));
    banks.Add(second);
    banks.SetCurrentIndex(1);

    const int loaded = KvWatch2BankFile::LoadBankFile(banks, PathOf(env.input), (choice & 2) != 0, nullptr);
    KORVEL_FUZZ_CHECK(loaded >= 0 && loaded <= banks.GetCount());
    // The current bank is still a bank of the list.
    KORVEL_FUZZ_CHECK(banks.GetCurrentIndex() >= 0 && banks.GetCurrentIndex() < banks.GetCount());
    for (int i = 0; i < banks.GetCount(); ++i) {
        const TKvWatch2Collection& bank = *banks[i];
        for (int j = 0; j < bank.GetCount(); ++j) {
            TKvWatch2Object& w = *bank[j];
            KORVEL_FUZZ_CHECK(w.GetItemCount() >= 1 && w.GetWatchFormat() <= TKvWatch2Object::kLastFormat);
            if ((choice & 0x10) && j < 4) {
                w.PrepareData();
                KORVEL_FUZZ_CHECK(w.GetDataLength() == std::uint32_t(w.GetDataSize()));
                char text[256];
                for (int row = 0; row < 3; ++row) {
                    const int n = w.GetValueText(text, sizeof text, true, row);
                    KORVEL_FUZZ_CHECK(n >= 0 && n < int(sizeof text) && text[n] == '\0');
                    w.GetRowName(row);
                }
                w.ReleaseData();
            }
        }
    }

    env.saved.Empty();
    KORVEL_FUZZ_CHECK(KvWatch2BankFile::SaveBankFile(banks, env.saved.PathOf("saved.kwb")));
    TKvWatch2Banks again;
    KvWatch2BankFile::LoadBankFile(again, env.saved.PathOf("saved.kwb"), false, nullptr);
    // Banks without watches are not restored; the rest come back alike, a bank without hot key with
    // a free one.
    int k = 0;
    for (int i = 0; i < banks.GetCount(); ++i) {
        const TKvWatch2Collection& bank = *banks[i];
        if (bank.GetCount() == 0)
            continue;
        KORVEL_FUZZ_CHECK(k < again.GetCount());
        if (k >= again.GetCount())
            break;
        const TKvWatch2Collection& back = *again[k++];
        KORVEL_FUZZ_CHECK(back.Name == StorableQuotedText(bank.Name));
        KORVEL_FUZZ_CHECK(back.BoundFile == StorableQuotedText(bank.BoundFile));
        KORVEL_FUZZ_CHECK(bank.HotKey == -1 || back.HotKey == bank.HotKey);
        KORVEL_FUZZ_CHECK(back.GetCount() == bank.GetCount());
        for (int j = 0; j < bank.GetCount() && j < back.GetCount(); ++j)
            KORVEL_FUZZ_CHECK(SameWatch(*bank[j], *back[j]));
    }
    KORVEL_FUZZ_CHECK(k == again.GetCount());
    SetSymbolTables(nullptr);
    KvDataViewsHost::IsIecProject = nullptr;
    return 0;
}
