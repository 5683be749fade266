/*
 * Checks the list of path macros that is built from the program file, the documents folder and the
 * user's projects folder, and the expansion of paths with that list. The fixture replaces the
 * three sources with callbacks that read its own fields, so results do not depend on the machine.
 * One test at the end runs without the fixture and sees the real program's folder.
 */
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvPaths.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PathMacros : public testing::Test {
protected:
    void SetUp() override {
        // The callback reads the field when it is called, so a test may change program_ or
        // documents_ after the setup and the next list follows.
        SetPathMacrosProgramFile([this] { return program_; });
        SetPathMacrosDocumentsDir([this] { return documents_; });
        SetUserProjectsDirSource([this](HWND control) {
            control_ = control;
            return std::string("/home/u/KorvelProjects");
        });
    }
    void TearDown() override {
        // The callbacks capture this fixture, so they must be gone before it is destroyed; an
        // empty one brings back the default.
        SetPathMacrosProgramFile({});
        SetPathMacrosDocumentsDir({});
        SetUserProjectsDirSource({});
    }

    std::string program_ = "/Tools/korvel";
    std::string documents_ = "/home/u/Documents";
    HWND control_ = 0;
};

TEST_F(PathMacros, TheFullList) {
    EXPECT_EQ(GetPathMacros(12, false),
              "$(KORVEL)=/Tools;$(LIB)=/Tools/Lib;$(SYSTEM)=/Tools/System;$(DOCUMENTS)=/home/u/Documents;"
              "$(PROJECTS)=/home/u/KorvelProjects;$(SYSGEN)=Sysgen;$(LOCALLIB)=LocalLib");
    EXPECT_EQ(control_, 12u);
}

TEST_F(PathMacros, ProgramMacrosOnlyEndAfterTheDocumentsOrTheSystemFolder) {
    EXPECT_EQ(GetPathMacros(0, true),
              "$(KORVEL)=/Tools;$(LIB)=/Tools/Lib;$(SYSTEM)=/Tools/System;$(DOCUMENTS)=/home/u/Documents");
    documents_.clear(); // the documents folder cannot be named
    std::string text;
    GetPathMacros(0, true, text);
    EXPECT_EQ(text, "$(KORVEL)=/Tools;$(LIB)=/Tools/Lib;$(SYSTEM)=/Tools/System");
    EXPECT_EQ(ExpandPathMacros("$(DOCUMENTS)/x", text), "$(DOCUMENTS)/x");
}

TEST_F(PathMacros, AProgramInTheRootFolder) {
    program_ = "/korvel";
    // The folder of a program in the root is an empty string, which keeps "/Lib" from becoming
    // "//Lib". The 34 characters compared are 11 + 12 + 11, ending just after the slash of the
    // system folder.
    EXPECT_EQ(GetPathMacros(0, true).substr(0, 34), "$(KORVEL)=;$(LIB)=/Lib;$(SYSTEM)=/");
}

TEST_F(PathMacros, ExpandedPaths) {
    std::string system;
    GetSystemFolderPath(system);
    // This path ends in a slash, unlike the value of $(SYSTEM) in the list.
    EXPECT_EQ(system, "/Tools/System/");
    const std::string list = GetPathMacros(0, false);
    EXPECT_EQ(ExpandPathMacros("$(SYSGEN)\\", list), "Sysgen/");
    EXPECT_EQ(ExpandPathMacros("$(LIB)\\Std.klb", list), "/Tools/Lib/Std.klb");
    EXPECT_EQ(ExpandPathMacros("$(PROJECTS)/G/P.plc", list), "/home/u/KorvelProjects/G/P.plc");
}

TEST(PathMacrosDefault, TheRunningProgramsFolder) {
    std::string text = GetPathMacros(0, true);
    ASSERT_EQ(text.rfind("$(KORVEL)=/", 0), 0u);
    // The 10 skips "$(KORVEL)=", and subtracting it turns the position of the semicolon into the
    // length of the folder.
    std::string folder = text.substr(10, text.find(';') - 10);
    EXPECT_NE(folder.back(), '/');
    EXPECT_NE(text.find(";$(LIB)=" + folder + "/Lib;"), std::string::npos);
}

} // namespace
