// Reader of the sectioned text files written by KvOFStream: the whole file is read into memory once,
// the header section checked, reading limited to one section at a time, key lines found and their
// values read one by one into typed variables.
#pragma once

#include "MemoryTextStream.h"
#include "StreamTokenizer.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

class SectionFileTokenizer {
public:
    static constexpr int kMaxSectionName = 129;
    static constexpr int kMaxHeaderName = 33;
    static constexpr int kLineBufferSize = 1000;

    SectionFileTokenizer() = default;
    explicit SectionFileTokenizer(const char* path) { Open(path); }
    explicit SectionFileTokenizer(const std::string& path) { Open(path.c_str()); }
    ~SectionFileTokenizer();

    SectionFileTokenizer(const SectionFileTokenizer&) = delete;
    SectionFileTokenizer& operator=(const SectionFileTokenizer&) = delete;

    bool Open(const char* path);
    // Over text already in memory (the same line-end translation as a file).
    bool OpenText(const char* text, std::size_t length);

    bool Failed() const;
    void ClearFail();
    bool Good() const { return m_pTokenizer != nullptr && m_pTokenizer->Good(); }

    bool CheckHeader(const char* name);
    bool OpenSection(const char* name);
    bool OpenNextSection(const char* name);
    [[gnu::always_inline]] bool FindKey(const char* key, bool wrap) {
        if (m_pImage != nullptr && key != nullptr && HasSection()) {
            // In line when the key is on the next line, as when a section's keys are read in order.
            m_pImage->ClearState(MemoryTextStream::stateFailed);
            // The first key of a section after its opening line, which is taken first as SearchKey
            // takes it (SearchKey goes on from there when the key is not on the next line).
            if (m_pImage->GetPosition() == m_nSectionStart)
                m_pTokenizer->TakeBracketedWordLine();
            if (m_pImage->GetPosition() < m_nSectionEnd && m_pTokenizer->TakeKeyOnNextLine(key)) {
                m_nValueCount = 0;
                return true;
            }
        }
        return SearchKey(key, wrap);
    }

    // The next value as text: the tokenizer's buffer, or with copy a new string (free with delete[]).
    [[gnu::always_inline]] char* GetTokenString(int wantedType, int separator = 0, bool copy = false) {
        if (ReadTextToken(wantedType, separator) == nullptr)
            return nullptr;
        return copy ? CopyOfTokenText() : m_pTokenizer->GetTokenText();
    }
    // The next value read as GetTokenString reads it: the token text, or the same characters where
    // they stand in the text image (see StreamTokenizer::TakeShortQuotedAfter), to be copied at once;
    // null when it failed.
    [[gnu::always_inline]] const char* ReadTextToken(int wantedType, int separator = 0) {
        if (m_pTokenizer == nullptr)
            return nullptr;
        // A short quoted text, as most texts of a settings file are, read in line.
        if (const char* same = m_pTokenizer->TakeShortQuotedAfter(ExpectedSeparator(separator))) {
            ++m_nValueCount;
            if (m_pTokenizer->GetTokenType() != wantedType) {
                Fail();
                return nullptr;
            }
            return same;
        }
        if (!ReadValueToken(separator, wantedType))
            return nullptr;
        return m_pTokenizer->GetTokenText();
    }
    char* GetString(char* buffer, int size, int separator = 0, int wantedType = '"');
    bool GetChar(char& value, int separator = 0);
    bool GetChar(unsigned char& value, int separator = 0);
    bool GetWord(std::uint16_t& value, int separator = 0);
    [[gnu::always_inline]] bool GetInt(std::int32_t& value, int separator = 0) {
        if (TakePlainNumber(separator)) { // in line: most values of a settings file are such numbers
            value = static_cast<std::int32_t>(
                static_cast<std::uint32_t>(static_cast<std::int64_t>(m_pTokenizer->GetNumber())));
            return true;
        }
        return ReadInt(value, separator);
    }
    bool GetLong(std::int32_t& value, int separator = 0);
    bool GetUInt(std::uint32_t& value, int separator = 0);
    bool GetULong(std::uint32_t& value, int separator = 0);
    bool GetBool(bool& value, int separator = 0);
    bool GetDouble(double& value, int separator = 0);
    bool GetIntPair(std::int32_t& a, std::int32_t& b, int separator = 0, int separator2 = ',');
    bool GetRect(std::int32_t& left, std::int32_t& top, std::int32_t& right, std::int32_t& bottom,
                 int separator = 0, int separator2 = ',');

