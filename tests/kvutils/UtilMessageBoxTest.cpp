/*
 * Covers the message box helpers: which caption, owner and modality a request ends up with, and
 * how texts come from strings, message ids or system error codes. The headless window layer
 * records the boxes instead of showing them, and Last returns the newest record for checking. The
 * application title, main window and message table are shared by the whole process, so tests that
 * set them put them back. The remaining tests check the hexadecimal form of a byte and the default
 * captions in each language.
 */
#include "platform/vcl/HeadlessWindowLayer.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/win/Sync.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class MessageBoxes : public testing::Test {
protected:
    void SetUp() override { SetApplicationTitle("Korvel"); }
    void TearDown() override {
        SetApplicationTitle("");
        SetApplicationMainWindow(0);
    }
    platform::MessageBoxRecord Last() const {
        // Calling back() on an empty list is undefined; an empty record makes the comparison fail
        // cleanly instead when no box was shown.
        auto boxes = layer_.Boxes();
        return boxes.empty() ? platform::MessageBoxRecord{} : boxes.back();
    }

    platform::HeadlessWindowLayer layer_;
};

// The first four fields are the request, the last three what the recorded box must hold.
struct BoxCase {
    HWND owner;
    UINT type;
    const char* caption;
    const char* shownCaption;
    HWND shownOwner;
    UINT shownType;
};

// MessageBoxes already derives from testing::Test, so the parameter is added through the interface
// class rather than TestWithParam, which would bring in a second Test base.
class MessageBoxTable : public MessageBoxes, public testing::WithParamInterface<BoxCase> {};

TEST_P(MessageBoxTable, CaptionOwnerAndModality) {
    const BoxCase& c = GetParam();
    ShowMessageBox(c.owner, "text", c.type, c.caption);
    platform::MessageBoxRecord box = Last();
    EXPECT_EQ(box.text, "text");
    EXPECT_EQ(box.caption, c.shownCaption);
    EXPECT_EQ(box.owner, c.shownOwner);
    EXPECT_EQ(box.type, c.shownType);
}

// A second way to say "no owner" besides 0; the recorded owner must be 0 for both.
constexpr HWND NONE = 0xFFFFFFFF;

// Without an owner the box becomes task modal, unless the caller asked for system modal. A null or
// empty caption is chosen by the icon: error gives "Chyba", question "Potvrzení". The last row's
// 0x50 matches none of the four icons, so it falls back to the application title just as a box
// without an icon does.
INSTANTIATE_TEST_SUITE_P(
    Rules, MessageBoxTable,
    testing::Values(
        BoxCase{0, MB_ICONERROR, nullptr, "Chyba", 0, MB_ICONERROR | MB_TASKMODAL},
        BoxCase{NONE, MB_ICONQUESTION | MB_YESNO, "", "Potvrzení", 0,
                MB_ICONQUESTION | MB_YESNO | MB_TASKMODAL},
        BoxCase{NONE, MB_ICONQUESTION | MB_SYSTEMMODAL, nullptr, "Potvrzení", 0,
                MB_ICONQUESTION | MB_SYSTEMMODAL},
        BoxCase{0, MB_ICONWARNING | MB_TASKMODAL, nullptr, "Upozornění", 0, MB_ICONWARNING | MB_TASKMODAL},
        BoxCase{5, MB_ICONWARNING, nullptr, "Upozornění", 5, MB_ICONWARNING}, // owned: modality as given
        BoxCase{5, MB_ICONINFORMATION, "Mine", "Mine", 5, MB_ICONINFORMATION},
        BoxCase{5, MB_OK, nullptr, "Korvel", 5, MB_OK}, // no icon: the title
        BoxCase{5, 0x50, nullptr, "Korvel", 5, 0x50}));

TEST_F(MessageBoxes, TheAnswerAndTheStringFormsPassThrough) {
    // Answering with IDNO, and never with the usual OK, shows that the user's choice travels back
    // through each wrapper.
    layer_.SetResponder([](HWND, const std::string&, const std::string&, UINT) { return IDNO; });
    EXPECT_EQ(ShowMessageBoxStr(3, "s", MB_YESNO | MB_ICONQUESTION, ""), IDNO);
    EXPECT_EQ(Last().caption, "Potvrzení");
    EXPECT_EQ(AppMessageBoxStr("t", MB_YESNO, "Own"), IDNO);
    EXPECT_EQ(Last().owner, 0u);
    EXPECT_EQ(Last().Modality(), MB_TASKMODAL);
    EXPECT_EQ(AppMessageBox("u", MB_ICONERROR, nullptr), IDNO);
    EXPECT_EQ(Last().caption, "Chyba");
}

