// The content of one operator panel: LineCount lines of LineWidth 8-bit characters, a colour line per
// line, and the panel objects; with its text file (".pnk") and the import of the old binary file
// (".pan"). The panel window owns one and shows it through its editor.
#pragma once

#include "KvTarnPanelColorLine.h"
#include "TKvPanelObject.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class KvOFStream;
class KvPanReader;
class SectionFileTokenizer;

// What loading a panel file came to; the window decides what to show and ask.
struct KvPanelLoadResult {
    enum StatusKind {
        Loaded,       // the panel holds the file
        NotPanelFile, // the header is not a panel's; the panel is as it was
        CannotOpen,   // the file cannot be read; the panel is as it was
        Damaged,      // an old binary file that cannot be read whole; the panel is as it was
    };
    StatusKind Status = CannotOpen;
    // An old binary file: the panel is to be shown read-only and its conversion offered.
    bool OldBinary = false;
    // Why it failed, in words for the user (CannotOpen, Damaged), or what a loaded text file lacked.
    std::string Error;
    // Size checks that only inform (old binary files).
    std::vector<std::string> Notes;
    // What a text file lacked of what its writer writes (a file cut short, sizes out of range): the
    // panel holds what could be read, Error says so in one text, and the panel is not to be saved over
    // the file before the user has been told.
    std::vector<std::string> Damage;

    bool Ok() const { return Status == Loaded; }
};

class KvPanelData {
public:
    static constexpr int DefaultLineCount = 65;
    static constexpr int DefaultLineWidth = 130;
    // Sizes a file may ask for; more is taken as this much.
    static constexpr int MaxLineCount = 1000;
    static constexpr int MaxLineWidth = 1000;
    // Files are read whole; a panel file is far smaller.
    static constexpr std::size_t MaxFileSize = 64u << 20;

    KvPanelData();
    KvPanelData(const KvPanelData&) = delete;
    KvPanelData& operator=(const KvPanelData&) = delete;

    // LineCount lines of LineWidth spaces, silver on black, no objects.
    void ClearPanel();

    // Sizes the buffer, registers the object for the communication pass and inserts it in order.
    TKvPanelObject* AddObject(std::unique_ptr<TKvPanelObject> object);
    // Takes the object out and destroys it (which unregisters it).
    void RemoveObject(TKvPanelObject* object);
    void RemoveAllObjects();
    // The object covering the cell of line and column counted from 1, or null.
    TKvPanelObject* ObjectAt(int line, int column) const { return Objects.FindAtCell(line, column); }

    // Character and colours of a cell, line and column from 1; false outside the panel.
    bool GetCell(int line, int column, std::uint8_t& character, std::uint32_t& foreground,
                 std::uint32_t& background) const;
    bool SetCell(int line, int column, std::uint8_t character, std::uint32_t foreground,
                 std::uint32_t background);

    void WritePanel(KvOFStream& out) const;
    // Reads the sections after a good header; fileVersion as the header gives it, times ten (43).
    // damage (when given) receives what the file lacked, one text each.
    void ReadPanel(SectionFileTokenizer& in, int fileVersion = 43, std::vector<std::string>* damage = nullptr);

    // Reads a text or an old binary panel file; on any failure the panel stays as it was.
    KvPanelLoadResult LoadPanelFile(const std::string& fileName);
    KvPanelLoadResult LoadPanelBytes(const std::string& fileName, const std::uint8_t* data, std::size_t size);

    // The old binary file after its first two bytes; false with why set (the panel is then partly
    // filled: LoadPanelFile reads into a panel of its own and keeps it only on success).
    bool ImportPan(KvPanReader& in, std::string& why, std::vector<std::string>* notes = nullptr);
    bool ReadPanBackground(KvPanReader& in, int rows, std::string& why);
    // Grows the panel to at least that many lines and columns; the size checks' texts go to notes.
    void EnsurePanelSize(int lines, int columns, std::vector<std::string>* notes = nullptr);

    // Moves everything other holds into this panel (whose old content goes).
    void TakeContentFrom(KvPanelData& other);

    std::int32_t LineCount = DefaultLineCount;
    std::int32_t LineWidth = DefaultLineWidth;
    // Each exactly LineWidth characters; codes below 32 are line-drawing codes.
    std::vector<std::string> Lines;
    KvTarnPanelColorLineCollection ColorLines;
    TKvPanelCollection Objects;
    bool Modified = false;
};

// The name an old binary panel gets when it is converted: its extension replaced by ".pnk".
std::string ConvertedPanelFileName(const std::string& fileName);
// The question that offers the conversion.
std::string PanelConversionQuestion(const std::string& fileName);
// The error text for a file whose header is not a panel's: the name, a line break, message 8201.
std::string NotPanelFileText(const std::string& fileName);
