// Program-organisation units: "#DEFPOU", "#POU", "#ENDPOU", the unit marks of the instructions, the
// calls and instances of the call tree, latent library instances and "#DEBUG".
#include "Compiler380.h"

#include "CompileResults.h"
#include "platform/win/KvAssert.h"
#include "CompilerMessages.h"
#include "compiler/isa/InstructionSet.h"
#include "KvDebugObjectCollection.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/StructDescr.h"
#include "compiler/lookup/SymbolRecords.h"
#include "TraceReference.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr int kMsgPouNotClosed = 2134;
constexpr int kMsgPouNameExpected = 2136;
constexpr int kMsgUnknownPouType = 2137;
constexpr int kMsgPouTypeNotStruct = 2138;
constexpr int kMsgPouTypeExists = 2139;
constexpr int kMsgCannotCreateLatent = 2219;
constexpr int kMsgUnknownPouName = 2220;
constexpr int kMsgCannotCreateCall = 2221;
// A name of exactly 250 characters still passes ParsePouName; one of 251 gets MSG_TOO_LONG_NAME.
constexpr std::size_t kMaxPouName = 250;
constexpr std::size_t kMaxPendingInstance = 512;

// The POU name at p: 0 with the name and p after it, or a message id.
int ParsePouName(const char*& p, std::string& name) {
    // Leading blanks are consumed even when the parse then fails, but the name is written just on
    // success, so a caller may return the message id at once without clearing anything.
    p = SkipBlankChars(p);
    if (!IsIdentStart(*p))
        return kMsgPouNameExpected;
    const char* e = SkipIdent(p);
    if (static_cast<std::size_t>(e - p) > kMaxPouName)
        return MSG_TOO_LONG_NAME;
    name.assign(p, e);
    p = e;
    return 0;
}

} // namespace

// SubstituteLine hands this to ExpandExpression as a callback with the compiler as userData;
// without userData the global compiler serves. The result is null for a name that stays unknown,
// and the expansion then has to deal with it.
SymbolName* ResolveUnknownName(const char* start, const char* end, void* userData) {
    // Every name no scope knows comes here: most are told apart by their first letter.
    if (!start || !end || end <= start || *start != KvLatentFuncInstancesCollection::kPrefix[0])
        return nullptr;
    Compiler380* c = userData ? static_cast<Compiler380*>(userData) : TheCompiler380;
    return c ? c->ResolveLatentInstance(start, end) : nullptr;
}

// The call tree lives outside the compiler. The assertion comes before the dereference, so callers
// get a reference and need no null check of their own; PouInstances and DebugObjects follow the
// same pattern.
KvPouNodeCollection& Compiler380::PouCallTree() const {
    KvPouNodeCollection* t = GetThePouCallTree();
    KV_ASSERT(t != 0, "Compiler\\C240_pou");
    return *t;
}

KvPouInstancesCollection& Compiler380::PouInstances() const {
    KvPouInstancesCollection* t = GetThePouInstances();
    KV_ASSERT(t != 0, "Compiler\\C240_pou");
    return *t;
}

KvDebugObjectCollection& Compiler380::DebugObjects() const {
    KvDebugObjectCollection* d = GetTheDebugObjects();
    KV_ASSERT(d != 0, "Compiler\\C240_debug");
    return *d;
}

// One leftover piece of unit state is enough to count as open. A unit being skipped does not
// count, since PouDirective sets just m_bPouSkip for it and opens no scope.
bool Compiler380::IsPouOpen() const {
    return !m_PouName.empty() || m_pPouType || m_pPouTemp || m_pPouOnStack || m_nPouScope != -1;
}

// Forgets the scope number without closing the scope, so a caller that has one open must call
// CloseScope first, as PouDirective does on both of its ways here.
void Compiler380::ResetPouState() {
    m_PouName.clear();
    m_PouTempName.clear();
    m_PouOnStackName.clear();
    m_pPouType = m_pPouTemp = m_pPouOnStack = nullptr;
    m_nPouScope = -1;
    m_nPouCurNodeId = -1;
    m_bPouSkip = false;
    m_bPouCallMark = false;
    m_bPouCodeStartPending = false;
    m_Pou.m_PouPendingInstance.clear();
    m_PouOnStackPrefix.clear();
}

