/*
 * Turns a watch expression into a flat table of rows for display: one row for a scalar or
 * elementary array, or a header with member rows for a structure. The constructor and Reanalyse
 * run the inherited analysis first and then BuildRows, which walks the structure's layout through
 * callbacks and finally lets BuildArrayRows spread arrays over elements. Rows refer to each other
 * by index (Parent, LastChild) and to their texts by offset into m_Names, so rows and name pool
 * must be rebuilt or copied together. The display methods translate between visible lines, rows
 * and element numbers using the expansion flags. SaveRowFormats and RestoreRowFormats carry
 * expansion and number formats over a rebuild.
 */
#include "KvSymbolWatcher.h"

#include "compiler/CompileResults.h"
#include "symbmngr/EKvSymbolTable.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/lookup/ElementaryTypes.h"
#include "compiler/lookup/KvLookupTable.h"
#include "KvSymbolMngrLookup.h"
#include "symbmngr/KvSymbolTables.h"
#include "compiler/lookup/StructDescr.h"
#include "symbmngr/SymbMngrResults.h"
#include "plccomm/TCommContext.h"
#include "plccomm/TPlcClass.h"
#include "platform/win/AsciiText.h"
#include "platform/win/KvByteOrder.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

using kvdataviews::FindInCurrentTable;
using kvdataviews::SymbolRecordAt;
using Row = KvWatcherStructProperties;

// Attribute bits of a symbol; the class bits only for the watch's own structure row.
std::uint16_t AttributesOf(const KvSymbolRecord& r, bool withClass) {
    // Retentive is independent of the other bits: a retentive symbol that is neither constant,
    // input nor output gets both ATTR_RETENTIVE and ATTR_LOCAL.
    std::uint16_t a = 0;
    if (r.HasFlag(VF_RETENTIVE))
        a |= Row::ATTR_RETENTIVE;
    if (r.HasFlag(VF_INPUT))
        a |= Row::ATTR_INPUT;
    if (r.HasFlag(VF_OUTPUT))
        a |= Row::ATTR_OUTPUT;
    if (r.HasFlag(VF_CONST))
        a |= Row::ATTR_CONSTANT;
    if (!r.HasFlag(VF_CONST) && !r.HasFlag(VF_INPUT) && !r.HasFlag(VF_OUTPUT))
        a |= Row::ATTR_LOCAL;
    if (withClass) {
        // Indexed by m_nKind, with slot 0 unused; the class goes into the bits from 8 up. Kind 1
        // gives class 3, so 0x300 is added to the attribute bits below. Kinds outside 1 to 4 add
        // nothing.
        static const std::uint16_t classes[5] = {0, 3, 1, 2, 4};
        if (r.m_nKind >= 1 && r.m_nKind <= 4)
            a = std::uint16_t(a | (classes[r.m_nKind] << 8));
    }
    return a;
}

// The record an enumeration type name stands for; 0 for an elementary type or on failure.
std::int32_t DefiningTypeOf(const KvSymbolTables* sm, const char* typeName) {
    if (!sm || !typeName || !*typeName || KvSymbolTables::GetElementaryTypeId(typeName) != 0)
        return 0;
    // A positive result is the record index; zero and negative failure codes both become 0, so
    // callers need a single test.
    const HRESULT t = sm->ResolveTypeName(typeName);
    return t > 0 ? std::int32_t(t) : 0;
}

// " [low..high,low..high]" of up to four dimensions.
std::string BoundsText(const std::int32_t* bounds, int from, int dims) {
    // Bounds lie in pairs, low then high, and the first `from` dimensions are left out because the
    // expression already subscripts them. With bounds 0,3,1,8, from 1 and dims 2 the text is "
    // [1..8]".
    std::string s = " [";
    for (int i = from; i < dims; ++i) {
        if (i > from)
            s += ",";
        s += std::to_string(bounds[2 * i]) + ".." + std::to_string(bounds[2 * i + 1]);
    }
    return s + "]";
}

// Recognises the suffix that BoundsText writes: a blank before the bracket, a ".." after it and a
// closing "]" at the very end. "speed [0..9]" passes, while an element name such as "speed[3]"
// does not.
bool HasBoundsText(const char* name) {
    const char* open = std::strstr(name, " [");
    const size_t n = std::strlen(name);
    return open && n > 0 && name[n - 1] == ']' && std::strstr(open, "..");
}

// Cuts at the last " [", so "speed [0..9]" becomes "speed"; a name without a bounds suffix comes
// back unchanged.
std::string WithoutBounds(const char* name) {
    std::string s = name;
    if (HasBoundsText(name))
        s.erase(s.rfind(" ["));
    return s;
}

