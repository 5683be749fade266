/*
 * Keeps a panel as text lines, colour lines and objects, and moves it between memory and files:
 * the sectioned text format both ways, the old binary format for reading. LoadPanelFile gathers
 * the bytes and LoadPanelBytes picks the format from the first two of them, fills a staged panel
 * and moves its content into this one on success, so a failed load leaves the panel as it was.
 * Lines and ColorLines run in parallel, and ClearPanel, ReadPanBackground and EnsurePanelSize
 * rebuild them together. LineCount and LineWidth must be set before ClearPanel, which builds from
 * them.
 */
#include "KvPanelData.h"

#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "KvPanImport.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/StreamTokenizer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>

namespace {

constexpr const char* kHeaderName = "Korvel_Panel_File";
// The section name is spelt as the files have always spelt it.
constexpr const char* kBackgroundSection = "backgound";
constexpr const char* kObjectsSection = "panelobjects";

// The damage a panel file's reader reports.
constexpr int kDamagedPanelMsg = 19711, kNoBackgroundMsg = 19712, kNoSizeMsg = 19713, kSizeCutMsg = 19714,
              kLinesMissingMsg = 19715, kLineCutMsg = 19716, kLineLongMsg = 19717, kNoObjectsMsg = 19718,
              kNoObjectCountMsg = 19719, kObjectsMissingMsg = 19720;

// The range is 9..13 without 10: the newline ends a line in NumberedKeys, while a carriage return
// is passed over like a space.
bool IsBlank(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r' && c != '\n');
}

// The tokenizer's word characters.
bool IsWordChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The numbers i of the keys prefix+i (i in decimal as a writer writes it) that begin a line of the
// open section, ascending: the keys FindKey can find there. Knowing them first spares a search of
// the whole section for every key a file lacks.
std::vector<int> NumberedKeys(SectionFileTokenizer& in, const char* prefix) {
    // A key that occurs twice is kept once, so the callers' loops visit each number a single time.
    std::set<int> found;
    const MemoryTextStream* image = in.GetImage();
    if (image == nullptr || !in.HasSection())
        return {};
    const char* text = image->GetText();
    // The section end is held to the text's length, so the scan cannot run past the image.
    const std::int32_t end = std::min(in.GetSectionEnd(), image->GetLength());
    const std::size_t prefixLength = std::strlen(prefix);
    std::int32_t p = in.GetSectionStart();
    while (p < end) {
        const char* lf =
            static_cast<const char*>(std::memchr(text + p, '\n', static_cast<std::size_t>(end - p)));
        // The last line may lack its newline; it then ends where the section ends.
        const std::int32_t lineEnd = lf ? static_cast<std::int32_t>(lf - text) : end;
        std::int32_t q = p;
        while (q < lineEnd && IsBlank(text[q]))
            ++q;
        std::int32_t w = q;
        while (w < lineEnd && IsWordChar(text[w]))
            ++w;
        const std::size_t length = static_cast<std::size_t>(w - q);
        // The word needs at least one character after the prefix, so a bare "line" is passed over,
        // and it must be shorter than the tokenizer's token buffer.
        if (length > prefixLength && length < StreamTokenizer::kTokenTextSize) {
            bool match = true;
            // Only the file's letters are lowered, so the prefix has to be passed in lower case.
            for (std::size_t i = 0; i < prefixLength && match; ++i)
                match = platform::ToLowerAscii(text[q + static_cast<std::int32_t>(i)]) == prefix[i];
            const char* digits = text + q + prefixLength;
            const char* digitsEnd = text + w;
            // Numbered() writes no leading zeros, so "line07" could not be found again as "line7"
            // and is left out; "line0" passes by its single digit.
            if (match && (digits[0] != '0' || digitsEnd - digits == 1)) {
                int value = 0;
                const auto [ptr, ec] = std::from_chars(digits, digitsEnd, value);
                // The digits must reach the end of the word: "line12x" stops at the x and is
                // refused, as is a number too large for an int.
                if (ec == std::errc() && ptr == digitsEnd && value >= 0)
                    found.insert(value);
            }
        }
        p = lineEnd + 1;
    }
    return std::vector<int>(found.begin(), found.end());
}

void AppendNumber(std::string& text, std::uint32_t value) {
    // A 32-bit value has at most 10 digits, so the conversion cannot run out of room and its error
    // code need not be looked at.
    char digits[16];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, result.ptr);
}

