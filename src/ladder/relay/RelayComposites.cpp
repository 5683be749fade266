/*
 * Composites carry the relay diagram: each groups source objects into a cluster, box, join,
 * function or text block, sets their cells, takes their values and draws or hit-tests them line by
 * line. A builder calls Start for an object, feeds further ones through Append until it is
 * refused, then calls Push. Push works on the RelayStack: a box or join takes the top branches as
 * its inputs, places itself against them and puts one branch back. Values go to the elements
 * first, the last instruction's becomes the composite's, and joins then grey out what gets no
 * power. Coordinates are cells and lines, with Right and Bottom one past the end.
 */
#include "RelayComposites.h"

#include "KvDrawBuffer.h"
#include "RelayTraceCursor.h"
#include "kvutils/KvExpression.h"

#include <algorithm>

namespace {

RelayStr MakeMarkerRow(short inputs, WORD flags) {
    RelayStr row;
    row.Group = 6;
    row.Inputs = inputs;
    row.Outputs = 1;
    row.Kind = RLK_MARKER;
    row.Flags = flags;
    return row;
}

// Moves first and sizes afterwards, so an element with an overridden MoveBy takes its contents
// along. Right and Bottom are exclusive: left 9, width 9 covers columns 9 to 17.
void Place(RelayObject& element, int left, int top, int width, int height) {
    element.MoveBy(left - element.Left, top - element.Top);
    element.Right = element.Left + width;
    element.Bottom = element.Top + height;
}

bool IsOutput(const RelayObject* element) {
    return element && element->Row && (element->Row->Flags & RLF_OUTPUT);
}

// Validity is tested before the value, so an element without a value gets RLC_NONE and not the off
// colour.
int ColourOfValue(const RelayObject& object) {
    return !object.Valid ? RLC_NONE : object.ResultValue ? RLC_ON : RLC_OFF;
}

} // namespace

// One static row shared by the input markers. They point at it through a const_cast, so nothing
// may write through a marker's Row.
const RelayStr& RelayInputMarkerRow() {
    static const RelayStr row = MakeMarkerRow(0, 0);
    return row;
}

const RelayStr& RelayOutputRow() {
    static const RelayStr row = MakeMarkerRow(1, RLF_RIGHT);
    return row;
}

// Connectors.

RelayOrLine::RelayOrLine(RelayObject* owner, int column, int top, int bottom) : Owner(owner) {
    // A connector starts one column wide. Bottom is exclusive, so callers pass the line of the
    // lower rung plus one.
    Left = column;
    Right = column + 1;
    Top = top;
    Bottom = bottom;
}

// An on colour already in the cell wins over the owner's. This works only when the elements are in
// the buffer before the wire is drawn.
int RelayOrLine::WireColour(const KvDrawBuffer& buffer, int column) const {
    if (buffer.GetColour(column) == RLC_ON)
        return RLC_ON;
    return Owner ? Owner->Colour : static_cast<int>(RLC_NONE);
}

// Draws one line of a vertical wire. The colour is read before Fill overwrites the cell it is read
// from.
void RelayOrLine::DrawVertical(KvDrawBuffer& buffer, int line, int column, WORD last) const {
    const int width = GetRelayWidth();
    const int colour = WireColour(buffer, column);
    if (line == Bottom - 1) {
        // The wire ends in the corner given by `last`, except in the last visible column or where
        // the cell already holds a down T; there it ends in a left T.
        const WORD code = column == width - 1 || buffer.GetCode(column) == RLP_DOWN_T ? RLP_LEFT_T : last;
        buffer.Fill(column, code, 1, colour);
    } else {
        // The code depends on what the cell holds now, so a wire crossing other characters joins
        // them instead of erasing them.
        const WORD joined = buffer.Join(column, 'D');
        buffer.Fill(column, joined, 1, colour);
    }
}

void RelayOrLine::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource*) {
    if (line < Top || line >= Bottom)
        return;
    // The horizontal form, one line high. It applies only once the connector is wider than the
    // single column its constructor gives it, and it ends in a T where it meets column 0 or the
    // last column.
    if (Bottom - Top == 1 && Right - Left > 1) {
        const int width = GetRelayWidth();
        const int colour = Owner ? Owner->Colour : static_cast<int>(RLC_NONE);
        buffer.Fill(Left, RLP_H, Right - Left, colour);
        if (Left == 0)
            buffer.SetChar(0, RLP_RIGHT_T, 1);
        if (Right == width)
            buffer.SetChar(width - 1, RLP_LEFT_T, 1);
        return;
    }
    DrawVertical(buffer, line, Left, RLP_BOT_RIGHT);
}

// Code 2 means nothing was hit, and searches go on while they get it. A horizontal wire gives 1, a
// vertical one 4.
int RelayOrLine::HitTest(int column, int line, RelayObjectBase*& element) {
    if (!Covers(column, line))
        return 2;
    element = Owner;
    return Bottom - Top == 1 ? 1 : 4;
}

// Two verticals, one at each side of the owner. The right one is taken from the owner's Right at
// each drawing, so it follows a stretched owner; it is left out when both would fall in the same
// column.
void RelayOrLineDbl::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource*) {
    if (line < Top || line >= Bottom)
        return;
    DrawVertical(buffer, line, Left, RLP_BOT_LEFT);
    if (Owner && Owner->Right - 1 > Left)
        DrawVertical(buffer, line, Owner->Right - 1, RLP_BOT_RIGHT);
}

// The element is set for any column within these lines, even when the code is 2, so callers must
// go by the code and not by the element.
int RelayOrLineDbl::HitTest(int column, int line, RelayObjectBase*& element) {
    if (line < Top || line >= Bottom)
        return 2;
    element = Owner;
    if (column == Left)
        return 3;
    return Owner && column == Owner->Right - 1 ? 1 : 2;
}

// Composites.

RelayCollection::~RelayCollection() = default;

// Links the element in without taking ownership. Next is cleared first, as the element becomes the
// end of the list.
void RelayCollection::AddElement(RelayObject* element) {
    element->Next = nullptr;
    if (!Head)
        Head = element;
    else
        Tail->Next = element;
    Tail = element;
}

