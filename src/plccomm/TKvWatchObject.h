// A communication object bound to an operand as the user writes it in the controller's assembler
// syntax: a register or bit operand, or a table entry with an index. It is resolved to area, address,
// item size and bit by assembling a load instruction with the controller compiler.
#pragma once

#include "KvCommObject.h"

#include <string>

class Compiler380;
class KvOFStream;
class SectionFileTokenizer;

class TKvWatchObject : public KvCommObject {
public:
    explicit TKvWatchObject(std::string expression);
    TKvWatchObject(std::string expression, int itemCount, int displayType, bool contextOperand,
                   std::string presetValue);
    TKvWatchObject(const TKvWatchObject& other);
    TKvWatchObject& operator=(const TKvWatchObject&) = delete;

    static void Assign(TKvWatchObject& target, const TKvWatchObject& source);

    // Fills Area, Address, ItemSize, BitMask and the Absolute bit. typeLetter: the type keyword's first
    // letter ("L", "F", "D", "Q") or 0. cpuType: the central-unit type used (may be null). False with
    // Error() saying why.
    bool ResolveOperand(const std::string& expression, char& typeLetter, bool useController, int* cpuType);
    bool ResolveType(bool useController, int* cpuType);
    void AllocData();
    void Update();

    void Write(KvOFStream& out, bool endLine) const;
    // fileVersion: the settings file's version times ten (42 for 4.2). Null for a failed reader.
    static TKvWatchObject* Read(SectionFileTokenizer& in, int fileVersion = 43);

    const std::string& Error() const { return LastError; }

    // The compiler the operands are assembled with (the environment's compiler object when null).
    static inline Compiler380* Compiler = nullptr;

    std::string Expression;
    int ItemCount = 1;
    int DisplayType = -1;
    std::string PresetValue;

private:
    bool Fail(std::string why);
    bool ResolveTable(Compiler380& compiler, const std::string& expression, int type, char& letter,
                      bool useController, bool& unchanged);
    std::string LastError;
};
