// The composites of the relay diagram: a run of contacts and coils is a cluster, a stack
// instruction a box whose inputs are earlier branches, flow-control lines and comments text blocks.
// Each takes the following objects (Append), places itself on the stack of open branches (Push),
// stretches to the diagram width, draws its lines and spreads live values over its elements.
// Composites chain through RelayObject::Next: the elements of one composite from Head to Tail, the
// composites of one stack level from its head on.
#pragma once

#include "RelayObject.h"

#include <memory>
#include <vector>

class RelayCollection;
class RelayBoxOut;
class RelayStack;

// The vertical wire of a parallel contact: from its top line down to its last line.
class RelayOrLine : public RelayObjectBase {
public:
    RelayOrLine(RelayObject* owner, int column, int top, int bottom);
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    void ShiftSource(bool, int, int, int) override {}
    void TakeTraceValues(RelayTraceCursor*) override {}
    void TakeBreakValues(RlyBreakBuf*) override {}

    RelayObject* Owner;

protected:
    int WireColour(const KvDrawBuffer& buffer, int column) const;
    void DrawVertical(KvDrawBuffer& buffer, int line, int column, WORD last) const;
};

// The connector of stacked coils: a wire in its left column ending └, and one in the owner's right
// column ending ┘ (┤ at the right rail).
class RelayOrLineDbl : public RelayOrLine {
public:
    RelayOrLineDbl(RelayObject* owner, int column, int top, int bottom) : RelayOrLine(owner, column, top, bottom) {}
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
};

class RelayCollection : public RelayObject {
public:
    ~RelayCollection() override;

    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    void MoveBy(int dx, int dy) override;
    bool HasContent() const override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    void ShiftSource(bool insert, int offset, int characters, int lines) override;
    void TakeTraceValues(RelayTraceCursor* cursor) override;
    void TakeBreakValues(RlyBreakBuf* iterator) override;

    virtual bool IsInnerOutput() const { return false; }
    virtual void WidenTo(int x);
    // Takes the next object, or with none finishes; false when the object starts the next composite.
    virtual bool Append(RelayObject* object) = 0;
    virtual void Push(RelayStack& stack) = 0;
    virtual void CloseText();
    // A text block or flow-control line: cannot feed a box.
    virtual bool IsTextBlock() const { return false; }
    // An unconnected-input marker.
    virtual bool IsMarker() const { return false; }

    // The composite an object starts.
    static std::unique_ptr<RelayCollection> Start(RelayObject* object, KvRelayInstrSet* instrSet);

    RelayCollection* NextComposite() const { return static_cast<RelayCollection*>(Next); }
    int RungLine() const { return Top + RungRow; }
    // The elements of the composite's own chain.
    template <class F> void ForEachElement(F f) const
    {
        for (RelayObject* e = Head; e; e = e == Tail ? nullptr : e->Next)
            f(e);
    }
    // The last element that is no text line.
    RelayObject* LastInstruction() const;
    // The composite, its inputs (their input values 0) and every valued element are shown off.
    virtual void GreyOut();

    bool Placed = true;
    int Height = 0;
    int RungRow = 1;
    RelayObject* Head = nullptr;
    RelayObject* Tail = nullptr;
    std::vector<RelayCollection*> Inputs;
    short InputCount = 0;
    std::vector<RelayBoxOut*> OutputList;
    short OutputCount = 0;
    RelayObject* FirstTrailingText = nullptr;

protected:
    RelayCollection() = default;
    void AddElement(RelayObject* element);
    void GrowTo(const RelayObjectBase& element);
    // Valid, result and colour from the last element.
    void TakeResult();
    // Elements the composite made itself (markers) and deletes with it.
    std::vector<std::unique_ptr<RelayObject>> m_OwnedElements;
};

class RelayCluster : public RelayCollection {
public:
    explicit RelayCluster(RelayObject* first);
    bool Append(RelayObject* object) override;
    void Push(RelayStack& stack) override;
    bool HasContent() const override;
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    void TakeTraceValues(RelayTraceCursor* cursor) override;

protected:
    RelayCluster() = default;
    bool m_BranchStart = false;
};

// A stack box: the element on the rung line of its last input, its inputs earlier branches.
class RelayBox : public RelayCluster {
public:
    explicit RelayBox(RelayObject* first);
    bool Append(RelayObject* object) override;
    void Push(RelayStack& stack) override;
    bool HasContent() const override { return true; }
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    void MoveBy(int dx, int dy) override;
    void TakeTraceValues(RelayTraceCursor* cursor) override;
    void TakeBreakValues(RlyBreakBuf* iterator) override;

    virtual void PlaceInputs();
    virtual int FaceWidth() const { return 9; }
    virtual void SetRungRow();
    // How many branches the box takes.
    int InputsWanted() const;