    // The strlen of the token text, right after a text was read.
    std::size_t TokenTextLength() {
        const int length = m_pTokenizer->GetTextLength();
        return length >= 0 ? static_cast<std::size_t>(length) : std::strlen(m_pTokenizer->GetTokenText());
    }

    StreamTokenizer* GetTokenizer() { return m_pTokenizer.get(); }
    MemoryTextStream* GetImage() { return m_pImage.get(); }
    bool HasSection() const { return m_nSectionEnd > m_nSectionStart && m_nSectionStart >= 0; }
    std::int32_t GetSectionStart() const { return m_nSectionStart; }
    std::int32_t GetSectionEnd() const { return m_nSectionEnd; }
    std::int32_t GetValueCount() const { return m_nValueCount; }

    bool AutoSeparation = true;
    // Files whose readers keep what a cut file still holds: a section without its end line runs to
    // the next section line or the end of the text, instead of being missing. SawUnclosedSection
    // tells that it happened since the file was opened.
    bool AcceptUnclosedSections = false;
    bool SawUnclosedSection() const { return m_bSawUnclosed; }
    char HeaderName[32] = {};
    std::int32_t HeaderMajor = 0;
    std::int32_t HeaderMinor = 0;
    std::int32_t HeaderBuild = 0;

private:
    // The text image's memory: from new[], or for a large file mapped whole (see Open).
    struct TextDeleter {
        TextDeleter() noexcept : mapped(0) {}
        explicit TextDeleter(std::size_t bytes) noexcept : mapped(bytes) {}
        void operator()(char* text) const;
        std::size_t mapped; // bytes mapped; 0: from new[]
    };
    using TextPtr = std::unique_ptr<char[], TextDeleter>;
    static TextPtr NewText(std::size_t size);
    void Reset();
    // Over a text whose line ends are translated already.
    void Attach(TextPtr text, std::size_t length);
    bool FindSectionLine(const char* name, bool closing, std::int32_t from, std::int32_t& found);
    bool OpenSectionFrom(const char* name, std::int32_t from);
    bool ScanForKey(const char* key);
    bool SearchKey(const char* key, bool wrap);
    // The value's separator and a plain number after it, when they are there (see
    // StreamTokenizer::TakePlainNumberAfter); otherwise nothing is taken.
    [[gnu::always_inline]] bool TakePlainNumber(int separator) {
        if (m_pTokenizer == nullptr) // (the image is there with it)
            return false;
        if (!m_pTokenizer->TakePlainNumberAfter(ExpectedSeparator(separator)))
            return false;
        ++m_nValueCount;
        return true;
    }
    bool ReadInt(std::int32_t& value, int separator);
    // The value's separator, then its token, of the type wanted.
    // The separator before the next value: with AutoSeparation and none given, '=' before the first
    // value of the key line and ',' before the others.
    int ExpectedSeparator(int separator) const {
        return AutoSeparation && separator == 0 ? (m_nValueCount == 0 ? '=' : ',') : separator;
    }
    bool ReadValueToken(int separator, int wantedType) {
        const int expected = ExpectedSeparator(separator);
        ++m_nValueCount;
        if (!m_pTokenizer->NextTokenAfter(expected) || m_pTokenizer->GetTokenType() != wantedType) {
            Fail();
            return false;
        }
        return true;
    }
    char* CopyOfTokenText();
    bool GetNumber(double& value, int separator);
    void Fail() {
        if (m_pImage)
            m_pImage->AddState(MemoryTextStream::stateFailed);
    }
    void BuildSectionIndex();

