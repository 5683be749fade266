// The panel model: colour lines, object order and search, what an object shows for its value.
#include "compiler/CompileResults.h"
#include "plccomm/KvCommCollection.h"
#include "compiler/lookup/KvLookupTable.h"
#include "panels/KvPanelData.h"
#include "panels/KvSemiGraphChars.h"
#include "panels/TKvPanelObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace {

std::unique_ptr<TKvPanelObject> Object(int left, int top, int right, int bottom) {
    auto o = std::make_unique<TKvPanelObject>();
    o->Rect = {left, top, right, bottom};
    return o;
}

// The text for value 1 comes first. No data size is set and no buffer allocated, so these objects
// suit only checks that need no live value.
std::unique_ptr<TKvPanelObject> TwoState(const char* text1, const char* text0) {
    auto o = std::make_unique<TKvPanelObject>();
    o->DisplayType = TKvPanelObject::TwoStateType;
    o->TextIn1 = text1;
    o->TextIn0 = text0;
    return o;
}

} // namespace

TEST(PanelColorLine, NewLineIsSilverOnBlackAndGrowsOnDemand) {
    KvTarnPanelColorLine line(4);
    EXPECT_EQ(line.GetCount(), 4);
    EXPECT_EQ(line.GetForeground(3), PanelSilver);
    EXPECT_EQ(line.GetBackground(3), PanelBlack);
    // The arguments are start, foreground, count and background. Start 2 plus count 4 needs six
    // columns, so the line grows from 4 to 6 while columns 0 and 1 keep their colours.
    line.SetColors(2, 0x0000FF, 4, 0x00FF00);
    ASSERT_EQ(line.GetCount(), 6);
    EXPECT_EQ(line.GetForeground(1), PanelSilver);
    for (int c = 2; c < 6; ++c) {
        EXPECT_EQ(line.GetForeground(c), 0x0000FFu);
        EXPECT_EQ(line.GetBackground(c), 0x00FF00u);
    }
    EXPECT_EQ(line.GetForeground(6), 0u) << "a column the line does not hold";
    // A negative start and a zero count are both ignored as a whole. Were the first call clipped
    // to columns 0 and 1 instead, column 0 would take colour 1 and the last check would fail.
    line.SetColors(-1, 1, 3, 1);
    line.SetColors(0, 1, 0, 1);
    EXPECT_EQ(line.GetCount(), 6);
    EXPECT_EQ(line.GetForeground(0), PanelSilver);
}

TEST(PanelColorLine, ImpossibleGrowthKeepsTheOldBuffers) {
    KvTarnPanelColorLine line(3);
    line.SetColors(0, 7, 3, 8);
    // 0x7FFFFFF0 + 0x20 is 0x80000010, beyond the largest 32-bit int. The call has to fail before
    // it touches the line, which is why the count and the colour set earlier are checked again
    // afterwards.
    EXPECT_THROW(line.SetColors(0x7FFFFFF0, 1, 0x20, 1), std::runtime_error);
    ASSERT_EQ(line.GetCount(), 3);
    EXPECT_EQ(line.GetForeground(2), 7u);
}

TEST(PanelCollection, FindInRectTakesTheFirstIntersectingObject) {
    TKvPanelCollection objects;
    objects.Add(Object(2, 1, 6, 2).release());   // line 2, columns 3-6
    objects.Add(Object(10, 4, 12, 5).release()); // line 5, columns 11-12
    struct Case {
        int left, top, right, bottom;
        // The value compared is Rect.Left itself, 2 for the first object and 10 for the second,
        // not a position in the collection.
        int found; // index of the expected object's left edge, -1 none
    } cases[] = {
        {2, 1, 3, 2, 2},    {5, 1, 6, 2, 2},   {6, 1, 7, 2, -1},  {1, 1, 2, 2, -1}, {0, 0, 20, 10, 2},
        {11, 4, 12, 5, 10}, {0, 2, 20, 4, -1}, {0, 2, 20, 5, 10}, {3, 0, 4, 1, -1},
    };
    // Touching edges do not intersect: {6, 1, 7, 2} starts at the first object's exclusive right
    // edge and misses, while {5, 1, 6, 2} shares its last cell and hits. {0, 0, 20, 10} covers
    // both objects and yields the first.
    for (const Case& c : cases) {
        TKvPanelObject* o = objects.FindInRect(c.left, c.top, c.right, c.bottom);
        if (c.found < 0)
            EXPECT_EQ(o, nullptr) << c.left << "," << c.top << "," << c.right << "," << c.bottom;
        else
            ASSERT_TRUE(o && o->Rect.Left == c.found)
                << c.left << "," << c.top << "," << c.right << "," << c.bottom;
    }
    // FindAtCell takes line, then column, both counted from 1. Cell (2, 3) is therefore row 1,
    // column 2 of the rectangle, its top left corner, and column 7 falls on the exclusive right
    // edge.
    EXPECT_EQ(objects.FindAtCell(2, 3), objects[0]);
    EXPECT_EQ(objects.FindAtCell(2, 7), nullptr);
    EXPECT_EQ(objects.FindAtCell(5, 12), objects[1]);
}

