#pragma once

// What the symbol table needs to know of the compiler that fills it. The compiler object implements
// this; without a host the table behaves as outside a build (no cross references, assembler project,
// central-unit type 0, file -1 line 0).
class ILookupHost {
public:
    virtual ~ILookupHost() = default;
    virtual int GetCurrentFileNumber() const = 0;
    virtual int GetCurrentLine() const = 0;
    virtual bool IsXrefWanted() const = 0;
    virtual bool IsIecProject() const = 0;
    virtual int GetCpmType() const = 0;
    // Suffix the compiler appends to the definition of a POU structure member: 0 the first
    // (structures 1 and 2), 1 the second (structure 3). Null when the compiler has none.
    virtual const char* GetMemberSuffix(int which) const = 0;
};

void SetLookupHost(ILookupHost* host);
ILookupHost* GetLookupHost();

bool LookupIsIecProject();
bool LookupIsXrefWanted();
int LookupCpmType();
int LookupCurrentFileNumber();
int LookupCurrentLine();

// Process-wide: an array named without an index means its element 0.
extern bool AllowMissingIndex;

// Sets AllowMissingIndex for the life of the object and restores the previous value.
class AllowMissingIndexScope {
public:
    explicit AllowMissingIndexScope(bool on) : m_saved(AllowMissingIndex) { AllowMissingIndex = on; }
    ~AllowMissingIndexScope() { AllowMissingIndex = m_saved; }
    AllowMissingIndexScope(const AllowMissingIndexScope&) = delete;
    AllowMissingIndexScope& operator=(const AllowMissingIndexScope&) = delete;

private:
    bool m_saved;
};
