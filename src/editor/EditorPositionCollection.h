// The position history: where the current editor stood before each find in files, the newest last,
// at most 128 entries (the oldest goes first). The main window's back command returns to the last one.
// It lives for the run and is not stored.
#pragma once

#include "IKvFindInFilesHost.h"
#include "KvEditorPositionObject.h"

#include <deque>

class EditorPositionCollection {
public:
    static constexpr int kCapacity = 128;

    // Only when the current editor is the focused editor of the active window; enables the back command.
    void PushCurrentPosition(IKvFindInFilesHost& host);
    // Opens the last entry and removes it; the back command stays enabled while entries remain.
    void BackStep(IKvFindInFilesHost& host);

    void Push(KvEditorPositionObject position);
    int GetCount() const { return static_cast<int>(m_Entries.size()); }
    const KvEditorPositionObject& At(int index) const { return m_Entries.at(static_cast<std::size_t>(index)); }
    void Clear() { m_Entries.clear(); }

private:
    std::deque<KvEditorPositionObject> m_Entries;
};

// The position history of the run.
EditorPositionCollection& GetEditorPositions();
