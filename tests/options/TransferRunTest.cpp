/*
 * Runs transfer tools as real processes and checks which messages come back and to which of two
 * windows. Tool() prepares a KvTransferObject whose program, and postprocessor if there is one, is
 * the same helper. Run carries it out against a FakeUi, which answers in the user's place and
 * records dialogs, waits, boxes and messages for the assertions. The postprocessor's behaviour is
 * chosen through an environment variable of the whole process, so Tool() has to be called just
 * before the run it is meant for. Macro expansion is checked first on its own, without a process.
 */
#include "options/IKvTransferUi.h"
#include "options/KvTransferObject.h"
#include "kvutils/KvMsgTable.h"
#include "options/TxTransferDoc.h"

#include "support/HexBytes.h"
#include "support/TransferRecords.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "platform/vcl/HeadlessWindowLayer.h"
#include "platform/win/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace transfertest;

namespace {

const std::string kHelper = KORVEL_TRANSFER_HELPER;

// The windows' side: a parameters dialog that answers as told, a wait that polls and can cancel,
// two messages windows on a headless window layer that keep what they get.
class FakeUi : public IKvTransferUi {
public:
    FakeUi() {
        // The handlers capture this, so a FakeUi has to stay where it was built. The index is
        // captured by value, which lets each window fill its own lists.
        for (int i = 0; i < 2; ++i)
            forms[i] = layer.AddForm("messages" + std::to_string(i + 1), [this, i](HWND, UINT msg, WPARAM w, LPARAM) {
                if (msg == kTransferAddMessage) {
                    // The record's address travels in WPARAM. The record is copied, so the lists
                    // do not depend on how long the sender keeps it.
                    const auto* record = reinterpret_cast<const AddMessageStruct*>(w);
                    received[i].push_back(*record);
                    return LRESULT(1);
                }
                if (msg == kTransferMakeCurrentMsgs)
                    made[i].push_back(w);
                return LRESULT(0);
            });
        layer.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDOK; });
    }

    bool GetParameters(std::string& tail) override {
        // Noted before the answer, so a cancelled dialog leaves its trace too. The tail comes in
        // with its macros expanded and, if confirmed, goes out replaced by dialogReply.
        dialogTails.push_back(tail);
        if (!dialogAnswer)
            return false;
        tail = dialogReply;
        return true;
    }
    // Returns true once done() holds and false when cancelled. done() is asked before the clock,
    // so a tool that has already finished counts as finished even with cancelAfterMs at 0.
    bool Wait(const std::function<bool()>& done) override {
        ++waits;
        const auto start = std::chrono::steady_clock::now();
        while (!done()) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
            // A negative cancelAfterMs leaves only the limit of 60 seconds, which keeps a hanging
            // tool from stopping the whole test program.
            if ((cancelAfterMs >= 0 && ms >= cancelAfterMs) || ms > 60000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Windows are numbered from 1 but the arrays from 0: window 2 is forms[1], and its messages
    // are in received[1].
    HWND GetMessagesForm(int number) override { return forms[number - 1]; }
    void ShowIdeWindow(HWND form) override { shown.push_back(form); }

    platform::HeadlessWindowLayer layer;
    HWND forms[2] = {};
    std::vector<AddMessageStruct> received[2];
    std::vector<WPARAM> made[2];
    std::vector<HWND> shown;
    std::vector<std::string> dialogTails;
    bool dialogAnswer = true;
    std::string dialogReply;
    int waits = 0;
    int cancelAfterMs = -1;
};

// An empty post leaves Postprocess unset. The variable is overwritten by each call, so two tools
// prepared one after the other would both run with the second one's mode.
KvTransferObject Tool(const std::string& params, const std::string& post = "copy") {
    KvTransferObject t;
    t.Descr = "Tool";
    t.Exe = kHelper;
    t.Params = params;
    if (!post.empty())
        t.Postprocess = kHelper;
    ::setenv("KORVEL_TRANSFER_POST", post.c_str(), 1);
    return t;
}

std::vector<std::string> Texts(const std::vector<AddMessageStruct>& records) {
    std::vector<std::string> texts;
    for (const auto& r : records)
        texts.push_back(r.text.value_or("<none>"));
    return texts;
}

} // namespace

