/*
 * Builds and removes the surroundings that the project tests share, and supplies their file and
 * text helpers. The message table, the current folder, the system library folder and the current
 * project are process-wide, so SetUp puts them into a known state and TearDown clears or restores
 * them for the next test. The window layer records messages and boxes during a test, and two
 * helpers turn these records into values to compare. The remaining functions build the expected
 * text of a main file line by line.
 */
#include "ProjectTestSupport.h"

#include "projects/KvLibraries.h"
#include "projects/KvMainFileDirectives.h"
#include "projects/IKvMainFileEditors.h"
#include "kvutils/KvMsgTable.h"
#include "projects/KvProgramIdentification.h"
#include "projects/KvProject.h"
#include "projects/PlcProjectFile.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

void ProjectTest::SetUp() {
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    std::string pattern = (fs::temp_directory_path() / "korvel-prj-XXXXXX").string();
    // mkdtemp writes the unique name over the X characters in the buffer itself, so the folder
    // name can be taken from pattern only after this call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    libDir_ = dir_ + "/Lib";
    fs::create_directory(libDir_);
    // Must be read before the next line changes the current folder, as TearDown returns to it.
    savedCwd_ = fs::current_path().string();
    fs::current_path(dir_);
    KvLibraries::SetSystemLibDir(libDir_);
    observer_ = layer_.AddForm("observer");
    compiler_ = std::make_unique<NullCompiler>();
    GetCurrentProject().Clear(true);
    GetProgramIdentification().Reset();
    // Section owners registered by an earlier test would otherwise stay registered in this one.
    ResetProjectFileOwners();
    SetMainFileEditors(nullptr);
}

void ProjectTest::TearDown() {
    GetCurrentProject().Clear(true);
    SetMainFileEditors(nullptr);
    compiler_.reset();
    KvLibraries::SetSystemLibDir("");
    // The temporary folder is left before it is deleted, as it is the current folder until here.
    fs::current_path(savedCwd_);
    std::error_code ec;
    // With the error code passed in, a failed deletion raises no exception and does not disturb
    // the test result.
    fs::remove_all(dir_, ec);
    FreeMessageTable();
}

void ProjectTest::WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // Binary mode keeps CR LF and lone LF as given. The unnamed stream closes at the end of the
    // statement, so the file is complete on return.
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty text, not an error.
std::string ProjectTest::ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool ProjectTest::Exists(const std::string& path) { return fs::exists(path); }

std::string ProjectTest::Fixture(const std::string& relative) {
    return ReadText(std::string(KORVEL_TEST_DATA_DIR) + "/projects/" + relative);
}

std::vector<std::string> ProjectTest::FilesIn(const std::string& folder) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file())
            names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting makes the result comparable with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

int ProjectTest::Received(UINT msg) const {
    int n = 0;
    for (const auto& d : layer_.Deliveries())
        n += d.msg == msg ? 1 : 0;
    return n;
}

std::vector<std::string> ProjectTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& b : layer_.Boxes())
        texts.push_back(b.text);
    return texts;
}

// The last line is terminated too, and an empty list gives an empty text.
std::string Crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& l : lines)
        text += l + "\r\n";
    return text;
}

std::vector<std::string> DefaultOptionLines() {
    return {"#useoption CPM = 6              ; CPM type: C",
            "#useoption RemZone = 0          ; the remanent zone length",
            "#useoption AlarmTime = 150      ; first alarm [milisec]",
            "#useoption MaxCycleTime = 250   ; maximum cycle [milisec]",
            "#useoption PLCstart = 1         ; cold start",
            "#useoption BlockOut = 0         ; external outputs blocking off",
            "#useoption EnableRun = 0        ; external program execution blocking is off",
            "#useoption ProtTable = 0        ; tables are not saved while PLC is restarting",
            "#useoption AutoSummerTime = 0   ; internal PLC clock does not switch to daylight saving  time"};
}

std::vector<std::string> NewProjectListing(const std::string& program, const std::string& source) {
    std::vector<std::string> lines = {"; Warning: This file is managed by Korvel development environment.",
                                      "; It is not recommended to change it manualy!",
                                      "",
                                      "#program " + program + " , V1.0",
                                      ";**************************************",
                                      ";<ActionName/>\t",
                                      ";<Programmer/>\t",
                                      ";<FirmName/>\t",
                                      ";<Copyright/>\t",
                                      ";**************************************",
                                      ";<History>",
                                      ";</History>",
                                      ";**************************************"};
    for (const std::string& option : DefaultOptionLines())
        lines.push_back(option);
    // Follows 13 heading lines and 9 option lines, so the listing has 25 lines and ends with the
    // source.
    lines.insert(lines.end(), {"", ";**************************************", "#usefile \"" + source + "\""});
    return lines;
}
