// Library files (".klb") as the compiler, the editors and the project model read them: the trailer,
// the text body with its dependency and used-function lines, the code part and its masked line
// records, and the collection's archive image.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "compiler/KvTarnLibrary.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

// The lines of the code part, as the compiler reads them from its line buffer.
std::vector<std::string> ReadCode(KvTarnLibrary& library) {
    std::vector<std::string> lines;
    bool ok = false;
    std::unique_ptr<char[]> code(library.ReadCodePart(ok));
    KORVEL_FUZZ_CHECK(code != nullptr);
    if (!code)
        return lines;
    const std::uint32_t length = library.GetCodeLength();
    KORVEL_FUZZ_CHECK(code[length] == 0);
    char line[255];
    std::int32_t before = library.m_nCodeCursor;
    for (int guard = 0; guard < 100000; ++guard) {
        const int r = library.ReadCodeLine(code.get(), line, sizeof line);
        if (r < 0)
            break;
        const std::size_t n = std::strlen(line);
        KORVEL_FUZZ_CHECK(n < sizeof line && n <= static_cast<std::size_t>(r));
        lines.emplace_back(line, n);
        // Every record moves the cursor on and stays within the code part.
        KORVEL_FUZZ_CHECK(library.m_nCodeCursor > before && library.m_nCodeCursor <= std::int32_t(length));
        before = library.m_nCodeCursor;
    }
    return lines;
}

// The library the exporter writes with the given text body and code lines, read back as the compiler
// reads it: its code lines.
std::vector<std::string> Rewritten(const std::string& body, const std::vector<std::string>& lines, std::uint8_t key) {
    std::string codeText;
    for (const std::string& l : lines)
        codeText += l + "\r\n";
    const std::vector<std::uint8_t> code = EncodeMaskedCode(codeText, key);
    const auto trailer = MakeLibraryTrailer(static_cast<std::uint32_t>(body.size()),
                                            LibraryByteSum(body.data(), body.size()), key,
                                            LibraryByteSum(code.data(), code.size()));
    std::vector<std::uint8_t> image(body.begin(), body.end());
    image.insert(image.end(), code.begin(), code.end());
    image.insert(image.end(), trailer.begin(), trailer.end());
    static korvel_fuzz::MemFile file("korvel-fuzz-library-rewritten");
    file.Load(image.data(), image.size());
    KvTarnLibrary library(FdPath(file.Handle()).c_str());
    KORVEL_FUZZ_CHECK(library.ReadTrailer() && library.m_nKey == key);
    bool ok = false;
    std::unique_ptr<char[]> text(library.ReadText(ok));
    KORVEL_FUZZ_CHECK(text && ok && std::string(text.get(), library.m_nBodyLength) == body);
    return ReadCode(library);
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::MemFile file("korvel-fuzz-library");
    file.Load(data, size);
    const std::string path = FdPath(file.Handle());

    KvTarnLibrary library(path.c_str());
    if (!library.ReadTrailer()) {
        KORVEL_FUZZ_CHECK(library.m_nTrailerState == -2 && library.m_nBodyLength == 0);
        bool ok = true;
        KORVEL_FUZZ_CHECK(library.ReadText(ok) == nullptr && !ok);
        return 0;
    }
    KORVEL_FUZZ_CHECK(std::uint64_t(library.m_nBodyLength) + kLibraryTrailerSize <= size);
    KORVEL_FUZZ_CHECK(library.m_nTrailerState == static_cast<std::int32_t>(size));
    bool ok = false;
    std::unique_ptr<char[]> text(library.ReadText(ok));
    KORVEL_FUZZ_CHECK(text != nullptr);
    const std::string body = text ? std::string(text.get(), library.m_nBodyLength) : std::string();
    if (text) {
        int length = static_cast<int>(library.m_nBodyLength);
        const int before = length;
        RemoveLibraryLines(text.get(), length, "\r\n{USES=");
        KORVEL_FUZZ_CHECK(length >= 0 && length <= before && text[length] == 0);
    }
    const std::vector<std::string> lines = ReadCode(library);
    // Written again by the exporter's writer, the lines come back in the writer's form (no leading
    // blanks, markers for line numbers), and that form comes back as it is.
    if (library.m_nKey != 0 && text) {
        const std::vector<std::string> once = Rewritten(body, lines, library.m_nKey);
        KORVEL_FUZZ_CHECK(Rewritten(body, once, library.m_nKey) == once);
    }

    // The collection follows the dependency lines; a bare name is looked for in a folder that does not exist.
    KvTarnLibraryCollection libraries;
    libraries.SetPathMacroText("$(LIB)=/nonexistent-korvel-fuzz");
    const int index = libraries.AddLibraryPath(path.c_str(), -1);
    KORVEL_FUZZ_CHECK(index < libraries.GetCount());
    if (index >= 0) {
        KORVEL_FUZZ_CHECK(libraries.IndexOfLibrary(path.c_str()) == index);
        int calls = 0;
        libraries.LinkUsedFunctions(
            "FB_L0", [](const char*, bool) { return 0; }, [&calls](int, int) { return ++calls < 1000; });
        static korvel_fuzz::MemFile copy("korvel-fuzz-library-copy");
        {
            KvArchive out(copy.Empty(), KvArchive::store | KvArchive::dontClose);
            KORVEL_FUZZ_CHECK(libraries.Serialize(out) == 0 && !out.Failed());
        }
        ::lseek(copy.Handle(), 0, SEEK_SET);
        KvTarnLibraryCollection loaded;
        {
            KvArchive in(copy.Handle(), KvArchive::load | KvArchive::dontClose);
            KORVEL_FUZZ_CHECK(loaded.Serialize(in) == 0);
        }
        KORVEL_FUZZ_CHECK(loaded.GetCount() == libraries.GetCount());
        KORVEL_FUZZ_CHECK(loaded.UsedFunctions().GetCount() == libraries.UsedFunctions().GetCount());
        // The header the compiler includes: the texts without their dependency and used-function lines.
        static korvel_fuzz::ScratchFolder scratch("korvel-fuzz-library");
        const std::string header = scratch.dir + "/libs.h";
        std::remove(header.c_str());
        // (One library's text: across two, one's last line end and the next one's first line meet.)
        if (libraries.GetCount() == 1 && libraries.WriteLibraryTexts(header.c_str()) == 0) {
            const std::string written = scratch.Read("libs.h");
            KORVEL_FUZZ_CHECK(written.size() <= body.size());
            KORVEL_FUZZ_CHECK(written.find("\r\n{USES=") == std::string::npos);
        }
    }
    if (text) {
        std::string declarations = body;
        StripLibraryDeclMarkers(declarations);
        KORVEL_FUZZ_CHECK(declarations.size() <= body.size());
        KORVEL_FUZZ_CHECK(declarations.find("\r\n{USES=") == std::string::npos);
    }
    return 0;
}
