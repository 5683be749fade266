// Project sinks keep their own sections in the project file and the group options file: the files
// raise the save and open events last, with their writer and reader lent through the option streams.
#include "AppFixture.h"
#include "EventSinks.h"
#include "support/TempFolder.h"
#include "automation/KvConnectionPoints.h"
#include "automation/KvFireFunctions.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"

#include <fstream>
#include <iterator>

namespace {

// A plug-in's project sink: one number in a section of its own, in either file.
class SectionSink final : public platform::ComObject<ITarnProjectEvents> {
public:
    // Both arguments are borrowed, one as a raw pointer and one as a reference, so whoever makes
    // the sink must keep the streams and the log alive longer than the sink.
    SectionSink(ITarnOptionsStorageStreams* streams, std::vector<std::string>& log) : streams_(streams), log_(log) {}

    LONG value = 0;

    HRESULT OnGroupChanged(LPCSTR) override { return S_OK; }
    HRESULT OnOpenControler(LPCSTR fileName, ULONG in) override {
        log_.push_back(std::string("open ") + fileName);
        return Read(in, "plugproject");
    }
    HRESULT OnNewControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanRemoveControler(LPCSTR, VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnRemoveControler(LPCSTR) override { return S_OK; }
    HRESULT OnCanCloseControler(VARIANT_BOOL*) override { return S_OK; }
    HRESULT OnCloseControler() override { return S_OK; }
    HRESULT OnSaveControler(ULONG out) override { return Write(out, "plugproject"); }
    HRESULT OnFileListChanged() override { return S_OK; }
    HRESULT OnLoadProject(ULONG in) override { return Read(in, "pluggroup"); }
    HRESULT OnSaveProject(ULONG out) override { return Write(out, "pluggroup"); }
    HRESULT OnProjectOpened(tagEnumCpmType) override { return S_OK; }
    HRESULT OnProject_StartOfClosingProject() override { return S_OK; }
    HRESULT OnProject_EndOfClosingProject() override { return S_OK; }

private:
    // The order is section, item, value, close item, close section, and the first call that does
    // not answer S_OK ends the chain with E_FAIL. With value -17 the file gets [plugproject] and
    // value=-17 on lines of their own. The log entry comes first, so a failed write shows too.
    HRESULT Write(ULONG out, const char* section) {
        log_.push_back(std::string("write ") + section);
        if (streams_->CreateSection(out, section) != S_OK || streams_->CreateItem(out, "value") != S_OK ||
            streams_->WriteSigned(out, value) != S_OK || streams_->CloseItem(out) != S_OK)
            return E_FAIL;
        return streams_->CloseSection(out);
    }
    // The attempt is logged even where the section is absent, so the log tells that the sink was
    // asked, not that it found anything.
    HRESULT Read(ULONG in, const char* section) {
        log_.push_back(std::string("read ") + section);
        if (streams_->OpenSection(in, section) != S_OK || streams_->OpenItem(in, "value") != S_OK)
            return S_OK; // a file without the section leaves the value
        return streams_->ReadSigned(in, &value);
    }

    ITarnOptionsStorageStreams* streams_;
    std::vector<std::string>& log_;
};

// Each test starts with an empty Line1.plc as the current project's file and one SectionSink in
// sink list 4. The sink hears of saves and opens only while the project file events are installed.
class ProjectFileEventsTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        streams = As<ITarnOptionsStorageStreams>();
        sink = platform::MakeComObject<SectionSink>(streams.Get(), log);
        // The cookie is the only way to take this sink off the list again, so it is kept for
        // TearDown.
        ASSERT_EQ(GetSinkListPoint(4)->Advise(sink->Identity(), &cookie), S_OK);
        InstallProjectFileEvents();
        plcFile = folder.file("Line1.plc");
        std::ofstream(plcFile, std::ios::binary) << "";
        ASSERT_TRUE(GetCurrentProject().SetPrjFile(plcFile.c_str(), false));
    }
    // The events and the sink's registration go first, so clearing the project can no longer reach
    // the sink through that list. The sink is released before the streams it points to.
    void TearDown() override {
        RemoveProjectFileEvents();
        GetSinkListPoint(4)->Unadvise(cookie);
        GetCurrentProject().Clear(true);
        ResetProjectFileOwners();
        sink.Reset();
        streams.Reset();
        AppTest::TearDown();
    }
    // Binary mode keeps the \r\n pairs, which the tests compare literally. A file that cannot be
    // opened gives an empty string.
    static std::string Text(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    TempFolder folder{"korvel-project-events"};
    std::string plcFile;
    std::vector<std::string> log;
    ULONG cookie = 0;
    platform::ComPtr<ITarnOptionsStorageStreams> streams;
    platform::ComPtr<SectionSink> sink;
};

TEST_F(ProjectFileEventsTest, ASinksSectionIsWrittenLastAndFoundAgainOnOpen) {
    sink->value = -17;
    ASSERT_TRUE(WritePlcFile(main.handle));
    const std::string written = Text(plcFile);
    // If the environment's section were missing, own would be npos, the largest size_t, and the
    // order check below would fail too.
    const std::size_t own = written.find("[pouenvironment]"), plug = written.find("[plugproject]\r\nvalue=-17\r\n");
    ASSERT_NE(plug, std::string::npos) << written;
    EXPECT_LT(own, plug) << "after the environment's own sections";

    // With the value zeroed, -17 can only come from the file, and the cleared log drops the entry
    // of the write before.
    sink->value = 0;
    log.clear();
    ASSERT_TRUE(ReadPlcFile(main.handle));
    EXPECT_EQ(sink->value, -17);
    EXPECT_EQ(log, (std::vector<std::string>{"open " + plcFile, "read plugproject"}));

    // The section comes back once: the sink wrote it again, nothing of the old file is appended.
    ASSERT_TRUE(WritePlcFile(main.handle));
    EXPECT_EQ(Text(plcFile), written);
}

TEST_F(ProjectFileEventsTest, TheGroupOptionsFileCarriesTheSinksGroupSection) {
    const std::string group = folder.file("Line1.kpr");
    std::filesystem::create_directory(folder.file("Line1"));
    sink->value = 4242;
    ASSERT_TRUE(WriteGroupOptionsFile(main.handle, group));
    // The text is read from the options file whose name is derived from the group's path, not from
    // the .kpr path itself.
    const std::string written = Text(GetGroupOptionsFileName(group));
    // After the header (the environment's own group sections come with their owners, the pages).
    EXPECT_LT(written.find("[/common]"), written.find("[pluggroup]"));
    EXPECT_NE(written.find("[pluggroup]\r\nvalue=4242\r\n[/pluggroup]"), std::string::npos) << written;

    sink->value = 0;
    ASSERT_TRUE(ReadGroupOptionsFile(main.handle, group));
    EXPECT_EQ(sink->value, 4242);
}

// The sink stays registered in its list here; removing the events alone silences it. TearDown
// removes them a second time, so RemoveProjectFileEvents must bear a repeated call.
TEST_F(ProjectFileEventsTest, WithoutTheEventsInstalledNoSinkIsAsked) {
    RemoveProjectFileEvents();
    ASSERT_TRUE(WritePlcFile(main.handle));
    ASSERT_TRUE(ReadPlcFile(main.handle));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Text(plcFile).find("[plugproject]"), std::string::npos);
}

} // namespace
