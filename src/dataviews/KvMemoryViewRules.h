// What the memory windows and the go-to-address dialog decide without pixels: the areas and their sizes,
// item widths and value widths, the grid's layout and item addressing, the cell and address texts, the read
// request's target, the completion of a typed value, the go-to results and the "memwin1"/"memwin2"
// desktop section.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

namespace memview {
constexpr std::uint8_t kDatabox = 0x80;
constexpr int kPageBytes = 8192;
constexpr int kMaxRequestBytes = 200;
} // namespace memview

// Quad and double items exist on controller types 6 and 7 only.
bool MemoryHasQuadTypes(int cpuType);
// Bytes of an area on a controller type; a table's is its length, the data box one page.
int MemoryAreaSize(std::uint8_t area, int cpuType, int tableLength);
// 'B' 1, 'W' 2, 'L' and 'F' 4, 'Q' and 'D' 8; 0 for another letter.
int MemoryItemWidth(char modifier);
// Characters of one value of a display type, without prefix or quotes.
int MemoryValueWidth(int displayType);
// The radix item (0 characters, 1 binary, 2 hexadecimal, 3 unsigned, 4 signed) of a display type, -1 none.
int MemoryFormatOfDisplayType(int displayType);
// The display type SetFormat gives: f (0-4) or a display type of the same radix, for the modifier; the
// same type when the pair has none (float, double, characters on wider items).
int MemoryFormatDisplayType(char modifier, int displayType, int f);
// The type menu's index of a modifier (0 byte .. 5 double); without quad types 4 and 5 become 2 and 3.
int MemoryModifierIndex(char modifier, bool quadTypes);
// 'Q' becomes 'L' and 'D' becomes 'F' without quad types.
char MemoryModifierForCpu(char modifier, int cpuType);

struct KvMemoryLayout {
    int ValueWidth = 2;
    int Columns = 5; // with the address column
    int ItemCount = 0;
    int Rows = 1;
};
// charWidth: the width of "W"; clientWidth 0 takes the fixed count; cellPadding: what a cell takes
// besides its text.
KvMemoryLayout LayoutMemoryGrid(int areaSize, int itemWidth, int displayType, int byteOffset, bool fixed,
                                int fixedCount, int clientWidth, int charWidth, int cellPadding = 0);
// The width of a value column.
int MemoryColumnWidth(int displayType, int charWidth, int cellPadding = 0);
// Column 0 is the address column; -1 for a negative row or column.
int MemoryItemIndex(int row, int column, int columns);
void MemoryCellOfItem(int item, int columns, int& row, int& column);

struct KvMemoryItemName {
    std::uint8_t Area = 'R';
    char Modifier = 'B';
    int ItemCount = 0;
    int ItemWidth = 1;
    int ByteOffset = 0;
    int Page = 0;
    int TableNumber = -1;
    bool Iec = false;
    bool Context = false;
    bool DecimalAddress = true;
};
// An item's operand text ("%RW10", "B$002000" ...), or its address alone without name; "" outside the items.
std::string MemoryItemText(const KvMemoryItemName& n, int item, bool withoutName, bool withMarker);

// Where the read request points: address (16 bits), area byte and byte count.
struct KvMemoryRequest {
    bool Present = false; // the area exists on this controller
    std::uint8_t Area = 'R';
    std::uint16_t Address = 0;
    int Bytes = 0;
};
// base: the area's base (-1 absent); for the data box the page's byte address.
KvMemoryRequest MemoryRequestTarget(std::uint8_t area, std::int64_t base, int byteOffset, int topRow,
                                    int valueColumns, int itemWidth, int visibleRows);

// The texts of the shown cells, row by row from the top row, valueColumns per row.
struct KvMemoryCellsInput {
    int TopRow = 0, Rows = 0, ValueColumns = 4, ByteOffset = 0, ItemCount = 0, ValueWidth = 2, ItemWidth = 1;
    int DisplayType = 2;
    bool Valid = false;
    const std::uint8_t* Data = nullptr;
    int DataBytes = 0;
};
std::vector<std::string> MemoryCellTexts(const KvMemoryCellsInput& in);

// The typed text as the evaluator reads it for the display type: characters quoted, binary with '_' for
// blanks and "%" before, hexadecimal with "$" before.
std::string CompleteMemoryWrite(const std::string& typed, int displayType);
// Evaluates the completed text for the display type into eight value bytes (little-endian); 0 or the
// evaluator's message id.
int EvaluateMemoryWrite(const std::string& completed, int displayType, std::uint8_t value[8]);

// The address action's result of a resolved operand.
struct KvGotoResult {
    std::int32_t Address = -1;
    std::uint8_t Area = 0;
    char Modifier = 0;
    bool Bit = false;
};
KvGotoResult GotoAddressResult(std::uint8_t area, std::uint16_t address, int itemSize, int displayType,
                               std::uint8_t bitMask);
// The index action's result of the four bytes read (little-endian).
KvGotoResult GotoDataboxResult(const std::uint8_t bytes[4]);
// Byte position in the area and the data-box page of a result; areaBase: the area's base.
void GotoBytePosition(const KvGotoResult& r, int areaBase, int& page, int& position);
// The byte offset that makes the item at position start there (0-3).
int JustifiedByteOffset(int position, int itemWidth, int item);

// The desktop section. Its byte offset is read within one item of the widest kind, either way.
constexpr int kMaxMemoryByteOffset = 7;
struct KvMemoryWinSettings {
    int Area = 'R';
    int Modifier = 'B';
    int Format = 2;
    bool Context = false, Fixed = false, DecimalAddress = true;
    int Columns = 5;
    int ByteOffset = 0;
    bool FontRead = false;
    std::string FontFace;
    int Charset = 1, Pitch = 0, Size = 8, Height = 0;
    std::uint32_t Color = 0;
    bool Bold = false, Italic = false;
};
void WriteMemoryWinSection(KvOFStream& out, const char* section, const KvMemoryWinSettings& s,
                           const std::function<void(KvOFStream&)>& placement);
// False when the section is missing.
bool ReadMemoryWinSection(SectionFileTokenizer& in, const char* section, KvMemoryWinSettings& s,
                          const std::function<void(SectionFileTokenizer&)>& placement);
