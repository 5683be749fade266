// An Instruction List POU as the IEC ladder view shows it: the interface text, the POU comment as
// network 0, and one network per "{NETWORK:n}" block, each laid out and drawn into a cell grid.
#pragma once

#include "KvIECDrawLines.h"
#include "KvIECGraphicPart.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KvNetwork;

class KvNetworkPart {
public:
    // A box part (types 18 to 20) makes its pin parts at once.
    KvNetworkPart(const KvIECElement* element, KvNetwork* network, std::int32_t sourceLine, KvNetworkPart* parent);
    virtual ~KvNetworkPart();
    KvNetworkPart(const KvNetworkPart&) = delete;
    KvNetworkPart& operator=(const KvNetworkPart&) = delete;

    virtual std::int32_t GetColour() const { return Colour; }
    void SetOperand(const std::string& text);
    // The pin parts of a box: inputs and in-outs on the left, outputs and in-outs on the right. A box
    // without an input or an output throws std::logic_error.
    void CreatePins();
    std::uint32_t Flags() const { return Part ? Part->Flags : 0; }
    std::int32_t Type() const { return Element ? Element->PartType : lptUnknown; }

    const KvIECElement* Element = nullptr;
    const KvIECGraphicPart* Part = nullptr;
    KvCellRect Bounds;
    KvCellRect SymbolRect;
    std::int32_t RungRow = 1;
    bool RightJustified = false;
    std::int32_t Colour = 3;
    std::string Operand;
    std::int32_t OperandRows = 1;
    std::string Comment;
    std::int32_t SourceLine = 0;
    std::vector<std::unique_ptr<KvNetworkPart>> Children;
    KvNetworkPart* Parent = nullptr;
    KvNetwork* Network = nullptr;

protected:
    KvNetworkPart() = default;
};

class KvNetwork : public KvNetworkPart {
public:
    KvNetwork(std::int32_t number, std::int32_t startLine);

    void SetComment(const std::string& text);
    void SetLabel(const std::string& text) { Label = text; }
    void Layout();
    // 1 without a grid, else 0.
    int Draw(bool powered);
    // Rows of the grid: comment, header (not for network 0), ladder area.
    int HeaderRows() const { return Number != 0 ? 1 : 0; }

    std::vector<std::string> CommentLines;
    std::string Label;
    std::int32_t StartLine = 0;
    std::int32_t EndLine = 0;
    std::int32_t Number = 0;
    bool CommentChanged = false;
    std::unique_ptr<KvIECDrawLines> Cells;
};

class KvLadderScheme {
public:
    KvLadderScheme() = default;

    // The source shown; reads it into networks (Build). 0 or the code of the network that failed:
    // 1 bad number, missing "{/NETWORK}", end of text inside a network or a zero byte in the text; 2 a
    // pragma where an IL line or a label's ":" was expected; 3 an unknown operator or a missing network
    // comment; 4 any other token where an IL line was expected.
    int LoadText(const std::string& source);
    int Build();
    void LayoutAll();
    void DrawAll(bool powered);
    // One text line per cell row over all networks (UTF-8; each cell one character).
    void GetAllLines(std::vector<std::string>& lines) const;
    // The grid and its row that show a line of the view; null past the last network.
    KvIECDrawLines* FindRow(int line, int& row) const;
    // What follows the interface text when the view writes the source back; false (nothing) when the
    // source has no network.
    bool ComposeSourceTail(std::string& tail) const;

    // The interface editor's text: the declaration part of the source when it was split, else what
    // the view had.
    const std::string& InterfaceText() const { return interfaceText_; }
    void SetInterfaceText(const std::string& text) { interfaceText_ = text; }
    const std::string& Source() const { return source_; }

    std::unique_ptr<KvIECGraphicPart> PouPart;
    std::vector<std::unique_ptr<KvNetwork>> Networks;

private:
    struct Split {
        bool done = false;
        std::size_t commentOpen = 0;  // at "(*"
        std::size_t commentClose = 0; // behind "*)"
        std::size_t network = 0;      // at the first "{NETWORK"
        std::string comment;
        std::int32_t commentLine = 0;
    };
    Split SplitSource();

    std::string source_;
    std::string interfaceText_;
    Split split_;
};