TEST(PanelCollection, InsertionOrdersByTopLineAndMovingDoesNot) {
    TKvPanelCollection objects;
    for (int top : {5, 1, 9, 1, 3})
        objects.Add(Object(top, top, top + 1, top + 1).release());
    int previous = -1;
    for (int i = 0; i < objects.GetCount(); ++i) {
        EXPECT_GE(objects[i]->Rect.Top, previous);
        previous = objects[i]->Rect.Top;
    }
    // After sorting, the tops are 1, 1, 3, 5, 9, so index 4 holds the object with top 9.
    TKvPanelObject* last = objects[4];
    last->MoveTo(0, 0);
    EXPECT_EQ(objects[4], last) << "moving does not sort";
    EXPECT_EQ(last->Rect, (TKvPanelRect{0, 0, 1, 1}));
    // This insertion also puts the moved object in its place: the tops become 0, 1, 1, 3, 4, 5 and
    // last goes from index 4 to 0. Code that keeps an index across Add may find another object
    // there.
    objects.Add(Object(0, 4, 1, 5).release());
    EXPECT_EQ(objects[0], last) << "the next insertion orders the whole collection";
    for (int i = 1; i < objects.GetCount(); ++i)
        EXPECT_LE(objects[i - 1]->Rect.Top, objects[i]->Rect.Top);
}

TEST(PanelObject, MoveToKeepsTheSize) {
    TKvPanelObject o;
    o.Rect = {3, 4, 10, 5};
    // The rectangle is 7 wide and 1 high, so the new right edge is 20 + 7 = 27 and the new bottom
    // 7 + 1 = 8.
    o.MoveTo(20, 7);
    EXPECT_EQ(o.Rect, (TKvPanelRect{20, 7, 27, 8}));
    o.Rect = {0, 0, 0x7FFFFFFF, 1};
    // 100 + 0x7FFFFFFF does not fit an int. The right edge stops at the maximum, so here the width
    // shrinks by 100.
    o.MoveTo(100, 0);
    EXPECT_EQ(o.Rect.Right, 0x7FFFFFFF) << "saturates rather than wraps";
}

TEST(PanelObject, ShownStateTextsPadAndCut) {
    auto onOff = TwoState("On", "Off");
    // Both texts are brought to the width of the longer one, so "On" gets one blank to match "Off"
    // and the object keeps its width when the state changes.
    EXPECT_EQ(onOff->GetShownStateText(1), "On ");
    EXPECT_EQ(onOff->GetShownStateText(0), "Off");
    auto longText = TwoState("0123456789", "x");
    // The common width is capped at 8: ten characters become the first seven and the cut mark, and
    // "x" is padded to 8, not to 10.
    EXPECT_EQ(longText->GetShownStateText(1), std::string("0123456") + PanelCutMark);
    EXPECT_EQ(longText->GetShownStateText(0), "x       ");
    auto number = Object(0, 0, 1, 1);
    // A display type other than two-state has no state texts, so both the raw and the padded form
    // are empty.
    number->DisplayType = 2;
    EXPECT_EQ(number->GetStateText(1), "");
    EXPECT_EQ(number->GetShownStateText(1), "");
}