std::string Numbered(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

int FileVersionOf(const SectionFileTokenizer& in) {
    // Major 4 and minor 3 give 43. The sum is formed in 64 bits so that a huge number in a header
    // cannot overflow before the clamp; a negative one becomes 0.
    const std::int64_t version = std::int64_t(in.HeaderMajor) * 10 + in.HeaderMinor;
    return static_cast<int>(std::clamp<std::int64_t>(version, 0, std::numeric_limits<int>::max()));
}

} // namespace

KvPanelData::KvPanelData() {
    ClearPanel();
}

void KvPanelData::ClearPanel() {
    RemoveAllObjects();
    ColorLines.RemoveAll();
    Lines.clear();
    // The clamped sizes are stored back, so LineCount and LineWidth agree with the lines built
    // below even after an out-of-range setting.
    const int count = std::clamp(LineCount, 0, MaxLineCount);
    const int width = std::clamp(LineWidth, 0, MaxLineWidth);
    LineCount = count;
    LineWidth = width;
    // Lines are filled to the full width, since cells are written by index and not appended.
    Lines.assign(static_cast<std::size_t>(count), std::string(static_cast<std::size_t>(width), ' '));
    for (int i = 0; i < count; ++i)
        ColorLines.Add(new KvTarnPanelColorLine(width));
}

TKvPanelObject* KvPanelData::AddObject(std::unique_ptr<TKvPanelObject> object) {
    if (!object)
        return nullptr;
    // The unique_ptr still owns the object during these two calls, so it is freed if one throws.
    // Afterwards the list holds it, and the pointer returned is good until the object is removed.
    object->AllocData();
    object->SetRegistered(true);
    TKvPanelObject* o = object.release();
    Objects.Add(o);
    return o;
}

void KvPanelData::RemoveObject(TKvPanelObject* object) {
    // An object that is not in this panel's list, or is no longer there, is ignored.
    const int index = Objects.IndexOf(object);
    if (index >= 0)
        Objects.DeleteAt(index);
}

void KvPanelData::RemoveAllObjects() {
    Objects.RemoveAll();
}

bool KvPanelData::GetCell(int line, int column, std::uint8_t& character, std::uint32_t& foreground,
                          std::uint32_t& background) const {
    // Line and column count from 1. The column is checked against the line's own length and not
    // LineWidth, so a short line cannot be overrun.
    if (line < 1 || line > static_cast<int>(Lines.size()) || column < 1 ||
        column > static_cast<int>(Lines[static_cast<std::size_t>(line - 1)].size()))
        return false;
    character = static_cast<std::uint8_t>(
        Lines[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(column - 1)]);
    // A text line without a colour line is still readable; its colours come back as 0.
    const KvTarnPanelColorLine* colors = line <= ColorLines.GetCount() ? ColorLines[line - 1] : nullptr;
    foreground = colors ? colors->GetForeground(column - 1) : 0;
    background = colors ? colors->GetBackground(column - 1) : 0;
    return true;
}

bool KvPanelData::SetCell(int line, int column, std::uint8_t character, std::uint32_t foreground,
                          std::uint32_t background) {
    // Stricter than GetCell: the colour line must exist too, so a refused call changes neither the
    // character nor the colours. Modified is not set here; that is left to the caller.
    if (line < 1 || line > static_cast<int>(Lines.size()) || column < 1 ||
        column > static_cast<int>(Lines[static_cast<std::size_t>(line - 1)].size()) ||
        line > ColorLines.GetCount())
        return false;
    Lines[static_cast<std::size_t>(line - 1)][static_cast<std::size_t>(column - 1)] =
        static_cast<char>(character);
    ColorLines[line - 1]->SetColors(column - 1, foreground, 1, background);
    return true;
}

