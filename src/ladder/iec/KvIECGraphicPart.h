// The parts of IEC ladder networks: type ids and their compatibility, ladder part types, pins and
// parts with their sizing, and the one process-wide list of known parts (built-in operators, then
// the parts of the function header files).
#pragma once

#include "kvutils/KvTPtrCollection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum KvIECTypeId : std::int32_t {
    itNotPrimitiveType = 0,
    itBOOL = 1,
    itSINT = 2,
    itINT = 3,
    itDINT = 4,
    itLINT = 5,
    itUSINT = 6,
    itUINT = 7,
    itUDINT = 8,
    itULINT = 9,
    itANY_INT = 10,
    itREAL = 11,
    itLREAL = 12,
    itANY_REAL = 13,
    itANY_NUM = 14,
    itTIME = 15,
    itDATE = 16,
    itTIME_OF_DAY = 17,
    itDATE_AND_TIME = 18,
    itANY_DATE = 19,
    itSTRING = 20,
    itBYTE = 21,
    itWORD = 22,
    itDWORD = 23,
    itLWORD = 24,
    itANY_BIT = 25,
    itLABEL = 26,
    itANY = 27,
};

// The id of a declared type name, without regard to case ("TOD" and "DT" too); 0 for any other.
KvIECTypeId GetIECTypeId(const std::string& name);
// The table's name of an id ("NotPrimitiveType" for 0 and unknown ids).
const char* GetIECTypeName(std::int32_t id);
bool IsTypeCompatible(std::int32_t had, std::int32_t wanted);

enum KvLadderPartType : std::int32_t {
    lptUnknown = 0,
    lptLD = 1,
    lptAND = 2,
    lptOR = 3,
    lptST = 4,
    lptSET = 5,
    lptRES = 6,
    lptDEFERED_LADDER_AND = 7,
    lptDEFERED_LADDER_OR = 8,
    lptDEFERED_BOX = 9,
    lptDEFERED_END = 10,
    lptFB_STORE = 11,
    lptJMP = 12,
    lptJMPC = 13,
    lptCAL = 14,
    lptCALC = 15,
    lptRET = 16,
    lptRETC = 17,
    lptFUNC = 18,
    lptFB = 19,
    lptPROG = 20,
    lptPin = 21,
};

const char* GetLadderPartTypeName(std::int32_t type);
bool IsContactOrCoil(std::int32_t type);
bool IsBoxPart(std::int32_t type);
bool HasOperandRows(std::int32_t type);

// Pin flags.
constexpr std::uint32_t kPinRetain = 0x1;
constexpr std::uint32_t kPinConst = 0x2;
constexpr std::uint32_t kPinDirectionMask = 0xC;
constexpr std::uint32_t kPinInput = 0x4;
constexpr std::uint32_t kPinOutput = 0x8;
constexpr std::uint32_t kPinInOut = 0xC;
constexpr std::uint32_t kPinEdgeMask = 0x30;
constexpr std::uint32_t kPinFallingEdge = 0x10;
constexpr std::uint32_t kPinRisingEdge = 0x20;
constexpr std::uint32_t kPinNegated = 0x30;
constexpr std::uint32_t kPinReadOnly = 0x400;
constexpr std::uint32_t kPinReadWrite = 0x800;
constexpr std::uint32_t kPinTemp = 0x2000000;
constexpr std::uint32_t kPinPointer = 0x10000000;

// Part flags.
constexpr std::uint32_t kPartNegated = 0x1;
constexpr std::uint32_t kPartConditional = 0x2;
constexpr std::uint32_t kPartRJustif = 0x4;
constexpr std::uint32_t kPartExtensible = 0x8;
constexpr std::uint32_t kPartExtensibleParamList = 0x10;
constexpr std::uint32_t kPartDeferred = 0x20;
constexpr std::uint32_t kPartUnnamedPins = 0x40;
constexpr std::uint32_t kPartFuncInstruction = 0x80;
constexpr std::uint32_t kPartCRMask = 0x300;
constexpr std::uint32_t kPartCRCreate = 0x100;
constexpr std::uint32_t kPartCRProcess = 0x200;
constexpr std::uint32_t kPartDoubleWidthBox = 0x400;
constexpr std::uint32_t kPartNoOperand = 0x800;
constexpr std::uint32_t kPartCall = 0x1000;