TEST_F(MessageBoxes, TheIdFormsShowTheMessageTableText) {
    std::string abbreviation;
    // Loading a table switches the default captions as well as the message texts, so it has to be
    // freed at the end: other tests here expect "Chyba" with no table loaded.
    ASSERT_TRUE(LoadMessageTable(LANG_ID_ENGLISH, abbreviation));
    ShowMessageBoxId(4, 1006, MB_ICONERROR);
    EXPECT_EQ(Last().text, "zero division");
    EXPECT_EQ(Last().caption, "Error"); // the caption of the loaded table
    AppMessageBoxId(1007, MB_OK, "C");
    EXPECT_EQ(Last().text, "mismatched parentheses");
    EXPECT_EQ(Last().owner, 0u);
    FreeMessageTable();
}

TEST_F(MessageBoxes, SystemErrorBoxes) {
    // The code is given outright here, and a null caption yields a fixed heading for system
    // errors, not the one that belongs to the error icon.
    ShowSystemErrorBox(7, ERROR_FILE_NOT_FOUND, nullptr);
    EXPECT_EQ(Last().text, "The system cannot find the file specified.");
    EXPECT_EQ(Last().caption, "Popis chyby");
    EXPECT_EQ(Last().Icon(), MB_ICONERROR);
    EXPECT_EQ(Last().owner, 7u);

    // The last error is kept per thread and may be overwritten by other system calls, so it is set
    // shortly before use. ShowSystemError takes no owner and uses the main window, here 9.
    SetLastError(ERROR_ACCESS_DENIED);
    SetApplicationMainWindow(9);
    ShowSystemError(0, "Own");
    EXPECT_EQ(Last().text, "Access is denied."); // 0: the thread's last error
    EXPECT_EQ(Last().caption, "Own");
    EXPECT_EQ(Last().owner, 9u);

    // A code the system has no text for gives an empty string.
    EXPECT_EQ(GetSystemErrorText(0x7FFF1234), "");
}

// The first character sits in the low byte: 0x3C becomes 0x4333, that is '3' (0x33) low and 'C'
// (0x43) high. Stored on a little-endian machine, the word then reads "3C" in memory.
TEST(ByteToHexChars, ReadsInOrderFromMemory) {
    struct Case {
        BYTE byte;
        const char* chars;
    };
    for (Case c : {Case{0x3C, "3C"}, Case{0x00, "00"}, Case{0xFF, "FF"}, Case{0xA9, "A9"}}) {
        WORD w = ByteToHexChars(c.byte);
        char chars[3] = {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8), 0};
        EXPECT_STREQ(chars, c.chars) << int(c.byte);
    }
}

} // namespace

namespace {

TEST(MessageBoxCaptions, TheDefaultCaptionsAreInTheLoadedTablesLanguage) {
    const struct {
        LANGID language;
        const char* question;
        const char* error;
        const char* warning;
        const char* information;
    } cases[] = {
        {LANG_ID_ENGLISH, "Confirmation", "Error", "Warning", "Information"},
        {LANG_ID_CZECH, "Potvrzení", "Chyba", "Upozornění", "Informace"},
    };
    // The Czech table is loaded over the English one without freeing it in between, so a load must
    // fully replace the table before it.
    for (const auto& c : cases) {
        std::string abbreviation;
        ASSERT_TRUE(LoadMessageTable(c.language, abbreviation));
        EXPECT_EQ(GetDefaultMessageBoxCaption(MB_ICONQUESTION), c.question);
        EXPECT_EQ(GetDefaultMessageBoxCaption(MB_ICONERROR), c.error);
        EXPECT_EQ(GetDefaultMessageBoxCaption(MB_ICONWARNING), c.warning);
        EXPECT_EQ(GetDefaultMessageBoxCaption(MB_ICONINFORMATION), c.information);
    }
    FreeMessageTable();
}

} // namespace
