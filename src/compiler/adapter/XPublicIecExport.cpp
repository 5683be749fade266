/*
 * Appends the public IEC variables to the compiler's ".pub" list, one line per item with its
 * resolved address. ExportIecPublicSymbols walks the root symbol table and writes a variable
 * directly when the compiler knows its type; otherwise ExportIecTypeMembers descends through the
 * IEC type, adding member names and array indexes until it meets such a type. Once an outer level
 * is public, what lies below counts as public too. WriteIecPublicLine resolves the finished name
 * through IXVariables. The compiler's own list must be in place before the export, since its text
 * is copied to the front.
 */
#include "XPublicIecExport.h"

#include "symbmngr/EKvSymbolTable.h"
#include "compiler/CompileResults.h"
#include "automation/KorvelTypeLib.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPaths.h"
#include "platform/win/KvAtomicFile.h"
#include "symbmngr/KvSymbolTables.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

enum : int { MSG_EXPORT_COMPLETE = 2151, MSG_EXPORT_INCOMPLETE = 2152 };

// Class 8 is the one with dimensions. Records of these classes lead on through their type name,
// the others through their member table.
bool IsClassOfItems(int typeClass) {
    return typeClass == 5 || typeClass == 6 || typeClass == 8;
}

// Whether the compiler knows the type (elementary, or a type of its own symbols); the others are
// IEC types of the symbol manager.
bool IsCompilerType(const char* typeName) {
    if (!typeName || !*typeName)
        return false;
    if (KvSymbolTables::GetElementaryTypeId(typeName) != 0)
        return true;
    KvLookupTable* table = GetTheLookupTable();
    if (!table)
        return false;
    std::string copy = typeName;
    int id = 0;
    return table->ParseTypeName(true, copy.data(), &id, true, nullptr) != nullptr;
}

std::vector<std::int64_t> DimensionSizes(const KvSymbolRecord& r) {
    // Bounds -1 to 3 give 5. The calculation needs 64 bits because the full 32-bit range has
    // 4294967296 values. A reversed range gives zero or less, which GetArrayIndexText refuses.
    std::vector<std::int64_t> sizes;
    for (int d = 0; d < r.GetDimCount(); ++d) {
        std::int32_t low = 0, high = 0;
        if (r.GetBounds(d, low, high) != 0)
            throw EKvSymbolTable("SymbolTable: bad range.");
        sizes.push_back(std::int64_t(high) - low + 1);
    }
    return sizes;
}

// The bracket rule of a named array type below a prefix that may already end with an index.
std::string JoinIndex(const std::string& prefix, const std::string& index) {
    // Prefix "a[1]" with index "[2]" gives "a[1,2]"; an empty index leaves the prefix as it is.
    if (!prefix.empty() && prefix.back() == ']' && !index.empty())
        return prefix.substr(0, prefix.size() - 1) + "," + index.substr(1);
    return prefix + index;
}

} // namespace

// With the macro left unexpanded, "plant/line.prj" gives "plant/Sysgen/line.pub".
std::string GetIecPublicListPath(const std::string& projectFile, const std::string& pathMacros) {
    const PathParts parts = SplitPath(projectFile);
    std::string folder = ExpandPathMacros("$(SYSGEN)/", pathMacros);
    const size_t at = folder.find("$(SYSGEN)");
    if (at != std::string::npos)
        folder.replace(at, 9, "Sysgen");
    return parts.dir + folder + parts.name + ".pub";
}

// The element counts from 0 and the last index runs fastest. With bounds 1..2 and 0..2, element 4
// gives 4 / 3 = 1 and rest 1, so the text is "[2,1]", and count is 6. A record that is not an
// array gives an empty text and count 0. The element is not compared with the count; callers must
// stay below it.
void GetArrayIndexText(const KvSymbolRecord& record, int element, int* count, std::string& text) {
    text.clear();
    if (count)
        *count = 0;
    if (record.m_nClass != 8 || record.GetDimCount() == 0)
        return;
    const std::vector<std::int64_t> sizes = DimensionSizes(record);
    std::int64_t total = 1;
    for (std::int64_t s : sizes) {
        // The total is at most 0x7FFFFFFF here and a size at most 4294967296, so the product still
        // fits 64 bits when it is compared.
        if (s <= 0 || total * s > 0x7FFFFFFF)
            throw EKvSymbolTable("SymbolTable: bad range.");
        total *= s;
    }
    if (count)
        *count = static_cast<int>(total);
    std::int64_t rest = element;
    text = "[";
    for (size_t d = 0; d < sizes.size(); ++d) {
        std::int64_t later = 1;
        for (size_t k = d + 1; k < sizes.size(); ++k)
            later *= sizes[k];
        std::int32_t low = 0, high = 0;
        record.GetBounds(static_cast<int>(d), low, high);
        if (d)
            text += ",";
        text += std::to_string(low + rest / later);
        rest %= later;
    }
    text += "]";
}

