// A watch expression shown as rows: one per structure member and array, in the order of a
// pre-order walk of its type, with a nesting level each. The watcher keeps the row names, which rows
// are expanded, the mapping of a list's visible rows to rows, the bytes to read, and writes the
// text of a visible row (KvSymbolWatcherFormat.cpp).
#pragma once

#include "KvSymbolAnalyser.h"
#include "kvutils/KvTCollection.h"
#include "kvutils/KvTPtrCollection.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StructDescr;

// One row. Not stored, so it keeps its natural alignment.
struct KvWatcherStructProperties {
    // Row kinds besides the elementary type ids 1..21.
    enum : std::uint8_t { KIND_STRUCT = 22, KIND_STRUCT_END = 23, KIND_ARRAY_END = 24 };
    // Attribute bits.
    enum : std::uint16_t {
        ATTR_INPUT = 0x0001,
        ATTR_OUTPUT = 0x0002,
        ATTR_LOCAL = 0x0004,
        ATTR_RETENTIVE = 0x0008,
        ATTR_CONSTANT = 0x0010,
        ATTR_CLASS_MASK = 0x0700, // symbol class 3/1/2/4 for classes 1/2/3/4
        ATTR_ASM_TYPE = 0x2000,
        ATTR_LAST_CHILD = 0x4000,
    };
    static constexpr std::uint16_t kNoData = 0xFFFF;
    static constexpr std::uint16_t kNoTypeName = 0xFFFF;

    std::uint16_t Name;       // offset in the names
    std::uint16_t DataOffset; // byte offset in the watch's data; kNoData for rows without data
    std::uint16_t Count;      // elements of the row
    std::uint16_t Attributes;
    std::uint8_t LevelExpanded; // level in bits 0-6, expanded in bit 7
    std::uint8_t DeclTypeBit;   // kind in bits 0-4, bit number in bits 5-7
    std::uint8_t DispTypeRadix; // display type in bits 0-4, radix in bits 5-7
    std::uint16_t TypeName;     // offset in the names, kNoTypeName for an elementary type
    std::int16_t Parent;        // -1 for a top row
    std::int16_t LastChild;     // while building: the latest child added, -1 none
    std::int32_t Symbol;        // symbol-manager record of the variable or member, 0 none
    std::int32_t DefiningType;  // record the declared type resolves to (an enumeration), 0 none

    int GetDeclaredType() const { return DeclTypeBit & 0x1F; }
    int GetBitNumber() const { return DeclTypeBit >> 5; }
    int GetLevel() const { return LevelExpanded & 0x7F; }
    bool IsExpanded() const { return LevelExpanded & 0x80; }
    int GetDisplayType() const { return DispTypeRadix & 0x1F; }
    int GetRadix() const { return DispTypeRadix >> 5; }
    bool IsLastChild() const { return Attributes & ATTR_LAST_CHILD; }
    bool IsAsmType() const { return Attributes & ATTR_ASM_TYPE; }
    bool IsStructHeader() const { return GetDeclaredType() == KIND_STRUCT; }
    bool IsEndRow() const {
        return GetDeclaredType() == KIND_STRUCT_END || GetDeclaredType() == KIND_ARRAY_END;
    }

    void SetDeclaredType(int kind) { DeclTypeBit = std::uint8_t((DeclTypeBit & 0xE0) | (kind & 0x1F)); }
    void SetBitNumber(int bit) { DeclTypeBit = std::uint8_t((DeclTypeBit & 0x1F) | ((bit & 7) << 5)); }
    void SetLevel(int level) { LevelExpanded = std::uint8_t((LevelExpanded & 0x80) | (level & 0x7F)); }
    void SetExpanded(bool on) {
        LevelExpanded = std::uint8_t(on ? LevelExpanded | 0x80 : LevelExpanded & 0x7F);
    }
    // Setting the display type clears the radix.
    void SetDisplayType(int type) { DispTypeRadix = std::uint8_t(type & 0x1F); }
    void SetRadix(int radix) { DispTypeRadix = std::uint8_t((DispTypeRadix & 0x1F) | ((radix & 7) << 5)); }
    void SetLastChild(bool on) { SetAttribute(ATTR_LAST_CHILD, on); }
    void SetAsmType(bool on) { SetAttribute(ATTR_ASM_TYPE, on); }
    void SetAttribute(std::uint16_t bit, bool on) {
        Attributes = std::uint16_t(on ? Attributes | bit : Attributes & ~bit);
    }
};

