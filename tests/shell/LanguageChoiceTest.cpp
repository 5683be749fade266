// The language of the start-up: the stored "Language", the system's language when there is none (stored
// and told in a box), the message table loaded, and the end when there is no table at all.
#include "shell/KvLanguageChoice.h"

#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/Registry.h"
#include "support/ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace {

// The tests append four hexadecimal digits and a full stop, so 1033 is told as 0x0409.
const char* const kSucceeded = "Auto assign language code succeeded, language ID is 0x";
const char* const kFailed = "Auto assign language failed.";

// The fixture starts without a stored language and with LC_ALL and LC_MESSAGES unset, so that LANG
// alone decides what the system's language is. The layer records the boxes instead of asking a
// user.
class LanguageChoice : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Registry reg(HKEY_LOCAL_MACHINE);
        if (reg.OpenKey(kLanguageKey, false))
            reg.DeleteValue("Language");
    }
    // The loaded table and the finder are set through free functions and outlive the fixture
    // object. Without this reset the empty finder of NoTableAtAllEndsWithOne would still serve the
    // tests that run after it.
    void TearDown() override {
        FreeMessageTable();
        SetMsgResourceFinder({});
    }

    static void Store(int id) {
        platform::Registry reg(HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(reg.OpenKey(kLanguageKey, true));
        reg.WriteInteger("Language", id);
    }
    // A missing key and a missing value both give nullopt, which keeps "nothing stored" apart from
    // a stored 0.
    static std::optional<int> Stored() {
        platform::Registry reg(HKEY_LOCAL_MACHINE, KEY_READ);
        if (!reg.OpenKeyReadOnly(kLanguageKey) || !reg.ValueExists("Language"))
            return std::nullopt;
        return reg.ReadInteger("Language");
    }
    // The language of the table now loaded, as the table names it.
    static std::string LoadedLanguage() { return GetMsgStr(MSG_LANGUAGE_ID); }

    platform::HeadlessWindowLayer layer;
    ScopedEnv all{"LC_ALL", nullptr};
    ScopedEnv messages{"LC_MESSAGES", nullptr};
};

// LC_ALL goes before LC_MESSAGES, and that before LANG. An empty variable counts as unset, so ""
// leaves the choice to de_DE, but "C" is a choice of its own: it ends the search with 0 even
// though LANG says en_US. Country, encoding and case play no part, and a language not supported,
// such as French, gives 0.
TEST(SystemLanguage, TheLanguagePartOfTheFirstLocaleVariableSet) {
    const struct {
        const char* all;
        const char* messages;
        const char* lang;
        LANGID id;
    } cases[] = {
        {nullptr, nullptr, "en_US.UTF-8", LANG_ID_ENGLISH}, {nullptr, nullptr, "cs_CZ.UTF-8", LANG_ID_CZECH},
        {nullptr, nullptr, "de", LANG_ID_GERMAN},           {nullptr, nullptr, "pl_PL@euro", LANG_ID_POLISH},
        {nullptr, nullptr, "RU_RU", LANG_ID_RUSSIAN},       {nullptr, nullptr, "C", 0},
        {nullptr, nullptr, "POSIX", 0},                     {nullptr, nullptr, "C.UTF-8", 0},
        {nullptr, nullptr, "fr_FR.UTF-8", 0},               {nullptr, nullptr, nullptr, 0},
        {"cs_CZ.UTF-8", "de_DE", "en_US", LANG_ID_CZECH},   {"", "de_DE", "en_US", LANG_ID_GERMAN},
        {nullptr, "C", "en_US", 0},
    };
    for (const auto& c : cases) {
        // All three are set in every round, nullptr meaning unset, since a variable inherited from
        // the machine running the test could outrank LANG.
        ScopedEnv all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages), lang("LANG", c.lang);
        EXPECT_EQ(GetSystemDefaultLanguageId(), c.id) << (c.lang ? c.lang : "(no LANG)");
    }
}

