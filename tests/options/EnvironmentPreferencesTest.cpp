// The environment preferences and the POU inspector's: the registry reader's rules (a missing required
// value rewrites the set, the optional ones take their defaults, the pause follows last), the writer,
// and the project sections.
#include "kvutils/KvOFStream.h"
#include "kvutils/KvUserFolders.h"
#include "kvutils/SectionFileTokenizer.h"
#include "options/KvIdePreferences.h"
#include "options/KvPouInspectorPreferences.h"
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

using P = KvIdePreference;

// The main window's start values, and what was asked of it.
class FakeHost final : public IKvIdePreferenceHost {
public:
    // Every known preference gets an entry first, because GetPreference uses at(), which throws
    // for a missing key. The listed ones are then switched on.
    FakeHost() {
        for (const KvIdePreferenceDef& def : IdePreferenceDefs())
            values[def.preference] = false;
        for (P on : {P::AutoSaveOptions, P::AutoSaveDesktop, P::CompilingBeep, P::CompilingAutoReload,
                     P::CompilingSaveFilesBefore, P::CommunicationPause, P::CompilingDeleteFilesBefore,
                     P::AskIECManForInstanceFirst, P::RestoreInspectors, P::HideInspectorsOnHalt,
                     P::ShowInspectorsOnRun})
            values[on] = true;
    }
    bool GetPreference(P p) const override { return values.at(p); }
    // Setting the communication pause to the value it already has does nothing, so pauses records
    // real changes only. It starts on: reading 0 adds one false, reading 1 adds nothing.
    void SetPreference(P p, bool on) override {
        if (p == P::CommunicationPause) {
            if (values[p] == on)
                return;
            pauses.push_back(on);
        }
        values[p] = on;
    }
    std::map<P, bool> values;
    std::vector<bool> pauses;
};

std::string Key() { return IdePreferencesKey(); }

// Runs the preference readers and writers against the real registry key and against section text.
// Put prepares stored values, a load or read call moves them into FakeHost or the inspector
// values, and Stored or Written shows what was saved.
class Preferences : public ::testing::Test {
protected:
    // The whole product key is deleted so that each test starts without stored preferences. The
    // inspector values are reached through free functions and outlive a test, so they are reset
    // too.
    void SetUp() override {
        platform::Registry registry(HKEY_CURRENT_USER);
        registry.DeleteKey(kKvProductRegistryKey);
        SetPouInspectorValues({});
    }
    // Opening with true creates the key if needed. Values already there under other names stay.
    static void Put(std::initializer_list<std::pair<const char*, int>> values) {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(Key(), true));
        for (const auto& [name, value] : values)
            registry.WriteInteger(name, value);
    }
    // Opens the key for reading only, so looking does not create it; a missing key gives an empty
    // map.
    static std::map<std::string, int> Stored() {
        std::map<std::string, int> stored;
        platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
        if (registry.OpenKeyReadOnly(Key()))
            for (const std::string& name : registry.GetValueNames())
                stored[name] = registry.ReadInteger(name);
        return stored;
    }
    // Returns the exact bytes a writer produces. The stream is closed by the inner block before
    // the file is read, and binary mode keeps the line ends.
    static std::string Written(const std::function<void(KvOFStream&)>& write) {
        const std::string path = (std::filesystem::temp_directory_path() / "korvel-prefs-section.txt").string();
        {
            KvOFStream out(path);
            write(out);
        }
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        return text.str();
    }
};

// A missing key is different from an incomplete one: the host keeps its values and no key is
// created.
TEST_F(Preferences, WithoutTheKeyNothingIsReadOrWritten) {
    FakeHost host;
    const auto before = host.values;
    LoadIdePreferences(host);
    EXPECT_EQ(host.values, before);
    platform::Registry registry(HKEY_CURRENT_USER, KEY_READ);
    EXPECT_FALSE(registry.KeyExists(Key()));
}

// "hkshift" is optional, and the required values are missing. The load gives up before applying
// it, then writes the host's own values, so the stored 1 becomes 0.
TEST_F(Preferences, AKeyMissingARequiredValueIsWrittenWholeWithTheStartValues) {
    Put({{"hkshift", 1}});
    FakeHost host;
    LoadIdePreferences(host);
    EXPECT_FALSE(host.values[P::HotkeyShift]);
    EXPECT_TRUE(host.pauses.empty());
    const auto stored = Stored();
    EXPECT_EQ(stored.size(), 16u);
    EXPECT_EQ(stored.at("hkshift"), 0);
    EXPECT_EQ(stored.at("aopts"), 1);
    EXPECT_EQ(stored.at("aedfiles"), 0);
    EXPECT_EQ(stored.at("docomp"), 1);
    EXPECT_EQ(stored.at("disbaleundock"), 0);
    EXPECT_EQ(stored.at("askpouinst"), 1);
}