    TextPtr m_Text; // read without clearing it first: the file fills it
    std::size_t m_nTextLength = 0;
    std::unique_ptr<MemoryTextStream> m_pImage;
    std::unique_ptr<StreamTokenizer> m_pTokenizer;
    std::int32_t m_nSectionStart = 0;
    std::int32_t m_nSectionEnd = 0;
    std::int32_t m_nValueCount = 0;
    // Where each line that could be a section line starts, by its lower-case text. It only speeds up
    // the line-by-line search: the first line at or after a position is found either way.
    // A table of the distinct lines, compared letter case aside; the starts of each one's lines are
    // together and in order in m_SectionLineStarts.
    struct SectionLineForm {
        std::uint32_t hash = 0;
        std::int32_t length = -1; // -1: a free slot
        std::int32_t start = 0;   // of one of its lines, to compare with
        std::int32_t first = 0;   // in m_SectionLineStarts
        std::int32_t count = 0;
    };
    const SectionLineForm* FindSectionLineForm(const char* form, std::int32_t length) const;
    bool m_bIndexBuilt = false;
    std::vector<SectionLineForm> m_SectionLineForms;
    std::vector<std::int32_t> m_SectionLineStarts;
    std::vector<std::int32_t> m_OpeningLines; // every "[name]" line, in order
    // Every section line in order, with where the one before it of the same text starts (-1: none):
    // owners mostly read the sections in the order they were written, so the line after the one
    // found last is tried first, on data read in order rather than at the table's random places.
    // closesBefore: the line is the closing line of the one before it ("[/name]" after "[name]",
    // letter case aside), noted as the index is built, while both lines are read anyway.
    struct SectionLine {
        std::int32_t start, length, sameBefore;
        bool closesBefore;
    };
    std::vector<SectionLine> m_SectionLines;
    std::size_t m_nNextLine = 0; // in m_SectionLines: the line after the one found last
    // Every "[" of the text, in order, when they were noted as it was read; until the index is built.
    std::vector<std::int32_t> m_Brackets;
    bool m_bBracketsNoted = false;
    bool m_bSawUnclosed = false;
};

// Switches AutoSeparation off for a scope and puts it back afterwards.
class SmartAutoSeparation {
public:
    explicit SmartAutoSeparation(SectionFileTokenizer& reader)
        : m_Reader(reader), m_bSaved(reader.AutoSeparation) {
        reader.AutoSeparation = false;
    }
    ~SmartAutoSeparation() { m_Reader.AutoSeparation = m_bSaved; }
    SmartAutoSeparation(const SmartAutoSeparation&) = delete;
    SmartAutoSeparation& operator=(const SmartAutoSeparation&) = delete;

private:
    SectionFileTokenizer& m_Reader;
    bool m_bSaved;
};

// Switches the tokenizer's lower-case mode off for a scope, so that texts (file names, font names) keep
// their case, and puts it back afterwards.
class SmartKeepCase {
public:
    explicit SmartKeepCase(SectionFileTokenizer& reader);
    ~SmartKeepCase();
    SmartKeepCase(const SmartKeepCase&) = delete;
    SmartKeepCase& operator=(const SmartKeepCase&) = delete;

private:
    StreamTokenizer* m_pTokenizer;
    bool m_bSaved = false;
};

// The values of one key line read in turn: from the first that is missing on, every value reads as 0
// (or empty) and nothing more is taken, so a short line never eats the next one.
class KvKeyValueReader {
public:
    explicit KvKeyValueReader(SectionFileTokenizer& in) : m_In(in) {}
    // missing: the value when this one or an earlier one is missing.
    std::int32_t Int(std::int32_t missing = 0);
    std::uint32_t ULong();
    bool Bool();
    // A quoted text, in its case.
    std::string String();
    // False once a value was missing.
    bool Ok() const { return m_bOk; }

private:
    SectionFileTokenizer& m_In;
    bool m_bOk = true;
};

// The next double-quoted value of the key line, or "" when there is none.
[[gnu::always_inline]] inline std::string& ReadQuotedValue(SectionFileTokenizer& reader, int separator,
                                                           std::string& value) {
    const char* text = reader.ReadTextToken('"', separator);
    if (text == nullptr) {
        value.clear();
        return value;
    }
    const std::size_t length = reader.TokenTextLength();
    if (length >= 8 && length <= 32 && length <= value.size()) {
        // Over the string's own characters (as when the same key is read again), its first and last
        // eight or sixteen copied in line, without a call.
        value.resize(length);
        char* to = value.data();
        if (length >= 16) {
            char head[16], tail[16];
            std::memcpy(head, text, 16);
            std::memcpy(tail, text + length - 16, 16);
            std::memcpy(to, head, 16);
            std::memcpy(to + length - 16, tail, 16);
        } else {
            char head[8], tail[8];
            std::memcpy(head, text, 8);
            std::memcpy(tail, text + length - 8, 8);
            std::memcpy(to, head, 8);
            std::memcpy(to + length - 8, tail, 8);
        }
        return value;
    }
    // Appended to the cleared string: assign's overlap checks are no use from the token text or the
    // text image.
    value.clear();
    value.append(text, length);
    return value;
}
[[gnu::always_inline]] inline std::string& ReadQuotedValue(SectionFileTokenizer& reader, std::string& value) {
    return ReadQuotedValue(reader, 0, value);
}