// A macro is replaced at its first place only, so "$EDNAME $EDNAME" gives "main $EDNAME". $EDFILE
// drops the last extension alone, and a dot in a folder name does not count as one. A value with a
// space or a quote is put in quotes before the rest of the tail follows: for /p/say "x".c the
// quoted part ends before ".o". No word boundary is needed, so "$EDNAMEX" becomes "mX".
TEST(TransferMacros, ExpandOnceEachInOrder) {
    const struct {
        const char* tail;
        const char* file;
        const char* expanded;
    } cases[] = {
        {"$EDNAME $EDFILE.lst $EDPATH", "/p/main.c", "main /p/main.lst /p/main.c"},
        {"$EDNAME $EDNAME", "/p/main.c", "main $EDNAME"},
        {"a$SAVEALL b$SAVEED c", "/p/main.c", "a b c"},
        {"-x \"quoted\" \\path", "/p/main.c", "-x \"quoted\" \\path"}, // without "$": unchanged
        {"$EDNAME|$EDFILE|$EDPATH", "", "||"},
        {"$EDNAME $EDFILE", "/p/archive.tar.gz", "archive.tar /p/archive.tar"},
        {"$EDNAME $EDFILE", "/p/.hidden/noext", "noext /p/.hidden/noext"},
        {"$EDNAME $EDFILE $EDPATH", "bare.c", "bare bare bare.c"},
        {"$EDPATH", "/p/my tools/a.c", "\"/p/my tools/a.c\""},
        {"$EDFILE.o", "/p/say \"x\".c", "\"/p/say \\\"x\\\"\".o"},
        {"$ED $EDNAMEX", "/p/m.c", "$ED mX"},
        // A value put in is not searched for the macros after it.
        {"$EDNAME $EDPATH", "/p/a b$EDPATH -o evil.kas",
         "\"a b$EDPATH -o evil\" \"/p/a b$EDPATH -o evil.kas\""},
        {"$EDPATH x", "/p/$EDNAME.c", "/p/$EDNAME.c x"},
        // A bare name is never taken for an option; one with its folder is left alone.
        {"$EDNAME $EDFILE $EDPATH", "-rf.kas", "./-rf ./-rf ./-rf.kas"},
        {"$EDNAME $EDPATH", "/p/-x.c", "./-x /p/-x.c"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExpandTransferMacros(c.tail, c.file), c.expanded) << c.tail << " with " << c.file;
    // At most 10000 characters are kept after a macro.
    EXPECT_EQ(ExpandTransferMacros("$SAVEED" + std::string(20000, 'z'), "/p/m.c"), std::string(10000, 'z'));
}

// In "copy" mode each argument comes back as one message, so three texts prove three arguments.
// The quoted value of $EDFILE and the ".o" behind its closing quote must join into a single
// argument.
TEST(TransferRun, MacroValuesReachTheProgramAsWholeArguments) {
    FakeUi ui;
    Tool("args $EDPATH $EDFILE.o plain").Run("/p/my tools/a \"b\".c", ui);
    EXPECT_TRUE(ui.layer.Boxes().empty());
    EXPECT_EQ(Texts(ui.received[1]),
              (std::vector<std::string>{"/p/my tools/a \"b\".c", "/p/my tools/a \"b\".o", "plain"}));
    ASSERT_EQ(ui.received[1].size(), 3u);
    const AddMessageStruct& r = ui.received[1][0];
    EXPECT_EQ(r.fileName, "");
    EXPECT_EQ(r.intro, "");
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.column, 0);
    EXPECT_FALSE(r.error);
    EXPECT_TRUE(r.displayFile);
    EXPECT_EQ(r.helpContext, 0);
    EXPECT_FALSE(r.freeAfterUse);
    EXPECT_FALSE(r.removable);
    // One make-current message with the value 1 follows the records. Tool() leaves Msg2Window as
    // it is, and the output goes to window 2.
    EXPECT_EQ(ui.made[1], std::vector<WPARAM>{1});
    EXPECT_EQ(ui.shown, std::vector<HWND>{ui.forms[1]});
    EXPECT_TRUE(ui.received[0].empty());

    // A crafted file name stays two arguments, never four.
    FakeUi crafted;
    Tool("args $EDNAME $EDPATH").Run("/p/a b$EDPATH -o evil.kas", crafted);
    EXPECT_EQ(Texts(crafted.received[1]),
              (std::vector<std::string>{"a b$EDPATH -o evil", "/p/a b$EDPATH -o evil.kas"}));
}

