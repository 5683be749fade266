#include "RelayCircuit.h"

#include "KvDrawBuffer.h"

#include <algorithm>

RelayCircuit::RelayCircuit(const IKvRelaySource* sourceEditor, TxRelayObjectCollection* objects)
    : m_SourceEditor(sourceEditor), m_Stack(std::make_unique<RelayStack>()), m_Objects(objects) {
    Build();
    Layout();
}

RelayCircuit::~RelayCircuit() = default;

void RelayCircuit::Build() {
    RelayStack& stack = *m_Stack;
    const int count = m_Objects ? m_Objects->GetCount() : 0;
    int i = 0;
    m_MaxDepth = stack.Depth;
    while (i < count) {
        while (stack.Depth < RelayStack::kFreezeDepth && i < count) {
            RelayObject* first = (*m_Objects)[i];
            RelayCollection* composite = stack.Adopt(RelayCollection::Start(first, m_Objects->GetInstrSet()));
            composite->Append(first);
            ++i;
            while (i < count && composite->Append((*m_Objects)[i]))
                ++i;
            composite->Append(nullptr);
            composite->Push(stack);
            m_MaxDepth = std::max(m_MaxDepth, static_cast<int>(stack.Depth));
        }
        if (stack.Depth >= RelayStack::kFreezeDepth)
            stack.Freeze(stack.Depth - 7);
    }
    m_Rungs = stack.Rungs();
    // The empty starting text goes when something followed it in its chain.
    if (!m_Rungs.empty() && !m_Rungs[0]->Head && m_Rungs[0]->NextComposite())
        m_Rungs[0] = m_Rungs[0]->NextComposite();
    stack.Freeze(stack.Depth + 1);
}

int RelayCircuit::RungWidth(const RelayCollection* rung) {
    int right = 0;
    for (const RelayCollection* c = rung; c; c = c->NextComposite()) {
        if (!c->IsInnerOutput())
            right = std::max(right, c->Right);
    }
    return std::min(right, kRelayMaxWidth);
}

void RelayCircuit::Layout() {
    ClearValues();
    int line = 0;
    for (RelayCollection* rung : m_Rungs) {
        m_Width = std::max(m_Width, RungWidth(rung));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (!c->Placed)
                continue;
            c->MoveBy(0, line - c->Top);
            c->WidenTo(kRelayStandardWidth);
            c->CloseText();
            if (!c->IsInnerOutput())
                line = c->Bottom;
        }
    }
    m_Lines = line;
}

void RelayCircuit::ClearValues() {
    for (RelayCollection* rung : m_Rungs) {
        for (RelayCollection* c = rung; c; c = c->NextComposite())
            c->TakeTraceValues(nullptr);
    }
}

void RelayCircuit::DrawLine(KvDrawBuffer& buffer, int line) {
    buffer.Fill(0, ' ', 255, 1);
    buffer.Fill(0, RLP_V, 1, 1);
    for (RelayCollection* rung : m_Rungs) {
        int top = rung->Top, bottom = rung->Bottom;
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            top = std::min(top, c->Top);
            bottom = std::max(bottom, c->Bottom);
        }
        if (bottom <= line || top > line)
            continue;
        SetRelayWidth(std::max(GetRelayWidth(), std::max(kRelayStandardWidth, RungWidth(rung))));
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (line >= c->Top && line < c->Bottom)
                c->Draw(buffer, line, m_SourceEditor);
        }
    }
    const int width = GetRelayWidth();
    m_Width = std::max(m_Width, width);
    SetRelayWidth(kRelayStandardWidth);
    const int colour0 = buffer.GetColour(0);
    if (colour0 == RLC_INSTR_TEXT || colour0 == RLC_TEXT || buffer.GetCode(width - 1) == '>')
        return;
    const WORD before = buffer.GetCode(width - 2);
    if (before == RLP_H)
        buffer.Fill(width - 1, RLP_LEFT_T, 1, buffer.GetColour(width - 2));
    else if (before == RLP_HH)
        buffer.Fill(width - 1, RLP_LEFT_T2, 1, buffer.GetColour(width - 2));
    else
        buffer.Fill(width - 1, RLP_V, 1, 1);
}

RelayObject* RelayCircuit::FindAtLine(int sourceLine) const {
    for (RelayCollection* rung : m_Rungs) {
        for (RelayCollection* c = rung; c; c = c->NextComposite()) {
            if (!c->Head || !c->Tail)
                continue;
            if (sourceLine < c->Head->LineNumber || sourceLine > c->Tail->LineNumber)
                continue;
            RelayObject* found = nullptr;
            c->ForEachElement([&](RelayObject* e) {
                if (!found && e->LineNumber >= sourceLine)
                    found = e;
            });
            if (found)
                return found;
        }
    }
    return nullptr;
}

RelayObject* RelayCircuit::FindAtCell(int column, int line) const {
    const int count = m_Objects ? m_Objects->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        RelayObject* object = (*m_Objects)[i];
        if (object->Covers(column, line))
            return object;
    }
    return nullptr;
}