// Returns false, with nothing written, when the name cannot be resolved. Area 3, type 9 and index
// 120 give a line such as "Motor.Speed R W 120 INT PUB_INOUT"; type 3 would give the letter B and
// add " .3" after the index.
bool WriteIecPublicLine(std::FILE* file, IXVariables& variables, const std::string& name,
                        const char* typeName, unsigned flags, const char* comment) {
    std::uint8_t area = 0;
    std::uint16_t type = 0;
    std::uint32_t index = 0;
    int size = 0;
    if (FAILED(variables.SplitVariable(name.c_str(), area, type, index, size)))
        return false;
    static const char kAreas[] = "XYSRT";
    const char areaLetter = area < 5 ? kAreas[area] : '?';
    char typeLetter;
    switch (type) {
    case 9:
        typeLetter = 'W';
        break;
    case 10:
        typeLetter = 'L';
        break;
    case 11:
        typeLetter = 'F';
        break;
    case 12:
        typeLetter = 'Q';
        break;
    case 13:
        typeLetter = 'D';
        break;
    case 255:
        typeLetter = areaLetter == '?' ? '?' : 'B';
        break;
    default:
        typeLetter = type <= 8 ? 'B' : '?';
        break;
    }
    std::fprintf(file, "%s %c %c %d", name.c_str(), areaLetter, typeLetter, static_cast<int>(index));
    if (type < 8)
        std::fprintf(file, " .%d", type);
    std::fprintf(file, " %s ", typeName ? typeName : "");
    // PUB_IN wins when both flags are set; with neither flag the line says PUB_INOUT.
    std::fputs((flags & VF_PUBLIC_IN) ? "PUB_IN" : (flags & VF_PUBLIC_OUT) ? "PUB_OUT" : "PUB_INOUT", file);
    if (comment && *comment)
        std::fprintf(file, " ;%s", comment);
    std::fputc('\n', file);
    return true;
}

// Takes the result of a lookup as it comes, so a failure code or 0 is refused here. True tells the
// caller that the type was handled and that the remaining array elements are to be visited. The
// symbol tables must exist; ExportIecPublicSymbols checks that before it calls.
bool ExportIecTypeMembers(int index, std::FILE* file, IXVariables& variables, const std::string& prefix,
                          bool inheritedPublic) {
    if (index <= 0)
        return false;
    KvSymbolTables& st = *GetSymbolTables();
    const KvSymbolRecord& r = st.SymbolRecordAtAbs(index);
    if (IsClassOfItems(r.m_nClass)) {
        const char* base = r.GetTypeName();
        if (!base || !*base || IsCompilerType(base))
            return false;
        const bool isPublic = inheritedPublic || r.HasFlag(VF_PUBLIC);
        int count = 1;
        std::string first;
        if (r.m_nClass == 8)
            GetArrayIndexText(r, 0, &count, first);
        const HRESULT baseId = st.GetSymbolTable(0)->Find(base);
        // The elements share one type, so the first decides: if it yields nothing, the others are
        // not tried.
        if (baseId <= 0 || !ExportIecTypeMembers(baseId, file, variables, JoinIndex(prefix, first), isPublic))
            return false;
        for (int e = 1; e < count; ++e) {
            std::string text;
            GetArrayIndexText(r, e, nullptr, text);
            ExportIecTypeMembers(baseId, file, variables, JoinIndex(prefix, text), isPublic);
        }
        return true;
    }
    const KvSymbolTable* members = r.m_pMemberTable;
    if (!members)
        return false;
    bool handled = false;
    for (int i = 0; i < members->GetCount(); ++i) {
        const KvSymbolRecord& m = st.SymbolRecordAtAbs(members->GetEntry(i));
        const char* type = m.GetTypeName();
        if (!type || !*type)
            continue;
        const std::string name = prefix + "." + m.GetName();
        int count = 1;
        std::string first;
        if (m.m_nClass == 8)
            GetArrayIndexText(m, 0, &count, first);
        const bool isPublic = inheritedPublic || m.HasFlag(VF_PUBLIC);
        auto element = [&](int e) {
            std::string text;
            GetArrayIndexText(m, e, nullptr, text);
            return name + text;
        };
        // A member of an IEC type is entered even when it is not public, since something deeper
        // may be. A compiler type ends the path and is written only if public.
        if (!IsCompilerType(type)) {
            const HRESULT typeId = st.FindSymbol(0, type, false);
            if (ExportIecTypeMembers(typeId, file, variables, name + first, isPublic)) {
                for (int e = 1; e < count; ++e)
                    ExportIecTypeMembers(typeId, file, variables, element(e), isPublic);
                handled = true;
            }
        } else if (isPublic) {
            WriteIecPublicLine(file, variables, name + first, type, static_cast<unsigned>(m.m_nFlags),
                               m.GetComment());
            for (int e = 1; e < count; ++e)
                WriteIecPublicLine(file, variables, element(e), type, static_cast<unsigned>(m.m_nFlags),
                                   m.GetComment());
            handled = true;
        }
    }
    return handled;
}

