// A panel object: a one-line rectangle of cells bound to a controller operand, showing its value as a
// number or as one of two texts, in colours that follow the value.
#pragma once

#include "kvutils/KvTPtrCollection.h"
#include "plccomm/TKvWatchObject.h"

#include <cstdint>
#include <memory>
#include <string>

class KvOFStream;
class KvPanReader;
class SectionFileTokenizer;

struct TKvPanelRect {
    // Cells covered, counted from 0; right and bottom exclusive.
    std::int32_t Left = 0, Top = 0, Right = 1, Bottom = 1;
    bool operator==(const TKvPanelRect&) const = default;
};

class TKvPanelObject : public TKvWatchObject {
public:
    static constexpr int TwoStateType = 19;
    static constexpr std::size_t MaxTextLength = 8;
    // The longest string the panel file carries (its reader's limit).
    static constexpr std::size_t MaxStoredTextLength = 254;

    TKvPanelObject();
    TKvPanelObject(const TKvPanelObject& other);
    TKvPanelObject& operator=(const TKvPanelObject&) = delete;

    void MoveTo(std::int32_t left, std::int32_t top);

    // 1 or 0: the bit the two-state display shows (always 1 without a bit mask).
    int GetBitState() const;
    // 1 or 0 by the value, -1 for a 32-bit float that is no number.
    int GetValueState() const;

    std::string GetStateText(int state) const;
    std::string GetShownStateText(int state) const;
    int GetDisplayWidth() const;
    // The text the object shows now, and its colours.
    std::string GetDisplay(std::uint32_t& foreground, std::uint32_t& background) const;

    // One "panobject" key's values; the line is ended when asked.
    void Write(KvOFStream& out, bool endLine) const;
    // Reads the values of the key just found; null when the operand part cannot be read.
    static std::unique_ptr<TKvPanelObject> Read(SectionFileTokenizer& in, int fileVersion);
    // One object record body of the old binary panel file, after its class name. False, with why
    // set, when the record is cut short or does not end with ']'.
    bool ReadPan(KvPanReader& in, std::string& why);

    // Cut to what the 9-byte text fields hold.
    static std::string CutText(std::string text);

    TKvPanelRect Rect;
    std::uint32_t TextIn1Foreg = 0xC0C0C0;
    std::uint32_t TextIn1Backg = 0x000000;
    std::uint32_t TextIn0Foreg = 0xC0C0C0;
    std::uint32_t TextIn0Backg = 0x000000;
    std::string TextIn1 = "Text1";
    std::string TextIn0 = "Text0";
    bool Protected = false;
};

// The colours given to every character typed or placed in any panel window; objects whose value has
// not come show their state marks in them too.
inline std::uint32_t PatternForeColor = 0xC0C0C0;
inline std::uint32_t PatternBackColor = 0x000000;

// Characters FormatCommValue needs at most for a display type (0 for a type it does not know).
int GetDisplayTypeWidth(int displayType);

// The objects of one panel, ordered by top line after every insertion; objects on one line keep no
// defined order. Moving an object does not order them again.
class TKvPanelCollection : public KvTPtrCollection<TKvPanelObject> {
public:
    TKvPanelCollection();
    const char* GetStoredClassName() const override { return "TKvPanelCollection"; }

    static int CompareTopLines(TKvPanelObject* a, TKvPanelObject* b);

    // Takes the object and orders the collection again; the object's index.
    int Add(TKvPanelObject* object);
    // Appends every object of other in its order; other is left empty, the objects untouched.
    void TakeAllFrom(TKvPanelCollection& other);
    // The first object, in collection order, whose rectangle meets this one (0-based, exclusive).
    TKvPanelObject* FindInRect(std::int32_t left, std::int32_t top, std::int32_t right,
                               std::int32_t bottom) const;
    // The object at the cell of line and column counted from 1.
    TKvPanelObject* FindAtCell(std::int32_t line, std::int32_t column) const;
};