// Returns 0 or a message id. The name is parsed through q while p stays on it, because
// DefineStruct has to read the name again as the start of the structure's definition.
int Compiler380::DefinePouType(char* text, int length) {
    char* p = SkipBlankChars(text);
    static constexpr char kLatent[] = "__LATENT_INSTANCE";
    const std::size_t latentLength = sizeof kLatent - 1;
    // The blank after the marker is required, so that a unit whose name merely begins with these
    // letters is taken as an ordinary name.
    const bool latent = std::strncmp(p, kLatent, latentLength) == 0 && IsBlankChar(p[latentLength]);
    if (latent)
        p = SkipBlankChars(p + latentLength);
    const char* q = p;
    std::string name;
    if (int rc = ParsePouName(q, name))
        return rc;
    if (latent) {
        // An instance of that name the program declared itself could never be reached latently.
        const std::string instance = std::string(KvLatentFuncInstancesCollection::kPrefix) + name;
        if (Lookup().FindName(instance.c_str(), 0, true) || m_LatentInstances.Add(name.c_str()) < 0)
            return kMsgCannotCreateLatent;
    }
    KvPouNodeCollection& tree = PouCallTree();
    const std::string node = name + KvPouNodeObject::kSuffix;
    // The node may exist already because "#POU" came first and added it. A declaration file and
    // line that are both -1 mean it has no "#DEFPOU" yet; one other value there makes this a
    // second declaration.
    int index = tree.IndexOfPou(node.c_str(), false);
    if (index < 0)
        index = tree.AddPou(node.c_str());
    else if (tree.At(index)->m_nDeclFile != -1 || tree.At(index)->m_nDeclLine != -1)
        return kMsgPouTypeExists;
    // Recorded before the structure is defined, so a repeated "#DEFPOU" is refused even if
    // DefineStruct found errors in the first.
    tree.At(index)->SetDeclaration(m_nCurFile, m_nCurLine);
    // The room is what remains of the buffer from p on: with length 512 and p 20 characters in,
    // 492. If that is not positive, the text's own length with its NUL is used.
    const int room = length - static_cast<int>(p - text);
    DefineStruct(p, room > 0 ? room : static_cast<int>(std::strlen(p)) + 1,
                 index); // reports its own messages
    return 0;
}

// A null text closes the open unit, other text names the unit to open. The result is 0 or a
// message id, which is left to the caller to report.
int Compiler380::PouDirective(char* text) {
    KvLookupTable& t = Lookup();
    if (!text) {
        if (!IsPouOpen())
            return MSG_POU_NOT_COMPILED;
        if (m_nPouScope != -1) {
            // A unit of the program itself counts as used once it is closed. One from library code
            // gets no mark here, since the mark decides whether its body is compiled at all.
            if (!IsReadingLibraryCode())
                PouCallTree().MarkUsed(m_nPouCurNodeId);
            t.CloseScope();
        }
        ResetPouState();
        return 0;
    }
    // A unit left open is reported and closed here, and the new one is opened all the same, so
    // that one forgotten "#ENDPOU" does not put the following unit inside the old scope.
    if (IsPouOpen()) {
        ReportMessageId(kMsgPouNotClosed);
        if (m_nPouScope != -1)
            t.CloseScope();
        ResetPouState();
    }
    const char* p = text;
    std::string name;
    if (int rc = ParsePouName(p, name))
        return rc;
    KvPouNodeCollection& tree = PouCallTree();
    const std::string node = name + KvPouNodeObject::kSuffix;
    int index = tree.IndexOfPou(node.c_str(), false);
    if (index < 0)
        index = tree.AddPou(node.c_str());
    tree.At(index)->SetBody(m_nCurFile, m_nCurLine);
    // Decided here but acted on after the type checks, so a library unit without a proper
    // structure type is reported even when nobody uses it.
    const bool skip = IsReadingLibraryCode() && !tree.At(index)->m_bUsed;
    SymbolName* type = t.FindSymbol(name.c_str(), 0, true);
    if (!type)
        return kMsgUnknownPouType;
    if (type->GetKind() != SYMKIND_STRUCT)
        return kMsgPouTypeNotStruct;
    if (skip) {
        // From here ReadNextLine drops the lines up to and with "#ENDPOU", so no closing call of
        // this method follows for the skipped unit.
        m_bPouSkip = true;
        return 0;
    }
    m_pPouType = type;
    m_PouName = name;
    // Unit "Pump" gives "Pump__TEMP__" and "Pump__ONSTACK__".
    m_PouTempName = name + "__TEMP__";
    m_PouOnStackName = name + "__ONSTACK__";
    // The scope is opened after the last check that can fail; an earlier return therefore leaves
    // none behind.
    m_nPouScope = t.OpenScope();
    m_nPouCurNodeId = index;
    return 0;
}

