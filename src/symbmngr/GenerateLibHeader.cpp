/*
 * Turns a range of the symbol manager's global table back into declaration text. GenerateLibHeader
 * obtains the two symbol manager interfaces, then Walk takes the entries by index, reads each
 * record into a SymbolInfo and passes it to the writer for its class. Root variables share VAR
 * blocks that stay open from one entry to the next, so a type declaration or the normal end of the
 * walk has to close the block first. Text goes to the stream as it is produced, so a walk that
 * stops early leaves behind what it had already written.
 */
#include "GenerateLibHeader.h"

#include "CKorvelFreeServices.h"
#include "platform/com/ClassObjects.h"
#include "KvPouCallTree.h"
#include "platform/com/TaskMemory.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <optional>
#include <strings.h>

namespace {

constexpr const char* kEol = "\r\n";
// Neighbouring root variables share a VAR block while these bits agree; a difference in other
// flags does not start a new one.
constexpr ULONG kRootGroupMask = VF_GLOBAL | VF_RETENTIVE | VF_CONST;
constexpr ULONG kUnitGroupMask = VF_GLOBAL | VF_TEMP | VF_INPUT | VF_OUTPUT | VF_CONST | VF_RETENTIVE;
// Groups are unsigned 32-bit masks widened to 64 bits, so -1 cannot equal one of them. Group 0, a
// plain VAR, therefore still counts as an open section.
constexpr std::int64_t kNoSection = -1; // no section open

// One declaration as the header needs it, texts read behind their handles.
struct SymbolInfo {
    int id = 0;
    int kind = -1;
    int typeClass = -1;
    ULONG flags = 0;
    int rangeCount = 0;
    // Kept whole because Ranges needs the range handles after the texts have been read.
    tagKvSymbolInfoStr raw{};
    // An empty optional means the handle was 0 or could not be read; a text that is present but
    // empty stays distinct until Filled treats both alike.
    std::optional<std::string> name, typeName, absAddress, initValue, comment;

    bool Has(ULONG flag) const { return (flags & flag) != 0; }
};

bool Filled(const std::optional<std::string>& text) {
    return text && !text->empty();
}

// Borrows everything it is given, so the stream, both interfaces, the list and the tree must
// outlive it. The last two may be null, in which case CollectCalls does nothing.
class HeaderWriter {
public:
    HeaderWriter(std::ostream& out, ISymbolMngrGet* get, ISymbolMngrText* text, std::vector<std::string>* callList,
                 const KvPouCallTree* callTree)
        : m_Out(out), m_pGet(get), m_pText(text), m_pCallList(callList), m_pCallTree(callTree) {}

    int Walk(int first, int count);

private:
    std::optional<std::string> ReadText(ULONG handle) {
        if (handle == 0)
            return std::nullopt;
        LPSTR text = nullptr;
        if (FAILED(m_pText->GetHandleText(handle, &text)))
            return std::nullopt;
        std::string copy = text ? text : "";
        // The text is a task-allocator copy, so it is released here once the std::string holds its
        // own.
        CoTaskMemFree(text);
        return copy;
    }

    // Fails only when the record itself cannot be fetched. A text that cannot be read just becomes
    // an empty optional, and the rest of the declaration is still written.
    HRESULT Read(int id, SymbolInfo& info) {
        const HRESULT hr = m_pGet->GetAllSymbolInfo2(id, &info.raw);
        if (FAILED(hr))
            return hr;
        info.id = id;
        info.kind = info.raw.SymbolType;
        info.typeClass = info.raw.ParamType;
        info.flags = info.raw.Flags;
        info.rangeCount = info.raw.RangeCount;
        info.name = ReadText(info.raw.constlpszAnswerStrings[asName]);
        info.typeName = ReadText(info.raw.constlpszAnswerStrings[asTypeName]);
        info.absAddress = ReadText(info.raw.constlpszAnswerStrings[asAbsAddress]);
        info.initValue = ReadText(info.raw.constlpszAnswerStrings[asInitValue]);
        info.comment = ReadText(info.raw.constlpszAnswerStrings[asComment]);
        return S_OK;
    }

