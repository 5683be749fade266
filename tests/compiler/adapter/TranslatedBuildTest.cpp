// Builds through the compile driver with a translated source: the generated file, where messages
// point, the symbol manager, and translators that fail.
#include "support/AdapterFixture.h"

#include "automation/CKorvel.h"
#include "automation/CompilerSinkObject.h"

#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/ProgSpaceClass.h"
#include "automation/KorvelTypeLib.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TaskMemory.h"
#include "compiler/adapter/TestTranslator.h"

#include <algorithm>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Compiles small projects whose main file includes a ".tst" source and checks the traces a build
// leaves. WriteMain puts the files in place, Compile runs the build and returns the number of
// errors, and then the tests look at the recorded messages, the generated file, the symbol manager
// and the program space. The name of the generated file depends on the list of compiled files, so
// it can be asked for only after a build. The fixture's translators, windows and editors stand for
// the environment, and tests change them before Compile to choose a path.
const char* const kProgram = "VAR A : ARRAY [1..2, 0..1] OF INT PUBLIC ; the array\n"
                             "VAR X : BOOL PUBLIC IN\n"
                             "PROGRAM MAIN\n"
                             "R2 := R1\n"
                             "END_PROGRAM\n";

// Line 5 of the source holds an instruction the assembler does not know.
const char* const kFaultyProgram = "VAR A : INT PUBLIC\n"
                                   "PROGRAM MAIN\n"
                                   "R2 := R1\n"
                                   "\n"
                                   "BOGUS R1\n"
                                   "END_PROGRAM\n";

} // namespace

class TranslatedBuildTest : public AdapterTest {
protected:
    // Writes the assembler main file and the source it includes, and lists both in the project. A
    // second call replaces them, so one test can build a bad source and then a good one.
    void WriteMain(const std::string& source, const std::string& include = "#INCLUDE \"prog.tst\"\n") {
        Write("demo.kas", "#PROGRAM DEMO, V1.0\n" + include);
        Write("prog.tst", source);
        project.files = {"demo.kas", "prog.tst"};
    }
    // Position of the source in the list of compiled files, which the build fills; before a build
    // there is no valid number.
    int SourceNumber() { return GetTheCompiledFiles()->IndexOf(Path("prog.tst").c_str()); }
    // The number is part of the name: a source at position 1 gives "Sysgen/prog$1.KAS".
    std::string Generated() { return Path("Sysgen/prog$" + std::to_string(SourceNumber()) + ".KAS"); }
};

TEST_F(TranslatedBuildTest, TranslatorNamesItsExtensionsByIndexWithTheirCount) {
    platform::ComPtr<ITarnCompilerEvents> translator;
    // Creation goes through the class id, so the translator has to be registered before the test
    // body runs.
    ASSERT_EQ(CoCreateInstance(CLSID_KorvelTestTranslator, nullptr, CLSCTX_INPROC_SERVER, IID_ITarnCompilerEvents,
                               translator.GetVoidAddressOf()),
              S_OK);
    int question = 0;
    char* ext = nullptr;
    ASSERT_EQ(translator->GetFileExtension(&question, &ext), S_OK);
    ASSERT_NE(ext, nullptr);
    EXPECT_STREQ(ext, ".tst");
    EXPECT_EQ(question, 1);
    // The translator allocated the text for its caller, who has to free it with the matching
    // function.
    CoTaskMemFree(ext);
    // Past the count: no extension, and the count again.
    question = 1;
    // The variable still holds the freed address; clearing it keeps the call from starting with a
    // dangling pointer.
    ext = nullptr;
    EXPECT_TRUE(FAILED(translator->GetFileExtension(&question, &ext)));
    EXPECT_EQ(ext, nullptr);
    EXPECT_EQ(question, 1);
}

