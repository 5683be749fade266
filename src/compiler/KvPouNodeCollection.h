// The POU call tree: one node per program-organisation unit with the units it calls, where it was
// declared and defined, whether the program reaches it and the trace references of its start, its
// first code line and its end; the POU instances; and the latent instances of library functions.
#pragma once

#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"

#include <cstdint>
#include <memory>
#include <string>

class KvArchive;

// One call, kept by value in its caller.
struct KvCalledPouObject {
    std::int32_t calledIndex = -1;
    std::uint32_t trace = 0;      // trace reference of the call, 0 for none (TraceReference.h)
    std::int32_t nameOffset = -1; // instance name in the caller's pool, -1 for none
    std::uint8_t relinked = 0;
};

// Pool of NUL-terminated instance names addressed by the offset of their first character.
class KvPouInstancesStrings : public KvTCollection<char, char&> {
public:
    static constexpr const char* kClassName = "KvPouInstancesStrings";
    explicit KvPouInstancesStrings(int capacity = 255) : KvTCollection<char, char&>(capacity, 255) {}
    const char* GetStoredClassName() const override { return kClassName; }

    // The offset of the name (found without regard to case, else appended).
    int Intern(const char* name);
    // The name at the offset; null for an offset that starts no name.
    const char* At(int offset) const;
    // Frame, 32-bit length in bytes, the bytes. 0 or a message id.
    int Serialize(KvArchive& ar) override;
};

class KvPouNodeObject : public KvTCollection<KvCalledPouObject, KvCalledPouObject&> {
public:
    static constexpr const char* kClassName = "KvPouNodeObject";
    static constexpr const char* kSuffix = "_L0";
    static constexpr int kReturnByReturn = 6;

    explicit KvPouNodeObject(const char* name);
    const char* GetStoredClassName() const override { return kClassName; }

    bool AddCall(int calledIndex, const char* instanceName);
    bool SetDeclaration(int file, int line);
    void SetBody(int file, int line);
    bool SetLastCallTrace(std::uint32_t reference);
    // The name without its "_L0" suffix, at most size - 1 characters.
    void GetName(char* buffer, int size) const;
    const std::string& GetFullName() const { return m_Name; }
    const KvCalledPouObject& CallAt(int i) const { return m_pData[i]; }
    // The instance name of a call, "" for none.
    const char* GetCallInstanceName(int i) const;
    const KvPouInstancesStrings* GetInstanceNames() const { return m_pInstanceNames.get(); }

    std::int32_t m_nDeclFile = -1, m_nDeclLine = -1, m_nBodyFile = -1, m_nBodyLine = -1;
    bool m_bUsed = false;
    std::int32_t m_nReturnKind = -1;
    std::int32_t m_nReserved = 0;
    std::int32_t m_nRelinkState = -1;
    std::uint32_t m_ptiStart = 0, m_ptiCodeStart = 0, m_ptiEnd = 0;

private:
    friend class KvPouNodeCollection;
    std::unique_ptr<KvPouInstancesStrings> m_pInstanceNames;
    std::string m_Name;
};

class KvPouNodeCollection : public KvTPtrCollection<KvPouNodeObject> {
public:
    static constexpr const char* kClassName = "KvPouNodeCollection";
    static constexpr const char* kVersionTag = "<PouNodeCollectionVersion>";
    static constexpr std::uint16_t kVersion = 3;

    KvPouNodeCollection();
    const char* GetStoredClassName() const override { return kClassName; }

    void Clear();
    int AddPou(const char* name);
    // Without the suffix flag the whole name is compared; with it the node "<text>_L0". Any case.
    int IndexOfPou(const char* name, bool withSuffix) const;
    // The identifier at the start of the text (after blanks and tabs), looked up without the flag.
    int IndexOfPouAt(const char* text) const;
    bool AddCall(int callerIndex, int calledIndex, const char* instanceName);
    bool SetLastCallTrace(int nodeIndex, std::uint32_t reference);
    bool MarkUsed(int index);
    // -1 and the count give the root; null outside -1 .. count.
    KvPouNodeObject* At(int index) const;
    KvPouNodeObject& Root() const { return *m_pRoot; }

    // Relinking after the processes were merged: first is the trace-table index of the process's
    // first item.
    void StartRelink();
    void RelinkProcess(int process, int first);
    void FinishRelink();

    // The trace indexes of a loaded image are checked against the trace table's count; a damaged image
    // gives a message id (1000, or the frame's 1014-1016) and leaves the tree cleared.
    int Serialize(KvArchive& ar) override;
    int Serialize(KvArchive& ar, int traceCount);

private:
    int StoreNode(KvArchive& ar, const KvPouNodeObject& node) const;
    int LoadNode(KvArchive& ar, int version, int traceCount, std::unique_ptr<KvPouNodeObject>& node);
    std::unique_ptr<KvPouNodeObject> m_pRoot;
};

class KvPouInstanceObject {
public:
    KvPouInstanceObject(const char* name, int pouId) : m_Name(name ? name : ""), m_nPouId(pouId) {}
    const char* GetName() const { return m_Name.c_str(); }
    int GetPouId() const { return m_nPouId; }

private:
    std::string m_Name;
    int m_nPouId;
};

class KvPouInstancesCollection : public KvTPtrCollection<KvPouInstanceObject> {
public:
    static constexpr const char* kClassName = "KvPouInstancesCollection";
    KvPouInstancesCollection() : KvTPtrCollection(128, 128, true) {}
    const char* GetStoredClassName() const override { return kClassName; }

    void AddInstance(const char* name, int pouId);
    KvPouInstanceObject* FindInstance(const char* name) const;
    void Clear() { RemoveAll(); }
    // Loading checks each node index against -1 .. nodeCount (the root's two names).
    int Serialize(KvArchive& ar) override;
    int Serialize(KvArchive& ar, int nodeCount);
};

class KvLatentFuncInstanceObject {
public:
    explicit KvLatentFuncInstanceObject(std::string name) : m_Name(std::move(name)) {}
    const std::string& GetName() const { return m_Name; }

private:
    std::string m_Name;
};

// Instance variables of library functions, declared when the program first names them. Not archived.
class KvLatentFuncInstancesCollection : public KvTPtrCollection<KvLatentFuncInstanceObject> {
public:
    static constexpr const char* kClassName = "KvLatentFuncInstancesCollection";
    static constexpr const char* kPrefix = "__INSTANCE__";
    KvLatentFuncInstancesCollection() : KvTPtrCollection(128, 128, true) {}
    const char* GetStoredClassName() const override { return kClassName; }

    // The index of the entry "__INSTANCE__<function>" (an existing one is kept); -1 for no name.
    int Add(const char* functionName);
    int IndexOfLatent(const char* name) const;
    // "<scope word> <function> <instance>"; the entry is deleted. Empty for a bad index.
    std::string TakeDeclaration(int index, const char* scopeWord);
    void Clear() { RemoveAll(); }
};
