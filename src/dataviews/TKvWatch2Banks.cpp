/*
 * Holds the watch banks and the index of the current one. Both lookups walk the list from the
 * front and give the first match or -1, and selection by caption builds on the name lookup. The
 * index is stored as given, so GetCurrentBank tests it against the count at each use.
 */
#include "TKvWatch2Banks.h"

#include "projects/KvProject.h"

#include <algorithm>

bool TKvWatch2Banks::SameName(const std::string& a, const std::string& b) {
    // Folds A to Z only; other bytes, such as those of accented letters, must match exactly.
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(static_cast<unsigned char>(x)) == lower(static_cast<unsigned char>(y));
           });
}

void TKvWatch2Banks::Clear() {
    RemoveAll();
    m_nCurrent = -1;
}

void TKvWatch2Banks::ResetToSingleBank(const std::string& name) {
    Clear();
    Add(new TKvWatch2Collection(64, 64, name));
    m_nCurrent = 0;
}

int TKvWatch2Banks::FindByName(const std::string& name) const {
    for (int i = 0; i < GetCount(); ++i)
        if (SameName((*this)[i]->Name, name))
            return i;
    return -1;
}

int TKvWatch2Banks::SelectByMenuCaption(const std::string& caption) {
    std::string name = caption;
    // std::remove only moves the kept characters forward, and erase cuts the leftover tail:
    // "&Motor" becomes "Motor".
    name.erase(std::remove(name.begin(), name.end(), '&'), name.end());
    const int index = FindByName(name);
    if (index >= 0)
        m_nCurrent = index;
    return index;
}

int TKvWatch2Banks::FindByBoundFile(const std::string& file) const {
    for (int i = 0; i < GetCount(); ++i)
        if (SameFileName((*this)[i]->BoundFile, file))
            return i;
    return -1;
}

int TKvWatch2Banks::GetFreeHotKey() const {
    // With 1, 2 and 4 taken, the first key without a holder is 3.
    for (int key = 1; key <= 9; ++key)
        if (!FirstThat([key](const TKvWatch2Collection* bank) { return bank->HotKey == key; }))
            return key;
    return -1;
}

TKvWatch2Collection* TKvWatch2Banks::GetCurrentBank() const {
    return m_nCurrent >= 0 && m_nCurrent < GetCount() ? (*this)[m_nCurrent] : nullptr;
}

TKvWatch2Banks& GetTheWatch2Banks() {
    static TKvWatch2Banks banks;
    return banks;
}