TEST_F(TranslatedBuildTest, TranslatedSourceCompilesFromItsGeneratedFile) {
    WriteMain(kProgram);
    const int errors = Compile();
    // A clean build leaves no message at all. Each one found is reported with its place first, so
    // a failure shows its cause before the error count ends the test.
    for (const AddMessageStruct& m : windows.Messages())
        ADD_FAILURE() << m.text.value_or("") << " " << m.fileName.value_or("") << ":" << m.line;
    ASSERT_EQ(errors, 0) << Read(Generated());
    ASSERT_GE(SourceNumber(), 0);
    const std::string generated = Generated();
    ASSERT_TRUE(fs::exists(generated)) << generated;
    // The generated file enters the list directly after its source, hence the number plus one.
    EXPECT_EQ(GetTheCompiledFiles()->IndexOf(generated.c_str()), SourceNumber() + 1);
    const std::string text = Read(generated);
    // rfind from position 0 tests how the text begins. The header text stands before the source
    // text, on a line of its own although the translator supplied no line end for it.
    EXPECT_EQ(text.rfind("; translated by the test translator\r\n#SRCFILE '", 0), 0u) << text;
    // trailing blanks of the translator's text are cut, the closing line follows on its own line
    EXPECT_TRUE(text.ends_with("E\r\n#srcfile ''\r\n")) << text;
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
    // the translator ran once, directly, after the editor was asked to save the source
    EXPECT_EQ(windows.translateRequests, 0);
    EXPECT_EQ(editors.saved, std::vector<std::string>{Path("prog.tst")});

    // the symbol manager holds the declarations; the project file knows their range
    EXPECT_GT(symbols->FindInCurrent("A", false), 0);
    EXPECT_GT(symbols->FindInCurrent("X", false), 0);
    int first = 0, count = 0;
    project.GetSymbolRange(1, first, count);
    // Entry 0 of the table lies outside the file's range: the range begins at 1 and counts one
    // entry less than the table.
    EXPECT_EQ(first, 1);
    EXPECT_EQ(count, symbols->GetSymbolTable(0)->GetCount() - 1);
}

TEST_F(TranslatedBuildTest, TranslatorOnTheUserInterfaceThreadIsCalledThroughTheBuildWindow) {
    WriteMain(kProgram);
    // Makes the lookup report a translator of the user interface thread, which the build may not
    // call directly.
    translators.onUiThread = true;
    ASSERT_EQ(Compile(), 0);
    EXPECT_EQ(windows.translateRequests, 1);
    // The request was served on another thread than the one that runs this test and waits in
    // Compile.
    EXPECT_NE(windows.servedOn, std::this_thread::get_id());
    EXPECT_TRUE(fs::exists(Generated()));
    EXPECT_GT(symbols->FindInCurrent("A", false), 0);
}

// The parameter is the value of m_bEnableKas, so both places for a message are checked with the
// same source.
class MessagePlaceTest : public TranslatedBuildTest, public ::testing::WithParamInterface<bool> {};

TEST_P(MessagePlaceTest, MessagesPointToTheSourceOrWithEnableKasToTheGeneratedFile) {
    const bool enableKas = GetParam();
    compiler->m_bEnableKas = enableKas;
    WriteMain(kFaultyProgram);
    EXPECT_EQ(Compile(), 1);
    std::vector<AddMessageStruct> errors;
    // Only errors are collected, so a note or warning beside them does not disturb the count.
    for (const AddMessageStruct& m : windows.Messages())
        if (m.error)
            errors.push_back(m);
    ASSERT_EQ(errors.size(), 1u) << Dump();
    EXPECT_EQ(errors[0].intro, "[Tarn:Error]");
    if (!enableKas) {
        EXPECT_EQ(errors[0].fileName, Path("prog.tst"));
        EXPECT_EQ(errors[0].line, 5);
    } else {
        const std::string generated = Generated();
        EXPECT_EQ(errors[0].fileName, generated);
        // the line of the generated file that holds the instruction
        const std::string text = Read(generated);
        const int line =
            1 + static_cast<int>(std::count(text.begin(), text.begin() + text.find("BOGUS"), '\n'));
        EXPECT_EQ(errors[0].line, line);
    }
}

INSTANTIATE_TEST_SUITE_P(EnableKas, MessagePlaceTest, ::testing::Bool());

// The parameter chooses the direct call or the call through the build window; a failure has to end
// the build alike on both ways.
class FailingTranslatorTest : public TranslatedBuildTest, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingTranslatorTest, FailingTranslatorEndsTheBuildWithAnError) {
    translators.onUiThread = GetParam();
    WriteMain("PROGRAM MAIN\nFAIL\n");
    EXPECT_GE(Compile(), 1);
    std::vector<AddMessageStruct> messages = windows.Messages();
    ASSERT_EQ(messages.size(), 1u) << Dump();
    EXPECT_TRUE(messages[0].error);
    EXPECT_EQ(messages[0].intro, "[Tarn:Fatal]");
    // 0x80004005 is E_FAIL, the value CompileFile returns at the FAIL line, so the translator's
    // own code has to reach the message.
    EXPECT_NE(messages[0].text->find("0x80004005"), std::string::npos) << *messages[0].text;
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
    // the compiler is ready for the next build
    WriteMain(kProgram);
    EXPECT_EQ(Compile(), 0);
}