void RelayCollection::GrowTo(const RelayObjectBase& element) {
    Left = std::min(Left, element.Left);
    Right = std::max(Right, element.Right);
    Top = std::min(Top, element.Top);
    Bottom = std::max(Bottom, element.Bottom);
    Height = Bottom - Top;
}

// Comments have no Row and are passed over, so a trailing comment does not hide the instruction
// whose value the composite takes. An input marker has a Row and counts.
RelayObject* RelayCollection::LastInstruction() const {
    RelayObject* last = nullptr;
    ForEachElement([&](RelayObject* e) {
        if (e->Row)
            last = e;
    });
    return last;
}

void RelayCollection::MoveBy(int dx, int dy) {
    RelayObjectBase::MoveBy(dx, dy);
    ForEachElement([&](RelayObject* e) { e->MoveBy(dx, dy); });
}

// A plain composite has no contents of its own and passes the question down the chain, so the
// answer covers this composite and those after it.
bool RelayCollection::HasContent() const {
    const RelayCollection* next = NextComposite();
    return next ? next->HasContent() : false;
}

// Stretches the composite to right edge x so that parallel inputs end in the same column. Width
// goes to the closing run of right-aligned elements if there is one, otherwise to the last element
// without a connector: a contact at 9..18 widened to 27 becomes 9..27. It does not shrink.
void RelayCollection::WidenTo(int x) {
    if (Right >= x)
        return;
    std::vector<RelayObject*> elements;
    ForEachElement([&](RelayObject* e) {
        if (e->Row)
            elements.push_back(e);
    });
    std::size_t firstRight = elements.size();
    while (firstRight > 0 && elements[firstRight - 1]->IsRightAligned())
        --firstRight;
    const int delta = x - Right;
    if (firstRight < elements.size()) {
        // The first coil of the closing run stretches; the ones under it move along.
        RelayObject* first = elements[firstRight];
        // Measured from the coil itself, whose right edge need not be that of the composite.
        const int firstDelta = x - first->Right;
        first->Right = x;
        for (std::size_t i = firstRight + 1; i < elements.size(); ++i)
            elements[i]->MoveBy(firstDelta, 0);
    } else {
        for (std::size_t i = elements.size(); i > 0; --i) {
            if (!elements[i - 1]->Connector) {
                elements[i - 1]->Right += delta;
                break;
            }
        }
    }
    Right = x;
}

void RelayCollection::CloseText() {
    int line = Bottom;
    ForEachElement([&](RelayObject* e) {
        if (e->Row)
            return;
        Place(*e, 0, line, GetRelayWidth(), 1);
        ++line;
    });
    Bottom = line;
    Height = Bottom - Top;
}

// Elements go before connectors, because a connector reads the colours and codes already in the
// buffer to choose its own.
void RelayCollection::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    ForEachElement([&](RelayObject* e) { e->Draw(buffer, line, source); });
    ForEachElement([&](RelayObject* e) {
        if (e->Connector)
            e->Connector->Draw(buffer, line, source);
    });
    // A rung wider than the view gets a cut mark in its last visible cell. Inner outputs are left
    // out.
    const int width = GetRelayWidth();
    if (line >= Top && line < Bottom && Right > width && !IsInnerOutput() && line == RungLine())
        buffer.Fill(width - 1, '>', 1, RLC_CUT);
    // The left end lights up as soon as the first element has a value, whether or not that element
    // conducts.
    if (Left == 0 && Head && Head->Valid && line == RungLine())
        buffer.SetColour(0, RLC_ON, 1);
}

// The walk visits each element without an early exit, so the tests for code 2 are what keep the
// first hit.
int RelayCollection::HitTest(int column, int line, RelayObjectBase*& element) {
    int code = 2;
    ForEachElement([&](RelayObject* e) {
        if (code == 2)
            code = e->HitTest(column, line, element);
        if (code == 2 && e->Connector) {
            code = e->Connector->HitTest(column, line, element);
            // The wire of a parallel contact joins back to the rung: the cluster's last element.
            if (code == 4 && e->Row && e->Row->Kind == RLK_PARALLEL && !dynamic_cast<RelayOrLineDbl*>(e->Connector)) {
                code = 6;
                element = LastInstruction();
            }
        }
    });
    return code;
}

void RelayCollection::ShiftSource(bool insert, int offset, int characters, int lines) {
    ForEachElement([&](RelayObject* e) { e->ShiftSource(insert, offset, characters, lines); });
}

// A null cursor takes the values away. Otherwise the value entering the composite is read before
// the elements move the cursor on, and the result is taken after them. At the end of the records
// the entering value is 0.
void RelayCollection::TakeTraceValues(RelayTraceCursor* cursor) {
    if (!cursor) {
        ForEachElement([&](RelayObject* e) { e->TakeTraceValues(nullptr); });
        ClearValues();
        return;
    }
    // The value entering the composite; a branch start has none of its own.
    const bool opens = Row && (Row->Kind == RLK_START || (Row->Kind >= RLK_STACK_BOX && Row->Inputs == 0));
    OperandValue = opens ? ~0ull : cursor->AtEnd() ? 0 : cursor->Current().First;
    // Skips the records of outputs the row has beyond those this composite shows: 3 against 1
    // moves index 10 to 12. The minimum keeps the index from passing the end of the records.
    if (Row && Row->Outputs > OutputCount)
        cursor->Index = std::min(cursor->Records.size(), cursor->Index + (Row->Outputs - OutputCount));
    // Once an element has turned the cursor's mode to 1 or 2, the elements after it are not given
    // the cursor and keep what they had.
    ForEachElement([&](RelayObject* e) {
        if (cursor->Mode != 1 && cursor->Mode != 2)
            e->TakeTraceValues(cursor);
    });
    TakeResult();
}

// The entering value is not read from the iterator: only a branch start gets one here. For a wired
// join, SpreadJoin later sets that of the second input.
void RelayCollection::TakeBreakValues(RlyBreakBuf* iterator) {
    OperandValue = Row && Row->Kind == RLK_START ? ~0ull : 0;
    ForEachElement([&](RelayObject* e) { e->TakeBreakValues(iterator); });
    TakeResult();
}

