// The register map file: the driver's head and closing lines around the notes' body.
#include "Compiler380.h"

#include "CompilerMessages.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/KvAtomicFile.h"

#include <cstdio>

int Compiler380::WriteRegisterMap(const std::string& path)
{
    KvAtomicStream out(path);
    std::FILE* f = out.Get();
    if (!f)
        return MSG_DISK_FULL;
    // Counts the newlines of the heading, so WriteMap is given the number of lines already
    // standing above its body.
    int lines = 0;
    auto put = [&](const std::string& text) {
        std::fputs(text.c_str(), f);
        for (char c : text)
            lines += c == '\n';
    };
    put(GetMsgStr(MSG_MAP_HEADER) + "\n");
    // With no main file set, the other heading is chosen and the name before the closing quote is
    // empty. The two newlines leave a blank line, and both are counted.
    put(GetMsgStr(m_MainFile.empty() ? MSG_LISTING_SOURCE_FILE : MSG_LISTING_MAIN_FILE) + m_MainFile + "'\n\n");
    if (m_RegNotes.m_bCollision)
        put(GetMsgStr(MSG_MAP_COLLISION) + "\n");
    m_RegNotes.WriteMap(f, *this, path, lines, &m_TimerOffsets);
    std::fputs(GetMsgStr(MSG_MAP_COMPLETE).c_str(), f);
    return out.Commit() ? 0 : MSG_WRITE_ERROR;
}