void KvPanelData::WritePanel(KvOFStream& out) const {
    out.BeginSection(kHeaderName);
    out.WriteVersion("tARN", "4.3.00");
    out.EndSection();

    out.BeginSection(kBackgroundSection);
    out.BeginKey("linecount");
    out << LineCount << KvOFStream::EndLine;
    out.BeginKey("linewidth");
    out << LineWidth << KvOFStream::EndLine;
    std::string text;
    // LineCount and LineWidth rule the output, not the stored lines. A missing line or cell is
    // written as a blank, and a missing colour line as zeros, so ReadPanel finds as many cells as
    // the sizes promise.
    for (int i = 0; i < LineCount; ++i) {
        out.BeginKey(Numbered("line", i).c_str());
        const KvTarnPanelColorLine* colors = i < ColorLines.GetCount() ? ColorLines[i] : nullptr;
        const std::string* line =
            i < static_cast<int>(Lines.size()) ? &Lines[static_cast<std::size_t>(i)] : nullptr;
        text.clear();
        for (int c = 0; c < LineWidth; ++c) {
            // Commas stand between cells and spaces inside one. Two blanks with foreground 0 and
            // background 255 become "0 255 32,0 255 32".
            if (c != 0)
                text += ',';
            AppendNumber(text, colors ? colors->GetForeground(c) : 0);
            text += ' ';
            AppendNumber(text, colors ? colors->GetBackground(c) : 0);
            text += ' ';
            const auto ch = static_cast<std::uint8_t>(
                line && c < static_cast<int>(line->size()) ? (*line)[static_cast<std::size_t>(c)] : ' ');
            // The code widened with its sign to 16 bits, as the files have always held it.
            AppendNumber(text, ch >= 128 ? 0xFF00u + ch : ch);
        }
        out.Write(text.data(), text.size());
        out << KvOFStream::EndLine;
    }
    out.EndSection();

    out.BeginSection(kObjectsSection);
    out.BeginKey("count");
    out << static_cast<std::int32_t>(Objects.GetCount()) << KvOFStream::EndLine;
    for (int i = 0; i < Objects.GetCount(); ++i) {
        out.BeginKey(Numbered("panobject", i).c_str());
        Objects[i]->Write(out, true);
    }
    out.EndSection();
}