// Before the tables are loaded the boxes speak the built-in Czech; with a table, its language.
TEST(TransferRun, AProgramThatCannotStartGivesItsBoxAndNoMessage) {
    const struct {
        bool english;
        const char* start;
        const char* post;
        const char* caption;
    } languages[] = {
        {false, "Nelze spustit transfer: %s .", "Nelze spustit postprocesor: %s", "Chyba transferu"},
        {true, "Cannot start the transfer: %s .", "Cannot start the postprocessor: %s", "Transfer error"},
    };
    auto with = [](std::string text, const std::string& argument) {
        return text.replace(text.find("%s"), 2, argument);
    };
    for (const auto& language : languages) {
        std::string abbreviation;
        // The message table is shared by the whole process. Freeing it here makes the first round
        // speak the built-in texts, whatever ran before.
        FreeMessageTable();
        if (language.english) {
            ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
        }
        for (const std::string exe : {"/nonexistent/tool", "true"}) { // a bare name is not looked up in PATH
            FakeUi ui;
            KvTransferObject t = Tool("args x");
            t.Exe = exe;
            t.WorkDir = "/";
            t.Run("", ui);
            const auto boxes = ui.layer.Boxes();
            ASSERT_EQ(boxes.size(), 1u) << exe;
            EXPECT_EQ(boxes[0].text, with(language.start, exe));
            EXPECT_EQ(boxes[0].caption, language.caption);
            EXPECT_EQ(boxes[0].Icon(), static_cast<UINT>(MB_ICONERROR));
            EXPECT_EQ(boxes[0].owner, HWND(0));
            EXPECT_TRUE(ui.layer.Deliveries().empty());
            // A tool that did not start is reported without any wait.
            EXPECT_EQ(ui.waits, 0);
        }
        FakeUi ui;
        KvTransferObject t = Tool("args x");
        // The tool itself can start here, so the box has to name the postprocessor. The number of
        // waits is left open in this case.
        t.Postprocess = "/nonexistent/post";
        t.Run("", ui);
        ASSERT_EQ(ui.layer.Boxes().size(), 1u);
        EXPECT_EQ(ui.layer.Boxes()[0].text, with(language.post, "/nonexistent/post"));
        EXPECT_EQ(ui.layer.Boxes()[0].caption, language.caption);
        EXPECT_TRUE(ui.layer.Deliveries().empty());
    }
    FreeMessageTable();
}

TEST(TransferRun, ASilentPostprocessorStillMakesItsWindowCurrent) {
    FakeUi ui;
    // "silent" sends no records, yet window 1 must still get its make-current message and be
    // shown.
    KvTransferObject t = Tool("args a b", "silent");
    t.Msg2Window = false;
    t.Run("", ui);
    EXPECT_TRUE(ui.received[0].empty());
    EXPECT_EQ(ui.made[0], std::vector<WPARAM>{1});
    EXPECT_EQ(ui.shown, std::vector<HWND>{ui.forms[0]});
    EXPECT_TRUE(ui.made[1].empty());
}

