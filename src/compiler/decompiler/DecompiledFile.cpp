#include "DecompiledFile.h"

#include "kvutils/KvMsgTable.h"
#include "platform/win/KvByteOrder.h"

#include <cstdarg>
#include <cstring>

const char* GetDecompiledKindName(DecompiledValueKind kind)
{
    switch (kind) {
    case dvBit: return "BIT";
    case dvByte: return "BYTE";
    case dvWord: return "WORD";
    case dvLong: return "LONG";
    case dvFloat: return "FLOAT";
    case dvQword: return "QWORD";
    case dvDouble: return "DOUBLE";
    }
    return "BYTE";
}

int GetDecompiledKindSize(DecompiledValueKind kind)
{
    switch (kind) {
    case dvWord: return 2;
    case dvLong:
    case dvFloat: return 4;
    case dvQword:
    case dvDouble: return 8;
    default: return 1;
    }
}

DecompiledFile::DecompiledFile() = default;
DecompiledFile::~DecompiledFile() = default;

bool DecompiledFile::Create(const char* name)
{
    // The borrowed pointer is dropped first, because replacing the stream destroys the one it came
    // from.
    m_pFile = nullptr;
    m_pStream = std::make_unique<KvAtomicStream>(name ? name : "");
    m_pFile = m_pStream->Get();
    return m_pFile != nullptr;
}

bool DecompiledFile::Commit()
{
    // Cleared before the stream finishes, so a later Put writes nothing. A Commit without a
    // Create, or a second one, returns false.
    m_pFile = nullptr;
    const bool written = m_pStream && m_pStream->Commit();
    m_pStream.reset();
    return written;
}

void DecompiledFile::Put(const std::string& text)
{
    if (m_pFile)
        std::fwrite(text.data(), 1, text.size(), m_pFile);
}

void DecompiledFile::Put(const char* text)
{
    if (m_pFile && text)
        std::fputs(text, m_pFile);
}

void DecompiledFile::Put(char c)
{
    if (m_pFile)
        std::fputc(c, m_pFile);
}

void DecompiledFile::PutMsg(int id, ...)
{
    if (!m_pFile)
        return;
    std::string format = GetMsgStr(id);
    va_list args;
    va_start(args, id);
    std::vfprintf(m_pFile, format.c_str(), args);
    va_end(args);
}

namespace {

// Hexadecimal digits are padded to the value's full width: the bytes 34 12 read as a WORD give
// $1234. Nine and seventeen significant digits are enough to read a FLOAT or DOUBLE back to the
// same bits.
std::string FormatValue(const std::uint8_t* p, DecompiledValueKind kind)
{
    char text[64];
    switch (kind) {
    case dvWord:
        std::snprintf(text, sizeof text, "$%04X", unsigned(KvLoadLE16(p)));
        break;
    case dvLong:
        std::snprintf(text, sizeof text, "$%08X", unsigned(KvLoadLE32(p)));
        break;
    case dvQword:
        std::snprintf(text, sizeof text, "$%016llX", static_cast<unsigned long long>(KvLoadLE64(p)));
        break;
    case dvFloat: {
        std::uint32_t bits = KvLoadLE32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        std::snprintf(text, sizeof text, "%.9g", double(f));
        break;
    }
    case dvDouble: {
        std::uint64_t bits = KvLoadLE64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        std::snprintf(text, sizeof text, "%.17g", d);
        break;
    }
    default:
        std::snprintf(text, sizeof text, "$%02X", p[0]);
        break;
    }
    return text;
}

} // namespace

void WriteAreaValues(DecompiledFile& out, const std::uint8_t*& cursor, int count, DecompiledValueKind kind,
                     bool lineStarts)
{
    if (kind == dvBit) {
        for (int i = 0; i < count; ++i) {
            if (lineStarts) {
                if (i > 0)
                    out.Put('\n');
                out.Put("\t\t");
            }
            for (int bit = 0; bit < 8; ++bit) {
                // The lowest bit comes first: a byte of $05 prints 1, 0, 1, 0, 0, 0, 0, 0.
                out.Put((cursor[i] >> bit) & 1 ? '1' : '0');
                if (i + 1 < count || bit < 7)
                    out.Put(", ");
            }
        }
        cursor += count < 0 ? 0 : count;
        return;
    }
    const int size = GetDecompiledKindSize(kind);
    // Ten bytes of LONG give two values; the cursor moves by 8 and two bytes remain.
    const int values = count / size;   // a short rest is left to the caller
    for (int i = 0; i < values; ++i) {
        const int inGroup = i % 8;
        if (lineStarts && inGroup == 0) {
            if (i > 0)
                out.Put(",\n");
            out.Put("\t\t");
        }
        out.Put(inGroup == 0 ? " " : ", ");
        out.Put(FormatValue(cursor, kind));
        cursor += size;
    }
}