// Reads what it can and reports the rest: a missing part becomes a line in damage, and its cells
// stay blank or its objects are left out. Nothing is returned to mark a failure, so the caller has
// to look at damage; with a null pointer the notes are dropped.
void KvPanelData::ReadPanel(SectionFileTokenizer& in, int fileVersion, std::vector<std::string>* damage) {
    // What the writer always writes and this file lacks, in words for the user.
    auto found = [damage](int id, int number = -1) {
        if (damage)
            damage->push_back(number < 0 ? GetMsgStr(id) : GetMsgStrWith(id, std::to_string(number)));
    };
    RemoveAllObjects();
    if (!in.OpenSection(kBackgroundSection)) {
        // Without a background the panel is blank at the size it had on entry, and the objects
        // section is not looked at.
        ClearPanel();
        found(kNoBackgroundMsg);
        return;
    }
    std::int32_t count = 0, width = 0;
    // The fail state is cleared before each lookup, so trouble with one key is not carried into
    // the next.
    in.ClearFail();
    const bool hasCount = in.FindKey("linecount", true) && in.GetInt(count);
    in.ClearFail();
    const bool hasWidth = in.FindKey("linewidth", true) && in.GetInt(width);
    // A size below 1 is no size; a larger one than the editor takes is cut to what it takes.
    if (hasCount && hasWidth && count > 0 && width > 0) {
        LineCount = std::min(count, MaxLineCount);
        LineWidth = std::min(width, MaxLineWidth);
        if (count > MaxLineCount || width > MaxLineWidth)
            found(kSizeCutMsg, MaxLineCount);
    } else {
        // LineCount and LineWidth keep the values they had on entry, which LoadPanelBytes has
        // copied from the panel being loaded.
        found(kNoSizeMsg);
    }
    // Has to follow the sizes and precede the rows: it makes the blank cells that stay wherever
    // the file has no data.
    ClearPanel();

    int linesRead = 0;
    // The numbers come in ascending order, so the first one beyond the panel ends the loop.
    for (int i : NumberedKeys(in, "line")) {
        if (i >= LineCount)
            break;
        in.ClearFail();
        if (!in.FindKey(Numbered("line", i).c_str(), true))
            continue;
        // Counted once the key is found, even if its cells turn out to be cut short: missing lines
        // and damaged lines are reported separately.
        ++linesRead;
        SmartAutoSeparation bare(in);
        std::string& line = Lines[static_cast<std::size_t>(i)];
        KvTarnPanelColorLine& colors = *ColorLines[i];
        int c = 0;
        for (; c < LineWidth; ++c) {
            std::uint32_t foreground = 0, background = 0, character = 0;
            // The first number of a line follows the key's '=', and the first of each later cell a
            // ','. A cell is stored only when all three numbers were read, so a broken one stays
            // blank.
            if (!in.GetULong(foreground, c == 0 ? '=' : ',') || !in.GetULong(background) ||
                !in.GetULong(character))
                break;
            // Undoes the widening in WritePanel: code 138 is written as 0xFF00 + 138 = 65418, and
            // the low byte gives 138 again. Codes below 128 pass unchanged.
            line[static_cast<std::size_t>(c)] = static_cast<char>(character & 0xFF);
            colors.SetColors(c, foreground, 1, background);
        }
        // The count c tells how the line ended. Below LineWidth it was cut short; at LineWidth one
        // more number after a comma shows it is too long. The second case also comes up when the
        // width was cut to MaxLineWidth.
        std::uint32_t more = 0;
        if (c < LineWidth)
            found(kLineCutMsg, i);
        else if (in.GetULong(more, ','))
            found(kLineLongMsg, i);
    }
    if (linesRead < LineCount)
        found(kLinesMissingMsg, linesRead);

    if (in.OpenSection(kObjectsSection)) {
        // Stays 0 when the key is missing, so the loop below stops at its first number and no
        // object is read.
        std::int32_t objects = 0;
        in.ClearFail();
        if (!in.FindKey("count", true) || !in.GetInt(objects) || objects < 0)
            found(kNoObjectCountMsg);
        int objectsRead = 0;
        for (int i : NumberedKeys(in, "panobject")) {
            if (i >= objects)
                break;
            in.ClearFail();
            if (!in.FindKey(Numbered("panobject", i).c_str(), true))
                continue;
            // An object that cannot be read is passed over and the following ones are still tried;
            // the shortfall shows in the count reported at the end.
            if (std::unique_ptr<TKvPanelObject> o = TKvPanelObject::Read(in, fileVersion)) {
                AddObject(std::move(o));
                ++objectsRead;
            }
        }
        if (objects > 0 && objectsRead < objects)
            found(kObjectsMissingMsg, objectsRead);
    } else {
        found(kNoObjectsMsg);
    }
    in.ClearFail();
}