// Without symbol tables or a variable splitter there is nothing to add: the list stays untouched
// and the result is true. Otherwise the result tells whether the new list was committed, not
// whether every symbol came through.
bool ExportIecPublicSymbols(const std::string& publicListPath, IXVariables* variables) {
    KvSymbolTables* st = GetSymbolTables();
    KvSymbolTable* root = st ? st->GetSymbolTable(0) : nullptr;
    if (!root || !variables)
        return true;
    // The lines go after the compiler's list, and the list is replaced whole.
    std::string before;
    std::error_code missing;
    // A missing list counts as empty. One that exists but cannot be opened ends the export,
    // because the replacement would drop its lines.
    if (std::filesystem::exists(publicListPath, missing)) {
        std::ifstream in(publicListPath, std::ios::binary);
        if (!in)
            return false;
        before.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    KvAtomicStream list(publicListPath);
    std::FILE* file = list.Get();
    if (!file)
        return false;
    std::fwrite(before.data(), 1, before.size(), file);
    bool failed = false;
    for (int i = 1; i < root->GetCount(); ++i) {
        // The try stands inside the loop so that a symbol with a bad range does not end the
        // export. The error line marks its place, the next symbol follows, and the closing message
        // becomes the incomplete one.
        try {
            const KvSymbolRecord& r = st->SymbolRecordAtAbs(root->GetEntry(i));
            if (r.m_nKind != 1 && r.m_nKind != 2 && r.m_nKind != 7)
                continue;
            const char* type = r.GetTypeName();
            if (!IsClassOfItems(r.m_nClass) || !type || !*type)
                continue;
            const std::string name = r.GetName();
            int count = 1;
            std::string first;
            if (r.m_nClass == 8)
                GetArrayIndexText(r, 0, &count, first);
            auto element = [&](int e) {
                std::string text;
                GetArrayIndexText(r, e, nullptr, text);
                return name + text;
            };
            const bool isPublic = r.HasFlag(VF_PUBLIC);
            if (!IsCompilerType(type)) {
                const HRESULT typeId = root->Find(type);
                if (ExportIecTypeMembers(typeId, file, *variables, name + first, isPublic))
                    for (int e = 1; e < count; ++e)
                        ExportIecTypeMembers(typeId, file, *variables, element(e), isPublic);
            } else if (isPublic) {
                const unsigned flags = static_cast<unsigned>(r.m_nFlags);
                WriteIecPublicLine(file, *variables, name + first, type, flags, r.GetComment());
                for (int e = 1; e < count; ++e)
                    WriteIecPublicLine(file, *variables, element(e), type, flags, r.GetComment());
            }
        } catch (const std::exception&) {
            std::fputs(" !!! ERROR in Symbol manager !!!\n", file);
            failed = true;
        }
    }
    std::fputs(GetMsgStr(failed ? MSG_EXPORT_INCOMPLETE : MSG_EXPORT_COMPLETE).c_str(), file);
    return list.Commit();
}
