// The shared editor options: the user's registry key, the project file's text-editor section and the
// file categories.
#include "editor/KvTextEditorOptions.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using O = KvTextEditorOptions;

// Checks the shared editor options against their two stores, the user's registry key and the
// project file's section. The options are static members, so each test starts and ends with
// ResetToDefaults and an emptied registry key. Registry tests put raw values in through the open
// key and then load, or save and look at the raw values; project tests go through Write and Read
// inside a section the caller has opened. The two stores differ in how they treat missing keys and
// system colours.
class EditorOptions : public ::testing::Test {
protected:
    void SetUp() override {
        O::ResetToDefaults();
        platform::Registry registry;
        // Deleted before it is opened, so values left by an earlier run cannot leak in; the open
        // that follows has to create the key anew.
        registry.DeleteKey(O::RegistryKey);
        ASSERT_TRUE(key.OpenKey(O::RegistryKey, true));
    }
    void TearDown() override {
        key.CloseKey();
        platform::Registry().DeleteKey(O::RegistryKey);
        O::ResetToDefaults();
    }
    static std::array<int, 5> TabSizes() {
        // The order ST, IL, GRAPH, ASM, OTHER is the one the expected arrays follow.
        return {O::GlobalTabSizeST, O::GlobalTabSizeIL, O::GlobalTabSizeGRAPH, O::GlobalTabSizeASM,
                O::GlobalTabSizeOTHER};
    }
    // The options read from a project-file section of these lines.
    static void ReadSection(const std::string& lines) {
        const std::string text = "[txtextsyneditor]\r\n" + lines + "[/txtextsyneditor]\r\n";
        SectionFileTokenizer in;
        ASSERT_TRUE(in.OpenText(text.data(), text.size()));
        in.GetTokenizer()->LowerCaseMode(true);
        // Read takes the keys of a section that is already open; finding it is the caller's part.
        ASSERT_TRUE(in.OpenSection("txtextsyneditor"));
        O::Read(in);
    }
    platform::Registry key;
};

TEST_F(EditorOptions, OlderTabSizeKeyStandsInForEveryMissingCategoryKey) {
    key.WriteInteger("GTabSize", 3);
    O::LoadGlobalOptions();
    EXPECT_EQ(TabSizes(), (std::array<int, 5>{3, 3, 3, 3, 3}));
    // A category's own key wins over the older one: only the fourth place, ASM, changes to 6.
    key.WriteInteger("GTabSizeASM", 6);
    O::LoadGlobalOptions();
    EXPECT_EQ(TabSizes(), (std::array<int, 5>{3, 3, 3, 6, 3}));
}

TEST_F(EditorOptions, RegistryColourWithATopByteIsNoColourHere) {
    // The top byte is 0x80, so the loader skips the value and the default stays. The second
    // colour, 0x00000080, has a zero top byte and is taken.
    key.WriteInteger("GTextColor", static_cast<int>(0x80000008u));
    key.WriteInteger("GTextBackg", 0x00000080);
    O::LoadGlobalOptions();
    EXPECT_EQ(O::GlobalTextColor, clWindowText) << "kept";
    EXPECT_EQ(O::GlobalTextBackg, 0x80);
}

TEST_F(EditorOptions, ValueOfTheWrongTypeStopsThePassKeepingWhatWasRead) {
    key.WriteInteger("GModif", 1);
    // A string where the loader expects a number ends the pass. The outcome therefore depends on
    // the order in which it reads the keys: GModif comes before this one, GAutoIndent and
    // GTabSizeOTHER after it.
    key.WriteString("GMakeBackup", "yes");
    key.WriteInteger("GAutoIndent", 0);
    key.WriteInteger("GTabSizeOTHER", 2);
    O::LoadGlobalOptions();
    EXPECT_TRUE(O::GlobalModif) << "read before the string";
    EXPECT_TRUE(O::GlobalMakeBackup);
    EXPECT_TRUE(O::GlobalAutoIndent) << "after it: not read";
    EXPECT_EQ(O::GlobalTabSizeOTHER, 4);
}

TEST_F(EditorOptions, MissingKeyLeavesTheBuiltInValues) {
    key.CloseKey();
    platform::Registry().DeleteKey(O::RegistryKey);
    // Set by hand, so the check shows that a load without the key neither reads nor resets
    // anything.
    O::GlobalTabSizeIL = 5;
    O::LoadGlobalOptions();
    EXPECT_EQ(O::GlobalTabSizeIL, 5);
}