// The composite takes validity and value from its last instruction. With no instruction, or one
// without a value, it is cleared.
void RelayCollection::TakeResult() {
    RelayObject* last = LastInstruction();
    Valid = last && last->Valid;
    ResultValue = last ? last->ResultValue : 0;
    Colour = static_cast<BYTE>(ColourOfValue(*this));
    if (!Valid)
        ClearValues();
}

// Turns the composite and the whole tree of inputs behind it off. Elements without a value keep
// their colour, and ResultValue is not touched. It must run after the inputs have taken their
// values, or these would colour them again.
void RelayCollection::GreyOut() {
    Colour = RLC_OFF;
    ForEachElement([](RelayObject* e) {
        if (e->Valid)
            e->Colour = RLC_OFF;
    });
    for (RelayCollection* input : Inputs) {
        input->OperandValue = 0;
        input->GreyOut();
    }
}

// The first matching test wins, so the order matters; what matches none becomes a text block. The
// cluster, box and text constructors only copy the object's row and position: the object becomes
// an element through Append.
std::unique_ptr<RelayCollection> RelayCollection::Start(RelayObject* object, KvRelayInstrSet*) {
    const RelayStr* row = object->Row;
    if (row && row->IsSimple() && !row->IsFlowControl())
        return std::make_unique<RelayCluster>(object);
    // Kinds are compared by their order here, so the place of a new kind in the enumeration
    // decides which composite it gets.
    if (row && row->Kind > RLK_MARKER && row->Outputs == 1)
        return std::make_unique<RelayBox>(object);
    if (row && row->Kind == RLK_OR_JOIN)
        return std::make_unique<RelayOr>(object);
    if (row && row->Kind == RLK_AND_JOIN)
        return std::make_unique<RelayAnd>(object);
    if (row && row->Kind >= RLK_POP && row->Outputs > 1)
        return std::make_unique<RelayFunc>(object);
    if (row && row->IsFlowControl())
        return std::make_unique<RelayOrganInst>(object);
    return std::make_unique<RelayText>(object);
}

// Cluster.

RelayCluster::RelayCluster(RelayObject* first) {
    // Starts with no width and no height; Append adds both. RungRow 1 puts the rung on the middle
    // line of the three-line elements.
    Row = first->Row;
    InstrSet = first->InstrSet;
    LineNumber = first->LineNumber;
    Left = Right = first->Left;
    Top = Bottom = first->Top;
    RungRow = 1;
    OutputCount = Row ? Row->Outputs : 0;
    // The marker has a Row, so Append finds it as the last instruction and puts the first real
    // contact right of it, at Left + 9. The cluster owns the marker, unlike its other elements.
    if (Row && Row->Kind != RLK_START) {
        // A branch continued from nowhere starts at an unconnected input.
        auto marker = std::make_unique<RelayBoxIn>();
        Place(*marker, Left, Top, 9, 3);
        AddElement(marker.get());
        m_OwnedElements.push_back(std::move(marker));
        Right = Left + 9;
        Bottom = Top + 3;
        m_BranchStart = true;
    }
}

// False means that the object does not belong here and must start another composite. Accepted
// elements are 9 cells wide and 3 lines high unless they lie under others, whose width they take.
bool RelayCluster::Append(RelayObject* object) {
    if (!object)
        return false;
    if (!object->Row) {
        // A comment whose shown text begins with '#' ends the cluster.
        if (!object->ShownOperand.empty() && object->ShownOperand[0] == '#')
            return false;
        // A comment inside the rung: shown under it when the rung is laid out.
        Place(*object, 0, Bottom, GetRelayWidth(), 0);
        AddElement(object);
        if (!FirstTrailingText)
            FirstTrailingText = object;
        return true;
    }
    const RelayStr& row = *object->Row;
    RelayObject* last = LastInstruction();
    if (!last) {
        // Without a marker before it, the first element is a branch start or the element of a box.
        // Only the start widens the cluster here; RelayBox::Append sets the width for a box.
        Place(*object, Left, Top, 9, 3);
        if (row.Kind == RLK_START) {
            Right += 9;
            m_BranchStart = true;
        }
        Bottom = std::max(Bottom, object->Bottom);
        AddElement(object);
        Height = Bottom - Top;
        return true;
    }
    if (!row.IsSimple() || row.IsFlowControl() || row.Kind == RLK_START)
        return false;
    if (row.Kind == RLK_PARALLEL) {
        if (Right - Left < 9 && m_BranchStart)
            Right += 9;
        Place(*object, Left, Bottom, Right - Left, 3);
        object->Connector = new RelayOrLine(object, Right - 1, RungLine(), object->Top + 2);
        Bottom = object->Bottom;
    } else if (IsOutput(last) && (row.Flags & RLF_OUTPUT)) {
        // A coil after a coil goes under it at the same width, so Right stays. The double
        // connector feeds it on the left and joins it on the right.
        Place(*object, last->Left, last->Bottom, last->Right - last->Left, 3);
        object->Connector = new RelayOrLineDbl(object, object->Left, last->Top + 1, object->Top + 2);
        Bottom = std::max(Bottom, object->Bottom);
    } else {
        Place(*object, Right, Top, 9, 3);
        Right += 9;
        Bottom = std::max(Bottom, object->Bottom);
    }
    AddElement(object);
    Height = Bottom - Top;
    return true;
}

// Left 0 is excluded because such a cluster is not fed by another composite, so an entering 0 says
// nothing about it. The test needs Valid and OperandValue from the base call, which therefore
// comes first.
void RelayCluster::TakeTraceValues(RelayTraceCursor* cursor) {
    RelayCollection::TakeTraceValues(cursor);
    // Fed from the left with nothing conducting: all of it is off.
    if (cursor && Valid && Left > 0 && OperandValue == 0)
        GreyOut();
}

// Comments and unconnected markers do not count as contents. With nothing else in it, the cluster
// leaves the answer to the rest of the chain.
bool RelayCluster::HasContent() const {
    bool onlyMarker = true;
    ForEachElement([&](RelayObject* e) {
        if (e->Row && !(dynamic_cast<RelayCollection*>(e) && static_cast<RelayCollection*>(e)->IsMarker()))
            onlyMarker = false;
    });
    return onlyMarker ? RelayCollection::HasContent() : true;
}

