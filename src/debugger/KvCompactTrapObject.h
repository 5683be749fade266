// The stored copy of a breakpoint at a source line: what the editors keep of the breakpoints of a closed
// POU inspector, and its line in the desktop file.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

// One name of an instance path and the code address the path reaches there.
struct KvContextName {
    std::string Name;
    std::uint32_t Address = 0;
    bool operator==(const KvContextName&) const = default;
};

struct KvCompactTrapObject {
    bool Enabled = false;
    std::string VariableText;
    std::string Value1Text;
    std::string Value2Text;
    std::uint16_t PassCount = 0;
    std::uint8_t Operator = 0;
    std::uint8_t JoiningCode = 0;
    bool UseContext = false;
    std::int32_t Action = 1;
    bool TraceToSubroutines = false;
    bool UntilReturn = false;
    bool GenerateTraceList = false;
    bool DetailList = false;
    std::string FileName;
    std::int32_t Line = -1;
    bool LineMoved = false;
    std::uint32_t OwnerWindow = 0;
    std::uint16_t LocationFlags = 0;
    std::optional<std::vector<KvContextName>> ContextNames;

    // A list with at least one name (an empty list counts as none).
    bool HasContextNames() const { return ContextNames.has_value() && !ContextNames->empty(); }
    bool operator==(const KvCompactTrapObject&) const = default;
};

// The desktop line holds every text as it stands: the file name, the three texts and the context names
// joined by "|" pass IsStorableQuotedText, and no name holds a "|". A trap that fails is not written.
bool CanStoreCompactTrapObject(const KvCompactTrapObject& trap);
// The values of the trap's key line (after its key, up to the line end, which the caller writes).
void WriteCompactTrapObject(const KvCompactTrapObject& trap, KvOFStream& out);
// The values of the key line just found; none when the line cannot be read. The names are split at
// "|"; their addresses are taken only when as many names were read as the line's count says.
std::unique_ptr<KvCompactTrapObject> ReadCompactTrapObject(SectionFileTokenizer& in);