TEST_F(EditorOptions, SavedSystemColoursAreTheColoursTheyStoodForAndLoadBack) {
    O::GlobalFontNameST = "Mixed Case Mono";
    O::GlobalTabSizeGRAPH = 7;
    O::GlobalShowGutter = false;
    // The callback turns system colours into plain ones: clWindow gives 0x00F0F0F0, another system
    // colour 0x00101010. Both have a zero top byte, which loading requires. The plain clMaroon is
    // stored unchanged.
    O::SaveGlobalOptions([](TColor c) { return c == clWindow ? 0x00F0F0F0 : 0x00101010; });
    EXPECT_EQ(key.ReadInteger("GTextBackg"), 0x00F0F0F0);
    EXPECT_EQ(key.ReadInteger("GTextColor"), 0x00101010);
    EXPECT_EQ(key.ReadInteger("GErrorlineBackg"), clMaroon);
    EXPECT_FALSE(key.ValueExists("GTabSize")) << "older keys are never written";
    O::ResetToDefaults();
    O::LoadGlobalOptions();
    EXPECT_EQ(O::GlobalTextBackg, 0x00F0F0F0);
    EXPECT_EQ(O::GlobalFontNameST, "Mixed Case Mono");
    EXPECT_EQ(O::GlobalTabSizeGRAPH, 7);
    EXPECT_FALSE(O::GlobalShowGutter);
}

TEST_F(EditorOptions, ProjectSectionRoundTripsInCaseWithSystemColoursAsTheyAre) {
    O::GlobalFontNameIL = "Lucida Sans Typewriter";
    O::DefaultExt = ".Kas";
    O::GlobalTabSizeST = 5;
    O::GlobalMakeBackup = false;
    O::GlobalCursorHighlightBackg = 0x123456;
    // The process id keeps test runs going on at the same time from sharing a file.
    const fs::path path = fs::temp_directory_path() / ("korvel-editor-options-" + std::to_string(::getpid()));
    {
        KvOFStream out(path.string());
        // Write puts out only the keys, so the caller has to frame them with the section's begin
        // and end.
        out.BeginSection("txtextsyneditor");
        O::Write(out);
        out.EndSection();
    }
    O::ResetToDefaults();
    {
        SectionFileTokenizer in(path.string());
        in.GetTokenizer()->LowerCaseMode(true);
        ASSERT_TRUE(in.OpenSection("txtextsyneditor"));
        O::Read(in);
    }
    fs::remove(path);
    EXPECT_EQ(O::GlobalFontNameIL, "Lucida Sans Typewriter");
    EXPECT_EQ(O::DefaultExt, ".Kas");
    EXPECT_EQ(O::GlobalTabSizeST, 5);
    EXPECT_FALSE(O::GlobalMakeBackup);
    EXPECT_EQ(O::GlobalCursorHighlightBackg, 0x123456);
    // No callback is involved here: the system colour itself is written and comes back as such,
    // not as the plain colour it stands for.
    EXPECT_EQ(O::GlobalTextColor, clWindowText);
}

TEST_F(EditorOptions, ProjectSectionMissingKeys) {
    O::GlobalLibRemoveExtensions = false;
    O::GlobalTabSizeIL = 5;
    // -2147483643 is 0x80000005 as a signed 32-bit number. The registry loader would refuse its
    // top byte; this reader accepts it as clWindow.
    ReadSection("GTabSizeST=6\r\nGModif=1\r\nGTextColor=-2147483643\r\n");
    EXPECT_TRUE(O::GlobalLibRemoveExtensions) << "missing: true";
    EXPECT_EQ(O::GlobalTabSizeIL, 5) << "neither its key nor the older one";
    EXPECT_EQ(O::GlobalTabSizeST, 6);
    EXPECT_TRUE(O::GlobalModif);
    EXPECT_EQ(O::GlobalTextColor, clWindow) << "colours taken without a test";
    // The older keys fill in for the missing category keys, so GTabSize=3 also replaces the 6 that
    // ST got from the first section.
    ReadSection("GTabSize=3\r\nGLibRemoveExtensions=0\r\nGFontName=\"Old Font\"\r\n");
    EXPECT_EQ(TabSizes(), (std::array<int, 5>{3, 3, 3, 3, 3}));
    EXPECT_FALSE(O::GlobalLibRemoveExtensions);
    EXPECT_EQ(O::GlobalFontNameASM, "Old Font");
}

TEST(EditorOptionCategories, FileTypesGiveTheirCategory) {
    // Type 25 belongs to the catch-all category 4 although 24 and 26 on either side give 0, so the
    // types cannot be treated as one range.
    const std::pair<int, int> cases[] = {{24, 0}, {26, 0}, {37, 0}, {33, 1}, {34, 2}, {35, 2}, {3, 3},
                                         {4, 3},  {23, 3}, {-1, 4}, {0, 4},  {25, 4}, {45, 4}};
    for (const auto& [type, category] : cases)
        EXPECT_EQ(O::GetFileCategory(type), category) << type;
}

} // namespace
