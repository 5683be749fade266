// Analysis of one watch expression (a watch, an evaluate expression, an inspector variable, a hint
// over an editor word ...) into a typed reference to controller memory. The analysis runs once, in
// the constructor; afterwards the object is a plain record the callers read. Errors are codes kept
// here (texts 12300 + code), never exceptions.
#pragma once

#include <cstdint>
#include <string>

struct SymbolName;
class KvSymbolTables;
class TPlcClass;

// What the data views take from the environment. Until the shell installs its own answers the
// project kind is the compiler host's and the controller is the communication loop's one object.
struct KvDataViewsHost {
    static inline bool (*IsIecProject)() = nullptr;
    static inline TPlcClass* (*GetCurrentPlc)() = nullptr;
};
bool DataViewsIsIecProject();
TPlcClass* DataViewsCurrentPlc();

class KvSymbolAnalyser {
public:
    // Flag bits 0-7 are the analysis; 16-21 belong to the watcher's display options.
    enum : std::uint32_t {
        SAF_VALID = 0x01,
        SAF_ABSOLUTE = 0x02,
        SAF_STRUCTURED = 0x04,
        SAF_IEC_SYMBOL = 0x08,
        SAF_ASM_TYPE = 0x10,
        SAF_ANALYSIS_MASK = 0xFF,
    };

    enum Error : std::uint32_t {
        SAE_NONE = 0,
        SAE_WRONG_NAME = 1,
        SAE_WRONG_ABSOLUTE = 2,
        SAE_NOT_IEC_NAME = 3,
        SAE_NO_MEMBERS = 4,
        SAE_TOO_MANY_SUBSCRIPTS = 5,
        SAE_TILDE_IN_IEC = 6,
        SAE_MISSING_BRACKET = 7,
        SAE_SUBSCRIPT_EVALUATION = 8,
        SAE_INDEX_RANGE = 9,
        SAE_BOOL_CAST = 10,
        SAE_LOOKUP = 11,
        SAE_STRUCTURE_SPREAD = 12,
        SAE_BYTE_EXPECTED = 13,
        SAE_BIT_PART = 14,
        SAE_MULTI_DIMENSION = 15,
        SAE_BIT_EXTENSION = 16,
        SAE_DOT_EXPECTED = 17,
        SAE_NESTED_ALIASES = 18,
        SAE_ALIAS_NAME = 19,
        SAE_PARSING = 20,
        SAE_NOT_SPECIFIED = 21,
    };

    static constexpr int kMaxDims = 4;
    static constexpr int kStructTypeId = 22;
    static constexpr int kFirstErrorMessage = 12300;

    explicit KvSymbolAnalyser(const char* expression);
    // Takes over the analysis; the alias and operand texts of the copy start empty.
    KvSymbolAnalyser(const KvSymbolAnalyser& other);
    KvSymbolAnalyser& operator=(const KvSymbolAnalyser&) = delete;
    ~KvSymbolAnalyser() = default;

    // Analyses the expression given (the constructor's, or the watcher's own on re-analysis).
    bool Analyse(const char* expression);

    bool IsValid() const { return m_Flags & SAF_VALID; }
    bool IsAbsoluteOperand() const { return m_Flags & SAF_ABSOLUTE; }
    bool IsStructured() const { return m_Flags & SAF_STRUCTURED; }
    bool IsIecSymbol() const { return m_Flags & SAF_IEC_SYMBOL; }
    bool IsAsmType() const { return m_Flags & SAF_ASM_TYPE; }
    bool IsAlias() const { return !m_AliasText.empty(); }
    void SetValid(bool on) { SetFlag(SAF_VALID, on); }
    void SetAbsoluteOperand(bool on) { SetFlag(SAF_ABSOLUTE, on); }
    void SetStructured(bool on) { SetFlag(SAF_STRUCTURED, on); }
    void SetIecSymbol(bool on) { SetFlag(SAF_IEC_SYMBOL, on); }
    void SetAsmType(bool on) { SetFlag(SAF_ASM_TYPE, on); }

    // 22 for a whole structure, else the type id (0 none).
    int GetTypeId() const;
    // The structure symbol of the compiler's table, or null when the type is an id.
    SymbolName* GetStructType() const;
    bool IsArray() const;
    int GetElementCount() const;

    // Flat register address for the central-unit type (-1 unknown type or invalid analysis).
    std::int32_t GetRegisterAddress(int cpuType) const;
    bool CheckAreaSize(int cpuType, int elementCount) const;

    static std::string GetErrorText(std::uint32_t code);
    static void LoadErrorTexts();
    static bool IsStructType(std::intptr_t type);
    static int GetStructSize(SymbolName* structType);
    // Bytes of an area on a central-unit type; 0 for an area without a size.
    static std::uint32_t GetAreaSize(char area, int cpuType);

    // The record, read directly by the views.
    std::uint32_t m_Flags = 0;
    // Up to four (low, high) pairs, then the dimension count (the layout of GetArrayDimLength).
    std::int32_t m_Bounds[2 * kMaxDims + 1] = {};
    std::int32_t m_nGivenSubscripts = 0;
    SymbolName* m_pVariable = nullptr;
    std::string m_AliasText;
    std::string m_OperandText;
    // A type id, or the address of the structure symbol (anything outside 0..24).
    std::intptr_t m_Type = 0;
    // The area letter, or for 'B' the page with bit 7 set.
    char m_Area = 0;
    std::uint32_t m_Address = 0;
    std::int32_t m_nBit = 0;
    std::int32_t m_nWidth = 1;
    std::uint32_t m_Error = 0;

protected:
    // Default state, for a derived class that analyses its own expression later.
    KvSymbolAnalyser() = default;

    bool DoAnalyse(const char* expression);
    // Type keyword at pos; 0 when none. userArray: a user array type name was skipped (result 22).
    int ParseTypePrefix(const char*& pos, bool& asmType, bool allowUserTypes,
                        std::string* userArray = nullptr);
    // The text with its leading aliases replaced; empty when the text begins with none.
    std::string ExpandAlias(const char* text);
    // Whole text as an absolute operand. full: reset everything first, else only the reference.
    bool ParseAbsoluteOperand(const char* text, bool full);
    bool ParseIndexAndOffset(const char*& pos, bool& failed);
    // Normalised path, the text itself when its first name is no IEC symbol, or empty with an error.
    std::string ParseSymbolPath(const char* text);
    bool ParseSubscripts(const char*& pos, int elementTypeId, std::uint32_t& linear);
    bool ReadBounds(int record, bool followTypes, std::int32_t bounds[2 * kMaxDims + 1]);
    int GetArrayType(const char* typeName);
    static const char* ScanIdentifier(const char* pos);

    void FullReset();
    // Type of a classic operand written without a width letter (0: BYTE), set for one parse.
    int m_nUnletteredType = 0;
    void ResetReference();
    void SetFlag(std::uint32_t bit, bool on) { m_Flags = on ? (m_Flags | bit) : (m_Flags & ~bit); }
    void Fail(std::uint32_t code) {
        if (m_Error == 0)
            m_Error = code;
    }
};
