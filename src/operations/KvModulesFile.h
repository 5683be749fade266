// The modules description file: every unit of every peripheral module the controller reports, with the
// operands it occupies, matched against the unit types of the system definitions file ("tARN.SYS").
// The dialog that shows the progress calls ReadDescriptors and then takes GetText; everything else is
// pure and works on descriptors given to it.
#pragma once

#include "plccomm/TQl380l1Maps.h"

#include <cstdint>
#include <string>
#include <vector>

class TPlcClass;

// One unit type of the definitions file.
struct DevListStr {
    char Name[21] = {};
    std::int32_t Kind = -1;   // compared with the upper four bits of a unit code (0x10, 0x20, ...)
    std::int32_t Input = -1;  // -1: not given, any size matches
    std::int32_t Output = -1;
    char First = 'X';         // operand letters: 'X' and 'Y', or 'R' and 'R' for a name beginning with "_"
    char Second = 'Y';
    bool Uncertain = false;   // a name longer than two characters that ends with "_"
};

// The unit types in file order.
struct ScannedListClass {
    std::vector<DevListStr> Items;
};

// The module descriptors in module order; a descriptor that was not read is all zero.
using DevDescriptsList = std::vector<tdd>;

// One unit found while generating.
struct KvUnitRecord {
    const DevListStr* Def = nullptr;
    int Module = 0;           // the module's index, modulo 64
    unsigned Unit = 0;        // lower four bits of the code; Placeholder for a module without units
    int Input = 0;
    int Output = 0;
    static constexpr unsigned Placeholder = 0xFFFF;
};

// Descriptor fields of the generator and the hardware data.
namespace kvdd {
constexpr std::size_t InputCodes = 46;
constexpr std::size_t OutputCodes = 62;
constexpr std::size_t InputSizes = 240;
constexpr std::size_t OutputSizes = 256;
constexpr std::uint8_t NoUnit = 0x7F;
// The identification text at byte 1, at most 16 characters.
std::string ModuleName(const tdd& descriptor);
} // namespace kvdd

// Reads the "#def" lines of the "#scan common" section and of the section named by the first three
// characters of the identification. A file that cannot be opened leaves the list empty.
void LoadScanList(const std::string& path, const std::string& identification, ScannedListClass& list);
// The same from text already read (the lines of the file).
void LoadScanListText(const std::string& text, const std::string& identification, ScannedListClass& list);

// A unit with inputs and outputs: the definition its code, size and the other side's size fit, and in
// position the other side's position. side 'X' looks from the inputs, 'Y' from the outputs.
const DevListStr* FindCombinedUnit(const ScannedListClass& list, std::uint8_t code, const std::uint8_t* otherCodes,
                                   int size, const std::uint8_t* otherSizes, char side, int* position);
// A unit of one side only.
const DevListStr* FindSingleUnit(const ScannedListClass& list, std::uint8_t code, const std::uint8_t* codes, int size,
                                 bool input, int* position);
// Module, then unit ascending; among records of one unit, one with inputs before one without.
int CompareUnits(const KvUnitRecord& a, const KvUnitRecord& b);

// The unit records of count descriptors (count may exceed the list: those modules are all zero), sorted.
std::vector<KvUnitRecord> CollectUnits(const DevDescriptsList& descriptors, int count, const ScannedListClass& list);
// The file's text from sorted records: no final line end.
std::string WriteModulesText(const std::vector<KvUnitRecord>& records, const DevDescriptsList& descriptors);

// The talk with the dialog: error boxes, the channel's retry question and the progress label.
class IKvModulesFileHost {
public:
    virtual ~IKvModulesFileHost() = default;
    virtual void ErrorBox(const std::string& text) = 0;
    // True for Retry, false for Cancel.
    virtual bool RetryBox(const std::string& text) = 0;
    virtual void SetProgress(const std::string& text) = 0;
};

class TPlcGenModulesFile {
public:
    // definitions: the system definitions file; empty: "tARN.SYS" beside the program.
    TPlcGenModulesFile(TPlcClass* plc, IKvModulesFileHost& host, std::string definitions = {});

    // Reads the module count and the descriptors through the controller object and builds the text.
    // True when the text is ready (the dialog's OK); false after a message was shown.
    bool ReadDescriptors();
    // Builds the text from the descriptors read; false (5906 shown) when the definitions file is missing.
    bool BuildModulesText();
    const std::string& GetText() const { return text_; }

    int Count() const { return count_; }
    const DevDescriptsList& Descriptors() const { return list_; }
    // For callers that have the descriptors already.
    void SetDescriptors(DevDescriptsList list, int count, std::string identification);

private:
    TPlcClass* plc_;
    IKvModulesFileHost& host_;
    std::string definitions_;
    std::string identification_;
    int count_ = 0;
    DevDescriptsList list_;
    std::string text_;
};

// Stores the text line by line, each line ending with CR LF, through the atomic writer: a failed write
// keeps the old file. False with the reason in error.
bool SaveModulesFile(const std::string& path, const std::string& text, std::string& error);
