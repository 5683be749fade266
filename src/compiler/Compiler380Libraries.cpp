// The compiler's side of libraries: "#USELIB", the common library header of "#ENDLIBS", the code
// parts read as further source after the main source of an IEC project, and the library calls
// linked into the POU call tree.
#include "Compiler380.h"

#include "CompilerMessages.h"
#include "kvutils/KvMsgTable.h"
#include "KvPouNodeCollection.h"
#include "KvTarnLibrary.h"

#include <filesystem>

namespace {

// Gathers the libraries named by "#USELIB", writes their common header in the first pass and reads
// it like an included file, then offers the code part of one library after another as further
// source. The sections share m_nLibrarySection: -1 before the first, the library's index while it
// is read, -2 when none are left. OpenNextLibrarySection moves that state on,
// LoadLibrarySectionText supplies a section's text, and for a masked library
// ReadCryptedLibraryLine hands out the lines instead.
enum {
    kMsgErrorReadingFile = 2075,
    kMsgTooManyIncludes = 2062,
    kMsgLibraryCrc = 2214,
    kMsgCannotOpenLibrary = 2217,
    kMsgCannotCreateHeader = 2218,
    kMsgIsCrypted = 2161,
};

} // namespace

void Compiler380::LibraryCollectionDeleter::operator()(KvTarnLibraryCollection* libraries) const {
    delete libraries;
}

KvTarnLibraryCollection& Compiler380::GetLibraries() {
    if (!m_Libraries.m_pLibraries)
        m_Libraries.m_pLibraries.reset(new KvTarnLibraryCollection);
    return *m_Libraries.m_pLibraries;
}

void Compiler380::ResetLibraries() {
    // The repeated pass keeps the libraries of the first one: its "#USELIB" adds nothing.
    if (m_Libraries.m_pLibraries && !IsRepeatedPass())
        m_Libraries.m_pLibraries->Clear();
    // With -1 here OpenNextLibrarySection starts again at library 0; a leftover -2 would make it
    // refuse all sections.
    m_nLibrarySection = -1;
    m_nFirstLibraryFile = -1;
    m_bCryptedSection = false;
    m_Libraries.m_LibraryCode.clear();
}

int Compiler380::DirectiveUseLib(const char* cursor) {
    if (IsRepeatedPass() || !AllowUseLib())
        return 0;
    KvTarnLibraryCollection& libraries = GetLibraries();
    const char* macros = GetPathMacroText();
    libraries.SetPathMacroText(macros ? macros : "");
    const int r = libraries.AddLibrary(cursor, -1);
    // AddLibrary reports failure as a negated message number, so -2217 becomes 2217; zero and
    // positive results count as success.
    return r < 0 ? -r : 0;
}

int Compiler380::IncludeCommonLibraryHeader() {
    if (!m_Libraries.m_pLibraries || m_Libraries.m_pLibraries->GetCount() == 0)
        return 0;
    const std::string path = GetOutputPath(".klh");
    if (!IsRepeatedPass()) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
        const int rc = m_Libraries.m_pLibraries->WriteLibraryTexts(path.c_str());
        // Codes from kSystemErrorBase up are not message numbers and are replaced by one; smaller
        // codes are passed on unchanged.
        if (rc)
            return rc >= KvTarnLibraryCollection::kSystemErrorBase ? kMsgCannotCreateHeader : rc;
    }
    if (m_pListing && !m_bCryptedSection) {
        std::fprintf(m_pListing, "%6d  ;* common library header file\n", m_nCurLine);
        m_bLineListed = true;
    }
    // The level is pushed before the file is opened, so a failed open has to pop it again.
    if (PushSourceFile(true) < 0)
        return kMsgTooManyIncludes;
    m_bCurrentLib = false;
    if (!OpenSourceFile(path.c_str()))
        PopSourceFile(true); // reported; reading goes on after "#ENDLIBS"
    return 0;
}

int Compiler380::LinkLibraryCalls() {
    if (!m_Libraries.m_pLibraries)
        return 0;
    KvPouNodeCollection& tree = PouCallTree();
    // The count is read afresh in each round because LinkUsedFunctions gets the tree itself; nodes
    // it appends are then visited too.
    for (int i = 0; i < tree.GetCount(); ++i) {
        const KvPouNodeObject* node = tree.At(i);
        if (!node)
            continue;
        if (int rc = m_Libraries.m_pLibraries->LinkUsedFunctions(node->GetFullName().c_str(), tree))
            return rc;
    }
    return 0;
}

