// The records of a messages window: one line and one record per message, the file names the
// messages point to, the first window's limit with its warning line, removing a build's messages,
// the navigation bits and the listing a user saves. No Qt; the window shows what this holds.
#pragma once

#include "compiler/adapter/XCompilerEnvironment.h"
#include "kvutils/KvElementTraits.h"
#include "kvutils/KvTCollection.h"

#include <cstdint>
#include <string>
#include <vector>

// One line's record; its 28-byte little-endian image is also the archive image.
struct KvMsgObject {
    std::int32_t fileIndex = 0;   // into the window's file names; the empty name for none
    std::int32_t line = -1;       // negative: none
    std::int32_t column = 0;
    bool displayFile = false;
    std::int32_t helpContext = 0;
    std::int32_t textOffset = 0;  // characters of the line before the message text
    bool error = false;
    bool removable = false;

    static constexpr std::size_t kRecordSize = 28;
    void StoreRecord(unsigned char* out) const;
    void LoadRecord(const unsigned char* in);
};

template <> struct KvTypeName<KvMsgObject> { static constexpr const char* value = "KvMsgObject"; };

template <> struct KvElementTraits<KvMsgObject> {
    static constexpr std::size_t kStoredSize = KvMsgObject::kRecordSize;
    static void Store(const KvMsgObject& v, unsigned char* out) { v.StoreRecord(out); }
    static void Load(const unsigned char* in, KvMsgObject& v) { v.LoadRecord(in); }
};

class KvMsgCollection : public KvTCollection<KvMsgObject, KvMsgObject&> {
public:
    KvMsgCollection(int size, int growBy) : KvTCollection(size, growBy) {}
    const char* GetStoredClassName() const override { return "KvMsgCollection"; }
};

class KvMessageStore {
public:
    static constexpr int kMaxCount = 500;
    static constexpr const char* kWarningIntro = "Message window warning:";
    static constexpr const char* kWarningText =
        " !!! Maximun number of messages has exceeded, no more messages can be displayed !!!";

    // The limited store (the first window) never grows past kMaxCount records, the last of them
    // the warning line; the other grows in steps of kMaxCount.
    explicit KvMessageStore(bool limited);

    // Adds the message; false when refused by the limit. File parts of the line are relative to
    // the project folder (empty: shown as given).
    bool Add(const AddMessageStruct& message, const std::string& projectFolder);
    // Empties lines, records and file names.
    void Clear();
    // Deletes the removable records with their lines; the number of records left.
    int RemoveRemovable();

    int Count() const { return m_Records.GetCount(); }
    const std::string& Line(int index) const { return m_Lines[static_cast<std::size_t>(index)]; }
    const std::vector<std::string>& Lines() const { return m_Lines; }
    const KvMsgObject& Record(int index) const { return m_Records.GetData()[index]; }
    // The file a record points to, as first given; empty for none.
    const std::string& FileOf(int index) const;
    int FileNameCount() const { return static_cast<int>(m_FileNames.size()); }
    const KvMsgCollection& Records() const { return m_Records; }
    // The first error record, else 0 (-1 for an empty store).
    int FirstErrorOrFirst() const;

private:
    int FileIndex(const std::string& name);
    void Append(const AddMessageStruct& message, const std::string& projectFolder);

    bool m_bLimited;
    std::vector<std::string> m_FileNames;
    KvMsgCollection m_Records;
    std::vector<std::string> m_Lines;
};

// The navigation bits of message 34768: bit 0 a previous line exists, bit 1 a next one, bit 2
// (with the second parameter: line count in the high, selected line from 1 in the low 16 bits)
// when the window is docked and active.
struct KvMsgNavigation {
    std::uint32_t bits = 0;
    std::uint32_t position = 0;
};
KvMsgNavigation GetMsgNavigation(int selected, int count, bool dockedAndActive);

// The listing a user saves from the window: header with the date and time, a rule of 55 "=", and
// each line numbered from 0; line ends CR LF.
std::string BuildMessagesListing(const std::vector<std::string>& lines, const std::string& dateTime);
// The lines as they are, one per line, CR LF.
std::string BuildMessagesPlainText(const std::vector<std::string>& lines);
