// Reads the editor windows' "textsyneditor" sections of a desktop, one window's entry at a time: the
// "editor" line with its "localparams", then, after the caller has read the window's placement keys
// (found wrapping, anywhere in the section), "font" and "relay".
#pragma once

#include "editor/KvEditorDesktopEntry.h"

#include <cstdint>

class SectionFileTokenizer;

class KvEditorDesktopReader {
public:
    // Opens the first section; without one the reader gives no entry.
    explicit KvEditorDesktopReader(SectionFileTokenizer& in);
    KvEditorDesktopReader(const KvEditorDesktopReader&) = delete;
    KvEditorDesktopReader& operator=(const KvEditorDesktopReader&) = delete;

    // The next "editor" key, searched forward in the open section and then in the following ones:
    // false when none is left. The search goes on after the last "editor" line read, wherever the
    // placement keys took the reader, so no key is read twice.
    bool Next(KvEditorDesktopEntry& entry);
    // "font" and "relay" of the entry Next gave, searched forward from where the reader stands; a key
    // that is missing leaves the reader where it was.
    void ReadEnd(KvEditorDesktopEntry& entry);

private:
    SectionFileTokenizer& m_In;
    bool m_Open = false;
    std::int32_t m_Resume = -1; // after the last "editor" line read in the open section
};