TEST(TransferRun, TheStreamBecomesMessagesCutToTheirLimits) {
    FakeUi ui;
    const std::string stream = MessageRecord(1, 2, "Intro", "no file yet") + FileRecord(std::string(300, 'f')) +
                               MessageRecord(3, 4, "", std::string(600, 't'));
    // The stream goes as hex digits because a program argument cannot carry zero bytes, which the
    // binary integers contain. The names of 300 and texts of 600 characters come back as 259 and
    // 511.
    KvTransferObject t = Tool("hex " + ToHex(Bytes(stream.begin(), stream.end())));
    t.Msg2Window = false;
    t.Run("", ui);
    ASSERT_EQ(ui.received[0].size(), 2u);
    EXPECT_EQ(ui.received[0][0].fileName, "");
    EXPECT_EQ(ui.received[0][0].intro, "Intro");
    EXPECT_EQ(ui.received[0][0].text, "no file yet");
    EXPECT_EQ(ui.received[0][1].fileName, std::string(259, 'f'));
    EXPECT_EQ(ui.received[0][1].text, std::string(511, 't'));
    EXPECT_EQ(ui.received[0][1].line, 3);
    EXPECT_EQ(ui.received[0][1].column, 4);
    EXPECT_TRUE(ui.received[1].empty());
}

TEST(TransferRun, AMegabyteThroughThePostprocessorDoesNotDeadlock) {
    FakeUi ui;
    // A megabyte is more than a pipe holds by default, so the run can end only if both sides are
    // served at the same time. The count that comes back shows that no byte was lost.
    Tool("write 1048576", "count").Run("", ui);
    EXPECT_EQ(Texts(ui.received[1]), std::vector<std::string>{"1048576"});
    EXPECT_GT(ui.waits, 0);
    // Without a postprocessor the output is read and dropped, and nothing is shown.
    FakeUi plain;
    Tool("write 1048576", "").Run("", plain);
    EXPECT_TRUE(plain.layer.Deliveries().empty());
    EXPECT_TRUE(plain.shown.empty());
}

TEST(TransferRun, CancelEndsToolsThatHang) {
    // The three cases are a hanging tool alone, a hanging tool before a working postprocessor, and
    // a hanging postprocessor behind a tool with little to say. The bound of 10 seconds lies well
    // under the 60 of Wait, so a run that ends only by that limit fails.
    for (const auto& [params, post] : {std::pair<std::string, std::string>{"hang", ""}, {"hang", "copy"}, {"args x", "hang"}}) {
        FakeUi ui;
        ui.cancelAfterMs = 100;
        const auto start = std::chrono::steady_clock::now();
        Tool(params, post).Run("", ui);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << params << " " << post;
        EXPECT_TRUE(ui.layer.Boxes().empty());
    }
}

TEST(TransferRun, TheParametersDialogCompletesOrCancels) {
    FakeUi cancelled;
    KvTransferObject t = Tool("args $EDNAME");
    t.GetParamsDlg = true;
    cancelled.dialogAnswer = false;
    t.Run("/p/main.c", cancelled);
    // The dialog is given the expanded tail, "args main", and not the macro.
    EXPECT_EQ(cancelled.dialogTails, std::vector<std::string>{"args main"});
    EXPECT_EQ(cancelled.waits, 0); // nothing started
    EXPECT_TRUE(cancelled.layer.Deliveries().empty());
    EXPECT_TRUE(cancelled.layer.Boxes().empty());

    FakeUi confirmed;
    confirmed.dialogReply = "args main \"two words\"";
    TxTransferDoc doc;
    doc.Add(t);
    // Transfers are counted from 0, so with one entry the index 1 is past the end. This comes
    // before the real run, while dialogTails must still be empty.
    doc.Run(1, "/p/main.c", confirmed); // no such transfer: nothing
    EXPECT_TRUE(confirmed.dialogTails.empty());
    doc.Run(0, "/p/main.c", confirmed);
    EXPECT_EQ(Texts(confirmed.received[1]), (std::vector<std::string>{"main", "two words"}));
}