class KvWatcherStructPropertiesCollection
    : public KvTCollection<KvWatcherStructProperties, KvWatcherStructProperties&> {
public:
    KvWatcherStructPropertiesCollection() : KvTCollection(64, 64) {}
    const char* GetStoredClassName() const override { return "KvWatcherStructPropertiesCollection"; }
};

// NUL-terminated names one after another, addressed by byte offset; offset 0 holds the empty text.
class KvWatcherStructStrings : public KvTCollection<char, char&> {
public:
    KvWatcherStructStrings() : KvTCollection(512, 512) {}
    // Appends the text and returns its offset (0, the empty text, when the offsets are used up).
    std::uint16_t AddText(const char* text);
    const char* TextAt(std::uint16_t offset) const;
    void Reset();
    void Assign(const KvWatcherStructStrings& other);
};

// The members of one IEC structure of the symbol manager, open while its rows are built.
class KvSymbolMngrStructInfo {
public:
    KvSymbolMngrStructInfo(int structId, int level);
    // The member of that name, searched from behind the last match and then from the start; -1 none.
    int FindMember(const char* name);
    void Restart() { m_nNext = 0; }
    int GetLevel() const { return m_nLevel; }
    int GetStructId() const { return m_nStructId; }
    int GetMemberCount() const { return static_cast<int>(m_MemberIds.size()); }

private:
    std::vector<int> m_MemberIds;
    std::vector<std::string> m_MemberNames;
    int m_nNext = 0;
    int m_nLevel = 0;
    int m_nStructId = 0;
};

class KvSymbolMngrStructInfoCollection : public KvTPtrCollection<KvSymbolMngrStructInfo> {
public:
    KvSymbolMngrStructInfoCollection() : KvTPtrCollection(8, 8, true) {}
};

class KvSymbolWatcher : public KvSymbolAnalyser {
public:
    // Display options in the analyser's flags.
    enum : std::uint32_t {
        SWO_TYPE_PREFIX = 0x010000,
        SWO_EXPAND_MARKERS = 0x020000,
        SWO_TREE_LINES = 0x040000,
        SWO_FREE_NUMBER_FORMAT = 0x080000,
        SWO_ADDRESS_ERROR = 0x100000,
        SWO_SHOW_ANALYSIS_ERROR = 0x200000,
    };
    // The largest data block of one communication request.
    static constexpr int kMaxDataSize = 230;
    static constexpr int kOpenRowStackSize = 128;
    // Rows the 16-bit row links (parent, latest child, the open-row stack) can address.
    static constexpr int kMaxRows = 0x7FFF;

    explicit KvSymbolWatcher(const char* expression);
    KvSymbolWatcher(const KvSymbolWatcher& other);
    KvSymbolWatcher& operator=(const KvSymbolWatcher&) = delete;
    ~KvSymbolWatcher();

    bool Reanalyse();
    void BuildArrayRows(int forcedCount);
    // true when there is more than one row or more than one element; childRows = rows - 1.
    bool IsExpandable(int* childRows = nullptr) const;
    bool IsExpanded() const;
    // Row of a visible row (element: -1, or the element of an expanded array); -1 gives the count.
    int VisibleRowToItem(int visibleRow, int* element = nullptr) const;
    bool ToggleExpand(int visibleRow);
    void GetItemName(int row, int element, std::string& text) const;
    int GetDataSize() const;
    void SaveRowFormats();
    void RestoreRowFormats();

