// Library files (".klb") as the compiler, the editors and the project model read them: the trailer,
// the text body with its dependency and used-function lines, the code part and its masked line
// records, and the collection's archive image.
#include "FuzzSupport.h"

#include "kvutils/KvArchive.h"
#include "compiler/KvTarnLibrary.h"

#include <cstring>
#include <memory>
#include <string>

namespace {

std::string FdPath(int fd) {
    return "/proc/self/fd/" + std::to_string(fd);
}

void ReadCode(KvTarnLibrary& library) {
    bool ok = false;
    std::unique_ptr<char[]> code(library.ReadCodePart(ok));
    KORVEL_FUZZ_CHECK(code != nullptr);
    if (!code)
        return;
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
        // Every record moves the cursor on and stays within the code part.
        KORVEL_FUZZ_CHECK(library.m_nCodeCursor > before && library.m_nCodeCursor <= std::int32_t(length));
        before = library.m_nCodeCursor;
    }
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
    if (text) {
        int length = static_cast<int>(library.m_nBodyLength);
        const int before = length;
        RemoveLibraryLines(text.get(), length, "\r\n{USES=");
        KORVEL_FUZZ_CHECK(length >= 0 && length <= before && text[length] == 0);
    }
    ReadCode(library);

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
    }
    return 0;
}
