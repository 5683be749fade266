// The banks of the watch window: named lists of watches, one of them current. Names and bound files
// are compared without regard to case.
#pragma once

#include "kvutils/KvTPtrCollection.h"
#include "TKvWatch2Object.h"

#include <string>

// One bank: its watches, its name, its hot key (Ctrl and 1 to 9, -1 none) and the source file whose
// editor selects it (empty when unbound).
class TKvWatch2Collection : public KvTPtrCollection<TKvWatch2Object> {
public:
    TKvWatch2Collection(int size, int growBy, const std::string& name)
        : KvTPtrCollection(size, growBy, true), Name(name) {}
    const char* GetStoredClassName() const override { return "TKvWatch2Collection"; }

    std::string Name;
    int HotKey = -1;
    std::string BoundFile;
};

class TKvWatch2Banks : public KvTPtrCollection<TKvWatch2Collection> {
public:
    TKvWatch2Banks() : KvTPtrCollection(32, 32, true) {}
    const char* GetStoredClassName() const override { return "TKvWatch2Banks"; }

    // Deletes every bank and watch; no bank is current.
    void Clear();
    // One empty bank of that name, current, without hot key.
    void ResetToSingleBank(const std::string& name);

    int FindByName(const std::string& name) const;
    // The bank named by a menu caption (its "&" marks dropped) becomes current; -1 leaves the
    // current bank as it is.
    int SelectByMenuCaption(const std::string& caption);
    int FindByBoundFile(const std::string& file) const;
    bool HasBank(const std::string& name) const { return FindByName(name) >= 0; }
    bool HasBoundFile(const std::string& file) const { return FindByBoundFile(file) >= 0; }
    // The lowest of 1 to 9 no bank holds; -1 when all are held.
    int GetFreeHotKey() const;

    int GetCurrentIndex() const { return m_nCurrent; }
    void SetCurrentIndex(int index) { m_nCurrent = index; }
    // The current bank, or null when the index designates none.
    TKvWatch2Collection* GetCurrentBank() const;

    static bool SameName(const std::string& a, const std::string& b);

private:
    int m_nCurrent = -1;
};

// The bank list of the process.
TKvWatch2Banks& GetTheWatch2Banks();