// Continues the top branch when that is open but still empty. Text on top, or a branch with
// contents, makes the cluster open a level of its own.
void RelayCluster::Push(RelayStack& stack) {
    RelayCollection* top = stack.TopChain();
    if (top && RelayStack::IsRungMaterial(top) && !top->HasContent())
        stack.AppendToTop(this);
    else
        stack.OpenLevel(this);
}

// The feeding wire shares its column with the elements, so it is tested before them. It runs from
// the rung to Bottom - 2, the middle line of the lowest three-line element.
int RelayCluster::HitTest(int column, int line, RelayObjectBase*& element) {
    if (Left > 0 && Head && Bottom > Head->Bottom && column == Left && line >= RungLine() && line <= Bottom - 2) {
        element = this;
        return 5;
    }
    return RelayCollection::HitTest(column, line, element);
}

// The base draws first, as the code below recolours and overwrites cells it has filled.
void RelayCluster::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    RelayCollection::Draw(buffer, line, source);
    if (line < Top || line >= Bottom)
        return;
    // The stretched part of the last plain element takes the cluster's colour.
    RelayObject* stretched = nullptr;
    // Ends with the last element that lies on the rung itself, the one WidenTo stretches. Beyond
    // its 9 cells the wire shows the result of the cluster, since a parallel contact may conduct
    // where this one does not.
    ForEachElement([&](RelayObject* e) {
        if (e->Row && !e->Connector)
            stretched = e;
    });
    if (stretched && stretched->IsInstruction() && !stretched->IsRightAligned() &&
        stretched->Right - stretched->Left > 9 && stretched->Colour != Colour && line == stretched->Top + 1)
        buffer.SetColour(stretched->Left + 9, Colour, stretched->Right - stretched->Left - 9);
    // A cluster fed from the left: its wire down to the last parallel branch.
    if (Left > 0 && Head && Bottom > Head->Bottom) {
        // The colour follows the value that enters the cluster, not its result: the wire lies
        // before the contacts.
        const int colour = !Valid ? RLC_NONE : OperandValue ? RLC_ON : RLC_OFF;
        if (line == RungLine())
            buffer.Fill(Left, RLP_DOWN_T, 1, colour);
        else if (line == Bottom - 2)
            buffer.Fill(Left, RLP_BOT_LEFT, 1, colour);
        else if (line > RungLine() && line < Bottom - 2)
            buffer.Fill(Left, buffer.GetCode(Left) == RLP_H ? RLP_RIGHT_T : RLP_V, 1, colour);
    }
}

// Boxes.

RelayBox::RelayBox(RelayObject* first) {
    // No marker is added, unlike in a cluster: a box gets its inputs, or markers for them, from
    // the stack in Push.
    Row = first->Row;
    InstrSet = first->InstrSet;
    LineNumber = first->LineNumber;
    Left = Right = first->Left;
    Top = Bottom = first->Top;
    OutputCount = Row ? Row->Outputs : 1;
    m_BranchStart = true; // the box element itself carries the branch on
}

// Head has to be looked at before the base call, which fills it. The positions given to followers
// are provisional until PlaceFollowers moves them.
bool RelayBox::Append(RelayObject* object) {
    const bool first = Head == nullptr;
    if (!RelayCluster::Append(object))
        return false;
    // The box element is 9 cells wide before it is placed; followers go to its right.
    if (first)
        Right = Left + 9;
    return true;
}

int RelayBox::InputsWanted() const {
    RelayObject* box = BoxElement();
    if (!box || !box->Row)
        return 1;
    // The operand of this kind gives the inputs beyond the first: 0 wants 1 and 2 wants 3. It
    // counts only when the whole text evaluates to a number below 8; otherwise the row's own count
    // holds.
    if (box->Row->Kind == RLK_POP) {
        const std::string operand = box->GetOperandText(nullptr);
        int length = 0;
        DWORD value = 0;
        if (!operand.empty() && EvaluateIntExpression(operand.c_str(), &length, &value) == 0 &&
            length == static_cast<int>(operand.size()) && value < 8)
            return value == 0 ? 1 : static_cast<int>(value) + 1;
    }
    return box->Row->Inputs;
}

// Takes the top n branches as inputs and leaves one branch that ends in this box. A box without
// inputs gets a RelayBox0In first, so Inputs has at least one entry afterwards, which the placing
// methods rely on.
void RelayBox::TakeInputsFromStack(RelayStack& stack, int n) {
    if (n <= 0) {
        RelayCollection* start = stack.Adopt(std::make_unique<RelayBox0In>());
        stack.OpenLevel(start);
        n = 1;
    }
    // The top levels that can feed the box, from the top down; a text block ends them.
    int usable = 0;
    while (usable < n && usable < stack.OpenCount() &&
           RelayStack::IsRungMaterial(stack.LevelHead(stack.Depth - usable)))
        ++usable;
    // Filled from the end, as the top level is the last input. With n = 3 and two usable levels,
    // the top goes to place 2, the one below it to 1, and place 0 gets a marker.
    std::vector<RelayCollection*> chains(static_cast<std::size_t>(n), nullptr);
    for (int i = n - 1; i >= n - usable; --i)
        chains[static_cast<std::size_t>(i)] = stack.PopLevel();
    for (int i = 0; i < n - usable; ++i)
        chains[static_cast<std::size_t>(i)] = stack.Adopt(std::make_unique<RelayBoxIn>());
    Inputs.clear();
    for (RelayCollection* head : chains) {
        // The end of a branch is what touches the box. If it has no contents, a marker is added
        // behind it and becomes the input.
        RelayCollection* input = RelayStack::ChainLast(head);
        if (!input->HasContent()) {
            RelayCollection* marker = stack.Adopt(std::make_unique<RelayBoxIn>());
            RelayStack::ChainAppend(head, marker);
            input = marker;
        }
        input->Placed = false;
        Inputs.push_back(input);
    }
    InputCount = static_cast<short>(Inputs.size());
    for (std::size_t i = 1; i < chains.size(); ++i)
        RelayStack::ChainAppend(chains[0], chains[i]);
    RelayStack::ChainAppend(chains[0], this);
    // The levels taken come back as a single one headed by the first input, so a later box sees
    // the whole structure as one branch.
    stack.OpenLevel(chains[0]);
}

