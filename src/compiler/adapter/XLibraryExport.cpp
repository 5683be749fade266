// The library writer: the compiled project as a ".klb" file. It is replaced whole (KvAtomicFile), so
// a failed export never leaves a half-written library (and never spoils an existing one).
#include "XCompiler380.h"

#include "compiler/CompileResults.h"
#include "symbmngr/GenerateLibHeader.h"
#include "compiler/KvCompiledFiles.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "symbmngr/KvPouCallTree.h"
#include "compiler/KvPouNodeCollection.h"
#include "compiler/KvTarnLibrary.h"
#include "platform/win/KvAtomicFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

enum : int { MSG_CANNOT_CREATE_LIBRARY = 12400 };

constexpr const char* kCompilerVersion = "4.3.00";

// The call tree as the library header reads it: the nodes a node calls, by name.
class XPouCallTree : public KvPouCallTree {
public:
    // The tree is borrowed and may be null; it has to outlive this object.
    explicit XPouCallTree(const KvPouNodeCollection* tree) : m_pTree(tree) {}
    // False means no tree or an unknown name; a node that calls nothing gives true with an empty
    // list. Calls whose index leads to no node are left out.
    bool GetCalledNodes(const std::string& nodeName, std::vector<std::string>& calledNodes) const override {
        calledNodes.clear();
        const int index = m_pTree ? m_pTree->IndexOfPou(nodeName.c_str(), false) : -1;
        const KvPouNodeObject* node = index >= 0 ? m_pTree->At(index) : nullptr;
        if (!node)
            return false;
        for (int i = 0; i < node->GetCount(); ++i)
            if (const KvPouNodeObject* called = m_pTree->At(node->CallAt(i).calledIndex))
                calledNodes.push_back(called->GetFullName());
        return true;
    }

private:
    const KvPouNodeCollection* m_pTree;
};

// On failure errno carries the reason to ExportLibrary, which is why a path that is not a regular
// file sets EISDIR itself: no C library call has reported an error at that point. The text may
// hold part of the file when false is returned.
bool ReadWholeFile(const std::string& path, std::string& text) {
    text.clear();
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        errno = EISDIR;
        return false;
    }
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (!in)
        return false;
    char block[64000];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, in)) > 0;)
        text.append(block, n);
    const bool bad = std::ferror(in) != 0;
    std::fclose(in);
    return !bad;
}

} // namespace

