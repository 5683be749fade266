// "#USI": ready-made module files appended to the USI area, relocated for the small types.
#include "Compiler380.h"

#include "CompileResults.h"
#include "CompilerMessages.h"
#include "kvutils/KvExpression.h"
#include "compiler/lookup/KvLookupTable.h"
#include "kvutils/KvPaths.h"
#include "compiler/lookup/LookupText.h"
#include "compiler/lookup/SymbolRecords.h"
#include "UsiRelocation.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// One row per high nibble of the opcode.
constexpr std::uint8_t kUsiOpcodeRows[256] = {
    0x01, 0x02, 0xF3, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x03, 0x02, 0xF3, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x03, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x03, 0x02, 0x01, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x03, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x01, 0x02, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x01, 0x01, 0x03, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x03, 0x02, 0x02, 0x01, 0x02, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x01, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x02, 0x02, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x01, 0x01, 0x03, 0x01, 0x01, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x02, 0x01, 0x01, 0x01, 0x02, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
};

constexpr size_t kMaxUsiFileName = 127; // the name's buffer holds 128 bytes
constexpr int kMaxUsiSymbolName = 80;
constexpr size_t kUsiAreaLimit = 0x10000; // offsets are 16-bit

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

std::uint8_t GetUsiOpcodeRow(std::uint8_t opcode) { return kUsiOpcodeRows[opcode]; }

// Walks the code instruction by instruction, since only a correct step from opcode to opcode keeps
// operand bytes from being taken for opcodes. A row with a nonzero high nibble marks a three-byte
// instruction whose last two bytes are an address, high byte first; base is added to it modulo
// 0x10000. With base 0xB102 the address bytes 00 10 become B1 12.
void RelocateUsiCode(std::uint8_t* code, std::size_t length, std::uint16_t base)
{
    for (std::size_t i = 0; i < length;) {
        const std::uint8_t row = kUsiOpcodeRows[code[i]];
        if (row & 0xF0) {
            // An instruction cut off by the end of the module is left as it is, so nothing past
            // length is touched.
            if (i + 2 < length) {
                const std::uint16_t a = static_cast<std::uint16_t>((code[i + 1] << 8 | code[i + 2]) + base);
                code[i + 1] = static_cast<std::uint8_t>(a >> 8);
                code[i + 2] = static_cast<std::uint8_t>(a);
            }
            i += 3;
        } else {
            // The low nibble is the instruction's length in bytes; it must never be 0, or the loop
            // would not advance.
            i += row & 0x0F;
        }
    }
}

