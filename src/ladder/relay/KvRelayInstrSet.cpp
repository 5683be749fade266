/*
 * Keeps the basic and the extended instruction table, fills them from a text file and lets box
 * directives add or replace rows later. LoadRelayTables parses into fresh tables and swaps them in
 * only when both are complete; the accessors hand out whatever is installed, which is null before
 * a load and after FreeRelayTables. DefineBox parses a directive, picks the element kind with the
 * help of the compiler's symbols and passes the result to DefineRow. Row texts are held in the
 * cell code page, so file and directive names must be in that form before they are compared.
 */
#include "KvRelayInstrSet.h"

#include "compiler/CompileResults.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvCellCodePage.h"
#include "kvutils/KvExpression.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvSkipBlanks.h"
#include "platform/win/AsciiText.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <sstream>

namespace {

constexpr int kMsgReplaceObject = 10300;
constexpr const char* kTablesFile = "RelayInstrSets.txt";

std::unique_ptr<KvRelayInstrSet> g_Basic;
std::unique_ptr<KvRelayInstrSet> g_Extended;

bool IsBlankOrTab(char c) { return c == ' ' || c == '\t'; }

// Copies at most limit bytes; strnlen stops there, so a longer text is cut and a null pointer
// gives an empty string.
std::string Bounded(const char* text, std::size_t limit) {
    if (text == nullptr)
        return {};
    return std::string(text, strnlen(text, limit));
}

} // namespace

// Leaves Index alone, because the position belongs to the table, and marks the row as owned;
// AppendBuiltIn is the path that yields rows not owned.
void RelayStr::Set(const char* mnemonic, DWORD mask, int group, short inputs, short outputs, int kind, WORD flags,
                   const char* drawText) {
    Mnemonic = Bounded(mnemonic, KvRelayInstrSet::kMaxMnemonic);
    OperandMask = mask;
    Group = group;
    Inputs = inputs;
    Outputs = outputs;
    Kind = kind;
    Flags = flags;
    HasDrawText = drawText != nullptr;
    DrawText = Bounded(drawText, 255);
    Owned = true;
}

void RelayStr::Clear() {
    Mnemonic.clear();
    DrawText.clear();
    HasDrawText = false;
    Owned = false;
}

RelayStr* KvRelayInstrSet::RowAt(int index) const {
    if (index < 0 || index >= GetCount())
        return nullptr;
    return m_Rows[static_cast<std::size_t>(index)].get();
}

// A linear search, so among several rows with the same mnemonic the lowest index wins; the other
// forms are reached through NextRow. Comparing the first character is just a quick filter before
// the full comparison.
int KvRelayInstrSet::IndexOf(const char* mnemonic) const {
    if (mnemonic == nullptr || *mnemonic == '\0')
        return -1;
    for (int i = 0; i < GetCount(); ++i) {
        const std::string& m = m_Rows[static_cast<std::size_t>(i)]->Mnemonic;
        if (!m.empty() && m[0] == mnemonic[0] && m == mnemonic)
            return i;
    }
    return -1;
}

// Returns a blank row whose Index is already its position, or null when the table cannot grow.
// m_Capacity is counted apart from the vector's own capacity: a table filled with exactly 120 rows
// goes to 170 when row 121 is added.
RelayStr* KvRelayInstrSet::Append() {
    if (GetCount() == m_Capacity) {
        // The table grows by a step at a time, as the capacity figures show.
        try {
            m_Rows.reserve(static_cast<std::size_t>(m_Capacity + kGrowStep));
        } catch (const std::bad_alloc&) {
            return nullptr;
        }
        m_Capacity += kGrowStep;
    }
    auto row = std::make_unique<RelayStr>();
    row->Index = GetCount();
    m_Rows.push_back(std::move(row));
    return m_Rows.back().get();
}

