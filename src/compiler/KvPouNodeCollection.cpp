/*
 * Keeps a tree of nodes that list their calls by the index of the called node, with a root node
 * outside the array, and beside it a list of instances and one of latent function instances. A
 * call from a used node marks what it reaches as used. Trace references begin as process
 * references and become table indexes through StartRelink, RelinkProcess for a process at a time
 * and FinishRelink, which belongs before storing. Loading checks indexes against the trace table
 * and the tree, so the trace table must be loaded before the tree, and the tree before the
 * instances.
 */
#include "KvPouNodeCollection.h"

#include "kvutils/KvArchive.h"
#include "CompileResults.h"
#include "kvutils/KvArchive.h"
#include "TraceClass.h"
#include "TraceReference.h"

#include <cstring>
#include <strings.h>
#include <vector>

namespace {


// The stored trace index of a reference: its trace-table index, -1 for none or one never linked.
std::int32_t StoredTraceIndex(std::uint32_t reference) {
    return LinkedTraceIndex(reference);
}

// -1 gives none; an index outside the loaded trace table makes the image damaged.
bool LoadTraceIndex(std::int32_t index, int traceCount, std::uint32_t& reference) {
    // In memory 0 means no reference, in the archive -1 does, since 0 is the index of the first
    // trace item. With 10 items, 0 to 9 are accepted and 10 is damage.
    if (index == -1) {
        reference = 0;
        return true;
    }
    if (index < 0 || index >= traceCount)
        return false;
    reference = MakeLinkedTraceReference(index);
    return true;
}

// Reads a stored name into a string; false for a damaged or missing one (present tells which).
bool ReadName(KvArchive& ar, std::string& name, bool& present) {
    present = false;
    std::int32_t length = 0;
    if (!ar.ReadInt32(length))
        return false;
    // A length of -1 is a missing name, which is no error: the result is true with present still
    // false, and callers must look at both.
    if (length == -1)
        return true;
    // Checked before the resize, so a damaged length cannot ask for more memory than the archive
    // has bytes left.
    if (length < 0 || static_cast<std::uint64_t>(length) > ar.RemainingBytes())
        return false;
    name.resize(static_cast<std::size_t>(length));
    if (length > 0 &&
        ar.Read(name.data(), static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length))
        return false;
    name.resize(std::strlen(name.c_str())); // a stored NUL ends the name, as for a C string
    present = true;
    return true;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// KvPouInstancesStrings

int KvPouInstancesStrings::Intern(const char* name) {
    // The pool is a row of NUL-ended strings, and a name is known by the offset of its first
    // character. In a pool of AB and CD, each with its NUL, "cd" is found at 3 without regard to
    // case, while "E" is appended at 6.
    for (int at = 0; at < m_nCount;) {
        const char* s = m_pData + at;
        // The length is bounded by the pool's end, and a last string without its NUL is not
        // compared, because strcasecmp would read past the data.
        const int n = static_cast<int>(strnlen(s, static_cast<std::size_t>(m_nCount - at)));
        if (at + n < m_nCount && strcasecmp(s, name) == 0)
            return at;
        at += n + 1;
    }
    const int offset = m_nCount;
    for (const char* p = name; *p; ++p)
        Add(*p);
    Add('\0');
    return offset;
}

const char* KvPouInstancesStrings::At(int offset) const {
    // An offset must be the start of a string: 0, or just behind a NUL. With AB and CD in the
    // pool, 3 is accepted and 4 is not, as it points into CD.
    if (offset < 0 || offset >= m_nCount || (offset > 0 && m_pData[offset - 1] != '\0'))
        return nullptr;
    // A NUL must follow before the pool ends, or the returned pointer could not be read as a C
    // string.
    if (std::memchr(m_pData + offset, 0, static_cast<std::size_t>(m_nCount - offset)) == nullptr)
        return nullptr;
    return m_pData + offset;
}

int KvPouInstancesStrings::Serialize(KvArchive& ar) {
    if (int result = StreamableObject::Serialize(ar))
        return result;
    if (ar.IsStoring()) {
        ar << static_cast<std::int32_t>(m_nCount);
        ar.Write(m_pData, static_cast<std::uint32_t>(m_nCount));
        return 0;
    }
    std::int32_t length = 0;
    if (!ar.ReadInt32(length) || length < 0 || static_cast<std::uint64_t>(length) > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // RemoveAll leaves no old strings, and the count is set only once the bytes are in, so a
    // failed read never shows them as content.
    RemoveAll();
    SetSize(length, 255);
    if (length > 0 &&
        ar.Read(m_pData, static_cast<std::uint32_t>(length)) != static_cast<std::uint32_t>(length)) {
        RemoveAll();
        SetSize(255, 255);
        return kStreamErrorDamaged;
    }
    m_nCount = length;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// KvPouNodeObject

KvPouNodeObject::KvPouNodeObject(const char* name)
    : KvTCollection<KvCalledPouObject, KvCalledPouObject&>(16, 16), m_Name(name ? name : "") {}

bool KvPouNodeObject::AddCall(int calledIndex, const char* instanceName) {
    // Only the lower bound is checked here: a node does not know how many nodes the tree has.
    if (calledIndex < 0)
        return false;
    KvCalledPouObject call;
    call.calledIndex = calledIndex;
    if (instanceName) {
        // The pool is made with the first named call, so a node whose calls have no instance names
        // has none.
        if (!m_pInstanceNames)
            m_pInstanceNames = std::make_unique<KvPouInstancesStrings>();
        call.nameOffset = m_pInstanceNames->Intern(instanceName);
    }
    Add(call);
    return true;
}

bool KvPouNodeObject::SetDeclaration(int file, int line) {
    // The first position given stays; a later one is refused with false, even when only one of the
    // two fields was set.
    if (m_nDeclFile != -1 || m_nDeclLine != -1)
        return false;
    m_nDeclFile = file;
    m_nDeclLine = line;
    return true;
}

void KvPouNodeObject::SetBody(int file, int line) {
    if (m_nBodyFile != -1 || m_nBodyLine != -1)
        return;
    m_nBodyFile = file;
    m_nBodyLine = line;
    // A body with no earlier declaration serves as the declaration too; one already set is left
    // alone by SetDeclaration.
    SetDeclaration(file, line);
}

// Acts on the call added last, so it must come after that AddCall and before the next one on the
// same node. A node without calls gives false.
bool KvPouNodeObject::SetLastCallTrace(std::uint32_t reference) {
    if (m_nCount == 0)
        return false;
    m_pData[m_nCount - 1].trace = reference;
    return true;
}

void KvPouNodeObject::GetName(char* buffer, int size) const {
    if (!buffer || size <= 0)
        return;
    std::size_t n = m_Name.size();
    const std::size_t suffix = std::strlen(kSuffix);
    // The suffix is dropped only when its case matches exactly.
    if (n >= suffix && m_Name.compare(n - suffix, suffix, kSuffix) == 0)
        n -= suffix;
    // Cut to leave room for the NUL: a name of 9 characters in a buffer of 5 gives its first 4.
    n = std::min(n, static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, m_Name.data(), n);
    buffer[n] = '\0';
}

const char* KvPouNodeObject::GetCallInstanceName(int i) const {
    const int offset = m_pData[i].nameOffset;
    // At returns null for an offset that names no string; callers get an empty string instead,
    // never null. The call index i itself is not checked.
    const char* name = m_pInstanceNames && offset >= 0 ? m_pInstanceNames->At(offset) : nullptr;
    return name ? name : "";
}

// ---------------------------------------------------------------------------------------------
// KvPouNodeCollection

KvPouNodeCollection::KvPouNodeCollection() : KvTPtrCollection(512, 512, true) {
    m_pRoot = std::make_unique<KvPouNodeObject>("");
    m_pRoot->m_bUsed = true;
}

void KvPouNodeCollection::Clear() {
    // The root is not in the array, so it is replaced separately. It starts out used, and from it
    // the mark spreads to the nodes it calls.
    RemoveAll();
    m_pRoot = std::make_unique<KvPouNodeObject>("");
    m_pRoot->m_bUsed = true;
}

int KvPouNodeCollection::AddPou(const char* name) {
    return Add(new KvPouNodeObject(name));
}

int KvPouNodeCollection::IndexOfPou(const char* name, bool withSuffix) const {
    if (!name)
        return -1;
    const std::size_t length = std::strlen(name);
    for (int i = 0; i < m_nCount; ++i) {
        const std::string& n = m_pData[i]->m_Name;
        if (!withSuffix) {
            // A plain search takes the whole name without regard to case.
            if (strcasecmp(n.c_str(), name) == 0)
                return i;
        } else if (n.size() == length + 3 && strncasecmp(n.c_str(), name, length) == 0 &&
                   n.compare(length, 3, KvPouNodeObject::kSuffix) == 0) {
            return i;
        }
    }
    return -1;
}

int KvPouNodeCollection::IndexOfPouAt(const char* text) const {
    if (!text)
        return -1;
    while (*text == ' ' || *text == '\t')
        ++text;
    // Takes the leading run of ASCII letters, digits and underscores: "  Main(x)" looks up Main.
    // Without such a run the answer is -1.
    const char* e = text;
    while ((*e >= 'A' && *e <= 'Z') || (*e >= 'a' && *e <= 'z') || (*e >= '0' && *e <= '9') || *e == '_')
        ++e;
    return e == text ? -1 : IndexOfPou(std::string(text, e).c_str(), false);
}

KvPouNodeObject* KvPouNodeCollection::At(int index) const {
    // The root answers to two indexes, -1 and the count. The second moves whenever a node is
    // added, so it means the root only once the tree is complete.
    if (index == -1 || index == m_nCount)
        return m_pRoot.get();
    return index >= 0 && index < m_nCount ? m_pData[index] : nullptr;
}

bool KvPouNodeCollection::AddCall(int callerIndex, int calledIndex, const char* instanceName) {
    // This range makes sure that At returns a node below. The count, which At takes for the root,
    // is refused as a caller; the root is -1 here.
    if (callerIndex < -1 || callerIndex >= m_nCount || calledIndex < 0)
        return false;
    if (instanceName)
        while (*instanceName == ' ' || *instanceName == '\t')
            ++instanceName;
    KvPouNodeObject* caller = At(callerIndex);
    if (!caller->AddCall(calledIndex, instanceName))
        return false;
    // Keeps the rule that what a used node calls is used as well, whichever came first, the mark
    // or the call. MarkUsed relies on it when it stops at a node already marked.
    if (caller->m_bUsed)
        MarkUsed(calledIndex);
    return true;
}

bool KvPouNodeCollection::SetLastCallTrace(int nodeIndex, std::uint32_t reference) {
    if (nodeIndex < -1 || nodeIndex >= m_nCount)
        return false;
    return At(nodeIndex)->SetLastCallTrace(reference);
}

bool KvPouNodeCollection::MarkUsed(int index) {
    if (index < 0)
        return false;
    // An explicit stack: a long chain of calls must not exhaust the program's stack.
    std::vector<int> pending{index};
    while (!pending.empty()) {
        KvPouNodeObject* node = At(pending.back());
        pending.pop_back();
        // A node already marked is not entered again, which also ends the walk on recursive calls.
        // An index without a node is passed over.
        if (!node || node->m_bUsed)
            continue;
        node->m_bUsed = true;
        // Pushed from last to first, so the calls are taken from the stack in their own order.
        for (int i = node->GetCount() - 1; i >= 0; --i)
            pending.push_back(node->CallAt(i).calledIndex);
    }
    return true;
}

void KvPouNodeCollection::StartRelink() {
    // Starts at -1 so that the root takes part, as in the two steps that follow.
    for (int i = -1; i < m_nCount; ++i) {
        KvPouNodeObject* node = At(i);
        node->m_nRelinkState = 0;
        for (int c = 0; c < node->GetCount(); ++c)
            (*node)[c].relinked = 0;
    }
}

// Moves the references of one process by the table index of its first item: with first 100, item 7
// becomes table item 107. References of other processes stay as they are until their own turn.
void KvPouNodeCollection::RelinkProcess(int process, int first) {
    auto rebase = [&](std::uint32_t& reference) {
        if (reference == 0 || !IsProcessTraceReference(reference) ||
            TraceReferenceProcess(reference) != process)
            return false;
        reference = MakeLinkedTraceReference(first + TraceReferenceIndex(reference));
        return true;
    };
    for (int i = -1; i < m_nCount; ++i) {
        KvPouNodeObject* node = At(i);
        // A rebased start closes the node for later processes. The other two references are still
        // handled in this same visit, because the state is not looked at again between them.
        if (node->m_nRelinkState == 0) {
            if (rebase(node->m_ptiStart))
                node->m_nRelinkState = -1;
            rebase(node->m_ptiCodeStart);
            rebase(node->m_ptiEnd);
        }
        // Calls have flags of their own and are visited even when the node is closed.
        for (int c = 0; c < node->GetCount(); ++c) {
            KvCalledPouObject& call = (*node)[c];
            if (!call.relinked && rebase(call.trace))
                call.relinked = 1;
        }
    }
}

// Marks as done whatever no process claimed, without changing its references. It must come last: a
// later RelinkProcess would pass over these nodes and calls.
void KvPouNodeCollection::FinishRelink() {
    for (int i = -1; i < m_nCount; ++i) {
        KvPouNodeObject* node = At(i);
        if (node->m_nRelinkState == 0)
            node->m_nRelinkState = -1;
        for (int c = 0; c < node->GetCount(); ++c)
            (*node)[c].relinked = 1;
    }
}

int KvPouNodeCollection::Serialize(KvArchive& ar) {
    const TraceClass* trace = GetTheTraceClass();
    return Serialize(ar, trace ? trace->GetCount() : 0);
}

// The order of fields must match what LoadNode reads for the newest version; a change here needs a
// new version number and a branch there.
int KvPouNodeCollection::StoreNode(KvArchive& ar, const KvPouNodeObject& node) const {
    ar.WriteString(node.m_Name);
    // The frame in brackets, which LoadNode reads back through StreamableObject::Serialize.
    ar << '[';
    ar.Write(KvPouNodeObject::kClassName,
             static_cast<std::uint32_t>(std::strlen(KvPouNodeObject::kClassName)));
    ar << ']';
    ar << node.m_nReturnKind << node.m_nReserved << node.m_nRelinkState << node.m_bUsed;
    KvPouInstancesStrings* pool = node.m_pInstanceNames.get();
    // The length goes ahead of the pool, and 0 tells the loader that no pool image follows.
    ar << static_cast<std::int32_t>(pool ? pool->GetCount() : 0);
    if (pool && pool->GetCount() > 0)
        if (int result = pool->Serialize(ar))
            return result;
    ar << static_cast<std::int32_t>(node.GetCount());
    for (int c = 0; c < node.GetCount(); ++c) {
        const KvCalledPouObject& call = node.CallAt(c);
        ar << call.calledIndex << StoredTraceIndex(call.trace) << call.nameOffset;
    }
    ar << node.m_nDeclFile << node.m_nDeclLine << node.m_nBodyFile << node.m_nBodyLine;
    ar << StoredTraceIndex(node.m_ptiStart) << StoredTraceIndex(node.m_ptiCodeStart)
       << StoredTraceIndex(node.m_ptiEnd);
    return 0;
}

// A node image; node stays null for a stored missing name. 0 or a message id.
int KvPouNodeCollection::LoadNode(KvArchive& ar, int version, int traceCount,
                                  std::unique_ptr<KvPouNodeObject>& node) {
    node.reset();
    std::string name;
    bool present = false;
    if (!ReadName(ar, name, present))
        return kStreamErrorDamaged;
    if (!present)
        return 0;
    auto n = std::make_unique<KvPouNodeObject>(name.c_str());
    // The frame has no length to skip it by: a wrong one ends the tree.
    if (int result = n->StreamableObject::Serialize(ar))
        return result;
    std::int32_t reserved = 0, dropped = 0;
    std::uint8_t used = 0;
    if (!ar.ReadInt32(n->m_nReturnKind) || !ar.ReadInt32(reserved) || !ar.ReadInt32(n->m_nRelinkState))
        return kStreamErrorDamaged;
    if (ar.Read(&used, 1) != 1)
        return kStreamErrorDamaged;
    n->m_bUsed = used != 0;
    // Images before version 3 hold two more integers here; they are read only to get past them.
    if (version < 3 && (!ar.ReadInt32(dropped) || !ar.ReadInt32(dropped)))
        return kStreamErrorDamaged;
    std::int32_t poolLength = 0;
    if (!ar.ReadInt32(poolLength) || poolLength < 0 ||
        static_cast<std::uint64_t>(poolLength) > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // This length tells whether a pool follows and sizes it; the pool's image then brings its own
    // frame and length.
    if (poolLength != 0) {
        n->m_pInstanceNames = std::make_unique<KvPouInstancesStrings>(poolLength);
        if (int result = n->m_pInstanceNames->Serialize(ar))
            return result;
    }
    // A stored call is three 32-bit integers, 12 bytes: with 30 bytes left, 2 calls pass and 3 are
    // damage.
    std::int32_t calls = 0;
    if (!ar.ReadInt32(calls) || calls < 0 || static_cast<std::uint64_t>(calls) * 12 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    if (calls > n->GetSize())
        n->SetSize(calls);
    for (std::int32_t c = 0; c < calls; ++c) {
        KvCalledPouObject call;
        std::int32_t traceIndex = 0;
        if (!ar.ReadInt32(call.calledIndex) || !ar.ReadInt32(traceIndex) || !ar.ReadInt32(call.nameOffset))
            return kStreamErrorDamaged;
        // A call to nowhere, a trace item outside the table or a name outside the pool is damage.
        if (call.calledIndex < 0 || !LoadTraceIndex(traceIndex, traceCount, call.trace))
            return kStreamErrorDamaged;
        if (call.nameOffset != -1 && (!n->m_pInstanceNames || !n->m_pInstanceNames->At(call.nameOffset)))
            return kStreamErrorDamaged;
        // Loaded references are table indexes already, so a relink must not move them.
        call.relinked = 1;
        n->Add(call);
    }
    std::int32_t pos[4];
    for (std::int32_t& v : pos)
        if (!ar.ReadInt32(v))
            return kStreamErrorDamaged;
    // The declaration goes first: SetBody would otherwise fill it with the body's position, and
    // the stored one would be refused.
    n->SetDeclaration(pos[0], pos[1]);
    n->SetBody(pos[2], pos[3]);
    std::int32_t start = 0, codeStart = 0, end = 0;
    if (!ar.ReadInt32(start) || (version > 0 && !ar.ReadInt32(codeStart)) || !ar.ReadInt32(end))
        return kStreamErrorDamaged;
    // Version 0 stores no code start, so the start stands in for it.
    if (version == 0)
        codeStart = start;
    if (!LoadTraceIndex(start, traceCount, n->m_ptiStart) ||
        !LoadTraceIndex(codeStart, traceCount, n->m_ptiCodeStart) ||
        !LoadTraceIndex(end, traceCount, n->m_ptiEnd))
        return kStreamErrorDamaged;
    // Handed over only when complete; on the error returns above the partly read node is freed
    // with n.
    node = std::move(n);
    return 0;
}

int KvPouNodeCollection::Serialize(KvArchive& ar, int traceCount) {
    if (ar.IsStoring()) {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        ar.Write(kVersionTag, static_cast<std::uint32_t>(std::strlen(kVersionTag)));
        ar << kVersion << static_cast<std::int32_t>(m_nSize) << static_cast<std::int32_t>(m_nCount);
        for (int i = 0; i < m_nCount; ++i)
            if (int result = StoreNode(ar, *m_pData[i]))
                return result;
        // The root goes last, after the counted nodes and not included in the count.
        return StoreNode(ar, *m_pRoot);
    }
    Clear();
    if (int result = StreamableObject::Serialize(ar))
        return result;
    const std::uint32_t tagLength = static_cast<std::uint32_t>(std::strlen(kVersionTag));
    // The tag with its length must fit these 32 bytes.
    char tag[32] = {};
    const std::uint32_t got = ar.Read(tag, tagLength);
    std::uint16_t version = 0;
    if (got == tagLength && std::memcmp(tag, kVersionTag, tagLength) == 0) {
        // The version is stored low byte first: bytes 3 and 0 give 3. An image without the tag
        // keeps version 0.
        unsigned char b[2];
        if (ar.Read(b, 2) != 2)
            return kStreamErrorDamaged;
        version = KvLoadLE16(b);
    } else {
        ar.ClearError(); // an old image may be shorter than the tag
        ar.StepBack(got);
    }
    // With 100 bytes left, a count of 6 passes the check (96 bytes) and 7 does not (112).
    std::int32_t capacity = 0, count = 0;
    // Every node image takes more than 16 bytes: a count the file cannot hold is damage.
    if (!ar.ReadInt32(capacity) || !ar.ReadInt32(count) || count < 0 ||
        static_cast<std::uint64_t>(count) * 16 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    // A collection only ever grew one step past its count: a larger capacity is not taken.
    if (capacity > m_nSize && std::int64_t(capacity) <= std::int64_t(count) + 512)
        SetSize(capacity);
    int result = 0;
    for (std::int32_t i = 0; i < count && result == 0; ++i) {
        std::unique_ptr<KvPouNodeObject> node;
        result = LoadNode(ar, version, traceCount, node);
        if (result == 0 && node)
            Add(node.release());
    }
    // Older images hold no root, and the empty one made by Clear stays.
    if (result == 0 && version >= 2) {
        std::unique_ptr<KvPouNodeObject> root;
        result = LoadNode(ar, version, traceCount, root);
        if (result == 0 && root)
            m_pRoot = std::move(root);
    }
    // Calls must name nodes of this tree (the root's index is the count).
    for (int i = -1; result == 0 && i < m_nCount; ++i) {
        const KvPouNodeObject* node = At(i);
        for (int c = 0; c < node->GetCount(); ++c)
            if (node->CallAt(c).calledIndex > m_nCount)
                result = kStreamErrorDamaged;
    }
    // A damaged image leaves an empty tree with a fresh root, never the nodes read so far.
    if (result)
        Clear();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Instances

void KvPouInstancesCollection::AddInstance(const char* name, int pouId) {
    Add(new KvPouInstanceObject(name, pouId));
}

KvPouInstanceObject* KvPouInstancesCollection::FindInstance(const char* name) const {
    if (!name)
        return nullptr;
    return FirstThat([name](const KvPouInstanceObject* o) { return strcasecmp(o->GetName(), name) == 0; });
}

int KvPouInstancesCollection::Serialize(KvArchive& ar) {
    // The node count comes from the current call tree; without one it is 0, and only the ids -1
    // and 0 pass on loading.
    const KvPouNodeCollection* tree = GetThePouCallTree();
    return Serialize(ar, tree ? tree->GetCount() : 0);
}

int KvPouInstancesCollection::Serialize(KvArchive& ar, int nodeCount) {
    if (ar.IsStoring()) {
        if (int result = StreamableObject::Serialize(ar))
            return result;
        ar << static_cast<std::int32_t>(m_nSize) << static_cast<std::int32_t>(m_nCount);
        for (int i = 0; i < m_nCount; ++i) {
            ar.WriteString(m_pData[i]->GetName());
            ar << static_cast<std::int32_t>(m_pData[i]->GetPouId());
        }
        return 0;
    }
    Clear();
    if (int result = StreamableObject::Serialize(ar))
        return result;
    // An entry takes at least 4 bytes, since a missing name is stored as its length alone.
    std::int32_t capacity = 0, count = 0;
    if (!ar.ReadInt32(capacity) || !ar.ReadInt32(count) || count < 0 ||
        static_cast<std::uint64_t>(count) * 4 > ar.RemainingBytes())
        return kStreamErrorDamaged;
    if (capacity > m_nSize && std::int64_t(capacity) <= std::int64_t(count) + 128)
        SetSize(capacity);
    for (std::int32_t i = 0; i < count; ++i) {
        std::string name;
        bool present = false;
        if (!ReadName(ar, name, present)) {
            Clear();
            return kStreamErrorDamaged;
        }
        // An entry with a missing name has no id behind it, so nothing more is read for it.
        if (!present)
            continue;
        std::int32_t pouId = 0;
        // The node count itself is allowed, being the root's index: with 10 nodes, -1 to 10 are
        // accepted.
        if (!ar.ReadInt32(pouId) || pouId < -1 || pouId > nodeCount) {
            Clear();
            return kStreamErrorDamaged;
        }
        AddInstance(name.c_str(), pouId);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Latent function instances

int KvLatentFuncInstancesCollection::Add(const char* functionName) {
    if (!functionName || !*functionName)
        return -1;
    // The instance name is the prefix and the function name, so a function gets one entry however
    // often it is added, and the index of the first is returned.
    const std::string name = std::string(kPrefix) + functionName;
    const int existing = IndexOfLatent(name.c_str());
    return existing >= 0 ? existing : KvTPtrCollection::Add(new KvLatentFuncInstanceObject(name));
}

int KvLatentFuncInstancesCollection::IndexOfLatent(const char* name) const {
    const std::size_t prefix = std::strlen(kPrefix);
    // Names without the prefix are turned away before the list is searched. The first character
    // must match in case, the others need not.
    if (!name || name[0] != kPrefix[0] || strncasecmp(name, kPrefix, prefix) != 0)
        return -1;
    for (int i = 0; i < m_nCount; ++i)
        if (strcasecmp(m_pData[i]->GetName().c_str(), name) == 0)
            return i;
    return -1;
}

std::string KvLatentFuncInstancesCollection::TakeDeclaration(int index, const char* scopeWord) {
    if (index < 0 || index >= m_nCount)
        return {};
    const std::string& instance = m_pData[index]->GetName();
    // Gives the scope word, the function name and the instance name: VAR and a function F make
    // "VAR F " followed by the prefix and F.
    const std::string declaration = std::string(scopeWord ? scopeWord : "") + " " +
                                    instance.substr(std::strlen(kPrefix)) + " " + instance;
    // Deleted only after the text is built, because instance refers to the name inside the object.
    DeleteAt(index);
    return declaration;
}