TEST_F(LanguageChoice, WithoutLanguageTheSystemsIsStoredAndTold) {
    const struct {
        const char* lang;
        std::string text;
        std::optional<int> stored;
        const char* loaded;
    } cases[] = {
        {"en_US.UTF-8", std::string(kSucceeded) + "0409.", 1033, "0x0409"},
        {"cs_CZ.UTF-8", std::string(kSucceeded) + "0405.", 1029, "0x0405"},
        // A locale without a language: English, kept, so that its help is found.
        {"C", std::string(kSucceeded) + "0409.", 1033, "0x0409"},
        {"POSIX", std::string(kSucceeded) + "0409.", 1033, "0x0409"},
    };
    for (const auto& c : cases) {
        // The round before has stored its language. Unless it is deleted again, the next round
        // would find 1033 and show no box.
        SetUp();
        layer.ClearBoxes();
        ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(SelectStartLanguage(), KvStartAnswer::GoOn());
        ASSERT_EQ(layer.Boxes().size(), 1u) << c.lang;
        const platform::MessageBoxRecord box = layer.Boxes()[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, "Korvel");
        EXPECT_EQ(box.Icon(), MB_ICONWARNING);
        EXPECT_TRUE(box.type & MB_SETFOREGROUND);
        // The value is stored as a number and told in hexadecimal: 1029 is 4 * 256 + 5, hence
        // 0x0405.
        EXPECT_EQ(Stored(), c.stored) << c.lang;
        EXPECT_EQ(LoadedLanguage(), c.loaded) << c.lang;
    }
    // Stored now: the next start asks nothing.
    layer.ClearBoxes();
    // LANG and the stored value disagree on purpose: 0x0409 can only come from the stored 1033.
    ScopedEnv lang("LANG", "cs_CZ.UTF-8");
    Store(1033);
    EXPECT_EQ(SelectStartLanguage(), KvStartAnswer::GoOn());
    EXPECT_TRUE(layer.Boxes().empty());
    EXPECT_EQ(LoadedLanguage(), "0x0409");
}

// 1031 is 0x0407, German. The abbreviation stays DEU while the loaded table is the English one, so
// a caller must not take the abbreviation for the language of the texts. No box tells of the
// replacement.
TEST_F(LanguageChoice, ALanguageWithoutTableLoadsEnglishAndHandsBackItsOwnName) {
    Store(1031);
    std::string abbreviation;
    EXPECT_TRUE(SelectLanguage(abbreviation));
    EXPECT_EQ(abbreviation, "DEU");
    EXPECT_EQ(LoadedLanguage(), "0x0409");
    EXPECT_TRUE(layer.Boxes().empty());
}

TEST_F(LanguageChoice, NoTableAtAllEndsWithOne) {
    Store(1031);
    // An empty span for every name makes the English fallback fail too. The box still names the
    // language first wanted, DEU.
    SetMsgResourceFinder([](std::string_view) { return std::span<const std::uint8_t>(); });
    EXPECT_EQ(SelectStartLanguage(), KvStartAnswer::End(1));
    ASSERT_EQ(layer.Boxes().size(), 1u);
    const platform::MessageBoxRecord box = layer.Boxes()[0];
    EXPECT_EQ(box.text, "Missing language 'DEU' in resource file.");
    EXPECT_EQ(box.caption, "Cannot continue Korvel");
    EXPECT_EQ(box.Icon(), MB_ICONERROR);
    EXPECT_EQ(box.Modality(), MB_TASKMODAL);
    EXPECT_EQ(GetMessageTable(), nullptr);
}

TEST_F(LanguageChoice, ARegistryThatCannotBeWrittenTakesTheSystemsLanguage) {
    // A plain file where the registry's directory should be means that nothing can be stored below
    // it. The test run must have set KORVEL_REGISTRY_DIR already, because a std::string cannot be
    // made from the null that getenv would return.
    const std::string file = std::string(std::getenv("KORVEL_REGISTRY_DIR")) + "/plain-file";
    std::ofstream(file) << "x";
    ScopedEnv registry("KORVEL_REGISTRY_DIR", file.c_str());
    ScopedEnv lang("LANG", "cs_CZ.UTF-8");
    EXPECT_EQ(SelectStartLanguage(), KvStartAnswer::GoOn());
    ASSERT_EQ(layer.Boxes().size(), 1u);
    EXPECT_EQ(layer.Boxes()[0].text, kFailed);
    // Only the storing fails: the Czech table of the system's language is loaded and the start
    // goes on.
    EXPECT_EQ(LoadedLanguage(), "0x0405");
}

} // namespace
