// The build window and its compiler thread with the real compiler: what the window shows at the
// end, the automatic recompile after a resized remanent zone, cancel and close, the tones,
// translators called on the user-interface thread, the end of the thread while a translator call
// is pending, and a compile that raises.
#include "BuildFixture.h"

#include "automation/KvAppServicesEnvironment.h"
#include "compiler/build/KvBuildMessages.h"
#include "compiler/adapter/XCompilerEnvironment.h"

#include "compiler/CompileResults.h"
#include "compiler/ProgSpaceClass.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Beep.h"
#include "shell/windows/TxMessagesForm.h"
#include "support/QtWindowsEnvironment.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <atomic>
#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const kClean = "#PROGRAM DEMO, V1.0\nP 0\n  LD X1\nE\n";
const char* const kFaulty = "#PROGRAM DEMO, V1.0\nP 0\n  BOGUS R1\nE\n";
const char* const kRemanent = "#PROGRAM DEMO, V1.0\n#REM BYTE A[10]\nP 0\n  LD X1\nE\n";

// The translators as the build window sees them: the thread of each call is recorded.
class ThreadRecordingTranslators : public IXTranslators {
public:
    explicit ThreadRecordingTranslators(IXTranslators& inner) : inner_(inner) {}
    DWORD FindCompilerForFile(const std::string& path, bool& onUiThread) override {
        calledOn = std::this_thread::get_id();
        ++calls;
        // A copy runs: the call may clear onCall, which would destroy the function while it runs.
        if (const std::function<void()> call = onCall)
            call();
        return inner_.FindCompilerForFile(path, onUiThread);
    }
    std::thread::id calledOn;
    std::atomic<int> calls{0};
    std::function<void()> onCall; // on the thread of the call

private:
    IXTranslators& inner_;
};

struct Shown {
    std::string caption, label, name, style, currentLine, totalLines, code, warnings, errors, button;
    bool bold = false;
};

class BuildWindowTest : public BuildTest {
protected:
    // Shows the window as the driver does; the user presses the button once the result shows.
    int Run(bool pressButton = true) {
        WhenDone([this, pressButton] {
            shown = {form->Caption(),
                     form->CompilingLabel->text().toStdString(),
                     form->CompilingName->text().toStdString(),
                     form->CompilingName->styleSheet().toStdString(),
                     form->CurrentLine->text().toStdString(),
                     form->TotalLinesValue->text().toStdString(),
                     form->CodeValue->text().toStdString(),
                     form->WarningsValue->text().toStdString(),
                     form->ErrorsValue->text().toStdString(),
                     form->Button->text().toStdString(),
                     form->CompilingLabel->font().bold()};
            if (pressButton)
                form->Button->click();
            else
                PressEscape();
        });
        symbols->Clear();
        return form->ShowModal();
    }
    Shown shown;
};

} // namespace

