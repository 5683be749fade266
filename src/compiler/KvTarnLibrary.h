// Library files (".klb"): a text body (IEC declarations, dependency and used-function lines), the
// library's controller code and an 8-byte trailer, read by the compiler, the editors and the project
// model. A masked ("Crypted") library stores its code as line records XOR-masked with the library key.
#pragma once

#include "kvutils/KvTCollection.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class KvArchive;
class KvPouNodeCollection;

// The one library key of the system (never 0). It is a format constant kept in every masked file's
// trailer, not a secret: masking keeps casual readers out, nothing more.
inline constexpr std::uint8_t kLibraryKey = 0x6B;
inline constexpr int kLibraryTrailerSize = 8;
inline constexpr int kLibraryPathSize = 260;

// Code-part record classes (the top two bits of the 16-bit record code).
inline constexpr std::uint16_t kLibRecordEmpty = 0x8000;
inline constexpr std::uint16_t kLibRecordMarker = 0xC000;
inline constexpr std::uint16_t kLibRecordClassMask = 0xC000;
inline constexpr int kLibMaxTextLine = 0x7FFF;
// A "#srcline" marker's payload: the line number as 4 little-endian bytes, masked as one run.
inline constexpr int kLibMarkerPayload = 4;

// XORs byte i of the run with key (i even) or ~key (i odd); the same call unmasks.
void MaskLibraryRun(std::uint8_t* bytes, std::size_t count, std::uint8_t key);
// The 8-bit sum of the bytes.
std::uint8_t LibraryByteSum(const void* bytes, std::size_t count);
// The trailer as stored: bytes 0-5 masked when the key is not 0.
std::array<std::uint8_t, kLibraryTrailerSize>
MakeLibraryTrailer(std::uint32_t bodyLength, std::uint8_t bodySum, std::uint8_t key, std::uint8_t codeSum);
// Writer side of a masked code part, in the form the reader expects: one line (leading blanks and
// tabs and trailing CR/LF dropped) as one record. Each 16-bit code is masked as a two-byte run; a
// "#srcline <n>" line (any case, the number alone) becomes a marker with a 4-byte payload, any other
// "#srcline" form stays a text line; a text line keeps at most 32767 characters.
void AppendMaskedCodeLine(std::vector<std::uint8_t>& out, std::string_view line, std::uint8_t key);
// The records of a whole code text (lines ended by CR LF, LF or CR).
std::vector<std::uint8_t> EncodeMaskedCode(std::string_view codeText, std::uint8_t key);

// One library file. A plain record: it lives by value in its collection.
struct KvTarnLibrary {
    std::uint32_t m_nBodyLength = 0;
    std::uint8_t m_nBodySum = 0;
    std::uint8_t m_nReserved = 0;
    std::uint8_t m_nKey = 0;
    std::uint8_t m_nCodeSum = 0;
    char m_szPath[kLibraryPathSize] = {};
    // -1 not read yet, -2 unreadable or invalid, otherwise the file length (trailer valid).
    std::int32_t m_nTrailerState = -1;
    // Offset of the next line record in the code part (masked libraries).
    std::int32_t m_nCodeCursor = 0;

    KvTarnLibrary() = default;
    explicit KvTarnLibrary(const char* path);

    bool ReadTrailer();
    // The text body, NUL-terminated, owned by the caller (delete[]); null when the trailer is invalid
    // or the file cannot be read. A wrong byte sum returns the text with ok false.
    char* ReadText(bool& ok);
    // The code part with one NUL after it; resets the code cursor. Same rules as ReadText.
    char* ReadCodePart(bool& ok);
    // Length of the code part by the trailer (0 when the trailer is not valid).
    std::uint32_t GetCodeLength() const;
    // The next line of a masked library's code part (as ReadCodePart returned it) into line (room
    // size): the line's full length (a longer text line is cut to size - 1), -1 when the library is
    // not masked, there is no code or the end is reached; 0 without an output buffer. A record that
    // runs past the end of the code part ends the code (-1) and marks it damaged.
    int ReadCodeLine(const char* codePart, char* line, int size);
    // True after ReadCodeLine met a record running past the end of the code part.
    bool IsCodeDamaged() const { return m_nCodeCursor == kCursorDamaged; }
    bool IsMasked() const { return m_nKey != 0; }

