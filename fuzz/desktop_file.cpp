// The desktop file read into a headless layout: whatever the bytes, nothing crashes, a refused file
// leaves the layout as it was, and what was read writes back and reads again alike; so does the layout
// after the user turns the left pane high or low and maximises or restores the central area.
#include "DesktopFuzz.h"
#include "FuzzSupport.h"

#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "projects/KvProjectFilesTree.h"

namespace {

// The project files window's keys: what is read writes back and reads again alike.
void ReadProjectFilesSection(const std::string& text, korvel_fuzz::ScratchFolder& folder) {
    SectionFileTokenizer in;
    if (!in.OpenText(text.data(), text.size()) || !in.OpenSection(KvProjectFilesDesktop::kSection))
        return;
    KvProjectFilesDesktop read;
    read.Read(in);
    const std::string path = folder.PathOf("prjfiles.dsk");
    {
        KvOFStream out(path.c_str());
        out.BeginSection(KvProjectFilesDesktop::kSection);
        read.Write(out);
        out.EndSection();
    }
    SectionFileTokenizer again;
    KORVEL_FUZZ_CHECK(again.Open(path.c_str()) && again.OpenSection(KvProjectFilesDesktop::kSection));
    KvProjectFilesDesktop second;
    second.Read(again);
    KORVEL_FUZZ_CHECK(second.FilesHeight == read.FilesHeight && second.RelatedNameWidth == read.RelatedNameWidth);
    KORVEL_FUZZ_CHECK(second.RelatedFiles.size() <= read.RelatedFiles.size());
}

// The desktop file the layout writes, in memory.
std::string Written(korvel_fuzz::MemFile& file, KvHeadlessDockLayout& desk) {
    file.Empty();
    KvOFStream out(("/proc/self/fd/" + std::to_string(file.Handle())).c_str());
    KvDesktopFile::WriteDesktop(out, desk, desk);
    KORVEL_FUZZ_CHECK(out.GetState() == 0);
    out.Close();
    return file.Contents();
}

} // namespace

KORVEL_FUZZ_TARGET {
    static korvel_fuzz::ScratchFolder folder{"korvel-fuzz-dsk"};
    platform::HeadlessWindowLayer windows;
    const std::string text(reinterpret_cast<const char*>(data), size);

    folder.Empty();
    ReadProjectFilesSection(text, folder);
    auto desk = korvel_fuzz::MakeDesk(true);
    const std::string before = desk->Describe();
    if (!KvDesktopFile::ReadDesktopText(text, *desk, *desk, 0)) {
        KORVEL_FUZZ_CHECK(desk->Describe() == before);
        return 0;
    }
    KORVEL_FUZZ_CHECK(windows.Boxes().empty());

    // Written and read into a fresh layout, then once more: the second reading gives what the first gave.
    folder.Empty();
    const std::string first = folder.PathOf("first.dsk");
    KORVEL_FUZZ_CHECK(KvDesktopFile::WriteDesktopFile(first, *desk, *desk));
    auto again = korvel_fuzz::MakeDesk(false);
    KORVEL_FUZZ_CHECK(KvDesktopFile::ReadDesktopFile(first, *again, *again, 0));
    const std::string second = folder.PathOf("second.dsk");
    KORVEL_FUZZ_CHECK(KvDesktopFile::WriteDesktopFile(second, *again, *again));
    auto third = korvel_fuzz::MakeDesk(false);
    KORVEL_FUZZ_CHECK(KvDesktopFile::ReadDesktopFile(second, *third, *third, 0));
    KORVEL_FUZZ_CHECK(third->Describe() == again->Describe());

    // The user's commands, each layout written (in memory: the file writer's syncs would slow every
    // input) and read twice.
    static korvel_fuzz::MemFile memory("korvel-fuzz-dsk");
    for (int command = 0; command < 2; ++command) {
        if (command == 0)
            third->SetPaneHigh(KvPane::Left, !third->GetPaneHigh(KvPane::Left));
        else
            third->SetMaximizedCentral(!third->GetMaximizedCentral());
        auto read = korvel_fuzz::MakeDesk(false);
        KORVEL_FUZZ_CHECK(KvDesktopFile::ReadDesktopText(Written(memory, *third), *read, *read, 0));
        auto reread = korvel_fuzz::MakeDesk(false);
        KORVEL_FUZZ_CHECK(KvDesktopFile::ReadDesktopText(Written(memory, *read), *reread, *reread, 0));
        KORVEL_FUZZ_CHECK(reread->Describe() == read->Describe());
        third = std::move(read);
    }
    return 0;
}
