/*
 * Turns the symbol manager's records into indented text lines. DumpSymbolManager collects the ids
 * of the root table and passes them to a Dumper, whose Table and Record call each other to walk
 * down through the member tables. Lines gather in the Dumper in visiting order and are moved out
 * at the end. Texts and ranges arrive as handles that are resolved through the text interface;
 * without that interface the dump still runs, with those parts empty.
 */
#include "KvSymbolDump.h"

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/TaskMemory.h"

#include <algorithm>

namespace {

class Dumper {
public:
    Dumper(ISymbolMngrGet* get, ISymbolMngrText* text, const KvSymbolDumpOptions& options)
        : m_pGet(get), m_pText(text), m_Options(options) {}

    void Table(const std::vector<int>& ids, int level) {
        for (int id : ids)
            Record(id, level);
    }

    std::vector<KvSymbolDumpLine> lines;

private:
    // The returned text is owned by the caller, so it is copied into a string and then released
    // with CoTaskMemFree. A zero handle or a failed call gives an empty string.
    std::string Text(ULONG handle) {
        if (!handle || !m_pText)
            return {};
        LPSTR text = nullptr;
        if (FAILED(m_pText->GetHandleText(handle, &text)) || !text)
            return {};
        std::string copy = text;
        CoTaskMemFree(text);
        return copy;
    }

    bool Range(ULONG handle, tagKvSubrangeDescription& pair) {
        return handle && m_pText && SUCCEEDED(m_pText->GetHandleRange(handle, &pair));
    }

    static std::string Pair(const tagKvSubrangeDescription& pair) {
        return std::to_string(pair.Low) + ".." + std::to_string(pair.High);
    }

    void Record(int id, int level) {
        tagKvSymbolInfoStr info{};
        // An unreadable record still gets a line with its id, but its members are not visited.
        if (FAILED(m_pGet->GetAllSymbolInfo2(id, &info))) {
            lines.push_back({std::to_string(id) + ": Chyba COM", id});
            return;
        }
        // Two spaces per level below the first: level 1 gives none, level 3 gives four.
        const std::string indent(static_cast<std::size_t>(2 * std::max(level - 1, 0)), ' ');
        // A type declaration has "*" in the first column, other records two extra spaces, so at
        // level 1 the lines begin "*Name" and "  Name".
        std::string line = info.SymbolType == stTypeDeclaration ? "*" + indent : indent + "  ";
        line += Text(info.constlpszAnswerStrings[asName]) + " [" + std::to_string(id) + "] (";
        switch (info.ParamType) {
        case ptProgram: line += "Program"; break;
        case ptFunction: line += "Function: "; break;
        case ptFunctionBlock: line += "Function block"; break;
        default: break;
        }
        const bool alias = info.SymbolType == stAlias;
        if (alias)
            line += "alias ";
        if (info.Flags & VF_PTR_TO)
            line += "PTR_TO ";
        // An alias shows its type name only when VF_R_EDGE is set.
        if (!alias || (info.Flags & VF_R_EDGE))
            line += Text(info.constlpszAnswerStrings[asTypeName]);
        tagKvSubrangeDescription pair{};
        // Takes the handle of the last range, with the index capped at 2: one range reads
        // pRanges[0], three or more read pRanges[2].
        if (info.ParamType == ptSubrange && info.RangeCount > 0 &&
            Range(info.pRanges[std::min(info.RangeCount, 3) - 1], pair))
            line += " (" + Pair(pair) + ")";
        line += SymbolFlagWords(info.Flags) + " -) ";
        if (info.ParamType == ptArray && info.RangeCount > 0) {
            line += "[";
            for (int i = 0; i < info.RangeCount; ++i) {
                if (i)
                    line += ",";
                // Only three range handles are read, so a fourth dimension ends the list, as in
                // "[1..2,0..3,5..6,...]". A range that cannot be read leaves its place between the
                // commas empty.
                if (i >= 3) {
                    line += "...";
                    break;
                }
                if (Range(info.pRanges[i], pair))
                    line += Pair(pair);
            }
            line += "] ";
        }
        line += "AT='" + Text(info.constlpszAnswerStrings[asAbsAddress]) + "' ";
        if (m_Options.initString)
            line += "INIT='" + Text(info.constlpszAnswerStrings[asInitValue]) + "' ";
        if (m_Options.asmName)
            line += "ASM_NAME='" + Text(info.constlpszAnswerStrings[asAsmName]) + "' ";
        if (m_Options.comment)
            line += "COMMENT='" + Text(info.constlpszAnswerStrings[asComment]) + "' ";
        if (m_Options.defFile) {
            line += "LINE=" + std::to_string(info.DefLine);
            const std::string file = Text(info.constlpszAnswerStrings[asFileName]);
            // Without a file name the numeric file index is shown instead, unquoted.
            line += file.empty() ? " FILE=" + std::to_string(info.DefFile) + " " : " FILE='" + file + "' ";
        }
        lines.push_back({line, id});

        // A record without a member table is refused by GetAllMembersId.
        int count = 0;
        int* ids = nullptr;
        if (FAILED(m_pGet->GetAllMembersId(id, &count, &ids)))
            return;
        // The ids are copied before their memory is released, because the recursion below still
        // needs them. A negative count is taken as an empty table.
        std::vector<int> members(ids, ids + std::max(count, 0));
        CoTaskMemFree(ids);
        lines.push_back({"{", 0});
        Table(members, level + 1);
        lines.push_back({"}", 0});
    }