TEST(PanelObject, NameAndAbsoluteTexts) {
    NewCompileResults();
    std::string definition = "MOTOR RL12";
    // The symbol is defined as MOTOR but looked up below as "motor", so finding RL12 also shows
    // that the lookup ignores case.
    GetTheLookupTable()->Define(definition.data(), 0, 1, "MAIN.KAS", KvLookupTable::kGlobal, SYMKIND_PLAIN);
    auto o = TwoState("$NAME", "$ABS");
    o->Expression = "motor";
    // $NAME gives the expression as it was typed, not the spelling in the symbol table.
    EXPECT_EQ(o->GetStateText(1), "motor");
    EXPECT_EQ(o->GetStateText(0), "RL12") << "the symbol's operand";
    o->Expression = "pump";
    EXPECT_EQ(o->GetStateText(0), "pump") << "an unknown symbol shows the expression";
    o->Expression.clear();
    EXPECT_EQ(o->GetStateText(1), "");
    FreeCompileResults();
}

class PanelDisplay : public ::testing::Test {
protected:
    // With StdValid false, GetDisplay would show the waiting pattern instead of values.
    void SetUp() override { registry.StdValid = true; }
    // An active object whose value the last pass delivered.
    std::unique_ptr<TKvPanelObject> Live(int itemSize, int type) {
        auto o = std::make_unique<TKvPanelObject>();
        o->ItemSize = static_cast<std::uint8_t>(itemSize);
        o->DisplayType = type;
        // Four different colours let one comparison tell both which state was chosen and whether
        // foreground and background were mixed up.
        o->TextIn1Foreg = 0x111111;
        o->TextIn1Backg = 0x222222;
        o->TextIn0Foreg = 0x333333;
        o->TextIn0Backg = 0x444444;
        // AllocData is given no size, so ItemSize has to be set before it.
        o->AllocData();
        o->State |= KvCommObject::Absolute | KvCommObject::Active;
        return o;
    }
    // Stores the value low byte first and always writes four bytes, so the object needs a buffer
    // of at least 4.
    void SetValue(TKvPanelObject& o, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            o.Value()[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    // Never passed to an object, yet GetDisplay follows its StdValid flag. As a fixture member it
    // outlives the objects made in the test bodies.
    KvCommCollection registry;
    std::uint32_t fg = 0, bg = 0;
};

TEST_F(PanelDisplay, ValueStateChoosesTheColours) {
    auto o = Live(4, 10);
    // Only the third byte is non-zero, so a state taken from the first byte alone would wrongly
    // choose the value-0 colours.
    SetValue(*o, 0x00010000);
    EXPECT_EQ(o->GetDisplay(fg, bg), "$00010000");
    EXPECT_EQ(fg, 0x111111u);
    EXPECT_EQ(bg, 0x222222u);
    SetValue(*o, 0);
    o->GetDisplay(fg, bg);
    EXPECT_EQ(fg, 0x333333u);
    EXPECT_EQ(bg, 0x444444u);
    auto wide = Live(8, 15);
    wide->GetDisplay(fg, bg);
    EXPECT_EQ(fg, 0x111111u) << "an 8-byte value always counts as 1";
}

TEST_F(PanelDisplay, FloatThatIsNoNumberShowsWhiteOnRed) {
    auto o = Live(4, 13);
    // All exponent bits are set and the mantissa is not zero, which makes this a NaN. 0x3F800000
    // below is 1.0, an ordinary non-zero value.
    SetValue(*o, 0x7FC00001);
    o->GetDisplay(fg, bg);
    EXPECT_EQ(fg, PanelWhite);
    EXPECT_EQ(bg, PanelRed);
    SetValue(*o, 0x3F800000);
    o->GetDisplay(fg, bg);
    EXPECT_EQ(fg, 0x111111u);
}

TEST_F(PanelDisplay, TwoStateFollowsTheBit) {
    auto o = Live(1, TKvPanelObject::TwoStateType);
    o->TextIn1 = "On";
    o->TextIn0 = "Off";
    o->BitMask = 0x04;
    o->Value()[0] = 0x04;
    EXPECT_EQ(o->GetDisplay(fg, bg), "On ");
    EXPECT_EQ(fg, 0x111111u);
    // 0x03 is not zero, but 0x03 & 0x04 is, so the value-0 text shows: the masked bit decides, not
    // the byte.
    o->Value()[0] = 0x03;
    EXPECT_EQ(o->GetDisplay(fg, bg), "Off");
    EXPECT_EQ(bg, 0x444444u);
    // The byte is still 0x03, and masking with 0 would give 0, so a zero mask has to be handled
    // before the bit test.
    o->BitMask = 0;
    EXPECT_EQ(o->GetDisplay(fg, bg), "On ") << "no bit mask: always the value-1 text";
    EXPECT_EQ(o->GetDisplayWidth(), 3);
}

TEST_F(PanelDisplay, StateMarksWhileNoValueCame) {
    auto inactive = Live(2, 6);
    inactive->State &= ~KvCommObject::Active;
    // The bytes are set singly because SetValue would write four into this two-byte buffer.
    inactive->Value()[0] = 0x34;
    inactive->Value()[1] = 0x12;
    EXPECT_EQ(inactive->GetDisplay(fg, bg), "$1234") << "the stale value";
    EXPECT_EQ(fg, PanelWhite);
    EXPECT_EQ(bg, PanelRed);

    auto waiting = Live(2, 6);
    registry.StdValid = false;
    // Five colons take the same room as a hexadecimal word such as $1234.
    EXPECT_EQ(waiting->GetDisplay(fg, bg), std::string(5, ':'));
    EXPECT_EQ(fg, PatternForeColor);
    EXPECT_EQ(bg, PatternBackColor);

    auto twoState = Live(1, TKvPanelObject::TwoStateType);
    twoState->TextIn1 = "Run";
    // Assigned rather than added, so Absolute is dropped as well. StdValid is set again below so
    // that the address error, not the waiting state, decides the marks.
    twoState->State = KvCommObject::Active | KvCommObject::AddressError;
    registry.StdValid = true;
    EXPECT_EQ(twoState->GetDisplay(fg, bg), "!!!");
    EXPECT_EQ(fg, PanelWhite);

    TKvPanelObject unsized;
    unsized.DisplayType = TKvPanelObject::TwoStateType;
    unsized.TextIn1 = "Yes";
    unsized.TextIn0 = "No";
    EXPECT_EQ(unsized.GetDisplay(fg, bg), "Yes") << "no data size: the value-1 text";
    EXPECT_EQ(bg, PanelRed);
}

TEST(PanelData, ClearAndCells) {
    KvPanelData panel;
    ASSERT_EQ(panel.Lines.size(), 65u);
    ASSERT_EQ(panel.ColorLines.GetCount(), 65);
    EXPECT_EQ(panel.Lines[64], std::string(130, ' '));
    // Cells count from 1, so (65, 130) is the last one. A line or column beyond it is refused with
    // false.
    EXPECT_TRUE(panel.SetCell(65, 130, 'x', 1, 2));
    EXPECT_FALSE(panel.SetCell(66, 1, 'x', 1, 2));
    EXPECT_FALSE(panel.SetCell(1, 131, 'x', 1, 2));
    std::uint8_t ch;
    std::uint32_t fg, bg;
    // ASSERT rather than EXPECT, because the three variables are uninitialised and must not be
    // read if the call fails.
    ASSERT_TRUE(panel.GetCell(65, 130, ch, fg, bg));
    EXPECT_EQ(ch, 'x');
    EXPECT_EQ(fg, 1u);
    EXPECT_EQ(bg, 2u);
    panel.AddObject(Object(0, 0, 3, 1));
    panel.LineCount = 3;
    panel.LineWidth = 4;
    // The text is rebuilt from LineCount and LineWidth, here three lines of four blanks, and the
    // objects are dropped.
    panel.ClearPanel();
    EXPECT_EQ(panel.Objects.GetCount(), 0);
    EXPECT_EQ(panel.Lines, std::vector<std::string>(3, "    "));
}

TEST(PanelData, AddedObjectsAreRegisteredUntilRemoved) {
    // Declared before the panel, so it is destroyed after the panel and its objects.
    KvCommCollection registry;
    KvPanelData panel;
    auto o = Object(1, 1, 2, 2);
    o->ItemSize = 2;
    // Ownership moves to the panel; the returned pointer is the only handle the test keeps, and it
    // is not used after RemoveObject.
    TKvPanelObject* added = panel.AddObject(std::move(o));
    EXPECT_TRUE(added->IsRegistered());
    EXPECT_EQ(added->DataSize, 2);
    ASSERT_EQ(registry.GetObjects().size(), 1u);
    EXPECT_EQ(panel.ObjectAt(2, 2), added);
    panel.RemoveObject(added);
    EXPECT_TRUE(registry.GetObjects().empty());
    EXPECT_EQ(panel.Objects.GetCount(), 0);
}