    static constexpr std::int32_t kCursorDamaged = -3;
};

template <> struct KvTypeName<KvTarnLibrary> { static constexpr const char* value = "KvTarnLibrary"; };

// Pool of the used-function texts ("POU: F1, F2", NUL-terminated each), addressed by offset.
class KvUseFunctionsCollection : public KvTCollection<char, char&> {
public:
    static constexpr const char* kClassName = "KvUseFunctionsCollection";
    KvUseFunctionsCollection() : KvTCollection<char, char&>(2048, 2048) {}
    const char* GetStoredClassName() const override { return kClassName; }

    // Stores the text normalised as a source line; the offset of the copy.
    int AddUses(const char* text);
    // The offset of the text whose part before ":" is the POU name (any case), or -1.
    int FindUses(const char* pouName) const;
    // The text after the colon, leading blanks skipped; null for a bad offset.
    const char* GetUsedList(int offset) const;
    void Clear();
    // Frame, 32-bit byte length, the bytes. 0 or a message id.
    int Serialize(KvArchive& ar) override;
};

// The libraries of one compile (or of the project's part list), in the order the compiler reads
// their code: a dependency stands before the library that needs it.
class KvTarnLibraryCollection : public KvTCollection<KvTarnLibrary, KvTarnLibrary&> {
public:
    static constexpr const char* kClassName = "KvTarnLibraryCollection";
    KvTarnLibraryCollection();
    ~KvTarnLibraryCollection() override;
    const char* GetStoredClassName() const override { return kClassName; }

    // The path macros "$(LIB)" is expanded with ("$(NAME)=value;..."); empty takes the program's own.
    void SetPathMacroText(const std::string& text) { m_PathMacros = text; }

    void Clear();
    // A quoted operand ("NAME" or "path/NAME.klb"); a position below 0 appends. The index of the new
    // or existing library, or a negative message id.
    int AddLibrary(const char* operand, int position);
    int AddLibraryPath(const char* path, int position);
    int IndexOfLibrary(const char* path) const;
    // Reads the library's text and takes in its used-function and dependency lines: 0 or a message id.
    int LoadLibraryText(const char* path);
    // All library texts into one file without their "{LIB=" and "{USES=" lines: 0, a message id
    // (2215, 2218) or the system's error code of a failed write (above 0x10000: errno + 0x10000).
    int WriteLibraryTexts(const char* target);
    // Adds to the POU call tree the calls the libraries declare for this node ("NAME_L0"):
    // 0 or a message id (2220, 2221).
    int LinkUsedFunctions(const char* nodeName, KvPouNodeCollection& tree);
    // The same over any tree: indexOf(name, withSuffix) as the tree's IndexOfPou, addCall(caller, called).
    int LinkUsedFunctions(const char* nodeName, const std::function<int(const char*, bool)>& indexOf,
                          const std::function<bool(int, int)>& addCall);
    KvTarnLibrary& At(int index) { return m_pData[index]; }
    const KvTarnLibrary& At(int index) const { return m_pData[index]; }
    KvUseFunctionsCollection& UsedFunctions() { return *m_pUses; }

    // Frame, capacity, grow step, count, the paths, then the used-functions pool. 0 or a message id.
    int Serialize(KvArchive& ar) override;

    // An error code of WriteLibraryTexts that stands for errno.
    static constexpr int kSystemErrorBase = 0x10000;

private:
    std::string PathMacros() const;
    int m_nLoadDepth = 0;
    std::string m_PathMacros;
    KvUseFunctionsCollection* m_pUses = nullptr;
};

// Removes every line that begins with the keyword of the pattern (CR LF + keyword); length in and out.
void RemoveLibraryLines(char* text, int& length, const char* pattern);
// The read-only view's form: "__DECL" starting a line dropped with its blanks, "{USES=" lines removed.
void StripLibraryDeclMarkers(std::string& text);