TEST_F(Preferences, ReadingStopsAtTheFirstMissingRequiredValueKeepingThoseRead) {
    Put({{"aopts", 0}, {"adsktp", 0}, {"compsnd", 0}});
    FakeHost host;
    LoadIdePreferences(host);
    EXPECT_FALSE(host.values[P::AutoSaveOptions]);
    EXPECT_FALSE(host.values[P::AutoSaveDesktop]);
    // "aedfiles" was missing: "compsnd" is not read and keeps its start value.
    EXPECT_TRUE(host.values[P::CompilingBeep]);
    // The rewrite takes the host's state after the partial read: the stored 0 of "compsnd" is
    // replaced by the start value 1, while "aopts" keeps the 0 that was read.
    EXPECT_EQ(Stored().at("compsnd"), 1);
    EXPECT_EQ(Stored().at("aopts"), 0);
}

// Nine values are enough for a complete read. The missing ones take fixed defaults instead of the
// host's state: undocking is disabled although the host started with it off. "docomp" 0 switches
// the pause off, which is the single recorded change.
TEST_F(Preferences, TheNineRequiredAloneGiveTheOptionalDefaultsAndThePauseFollows) {
    Put({{"aopts", 1}, {"adsktp", 1}, {"aedfiles", 1}, {"compsnd", 0}, {"autorld", 1}, {"savbco", 1},
         {"docomp", 0}, {"delbco", 0}, {"prefabsiec", 7}});
    FakeHost host;
    LoadIdePreferences(host);
    EXPECT_TRUE(host.values[P::AutoSaveEditorFiles]);
    EXPECT_FALSE(host.values[P::CompilingBeep]);
    EXPECT_TRUE(host.values[P::PrefereShowIECAbsOpForm]); // any non-zero value is on
    EXPECT_TRUE(host.values[P::AutoDisableUndock]);       // off at start, on when missing
    EXPECT_FALSE(host.values[P::HotkeyShift]);
    EXPECT_EQ(host.pauses, std::vector<bool>{false});
    EXPECT_EQ(Stored().size(), 9u); // a complete read writes nothing
}

// "adsktp" holds a string where a number is required, which ends the read just as a missing value
// does. "aopts" was read before it and stays 0, and the full set of 16 is written over the key.
TEST_F(Preferences, AValueOfAnotherKindFailsTheRead) {
    Put({{"aopts", 0}});
    {
        platform::Registry registry(HKEY_CURRENT_USER);
        ASSERT_TRUE(registry.OpenKey(Key(), false));
        registry.WriteString("adsktp", "1");
    }
    FakeHost host;
    LoadIdePreferences(host);
    EXPECT_FALSE(host.values[P::AutoSaveOptions]);
    EXPECT_EQ(Stored().size(), 16u);
}