    // All range pairs: the first three behind their handles, more through GetSymbolRanges.
    bool Ranges(const SymbolInfo& info, std::vector<tagKvSubrangeDescription>& pairs) {
        pairs.clear();
        // The record has room for three range handles, so up to three pairs are resolved one by
        // one and a larger count needs the separate query.
        if (info.rangeCount <= 3) {
            for (int i = 0; i < info.rangeCount; ++i) {
                tagKvSubrangeDescription pair{};
                if (FAILED(m_pText->GetHandleRange(info.raw.pRanges[i], &pair)))
                    return false;
                pairs.push_back(pair);
            }
            return true;
        }
        int count = 0;
        tagKvSubrangeDescription* fetched = nullptr;
        if (FAILED(m_pGet->GetSymbolRanges(info.id, &count, &fetched)))
            return false;
        pairs.assign(fetched, fetched + count);
        CoTaskMemFree(fetched);
        // TypeText indexes the pairs by the record's own count, so a different number of fetched
        // pairs is reported as a failure instead of being read past its end.
        return count == info.rangeCount;
    }

    static std::string Pair(const tagKvSubrangeDescription& pair) {
        return std::to_string(pair.Low) + ".." + std::to_string(pair.High);
    }

    // The type of a declaration by its own class. A subrange's only pair, and the last pair of an
    // array of a subrange type, is the element subrange; the pairs before it are the dimensions.
    std::string TypeText(const SymbolInfo& info) {
        const int c = info.typeClass;
        const int n = info.rangeCount;
        const bool elementSubrange = c == ptSubrange || (c == ptArray && info.Has(VF_ARRAY_OF_SUBR));
        // For an array 1..10 of INT limited to 0..5, n is 2 and dims is 1: pair 0 goes into the
        // brackets and pair 1 after the type, giving "ARRAY [1..10] OF INT (0..5)". A plain
        // subrange has n = 1 and dims = 0, so it gets no ARRAY part.
        const int dims = elementSubrange ? n - 1 : n;
        std::vector<tagKvSubrangeDescription> pairs;
        const bool havePairs = n <= 0 || Ranges(info, pairs);
        std::string out;
        if (dims > 0) {
            out += "ARRAY [";
            if (havePairs) {
                for (int i = 0; i < dims; ++i)
                    out += (i ? "," : "") + Pair(pairs[static_cast<std::size_t>(i)]);
            } else {
                out += " Failed get array dimensions. ";
            }
            out += "] OF ";
        }
        // No type name for an enumeration, because EnumerationText writes the list of values after
        // this text.
        if (c != ptEnumeration) {
            if (info.Has(VF_PTR_TO))
                out += "PTR_TO ";
            out += info.typeName.value_or("");
            // The test of n keeps back() away from an empty vector, since havePairs is also true
            // when there are no ranges at all.
            if (elementSubrange && n > 0 && havePairs)
                out += " (" + Pair(pairs.back()) + ")";
        }
        return out;
    }

    // The direction bits count only together with VF_PUBLIC. Both directions are tested first
    // because either single test would match that case too: 0xC000080 gives {PUB_INOUT}, 0x4000080
    // gives {PUB_IN}.
    static std::string PublicPragma(const SymbolInfo& info) {
        if (!info.Has(VF_PUBLIC))
            return {};
        if (info.Has(VF_PUBLIC_IN) && info.Has(VF_PUBLIC_OUT))
            return " {PUB_INOUT}";
        if (info.Has(VF_PUBLIC_IN))
            return " {PUB_IN}";
        if (info.Has(VF_PUBLIC_OUT))
            return " {PUB_OUT}";
        return " {PUBLIC}";
    }

    static std::string CommentText(const SymbolInfo& info) {
        return Filled(info.comment) ? "  (* " + *info.comment + " *)" : std::string();
    }

    // The initial value: "(v)" for the classes whose value is a structure of values.
    static std::string InitText(const SymbolInfo& info, bool parenthesised) {
        // A missing or empty value drops the whole part, except for a constant, which keeps it in
        // either case.
        if (!info.Has(VF_CONST) && !Filled(info.initValue))
            return {};
        const std::string value = info.initValue.value_or("");
        return parenthesised ? " (" + value + ")" : " := " + value;
    }

    std::string SimpleDeclaration(const SymbolInfo& info) {
        std::string out = " " + info.name.value_or("") + PublicPragma(info);
        if (Filled(info.absAddress)) {
            std::string address = *info.absAddress;
            // Addresses of root declarations hold '~' where the text needs a dot, so "A~1" is
            // written as "A.1". VariableLine writes member addresses unchanged.
            std::replace(address.begin(), address.end(), '~', '.');
            out += " AT " + address;
        }
        // An alias gets no initial value, and its type name is written only when VF_R_EDGE is set.
        if (info.kind != stAlias) {
            out += " : " + TypeText(info);
            out += InitText(info, info.typeClass == ptProgram || info.typeClass == ptFunctionBlock);
        } else if (info.Has(VF_R_EDGE)) {
            if (!Filled(info.typeName))
                return out;
            out += " : " + *info.typeName;
        }
        return out + ";" + CommentText(info);
    }