// An array of elementary values is a single row with Count above 1; its elements have no rows of
// their own. Structure arrays are told apart by IsStructHeader instead.
bool IsArrayRow(const Row& r) {
    return r.GetDeclaredType() >= 1 && r.GetDeclaredType() <= 21 && r.Count > 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------------

std::uint16_t KvWatcherStructStrings::AddText(const char* text) {
    // Offsets are 16-bit, so a text that would pass 0xFFFE is not stored and 0 is returned. Reset
    // has put a terminator at offset 0, which makes such a row read as an empty name. The loop
    // runs to i == n to store the terminator too: after Reset, "ab" fills offsets 1 to 3 and 1 is
    // returned.
    const int at = GetCount();
    const size_t n = std::strlen(text);
    if (at + n + 1 > 0xFFFE)
        return 0;
    for (size_t i = 0; i <= n; ++i) {
        char c = text[i];
        Add(c);
    }
    return std::uint16_t(at);
}

// Returns a pointer into the pool's own buffer, not a copy. An offset past the end reads as an
// empty string.
const char* KvWatcherStructStrings::TextAt(std::uint16_t offset) const {
    return offset < GetCount() ? GetData() + offset : "";
}

// Copies byte by byte from offset 0, terminators included, so that every offset held by rows of
// the other pool means the same text here.
void KvWatcherStructStrings::Assign(const KvWatcherStructStrings& other) {
    RemoveAll();
    SetSize(512, 512);
    for (int i = 0; i < other.GetCount(); ++i) {
        char c = other.GetData()[i];
        Add(c);
    }
}

// Must run before the first AddText of a build: the single terminator at offset 0 is the empty
// text AddText falls back on when the pool is full.
void KvWatcherStructStrings::Reset() {
    RemoveAll();
    SetSize(512, 512);
    char c = 0;
    Add(c);
}

KvSymbolMngrStructInfo::KvSymbolMngrStructInfo(int structId, int level)
    : m_nLevel(level), m_nStructId(structId) {
    // Loads the members' record indexes and names side by side. An unknown structure id leaves
    // both lists empty, and FindMember then finds nothing.
    const KvSymbolTables* sm = GetSymbolTables();
    const KvSymbolRecord* r = SymbolRecordAt(sm, structId);
    if (!r)
        return;
    try {
        const KvSymbolTable* members = sm->GetSymbolTable(r->m_nMemberTableIndex);
        for (int i = 0; members && i < members->GetCount(); ++i) {
            // A member without a readable record still gets an entry with an empty name, which
            // keeps the two lists in step.
            const int id = members->GetEntry(i);
            const KvSymbolRecord* m = SymbolRecordAt(sm, id);
            m_MemberIds.push_back(id);
            m_MemberNames.push_back(m && m->GetName() ? m->GetName() : "");
        }
    } catch (const EKvSymbolTable&) {
        // A failure halfway drops the part already read, so the object holds either the whole
        // member list or none of it.
        m_MemberIds.clear();
        m_MemberNames.clear();
    }
}

int KvSymbolMngrStructInfo::FindMember(const char* name) {
    // The search starts after the last hit and wraps round, because a walk asks for members in
    // about declaration order and then hits at the first try. With 4 members and a last hit at
    // index 2, the order is 3, 0, 1, 2. Names compare without regard to case. With no members the
    // loop is not entered, so there is no division by zero. The -1 for "not found" is rejected by
    // SymbolRecordAt.
    const int n = GetMemberCount();
    for (int k = 0; k < n; ++k) {
        const int i = (m_nNext + k) % n;
        if (::strcasecmp(m_MemberNames[size_t(i)].c_str(), name) == 0) {
            m_nNext = i + 1;
            return m_MemberIds[size_t(i)];
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------------------------------

KvSymbolWatcher::KvSymbolWatcher(const char* expression) : m_Expression(platform::TrimBlanks(expression ? expression : "")) {
    std::fill(std::begin(m_OpenRows), std::end(m_OpenRows), std::int16_t(-1));
    // The analysis has to come first, since BuildRows makes no rows for an expression that is not
    // valid.
    Analyse(m_Expression.c_str());
    m_Flags |= SWO_TYPE_PREFIX | SWO_EXPAND_MARKERS | SWO_TREE_LINES;
    BuildRows();
}

// Copies the finished rows without a new analysis. The name pool is copied whole because the rows
// hold offsets into it. The open-row stack is used during a build, so it starts empty here, and
// formats kept by SaveRowFormats are not taken over.
KvSymbolWatcher::KvSymbolWatcher(const KvSymbolWatcher& other)
    : KvSymbolAnalyser(other), m_Expression(other.m_Expression), m_nVisibleRows(other.m_nVisibleRows),
      m_nElementCount(other.m_nElementCount), m_WatchFormat(other.m_WatchFormat) {
    std::fill(std::begin(m_OpenRows), std::end(m_OpenRows), std::int16_t(-1));
    SetShowAnalysisError(false);
    for (int i = 0; i < other.m_Rows.GetCount(); ++i) {
        Row r = other.GetRow(i);
        m_Rows.Add(r);
    }
    m_Names.Assign(other.m_Names);
}

KvSymbolWatcher::~KvSymbolWatcher() = default;

bool KvSymbolWatcher::Reanalyse() {
    // The rebuild throws away all rows with their expansion and formats; a caller that wants them
    // back calls SaveRowFormats before and RestoreRowFormats after. Validity is read after
    // BuildRows because GetWatchTypeInfo can still make the watch invalid.
    Analyse(m_Expression.c_str());
    BuildRows();
    return IsValid();
}

int KvSymbolWatcher::AddRow(const char* name, int kind, int level, int parent) {
    // Appends a row without data and with Count 1; callers fill in the rest through the returned
    // index. Taking the Row reference after the call matters, as adding can move the table.
    Row r{};
    r.Name = m_Names.AddText(name);
    r.DataOffset = Row::kNoData;
    r.Count = 1;
    r.SetLevel(level);
    r.SetDeclaredType(kind);
    r.SetDisplayType(kind);
    r.TypeName = Row::kNoTypeName;
    r.Parent = std::int16_t(parent);
    r.LastChild = -1;
    const int index = m_Rows.Add(r);
    // Each new child overwrites LastChild, so when the header is closed it names the final one.
    // Kinds from KIND_STRUCT_END up are not linked, which keeps the last-child mark on a row that
    // is displayed.
    if (parent >= 0 && kind < Row::KIND_STRUCT_END)
        m_Rows[parent].LastChild = std::int16_t(index);
    return index;
}

const char* KvSymbolWatcher::GetRowTypeName(int row) const {
    const Row& r = GetRow(row);
    // A row's own type name wins. Without one the name follows the display type, so it changes
    // when the user picks another format.
    if (r.TypeName != Row::kNoTypeName)
        return m_Names.TextAt(r.TypeName);
    const char* name =
        r.IsAsmType() ? GetWidthKeyword(r.GetDisplayType()) : GetTypeNameOfId(true, r.GetDisplayType());
    return name ? name : "?";
}

void KvSymbolWatcher::BuildRows() {
    m_Rows.RemoveAll();
    m_Rows.SetSize(64, 64);
    m_Names.Reset();
    // An invalid expression leaves no rows at all but still counts as one visible line, which
    // VisibleRowToItem matches.
    m_nVisibleRows = 1;
    m_nElementCount = 1;
    std::fill(std::begin(m_OpenRows), std::end(m_OpenRows), std::int16_t(-1));
    m_nOpenTop = 0;
    if (!IsValid())
        return;
    // Held for the length of the build only: the callbacks and BuildArrayRows below use it, and it
    // is cleared at the end.
    m_pSymbolMngr = GetSymbolTables();

    KvLookupTable* table = GetTheLookupTable();
    if (IsStructured() && table && GetStructType()) {
        // The watch itself is row 0 at level 0 without a parent, and its members start at level 1.
        // Parent walks elsewhere rely on row 0 being the root.
        const int header = AddRow(m_Expression.c_str(), Row::KIND_STRUCT, 0, -1);
        m_OpenRows[m_nOpenTop++] = std::int16_t(header);
        StructDescr walker(*table, GetStructType());
        m_nCurrentLevel = 1;
        m_bStopFlag = false;
        m_nSkippedDepth = 0;
        m_StructInfos.DeleteAll();
        // The member list of the outer type goes in at level 1, the level of the rows it
        // describes. If the symbol manager does not know the type, nothing is pushed and the rows
        // are built from the layout alone.
        PushStructInfo(GetStructType()->GetName());
        walker.SetCallback(&KvSymbolWatcher::OnStructItemThunk, this);
        m_pStructDescr = &walker;
        // A walk ends at the structure's end; an error class ends it too (a damaged type).
        for (int guard = 0; guard < 0x10000; ++guard) {
            // Each step may call OnStructItem, which adds the rows. The guard ends the loop after
            // 65536 steps whatever the walker returns.
            const int c = walker.Advance();
            if (!IsElementaryClass(c))
                break;
        }
        // The walker is a local object, so the pointer to it is cleared before it goes out of
        // scope.
        m_pStructDescr = nullptr;
        m_StructInfos.DeleteAll();
        // The outer header is not closed by an event the way nested ones are, so its last member
        // is found here by searching back for a level 1 row that is no end row.
        for (int i = m_Rows.GetCount() - 1; i > 0; --i) {
            Row& r = m_Rows[i];
            if (r.GetLevel() == 1 && !r.IsEndRow()) {
                r.SetLastChild(true);
                break;
            }
        }
    }
    // Runs for every kind of valid watch: it creates the single row of an unstructured one and
    // spreads an array of structures over its elements.
    BuildArrayRows(-1);
    m_pSymbolMngr = nullptr;
}

void KvSymbolWatcher::OnStructItemThunk(int event, StructDescr* walker, void* self) {
    static_cast<KvSymbolWatcher*>(self)->OnStructItem(event, walker);
}

void KvSymbolWatcher::PushStructInfo(const char* typeName) {
    // A type the symbol manager does not know pushes nothing. The level stored with the info is
    // what EV_NESTED_END later compares to decide whether the top info belongs to the structure
    // being closed. The list takes over the new object and frees it with DeleteAt or DeleteAll.
    const int id = FindInCurrentTable(m_pSymbolMngr, typeName);
    if (id <= 0)
        return;
    m_StructInfos.Add(new KvSymbolMngrStructInfo(id, m_nCurrentLevel));
}

void KvSymbolWatcher::OnStructItem(int event, StructDescr* walker) {
    // Row links are 16-bit: a type with more rows than they address is shown up to there.
    if (m_Rows.GetCount() >= kMaxRows - 2)
        return;
    // A structure nested deeper than the row stack holds is left out whole, up to its own end.
    if (m_nSkippedDepth > 0 ||
        (event == StructDescr::EV_NESTED_BEGIN && m_nOpenTop >= kOpenRowStackSize - 2)) {
        // Begins and ends are counted so that skipping stops at the end matching the first skipped
        // begin, and that end is swallowed too. The stack limit keeps two slots free because an
        // array of structures opens two rows: its header and its current element.
        if (event == StructDescr::EV_NESTED_BEGIN)
            ++m_nSkippedDepth;
        else if (event == StructDescr::EV_NESTED_END)
            --m_nSkippedDepth;
        return;
    }
    // The row on top of the stack is the innermost open header. m_OpenRows and m_nCurrentLevel
    // move together, one level per pushed row.
    const int parent = m_nOpenTop > 0 ? m_OpenRows[m_nOpenTop - 1] : -1;

    // The member's name: the declaration text up to its first ",", trimmed.
    auto memberName = [](const char* text) {
        if (!text)
            return std::string();
        const char* comma = std::strchr(text, ',');
        return platform::TrimBlanks(comma ? std::string(text, comma) : std::string(text));
    };
    // What the symbol manager tells of the member.
    struct MemberInfo {
        int id = 0;
        std::string typeName;
        std::uint16_t attributes = 0;
        std::int32_t definingType = 0;
        std::int32_t bounds[2 * kMaxDims + 1] = {};
        bool hasBounds = false;
    };
    // Searches only the innermost structure's members. Once m_bStopFlag is set, or without any
    // member list, the result is empty (id 0, no bounds) and the row relies on what the walker
    // reports.
    auto lookUp = [&](const std::string& name) {
        MemberInfo info;
        if (m_bStopFlag || m_StructInfos.GetCount() == 0)
            return info;
        const int id = m_StructInfos[m_StructInfos.GetCount() - 1]->FindMember(name.c_str());
        const KvSymbolRecord* r = SymbolRecordAt(m_pSymbolMngr, id);
        if (!r)
            return info;
        info.id = id;
        info.typeName = r->GetTypeName() ? r->GetTypeName() : "";
        info.attributes = AttributesOf(*r, false);
        info.definingType = DefiningTypeOf(m_pSymbolMngr, info.typeName.c_str());
        // The error is put back after reading the bounds, so that trouble with one member's bounds
        // does not become the error of the whole watch. The slot after the bound pairs holds the
        // number of dimensions.
        const std::uint32_t savedError = m_Error;
        if (ReadBounds(id, true, info.bounds) && info.bounds[2 * kMaxDims] > 0)
            info.hasBounds = true;
        m_Error = savedError;
        return info;
    };
    auto closeChildren = [&](int header) {
        if (header >= 0 && m_Rows[header].LastChild >= 0)
            m_Rows[m_Rows[header].LastChild].SetLastChild(true);
    };
    // Closes the header on top of the stack and returns it.
    auto popHeader = [&] {
        // Takes back one stack slot and one level. The header's last child is marked at this point
        // because no further child can follow.
        const int header = m_OpenRows[--m_nOpenTop];
        m_OpenRows[m_nOpenTop] = -1;
        closeChildren(header);
        --m_nCurrentLevel;
        return header;
    };

    switch (event) {
    case StructDescr::EV_NESTED_BEGIN: {
        StructDescr* nested = walker->GetNested();
        const std::string name = memberName(walker->GetMemberName());
        const MemberInfo info = lookUp(name);
        const int count = walker->GetItemCount();
        // Declared bounds are preferred over the walker's count, as they give the true lower
        // limits and dimensions. Without them, a count of 3 for "m" gives "m [0..2]".
        std::string text = name;
        if (info.hasBounds)
            text += BoundsText(info.bounds, 0, info.bounds[2 * kMaxDims]);
        else if (count > 1)
            text += " [0.." + std::to_string(count - 1) + "]";
        const char* structName = nested && nested->GetStructure() ? nested->GetStructure()->GetName() : "";
        const int row = AddRow(text.c_str(), Row::KIND_STRUCT, m_nCurrentLevel, parent);
        Row& r = m_Rows[row];
        r.Count = std::uint16_t(std::clamp(count, 1, 0xFFFF));
        r.TypeName = m_Names.AddText(info.typeName.empty() ? structName : info.typeName.c_str());
        r.Attributes = info.attributes;
        r.Symbol = info.id;
        m_OpenRows[m_nOpenTop++] = std::int16_t(row);
        ++m_nCurrentLevel;
        // An array of structures gets a second row at once for element 0, one level deeper. With
        // the array header at level L, the element is at L+1 and its members at L+2. Later
        // elements come with EV_ARRAY_NEXT.
        if (count > 1) {
            char index[64];
            FormatIndexText(index, row, 0);
            const int element = AddRow(index, Row::KIND_STRUCT, m_nCurrentLevel, row);
            m_Rows[element].TypeName = m_Rows[row].TypeName;
            m_OpenRows[m_nOpenTop++] = std::int16_t(element);
            ++m_nCurrentLevel;
        }
        // An unknown nested type has no member list to push, so the top of m_StructInfos would
        // still be the outer type and could match its members by name alone. The flag therefore
        // stops symbol lookups for the rest of this build; BuildRows clears it.
        const bool known = FindInCurrentTable(m_pSymbolMngr, structName) > 0;
        if (!known && (IsIecSymbol() || m_StructInfos.GetCount() > 0))
            m_bStopFlag = true;
        if (known)
            PushStructInfo(structName);
        break;
    }
    case StructDescr::EV_NESTED_END: {
        // The bottom of the stack is the watch's own header, which stays open until BuildRows
        // ends.
        if (m_nOpenTop <= 1)
            break;
        const int header = popHeader();
        // After popHeader the level is that of the header, so the closing brace lines up with it.
        // For a structure at level L the info was pushed at L+1 and is dropped, since L+1 > L. If
        // nothing was pushed for it, the top info has a level of L or less and stays for the outer
        // structure.
        AddRow("}", Row::KIND_STRUCT_END, m_nCurrentLevel, header);
        // The info of the closed type was opened deeper (two levels for an array of structures).
        if (m_StructInfos.GetCount() > 0 &&
            m_StructInfos[m_StructInfos.GetCount() - 1]->GetLevel() > m_nCurrentLevel)
            m_StructInfos.DeleteAt(m_StructInfos.GetCount() - 1);
        break;
    }
    case StructDescr::EV_ARRAY_NEXT: {
        if (m_nOpenTop <= 1)
            break;
        // The stack top is the finished element and the slot below it is the array's header. The
        // new element replaces the finished one on the stack, so neither the depth nor
        // m_nCurrentLevel changes.
        const int previous = m_OpenRows[m_nOpenTop - 1];
        closeChildren(previous);
        // The same members come again for the next element, so the search position goes back to
        // the first.
        if (m_StructInfos.GetCount() > 0)
            m_StructInfos[m_StructInfos.GetCount() - 1]->Restart();
        const int arrayHeader = m_OpenRows[m_nOpenTop - 2];
        char index[64];
        FormatIndexText(index, arrayHeader, std::uint32_t(walker->GetElementIndex()));
        // m_nCurrentLevel is the level of the element's members, so the element row itself goes
        // one level higher.
        const int element = AddRow(index, Row::KIND_STRUCT, m_nCurrentLevel - 1, arrayHeader);
        m_Rows[element].TypeName = m_Rows[arrayHeader].TypeName;
        m_OpenRows[m_nOpenTop - 1] = std::int16_t(element);
        break;
    }
    case StructDescr::EV_ARRAY_END: {
        if (m_nOpenTop <= 1)
            break;
        // Closes the last element only. The array's header and the type's member list stay until
        // the EV_NESTED_END that follows.
        const int element = popHeader();
        AddRow("}", Row::KIND_ARRAY_END, m_nCurrentLevel, m_Rows[element].Parent);
        break;
    }
    case StructDescr::EV_ELEMENTARY_DONE: {
        const std::string name = memberName(walker->GetMemberName());
        const MemberInfo info = lookUp(name);
        const int typeId = walker->GetTypeId();
        int count = walker->GetItemCount();
        std::string text = name;
        if (info.hasBounds) {
            text += BoundsText(info.bounds, 0, info.bounds[2 * kMaxDims]);
            // Bits fill each row of the last dimension up to whole bytes.
            if (typeId == 1) {
                // Count then includes the padding bits between rows, so it can exceed the number
                // of declared elements.
                count = GetArrayDimLength(info.bounds, 0) * GetArrayDimStride(info.bounds, 0, true);
            }
        } else if (count > 1) {
            text += " [0.." + std::to_string(count - 1) + "]";
        }
        const int row = AddRow(text.c_str(), typeId, m_nCurrentLevel, parent);
        Row& r = m_Rows[row];
        // The offset comes from the outermost walker, which BuildRows keeps in m_pStructDescr,
        // rather than from the one that raised the event. It is clamped to what the 16-bit field
        // can carry.
        const int offset = m_pStructDescr ? m_pStructDescr->GetOffset() : walker->GetOffset();
        r.DataOffset = std::uint16_t(std::clamp(offset, 0, 0xFFFE));
        if (typeId == 1)
            r.SetBitNumber(std::max(0, walker->GetBitPosition()));
        r.Count = std::uint16_t(std::clamp(count, 1, 0xFFFF));
        // Elementary types get no name of their own, which lets GetRowTypeName follow the display
        // type.
        if (!info.typeName.empty() && KvSymbolTables::GetElementaryTypeId(info.typeName.c_str()) == 0)
            r.TypeName = m_Names.AddText(info.typeName.c_str());
        r.Attributes = info.attributes;
        if (info.id > 0) {
            r.Symbol = info.id;
            r.DefiningType = info.definingType;
        } else if (walker->IsWidthName()) {
            r.SetAsmType(true);
        }
        break;
    }
    default:
        break;
    }
}

void KvSymbolWatcher::GetWatchTypeInfo(Row& row) {
    const KvSymbolTables* sm = m_pSymbolMngr;
    // Fills type name, symbol, attributes and defining type for the watch as a whole;
    // BuildArrayRows passes a scratch row and copies the result. An absolute operand has no
    // symbol, so the row is left as passed in.
    if (IsAbsoluteOperand())
        return;
    if (!sm) {
        // The compiler's layout still names the structure.
        if (IsStructured() && GetStructType())
            row.TypeName = m_Names.AddText(GetStructType()->GetName());
        return;
    }
    // An alias is looked up by the text it stands for. A type prefix and blanks are stepped over
    // so that the scan starts at the first name.
    const char* text = IsAlias() ? m_AliasText.c_str() : m_Expression.c_str();
    bool asmType = false;
    ParseTypePrefix(text, asmType, true);
    while (*text == ' ' || *text == '\t')
        ++text;
    const char* end = ScanIdentifier(text);
    if (end == text)
        return;
    const std::string leading(text, end);

    const KvSymbolRecord* r = nullptr;
    int id = 0;
    if (IsStructured()) {
        const char* structName = GetStructType() ? GetStructType()->GetName() : "";
        // A watch of the variable itself takes the variable's symbol and attributes, so that its row
        // carries the symbol class; a path into it names the structure type's own record.
        const char* rest = end;
        while (*rest == ' ' || *rest == '\t')
            ++rest;
        if (*rest == 0) {
            id = FindInCurrentTable(sm, leading.c_str());
            r = SymbolRecordAt(sm, id);
            // A declaration record is no variable, so the lookup goes on to the structure type's
            // own record below.
            if (r && r->m_nKind != skDeclaration) {
                const char* typeName = r->GetTypeName();
                row.Symbol = id;
                row.TypeName = m_Names.AddText(typeName && *typeName ? typeName : structName);
                row.Attributes = AttributesOf(*r, true);
                return;
            }
        }
        id = FindInCurrentTable(sm, structName);
        r = SymbolRecordAt(sm, id);
        if (r) {
            row.Symbol = id;
            row.TypeName = m_Names.AddText(r->GetName() ? r->GetName() : structName);
            row.Attributes = AttributesOf(*r, true);
            return;
        }
        // Last resort when neither variable nor type is known to the symbol manager: the
        // compiler's type name, with Symbol left at 0.
        row.TypeName = m_Names.AddText(structName);
        return;
    }
    if (m_pVariable && IsIecSymbol()) {
        // The last name of the path, without its subscripts or bit extension. (A name of the
        // compiler's alone that stands for a member is unknown to the symbol manager: nothing to split.)
        std::string path = text;
        // For "a.b[2].3" the last part "3" starts with a digit and is a bit extension, so it is
        // cut off. The next part is "b[2]", and without its subscript the member name is "b". A
        // path with no separator left cannot name a member; the whole watch becomes invalid and
        // BuildArrayRows stops before adding rows.
        const size_t sep = path.find_last_of("~.");
        if (sep == std::string::npos) {
            SetValid(false);
            m_Error = SAE_PARSING;
            return;
        }
        std::string last = path.substr(sep + 1);
        if (!last.empty() && std::isdigit(static_cast<unsigned char>(last[0]))) {
            path.erase(sep);
            const size_t sep2 = path.find_last_of("~.");
            if (sep2 == std::string::npos) {
                SetValid(false);
                m_Error = SAE_PARSING;
                return;
            }
            last = path.substr(sep2 + 1);
        }
        last = platform::TrimBlanks(last.substr(0, last.find('[')));
        // The member is searched in the member table of the record named by m_pVariable. The level
        // passed to the helper does not matter here, as it never goes onto m_StructInfos.
        const int parentId = FindInCurrentTable(sm, m_pVariable->GetName());
        if (SymbolRecordAt(sm, parentId)) {
            KvSymbolMngrStructInfo members(parentId, 0);
            id = members.FindMember(last.c_str());
            r = SymbolRecordAt(sm, id);
        }
    } else {
        id = FindInCurrentTable(sm, leading.c_str());
        r = SymbolRecordAt(sm, id);
    }
    if (!r)
        return;
    row.Symbol = id;
    const char* typeName = r->GetTypeName();
    if (typeName && *typeName && KvSymbolTables::GetElementaryTypeId(typeName) == 0)
        row.TypeName = m_Names.AddText(typeName);
    // Class bits are left out, as they belong to the row of a structure watch only.
    row.Attributes = AttributesOf(*r, false);
    row.DefiningType = DefiningTypeOf(sm, typeName);
}

void KvSymbolWatcher::BuildArrayRows(int forcedCount) {
    // -1 is the first build from BuildRows, and 2 or more forces that many elements onto an
    // existing table. Other values change no row and only recount the visible lines.
    const bool first = forcedCount == -1;
    const bool forced = forcedCount >= 2;
    if (!IsValid() || (!first && !forced)) {
        if (IsValid())
            RecountVisibleRows();
        return;
    }
    // One dimension [0..count-1].
    auto setOneDimension = [&](int count) {
        // Replaces whatever bounds the analysis found. A count of 5 gives the pair 0,4, one
        // dimension and no subscripts given.
        std::memset(m_Bounds, 0, sizeof m_Bounds);
        m_Bounds[1] = count - 1;
        m_Bounds[2 * kMaxDims] = 1;
        m_nGivenSubscripts = 0;
    };
    const std::string forcedName = m_Expression + " [0.." + std::to_string(forcedCount - 1) + "]";
    Row info{};
    info.TypeName = Row::kNoTypeName;
    if (first) {
        bool ownInterface = false;
        if (!m_pSymbolMngr) {
            m_pSymbolMngr = GetSymbolTables();
            ownInterface = true;
        }
        GetWatchTypeInfo(info);
        // Released before the validity test, so that the early return cannot leave the pointer
        // set.
        if (ownInterface)
            m_pSymbolMngr = nullptr;
        if (!IsValid())
            return;
        if (m_Area == 'T') {
            TPlcClass* plc = DataViewsCurrentPlc();
            // The element count of a 'T' watch comes from a two-byte length read from the
            // controller, high byte first. Bytes 0x00 0x28 are 40, and with a width of 2 that
            // gives [0..19]. With no usable table entry, a failed read or a length below one
            // element, the bounds of the analysis stay.
            if (plc && plc->GetType() != -1 && !plc->GetDumbPlc() && m_Address < plc->Table.size() &&
                m_Address < plc->TableCount && plc->Table[m_Address] != 0) {
                std::uint8_t length[2] = {};
                bool read = false;
                TCommContext ctx;
                plc->AttachServer(ctx);
                // The semaphore is released only where it was obtained; the read is skipped when
                // it was not.
                if (plc->RequestSemaphore(ctx, 5000) == 0) {
                    read = plc->getData('T', plc->Table[m_Address], 2, length, ctx);
                    plc->ReleaseSemaphore(ctx);
                }
                const int bytes = KvLoadBE16(length);
                if (read && m_nWidth > 0 && bytes >= m_nWidth)
                    setOneDimension(bytes / m_nWidth);
            }
        }
        // BuildRows made row 0 before the symbol was looked up, so its type, attributes and symbol
        // are filled in now.
        if (IsStructured() && m_Rows.GetCount() > 0) {
            Row& head = m_Rows[0];
            head.TypeName = info.TypeName != Row::kNoTypeName ? info.TypeName : m_Names.AddText("?");
            head.Attributes = info.Attributes;
            head.Symbol = info.Symbol;
        }
    }

    const bool structured = IsStructured() && m_Rows.GetCount() > 0;
    // A structure that is no array and has no forced count needs nothing more: BuildRows already
    // made its rows.
    if (IsArray() || (structured && GetElementCount() == 1 && forced)) {
        std::string name;
        if (forced) {
            setOneDimension(forcedCount);
            m_nElementCount = forcedCount;
            name = forcedName;
        } else {
            m_nElementCount = GetElementCount();
            // Shows the dimensions still open: "a[1]" of an array [0..3,0..7] is named "a[1]
            // [0..7]".
            name = m_Expression + BoundsText(m_Bounds, m_nGivenSubscripts, m_Bounds[2 * kMaxDims]);
        }
        // Row counts are 16-bit, so the rows use this clamped number while m_nElementCount keeps
        // the full one.
        const int elements = std::clamp(m_nElementCount, 1, 0xFFFF);
        if (structured) {
            // A forced count on rows already spread over elements starts again from one element.
            if (!first && m_Rows[0].Count > 1 && m_Rows.GetCount() > 1) {
                const Row spread = m_Rows[0];
                // Element 0 ends at the next element's header (the spread may stop short of Count).
                int perElement = m_Rows.GetCount() - 1;
                // Rows with Parent 0 are element headers. With two members per element the second
                // header is row 4, so element 0 fills rows 1 to 3 and perElement is 3.
                for (int i = 2; i < m_Rows.GetCount(); ++i) {
                    if (m_Rows[i].Parent == 0) {
                        perElement = i - 1;
                        break;
                    }
                }
                KvWatcherStructPropertiesCollection kept;
                for (int i = 1; i <= perElement; ++i) {
                    Row r = m_Rows[i];
                    // Undoes the shift made when the array header was inserted: level, Parent and
                    // LastChild each drop by one, so the element header becomes row 0 with Parent
                    // -1 again.
                    r.SetLevel(r.GetLevel() - 1);
                    r.Parent = std::int16_t(r.Parent - 1);
                    if (r.LastChild >= 0)
                        r.LastChild = std::int16_t(r.LastChild - 1);
                    kept.Add(r);
                }
                Row& head = kept[0];
                head.Name = m_Names.AddText(m_Expression.c_str());
                head.Count = 1;
                head.TypeName = spread.TypeName;
                head.Attributes = spread.Attributes;
                head.Symbol = spread.Symbol;
                head.SetLastChild(false);
                // The names of the dropped elements go too, so that a large spread leaves room.
                KvWatcherStructStrings names;
                // Offsets differ in the fresh pool, so each kept row has its name and type name
                // added anew before the pool replaces m_Names.
                names.Reset();
                m_Rows.RemoveAll();
                m_Rows.SetSize(64, 64);
                for (int i = 0; i < kept.GetCount(); ++i) {
                    Row r = kept.GetData()[i];
                    r.Name = names.AddText(m_Names.TextAt(r.Name));
                    if (r.TypeName != Row::kNoTypeName)
                        r.TypeName = names.AddText(m_Names.TextAt(r.TypeName));
                    m_Rows.Add(r);
                }
                m_Names.Assign(names);
            }
            const int members = m_Rows.GetCount(); // element 0: its header and member rows
            // The array header starts as a copy of the structure's header, keeping its type,
            // symbol and attributes. Inserting it at 0 pushes every other row down by one, which
            // is why the loop below raises all links by one.
            Row head = m_Rows[0];
            head.Name = m_Names.AddText(name.c_str());
            head.SetLevel(0);
            head.Count = std::uint16_t(elements);
            head.Parent = -1;
            head.SetLastChild(false);
            m_Rows.InsertAt(0, head);
            // The rows of element 0 move one level down under the new header.
            for (int i = 1; i <= members; ++i) {
                Row& r = m_Rows[i];
                r.SetLevel(r.GetLevel() + 1);
                r.Parent = std::int16_t(r.Parent + 1);
                if (r.LastChild >= 0)
                    r.LastChild = std::int16_t(r.LastChild + 1);
            }
            // FormatIndexText is asked about row 0, so the new array header must be in place
            // before any element is named.
            auto elementName = [&](int e) {
                char index[64];
                FormatIndexText(index, 0, std::uint32_t(e));
                return m_Expression + index;
            };
            m_Rows[1].Parent = 0;
            m_Rows[1].Name = m_Names.AddText(elementName(0).c_str());
            // Count 1 marks an element; GetItemName takes a header with Count above 1 as an array.
            m_Rows[1].Count = 1;
            // Rows beyond what the 16-bit row links can address are left out.
            const int limit = std::min(elements, std::max(1, (kMaxRows - 1) / std::max(members, 1)));
            const int width = std::max(m_nWidth, 0);
            for (int e = 1; e < limit; ++e) {
                for (int i = 1; i <= members; ++i) {
                    // Rows 1 to `members` serve as the pattern for each further element and are
                    // not changed while copies are appended behind them.
                    Row r = m_Rows[i];
                    // Each element lies one structure width further: with width 10, a member at
                    // offset 4 is at 34 in element 3. Rows without data, such as headers, keep
                    // kNoData.
                    if (r.DataOffset != Row::kNoData)
                        r.DataOffset =
                            std::uint16_t(std::min<long>(long(r.DataOffset) + long(e) * width, 0xFFFE));
                    // An element header stays a child of row 0; the links inside the element move
                    // by e * members. With 3 rows per element, a member whose Parent is 1 points
                    // to row 7 in element 2.
                    if (i == 1) {
                        r.Name = m_Names.AddText(elementName(e).c_str());
                    } else {
                        r.Parent = std::int16_t(r.Parent + e * members);
                    }
                    if (r.LastChild >= 0)
                        r.LastChild = std::int16_t(r.LastChild + e * members);
                    r.SetLastChild(i == 1 ? false : r.IsLastChild());
                    m_Rows.Add(r);
                }
            }
            // Index of the last element's header: with limit 4 and 3 rows per element it is 10.
            m_Rows[0].LastChild = std::int16_t(1 + (limit - 1) * members);
            for (int e = 0; e < limit; ++e)
                m_Rows[1 + e * members].SetLastChild(e == limit - 1);
        } else if (first || m_Rows.GetCount() == 0) {
            const int row = AddRow(name.c_str(), GetTypeId(), 0, -1);
            Row& r = m_Rows[row];
            r.Count = std::uint16_t(elements);
            r.DataOffset = 0;
            r.SetBitNumber(m_nBit);
            r.TypeName = info.TypeName;
            r.Attributes = info.Attributes;
            r.SetLastChild(true);
            r.Symbol = info.Symbol;
            r.DefiningType = info.DefiningType;
            if (IsAsmType())
                r.SetAsmType(true);
        } else {
            // An elementary array already has its row, so a new count changes just name and Count;
            // format and expansion stay as the user set them.
            m_Rows[0].Name = m_Names.AddText(name.c_str());
            m_Rows[0].Count = std::uint16_t(elements);
        }
    } else if (!structured) {
        if (first) {
            const int row = AddRow(m_Expression.c_str(), GetTypeId(), 0, -1);
            Row& r = m_Rows[row];
            r.DataOffset = 0;
            r.SetBitNumber(m_nBit);
            r.TypeName = info.TypeName;
            r.Attributes = info.Attributes;
            r.Symbol = info.Symbol;
            r.DefiningType = info.DefiningType;
            if (IsAsmType())
                r.SetAsmType(true);
        }
        // Turns a scalar's row into an array of the wanted length. A 'T' watch is left as it is.
        if (forced && m_Area != 'T' && m_Rows.GetCount() > 0) {
            setOneDimension(forcedCount);
            m_nElementCount = forcedCount;
            m_Rows[0].Name = m_Names.AddText(forcedName.c_str());
            m_Rows[0].Count = std::uint16_t(std::min(forcedCount, 0xFFFF));
        }
    }
    // Both the set of rows and their Counts may have changed, so the cached number of visible
    // lines is renewed last.
    RecountVisibleRows();
}

// ---------------------------------------------------------------------------------------------------

bool KvSymbolWatcher::IsExpandable(int* childRows) const {
    const int rows = m_Rows.GetCount();
    // The number includes closing-brace rows, so it can be greater than the number of lines shown.
    // An elementary array has one row only, and the element count makes it expandable.
    if (childRows)
        *childRows = rows > 0 ? rows - 1 : 0;
    return rows > 1 || m_nElementCount > 1;
}

bool KvSymbolWatcher::IsExpanded() const {
    return m_Rows.GetCount() > 0 && GetRow(0).IsExpanded();
}

int KvSymbolWatcher::VisibleRowToItem(int visibleRow, int* element) const {
    // Maps a visible line to its row index, with `element` set when the line is an element of an
    // elementary array. Passing -1 asks for the total number of visible lines instead; a line past
    // the end gives -1.
    if (element)
        *element = -1;
    const int rows = m_Rows.GetCount();
    if (rows == 0)
        return visibleRow == -1 ? 1 : (visibleRow == 0 ? 0 : -1);
    if (visibleRow == 0)
        return 0;
    if (!IsExpandable() || !GetRow(0).IsExpanded())
        return visibleRow == -1 ? 1 : -1;
    if (rows == 1) {
        const int count = IsArrayRow(GetRow(0)) ? GetRow(0).Count : 1;
        if (visibleRow == -1)
            return 1 + count;
        if (visibleRow > count)
            return -1;
        if (element)
            *element = visibleRow - 1;
        return 0;
    }
    // A row is shown when every row above it up to the first is expanded; end rows never are.
    auto shown = [&](int i) {
        // Climbs the Parent links and fails at the first collapsed header, so a collapsed outer
        // structure hides everything below it whatever the inner flags say.
        const Row& r = GetRow(i);
        if (r.IsEndRow())
            return false;
        for (int p = r.Parent; p >= 0; p = GetRow(p).Parent) {
            if (!GetRow(p).IsExpanded())
                return false;
            if (p == 0)
                return true;
        }
        return false;
    };
    int visible = 1;
    for (int i = 1; i < rows; ++i) {
        if (!shown(i))
            continue;
        if (visible == visibleRow)
            return i;
        ++visible;
        const Row& r = GetRow(i);
        if (!r.IsStructHeader() && IsArrayRow(r) && r.IsExpanded()) {
            if (visibleRow >= visible && visibleRow < visible + r.Count) {
                if (element)
                    *element = visibleRow - visible;
                return i;
            }
            visible += r.Count;
        }
    }
    return visibleRow == -1 ? visible : -1;
}

bool KvSymbolWatcher::ToggleExpand(int visibleRow) {
    int element = -1;
    const int row = VisibleRowToItem(visibleRow, &element);
    // Element lines have nothing below them to open, so only the line of a header or array row can
    // toggle.
    if (row < 0 || element >= 0)
        return false;
    Row& r = m_Rows[row];
    if (!(r.IsStructHeader() || IsArrayRow(r)))
        return false;
    r.SetExpanded(!r.IsExpanded());
    RecountVisibleRows();
    return true;
}

void KvSymbolWatcher::GetItemName(int row, int element, std::string& text) const {
    // The plain expression is the answer for the watch itself and for a row that does not exist.
    text = m_Expression;
    if (!IsValid() || !IsExpandable() || row < 0 || row >= m_Rows.GetCount() || (row == 0 && element < 0))
        return;
    const char separator = IsIecSymbol() ? '.' : '~';
    auto indexText = [&](int r, int e) {
        // A row name without a bounds suffix offers no lower limits, so the element number is used
        // as it stands.
        if (!HasBoundsText(GetRowName(r)))
            return "[" + std::to_string(e) + "]";
        char index[64];
        FormatIndexText(index, r, std::uint32_t(e));
        return std::string(index);
    };
    std::string result;
    if (row == 0) {
        result = m_Expression + indexText(0, element);
    } else {
        std::vector<std::string> parts;
        int r = row;
        bool atTop = false;
        while (r > 0) {
            // Climbs from the row to the root, collecting parts innermost first. For member x in
            // element "[2]" of "pos [0..3]" in the IEC watch "m", the parts are "x" and "pos[2]",
            // reversed and joined to "m.pos[2].x". The element header and its array header make
            // one part, so the climb goes on from the array's parent.
            const Row& R = GetRow(r);
            std::string part;
            if (R.IsStructHeader()) {
                const int p = R.Parent;
                if (p >= 0 && GetRow(p).IsStructHeader() && GetRow(p).Count > 1) {
                    // An element header stands for its array.
                    if (p == 0) {
                        // Element names of a spread watch already start with the expression.
                        // Setting r to -1 ends the climb without reaching 0, so the expression is
                        // not put in front a second time.
                        parts.push_back(GetRowName(r));
                        r = -1;
                        break;
                    }
                    parts.push_back(WithoutBounds(GetRowName(p)) + GetRowName(r));
                    r = GetRow(p).Parent;
                    continue;
                }
                part = R.Count > 1 ? WithoutBounds(GetRowName(r)) : GetRowName(r);
            } else if (IsArrayRow(R)) {
                part = WithoutBounds(GetRowName(r));
                // An index is added only for the row asked for, and only while it is open.
                if (r == row && element >= 0 && R.IsExpanded())
                    part += indexText(r, element);
            } else {
                part = GetRowName(r);
            }
            parts.push_back(part);
            r = R.Parent;
        }
        atTop = r == 0;
        std::reverse(parts.begin(), parts.end());
        if (atTop)
            result = m_Expression;
        for (const std::string& p : parts) {
            if (!result.empty())
                result += separator;
            result += p;
        }
    }
    // Blanks inside the expression go as well, so the result is one unbroken text.
    result.erase(std::remove_if(result.begin(), result.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 result.end());
    text = result;
}

int KvSymbolWatcher::GetDataSize() const {
    std::int64_t size;
    if (GetTypeId() != 1) {
        // Multiplied in 64 bits, so that a large count times the width cannot overflow before the
        // clamp at the end.
        size = std::int64_t(m_nElementCount) * std::max(m_nWidth, 0);
    } else if (IsIecSymbol() && IsArray() && m_nBit == 0) {
        // The dimensions not subscripted, each row of bits rounded up to whole bytes.
        std::int32_t bounds[2 * kMaxDims + 1] = {};
        const int dims = std::min<int>(m_Bounds[2 * kMaxDims], kMaxDims);
        // Moves the open dimensions to the front, because the size function gets them as an array
        // of their own. For [0..1,0..9] with one subscript given, what is left is the single pair
        // 0,9.
        for (int i = m_nGivenSubscripts; i < dims; ++i) {
            bounds[2 * (i - m_nGivenSubscripts)] = m_Bounds[2 * i];
            bounds[2 * (i - m_nGivenSubscripts) + 1] = m_Bounds[2 * i + 1];
        }
        bounds[2 * kMaxDims] = dims - m_nGivenSubscripts;
        size = GetBitArrayByteSize(bounds);
    } else {
        // Bits before the first one count too, since whole bytes are needed: 4 bits from bit 6
        // make 10 bits, hence 2 bytes.
        const std::int64_t bits = std::int64_t(m_nBit) + m_nElementCount;
        size = bits / 8 + (bits % 8 ? 1 : 0);
    }
    return int(std::clamp<std::int64_t>(size, 0, kMaxDataSize));
}

void KvSymbolWatcher::SaveRowFormats() {
    // Keeps whole rows, but their name offsets mean nothing once BuildRows has reset the pool;
    // RestoreRowFormats uses types, counts, formats and expansion only. A new call replaces the
    // earlier snapshot.
    m_pSavedRows = std::make_unique<KvWatcherStructPropertiesCollection>();
    for (int i = 0; i < m_Rows.GetCount(); ++i) {
        Row r = GetRow(i);
        m_pSavedRows->Add(r);
    }
}

void KvSymbolWatcher::RestoreRowFormats() {
    if (!m_pSavedRows)
        return;
    // Rows are compared by position, so this works as far as the layout is unchanged. The snapshot
    // is kept and can be applied again.
    const int n = std::min(m_Rows.GetCount(), m_pSavedRows->GetCount());
    bool expansion = false;
    int skipBelow = -1; // after a mismatch: rows deeper than this level are skipped
    for (int i = 0; i < n; ++i) {
        Row& now = m_Rows[i];
        const Row saved = m_pSavedRows->GetData()[i];
        if (skipBelow >= 0) {
            // A changed header makes everything beneath it unreliable. After a mismatch at level
            // 1, rows of level 2 and deeper are passed over until a row of level 1 or less is
            // compared again.
            if (now.GetLevel() > skipBelow)
                continue;
            skipBelow = -1;
        }
        // Declared types are compared, not display types, since the display type is what the user
        // may have changed. A saved Count of 0 fits any count.
        const bool match = now.GetDeclaredType() == saved.GetDeclaredType() &&
                           (saved.Count == 0 || saved.Count == now.Count);
        if (!match) {
            skipBelow = now.GetLevel();
            continue;
        }
        // Expansion is only ever switched on here, and rows start collapsed after a build unless
        // something else opened them.
        if ((now.IsStructHeader() || IsArrayRow(now)) && saved.IsExpanded()) {
            now.SetExpanded(true);
            expansion = true;
        }
        if (!now.IsStructHeader()) {
            now.SetDisplayType(saved.GetDisplayType());
            now.SetRadix(saved.GetRadix());
        }
    }
    if (expansion)
        RecountVisibleRows();
}
