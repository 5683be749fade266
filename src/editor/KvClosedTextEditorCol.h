// Where the user was in the files whose editors were closed (caret, selection, bookmarks, the file's
// last-write time, the graphic page), kept for the whole run, put back when a file is opened again and
// stored in the desktop file's section "closedtextsyneditors".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KvOFStream;
class SectionFileTokenizer;

struct KvClosedTextEditorObj {
    static constexpr int BookmarkCount = 10;
    // A pair with a 0 member is no bookmark.
    struct Bookmark {
        std::int32_t Column = 0;
        std::int32_t Line = 0;
        bool operator==(const Bookmark&) const = default;
    };

    std::string FileName;
    std::int32_t CaretLine = 0;
    std::int32_t CaretColumn = 0;
    std::int32_t BlockBeginLine = 1, BlockBeginColumn = 1;
    std::int32_t BlockEndLine = 1, BlockEndColumn = 1;
    std::array<Bookmark, BookmarkCount> Bookmarks{};
    std::uint64_t FileTime = 0; // 100 ns since 1601
    bool SwitchToGraphics = false;

    bool operator==(const KvClosedTextEditorObj&) const = default;
};

// In the order the editors were closed; at most one entry per file (names compared without regard to
// case), only named files.
class KvClosedTextEditorCol {
public:
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    const KvClosedTextEditorObj& At(int index) const { return *m_Items.at(static_cast<std::size_t>(index)); }
    void Add(std::unique_ptr<KvClosedTextEditorObj> entry);
    // The first entry of the file, or -1.
    int FindByName(const std::string& fileName) const;
    void RemoveByName(const std::string& fileName);
    // Out of the list, now the caller's.
    std::unique_ptr<KvClosedTextEditorObj> TakeOut(int index);
    void Clear() { m_Items.clear(); }
    // The file name of the entry, or empty past the end.
    std::string GetFileName(int index) const;

    // The section "closedtextsyneditors", one "txsyned" line per entry. A name that the quoted form
    // cannot carry as it stands is left out: written altered it would name another file.
    void StoreDsk(KvOFStream& out) const;
    // Empties the list, then reads the section when the file has one.
    void LoadDsk(SectionFileTokenizer& in);

private:
    std::vector<std::unique_ptr<KvClosedTextEditorObj>> m_Items;
};

// The one list of the run.
KvClosedTextEditorCol& GetClosedTextEditors();