// Handles an optional "number," then an optional symbol name, then "=file", and returns 0 or a
// message number. The module is appended at the next free offset of the USI area, and that offset
// is entered in m_UsiOffsets under the module's number.
int Compiler380::ProcessUsiDirective(char* text)
{
    const int cpm = m_CpmOptions.type;
    if (cpm == 3)
        return MSG_USI_NOT_ALLOWED;
    // Taking the smaller of the two bounds means a number below limit can also index m_UsiOffsets.
    const int limit = std::min<int>(m_Limits.usiNumbers, static_cast<int>(m_UsiOffsets.size()));
    char* p = SkipBlankChars(text);
    int number = m_nUsiNumber;
    // Text starting with "=" or a name has no number of its own and takes the automatic one;
    // anything else is evaluated as an expression that a comma must follow.
    if (*p != '=' && !IsIdentStart(*p)) {
        int length = 0;
        DWORD v = 0;
        if (int rc = EvaluateIntExpression(p, &length, &v))
            return rc;
        if (m_bBuildingLibrary && m_bCurrentLib)
            return MSG_NO_INDEX_IN_LIBRARY;
        p = SkipBlankChars(p + length);
        if (*p != ',')
            return MSG_UNEXPECTED_CHAR;
        p = SkipBlankChars(p + 1);
        // The value is unsigned, so a negative expression turns into a huge number and is refused
        // here; the max keeps a negative limit from doing the same.
        if (v >= static_cast<DWORD>(std::max(limit, 0)))
            return MSG_OPERAND_OUT_OF_RANGE;
        number = static_cast<int>(v);
    } else if (number >= limit) {
        return MSG_OPERAND_OUT_OF_RANGE; // the automatic number ran out like a given one
    }
    m_nUsiNumber = number;
    // These types start each module at an even offset. With the next offset at 5, the area grows
    // to 6 bytes, the added one being zero, and the module starts at 6. This must come before
    // offset is taken.
    if ((cpm == 0 || cpm >= 5) && (m_nUsiNextOffset & 1)) {
        m_UsiArea.resize(static_cast<size_t>(m_nUsiNextOffset) + 1, 0);
        m_nUsiAreaLength = ++m_nUsiNextOffset;
    }
    const int offset = m_nUsiNextOffset;
    std::uint16_t& entry = m_UsiOffsets[static_cast<size_t>(number)];
    // 0xFFFF marks a free number; any other value is the offset of a module already placed under
    // it.
    if (entry != 0xFFFF)
        return MSG_USI_INDEX_USED;
    entry = static_cast<std::uint16_t>(offset);
    if (*p == '@')
        return MSG_UNEXPECTED_CHAR;
    if (*p != '=') {
        if (!IsIdentStart(*p))
            return MSG_NAME_EXPECTED;
        const char* end = SkipIdent(p);
        if (end - p > kMaxUsiSymbolName)
            return MSG_TOO_LONG_NAME;
        // The name is defined as a symbol whose text is the number, as in "NAME 12". Define takes
        // a writable, zero-terminated buffer, hence the copy.
        std::string def = std::string(static_cast<const char*>(p), end) + " " + std::to_string(number);
        std::vector<char> buffer(def.begin(), def.end());
        buffer.push_back(0);
        KvLookupTable& t = Lookup();
        if (!t.Define(buffer.data(), m_nCurFile, m_nCurLine, CurrentFileName(), 0, SYMKIND_PLAIN))
            return t.GetLastMessage();
        // Define can succeed and still leave a message; that one is reported and the directive
        // goes on.
        if (t.GetLastMessage())
            ReportMessageId(t.GetLastMessage());
        p = SkipBlankChars(const_cast<char*>(end));
        if (*p != '=')
            return MSG_EXPECTED_EQUALS;
    }
    p = SkipBlankChars(p + 1);
    const char* end = p;
    // The file name ends at the first blank, so it cannot contain spaces.
    while (*end && !IsBlankOrLineEnd(*end))
        ++end;
    if (end == p)
        return MSG_CANNOT_OPEN_FILE;
    if (static_cast<size_t>(end - p) > kMaxUsiFileName)
        return MSG_TOO_LONG_NAME;
    std::string name(static_cast<const char*>(p), end);
    for (char& c : name)
        if (c == '\\')
            c = '/';
    const size_t slash = name.find_last_of('/');
    const bool hasFolder = slash != std::string::npos || name.find(':') != std::string::npos;
    // The dot is looked for only behind the last slash, so a dot in a folder name does not count
    // as an extension: for type 6, "v1.2/mod" becomes "v1.2/mod.UIC".
    if (name.find('.', slash == std::string::npos ? 0 : slash + 1) == std::string::npos)
        name += std::string(".UI") + GetCpmTypeLetter(cpm);
    if (!hasFolder)
        name = "$(KORVEL)/USI/" + name; // a bare name stays inside the USI folder
    const std::string path = FindFileOnSearchPath(name, GetExpandedIncludeDirs(), m_PathMacros);
    // Opened at its end, so that tellg gives the size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
        return MSG_CANNOT_OPEN_FILE;
    const std::streamoff size = in.tellg();
    if (size < 0)
        return MSG_ERROR_READING_FILE;
    if (size == 0)
        return MSG_USI_FILE_EMPTY;
    // A module may end exactly at the limit: at offset 0xFFF0, 16 bytes fit and 17 do not.
    if (static_cast<size_t>(offset) + static_cast<size_t>(size) > kUsiAreaLimit)
        return MSG_NOT_ENOUGH_MEMORY_TABLE;
    m_UsiArea.resize(static_cast<size_t>(offset) + static_cast<size_t>(size), 0);
    // Taken only after the resize, which may move the area's storage.
    std::uint8_t* module = m_UsiArea.data() + offset;
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(module), size)) {
        // Drops the partly read module, so the area ends again at the next free offset, which has
        // not moved yet.
        m_UsiArea.resize(static_cast<size_t>(offset));
        return MSG_ERROR_READING_FILE;
    }
    // Indexed by type; -1 means the module is stored unchanged. The 2 in each base matches the two
    // leading bytes that relocation skips, so address 0 in the module's code becomes the place of
    // its third byte.
    const int bases[] = {-1, 0xB002, 0xC002, -1, 0x8002, -1, -1, -1};
    if (cpm >= 0 && cpm < 8 && bases[cpm] >= 0 && size > 2)
        RelocateUsiCode(module + 2, static_cast<size_t>(size) - 2, static_cast<std::uint16_t>(offset + bases[cpm]));
    if (TxUsiCollection* usi = GetTheUsiCollection())
        usi->AddModule(path, number);
    // Reached only on success: the next module follows directly behind this one, and the automatic
    // number continues from the one just used, even if it was given explicitly.
    m_nUsiAreaLength = m_nUsiNextOffset = offset + static_cast<int>(size);
    m_nUsiNumber = number + 1;
    return 0;
}