    bool GetTypePrefix() const { return m_Flags & SWO_TYPE_PREFIX; }
    void SetTypePrefix(bool on) { SetFlag(SWO_TYPE_PREFIX, on); }
    bool GetExpandMarkers() const { return m_Flags & SWO_EXPAND_MARKERS; }
    void SetExpandMarkers(bool on) { SetFlag(SWO_EXPAND_MARKERS, on); }
    bool GetTreeLines() const { return m_Flags & SWO_TREE_LINES; }
    void SetTreeLines(bool on) { SetFlag(SWO_TREE_LINES, on); }
    bool GetFreeNumberFormat() const { return m_Flags & SWO_FREE_NUMBER_FORMAT; }
    void SetFreeNumberFormat(bool on) { SetFlag(SWO_FREE_NUMBER_FORMAT, on); }
    bool HasAddressError() const { return m_Flags & SWO_ADDRESS_ERROR; }
    void SetAddressError(bool on) { SetFlag(SWO_ADDRESS_ERROR, on); }
    bool GetShowAnalysisError() const { return m_Flags & SWO_SHOW_ANALYSIS_ERROR; }
    void SetShowAnalysisError(bool on) { SetFlag(SWO_SHOW_ANALYSIS_ERROR, on); }

    int GetRowCount() const { return m_Rows.GetCount(); }
    KvWatcherStructProperties& GetRow(int row) { return m_Rows[row]; }
    const KvWatcherStructProperties& GetRow(int row) const { return m_Rows.GetData()[row]; }
    const char* GetRowName(int row) const { return m_Names.TextAt(GetRow(row).Name); }
    // The declared type name, else the type-name table's name of the display type (the width keyword
    // for an assembler type).
    const char* GetRowTypeName(int row) const;
    const std::string& GetExpression() const { return m_Expression; }
    int GetVisibleRows() const { return m_nVisibleRows; }
    int GetWatchElementCount() const { return m_nElementCount; }
    // Whether the last line written by FormatItemValue ran out of room.
    bool IsLineFull() const { return m_bLineFull; }
    std::uint32_t GetWatchFormat() const { return m_WatchFormat; }
    void SetWatchFormat(std::uint32_t format) { m_WatchFormat = format; }

    // Value text (KvSymbolWatcherFormat.cpp).
    // The line of one visible row; data is the watch's buffer or null.
    int FormatItemValue(char* buffer, int size, const std::uint8_t* data, int row, int element);
    // " [i,j]" of an element from the bounds written in the row's name (" [n]" when it carries
    // none); out has room for 64 bytes. bounds, when given, receives the bounds read.
    int FormatIndexText(char* out, int row, std::uint32_t element, std::int32_t* bounds = nullptr) const;
    // Name of the member of the defining type that the value selects; null for type 0.
    static const char* GetEnumValueName(std::int32_t definingType, const std::uint8_t* data);

protected:
    void BuildRows();
    // The walker's steps while the rows of a structure are built.
    static void OnStructItemThunk(int event, StructDescr* walker, void* self);
    void OnStructItem(int event, StructDescr* walker);
    void PushStructInfo(const char* typeName);
    void GetWatchTypeInfo(KvWatcherStructProperties& row);
    int AddRow(const char* name, int kind, int level, int parent);
    void RecountVisibleRows() { m_nVisibleRows = VisibleRowToItem(-1); }

public:
    // The record, as open as the analyser's: the views and their tests read and set it.
    StructDescr* m_pStructDescr = nullptr;
    int m_nCurrentLevel = 0;
    KvSymbolTables* m_pSymbolMngr = nullptr; // held only during a row build
    std::int16_t m_OpenRows[kOpenRowStackSize];
    int m_nOpenTop = 0;
    KvWatcherStructPropertiesCollection m_Rows;
    KvWatcherStructStrings m_Names;
    std::unique_ptr<KvWatcherStructPropertiesCollection> m_pSavedRows;
    std::string m_Expression;
    int m_nVisibleRows = 1;
    int m_nElementCount = 1;
    // The line being formatted: the end of its buffer and whether it ran full.
    char* m_pLineEnd = nullptr;
    bool m_bLineFull = false;
    std::uint32_t m_WatchFormat = 0;
    KvSymbolMngrStructInfoCollection m_StructInfos;
    bool m_bStopFlag = false;
    // Open structures of the walk that lie too deep for the row stack.
    int m_nSkippedDepth = 0;
};