INSTANTIATE_TEST_SUITE_P(OnUiThread, FailingTranslatorTest, ::testing::Bool());

TEST_F(TranslatedBuildTest, TranslatorThatRejectsTheSourceStopsTheBuildWithItsOwnMessage) {
    WriteMain("PROGRAM MAIN\nREJECT no such thing\n");
    EXPECT_EQ(Compile(), 1);
    std::vector<AddMessageStruct> messages = windows.Messages();
    ASSERT_EQ(messages.size(), 1u) << Dump();
    EXPECT_EQ(messages[0].text, "no such thing");
    // The place comes from the translator's SendError call: its file name and the second line,
    // which holds REJECT. No generated file is involved.
    EXPECT_EQ(messages[0].fileName, Path("prog.tst"));
    EXPECT_EQ(messages[0].line, 2);
}

// A generated source that cannot be written whole is never compiled: the build stops with 2067.
TEST_F(TranslatedBuildTest, AGeneratedSourceThatCannotBeWrittenStopsTheBuild) {
    // The first build is needed to learn the generated file's number and name; the second one then
    // meets the obstacle.
    WriteMain(kProgram);
    ASSERT_EQ(Compile(), 0);
    const std::string generated = Generated();
    fs::remove(generated);
    // The inner folder keeps the outer one from being empty, so a simple removal cannot clear the
    // way either.
    fs::create_directories(generated + "/in-the-way"); // the written file cannot replace a folder
    // The count from before lets the test demand exactly one new message from the second build.
    const std::size_t before = windows.Messages().size();
    EXPECT_GE(Compile(), 1);
    const std::vector<AddMessageStruct> messages = windows.Messages();
    ASSERT_EQ(messages.size(), before + 1) << Dump();
    EXPECT_EQ(messages.back().text, "error writing to disk (disk probably full)");
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);
    EXPECT_TRUE(fs::is_directory(generated));
}

TEST_F(TranslatedBuildTest, TranslatorWithoutOutputGivesMissingOutputAtTheSourcesFirstLine) {
    // For this source the translator reports success with a result of 0 and null texts, so the
    // error has to come from the build itself.
    WriteMain("NOTHING\n");
    EXPECT_EQ(Compile(), 1);
    std::vector<AddMessageStruct> messages = windows.Messages();
    ASSERT_EQ(messages.size(), 1u) << Dump();
    EXPECT_EQ(messages[0].text, "Missing output file name");
    EXPECT_EQ(messages[0].intro, "[Tarn:Error]");
    EXPECT_EQ(messages[0].fileName, Path("prog.tst"));
    EXPECT_EQ(messages[0].line, 1);
}

TEST_F(TranslatedBuildTest, OpenAssemblerSourceCompilesFromTheEditorsText) {
    Write("demo.kas", "#PROGRAM DEMO, V1.0\nBOGUS\n");
    // The file on disk would fail at BOGUS, so the build can only pass with the text held by the
    // editor.
    editors.texts[Path("demo.kas")] = "#PROGRAM DEMO, V1.0\nP 0\n  LD R1\nE\n";
    EXPECT_EQ(Compile(), 0);
    // No saving is asked for here, unlike with a translated source, which the translator reads
    // from disk by its file name.
    EXPECT_TRUE(editors.saved.empty());
}

TEST_F(TranslatedBuildTest, RepeatedPassCompilesTheGeneratedFilesWithoutTranslating) {
    WriteMain(kProgram);
    translators.onUiThread = true; // every translator call passes the build window
    ASSERT_EQ(Compile(), 0);
    ASSERT_EQ(windows.translateRequests, 1);
    // Taken after the first build, to show that the repeated pass neither drops the declarations
    // nor adds them again.
    const int entries = symbols->GetSymbolTable(0)->GetCount();
    // The state has to be set before CompileProgram, which is called directly here and then uses
    // the generated files already in place.
    compiler->SetState(Compiler380::stRepeatedPass);
    EXPECT_EQ(compiler->CompileProgram(nullptr, 0, nullptr), 0) << Dump();
    EXPECT_EQ(windows.translateRequests, 1);
    EXPECT_EQ(symbols->GetSymbolTable(0)->GetCount(), entries);
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
}