// Widens the inputs to a common right edge, which lets PlaceBox read the box's left side from the
// first one, and then stacks them.
void RelayBox::PlaceInputs() {
    int right = 0;
    for (RelayCollection* input : Inputs)
        right = std::max(right, input->Right);
    for (RelayCollection* input : Inputs)
        input->WidenTo(right);
    if (Row && Row->Kind >= RLK_STACK_BOX && Inputs[0]->RungRow < 2) {
        const int dy = 2 - Inputs[0]->RungRow;
        for (RelayCollection* input : Inputs)
            input->MoveBy(0, dy);
    }
    // Each input starts where the one before it ends. An inner output stays level with its pin on
    // the function it comes from.
    for (std::size_t i = 1; i < Inputs.size(); ++i) {
        if (!Inputs[i]->IsInnerOutput())
            Inputs[i]->MoveBy(0, Inputs[i - 1]->Bottom - Inputs[i]->Top);
    }
}

// Needs the inputs in their final places. Without a face the box element has no size and sits at
// the right edge of the first input.
void RelayBox::PlaceBox() {
    RelayObject* box = BoxElement();
    const int left = Inputs.empty() ? Left : Inputs[0]->Right;
    const int firstRung = Inputs[0]->RungLine();
    const int lastRung = Inputs.back()->RungLine();
    const int outputs = std::max<int>(1, OutputCount);
    if (FaceWidth() == 0) {
        Place(*box, left, firstRung, 0, 0);
    } else {
        const int top = firstRung - 2;
        Place(*box, left, top, FaceWidth(), std::max(firstRung + 3 * outputs, lastRung + 3) - top);
    }
    Left = Inputs[0]->Left;
    Top = Inputs[0]->Top;
    Right = box->Right;
    Bottom = box->Bottom;
    for (RelayCollection* input : Inputs) {
        Left = std::min(Left, input->Left);
        Top = std::min(Top, input->Top);
        Bottom = std::max(Bottom, input->Bottom);
    }
    if (FaceWidth() != 0)
        Top = std::min(Top, box->Top);
}

// The box continues on the line of its last input; an RLK_POP whose last input is connected
// continues on that of the first. The row is stored relative to Top, so later moves keep it, but
// Top must be final first.
void RelayBox::SetRungRow() {
    int line = Inputs.back()->RungLine();
    if (Row && Row->Kind == RLK_POP && !Inputs.back()->IsMarker())
        line = Inputs[0]->RungLine();
    RungRow = line - Top;
}

void RelayBox::PlaceFollowers() {
    RelayObject* box = BoxElement();
    // Followers were placed right of a 9-cell box element on line 0 when they were appended.
    const int dx = box->Right - 9;
    const int dy = RungLine() - 1;
    // Comments move along but do not enlarge the box; CloseText gives them their place.
    for (RelayObject* e = box->Next; e; e = e == Tail ? nullptr : e->Next) {
        e->MoveBy(dx, dy);
        if (e->Row)
            GrowTo(*e);
    }
    Height = Bottom - Top;
}

// Each step reads what the one before it set: the inputs, their places, the box's rectangle, the
// rung line and last the followers. The order cannot be changed.
void RelayBox::Push(RelayStack& stack) {
    TakeInputsFromStack(stack, InputsWanted());
    PlaceInputs();
    PlaceBox();
    SetRungRow();
    PlaceFollowers();
}

// The inputs move with the box, at any depth, which keeps their rungs on its pins.
void RelayBox::MoveBy(int dx, int dy) {
    RelayCollection::MoveBy(dx, dy);
    for (RelayCollection* input : Inputs)
        input->MoveBy(dx, dy);
}

// Draws one line of the face: the name on the first line, the value on the last, the frame between
// them. Pins and the output come after the frame because they overwrite its sides.
void RelayBox::DrawFace(KvDrawBuffer& buffer, int line) {
    RelayObject* box = BoxElement();
    if (!box || line < box->Top || line >= box->Bottom || FaceWidth() == 0)
        return;
    const RelayStr& row = *box->Row;
    const int l = box->Left;
    const int colour = box->Colour;
    const bool pop = row.Kind == RLK_POP;
    const bool wide = (box->ObjFlags & RLO_WIDE) != 0;
    const bool pins = row.HasDrawText && (row.Kind == RLK_PIN_BOX || (row.Flags & RLF_BOX));
    // Pin texts are two characters each, inputs first: with two inputs these are at characters 0
    // and 2 and the output's is at 4. A text too short for the pin gives nothing.
    auto pin = [&](int index) {
        const std::size_t at = static_cast<std::size_t>(index) * 2;
        return pins && at + 2 <= row.DrawText.size() ? row.DrawText.substr(at, 2) : std::string();
    };
    if (line == box->Top) {
        box->DrawNameLine(buffer);
        return;
    }
    if (line == box->Bottom - 1) {
        box->DrawValueLine(buffer, line);
        return;
    }
    if (line == box->Top + 1 || line == box->Bottom - 2) {
        const bool top = line == box->Top + 1;
        buffer.Fill(l + 1, pop ? '.' : top ? RLP_TOP_LEFT : RLP_BOT_LEFT, 1, colour);
        buffer.Fill(l + 2, pop ? '.' : RLP_H, 5, colour);
        buffer.Fill(l + 7, pop ? '.' : top ? RLP_TOP_RIGHT : RLP_BOT_RIGHT, 1, colour);
    } else {
        buffer.Fill(l + 1, pop ? ':' : RLP_V, 1, colour);
        buffer.Fill(l + 7, pop ? ':' : RLP_V, 1, colour);
    }
    for (std::size_t i = 0; i < Inputs.size(); ++i) {
        if (line != Inputs[i]->RungLine())
            continue;
        const bool wideIn = wide && !(row.OperandMask & RLM_NARROW_IN);
        buffer.Fill(l, wideIn ? RLP_HH : RLP_H, 1, colour);
        buffer.Fill(l + 1, wideIn && !pop ? RLP_LEFT_T2 : RLP_LEFT_T, 1, colour);
        buffer.PutText(l + 2, pin(static_cast<int>(i)).c_str(), colour);
    }
    // Pin texts move the mnemonic down a line, which keeps it off the line of the first input.
    const int mnemonicLine = box->Top + (pins ? 3 : 2);
    if (line == mnemonicLine && !(row.Flags & RLF_BOX) && !pop) {
        const int n = static_cast<int>(row.Mnemonic.size());
        buffer.PutText(l + 4 - n / 2, row.Mnemonic.c_str(), colour);
    }
    if (line == RungLine()) {
        const bool wideOut = wide && !(row.OperandMask & RLM_NARROW_OUT);
        if (pop) {
            buffer.Fill(l, RLP_H, 9, colour);
        } else {
            buffer.PutText(l + 5, pin(row.Inputs).c_str(), colour);
            buffer.Fill(l + 7, wideOut ? RLP_RIGHT_T2 : RLP_RIGHT_T, 1, colour);
            buffer.Fill(l + 8, wideOut ? RLP_HH : RLP_H, 1, colour);
        }
        // The stretched part beyond the 9 cells of the face belongs to the rung and takes the
        // composite's colour, not the box element's.
        if (box->Right > l + 9)
            buffer.Fill(l + 9, wideOut ? RLP_HH : RLP_H, box->Right - l - 9, Colour);
    }
}

