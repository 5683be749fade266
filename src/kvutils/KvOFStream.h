// Writer of the sectioned text files: sections "[name]" ... "[/name]", key lines "key=v1,v2", strings
// in double quotes without escapes, lines ended by CR LF on disk.
#pragma once

#include <cstdint>
#include <string>

class KvOFStream {
public:
    enum {
        stateWriteFailed = 1, // a write came out short, or a section was ended while none was open
        stateOpenFailed = 4,  // the file cannot be created
    };

    enum Manipulator { RawOn, RawOff, OpenQuote, CloseQuote, EndLine };

    KvOFStream() = default;
    explicit KvOFStream(const char* path) { Open(path); }
    explicit KvOFStream(const std::string& path) { Open(path.c_str()); }
    ~KvOFStream();

    KvOFStream(const KvOFStream&) = delete;
    KvOFStream& operator=(const KvOFStream&) = delete;

    void Open(const char* path);
    void Close();
    bool IsOpen() const { return m_hFile != -1; }

    KvOFStream& Write(const void* bytes, std::size_t count);
    KvOFStream& PutChar(char c);
    KvOFStream& WriteChar(char c);
    KvOFStream& WriteString(const char* text);
    KvOFStream& WriteString(const std::string& text);
    KvOFStream& WriteInt(std::int32_t value);
    KvOFStream& WriteULong(std::uint32_t value);
    // Only the integral part, truncated toward zero: stored files and their readers rely on it.
    KvOFStream& WriteDouble(double value);
    KvOFStream& WriteIntPair(std::int32_t a, std::int32_t b);
    KvOFStream& WriteIntQuad(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d);
    KvOFStream& BeginSection(const char* name);
    KvOFStream& EndSection();
    KvOFStream& BeginKey(const char* name, char separator = '=');
    KvOFStream& WriteVersion(const char* formatName, const char* version);
    KvOFStream& ApplyManipulator(Manipulator manipulator);

    KvOFStream& operator<<(Manipulator m) { return ApplyManipulator(m); }
    KvOFStream& operator<<(const char* text) { return WriteString(text); }
    KvOFStream& operator<<(const std::string& text) { return WriteString(text); }
    KvOFStream& operator<<(char c) { return WriteChar(c); }
    KvOFStream& operator<<(std::int32_t value) { return WriteInt(value); }
    KvOFStream& operator<<(std::uint32_t value) { return WriteULong(value); }
    KvOFStream& operator<<(double value) { return WriteDouble(value); }

    // The state bits; reading them first hands buffered bytes to the file, so a short write shows.
    std::uint32_t GetState();
    void SetState(std::uint32_t state);
    bool IsRaw() const { return m_bRaw; }
    void SetRaw(bool raw) { m_bRaw = raw; }
    std::int32_t GetValueCount() const { return m_nValueCount; }
    void SetValueCount(std::int32_t count) { m_nValueCount = count; }

    bool AutoSeparation = true;

private:
    void SeparatorStep();
    void Emit(const char* bytes, std::size_t count); // LF goes out as CR LF
    void Flush();
    KvOFStream& WriteDigits(const char* digits);

    int m_hFile = -1;
    std::uint32_t m_nState = 0;
    bool m_bRaw = false;
    std::int32_t m_nValueCount = 0;
    bool m_bHasSection = false;
    std::string m_SectionName;
    // Bytes not yet handed to the file; flushed when full, on Close and whenever the state is read.
    std::string m_Pending;
};

// The form a text takes as a quoted value that the sectioned-file reader gives back: double quotes
// become apostrophes and line ends blanks (a string cannot carry them), cut to the 254 bytes the reader
// takes.
std::string StorableQuotedText(std::string text);
// The text comes back from the reader as it stands.
bool IsStorableQuotedText(const std::string& text);
