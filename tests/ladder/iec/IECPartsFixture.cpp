/*
 * Gives each test a fresh temporary program folder and an empty global part list, and takes both
 * away again afterwards. The remaining helpers write files into that folder, build the operator
 * list, and turn recorded boxes and listed parts into plain string vectors.
 */
#include "IECPartsFixture.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvPathMacros.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

void IECPartsTest::SetUp() {
    std::string pattern = (fs::temp_directory_path() / "korvel-ladder-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern then holds the real folder name.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ + "/System");
    const std::string program = dir_ + "/korvel";
    // The path is captured by value because the function is called after SetUp has returned.
    SetPathMacrosProgramFile([program] { return program; });
    FreeIECGraphicParts(true);
    layer_.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    // The reader's boxes come from the message tables.
    std::string abbreviation;
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
}

void IECPartsTest::TearDown() {
    FreeIECGraphicParts(true);
    SetPathMacrosProgramFile({});
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing.
    fs::remove_all(dir_, ec);
}

void IECPartsTest::WriteText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string IECPartsTest::Header(const std::string& text, const std::string& name) {
    WriteText(Path(name), text);
    return Path(name);
}

void IECPartsTest::BuildOperatorsOnly() {
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_EQ(LoadIECGraphicParts(nullptr), 23);
}

std::vector<std::string> IECPartsTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const auto& box : layer_.Boxes()) {
        EXPECT_EQ(box.caption, "BIH scanner error");
        // Only the first line of the box text is kept, or the whole text if it has no line feed.
        texts.push_back(box.text.substr(0, box.text.find('\n')));
    }
    return texts;
}

std::vector<std::string> IECPartsTest::Names(int from) const {
    std::vector<std::string> names;
    const KvIECGraphicPartCollection* list = TheIECGraphicParts();
    // Without a list the result is simply empty.
    for (int i = from; list && i < list->GetCount(); ++i)
        names.push_back((*list)[i]->Name);
    return names;
}