// The name line gives -2 and the rest of the face 0. The stretched part right of it counts only on
// the rung line. A box without a face leaves the hit to its followers.
int RelayBox::HitTest(int column, int line, RelayObjectBase*& element) {
    RelayObject* box = BoxElement();
    if (box && FaceWidth() > 0 && box->Covers(column, line)) {
        element = box;
        if (line == box->Top)
            return -2;
        if (column < box->Left + FaceWidth())
            return 0;
        return line == RungLine() ? 1 : 2;
    }
    int code = 2;
    for (RelayObject* e = box ? box->Next : nullptr; e && code == 2; e = e == Tail ? nullptr : e->Next) {
        code = e->HitTest(column, line, element);
        if (code == 2 && e->Connector)
            code = e->Connector->HitTest(column, line, element);
    }
    return code;
}

// Replaces the base drawing because the box element is drawn by DrawFace; the loops begin with the
// element after it. Connectors again follow the elements they read.
void RelayBox::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    DrawFace(buffer, line);
    RelayObject* box = BoxElement();
    for (RelayObject* e = box ? box->Next : nullptr; e; e = e == Tail ? nullptr : e->Next)
        e->Draw(buffer, line, source);
    for (RelayObject* e = box ? box->Next : nullptr; e; e = e == Tail ? nullptr : e->Next) {
        if (e->Connector)
            e->Connector->Draw(buffer, line, source);
    }
    const int width = GetRelayWidth();
    if (line == RungLine() && Right > width && !IsInnerOutput())
        buffer.Fill(width - 1, '>', 1, RLC_CUT);
}

// SpreadJoin needs this box's own validity and those of its inputs, so it runs after the base has
// set the values.
void RelayBox::TakeTraceValues(RelayTraceCursor* cursor) {
    RelayCollection::TakeTraceValues(cursor);
    SpreadJoin();
}

void RelayBox::TakeBreakValues(RlyBreakBuf* iterator) {
    RelayCollection::TakeBreakValues(iterator);
    SpreadJoin();
}

// Only the first input decides: when it has a value and that is 0, the box and everything feeding
// it go off.
void RelayBox::SpreadJoin() {
    if (Valid && !Inputs.empty() && Inputs[0]->Valid && Inputs[0]->ResultValue == 0)
        GreyOut();
}

// Joins.

bool RelayOr::CanWire() const {
    // The join can be drawn as plain wires only if each input is connected, consists of
    // contact-like elements on bits and does not end in an output. One that fails makes the join a
    // box.
    for (const RelayCollection* input : Inputs) {
        if (input->IsMarker())
            return false;
        bool plain = true;
        input->ForEachElement([&](RelayObject* e) {
            if (e->Row && (e->Row->Kind > RLK_CALL_LINE || (e->Row->OperandMask & RLM_NOT_BIT)))
                plain = false;
        });
        if (!plain || IsOutput(input->LastInstruction()))
            return false;
    }
    return true;
}

// The steps of RelayBox::Push with a fixed count of 2 inputs. The choice of form comes between
// taking the inputs, which CanWire examines, and placing them, which depends on it.
void RelayOr::Push(RelayStack& stack) {
    TakeInputsFromStack(stack, 2);
    m_Wired = CanWire();
    if (!m_Wired) {
        // Drawn as a box: the table's stack form of the join.
        if (RelayStr* next = InstrSet ? InstrSet->NextRow(BoxElement()->Row) : nullptr) {
            BoxElement()->Row = next;
            Row = next;
        }
    }
    PlaceInputs();
    PlaceBox();
    SetRungRow();
    if (m_Wired && Inputs[1]->RungLine() > Inputs[0]->RungLine() && dynamic_cast<RelayAnd*>(this) == nullptr)
        m_OrLine = std::make_unique<RelayOrLine>(BoxElement(), Inputs[1]->Right - 1, Inputs[0]->RungLine(),
                                                 Inputs[1]->RungLine() + 1);
    PlaceFollowers();
}

void RelayOr::PlaceInputs() {
    RelayBox::PlaceInputs();
}

void RelayOr::SetRungRow() {
    if (!m_Wired) {
        RelayBox::SetRungRow();
        return;
    }
    // A wired OR goes on along its upper branch; the second one returns to it through m_OrLine.
    RungRow = Inputs[0]->RungLine() - Top;
}

// Corrects the entering values once both branches have taken theirs. If the first has no value,
// nothing is changed.
void RelayOr::SpreadJoin() {
    if (!m_Wired) {
        RelayBox::SpreadJoin();
        return;
    }
    RelayCollection* first = Inputs[0];
    RelayCollection* second = Inputs[1];
    const bool isAnd = dynamic_cast<RelayAnd*>(this) != nullptr;
    if (!first->Valid)
        return;
    if (isAnd) {
        // The second branch is fed by the first.
        const bool conducts = first->ResultValue != 0;
        second->OperandValue = conducts ? ~0ull : 0;
        if (!conducts)
            GreyOut();
    } else {
        // Both branches of an OR start from the same point, so the second gets what enters the
        // first. If nothing enters there, the whole join is off.
        second->OperandValue = first->OperandValue;
        if (first->OperandValue == 0)
            GreyOut();
    }
}