TEST_F(TranslatedBuildTest, MessageInsideAMacroIsPrecededByANoteAtItsCall) {
    Write("demo.kas", "#PROGRAM DEMO, V1.0\n#macro BAD(OPND)\n  BOGUS OPND\n#endm\nP 0\n  BAD(R1)\nE\n");
    // The warning does not count as an error: Compile returns 1 although two messages follow, and
    // the note appears in m_nWarnings instead.
    EXPECT_EQ(Compile(), 1);
    const std::vector<AddMessageStruct> m = windows.Messages();
    ASSERT_EQ(m.size(), 2u) << Dump();
    EXPECT_EQ(m[0].intro, "[Tarn:Warning]");
    EXPECT_EQ(m[0].text, "next error is connected with this macro");
    EXPECT_FALSE(m[0].error);
    EXPECT_EQ(m[0].fileName, Path("demo.kas"));
    EXPECT_EQ(m[0].line, 6);
    EXPECT_TRUE(m[1].error);
    EXPECT_EQ(compiler->m_nWarnings, 1);
}

TEST_F(TranslatedBuildTest, RegisterMapChecksTheSymbolManagerAndListsTheTimers) {
    // one register more than the IEC array has elements
    WriteMain("VAR ARR : ARRAY [1..2, 0..1] OF INT\n"
              "#reg WORD ARR[5]\n"
              "PROGRAM MAIN\n"
              "TON RW5.2\n"
              "END_PROGRAM\n");
    compiler->m_CpmOptions.type = 6;
    // The first option asks for the map, the second for the symbol manager's part in it, from
    // which the array's ranges come.
    compiler->m_nOptions |= Compiler380::optMap | Compiler380::optAskSymbolManager;
    ASSERT_EQ(Compile(), 0) << Dump();
    const std::string map = Read(Path("Sysgen/demo.map"));
    // the IEC ranges of the array and each element's index
    EXPECT_NE(map.find("= WORD ARR [5]{1..2,0..1}\t; "), std::string::npos) << map;
    // The second index runs fastest: element 0 is {1,0}, element 1 is {1,1} and element 2 is
    // {2,0}. Each word takes two bytes, so element 2 stands at RW4.
    EXPECT_NE(map.find("\tRW2\t  > WORD ARR[1]{1,1}\n\tRW4\t  > WORD ARR[2]{2,0}\n"), std::string::npos)
        << map;
    // Element 4 would need 3 as its first index, beyond the range 1..2, so "@" is printed in its
    // place.
    EXPECT_NE(map.find("\tRW8\t  > WORD ARR[4]{@,0}\n"), std::string::npos) << map;
    EXPECT_NE(map.find("\n#TIMERS\n"), std::string::npos) << map;
    EXPECT_NE(map.find("No errors."), std::string::npos) << map;
    EXPECT_TRUE(MessagesWith("symbol manager").empty()) << Dump();
}

// The environment's own lookup: the test translator connected to the application object's compiler
// point (created from its registration, as a plug-in asks for it) serves the build.
TEST_F(TranslatedBuildTest, TheTranslatorsOfTheCompilerPointServeTheBuild) {
    platform::ComPtr<ITarnRegisterCentre> centre;
    ASSERT_EQ(platform::MakeComObject<CKorvelFactory>()->CreateInstance(nullptr, IID_ITarnRegisterCentre,
                                                                         centre.GetVoidAddressOf()),
              S_OK);
    ULONG cookie = 0;
    // The cookie identifies this connection and is needed to end it with Unadvise below.
    ASSERT_EQ(centre->AdviseWithCoClass(platform::GuidToString(CLSID_KorvelTestTranslator).c_str(),
                                        platform::GuidToString(IID_ITarnCompilerEvents).c_str(), &cookie),
              S_OK);
    KvConnectedTranslators connected;
    // Replaces the fixture's own lookup for this test. The count of zero lookups in translators
    // below proves that the build did not fall back to it.
    UseTranslators(&connected);

    WriteMain(kProgram);
    ASSERT_EQ(Compile(), 0) << Dump();
    EXPECT_TRUE(fs::exists(Generated())) << Generated();
    EXPECT_GT(symbols->FindInCurrent("A", false), 0);
    EXPECT_EQ(translators.lookups, 0);
    EXPECT_EQ(centre->Unadvise(cookie), S_OK);
    bool onUiThread = false;
    // Once the connection is ended, no translator is found for the same file, so the lookup
    // follows the current connections.
    EXPECT_EQ(connected.FindCompilerForFile(Path("prog.tst"), onUiThread), 0u);
}
