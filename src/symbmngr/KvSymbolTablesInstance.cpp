/*
 * Writes the source text that declares a record to the compiler. The record's kind selects the
 * form and its class the details; types are followed through the scopes to an elementary one where
 * the form needs it, and a name table links our type ids to the compiler's width words. The text
 * is built in a string, which GetInstanceText then copies into task-allocator memory. Some records
 * succeed with comment lines only, or with no text at all.
 */
#include "compiler/lookup/ElementaryTypes.h"
#include "EKvSymbolTable.h"
#include "KvSymbolTables.h"
#include "SymbMngrResults.h"
#include "platform/com/TaskMemory.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

bool Present(const char* text) {
    return text != nullptr && *text != '\0';
}

// Null counts as empty, so a record without an assembler name or comment needs no test at the
// call.
void Append(std::string& out, const char* text) {
    if (text != nullptr)
        out += text;
}

// The compiler's type id of a type name, from the compiler's own type-name table.
int CompilerTypeIdOf(const char* name) {
    // The comparison ignores case and the first match wins; 0 means the compiler has no such type
    // name.
    for (int i = 0; i < GetTypeNameTableSize(); ++i)
        if (::strcasecmp(GetTypeNameEntry(i).name, name) == 0)
            return GetTypeNameEntry(i).id;
    return 0;
}

// The dimensions of an array record as the compiler declares them: " [n] " for one, " [3][4] " for
// several (each length, so that a member path of the compiler counts row-major as the data views do;
// the layout is the same, the product of the lengths); a negative result code when the bounds fail.
int AppendDimensions(std::string& out, const KvSymbolRecord& record) {
    // A negative count is a result code and is passed on unchanged before anything is appended.
    const int count = record.GetElementCount();
    if (count < 0)
        return count;
    const int dims = record.GetDimCount();
    if (dims <= 1) {
        out += " [" + std::to_string(count) + "] ";
        return 0;
    }
    out += " ";
    for (int i = 0; i < dims; ++i) {
        std::int32_t low = 0, high = 0;
        if (record.GetBounds(i, low, high) != 0)
            return SM_E_NO_DIMENSION;
        // Bounds 1..3 and 0..3 give 3 - 1 + 1 = 3 and 3 - 0 + 1 = 4, hence " [3][4] ". The
        // subtraction is done in 64 bits, as a wide range could overflow 32.
        out += "[" + std::to_string(std::int64_t(high) - low + 1) + "]";
    }
    out += " ";
    return 0;
}

} // namespace

const char* KvSymbolTables::GetDataWord(int typeId) {
    // The text is read by the compiler: its width names with its sizes, so that what we write
    // declares what the compiler means by the type.
    const char* name = GetElementaryTypeName(typeId);
    // Our type ids and the compiler's are separate numberings, so the type's name is the bridge
    // between them. A gap on either side gives null, and callers need a fallback for it.
    const int compilerId = name ? CompilerTypeIdOf(name) : 0;
    return compilerId ? GetWidthKeyword(compilerId) : nullptr;
}

// Follows type names from one derived type to the next until one is elementary. scalar starts as
// true and is cleared by the classes of the types met on the way; the class of the record itself
// is not looked at. For a variable in a program whose type is a root subrange of INT, the first
// search fails, the parent search finds the subrange, and typeId becomes that of INT.
HRESULT KvSymbolTables::ResolveElementaryType(const KvSymbolRecord& record, int& typeId, bool& scalar) const {
    scalar = true;
    const char* name = record.GetTypeName();
    typeId = GetElementaryTypeId(name);
    if (typeId != 0)
        return 0;
    // The search starts in the scope that owns the record, not in the current one, so the result
    // does not depend on which unit is open.
    const KvSymbolTable* table = OwnerTableOf(record);
    // A chain of derived types that leads back to itself ends as a failed lookup.
    for (int steps = 0; steps <= m_Records.GetCount(); ++steps) {
        HRESULT found = table->Find(name);
        if (found >= 0) {
            const KvSymbolRecord& type = SymbolRecordAtAbs(found);
            if (type.m_nClass < scSimple || type.m_nClass > scArray)
                scalar = false;
            name = type.GetTypeName();
            typeId = GetElementaryTypeId(name);
            if (typeId != 0)
                return 0;
            // The next name is searched from the same table, the scope in which the type just
            // found was visible.
            continue;
        }
        if (table->GetOwnIndex() == 0 || table->GetParentIndex() < 0)
            return SM_E_NAME_NOT_FOUND;
        // One level up per round; the table moves outward only, so a type found there has its own
        // type looked up from that scope.
        table = GetSymbolTable(table->GetParentIndex());
        found = table->Find(name);
        if (found >= 0) {
            const KvSymbolRecord& type = SymbolRecordAtAbs(found);
            if (type.m_nClass < scSimple || type.m_nClass > scEnumeration)
                scalar = false;
            name = type.GetTypeName();
            typeId = GetElementaryTypeId(name);
            if (typeId != 0)
                return 0;
        }
        if (table->GetOwnIndex() == 0)
            return SM_E_NAME_NOT_FOUND;
    }
    return SM_E_NAME_NOT_FOUND;
}