// The wire lies within the columns of the inputs, so it is tested first. A hit on it stands for
// the join itself.
int RelayOr::HitTest(int column, int line, RelayObjectBase*& element) {
    if (m_OrLine && m_OrLine->Covers(column, line)) {
        element = BoxElement();
        return 4;
    }
    return RelayBox::HitTest(column, line, element);
}

void RelayOr::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    RelayBox::Draw(buffer, line, source);
    if (m_OrLine)
        m_OrLine->Draw(buffer, line, source);
}

void RelayAnd::PlaceInputs() {
    if (!m_Wired) {
        RelayBox::PlaceInputs();
        return;
    }
    // The second branch continues the first, level with it.
    RelayCollection* first = Inputs[0];
    RelayCollection* second = Inputs[1];
    // Shifts the second branch to the first one's right end and onto its rung. With the first at
    // 0..18, a second at 0..9 goes to 18..27. The branches lie in series, so neither is widened.
    second->MoveBy(first->Right - second->Left, first->RungLine() - second->RungLine());
}

void RelayAnd::SetRungRow() {
    if (!m_Wired) {
        RelayBox::SetRungRow();
        return;
    }
    RungRow = Inputs[1]->RungLine() - Top;
}

void RelayAnd::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    RelayBox::Draw(buffer, line, source);
    RelayObject* box = BoxElement();
    // Continues the wire to the right edge when WidenTo has stretched the box element past the
    // second branch.
    if (m_Wired && line == RungLine() && box->Right > Inputs[1]->Right)
        buffer.Fill(Inputs[1]->Right, RLP_H, box->Right - Inputs[1]->Right, Colour);
}

// Functions with several outputs.

void RelayFunc::SetRungRow() {
    RelayObject* box = BoxElement();
    int line = 3 * std::max<int>(1, OutputCount) + box->Top - 1;
    if (Inputs.back()->RungLine() > line && InputCount == OutputCount)
        line = Inputs.back()->RungLine();
    RungRow = line - Top;
}

// The base places the box and opens its branch first, since the outputs take their positions from
// the finished box.
void RelayFunc::Push(RelayStack& stack) {
    RelayBox::Push(stack);
    RelayObject* box = BoxElement();
    for (int i = 0; i + 1 < OutputCount; ++i) {
        auto output = std::make_unique<RelayBoxOut>(this, i);
        const int rung = box->Top + 3 * i + 2;
        Place(*output, box->Right, rung - 1, 0, 3);
        output->RungRow = 1;
        RelayCollection* out = stack.Adopt(std::move(output));
        OutputList.push_back(static_cast<RelayBoxOut*>(out));
    }
    // The first further output continues here; each other opens a branch of its own.
    for (RelayBoxOut* output : OutputList)
        stack.OpenLevel(output);
}

// Tested before the face, which would answer 0 for the same cells. With 3 outputs, index 0 gives
// 10 and index 1 gives 9; the codes made here do not go below 9 and so stay apart from the others.
int RelayFunc::HitTest(int column, int line, RelayObjectBase*& element) {
    RelayObject* box = BoxElement();
    for (RelayBoxOut* output : OutputList) {
        if (box && line == output->RungLine() && column >= box->Left + 5 && column < box->Left + 9) {
            element = box;
            return OutputCount - output->OutputIndex + 7;
        }
    }
    return RelayBox::HitTest(column, line, element);
}

// The further outputs are drawn over the side of the face, which must already be in the buffer.
// The function's own output is drawn by DrawFace on the rung line.
void RelayFunc::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    RelayBox::Draw(buffer, line, source);
    RelayObject* box = BoxElement();
    if (!box || !box->Row)
        return;
    const RelayStr& row = *box->Row;
    for (RelayBoxOut* output : OutputList) {
        if (line != output->RungLine())
            continue;
        const std::size_t at = static_cast<std::size_t>(row.Inputs + output->OutputIndex) * 2;
        if (row.HasDrawText && at + 2 <= row.DrawText.size())
            buffer.PutText(box->Left + 5, row.DrawText.substr(at, 2).c_str(), box->Colour);
        buffer.Fill(box->Left + 7, RLP_RIGHT_T, 1, box->Colour);
        buffer.Fill(box->Left + 8, RLP_H, 1, box->Colour);
    }
}

RelayBoxOut::RelayBoxOut(RelayFunc* func, int index) : Func(func), OutputIndex(index) {
    Row = const_cast<RelayStr*>(&RelayOutputRow());
    InstrSet = func->InstrSet;
    LineNumber = func->LineNumber;
    Placed = false;
}

// Holds for each output RelayFunc::Push makes, as its loop has the same bound. PlaceInputs
// therefore leaves them at their pin's line.
bool RelayBoxOut::IsInnerOutput() const { return OutputIndex + 1 < Func->OutputCount; }

// Nothing is drawn until the output has been widened. The wire takes the colour of the function.
void RelayBoxOut::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource*) {
    if (line == RungLine() && Right > Left)
        buffer.Fill(Left, RLP_H, Right - Left, Func->Colour);
}

// Markers.

RelayBoxIn::RelayBoxIn() {
    // Takes the size of a contact, so a marker fits into the layout wherever a real branch could
    // be.
    Row = const_cast<RelayStr*>(&RelayInputMarkerRow());
    Right = 9;
    Bottom = 3;
    Height = 3;
}

void RelayBoxIn::Push(RelayStack& stack) { stack.OpenLevel(this); }

// Only the edge moves: the marker has no elements to stretch, and Draw fills the wire up to Right.
void RelayBoxIn::WidenTo(int x) {
    if (Right < x)
        Right = x;
}