// A node counts under the file of its body, or of its declaration when the body file is negative.
// Files numbered from m_nFirstLibraryFile on are libraries: with 5 there, a used node with body -1
// and declaration 7 adds file 7, while one with body 3 adds nothing. A file is listed once, in the
// order of its first appearance in the tree.
std::vector<std::string> XCompiler380::ListUsedLibraries() const {
    std::vector<std::string> names;
    const KvPouNodeCollection* tree = GetThePouCallTree();
    if (!tree || m_nFirstLibraryFile < 0)
        return names;
    std::vector<int> files;
    for (int i = 0; i < tree->GetCount(); ++i) {
        const KvPouNodeObject* node = tree->At(i);
        if (!node || !node->m_bUsed)
            continue;
        const int file = node->m_nBodyFile >= 0 ? node->m_nBodyFile : node->m_nDeclFile;
        if (file >= m_nFirstLibraryFile && std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    const KvCompiledFiles* compiled = GetTheCompiledFiles();
    for (int file : files)
        if (const char* name = compiled ? compiled->GetName(file) : nullptr)
            names.push_back(name);
    return names;
}

// The library is body, code and trailer, in this order. All three are built in memory first, and
// the target is opened only when no step has failed. Two kinds of error are kept apart: failure is
// a message id from the declarations, systemError an operating system code. The used list is
// filled even if the export fails later.
bool XCompiler380::ExportLibrary(const std::string& target, std::vector<XUsedLibrary>& used) {
    used.clear();
    IXProgramIdentification* id = m_Env.identification;
    IXProjectModel* project = m_Env.project;

    // 2: the header comment.
    std::string body;
    body += "(* Knihovna vyvojoveho systemu Korvel *)\r\n";
    body += "(* Jmeno souboru : " + target + " *)\r\n";
    body += "(* Knihovna : " + (id ? id->GetProgramName() : std::string()) + " " +
            std::to_string(id ? id->GetProgramVersion() : 0) + "." +
            std::to_string(id ? id->GetProgramSubVersion() : 0) + " *)\r\n";
    body += "(* Autor : " + (id ? id->GetFirmName() : std::string()) + " *)\r\n";
    // The Structured Text support library is not part of this system: its version is empty.
    body += "(* Verze prekladace ST :  *)\r\n";
    body += std::string("(* Verze prekladace tARN : ") + kCompilerVersion + " *)\r\n\r\n";

    // 3: dependencies.
    for (const std::string& path : ListUsedLibraries()) {
        // The defaults decide when there is no project: the library is then written as an active
        // line. Only a library that the project lists without its 'lib' flag is commented out.
        bool listed = false, withLibFlag = true;
        XUsedLibrary entry;
        entry.path = project ? project->GetProjectLibraryPath(path, listed, withLibFlag) : path;
        entry.suppressed = listed && !withLibFlag;
        body += (entry.suppressed ? "// " : "") + std::string("{LIB=\"") + entry.path + "\"}\r\n";
        used.push_back(entry);
    }
    body += "\r\n";

    // 4: the IEC declarations of the library's files.
    int failure = 0;
    std::vector<std::string> calls;
    const XPouCallTree callTree(GetThePouCallTree());
    if (project) {
        // The ranges are those that TranslateSource stored; a file with an empty range is skipped.
        // The calls gather over all files, so the USES lines follow once, after the last
        // declarations.
        for (int f = 0; f < project->GetFileCount() && failure == 0; ++f) {
            int first = 0, count = 0;
            project->GetSymbolRange(f, first, count);
            if (!project->IsLibraryFile(f) || count <= 0)
                continue;
            std::ostringstream declarations(std::ios::binary);
            failure = GenerateLibHeader(declarations, first, count, &calls, &callTree);
            body += declarations.str();
        }
    }
    DWORD systemError = 0;
    if (failure == 0) {
        body += "\r\n";
        for (const std::string& c : calls)
            body += "\r\n{USES=" + c + "}";
        body += "\r\n";
    }

    // 5-7: code part and trailer.
    std::string code;
    std::uint8_t key = 0;
    const std::string codePath = GetLibraryCodePath();
    std::error_code missing;
    // A missing code file is no error: the library then holds declarations only. The key stays 0
    // unless the code is masked here, and the trailer records it.
    if (failure == 0 && fs::exists(codePath, missing)) {
        // a code file that is there but cannot be read must not give a library without its code
        if (!ReadWholeFile(codePath, code))
            systemError = static_cast<DWORD>(errno ? errno : EIO);
        else if (!code.empty() && id && id->IsLibraryCrypted()) {
            key = kLibraryKey;
            const std::vector<std::uint8_t> records = EncodeMaskedCode(code, key);
            code.assign(records.begin(), records.end());
        }
    }
    // Must follow the masking and the last change to body, because the size and both sums describe
    // the bytes exactly as they are written below.
    const auto trailer =
        MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()), LibraryByteSum(body.data(), body.size()),
                           key, LibraryByteSum(code.data(), code.size()));

    if (failure == 0 && systemError == 0) {
        // A library is an ordinary file, not a private one.
        KvAtomicFile file(target, KvAtomicFile::ExactName);
        if (file.Open(0644) == -1) {
            AppMessageBoxId(MSG_CANNOT_CREATE_LIBRARY, MB_OK | MB_ICONERROR);
            return false;
        }
        if (file.Write(body) && file.Write(code) &&
            file.Write(trailer.data(), trailer.size()) && file.Commit())
            return true;
        systemError = static_cast<DWORD>(file.GetError());
    }
    // Shows one box per failure: the message id if there is one, else the system code, with EIO
    // when the file object gave none.
    if (failure != 0)
        AppMessageBoxId(failure, MB_OK | MB_ICONERROR);
    else
        ShowSystemError(systemError ? systemError : static_cast<DWORD>(EIO));
    return false;
}
