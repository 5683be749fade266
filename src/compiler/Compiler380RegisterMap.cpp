// The register map file: the driver's head and closing lines around the notes' body.
#include "Compiler380.h"

#include "CompilerMessages.h"
#include "kvutils/KvMsgTable.h"

#include <cstdio>

int Compiler380::WriteRegisterMap(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return MSG_DISK_FULL;
    int lines = 0;
    auto put = [&](const std::string& text) {
        std::fputs(text.c_str(), f);
        for (char c : text)
            lines += c == '\n';
    };
    put(GetMsgStr(MSG_MAP_HEADER) + "\n");
    put(GetMsgStr(m_MainFile.empty() ? MSG_LISTING_SOURCE_FILE : MSG_LISTING_MAIN_FILE) + m_MainFile + "'\n\n");
    if (m_RegNotes.m_bCollision)
        put(GetMsgStr(MSG_MAP_COLLISION) + "\n");
    m_RegNotes.WriteMap(f, *this, path, lines, &m_TimerOffsets);
    std::fputs(GetMsgStr(MSG_MAP_COMPLETE).c_str(), f);
    const bool bad = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || bad)
        return MSG_WRITE_ERROR;
    return 0;
}
