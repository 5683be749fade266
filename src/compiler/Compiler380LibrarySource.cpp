// The library source text of a library build: the lines of files included with 'LIB', echoed
// while they are read, which the library writer turns into the library's code part.
#include "Compiler380.h"

#include "platform/win/KvAtomicFile.h"

#include <cstdio>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

bool Compiler380::OpenLibrarySource() {
    m_nEchoDepth = 0;
    m_bEchoUnit = false;
    m_nEchoMarkerFile = -1;
    m_Libraries.m_bLibrarySourceFailed = false;
    if (!m_bBuildingLibrary || IsRepeatedPass())
        return true; // the repeated pass keeps the text of the first one
    const std::string path = GetOutputPath(".lib");
    std::error_code ec;
    fs::create_directories(fs::path(path).parent_path(), ec);
    m_Libraries.m_pLibrarySourceFile = std::make_unique<KvAtomicStream>(path);
    m_Libraries.m_pLibrarySource = m_Libraries.m_pLibrarySourceFile->Get();
    if (!m_Libraries.m_pLibrarySource)
        m_Libraries.m_pLibrarySourceFile.reset();
    return m_Libraries.m_pLibrarySource != nullptr;
}

int Compiler380::CloseLibrarySource() {
    if (!m_Libraries.m_pLibrarySource)
        return 0;
    m_Libraries.m_pLibrarySource = nullptr;
    const bool written = !m_Libraries.m_bLibrarySourceFailed && m_Libraries.m_pLibrarySourceFile->Commit();
    m_Libraries.m_pLibrarySourceFile.reset();
    return written ? 0 : 2067;
}

void Compiler380::AppendLibrarySource(const std::string& text) {
    std::FILE* out = m_Libraries.m_pLibrarySource;
    if (out && (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0))
        m_Libraries.m_bLibrarySourceFailed = true;
}

void Compiler380::EchoLibraryLine(const char* line, EchoForm form) {
    // A macro call is kept as written; the lines of its expansion are not the file's.
    std::FILE* out = m_Libraries.m_pLibrarySource;
    if (!out || !IsLibraryLine() || !line || m_nMacroDepth > 0)
        return;
    const char* name = CurrentFileName();
    bool marker = form == echoUnitStart || (form == echoDirective && !m_bEchoUnit);
    int rc = 0;
    if (marker) {
        if (m_nEchoMarkerFile != m_nCurFile) {
            rc |= std::fprintf(out, "#srcfile '%s'\r\n", name ? name : "") < 0;
            m_nEchoMarkerFile = m_nCurFile;
        }
        rc |= std::fprintf(out, "#srcline %d\r\n", m_nCurLine) < 0;
    }
    rc |= std::fprintf(out, form == echoContinuation ? "  %s\r\n" : "%s\r\n", line) < 0;
    // The source hook appends translated text to the same file between our lines.
    rc |= std::fflush(out) != 0;
    if (rc)
        m_Libraries.m_bLibrarySourceFailed = true;
}