    // A member line; inStructure gives the structure's form of initial values.
    std::string VariableLine(const SymbolInfo& info, bool inStructure) {
        const std::string name = info.name.value_or("");
        // Names with these ten-character prefixes, in either letter case, give an empty line.
        // Callers take that as "write nothing", and UnitText tests for it before opening a
        // section, so such a member cannot leave an empty block.
        if (::strncasecmp(name.c_str(), "__EDGE_R__", 10) == 0 || ::strncasecmp(name.c_str(), "__EDGE_F__", 10) == 0)
            return {};
        std::string out = name + PublicPragma(info);
        if (Filled(info.absAddress))
            out += " AT " + *info.absAddress;
        out += " : " + TypeText(info);
        // An edge qualifier takes the place of the initial value, and F_EDGE wins if both bits are
        // set.
        if (info.Has(VF_F_EDGE))
            out += " F_EDGE";
        else if (info.Has(VF_R_EDGE))
            out += " R_EDGE";
        else
            out += InitText(info, inStructure || info.typeClass == ptProgram || info.typeClass == ptFunctionBlock);
        return out + ";" + CommentText(info);
    }

    // The direction bits are compared as a whole, so input plus output is VAR_IN_OUT rather than
    // either one alone. A mixture such as VF_TEMP with VF_INPUT matches none of the four and falls
    // to the external, global or plain VAR choice. Flags 0x6 (input, constant) give "VAR_INPUT
    // CONSTANT".
    static std::string SectionKeyword(ULONG f) {
        std::string out;
        const ULONG local = f & (VF_TEMP | VF_INPUT | VF_OUTPUT);
        if (local == (VF_INPUT | VF_OUTPUT))
            out = "VAR_IN_OUT";
        else if (local == VF_INPUT)
            out = "VAR_INPUT";
        else if (local == VF_OUTPUT)
            out = "VAR_OUTPUT";
        else if (local == VF_TEMP)
            out = "VAR_TEMP";
        else if (f & VF_REQUIRE_EXTERN)
            out = "VAR_EXTERNAL";
        else if (f & VF_GLOBAL)
            out = "VAR_GLOBAL";
        else
            out = "VAR";
        if (f & VF_CONST)
            out += " CONSTANT";
        if (f & VF_RETENTIVE)
            out += " RETAIN";
        if (f & VF_R_OFFS)
            out += " {R_OFFSET}";
        return out;
    }

    bool Members(int id, std::vector<int>& ids) {
        int count = 0;
        int* array = nullptr;
        if (FAILED(m_pGet->GetAllMembersId(id, &count, &array)))
            return false;
        ids.assign(array, array + count);
        // The ids were copied into the vector above, so the task-allocator array can go.
        CoTaskMemFree(array);
        return true;
    }

    // Finds the unit in the call tree under its upper-case name with "_L0" added and keeps the
    // callees that resolve to functions. If Motor calls the nodes LIM_L0, LIM_L0 and FB1_L0, the
    // lookup uses MOTOR_L0, FB1 is dropped as a function block, and the list gets "Motor:LIM". A
    // unit that calls no function adds nothing.
    void CollectCalls(const SymbolInfo& unit) {
        if (m_pCallList == nullptr || m_pCallTree == nullptr)
            return;
        std::string node = unit.name.value_or("");
        for (char& ch : node)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        std::vector<std::string> called;
        if (!m_pCallTree->GetCalledNodes(node + "_L0", called))
            return;
        std::vector<std::string> functions;
        for (const std::string& callee : called) {
            // Three characters are cut from the end of the node name, so anything this short would
            // leave an empty name to look up.
            if (callee.size() <= 3)
                continue;
            int id = 0;
            SymbolInfo info;
            if (FAILED(m_pGet->GetSymbolId(callee.substr(0, callee.size() - 3).c_str(), 0, &id)) ||
                FAILED(Read(id, info)) || info.typeClass != ptFunction)
                continue;
            // The name comes from the record rather than the node, so duplicates are compared and
            // listed in the declared spelling, in order of first call.
            const std::string name = info.name.value_or("");
            if (std::find(functions.begin(), functions.end(), name) == functions.end())
                functions.push_back(name);
        }
        if (functions.empty())
            return;
        std::string item = unit.name.value_or("") + ":";
        for (std::size_t i = 0; i < functions.size(); ++i)
            item += (i ? "," : "") + functions[i];
        m_pCallList->push_back(item);
    }