    RelayObject* BoxElement() const { return Head; }

protected:
    void DrawFace(KvDrawBuffer& buffer, int line);
    void TakeInputsFromStack(RelayStack& stack, int n);
    void PlaceBox();
    void PlaceFollowers();
    // After the values: a box fed by an input of value 0 is off.
    virtual void SpreadJoin();
};

// OR without operand: joins the two top branches, by wire when both are plain bit logic.
class RelayOr : public RelayBox {
public:
    explicit RelayOr(RelayObject* first) : RelayBox(first) {}
    void Push(RelayStack& stack) override;
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
    int FaceWidth() const override { return m_Wired ? 0 : 9; }
    void PlaceInputs() override;
    void SetRungRow() override;
    bool IsWired() const { return m_Wired; }

protected:
    void SpreadJoin() override;
    // Both inputs plain bit logic and neither ends with a coil.
    bool CanWire() const;
    bool m_Wired = false;
    std::unique_ptr<RelayOrLine> m_OrLine;
};

// AND without operand: a wired AND puts the second branch right of the first.
class RelayAnd : public RelayOr {
public:
    explicit RelayAnd(RelayObject* first) : RelayOr(first) {}
    void PlaceInputs() override;
    void SetRungRow() override;
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
};

// A box with several outputs; each further output opens a stack level of its own.
class RelayFunc : public RelayBox {
public:
    explicit RelayFunc(RelayObject* first) : RelayBox(first) {}
    void Push(RelayStack& stack) override;
    void SetRungRow() override;
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    int HitTest(int column, int line, RelayObjectBase*& element) override;
};

// An unconnected box input: "???" and ">" in colour 5.
class RelayBoxIn : public RelayCollection {
public:
    RelayBoxIn();
    bool Append(RelayObject*) override { return false; }
    void Push(RelayStack& stack) override;
    bool HasContent() const override { return true; }
    bool IsMarker() const override { return true; }
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
    void WidenTo(int x) override;
};

// The input of a box that takes none: a branch from the rail.
class RelayBox0In : public RelayBoxIn {
public:
    bool IsMarker() const override { return false; }
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;
};

// A further output of a function box.
class RelayBoxOut : public RelayCollection {
public:
    RelayBoxOut(RelayFunc* func, int index);
    bool Append(RelayObject*) override { return false; }
    void Push(RelayStack&) override {}
    bool HasContent() const override { return true; }
    bool IsInnerOutput() const override;
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;

    RelayFunc* Func;
    int OutputIndex;
};

// Comment lines and other lines that are no instruction.
class RelayText : public RelayCollection {
public:
    RelayText() = default;
    explicit RelayText(RelayObject* first);
    bool Append(RelayObject* object) override;
    void Push(RelayStack& stack) override;
    bool HasContent() const override;
    bool IsTextBlock() const override { return true; }
    void WidenTo(int) override {}
    void CloseText() override {}
    void Draw(KvDrawBuffer& buffer, int line, const IKvRelaySource* source) override;

protected:
    // One line more, under the others.
    void AppendLine(RelayObject* object);
};

// A flow-control line (jump, label, call, end...) with the comment lines under it.
class RelayOrganInst : public RelayText {
public:
    explicit RelayOrganInst(RelayObject* first) : RelayText(first) {}
    bool Append(RelayObject* object) override;
    void Push(RelayStack& stack) override;
    bool HasContent() const override { return true; }
};

// The open branches while the circuit is built: levels of composite chains from Base on, the top one
// at Base + Depth. It owns every composite made for it.
class RelayStack {
public:
    static constexpr int kFreezeDepth = 8;

    RelayStack();

    int OpenCount() const { return Depth + 1; }
    RelayCollection* LevelHead(int level) const; // 0 = Base
    RelayCollection* TopChain() const { return Depth >= 0 ? LevelHead(Depth) : nullptr; }
    void OpenLevel(RelayCollection* head);
    void AppendToTop(RelayCollection* composite);
    // Removes the top open level and gives its chain.
    RelayCollection* PopLevel();
    // The lowest n open levels become rungs.
    void Freeze(int n);
    // Every level, frozen or open, in order: the rungs.
    std::vector<RelayCollection*> Rungs() const;
    RelayCollection* Adopt(std::unique_ptr<RelayCollection> composite);

    static RelayCollection* ChainLast(RelayCollection* head);
    static void ChainAppend(RelayCollection* head, RelayCollection* composite);
    // A chain holding only rung material: no text block.
    static bool IsRungMaterial(const RelayCollection* head);

    int Base = 0;
    int Depth = 0;
    int Capacity = 48;
    int GrowStep = 16;
    int Headroom = 16;

private:
    std::vector<RelayCollection*> m_Levels;
    std::vector<std::unique_ptr<RelayCollection>> m_Owned;
};

// The rows of the marker elements (made at start-up with the tables).
const RelayStr& RelayInputMarkerRow();
const RelayStr& RelayOutputRow();