// Declares a latent instance at its first use: the name is looked up in m_LatentInstances, its
// declaration text is run through DeclareRegisters, the function's node is marked used, and the
// new symbol is returned. Null means the name is not latent or the failure has been reported.
SymbolName* Compiler380::ResolveLatentInstance(const char* start, const char* end) {
    // Every name that is no symbol comes here: most do not even start as an instance name does.
    if (!start || !end || end <= start || *start != KvLatentFuncInstancesCollection::kPrefix[0])
        return nullptr;
    const std::string instance(start, end);
    const int index = m_LatentInstances.IndexOfLatent(instance.c_str());
    if (index < 0)
        return nullptr;
    const std::string declaration = m_LatentInstances.TakeDeclaration(index, "GLOBAL");
    const std::size_t prefix = std::strlen(KvLatentFuncInstancesCollection::kPrefix);
    const std::string function = instance.substr(prefix);
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s", declaration.c_str());
    // This text did not come through ReadNextLine, so it is brought to the same normal form before
    // it is parsed.
    NormalizeSourceLine(line);
    // The call comes in the middle of another line's expansion. The cursor is put back before
    // either return; otherwise it would point into this method's local buffer.
    char* saved = m_pCursor;
    m_pCursor = line;
    const int rc = DeclareRegisters(line, false);
    m_pCursor = saved;
    if (rc) {
        ReportMessageId(rc);
        return nullptr;
    }
    const int node = PouCallTree().IndexOfPou(function.c_str(), true);
    if (node < 0) {
        ReportMessageId(kMsgUnknownPouName);
        return nullptr;
    }
    // Without the mark PouDirective would skip the function's body when the library is read.
    PouCallTree().MarkUsed(node);
    // A declaration that reported success yet left no symbol is the source's fault, not a reason to stop.
    SymbolName* sn = Lookup().FindName(instance.c_str(), instance.size(), KvLookupTable::kGlobal, true);
    if (!sn)
        ReportMessageId(kMsgCannotCreateLatent);
    return sn;
}

// Works over two instructions: one with F2_INSTANCE leaves its operand as the pending instance,
// and a later call takes it up. The call is handled first, so a form with both flags uses the
// instance noted before it.
int Compiler380::NotePouOperand(const InstrRow& row, const char* operand) {
    const InstrForm& form = row.forms[FORM_BYTE];
    if (form.flags0 & F0_CALL) {
        KvPouNodeCollection& tree = PouCallTree();
        int called = tree.IndexOfPouAt(operand);
        if (called < 0) {
            // The call may name the unit as written in "#POU", without the node suffix.
            const char* p = SkipBlankChars(operand);
            called = tree.IndexOfPou(std::string(p, SkipIdent(p)).c_str(), true);
        }
        if (called >= 0) {
            // Taken out and cleared before the checks, so a refused call does not leave its
            // instance to the next one. An operand that names no known unit leaves it pending.
            const std::string pending = std::move(m_Pou.m_PouPendingInstance);
            m_Pou.m_PouPendingInstance.clear();
            // An operand that starts with '%' is not looked up by name. A name PouInstances does
            // not know is passed on to AddCall as well; just a known instance of a different unit
            // is refused.
            if (!pending.empty() && pending[0] != '%') {
                // An instance of another unit cannot be this call's: a source error, not an internal one.
                const KvPouInstanceObject* instance = PouInstances().FindInstance(pending.c_str());
                if (instance && instance->GetPouId() != called)
                    return kMsgCannotCreateCall;
            }
            if (!tree.AddCall(m_nPouCurNodeId, called, pending.empty() ? nullptr : pending.c_str()))
                return kMsgCannotCreateCall;
            m_bPouCallMark = true;
        }
    }
    if (row.forms[FORM_BYTE].flags2 & F2_INSTANCE) {
        const char* p = SkipBlankChars(operand);
        // The '%' is stepped over before the path is scanned, yet the stored text starts at p and
        // keeps it, which is what the test in the call branch relies on.
        const char* e = p;
        if (*e == '%')
            ++e;
        e = SkipOperandPath(e, true, true);
        m_Pou.m_PouPendingInstance.assign(
            p, std::min<std::size_t>(static_cast<std::size_t>(e - p), kMaxPendingInstance));
    }
    return 0;
}

