// The search of find in files, without windows: one text in files named one by one or in folders
// matched by masks, each hit handed to a sink. Every file is read in pieces of one size, the incomplete
// last line carried into the next piece, so memory stays bounded whatever the files hold; an occurrence
// across a piece boundary is found once. Lines end at CR LF, LF or CR.
#pragma once

#include "IKvFindInFilesSink.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class KvFindInFilesEngine {
public:
    static constexpr std::size_t kPieceSize = 64 * 1024;
    // The longest part of a line shown in a hit.
    static constexpr std::size_t kShownLength = 254;
    // Of a line longer than a piece only its start is kept: it is what a hit shows and where the
    // output-instruction test looks.
    static constexpr std::size_t kLineHeadLength = 1024;

    // options: the bits of KvFindInFilesOption (match case, whole words, output instructions only,
    // include subfolders). pieceSize is at least kLineHeadLength.
    KvFindInFilesEngine(IKvFindInFilesSink& sink, std::string text, std::uint8_t options,
                        std::size_t pieceSize = kPieceSize);

    // Every mask of the ";"-separated mask text (leading spaces skipped, empty masks skipped; an empty
    // text is "*.*") over every folder of the ";"-separated folder list, in that order.
    void SearchFolders(const std::string& folders, const std::string& masks);
    // The regular files of one folder whose names match the mask, in name order; with the subfolder
    // option then its subfolders. Hidden names (a leading ".") are passed by, links to folders are not
    // followed and no folder is entered twice.
    void SearchFolder(const std::string& folder, const std::string& mask);
    // One file; anything but a regular file that can be read is passed by without a message.
    void SearchFile(const std::string& fileName);

    int HitCount() const { return m_nHits; }
    // The sink refused a hit: that file's search stopped there.
    bool Refused() const { return m_bRefused; }

    // Letters and digits of the ASCII range, "_", "@" and every code from 128.
    static bool IsWordChar(unsigned char c);
    // A mask as the system reads it: "*" and "?" without regard to case, "*.*" every name.
    static bool MaskMatches(const std::string& mask, const std::string& name);
    // The line as a hit shows it: tabs expanded to the next multiple of eight, at most kShownLength.
    static std::string ShownLine(std::string_view line);
    // The output instructions, in the order they are tried.
    static const std::vector<std::string>& OutputInstructions();

    // A byte of the text tested before the full comparison: at its offset, with the bit that folds case.
    struct Probe {
        std::size_t offset = 0;
        unsigned char key = 0;
        unsigned char bit = 0;
    };
    // How the probes walk a window: the widest vectors the processor has, 16-byte vectors, or byte by
    // byte. All give the same hits; a test runs each of them.
    enum class Scan { Widest, Vector16, Bytes };
    static void UseScan(Scan scan);

private:
    void SearchFolderLevel(const std::string& folder, const std::string& mask);
    void SearchOpenFile(int fd, const std::string& fileName);
    // Searches the occurrences starting in [from, to) of the window m_pWindow[0, size); false when the
    // sink refused a hit.
    bool SearchWindow(std::size_t size, std::size_t from, std::size_t to);
    std::size_t NextOccurrence(const char* data, std::size_t from, std::size_t to) const;
    bool Matches(const char* data, std::size_t at) const;
    void ChooseProbes();
    bool OutputInstructionBefore(std::string_view lineToOccurrence) const;
    static std::size_t CountLineEnds(const char* data, std::size_t from, std::size_t to);
    // m_nLine becomes the number of the line that starts at the file offset; false when the part before
    // the window cannot be read again.
    bool CountLinesTo(std::uint64_t offset);

    IKvFindInFilesSink& m_Sink;
    std::string m_Text;
    std::uint8_t m_Options;
    Probe m_Probes[2];
    std::size_t m_nPieceSize;
    // The carried bytes and the piece read behind them, then the scanners' padding.
    std::vector<char> m_Buffer;
    const char* m_pWindow = nullptr;
    std::vector<char> m_Gap;
    int m_nHits = 0;
    bool m_bRefused = false;
    std::set<std::pair<unsigned long, unsigned long>> m_Visited;

    // The file being searched.
    int m_nFd = -1;
    std::string m_FileName;
    std::int32_t m_nLine = 1;
    // The file offsets of the window's first byte and of the first byte whose line ends are not counted.
    std::uint64_t m_nWindowOffset = 0;
    std::uint64_t m_nCountedOffset = 0;
    // The window holds no line end between the current line's start and this position.
    std::size_t m_nScannedTo = 0;
    // The current line's start in the window, or npos when it began in an earlier window (its head is
    // then m_LineHead).
    std::size_t m_nLineStart = 0;
    std::string m_LineHead;
};
