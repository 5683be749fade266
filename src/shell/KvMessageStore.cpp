/*
 * Keeps a message window's contents as two parallel sequences, records and finished lines, where
 * an index in one means the same message in the other. Add applies the limit and passes to Append,
 * which builds the line and its record together; RemoveRemovable deletes from both. Records name
 * files by index into a third list that only Clear empties, so removing messages leaves the
 * remaining indices valid. The free functions at the end work only on the values passed in.
 */
#include "KvMessageStore.h"

#include "kvutils/KvPaths.h"
#include "platform/win/AsciiText.h"
#include "platform/win/KvByteOrder.h"

#include <cstdio>
#include <cstring>

void KvMsgObject::StoreRecord(unsigned char* out) const {
    // Bytes 13 to 15 and 26 to 27 belong to no field; zeroing first gives equal records equal
    // images.
    std::memset(out, 0, kRecordSize);
    KvStoreLE32(out, static_cast<std::uint32_t>(fileIndex));
    KvStoreLE32(out + 4, static_cast<std::uint32_t>(line));
    KvStoreLE32(out + 8, static_cast<std::uint32_t>(column));
    out[12] = displayFile ? 1 : 0;
    KvStoreLE32(out + 16, static_cast<std::uint32_t>(helpContext));
    KvStoreLE32(out + 20, static_cast<std::uint32_t>(textOffset));
    out[24] = error ? 1 : 0;
    out[25] = removable ? 1 : 0;
}

void KvMsgObject::LoadRecord(const unsigned char* in) {
    fileIndex = static_cast<std::int32_t>(KvLoadLE32(in));
    line = static_cast<std::int32_t>(KvLoadLE32(in + 4));
    column = static_cast<std::int32_t>(KvLoadLE32(in + 8));
    displayFile = in[12] != 0;
    helpContext = static_cast<std::int32_t>(KvLoadLE32(in + 16));
    textOffset = static_cast<std::int32_t>(KvLoadLE32(in + 20));
    error = in[24] != 0;
    removable = in[25] != 0;
}

KvMessageStore::KvMessageStore(bool limited)
    : m_bLimited(limited), m_Records(kMaxCount, limited ? 0 : kMaxCount) {}

int KvMessageStore::FileIndex(const std::string& name) {
    // Names that differ only in case share the first one's entry. The empty name gets an entry
    // too, which lets FileOf index without a check.
    for (std::size_t i = 0; i < m_FileNames.size(); ++i)
        if (platform::EqualsNoCase(m_FileNames[i], name))
            return static_cast<int>(i);
    // Kept as first given: the file systems here tell cases apart.
    m_FileNames.push_back(name);
    return static_cast<int>(m_FileNames.size() - 1);
}

const std::string& KvMessageStore::FileOf(int index) const {
    return m_FileNames[static_cast<std::size_t>(Record(index).fileIndex)];
}

void KvMessageStore::Append(const AddMessageStruct& message, const std::string& projectFolder) {
    const std::string file = message.fileName.value_or(std::string());
    KvMsgObject record;
    record.fileIndex = FileIndex(file);
    record.line = message.line;
    record.column = message.column;
    record.displayFile = message.displayFile;
    record.helpContext = message.helpContext;
    record.error = message.error;
    record.removable = message.removable;

    std::string line;
    // An empty intro (a tool's record without one) adds no space before the file.
    if (message.intro && !message.intro->empty()) {
        line += *message.intro;
        line += ' ';
    }
    if (message.displayFile && !file.empty() && message.line >= 0) {
        // The project manager gives its folder with the separator at the end, callers of their own without.
        const bool separated = !projectFolder.empty() && projectFolder.back() == '/';
        line += projectFolder.empty() ? file : GetRelativePath(file, separated ? projectFolder : projectFolder + "/");
        line += " (" + std::to_string(message.line) + "): ";
    }
    record.textOffset = static_cast<std::int32_t>(line.size());
    if (message.text)
        line += *message.text;
    m_Lines.push_back(std::move(line));
    m_Records.Add(record);
}

bool KvMessageStore::Add(const AddMessageStruct& message, const std::string& projectFolder) {
    if (m_bLimited) {
        const int count = Count();
        if (count >= kMaxCount)
            return false;
        // With 499 records the last place goes to the warning and the message itself is dropped.
        // From 500 on, calls are refused without another warning.
        if (count == kMaxCount - 1) {
            AddMessageStruct warning;
            warning.intro = kWarningIntro;
            warning.text = kWarningText;
            warning.displayFile = false;
            warning.line = -1;
            // RemoveRemovable thus takes the warning away too, and a later overflow can add it
            // again.
            warning.removable = true;
            Append(warning, projectFolder);
            return false;
        }
    }
    Append(message, projectFolder);
    return true;
}

void KvMessageStore::Clear() {
    m_FileNames.clear();
    // Emptying gives the storage back; the window keeps its capacity.
    m_Records.RemoveAll();
    m_Records.SetSize(kMaxCount, m_bLimited ? 0 : kMaxCount);
    m_Lines.clear();
}

int KvMessageStore::RemoveRemovable() {
    // The index stays put after a removal because the next record slides into its place; advancing
    // would skip the second of two removable neighbours.
    for (int i = 0; i < Count();) {
        if (Record(i).removable) {
            m_Records.RemoveAt(i);
            m_Lines.erase(m_Lines.begin() + i);
        } else {
            ++i;
        }
    }
    return Count();
}

int KvMessageStore::FirstErrorOrFirst() const {
    for (int i = 0; i < Count(); ++i)
        if (Record(i).error)
            return i;
    return Count() > 0 ? 0 : -1;
}

KvMsgNavigation GetMsgNavigation(int selected, int count, bool dockedAndActive) {
    KvMsgNavigation n;
    if (selected > 0)
        n.bits |= 1;
    // Without the lower bound, a selection of -1 (none) would report a next line.
    if (selected >= 0 && selected < count - 1)
        n.bits |= 2;
    if (dockedAndActive) {
        n.bits |= 4;
        n.position = (static_cast<std::uint32_t>(count & 0xFFFF) << 16) |
                     static_cast<std::uint32_t>((selected + 1) & 0xFFFF);
    }
    return n;
}

std::string BuildMessagesListing(const std::vector<std::string>& lines, const std::string& dateTime) {
    // The literal is split after \x8D because a hex escape runs on through hex digits and would
    // swallow the "a" of "as".
    std::string text = "V\xC3\xBDpis okna zpr\xC3\xA1v\r\nDen a \xC4\x8D" "as: " + dateTime + "\r\n";
    text += std::string(55, '=') + "\r\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        char number[16];
        // Padded on the right to four places, so the colons line up through index 9999.
        std::snprintf(number, sizeof number, "%-4d", static_cast<int>(i));
        text += "\r\n";
        text += number;
        text += " :" + lines[i] + "\r\n";
    }
    return text;
}

std::string BuildMessagesPlainText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n";
    return text;
}