void RelayBoxIn::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource*) {
    if (line == Top) {
        buffer.PutText(Left + 3, "???", RLC_UNCONNECTED);
    } else if (line == Top + 1) {
        buffer.Fill(Left, RLP_H, Right - Left, RLC_UNCONNECTED);
        buffer.Fill(Left, '>', 1, RLC_UNCONNECTED);
    }
}

// Stands for an input that is permanently on, so its colour does not depend on a value.
void RelayBox0In::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource*) {
    if (line == Top + 1) {
        buffer.Fill(Left, RLP_H, Right - Left, RLC_ON);
        buffer.Fill(Left, RLP_RIGHT_T, 1, RLC_ON);
    }
}

// Text blocks.

RelayText::RelayText(RelayObject* first) {
    // `first` may be null: the stack's initial block has no object.
    Row = first ? first->Row : nullptr;
    LineNumber = first ? first->LineNumber : 0;
    InstrSet = first ? first->InstrSet : nullptr;
    OutputCount = Row ? Row->Outputs : 0;
    RungRow = 0;
}

// An object with a Row ends the block and has to start another composite.
bool RelayText::Append(RelayObject* object) {
    if (!object || object->Row)
        return false;
    AppendLine(object);
    return true;
}

void RelayText::AppendLine(RelayObject* object) {
    Place(*object, 0, Bottom, GetRelayWidth(), 1);
    AddElement(object);
    Right = std::max(Right, object->Right);
    Bottom = object->Bottom;
    Height = Bottom - Top;
}

// Text does not count as contents, so text can still be added to a chain that holds only text.
bool RelayText::HasContent() const { return RelayCollection::HasContent(); }

// Joins the top chain while that has no contents; after a finished rung the text opens a level and
// becomes an entry of its own in Rungs.
void RelayText::Push(RelayStack& stack) {
    RelayCollection* top = stack.TopChain();
    if (top && !top->HasContent())
        stack.AppendToTop(this);
    else
        stack.OpenLevel(this);
}

void RelayText::Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) {
    ForEachElement([&](RelayObject* e) { e->Draw(buffer, line, source); });
}

// The first object is the instruction itself and is taken with its Row; after it only comments are
// accepted.
bool RelayOrganInst::Append(RelayObject* object) {
    if (!object)
        return false;
    if (!Head) {
        AppendLine(object);
        return true;
    }
    return RelayText::Append(object);
}

// Unlike a cluster or text, it joins the top chain whether or not that has contents.
void RelayOrganInst::Push(RelayStack& stack) {
    if (stack.TopChain())
        stack.AppendToTop(this);
    else
        stack.OpenLevel(this);
}

// The stack of open branches.

RelayStack::RelayStack() : m_Levels(48, nullptr) {
    // An empty text block as the first level gives leading text a chain to join.
    m_Levels[0] = Adopt(std::make_unique<RelayText>());
}

// Levels count from Base, so frozen ones cannot be reached here. Outside the open range the result
// is null.
RelayCollection* RelayStack::LevelHead(int level) const {
    const int at = Base + level;
    return level >= 0 && level <= Depth && at < static_cast<int>(m_Levels.size()) ? m_Levels[at] : nullptr;
}

// Grows the vector by Headroom beyond the slot needed, so that not each further level resizes it.
// Capacity must follow the vector's size.
void RelayStack::OpenLevel(RelayCollection* head) {
    ++Depth;
    const std::size_t at = static_cast<std::size_t>(Base + Depth);
    if (at >= m_Levels.size()) {
        m_Levels.resize(at + static_cast<std::size_t>(Headroom), nullptr);
        Capacity = static_cast<int>(m_Levels.size());
    }
    m_Levels[at] = head;
}

void RelayStack::AppendToTop(RelayCollection* composite) {
    if (RelayCollection* top = TopChain())
        ChainAppend(top, composite);
    else
        OpenLevel(composite);
}

// Cannot go below Base, which shields frozen levels from later boxes. The slot is emptied so that
// Rungs does not list the composite twice.
RelayCollection* RelayStack::PopLevel() {
    if (Depth < 0)
        return nullptr;
    RelayCollection* head = m_Levels[static_cast<std::size_t>(Base + Depth)];
    m_Levels[static_cast<std::size_t>(Base + Depth)] = nullptr;
    --Depth;
    return head;
}

// Closes the lowest n open levels to later instructions while Rungs still returns them. The count
// is cut to the open ones: with Depth 2, freezing 5 moves Base up by 3 and leaves Depth at -1.
void RelayStack::Freeze(int n) {
    n = std::min(n, Depth + 1);
    Base += n;
    Depth -= n;
}

// Starts at slot 0 and not at Base, so the frozen levels come first, in the order they were
// opened.
std::vector<RelayCollection*> RelayStack::Rungs() const {
    std::vector<RelayCollection*> rungs;
    for (int i = 0; i <= Base + Depth && i < static_cast<int>(m_Levels.size()); ++i) {
        if (m_Levels[static_cast<std::size_t>(i)])
            rungs.push_back(m_Levels[static_cast<std::size_t>(i)]);
    }
    return rungs;
}

// The stack keeps each composite until it is destroyed itself; levels, chains and Inputs hold bare
// pointers. Those stay valid when m_Owned grows, as only the owning pointers move.
RelayCollection* RelayStack::Adopt(std::unique_ptr<RelayCollection> composite) {
    m_Owned.push_back(std::move(composite));
    return m_Owned.back().get();
}

RelayCollection* RelayStack::ChainLast(RelayCollection* head) {
    RelayCollection* last = head;
    while (last && last->NextComposite())
        last = last->NextComposite();
    return last;
}

void RelayStack::ChainAppend(RelayCollection* head, RelayCollection* composite) {
    RelayCollection* last = ChainLast(head);
    // The second test keeps a composite that already ends the chain from being linked to itself.
    if (last && last != composite)
        last->Next = composite;
    composite->Next = nullptr;
}

// A single text block anywhere in the chain is enough to rule it out as an input. An empty chain
// is ruled out as well.
bool RelayStack::IsRungMaterial(const RelayCollection* head) {
    for (const RelayCollection* c = head; c; c = c->NextComposite()) {
        if (c->IsTextBlock())
            return false;
    }
    return head != nullptr;
}