    // Writes a unit's heading and its interface variables, without a body. Member order is kept,
    // and sections open and close as the flags change along the way.
    void UnitText(const SymbolInfo& unit) {
        const char* keyword = unit.typeClass == ptProgram         ? "PROGRAM"
                              : unit.typeClass == ptFunction      ? "FUNCTION"
                              : unit.typeClass == ptFunctionBlock ? "FUNCTION_BLOCK"
                                                                  : nullptr;
        const bool systemFunction = unit.typeClass == ptFunction && unit.Has(VF_SYS_FUNC);
        if (systemFunction)
            m_Out << "{SYSTEM_FC ON}" << kEol;
        m_Out << "__DECL " << (keyword ? keyword : "!!! Unknown POU type") << " " << unit.name.value_or("");
        if (unit.typeClass == ptFunction)
            m_Out << " : " << (unit.Has(VF_PTR_TO) ? "PTR_TO " : "") << unit.typeName.value_or("");
        m_Out << kEol;
        if (Filled(unit.comment))
            m_Out << "(*" << *unit.comment << "*)" << kEol;
        // Done before the members are read, so the call list gets its entry even if the member
        // query fails.
        CollectCalls(unit);
        std::vector<int> members;
        if (!Members(unit.id, members))
            return;
        std::int64_t section = kNoSection;
        // For a function the loop starts at member 1, so member 0 is not listed; programs and
        // function blocks are listed from member 0.
        for (std::size_t i = unit.typeClass == ptFunction ? 1 : 0; i < members.size(); ++i) {
            SymbolInfo member;
            if (FAILED(Read(members[i], member))) {
                m_Out << "    Failed to get informations for ID = " << members[i] << kEol;
                continue;
            }
            // Externals and pure temporaries are left out of the header. A temporary that also has
            // a direction bit stays: 0x2000000 is skipped, 0x2000004 is written.
            if (member.Has(VF_REQUIRE_EXTERN) || (member.Has(VF_TEMP) && !member.Has(VF_INPUT | VF_OUTPUT)))
                continue;
            const std::string line = VariableLine(member, false);
            if (line.empty())
                continue;
            const std::int64_t group = member.flags & kUnitGroupMask;
            // Only the previous written member is compared, with no sorting, so an input, an
            // output and another input give three blocks.
            if (section != group) {
                if (section != kNoSection)
                    m_Out << "  END_VAR" << kEol;
                m_Out << "  " << SectionKeyword(member.flags) << kEol;
                section = group;
            }
            m_Out << "    " << line << kEol;
        }
        if (section != kNoSection)
            m_Out << "  END_VAR" << kEol;
        m_Out << "END_" << (keyword ? keyword : "!!! Unknown POU type") << kEol;
        if (systemFunction)
            m_Out << "{SYSTEM_FC OFF}" << kEol;
        m_Out << kEol;
    }

    // Leaves the last line open after END_STRUCT, so that Walk can end it alone for a variable or
    // follow it with END_TYPE for a type.
    void StructureText(const SymbolInfo& info) {
        m_Out << info.name.value_or("") << " :" << kEol << "  STRUCT" << CommentText(info) << kEol;
        std::vector<int> members;
        if (!Members(info.id, members))
            return;
        for (int id : members) {
            SymbolInfo member;
            if (FAILED(Read(id, member))) {
                m_Out << "    Failed to get informations for ID = " << id << kEol;
                continue;
            }
            const std::string line = VariableLine(member, true);
            if (!line.empty())
                m_Out << "    " << line << kEol;
        }
        m_Out << "  END_STRUCT;";
    }

    // Uses "//" comments, which run to the end of the line, so each one has to be the last thing
    // before the line end.
    void EnumerationText(const SymbolInfo& info) {
        m_Out << info.name.value_or("");
        if (Filled(info.absAddress))
            m_Out << " AT " << *info.absAddress;
        m_Out << " : " << TypeText(info);
        if (Filled(info.comment))
            m_Out << "  // " << *info.comment;
        m_Out << kEol;
        std::vector<int> values;
        if (!Members(info.id, values))
            return;
        for (std::size_t i = 0; i < values.size(); ++i) {
            SymbolInfo value;
            // A value that cannot be read still takes its line and separator, so the list keeps
            // its shape around the error text.
            const bool read = SUCCEEDED(Read(values[i], value));
            m_Out << "  " << (i == 0 ? "(" : " ");
            if (read)
                m_Out << value.name.value_or("");
            else
                m_Out << "!!! failed get enumeration member for " << values[i];
            // The comma must come before the comment, or "//" would swallow it. For RED and GREEN
            // the lines are "(RED," and "GREEN " with the closing bracket on a line of its own.
            m_Out << (i + 1 < values.size() ? "," : " ");
            if (read && Filled(value.comment))
                m_Out << "  // " << *value.comment;
            m_Out << kEol;
        }
        m_Out << "  )";
        if (Filled(info.initValue))
            m_Out << " := " << *info.initValue;
        m_Out << ";";
    }