// Ties the marks to the trace entry of the instruction. Zero in a node's field means not set, so
// the first start, end and code start are kept and later ones ignored.
void Compiler380::StorePouMarks(int traceIndex) {
    const bool inUnit = m_nPouCurNodeId >= 0;
    if (!inUnit && !m_bPouCallMark)
        return;
    KvPouNodeCollection& tree = PouCallTree();
    const std::uint32_t reference = MakeProcessTraceReference(m_nCurProcess, traceIndex);
    if (inUnit) {
        KvPouNodeObject* node = tree.At(m_nPouCurNodeId);
        if (m_bPouStartMark && node->m_ptiStart == 0)
            node->m_ptiStart = reference;
        if (m_bPouEndMark && node->m_ptiEnd == 0) {
            node->m_ptiEnd = reference;
            if (m_bPouReturnMark)
                node->m_nReturnKind = KvPouNodeObject::kReturnByReturn;
        }
        if (m_bPouCodeStartPending && node->m_ptiCodeStart == 0) {
            node->m_ptiCodeStart = reference;
            m_bPouCodeStartPending = false;
        }
    }
    // Fills in the call added last, so this must run after NotePouOperand has added it and before
    // another call is added for the same unit.
    if (m_bPouCallMark)
        tree.SetLastCallTrace(m_nPouCurNodeId, reference);
}

// Reads m_RawLine, because NormalizeSourceLine has raised the letters outside quotes in the
// working line and the shown text must keep its own.
int Compiler380::DirectiveDebug(bool left) {
    // The raw line keeps the text's case; its directive word is passed over whatever its case.
    const char* p = SkipBlankChars(m_RawLine);
    if (*p == '#')
        ++p;
    const std::size_t word = left ? std::strlen("DEBUG_LEFT") : std::strlen("DEBUG");
    if (strncasecmp(p, left ? "DEBUG_LEFT" : "DEBUG", word) != 0)
        return MSG_UNEXPECTED_CHAR;
    p = SkipBlankChars(p + word);
    int typeId = 0;
    // The type is optional. If the first word is no type, it stays part of the text and the type
    // id is 0.
    if (Lookup().ParseTypeName(true, p, &typeId, true, nullptr))
        p = SkipBlankChars(SkipIdent(p));
    else
        typeId = 0;
    // A comment cut from the normalised line stays in the raw one: the text ends before it.
    std::string text = p;
    std::size_t cut = std::string::npos;
    bool quoted = false;
    // A semicolon inside quotes belongs to the text: "Speed 'a;b' ; note" is cut at the second one
    // and, after the trailing blanks go, leaves "Speed 'a;b'".
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\'')
            quoted = !quoted;
        else if (text[i] == ';' && !quoted) {
            cut = i;
            break;
        }
    }
    if (cut != std::string::npos)
        text.resize(cut);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.pop_back();
    if (text.empty())
        return MSG_UNKNOWN_OPERAND_2012; // a debug object without text would show nothing
    // Zero stands when no process is current or nothing has been traced yet.
    std::uint32_t trace = 0;
    if (m_nCurProcess >= 0 && m_nLastTrace >= 0)
        trace = MakeProcessTraceReference(m_nCurProcess, m_nLastTrace);
    DebugObjects().AddFromDirective(text.c_str(), m_nPouCurNodeId, left, typeId, trace);
    return 0;
}

// Index 0 is the suffix for the type and temporary structures, 1 the one for the on-stack
// structure. Null is returned outside a unit, for another index, or while the on-stack prefix is
// still empty.
const char* Compiler380::GetMemberSuffix(int which) const {
    if (m_nPouCurNodeId < 0 || !m_pPouType || which < 0 || which > 1)
        return nullptr;
    // The type and temporary structures' members are offsets in the instance, from register 0;
    // the on-stack structure lies at its fixed place below 0xFFF8.
    std::string suffix = which == 0 ? std::string(" R0~") : m_PouOnStackPrefix;
    if (suffix.empty())
        return nullptr;
    // In an IEC project a register is written with '%', so " R0~" becomes " %R0~"; the leading
    // blank stays in front.
    if (m_bIecProject && suffix.size() > 1 && suffix[1] == 'R')
        suffix.insert(1, "%");
    // The caller gets a pointer into this member. Assigning just on a change keeps a pointer
    // handed out earlier valid while the suffix is the same.
    if (m_Pou.m_MemberSuffix[which] != suffix)
        m_Pou.m_MemberSuffix[which] = suffix;
    return m_Pou.m_MemberSuffix[which].c_str();
}