// The section holds fewer keys than the registry; "askpouinst", for one, is not in it. The reading
// half shows two rules for a missing key: some preferences stay as they are, others are switched
// on.
TEST_F(Preferences, ProjectSectionWritesFourteenKeysAndReadsWithItsMissingRules) {
    FakeHost host;
    host.values[P::HotkeyShift] = true;
    const std::string text = Written([&](KvOFStream& out) { WriteIdePreferencesSection(out, host); });
    EXPECT_EQ(text, "[environment]\r\naopts=1\r\nadsktp=1\r\naedfiles=0\r\ncompsnd=1\r\nautorld=1\r\nsavbco=1\r\n"
                    "delbco=1\r\ndocomp=1\r\nprefabsiec=0\r\nhkshift=1\r\ndisbaleundock=0\r\nrestoreinspectors=1\r\n"
                    "hideinspectorsonhalt=1\r\nshowinspectorsonrun=1\r\n[/environment]\r\n\r\n");

    const std::string project = "[environment]\r\naopts=0\r\ndocomp=0\r\nrestoreinspectors=0\r\n[/environment]\r\n";
    FakeHost reader;
    // These three start as off, so that a value switched on by the reader can be told from one
    // left alone.
    reader.values[P::AutoDisableUndock] = false;
    reader.values[P::ShowInspectorsOnRun] = false;
    reader.values[P::CompilingBeep] = false;
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(project.data(), project.size()));
    ReadIdePreferencesSection(in, reader);
    EXPECT_FALSE(reader.values[P::AutoSaveOptions]);
    EXPECT_FALSE(reader.values[P::RestoreInspectors]);
    EXPECT_EQ(reader.pauses, std::vector<bool>{false});
    EXPECT_FALSE(reader.values[P::CompilingBeep]);      // missing: unchanged
    EXPECT_TRUE(reader.values[P::AutoDisableUndock]);   // missing: on
    EXPECT_TRUE(reader.values[P::ShowInspectorsOnRun]); // missing: on

    // Without the section nothing changes.
    const std::string other = "[pouenvironment]\r\ndockinspect=0\r\n[/pouenvironment]\r\n";
    FakeHost untouched;
    // Off is the opposite of the start value, so a default applied without a section would show.
    untouched.values[P::RestoreInspectors] = false;
    SectionFileTokenizer none;
    ASSERT_TRUE(none.OpenText(other.data(), other.size()));
    ReadIdePreferencesSection(none, untouched);
    EXPECT_FALSE(untouched.values[P::RestoreInspectors]);
}

// The four values are the mode and then the input, local and output flags. The section gives only
// visiblel=0: the mode falls from 2 to 1, the local flag goes off, and the other two keep their
// false.
TEST_F(Preferences, PouSectionMissingModeIsOneMissingFlagsStayNoSectionChangesNothing) {
    SetPouInspectorValues({2, false, true, false});
    const std::string withoutMode = "[pouenvironment]\r\nvisiblel=0\r\n[/pouenvironment]\r\n";
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(withoutMode.data(), withoutMode.size()));
    ReadPouInspectorSection(in);
    const KvPouInspectorValues read = GetPouInspectorValues();
    EXPECT_EQ(read.InspectorWindowMode, 1);
    EXPECT_FALSE(read.VisibleVarInput);
    EXPECT_FALSE(read.VisibleVarLocal);
    EXPECT_FALSE(read.VisibleVarOutput);

    // Mode 0 is chosen because the default for a missing mode is 1; if the absent section were
    // treated as an empty one, the mode would change.
    SetPouInspectorValues({0, true, true, true});
    const std::string other = "[environment]\r\naopts=1\r\n[/environment]\r\n";
    SectionFileTokenizer none;
    ASSERT_TRUE(none.OpenText(other.data(), other.size()));
    ReadPouInspectorSection(none);
    const KvPouInspectorValues kept = GetPouInspectorValues();
    EXPECT_EQ(kept.InspectorWindowMode, 0);
    EXPECT_TRUE(kept.VisibleVarLocal);

    EXPECT_EQ(Written([](KvOFStream& out) { WritePouInspectorSection(out); }),
              "[pouenvironment]\r\ndockinspect=0\r\nvisiblei=1\r\nvisiblel=1\r\nvisibleo=1\r\n[/pouenvironment]\r\n\r\n");
}

// The inspector values are stored under the same registry key as the other preferences, which is
// why Stored finds them.
TEST_F(Preferences, PouRegistryCopyIsWrittenWholeAndReadBackAtStart) {
    SetPouInspectorValues({2, false, true, false});
    WritePouInspectorPreferences();
    const auto stored = Stored();
    EXPECT_EQ(stored.at("dockinspect"), 2);
    EXPECT_EQ(stored.at("visiblei"), 0);
    EXPECT_EQ(stored.at("visiblel"), 1);
    EXPECT_EQ(stored.at("visibleo"), 0);
    // Back to the defaults, so that what is read next must come from the registry.
    SetPouInspectorValues({});
    ReadPouInspectorPreferences();
    const KvPouInspectorValues read = GetPouInspectorValues();
    EXPECT_EQ(read.InspectorWindowMode, 2);
    EXPECT_FALSE(read.VisibleVarInput);
    EXPECT_TRUE(read.VisibleVarLocal);
    // A mode the inspectors do not know is not taken.
    Put({{"dockinspect", 9}});
    ReadPouInspectorPreferences();
    EXPECT_EQ(GetPouInspectorValues().InspectorWindowMode, 2);
}

} // namespace
