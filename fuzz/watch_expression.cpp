// A watch expression as a watch-bank file or the extension interface hands it in: analysed over a small
// program (plain, typed, self-referring and structured compiler symbols; IEC variables, arrays, a
// structure and aliases), then shown as watcher rows, expanded and named. Input: a choice byte (bit 0:
// IEC project, bits 1-3: central-unit type, bits 4-7: the item count), then the expression.
#include "FuzzSupport.h"

#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "symbmngr/KvSymbolTables.h"
#include "dataviews/KvSymbolWatcher.h"
#include "compiler/lookup/LookupHost.h"
#include "symbmngr/SymbMngrResults.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

class Host : public ILookupHost {
public:
    bool iec = false;
    int GetCurrentFileNumber() const override { return 0; }
    int GetCurrentLine() const override { return 1; }
    bool IsXrefWanted() const override { return false; }
    bool IsIecProject() const override { return iec; }
    int GetCpmType() const override { return 0; }
    const char* GetMemberSuffix(int which) const override { return which ? "_2" : "_1"; }
};

Host g_host;

void Def(KvLookupTable& t, const std::string& text, int kind = SYMKIND_PLAIN, int scope = 0, int typeId = 0) {
    std::string copy = text;
    t.Define(copy.data(), 0, 1, "MAIN.KAS", scope, kind, typeId);
}

// The compiler's symbols of one project kind, as its directives make them.
void Populate(KvLookupTable& t, bool iec) {
    Def(t, "ONE TWO");
    Def(t, iec ? "TWO %MW5" : "TWO RW5");
    Def(t, "AA BB");
    Def(t, "BB AA");
    Def(t, iec ? "SPEED %MW10" : "SPEED RW10", SYMKIND_PLAIN, 0, 8);
    Def(t, iec ? "FLAGS %MB30" : "FLAGS R30", SYMKIND_PLAIN, 0, 1);
    std::string pair = "PAIR WORD a, BOOL f, BOOL g, INT[3] arr";
    SymbolName* s = t.Define(pair.data(), 0, 1, "MAIN.KAS", KvLookupTable::kGlobal, SYMKIND_STRUCT, 0);
    if (s) {
        const int scope = t.OpenScope();
        for (const char* member : {"a PAIR", "f PAIR", "g PAIR", "arr PAIR"})
            Def(t, member, SYMKIND_MEMBER);
        t.CloseScope();
        s->memberScope = scope;
    }
    Def(t, iec ? "ST PAIR %MW100" : "ST PAIR R100", SYMKIND_STRUCTVAR);
}

// The IEC side: a variable of each kind the analysis walks.
struct Environment {
    Environment() {
        std::string abbreviation;
        LoadMessageTable(LANG_ID_ENGLISH, abbreviation);
        KvSymbolAnalyser::LoadErrorTexts();
        symbols.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "INT", "SPEED", 0,
                              0);
        std::int32_t bits[] = {0, 9, 0, 2};
        symbols.AddArray(true, skInstance, 1, "main.st", nullptr, nullptr, bits, 2, nullptr, "BOOL", "FLAGS",
                         0, 0);
        const int pair = symbols.DeclareStructure(0, "PAIR", 1, "main.st", nullptr, nullptr);
        symbols.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "WORD", "a",
                              pair, 0);
        symbols.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "BOOL", "f",
                              pair, 0);
        symbols.AddSimpleType(false, skStructMember, 1, "main.st", nullptr, nullptr, nullptr, "BOOL", "g",
                              pair, 0);
        std::int32_t range[] = {1, 3};
        symbols.AddArray(false, skStructMember, 1, "main.st", nullptr, nullptr, range, 1, nullptr, "INT",
                         "arr", pair, 0);
        symbols.EndDefineMembers(pair);
        symbols.AddSimpleType(true, skInstance, 1, "main.st", nullptr, nullptr, nullptr, "PAIR", "ST", 0, 0);
        symbols.DefineAlias(0, "FAST", 1, "main.st", nullptr, "SPEED", "INT");
        symbols.DefineAlias(0, "LOOPA", 1, "main.st", nullptr, "LOOPB", "");
        symbols.DefineAlias(0, "LOOPB", 1, "main.st", nullptr, "LOOPA", "");
    }
    KvSymbolTables symbols;
};