void KvRelayInstrSet::Reserve(int capacity) {
    if (capacity <= m_Capacity)
        return;
    m_Rows.reserve(static_cast<std::size_t>(capacity));
    m_Capacity = capacity;
}

bool KvRelayInstrSet::AppendBuiltIn(const RelayStr& source) {
    RelayStr* row = Append();
    if (row == nullptr)
        return false;
    // The copy below overwrites Index with the source's value, which is -1 for a freshly parsed
    // row, so the position is saved first and put back. NextRow depends on it.
    const int index = row->Index;
    *row = source;
    row->Owned = false;
    row->Index = index;
    return true;
}

RelayStr* KvRelayInstrSet::DefineRow(const char* mnemonic, DWORD mask, int group, short inputs, short outputs,
                                     int kind, WORD flags, const char* drawText) {
    // Only the first row with this mnemonic is considered for replacement; further rows of the
    // same name stay as they are.
    RelayStr* row = Find(mnemonic);
    if (row != nullptr) {
        // What the question shows decides: a definition that would show the same asks nothing.
        const bool sameText = row->HasDrawText && drawText != nullptr && row->DrawText == drawText;
        if (row->Inputs == inputs && row->Outputs == outputs && row->Kind == kind && sameText)
            return row;
        const std::string format = GetMsgStr(kMsgReplaceObject);
        const std::string name = CellTextToUtf8(row->Mnemonic);
        const std::string oldText = CellTextToUtf8(row->DrawText);
        const std::string newText = CellTextToUtf8(drawText ? drawText : "");
        // The first call only measures, the second writes. The format from the message table must
        // take its arguments in this order: name, old inputs, old outputs, old text, new inputs,
        // new outputs, new text.
        const int n = std::snprintf(nullptr, 0, format.c_str(), name.c_str(), int(row->Inputs), int(row->Outputs),
                                    oldText.c_str(), int(inputs), int(outputs), newText.c_str());
        std::string question(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
        if (n > 0)
            std::snprintf(question.data(), question.size() + 1, format.c_str(), name.c_str(), int(row->Inputs),
                          int(row->Outputs), oldText.c_str(), int(inputs), int(outputs), newText.c_str());
        // No and Cancel both leave the row untouched and return null.
        if (ShowMessageBoxStr(0, question, MB_YESNOCANCEL | MB_ICONQUESTION) != IDYES)
            return nullptr;
        const int index = row->Index;
        // The row is rewritten in place so that pointers to it and its index stay valid. Clear
        // runs before Set copies, so mnemonic and drawText must not point into this row's own
        // strings.
        row->Clear();
        row->Set(mnemonic, mask, group, inputs, outputs, kind, flags, drawText);
        row->Index = index;
        return row;
    }
    row = Append();
    if (row == nullptr)
        return nullptr;
    row->Set(mnemonic, mask, group, inputs, outputs, kind, flags, drawText);
    return row;
}

// Reads strictly from left to right and writes the output parameters only on success. For example
// "mix,2,1,'A B Q '" gives the name MIX, 2 inputs, 1 output and six pin characters, which matches
// 2 * 2 + 2 * 1.
int ParseBoxDirective(const char* text, std::string& name, int& inputs, int& outputs, std::string& pins) {
    const char* p = SkipBlanks(text);
    const char* nameStart = p;
    while (*p != '\0' && *p != ',' && !IsBlankOrTab(*p))
        ++p;
    const std::string word(nameStart, static_cast<std::size_t>(p - nameStart));
    // A row without a name could never be found again.
    if (word.empty())
        return 3;
    int counts[2] = {0, 0};
    for (int& count : counts) {
        p = SkipBlanks(p);
        if (*p != ',')
            return 3;
        ++p;
        int length = 0;
        DWORD value = 0;
        // The evaluator reports how many characters it used, which is how p finds the next comma;
        // a length of zero counts as no expression.
        if (EvaluateIntExpression(p, &length, &value) != 0 || length <= 0)
            return 1;
        count = static_cast<short>(value & 0xFFFF);
        p += length;
    }
    p = SkipBlanks(p);
    if (*p != ',')
        return 3;
    p = SkipBlanks(p + 1);
    if (*p != '\'')
        return 4;
    const char* pinStart = ++p;
    while (*p != '\0' && *p != '\'')
        ++p;
    if (*p != '\'')
        return 4;
    // The pin text is converted before it is measured, since a character may take several bytes in
    // UTF-8 while the check below counts cells.
    const std::string pinText = Utf8ToCellText(std::string_view(pinStart, static_cast<std::size_t>(p - pinStart)));
    if (static_cast<long>(pinText.size()) != 2L * counts[0] + 2L * counts[1])
        return 5;
    p = SkipBlanks(p + 1);
    if (*p != '\0' && *p != ';')
        return 6;
    name = Utf8ToCellText(platform::UpperAscii(word));
    inputs = counts[0];
    outputs = counts[1];
    pins = pinText;
    return 0;
}

// Gives back parse errors only: when the user refuses to replace an existing row, the result is
// still 0.
int KvRelayInstrSet::DefineBox(const char* text) {
    std::string name;
    std::string pins;
    int inputs = 0;
    int outputs = 0;
    const int error = ParseBoxDirective(text, name, inputs, outputs, pins);
    if (error != 0)
        return error;
    // The output count sets the default: one output makes a stack box, any other number a pin box.
    // A macro of the same name overrides this, and a plain symbol whose definition starts with L
    // or l keeps the kind but adds RLF_CALL. Without a lookup table the default stands.
    int kind = outputs == 1 ? RLK_STACK_BOX : RLK_PIN_BOX;
    WORD flags = RLF_BOX;
    if (KvLookupTable* symbols = GetTheLookupTable()) {
        if (const SymbolName* symbol = symbols->FindName(name.c_str(), 0, true)) {
            const char* definition = symbol->GetDefinition();
            if (symbol->GetKind() == SYMKIND_MACRO)
                kind = RLK_MACRO_BOX;
            else if (symbol->GetKind() == SYMKIND_PLAIN && definition && platform::ToUpperAscii(*definition) == 'L')
                flags |= RLF_CALL;
        }
    }
    DefineRow(name.c_str(), 0, 6, static_cast<short>(inputs), static_cast<short>(outputs), kind, flags, pins.c_str());
    return 0;
}

// The tables file: "[basic] n" and "[extended] n" sections, one row per line in row order.
namespace {

// A lone "-" means no drawing text, while a pair of quotes with nothing between them means an
// empty one.
bool ParseDrawText(const std::string& field, RelayStr& row) {
    if (field == "-") {
        row.HasDrawText = false;
        row.DrawText.clear();
        return true;
    }
    if (field.size() < 2 || field.front() != '"' || field.back() != '"')
        return false;
    std::string text;
    for (std::size_t i = 1; i + 1 < field.size(); ++i) {
        // A \x escape takes two hex digits and yields one byte, so \xC4 becomes 0xC4. The index
        // moves on by three here and by one more in the loop header. Other backslashes are copied
        // as they stand.
        if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] == 'x') {
            text.push_back(static_cast<char>(std::stoi(field.substr(i + 2, 2), nullptr, 16)));
            i += 3;
        } else {
            text.push_back(field[i]);
        }
    }
    row.DrawText = text;
    row.HasDrawText = true;
    return true;
}