    // Does nothing when no section is open and resets the caller's variable, so Walk can call it
    // ahead of each type declaration without checking.
    void CloseSection(std::int64_t& section) {
        if (section != kNoSection)
            m_Out << kEol << "END_VAR" << kEol << kEol;
        section = kNoSection;
    }

    std::ostream& m_Out;
    ISymbolMngrGet* m_pGet;
    ISymbolMngrText* m_pText;
    std::vector<std::string>* m_pCallList;
    const KvPouCallTree* m_pCallTree;
};

// Covers indexes first to first + count - 1; a count of 0 or less writes nothing and returns 0. An
// index without an id ends the walk with a message id, while a record that cannot be read costs
// one line and the walk goes on.
int HeaderWriter::Walk(int first, int count) {
    std::int64_t section = kNoSection;
    for (int index = first; index < first + count; ++index) {
        int id = 0;
        if (FAILED(m_pGet->GetGlobalTableIdAtIx(index, &id))) {
            m_Out << "!!! Error : cannot get ID for index " << index << "." << kEol << kEol;
            return KV_MSG_NO_SYMBOL_ID;
        }
        SymbolInfo info;
        if (FAILED(Read(id, info))) {
            m_Out << id << ": Chyba COM" << kEol;
            continue;
        }
        // Everything that is not a type declaration is handled as a variable inside a VAR block.
        if (info.kind != stTypeDeclaration) {
            const std::int64_t group = info.flags & kRootGroupMask;
            if (section != group) {
                CloseSection(section);
                // Flags 0x200001 (global, retentive) open "VAR_GLOBAL RETAIN".
                m_Out << ((group & VF_GLOBAL) ? "VAR_GLOBAL" : "VAR") << ((group & VF_RETENTIVE) ? " RETAIN" : "")
                      << ((group & VF_CONST) ? " CONSTANT" : "") << kEol;
                section = group;
            }
            if (info.typeClass == ptEnumeration)
                EnumerationText(info);
            else if (info.typeClass == ptStructure)
                StructureText(info);
            else if (info.typeClass != ptVarAccess)
                m_Out << SimpleDeclaration(info);
            // Ends the line left open by the writers above; a ptVarAccess entry has no text, so it
            // shows as a blank line.
            m_Out << kEol;
            continue;
        }
        // Types and units stand outside variable blocks, so a block still open from earlier
        // entries ends here, even for a class that writes nothing below.
        CloseSection(section);
        switch (info.typeClass) {
        case ptProgram:
        case ptFunction:
        case ptFunctionBlock:
            UnitText(info);
            break;
        case ptSimple:
        case ptSubrange:
        case ptArray:
            m_Out << "TYPE " << SimpleDeclaration(info) << kEol << "END_TYPE" << kEol << kEol;
            break;
        case ptEnumeration:
            m_Out << "TYPE ";
            EnumerationText(info);
            m_Out << kEol << "END_TYPE" << kEol << kEol;
            break;
        case ptStructure:
            m_Out << "TYPE ";
            StructureText(info);
            m_Out << kEol << "END_TYPE" << kEol << kEol;
            break;
        default:
            break;
        }
    }
    CloseSection(section);
    return 0;
}

} // namespace

int GenerateLibHeader(std::ostream& file, int firstEntry, int entryCount, std::vector<std::string>* callList,
                      const KvPouCallTree* callTree) {
    platform::ComPtr<ISymbolMngrGet> get;
    if (FAILED(CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_LOCAL_SERVER, IID_ISymbolMngrGet,
                                get.GetVoidAddressOf())) ||
        !get)
        return KV_MSG_NO_SYMBOL_MNGR_GET;
    platform::ComPtr<ISymbolMngrText> text;
    // Asked of the same object, because the handles in the records from get are read back through
    // this interface. Either interface missing gives the same message id.
    if (FAILED(get.As(text)))
        return KV_MSG_NO_SYMBOL_MNGR_GET;
    // The writer gets raw pointers; the two ComPtr locals keep the interfaces alive until Walk
    // returns.
    HeaderWriter writer(file, get.Get(), text.Get(), callList, callTree);
    return writer.Walk(firstEntry, entryCount);
}