// False means that no library section is active. True means the request was dealt with here, even
// if the reader got no text.
bool Compiler380::LoadLibrarySectionText(const std::string& path, InputBuffer& reader) {
    if (m_nLibrarySection < 0 || !m_Libraries.m_pLibraries)
        return false;
    const int index = m_Libraries.m_pLibraries->IndexOfLibrary(path.c_str());
    if (index < 0 || m_IncludeStack.size() != 1) {
        // a library section reads nothing but its own library's code; the section's state stays
        reader.SetText({});
        return true;
    }
    m_bCryptedSection = false;
    m_Libraries.m_LibraryCode.clear();
    KvTarnLibrary& library = m_Libraries.m_pLibraries->At(index);
    bool ok = false;
    std::unique_ptr<char[]> code(library.ReadCodePart(ok));
    if (!code || !ok) {
        // A buffer without ok points to a failed check of the code, no buffer at all to a library
        // that could not be read.
        ReportMessageId(code ? kMsgLibraryCrc : kMsgCannotOpenLibrary);
        return true; // no text
    }
    const std::size_t length = library.GetCodeLength();
    if (library.IsMasked()) {
        // One byte beyond the code length is copied too, so the buffer from ReadCodePart must hold
        // length + 1 bytes.
        m_Libraries.m_LibraryCode.assign(code.get(), code.get() + length + 1);
        m_bCryptedSection = true;
        reader.SetText({}); // the lines come from the records
    } else {
        reader.SetText(std::vector<char>(code.get(), code.get() + length));
    }
    return true;
}

// Returns 1 with a line in the buffer, 0 when the current level is not masked library text, and -1
// once at the end, where the masked state is dropped.
int Compiler380::ReadCryptedLibraryLine(char* buffer, int size) {
    // Only the library's own level is masked; a macro expansion in it has its own level.
    if (!m_bCryptedSection || m_nLibrarySection < 0 || !m_Libraries.m_pLibraries ||
        m_IncludeStack.size() != 1)
        return 0;
    KvTarnLibrary& library = m_Libraries.m_pLibraries->At(m_nLibrarySection);
    if (library.ReadCodeLine(m_Libraries.m_LibraryCode.data(), buffer, size) >= 0)
        return 1;
    if (library.IsCodeDamaged())
        ReportMessageId(kMsgErrorReadingFile);
    buffer[0] = 0;
    m_bCryptedSection = false;
    m_Libraries.m_LibraryCode.clear();
    return -1;
}

bool Compiler380::OpenNextLibrarySection() {
    if (!m_bIecProject || m_nLibrarySection == -2)
        return false;
    const int count = m_Libraries.m_pLibraries ? m_Libraries.m_pLibraries->GetCount() : 0;
    for (int next = m_nLibrarySection + 1; next < count; ++next) {
        m_nLibrarySection = next;
        KvTarnLibrary& library = m_Libraries.m_pLibraries->At(next);
        // A trailer state of -1 triggers the read here, ahead of the IsMasked question for the
        // listing.
        if (library.m_nTrailerState == -1)
            library.ReadTrailer();
        if (m_pListing) {
            std::fprintf(m_pListing, ";* Library: %s", library.m_szPath);
            if (library.IsMasked())
                std::fprintf(m_pListing, " %s", GetMsgStr(kMsgIsCrypted).c_str());
            std::fputc('\n', m_pListing);
        }
        // Library text is served at include depth 1, so older levels are closed before the new one
        // is pushed.
        CloseAllSources();
        PushSourceFile(false);
        m_bCurrentLib = false;
        if (OpenSourceFile(library.m_szPath, true)) { // a library that cannot be read was reported
            if (m_nFirstLibraryFile < 0)
                m_nFirstLibraryFile = m_nCurFile;
            return true;
        }
        PopSourceFile(false);
    }
    // The -2 stays until ResetLibraries, so further calls return false at once.
    m_nLibrarySection = -2;
    m_bCryptedSection = false;
    m_Libraries.m_LibraryCode.clear();
    return false;
}