    ISymbolMngrGet* m_pGet;
    ISymbolMngrText* m_pText;
    KvSymbolDumpOptions m_Options;
};

} // namespace

std::string SymbolFlagWords(unsigned long flags) {
    std::string out;
    if (flags & VF_CONST)
        out += " CONST";
    if (flags & VF_RETENTIVE)
        out += " RETENTIVE";
    if (flags & VF_R_OFFS)
        out += " {R_OFFSET}";
    if (flags & VF_SYS_FUNC)
        out += " {SYSTEM_FC}";
    // The masked bits are compared as one value, not bit by bit, so the case with the whole mask
    // set has a meaning of its own. Combinations without a case add no word.
    switch (flags & VF_LOCALMASK) {
    case VF_INPUT: out += " IN"; break;
    case VF_OUTPUT: out += " OUT"; break;
    case VF_INOUT: out += " IN_OUT"; break;
    case VF_TEMP: out += " TEMP"; break;
    case VF_LOCALMASK: out += " TEMP POINTER"; break;
    case 0:
        // Reached when no local bit is set; a retentive symbol then gets this word in addition to
        // " RETENTIVE" above.
        if (flags & VF_RETENTIVE)
            out += " cosi";
        break;
    default: break;
    }
    if (flags & VF_KORFILE)
        out += " KOR_FILE";
    if (flags & VF_PUBLIC) {
        const bool in = flags & VF_PUBLIC_IN, outFlag = flags & VF_PUBLIC_OUT;
        // Both directions give " PUB_INOUT", one gives its own word, and neither gives plain "
        // PUBLIC".
        out += in && outFlag ? " PUB_INOUT" : in ? " PUB_IN" : outFlag ? " PUB_OUT" : " PUBLIC";
    }
    if (flags & VF_F_EDGE)
        out += " F_EDGE";
    if (flags & VF_R_EDGE)
        out += " R_EDGE";
    return out;
}

std::vector<KvSymbolDumpLine> DumpSymbolManager(ISymbolMngrGet* get, ISymbolMngrText* text,
                                                const KvSymbolDumpOptions& options) {
    Dumper dumper(get, text, options);
    int count = 0;
    if (!get || FAILED(get->GetGlobalTableItemsCount(&count)))
        return {};
    std::vector<int> root;
    // Entry 0 is left out, as it holds the root record rather than a declaration. Entries whose id
    // cannot be read are skipped.
    for (int i = 1; i < count; ++i) {
        int id = 0;
        if (SUCCEEDED(get->GetGlobalTableIdAtIx(i, &id)))
            root.push_back(id);
    }
    dumper.Table(root, 1);
    // A member is not moved implicitly on return, so without std::move the lines would be copied.
    return std::move(dumper.lines);
}