// A failure can leave part of the text in out, so the result code has to be tested before the text
// is used.
HRESULT KvSymbolTables::BuildInstanceText(int id, std::string& out) const {
    out.clear();
    out.reserve(1000);
    const KvSymbolRecord& record = SymbolRecordAtAbs(id);
    const char* asmName = record.GetAsmName();
    const char* comment = record.GetComment();
    const char* address = record.GetAbsAddress();
    const char* initValue = record.GetInitValue();
    const char* typeName = record.GetTypeName();

    // The data word of a scalar elementary type, else the record's own type name.
    auto typeWord = [&](int typeId, bool scalar) {
        // A type that is not scalar, or has no width word, is written under the type name the
        // record was declared with.
        const char* word = scalar ? GetDataWord(typeId) : nullptr;
        return word ? word : typeName;
    };

    switch (record.m_nKind) {
    case skAbsoluteInstance: {
        int typeId = 0;
        bool scalar = true;
        if (ResolveElementaryType(record, typeId, scalar) != 0)
            return E_FAIL;
        out += "#def\t";
        Append(out, asmName);
        // Type id 1 is BOOL, whose address stands alone; other types put the declared type name in
        // brackets before it.
        if (typeId == 1) {
            out += "\t";
        } else {
            out += "\t(";
            Append(out, typeName);
            out += ") ";
        }
        Append(out, address);
        return 0;
    }
    case skInstance:
        switch (record.m_nClass) {
        // A program has nothing to declare, so it succeeds with an empty text.
        case scProgram:
            return 0;
        case scFunction:
            Append(out, asmName);
            out += ":\t\t; function entry point";
            return 0;
        case scFunctionBlock:
            out += "; function block instance\n; end of function block instance\n";
            return 0;
        case scAccessPath:
            out += "; access path ";
            Append(out, asmName);
            return 0;
        case scSimple:
        case scSubrange:
        case scArray: {
            int typeId = 0;
            bool scalar = true;
            if (ResolveElementaryType(record, typeId, scalar) != 0)
                return E_FAIL;
            // The table area flag is tested first and wins over the retain flag; a record with
            // neither is a plain register.
            out += record.HasFlag(SM_FLAG_TABLE_AREA) ? "#tab\t" : record.HasFlag(SM_FLAG_RETAIN) ? "#rem\t" : "#reg\t";
            Append(out, typeWord(typeId, scalar));
            out += "\t";
            // A fixed address goes before the name, separated by a comma; without one the name
            // follows the type directly.
            if (Present(address)) {
                out += address;
                out += ", ";
            }
            Append(out, asmName);
            // The flag decides, not the class, so the same line serves single variables and
            // arrays.
            if (record.HasFlag(SM_FLAG_HAS_DIMENSIONS)) {
                if (const int rc = AppendDimensions(out, record); rc < 0)
                    return rc;
            }
            if (Present(comment)) {
                out += "\t; ";
                out += comment;
            }
            out += "\n";
            // The initial value becomes code, not part of the declaration: it is loaded and
            // written to the variable between process marks. A record with ranges gets a remark
            // there instead of the load and store.
            if (Present(initValue)) {
                out += "E\nP 63\n";
                if (record.m_nRangeCount > 0 || typeId == 0) {
                    out += "\t; Zatim neninicializuji";
                } else {
                    out += "\tLD\t";
                    out += initValue;
                    out += "\n\tWR\t";
                    Append(out, asmName);
                }
                out += "\nE\nP\t\t; Restore previous process\n";
            }
            return 0;
        }
        // Enumerations and structures end here: as instances they have no text, only as
        // declarations.
        default:
            return SM_E_NOT_INSTANTIABLE;
        }
    case skDeclaration:
        switch (record.m_nClass) {
        case scFunctionBlock:
            Append(out, asmName);
            out += ":\t\t; function block entry point";
            break;
        case scSimple:
        case scSubrange: {
            out += "#def\t";
            Append(out, asmName);
            out += "\t";
            // Only the direct type is looked at: an elementary one gives its width word, another
            // the assembler name of its record. The chain is not followed further, unlike for
            // instances.
            const char* word = GetDataWord(GetElementaryTypeId(typeName));
            if (word != nullptr) {
                out += word;
            } else {
                // FindSymbol takes a table index, so the -1 of a root-owned record is turned into
                // 0 first.
                const HRESULT found = FindSymbol(record.m_nOwnerTableIndex < 0 ? 0 : record.m_nOwnerTableIndex,
                                                 typeName, true);
                if (found < 0)
                    return found;
                Append(out, SymbolRecordAtAbs(found).GetAsmName());
            }
            break;
        }
        case scEnumeration: {
            out += "; enumaration\n#def\t";
            Append(out, asmName);
            out += "\t";
            Append(out, typeName);
            if (Present(comment)) {
                out += "\t; ";
                out += comment;
            }
            out += "\n";
            // The walk needs the member pointer, which is set at declaration or by LinkRecords
            // after a load.
            if (record.m_pMemberTable != nullptr) {
                const KvSymbolTable& values = *record.m_pMemberTable;
                for (int i = 0; i < values.GetCount(); ++i) {
                    const KvSymbolRecord& value = SymbolRecordAtAbs(values.GetEntry(i));
                    out += " #def\t";
                    Append(out, value.GetAsmName());
                    out += "\t";
                    // The number that DefineEnumMember stored, so the third value is written as 2.
                    Append(out, value.GetInitValue());
                    if (Present(value.GetComment())) {
                        out += "\t; ";
                        out += value.GetComment();
                    }
                    out += "\n";
                }
            }
            out += "; enumaration end";
            break;
        }
        case scArray:
            out += "; array declaration ";
            Append(out, asmName);
            break;
        case scStructure: {
            out += "; structure declaration\n#struct\t";
            Append(out, asmName);
            if (Present(comment)) {
                out += "\t; ";
                out += comment;
            }
            out += "\n";
            if (record.m_pMemberTable != nullptr) {
                const KvSymbolTable& members = *record.m_pMemberTable;
                // Members are written in definition order, not in the order of the name index, so
                // the structure is laid out as declared.
                for (int i = 0; i < members.GetCount(); ++i) {
                    const KvSymbolRecord& member = SymbolRecordAtAbs(members.GetEntry(i));
                    out += "  ";
                    Append(out, member.GetTypeName());
                    if (member.m_nClass == scArray) {
                        if (const int rc = AppendDimensions(out, member); rc < 0)
                            return rc;
                    }
                    out += "\t";
                    // Members go by their plain names, while the structure itself goes by its
                    // assembler name.
                    Append(out, member.GetName());
                    out += ",";
                    if (Present(member.GetComment())) {
                        out += "\t; ";
                        out += member.GetComment();
                    }
                    out += "\n";
                }
            }
            out += "; structure declaration end";
            break;
        }
        // Programs and functions have no declaration text and are refused here.
        default:
            return SM_E_NOT_INSTANTIABLE;
        }
        // The common end of the declaration forms that left the inner switch with break.
        if (Present(comment)) {
            out += "\t; ";
            out += comment;
        }
        out += "\n";
        return 0;
    case skDirectVariable:
        return SM_E_DIRECT_NOT_INSTANTIABLE;
    // Kinds without a form of their own, such as aliases and structure members, fail here.
    default:
        return E_FAIL;
    }
}

HRESULT KvSymbolTables::GetInstanceText(int id, char** text) const {
    if (text == nullptr)
        return E_INVALIDARG;
    *text = nullptr;
    std::string out;
    HRESULT hr = 0;
    // Only a lack of memory is turned into a code. A bad id still throws EKvSymbolTable, and *text
    // is already null by then.
    try {
        hr = BuildInstanceText(id, out);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (hr != 0)
        return hr;
    // The extra byte is for the closing zero, so an empty text still gives the caller a valid
    // one-byte string to free.
    auto* copy = static_cast<char*>(CoTaskMemAlloc(out.size() + 1));
    if (copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(copy, out.c_str(), out.size() + 1);
    *text = copy;
    return 0;
}