KvPanelLoadResult KvPanelData::LoadPanelFile(const std::string& fileName) {
    KvPanelLoadResult result;
    int fd;
    do
        fd = platform::OpenFile(fileName, O_RDONLY | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    if (fd == -1) {
        // errno is saved at once, because building the message may change it.
        const int error = errno;
        result.Error = "The panel file '" + fileName + "' cannot be opened: " + std::strerror(error) + ".";
        return result;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t chunk[65536];
    // Errors in the loop leave by break and not by return, so that the descriptor is closed on
    // every path.
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            result.Error = "The panel file '" + fileName + "' cannot be read: " + std::strerror(error) + ".";
            ok = false;
            break;
        }
        if (n == 0)
            break;
        // Checked before the chunk is added, so the buffer stays within MaxFileSize whatever the
        // file yields. The limit rests on the bytes actually read, not on a size asked for
        // beforehand.
        if (bytes.size() + static_cast<std::size_t>(n) > MaxFileSize) {
            result.Error = "The panel file '" + fileName + "' is too large to be a panel.";
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    ::close(fd);
    if (!ok)
        return result;
    return LoadPanelBytes(fileName, bytes.data(), bytes.size());
}

KvPanelLoadResult KvPanelData::LoadPanelBytes(const std::string& fileName, const std::uint8_t* data,
                                              std::size_t size) {
    KvPanelLoadResult result;
    // A null pointer counts as an empty file whatever size came with it, so the signature test
    // below does not touch it.
    if (data == nullptr)
        size = 0;
    // The old binary format starts with the bytes 0x02 '['; anything else is taken as the text
    // format.
    if (size >= 2 && data[0] == 0x02 && data[1] == '[') {
        result.OldBinary = true;
        KvPanelData staged;
        KvPanReader in(data, size);
        // Passes over the signature. ImportPan looks for the same pair of bytes, and would
        // otherwise take the start of the file for the first object.
        in.Skip(2);
        std::string why;
        if (!staged.ImportPan(in, why, &result.Notes)) {
            result.Status = KvPanelLoadResult::Damaged;
            result.Error = "The old panel file '" + fileName + "' is damaged: " + why + ".";
            // The notes describe a panel that is now thrown away, so they go with it.
            result.Notes.clear();
            return result;
        }
        // Modified comes along too. ReadPanBackground has set it, so a converted panel whose rows
        // were read counts as changed, unlike one loaded from text.
        TakeContentFrom(staged);
        result.Status = KvPanelLoadResult::Loaded;
        return result;
    }
    SectionFileTokenizer in;
    const char* text = data ? reinterpret_cast<const char*>(data) : "";
    if (size > MaxFileSize || !in.OpenText(text, size)) {
        result.Error = "The panel file '" + fileName + "' is too large to be a panel.";
        return result;
    }
    in.GetTokenizer()->LowerCaseMode(true);
    if (!in.CheckHeader(kHeaderName) || in.HeaderName[0] == '\0') {
        result.Status = KvPanelLoadResult::NotPanelFile;
        result.Error = NotPanelFileText(fileName);
        return result;
    }
    KvPanelData staged;
    // ReadPanel falls back on these sizes when the file gives no usable ones, so the staged panel
    // has to start with this panel's.
    staged.LineCount = LineCount;
    staged.LineWidth = LineWidth;
    staged.ReadPanel(in, FileVersionOf(in), &result.Damage);
    TakeContentFrom(staged);
    // Must come after TakeContentFrom, which overwrites the flag with the staged panel's.
    Modified = false;
    result.Status = KvPanelLoadResult::Loaded;
    // Damage does not make the load fail: the status stays Loaded, and Error then holds a warning
    // with one line for each finding. Callers must go by Status and not by an empty Error.
    if (!result.Damage.empty()) {
        result.Error = GetMsgStrWith(kDamagedPanelMsg, fileName);
        for (const std::string& what : result.Damage)
            result.Error += "\n" + what;
    }
    return result;
}

bool KvPanelData::ImportPan(KvPanReader& in, std::string& why, std::vector<std::string>* notes) {
    // Skip to the first object: the pair 0x02 '['; at the end of the file go on with the last byte.
    std::uint8_t b = '[';
    std::uint8_t c;
    bool found = false;
    while (!found && in.Byte(c)) {
        b = c;
        // A 0x02 that follows a 0x02 is itself tried as the start of a pair. In 02 02 5B the inner
        // loop reads the second 02, goes round again and finds the '['; moving on by whole pairs
        // would miss it.
        while (c == 0x02) {
            if (!in.Byte(c))
                break;
            b = c;
            if (c == '[') {
                found = true;
                break;
            }
        }
    }
    // A file with neither an object nor rows is a cut one: there is nothing to show of it.
    if (!found) {
        why = "it ends before its first object";
        return false;
    }
    static const char kClassName[] = "TxPanelObject";
    int index = 0;
    // b holds the tag of what comes next: '[' for another object, 0 for the panel rows. Any other
    // value ends the import with the objects read so far and without rows.
    while (b == '[') {
        const std::string object = "object " + std::to_string(++index);
        std::uint8_t length;
        std::uint8_t name[13];
        // The name is read only if its length is 13, the size of the buffer, so a wrong length in
        // the file cannot write past it. The test below then refuses that length.
        if (!in.Byte(length) || (length == 13 && !in.Bytes(name, 13))) {
            why = object + " is cut short";
            return false;
        }
        // The name carries no terminating zero in the file, hence a comparison of exactly 13
        // bytes.
        if (length != 13 || std::memcmp(name, kClassName, 13) != 0) {
            why = object + " is no panel object";
            return false;
        }
        auto o = std::make_unique<TKvPanelObject>();
        std::string reason;
        // ReadPan must leave the reader just behind the object, since the next tag is read from
        // there.
        if (!o->ReadPan(in, reason)) {
            why = object + " " + reason;
            return false;
        }
        AddObject(std::move(o));
        std::uint8_t next;
        bool ok = in.Byte(next);
        if (ok && next == 0x02) {
            ok = in.Byte(next);
        } else if (ok) {
            // Without its 0x02 the byte is read again as the start of what follows.
            in.StepBack();
        }
        if (!ok) {
            why = "the file ends after " + object;
            return false;
        }
        b = next;
    }
    if (b == 0x00) {
        std::uint16_t rows;
        // The row count is a 16-bit number behind nine bytes that are not used. If the zero tag
        // came without 0x02 it was stepped back over, and is then the first of these nine.
        if (!in.Skip(9) || !in.Word(rows)) {
            why = "the file ends before the panel rows";
            return false;
        }
        if (!ReadPanBackground(in, rows, why))
            return false;
        // Rows are always read at the default width, but there may be few of them; the panel is
        // filled up to the default number of lines.
        EnsurePanelSize(DefaultLineCount, DefaultLineWidth, notes);
    }
    return true;
}

bool KvPanelData::ReadPanBackground(KvPanReader& in, int rows, std::string& why) {
    // The count comes straight from the file and can be as high as 65535, so it is checked before
    // it becomes LineCount.
    if (rows < 0 || rows > MaxLineCount) {
        why =
            "it has " + std::to_string(rows) + " rows, a panel holds at most " + std::to_string(MaxLineCount);
        return false;
    }
    LineWidth = DefaultLineWidth;
    LineCount = rows;
    ColorLines.RemoveAll();
    Lines.clear();
    // One row as stored: two bytes for each cell, the character and then its colour attribute.
    std::uint8_t cells[2 * DefaultLineWidth];
    for (int r = 0; r < rows; ++r) {
        if (!in.Bytes(cells, sizeof cells)) {
            why = "row " + std::to_string(r + 1) + " of " + std::to_string(rows) + " is cut short";
            return false;
        }
        std::string line(DefaultLineWidth, ' ');
        // Held by the unique_ptr until the row is complete, then handed to the list together with
        // its text so that both lists grow in step.
        auto colors = std::make_unique<KvTarnPanelColorLine>(DefaultLineWidth);
        bool ended = false;
        for (int col = 0; col < DefaultLineWidth; ++col) {
            const std::uint8_t ch = cells[2 * col];
            const std::uint8_t attribute = cells[2 * col + 1];
            // A zero ends the line's text; the cells after it keep their colours.
            ended = ended || ch == 0;
            if (!ended)
                line[static_cast<std::size_t>(col)] =
                    static_cast<char>(ch >= 128 ? KamenickyTable[ch - 128] : ch);
            // The low half of the attribute is the foreground and the high half the background:
            // 0x1E gives colour 14 on colour 1.
            colors->SetColors(col, PanelColorOfIndex(attribute & 15), 1, PanelColorOfIndex(attribute >> 4));
        }
        Lines.push_back(std::move(line));
        ColorLines.Add(colors.release());
    }
    Modified = true;
    return true;
}

// Grows a panel to at least the given size and does not shrink it: a larger width or line count
// stays. Lines and ColorLines are then made to match LineCount, whichever of them was off.
void KvPanelData::EnsurePanelSize(int lines, int columns, std::vector<std::string>* notes) {
    lines = std::min(lines, MaxLineCount);
    columns = std::min(columns, MaxLineWidth);
    // Starts from the present flag, so a panel already marked stays marked and one that needed no
    // growth is not marked here.
    bool modified = Modified;
    if (LineWidth < columns) {
        // Lengths are compared before the resize below, which would hide the difference, and while
        // LineWidth still holds the old width.
        for (std::size_t i = 0; i < Lines.size(); ++i) {
            if (notes && static_cast<std::int64_t>(Lines[i].size()) != LineWidth)
                notes->push_back("Chyba výpočtu sloupce v panelu \ndélka řádku č. " + std::to_string(i + 1) +
                                 " má být=" + std::to_string(LineWidth) +
                                 " a přitom je=" + std::to_string(Lines[i].size()) + ".");
        }
        for (std::string& line : Lines)
            line.resize(static_cast<std::size_t>(columns), ' ');
        for (int i = 0; i < ColorLines.GetCount(); ++i)
            ColorLines[i]->Grow(columns);
        LineWidth = columns;
        modified = true;
    }
    if (LineCount < lines) {
        // As with the columns, the mismatch is noted while LineCount is still the old value.
        if (notes && static_cast<std::int64_t>(Lines.size()) != LineCount)
            notes->push_back("Chyba výpočtu řádku v panelu \nmá být=" + std::to_string(LineCount) +
                             " a přitom je=" + std::to_string(Lines.size()) + ".");
        LineCount = lines;
        modified = true;
    }
    // Exactly LineCount lines of LineWidth characters, each with its colour line.
    const std::size_t count = static_cast<std::size_t>(std::max(LineCount, 0));
    // A panel of 20 lines grown to 25 gets 5 blank lines at its end, and the loops below add 5
    // colour lines. Surplus lines are dropped from the end, so the remaining ones keep their
    // numbers.
    Lines.resize(count, std::string(static_cast<std::size_t>(std::max(LineWidth, 0)), ' '));
    while (ColorLines.GetCount() > LineCount)
        ColorLines.DeleteAt(ColorLines.GetCount() - 1);
    while (ColorLines.GetCount() < LineCount)
        ColorLines.Add(new KvTarnPanelColorLine(LineWidth));
    Modified = modified;
}

void KvPanelData::TakeContentFrom(KvPanelData& other) {
    // Taking from itself would first empty the very lists it is about to take.
    if (&other == this)
        return;
    RemoveAllObjects();
    ColorLines.RemoveAll();
    LineCount = other.LineCount;
    LineWidth = other.LineWidth;
    // The strings change hands without being copied, and this panel's old ones are then cleared.
    // The other panel keeps its LineCount but has no lines left, so it needs ClearPanel before it
    // is used again.
    Lines.swap(other.Lines);
    other.Lines.clear();
    ColorLines.TakeAllFrom(other.ColorLines);
    Objects.TakeAllFrom(other.Objects);
    Modified = other.Modified;
}

std::string ConvertedPanelFileName(const std::string& fileName) {
    const std::size_t slash = fileName.find_last_of('/');
    const std::size_t dot = fileName.find_last_of('.');
    // A dot counts only behind the last slash: "a/old.pan" becomes "a/old.pnk", but "a.b/old" has
    // its dot in the directory and becomes "a.b/old.pnk".
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? fileName.substr(0, dot) : fileName) + ".pnk";
}

std::string PanelConversionQuestion(const std::string& fileName) {
    return "Soubor '" + fileName +
           "'\nje uložen ve formátu tARN v němž nelze provádět žádné modifikace.\n"
           "Po převedení do formátu Korvel ho bude možno upravovat libovolně.\n\nPřevést do formátu Korvel?";
}

std::string NotPanelFileText(const std::string& fileName) {
    return fileName + "\n" + GetMsgStr(8201);
}
