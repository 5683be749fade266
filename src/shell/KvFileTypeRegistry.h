// The registry of file types: each kind of file the environment knows is a small number with a
// description, its extension patterns and two flags. Open and save dialogs are built from lists of
// such numbers; an extension maps back to its number.
#pragma once

#include "platform/win/WinTypes.h"

#include <array>
#include <bitset>
#include <memory>
#include <set>
#include <span>
#include <string>

// Type numbers run 0..253; 255 means "no type". In a list, any number above 253 ends it.
constexpr BYTE kNoFileType = 255;
constexpr int kFileTypeSlots = 254;

// Sorted without regard to case, duplicates ignored (the reserved words of a type).
struct KvNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using KvReservedWordsList = std::set<std::string, KvNoCaseLess>;

class KvFileTypeRegistry {
public:
    // Registers a type in the first free slot and returns its number; 255 when the registry is full
    // or a registered type has the same extension list (ignoring case). The registry takes the
    // reserved-words list only on success; otherwise the caller keeps it.
    BYTE RegisterFileType(const std::string& description, const std::string& extensions, bool listedAsSource,
                          std::unique_ptr<KvReservedWordsList>& reservedWords, bool ownReservedWords);
    BYTE RegisterFileType(const std::string& description, const std::string& extensions, bool listedAsSource);

    // The 46 built-in types, described from the current message table (6600 on). The assembler
    // sources (type 5) count as source files only with the assembler switch on.
    void RegisterBuiltInTypes(bool asmSwitchOn);

    // The extension list without its first character (".kak", ".kpr;*.prj"); empty for an unknown id.
    std::string GetFileTypeExt(int id) const;
    // The lowest registered type whose extension list equals the text (an asterisk put in front when
    // missing) ignoring case; 255 when none or for an empty text.
    BYTE GetFileTypeOfExt(const std::string& extension) const;
    // The extension list from its third character ("kak"); empty for 255 and unknown ids.
    std::string GetFileTypeDefaultExt(int id) const;
    // The filter text of the platform's file dialogs for a list of types; types 1 and 2 are the
    // composite entries of all source types.
    std::string BuildFileFilter(std::span<const BYTE> ids) const;

    bool IsRegistered(int id) const { return InRange(id) && registered_[id]; }
    bool IsListedAsSource(int id) const { return InRange(id) && listedAsSource_[id]; }
    bool HasOwnReservedWords(int id) const { return InRange(id) && ownReservedWords_[id]; }
    std::string Description(int id) const { return IsRegistered(id) ? descriptions_[id] : std::string(); }
    std::string Extensions(int id) const { return IsRegistered(id) ? extensions_[id] : std::string(); }
    // The type's reserved words, kept for plug-ins; null when it has none.
    KvReservedWordsList* ReservedWords(int id) const { return InRange(id) ? reservedWords_[id].get() : nullptr; }

private:
    static bool InRange(int id) { return id >= 0 && id < kFileTypeSlots; }
    std::string SourcePatterns() const;

    std::array<std::string, kFileTypeSlots> descriptions_;
    std::array<std::string, kFileTypeSlots> extensions_;
    std::bitset<256> registered_;
    std::bitset<256> listedAsSource_;
    std::bitset<256> ownReservedWords_;
    std::array<std::unique_ptr<KvReservedWordsList>, kFileTypeSlots> reservedWords_;
};

// The environment's one registry (empty at start).
KvFileTypeRegistry& GetFileTypeRegistry();

// The operations on it, by the names the rest of the system calls.
BYTE RegisterFileType(const std::string& description, const std::string& extensions, bool listedAsSource,
                      std::unique_ptr<KvReservedWordsList>& reservedWords, bool ownReservedWords);
std::string GetFileTypeExt(int id);
BYTE GetFileTypeOfExt(const std::string& extension);
// The type of a file name's extension (from its last point, without regard to case); kNoFileType for a
// name without extension or an extension not registered.
BYTE GetFileTypeOfFileName(const std::string& fileName);
// Sources of the IEC languages: configuration (24), Structured Text (31), IEC types (32), Instruction
// List (33), ladder (34) and function block diagrams (35); sequential function charts are not.
bool IsIecSourceFileType(int fileType);
std::string GetFileTypeDefaultExt(int id);
std::string BuildFileFilter(std::span<const BYTE> ids);

// Registers the built-in types, then ".sym" as a variable-scan extension of the application object
// (ITarnVariables). The main window passes its assembler switch. A COM failure raises EOleSysError.
void RegisterBuiltInFileTypes(bool asmSwitchOn);