// Fields stand in the order mnemonic, mask, group, inputs, outputs, kind, flags, drawing text.
// Mask and flags are hexadecimal, so flags 0010 means 16; the numbers between them are decimal.
bool ParseRowLine(const std::string& line, RelayStr& row) {
    std::istringstream in(line);
    std::string mask, flags;
    int inputs = 0, outputs = 0;
    if (!(in >> row.Mnemonic >> mask >> row.Group >> inputs >> outputs >> row.Kind >> flags))
        return false;
    std::string rest;
    // The drawing text may contain blanks, so it is taken as the rest of the line and not as
    // another field.
    std::getline(in, rest);
    const std::size_t first = rest.find_first_not_of(' ');
    if (first == std::string::npos)
        return false;
    rest = rest.substr(first);
    try {
        row.OperandMask = static_cast<DWORD>(std::stoul(mask, nullptr, 16));
        row.Flags = static_cast<WORD>(std::stoul(flags, nullptr, 16));
    } catch (const std::exception&) {
        return false;
    }
    row.Inputs = static_cast<short>(inputs);
    row.Outputs = static_cast<short>(outputs);
    return ParseDrawText(rest, row);
}

} // namespace

bool LoadRelayTables(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path + ": cannot be read";
        return false;
    }
    // Everything is built in these local tables, so an early return drops the partial result and
    // leaves the installed tables alone.
    std::unique_ptr<KvRelayInstrSet> tables[2];
    int expected[2] = {0, 0};
    int current = -1;
    std::string line;
    int lineNumber = 0;
    auto fail = [&](const std::string& why) {
        error = path + ":" + std::to_string(lineNumber) + ": " + why;
        return false;
    };
    while (std::getline(file, line)) {
        ++lineNumber;
        // The file is opened in binary mode, so the CR of a CR LF line end is still there and
        // would spoil the closing quote test.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (line[0] == '[') {
            const bool basic = line.rfind("[basic]", 0) == 0;
            const bool extended = line.rfind("[extended]", 0) == 0;
            if (!basic && !extended)
                return fail("unknown section");
            current = basic ? 0 : 1;
            if (tables[current])
                return fail("section given twice");
            try {
                // The number follows the bracket: "[basic] 120" announces 120 rows. Sections may
                // come in either order.
                expected[current] = std::stoi(line.substr(line.find(']') + 1));
            } catch (const std::exception&) {
                return fail("row count missing");
            }
            tables[current] = std::make_unique<KvRelayInstrSet>(static_cast<BYTE>(current));
            continue;
        }
        RelayStr row;
        if (current < 0 || !ParseRowLine(line, row))
            return fail("not a row");
        // The first fill takes exactly the rows given, so the first added row grows the table.
        KvRelayInstrSet& set = *tables[current];
        // Surplus rows are caught here with their line number; missing rows or a missing section
        // show only after the last line.
        if (set.GetCount() >= expected[current])
            return fail("more rows than the section says");
        if (set.GetCapacity() == 0)
            set.Reserve(expected[current]);
        set.AppendBuiltIn(row);
    }
    for (int i = 0; i < 2; ++i) {
        if (!tables[i] || tables[i]->GetCount() != expected[i]) {
            lineNumber = 0;
            return fail(i == 0 ? "basic table incomplete" : "extended table incomplete");
        }
    }
    // Installing the new tables destroys the old ones with their rows, including those made by box
    // directives, so row pointers taken before a reload must not be used afterwards.
    g_Basic = std::move(tables[0]);
    g_Extended = std::move(tables[1]);
    return true;
}

bool AttachRelaySymbols(std::string& error) {
    std::string system;
    GetSystemFolderPath(system);
    // The folder path and the file name are joined as they are, so the path has to end with its
    // separator.
    return LoadRelayTables(system + kTablesFile, error);
}

void FreeRelayTables() {
    g_Basic.reset();
    g_Extended.reset();
}

KvRelayInstrSet* RelayInstrSetBasic() { return g_Basic.get(); }
KvRelayInstrSet* RelayInstrSetExtended() { return g_Extended.get(); }

KvRelayInstrSet* RelayInstrSetForCpuType(int cpuType) {
    // Types 6 and 7 select the extended table and every other value the basic one; the result is
    // null while no tables are loaded.
    return cpuType == 6 || cpuType == 7 ? RelayInstrSetExtended() : RelayInstrSetBasic();
}
