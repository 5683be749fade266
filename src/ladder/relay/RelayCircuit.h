// The relay diagram of one source: the objects wrapped into composites on the stack of open
// branches, the rungs laid out one below the other, any diagram line drawn into a line buffer, and
// the element found at a source line or a diagram cell.
#pragma once

#include "IKvRelaySource.h"
#include "RelayComposites.h"

#include <memory>
#include <vector>

class KvDrawBuffer;

class RelayCircuit {
public:
    // Builds and lays out at once; the objects stay the caller's.
    RelayCircuit(const IKvRelaySource* sourceEditor, TxRelayObjectCollection* objects);
    RelayCircuit(const RelayCircuit&) = delete;
    RelayCircuit& operator=(const RelayCircuit&) = delete;
    ~RelayCircuit();

    // Fills one line buffer (at least 255 cells) with diagram line `line`.
    void DrawLine(KvDrawBuffer& buffer, int line);
    // The first element of a composite at or after the 1-based source line, or none.
    RelayObject* FindAtLine(int sourceLine) const;
    // The first object, in source order, whose rectangle holds the cell.
    RelayObject* FindAtCell(int column, int line) const;
    // Every composite takes no value.
    void ClearValues();

    int GetLines() const { return m_Lines; }
    // The widest rung laid out, and after drawing the widest line drawn; at most 252.
    int GetWidth() const { return m_Width; }
    const std::vector<RelayCollection*>& Rungs() const { return m_Rungs; }
    TxRelayObjectCollection* Objects() const { return m_Objects; }
    const IKvRelaySource* SourceEditor() const { return m_SourceEditor; }
    // The highest top level, counted from the lowest open one, while building (at most 8).
    int MaxDepth() const { return m_MaxDepth; }

    // The width of a rung: the largest right edge of its composites that are no inner outputs.
    static int RungWidth(const RelayCollection* rung);

private:
    void Build();
    void Layout();

    const IKvRelaySource* m_SourceEditor;
    std::unique_ptr<RelayStack> m_Stack;
    int m_Width = kRelayStandardWidth;
    int m_Lines = 0;
    TxRelayObjectCollection* m_Objects;
    std::vector<RelayCollection*> m_Rungs;
    int m_MaxDepth = 0;
};
