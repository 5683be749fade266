// The decompiler: turns the held program image back into assembler text in the current folder,
// "DECOMPIL.380" with the code, "DECOMPIL.DEF" with structures and symbolic names and
// "DECOMPIL.DAT" with the data area, the tables and the units or modules.
#pragma once

#include "DecompiledFile.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

class KvLookupTable;
class ProgSpaceClass;
struct ProgSpaceStr;
struct SymbolName;

// The window message the decompile window receives: total code bytes, decompiled offset.
constexpr std::uint32_t WM_DECOMPILE_PROGRESS = 32770;

// Called where the decompiler posts its progress message; the decompile command installs one that
// posts WM_DECOMPILE_PROGRESS to its window.
using DecompileProgressHook = std::function<void(std::uint32_t total, std::uint32_t offset)>;

enum DecompileResult {
    DECOMPILE_OK = 0,
    DECOMPILE_FILE_ERROR = 2,
    DECOMPILE_UNKNOWN_OPCODE = 3,
    DECOMPILE_CANCELLED = 4,
};

// One structure's elementary items from cursor (which does not move); items at or beyond size
// are not written.
void WriteStructValues(KvLookupTable& table, SymbolName* structure, DecompiledFile& out,
                       const std::uint8_t* cursor, int size);
// The global symbol that names an operand text ("RW12", "X3.1", "D4", "T2"), or null.
SymbolName* FindSymbolForOperand(const KvLookupTable& table, const std::string& operand);

class KvDecompiler {
public:
    static constexpr const char* kMainFile = "DECOMPIL.380";
    static constexpr const char* kDefFile = "DECOMPIL.DEF";
    static constexpr const char* kDatFile = "DECOMPIL.DAT";

    // The image and, for names, the symbol table of the compile results (null: no names).
    KvDecompiler(const ProgSpaceClass& image, KvLookupTable* symbols);

    int Decompile(const DecompileProgressHook& progress, bool useSymbols, const std::atomic<bool>* cancel);

    // The next opcode at pos for the central-unit type; false when the code ends first.
    bool ReadOpcode(std::size_t& pos, bool& extended, int cpmType, std::uint16_t& value) const;
    // A big-endian operand of 1, 2, 4 or 8 bytes; false when the code ends first.
    bool ReadOperand(std::size_t& pos, int width, std::uint64_t& value) const;

    void WriteDecompiledHeader(DecompiledFile& out, int& cpmType) const;
    int WriteDecompiledStructs(DecompiledFile& out);
    int WriteDecompiledSymbols(DecompiledFile& out, bool useSymbols);
    int WriteDecompiledDataArea(DecompiledFile& out, bool useSymbols);
    int WriteDecompiledTableArea(DecompiledFile& out, bool useSymbols);
    int WriteDecompiledUnits(DecompiledFile& out, bool useSymbols);
    int WriteDecompiledModules(DecompiledFile& out);

    const std::array<std::uint8_t, 256>& GetSystemBlock() const { return m_SystemBlock; }
    std::size_t GetSystemBlockLength() const { return m_nSystemBlockLength; }

private:
    void CopySystemBlock();
    int DecompileCode(DecompiledFile& out, int cpmType, const DecompileProgressHook& progress, bool useSymbols,
                      const std::atomic<bool>* cancel);
    // The image bytes [offset, offset + length) when they lie in the held image, else null.
    const std::uint8_t* ImageBytes(std::size_t offset, std::size_t length) const;
    SymbolName* FindSymbol(const std::string& operand) const;
    // The name of a code operand: only one that stands for the same operand.
    SymbolName* FindCodeSymbol(const std::string& operand) const;
    // A structure type by name (kind 2) and its size, -1 when the type is not usable.
    SymbolName* FindStructure(const char* definition, std::string& typeName, int& size) const;

    const ProgSpaceClass& m_Image;
    const ProgSpaceStr& m_Space;
    KvLookupTable* m_pSymbols;
    std::array<std::uint8_t, 256> m_SystemBlock{};
    std::size_t m_nSystemBlockLength = 0;
};