// One declared pin, as the header reader collects them. A text that the declaration does not give is
// empty (a null text of the declaration).
struct KvIECPinDecl {
    std::string Name;
    std::string TypeName;
    std::int32_t TypeId = itANY;
    std::uint32_t PinFlags = 0;
    std::string Comment;
};

// One pin, and the common head of every part.
struct KvIECElement {
    KvIECElement() = default;
    explicit KvIECElement(const KvIECPinDecl& decl);

    std::string Name;
    std::string TypeName;
    std::int32_t TypeId = itANY;
    std::uint32_t PinFlags = 0;
    std::string Comment;
    std::int32_t PartType = lptPin;
    std::int32_t TextLines = 1;
};

class KvIECGraphicPart : public KvIECElement {
public:
    // Keeps the declarations that have a direction: inputs, then outputs, then in-outs.
    KvIECGraphicPart(std::int32_t partType, const std::string& name, const KvIECPinDecl* decls, int count,
                     const std::string& boxSymbol, const std::string& comment, std::uint32_t flags,
                     std::uint32_t resultFlags, std::int32_t resultTypeId, const std::string& resultTypeName);
    KvIECGraphicPart(const KvIECGraphicPart& other);
    KvIECGraphicPart& operator=(const KvIECGraphicPart&) = delete;

    // The sizing rule of a box (types 18 to 20); again after a rename.
    void ApplyBoxSizing();
    int BoxWidth() const { return Flags & kPartDoubleWidthBox ? 26 : 13; }
    int PinNameWidth() const { return Flags & kPartDoubleWidthBox ? 22 : 9; }

    std::uint32_t Flags = 0;
    std::string BoxSymbol;
    std::int32_t PinCount = 0;
    std::vector<KvIECElement> Pins;
    std::int32_t InputCount = 0;
    std::int32_t OutputCount = 0;
    std::int32_t InOutCount = 0;
};

class KvIEC_Part : public KvIECGraphicPart {
public:
    using KvIECGraphicPart::KvIECGraphicPart;
};

class KvIECGraphicPartCollection : public KvTPtrCollection<KvIECGraphicPart> {
public:
    KvIECGraphicPartCollection() : KvTPtrCollection<KvIECGraphicPart>(64, 64, true) {}
    std::int32_t OperatorGroupEnd = 0;
    std::int32_t BuiltInCount = 0;
};

// The known-part list; null until LoadIECGraphicParts first built it.
KvIECGraphicPartCollection* TheIECGraphicParts();

int ElementTextRows(const std::string& text, int width);
int OperandTextRows(const KvIECGraphicPart& part, const std::string& text);
// A POU or network comment as display lines, joined by CR LF, each at most 78 characters.
std::string WrapIECComment(const std::string& text);

KvIECGraphicPart* FindIECGraphicPart(const std::string& name, bool fromStart, std::int32_t wantedType,
                                     const KvIECGraphicPart* afterPart = nullptr);
// The index of the part, or of the known part of its name (the new one is then dropped); -1 when
// the list has not been built.
int AddIECGraphicPart(std::unique_ptr<KvIECGraphicPart> part);
// Builds the list when needed (built-in operators and "BuiltInHeaders.bih" of the system folder),
// else drops the parts of the last header file; then reads the header file when one is given.
// Returns BuiltInCount plus the parts the file gave.
int LoadIECGraphicParts(const char* headersFile);
void FreeIECGraphicParts(bool all);

// The project model's hooks bound to the two functions above (start-up installs them).
void InstallIecGraphicPartsHooks();