// The compile results, filled for the project kind of the input.
struct Session {
    Session() { NewCompileResults(); }
    ~Session() { FreeCompileResults(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
};

bool g_iec = false;

void CheckAnalysis(const KvSymbolAnalyser& a) {
    KORVEL_FUZZ_CHECK(a.IsValid() == (a.m_Error == 0));
    if (!a.IsValid()) {
        KORVEL_FUZZ_CHECK(!KvSymbolAnalyser::GetErrorText(a.m_Error).empty());
        KORVEL_FUZZ_CHECK(a.GetElementCount() == 1);
    }
    KORVEL_FUZZ_CHECK(a.m_nBit >= 0 && a.m_nBit <= 7);
    KORVEL_FUZZ_CHECK(a.m_Bounds[2 * KvSymbolAnalyser::kMaxDims] >= 0 &&
                      a.m_Bounds[2 * KvSymbolAnalyser::kMaxDims] <= KvSymbolAnalyser::kMaxDims);
}

// The rows as a list shows them: every visible row maps to a row, and every row names itself.
void WalkRows(const KvSymbolWatcher& w) {
    const int visible = w.VisibleRowToItem(-1);
    KORVEL_FUZZ_CHECK(visible >= 1);
    for (int v = 0; v < visible && w.GetRowCount() > 0; ++v) {
        int element = -1;
        const int row = w.VisibleRowToItem(v, &element);
        KORVEL_FUZZ_CHECK(row >= 0 && row < w.GetRowCount());
        std::string name;
        w.GetItemName(row, element, name);
        KORVEL_FUZZ_CHECK(name.find(' ') == std::string::npos || name == w.GetExpression());
    }
    KORVEL_FUZZ_CHECK(w.VisibleRowToItem(visible) == -1);
}

} // namespace

KORVEL_FUZZ_TARGET {
    korvel_fuzz::Input in(data, size);
    const std::uint8_t choice = in.Byte();
    const char* rest = reinterpret_cast<const char*>(in.Rest());
    const std::string text(rest, strnlen(rest, std::min<std::size_t>(in.RestSize(), 600)));
    static Environment env;
    // The replay runs every target in one process, so there the compile results live for one input.
#ifdef KORVEL_FUZZ_REPLAY
    Session session;
#else
    static Session session;
#endif

    g_iec = choice & 1;
    g_host.iec = g_iec;
    SetLookupHost(&g_host);
    KvLookupTable* table = GetTheLookupTable();
    table->Init(16, 16);
    Populate(*table, g_iec);
    SetSymbolTables(&env.symbols);
    KvDataViewsHost::IsIecProject = [] { return g_iec; };
    KvDataViewsHost::GetCurrentPlc = [] { return static_cast<TPlcClass*>(nullptr); };
    const int cpu = (choice >> 1) & 7;

    const KvSymbolAnalyser a(text.c_str());
    CheckAnalysis(a);
    a.CheckAreaSize(cpu, a.GetElementCount());
    KORVEL_FUZZ_CHECK(a.IsValid() || a.GetRegisterAddress(cpu) == -1);

    KvSymbolWatcher w(text.c_str());
    CheckAnalysis(w);
    // The watcher analyses the trimmed expression: the same result as the analyser's.
    KORVEL_FUZZ_CHECK(w.IsValid() <= a.IsValid());
    if (w.IsValid())
        KORVEL_FUZZ_CHECK(w.m_Address == a.m_Address && w.GetTypeId() == a.GetTypeId() &&
                          w.m_Area == a.m_Area);
    const int count = choice >> 4;
    if (count >= 2)
        w.BuildArrayRows(count);
    const int bytes = w.GetDataSize();
    KORVEL_FUZZ_CHECK(bytes >= 0 && bytes <= KvSymbolWatcher::kMaxDataSize);
    for (int i = 0; i < w.GetRowCount(); ++i)
        KORVEL_FUZZ_CHECK(w.GetRow(i).Parent < i);
    WalkRows(w);
    // Everything expanded, and formatted over a buffer of zeros.
    for (int v = 0; v < w.VisibleRowToItem(-1) && v < 512; ++v)
        w.ToggleExpand(v);
    WalkRows(w);
    std::vector<std::uint8_t> zeros(KvSymbolWatcher::kMaxDataSize, 0);
    char line[256];
    for (int v = 0; v < w.VisibleRowToItem(-1) && v < 64; ++v) {
        int element = -1;
        const int row = w.VisibleRowToItem(v, &element);
        const int n = w.FormatItemValue(line, sizeof line, zeros.data(), row, element);
        KORVEL_FUZZ_CHECK(n >= 0 && n < int(sizeof line));
    }

    // A re-analysis keeps the rows; the formats come back.
    const int rows = w.GetRowCount();
    const bool valid = w.IsValid();
    w.SaveRowFormats();
    const bool again = w.Reanalyse();
    KORVEL_FUZZ_CHECK(again == w.IsValid() && again == valid);
    if (count < 2)
        KORVEL_FUZZ_CHECK(w.GetRowCount() == rows);
    w.RestoreRowFormats();
    WalkRows(w);
    const KvSymbolWatcher copy(w);
    KORVEL_FUZZ_CHECK(copy.GetRowCount() == w.GetRowCount());

    KvDataViewsHost::IsIecProject = nullptr;
    KvDataViewsHost::GetCurrentPlc = nullptr;
    SetSymbolTables(nullptr);
    SetLookupHost(nullptr);
    return 0;
}