TEST_F(BuildWindowTest, TheResultInItsColour) {
    struct Case {
        const char* program;
        int zoneMode, zone; // a fitted zone that shrinks gives a warning
        const char* name;
        const char* colour;
        const char* warnings;
        const char* errors;
    } cases[] = {
        {kClean, 1, 0, "No errors.", "#008000", "0", "0"},
        {kRemanent, 2, 20, "With warnings.", "#ff00ff", "1", "0"},
        {kFaulty, 1, 0, "With errors.", "#ff0000", "0", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteProject(c.program);
        compiler->m_nRemZoneMode = c.zoneMode;
        compiler->m_CpmOptions.remanentZone = c.zone;
        EXPECT_EQ(Run(), mrOk);
        EXPECT_EQ(shown.caption, "Compiling");
        EXPECT_EQ(shown.label, "Done:");
        EXPECT_TRUE(shown.bold);
        EXPECT_EQ(shown.name, c.name);
        EXPECT_EQ(shown.style, std::string("color: ") + c.colour);
        EXPECT_EQ(shown.currentLine, "");
        EXPECT_EQ(shown.totalLines, std::to_string(compiler->GetLinesRead()));
        const bool errors = compiler->m_nErrors > 0;
        EXPECT_EQ(shown.code, errors ? "0" : std::to_string(compiler->GetBodyLength() + 42));
        if (!errors) {
            EXPECT_GT(compiler->GetBodyLength(), 0u);
        }
        EXPECT_EQ(shown.warnings, c.warnings);
        EXPECT_EQ(shown.errors, c.errors);
        EXPECT_EQ(shown.button, "OK");
        // Hidden again, the window is reset for the next build.
        EXPECT_EQ(form->CompilingLabel->text().toStdString(), "Compiling:");
        EXPECT_EQ(form->Button->text().toStdString(), "Cancel");
        EXPECT_EQ(form->ButtonModalResult(), mrNone);
    }
}

TEST_F(BuildWindowTest, AGrownRemanentZoneRecompilesOnceKeepingOtherMessagesAsWarnings) {
    WriteProject(kRemanent);
    compiler->m_nOptions |= Compiler380::optRecompileRemZone;
    compiler->m_nRemZoneMode = 1;
    compiler->m_CpmOptions.remanentZone = 0;
    // A message of the application object stays when the compiler's go.
    {
        KvAppMessagesWindows windows;
        auto record = NewAddMessage(nullptr, "[App]", "kept note", false, 0, 0);
        record->freeAfterUse = true;
        record->removable = false;
        const HWND first = windows.Window(1);
        ASSERT_TRUE(windows.QueueRecord(first, std::move(record)));
        platform::GetWindowLayer().SendMessage(first, appmsg::AddMessage, 0, 1);
    }
    EXPECT_EQ(Run(), mrOk);
    EXPECT_EQ(shown.caption, "Recompiling");
    EXPECT_EQ(shown.name, "With warnings.");
    EXPECT_EQ(shown.errors, "0");
    EXPECT_EQ(shown.warnings, "1");
    EXPECT_EQ(compiler->m_CpmOptions.remanentZone, 10);
    EXPECT_EQ(log.Of("main"), (std::vector<std::string>{"33834"}));
    EXPECT_EQ(log.Of("messages"), (std::vector<std::string>{"33834", "33859:1"}));
    const std::string lines = MessageLines();
    EXPECT_NE(lines.find("kept note"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("clashes"), std::string::npos) << lines;
}

TEST_F(BuildWindowTest, WithoutAutomaticRecompileTheDirectivesAreRewrittenAfterOnePass) {
    WriteProject(kRemanent);
    compiler->m_nRemZoneMode = 1;
    compiler->m_CpmOptions.remanentZone = 0;
    EXPECT_EQ(Run(), mrOk);
    EXPECT_EQ(shown.caption, "Compiling");
    EXPECT_EQ(shown.name, "With errors.");
    EXPECT_EQ(log.Of("main"), (std::vector<std::string>{"33834"}));
    EXPECT_EQ(log.IndexOf("messages", "33859:1"), -1);
    EXPECT_NE(MessageLines().find("clashes"), std::string::npos);
}

TEST_F(BuildWindowTest, EscStopsACompileAndClosesAfterTheEnd) {
    // The compiler waits for the translator call on this thread; Esc comes meanwhile.
    ThreadRecordingTranslators recording(translators);
    form->SetTranslators(&recording);
    WriteProject("#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\"\nP 1\n  LD X1\nE\n");
    Write("prog.tst", "VAR A : INT PUBLIC\nPROGRAM MAIN\nR2 := R1\nEND_PROGRAM\n");
    bool pressed = false;
    Shown during;
    std::string project;
    recording.onCall = [&] {
        recording.onCall = nullptr;
        during.caption = form->Caption();
        during.label = form->CompilingLabel->text().toStdString();
        during.button = form->Button->text().toStdString();
        during.name = form->CompilingName->text().toStdString();
        during.totalLines = form->TotalLinesValue->text().toStdString();
        during.code = form->CodeValue->text().toStdString();
        project = form->ProjectName->toolTip().toStdString();
        pressed = true;
        PressEscape();
    };
    symbols->Clear();
    EXPECT_EQ(form->ShowModal(), mrCancel);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(during.caption, "Compiling");
    EXPECT_EQ(during.label, "Compiling:");
    EXPECT_EQ(during.button, "Cancel");
    // The last progress before the translator call: the system definitions, relative to the project,
    // and no code yet but the program header.
    EXPECT_NE(during.name.find("resources/tARN.SYS"), std::string::npos) << during.name;
    EXPECT_NE(during.totalLines, "0");
    EXPECT_EQ(during.code, "42");
    EXPECT_EQ(project, Path("demo.kpr"));
    EXPECT_GT(compiler->m_nErrors, 0) << MessageLines(); // the user's break
    EXPECT_EQ(GetTheProgSpace()->GetLength(), 0u);

    // Esc after the end: result 2.
    WriteProject(kClean);
    EXPECT_EQ(Run(false), mrCancel);
}

TEST_F(BuildWindowTest, TonesAtTheEnd) {
    struct Case {
        const char* program;
        const char* third;
    } cases[] = {{kFaulty, "beep 440 Hz 100 ms"}, {kClean, "beep 110 Hz 100 ms"}};
    for (const Case& c : cases) {
        WriteProject(c.program);
        form->Beep = true;
        // Each tone rings the platform's sound; nothing is printed.
        std::vector<std::string> tones;
        auto previous = platform::SetBeepSound([&tones] { tones.push_back(platform::LastBeep()); });
        testing::internal::CaptureStderr();
        Run();
        const std::string printed = testing::internal::GetCapturedStderr();
        platform::SetBeepSound(previous);
        EXPECT_EQ(printed.find("beep"), std::string::npos) << printed;
        EXPECT_EQ(tones, (std::vector<std::string>{"beep 110 Hz 100 ms", "beep 220 Hz 100 ms", c.third}));
    }
}

TEST_F(BuildWindowTest, ATranslatorOfTheUserInterfaceThreadIsCalledThere) {
    ThreadRecordingTranslators recording(translators);
    form->SetTranslators(&recording);
    // The translator's lines, told through the compile services, stay in the total.
    recording.onCall = [] { PostBuildWindowProgress(0, 100); };
    WriteProject("#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\"\n");
    Write("prog.tst", "VAR A : INT PUBLIC\nPROGRAM MAIN\nR2 := R1\nEND_PROGRAM\n");
    EXPECT_EQ(Run(), mrOk);
    EXPECT_EQ(shown.name, "No errors.") << MessageLines();
    EXPECT_GT(recording.calls.load(), 0);
    EXPECT_EQ(recording.calledOn, std::this_thread::get_id());
    EXPECT_GT(symbols->GetSymbolTable(0)->GetCount(), 0);
    EXPECT_EQ(shown.totalLines, std::to_string(compiler->GetLinesRead() + 100));
}

TEST_F(BuildWindowTest, ALanguageChangeRereadsTheCaptions) {
    windowstest::UseLanguage(LANG_ID_CZECH);
    form->Perform(buildmsg::LanguageChanged);
    EXPECT_EQ(form->Caption(), "Překlad");
    EXPECT_EQ(form->ProjectLabel->text().toStdString(), "Projekt:");
    EXPECT_EQ(form->Button->text().toStdString(), "Storno");
    windowstest::UseLanguage(LANG_ID_ENGLISH);
    form->Perform(buildmsg::LanguageChanged);
    EXPECT_EQ(form->Caption(), "Compiling");
}

TEST_F(BuildWindowTest, ClosingTheMainWindowServesAPendingTranslatorCallFirst) {
    ThreadRecordingTranslators recording(translators);
    form->SetTranslators(&recording);
    ThreadRecordingTranslators compilerSide(translators);
    XCompilerEnvironment env = compiler->GetEnvironment();
    env.translators = &compilerSide;
    compiler->SetEnvironment(env);
    WriteProject("#PROGRAM DEMO, V1.0\n#INCLUDE \"prog.tst\"\n");
    Write("prog.tst", "VAR A : INT PUBLIC\nPROGRAM MAIN\nR2 := R1\nEND_PROGRAM\n");
    symbols->Clear();
    form->StartCompile();
    // Once the compiler has found the translator it asks this thread to call it, and waits.
    while (compilerSide.calls.load() == 0)
        std::this_thread::yield();
    form->Perform(buildmsg::Closing);
    EXPECT_EQ(form->Thread(), nullptr);
    EXPECT_GT(recording.calls.load(), 0);
    EXPECT_EQ(compiler->m_nErrors, 0) << MessageLines();
    EXPECT_GT(GetTheProgSpace()->GetLength(), 0u);
}

TEST_F(BuildWindowTest, ACompileThatRaisesStillEndsTheWindow) {
    WriteProject(kClean);
    project.failure = "the project cannot be read";
    EXPECT_EQ(Run(), mrOk);
    EXPECT_EQ(shown.name, "With errors.");
    EXPECT_EQ(shown.errors, "1");
    EXPECT_NE(MessageLines().find("the project cannot be read"), std::string::npos) << MessageLines();
    // The compiler is whole again: the next compile runs.
    project.failure = nullptr;
    EXPECT_EQ(Run(), mrOk);
    EXPECT_EQ(shown.name, "No errors.") << MessageLines();
}

namespace {

TEST_F(BuildWindowTest, EnterClosesTheEndedBuildAndEachBuildCountsItsOwnLines) {
    WriteProject(kClean);
    std::vector<std::string> totals;
    for (int build = 0; build < 2; ++build) {
        WhenDone([this, &totals] {
            totals.push_back(form->TotalLinesValue->text().toStdString());
            QTest::keyClick(form.get(), Qt::Key_Return);
        });
        symbols->Clear();
        EXPECT_EQ(form->ShowModal(), mrOk);
    }
    ASSERT_EQ(totals.size(), 2u);
    EXPECT_NE(totals[0], "0");
    EXPECT_EQ(totals[1], totals[0]) << "the second build counted the first one's lines too";
}

} // namespace
