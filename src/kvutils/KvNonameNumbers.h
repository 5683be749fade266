// The numbers of the untitled documents of one kind ("NONAME1.pnk", "NONAME2.pnk", ...): a number is
// in use while some document carries its name, and a new document takes the lowest free one.
#pragma once

#include <bitset>
#include <string>

class KvNonameNumbers {
public:
    static constexpr int MaxNumber = 255;

    // The lowest free number from 1, now in use; 0 when all of them are.
    int Take();
    void Release(int number);
    bool IsUsed(int number) const;
    void Clear() { m_Used.reset(); }

    // A new name: "NONAME", the lowest free number (now in use) and the extension; empty when every
    // number is in use.
    std::string TakeName(const std::string& extension);
    // Frees the number of a NONAME name of that extension; false, and nothing freed, for any other name.
    bool ReleaseName(const std::string& name, const std::string& extension);

private:
    std::bitset<MaxNumber + 1> m_Used;
};

// "NONAME" + number + extension.
std::string NonameFileName(int number, const std::string& extension);
// The number of a name made by NonameFileName ("NONAME", decimal digits, the extension; compared
// without regard to case), else -1.
int NonameFileNumber(const std::string& name, const std::string& extension);
