// The communication monitor as a user works it, over frames exchanged with the simulated controller:
// Monitor and Scanner, Stop and Clear, the display filter, searches, notes, saving, the options and
// the font, the desktop section, a project group opened and the main window closing.
#include "operations/windows/TKvCommunScanner.h"
#include "operations/windows/TKvCommunScannerDlg.h"

#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/FileDialogs.h"
#include "platform/vcl/MessageBoxes.h"
#include "platform/vcl/QtText.h"
#include "platform/win/Beep.h"
#include "plccomm/CommMonitor.h"
#include "shell/windows/TKvEnterTextDlg.h"
#include "support/QtWindowsEnvironment.h"
#include "support/SimulatedPlc.h"
#include "support/TempFolder.h"

#include <QAction>
#include <QApplication>
#include <QFontDatabase>
#include <QFontDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Answers each showing of a text dialog with the next step, in order.
class TextDialogSteps {
public:
    // Polls every 10 ms from the event loop, because the test itself is held inside the call that
    // shows the modal dialog. Create the object before that call and keep it alive until the call
    // returns. The lambda holds this, and the timer is a member, so the polling ends with the
    // object.
    explicit TextDialogSteps(std::vector<std::function<void(TKvEnterTextDlg&)>> steps) : m_Steps(std::move(steps)) {
        m_Timer.setInterval(10);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Poll(); });
        m_Timer.start();
    }
    // Counts the steps begun, as the index moves on before the step runs. Tests compare it with
    // the number of steps to prove that each expected showing came.
    std::size_t Done() const { return m_nNext; }

private:
    // Runs one step for each showing of the dialog, whatever the number of polls during that
    // showing. A poll that finds no visible text dialog marks the next one as new.
    void Poll() {
        auto* dialog = qobject_cast<TKvEnterTextDlg*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) {
            m_bHidden = true;
            return;
        }
        // Without the hidden flag, the next poll would run the following step on a dialog that is
        // still open. Once the steps are used up, a further showing gets no answer.
        if (!m_bHidden || m_nNext >= m_Steps.size())
            return;
        m_Steps[m_nNext++](*dialog);
        // A step that ended the modal run makes the next showing a new one, even when the dialog comes
        // again at once.
        m_bHidden = dialog->ModalResult() != mrNone;
    }
    std::vector<std::function<void(TKvEnterTextDlg&)>> m_Steps;
    std::size_t m_nNext = 0;
    // Starts true so that the first showing counts as new even if the dialog is already up at the
    // first poll.
    bool m_bHidden = true;
    QTimer m_Timer;
};

// Gives each test a connected simulated controller, a new monitor window and no monitor buffer.
// Reads and state requests produce the records, the helpers act as the user's mouse and keyboard,
// and the results are read back as cell and status texts. Message boxes are answered by the
// fixture and beeps are collected as text, so neither needs a user. After a stop the rows run from
// newest to oldest: row 0 is the last record.
class CommunScanner : public ::testing::Test {
protected:
    void SetUp() override {
        // Drops a buffer left by an earlier test, so that the window opens without one.
        MonitorRelease();
        // A fatal assertion inside a helper ends just that helper. This wrapper makes it end SetUp
        // as well, so that no window is built on a failed connection.
        ASSERT_NO_FATAL_FAILURE(sim.Connect(true));
        ASSERT_NO_FATAL_FAILURE(sim.TakeChannel());
        platform::ClearMessageBoxRecords();
        // The responder reads the member at each box, so a test changes the reply by assigning
        // answer, for example IDNO, even in the middle of a run.
        platform::SetMessageBoxResponder([this](HWND, const std::string&, const std::string&, UINT) { return answer; });
        platform::SetBeepSound([this] { beeps.push_back(platform::LastBeep()); });
        window = std::make_unique<TKvCommunScanner>(nullptr);
        window->resize(900, 400);
        window->show();
    }
    void TearDown() override {
        // The window goes first, while the hooks and the connection it may use are still there.
        // The beep and message box hooks hold this and have to be taken out before the fixture is
        // destroyed.
        window.reset();
        platform::SetBeepSound({});
        platform::ClearMessageBoxResponder();
        platform::SetFileDialogResponder({});
        sim.ReleaseChannel();
        sim.Disconnect();
        MonitorRelease();
    }
    // The tag comes back as the second line of column 1, in hex: a read with tag 7 shows "0\n07".
    // Tests use it to tell otherwise equal frames apart.
    void Read(std::uint32_t address, int length, BYTE tag = 0) { sim.ReadBlock(address, length, tag); }
    void State(BYTE tag = 0) { sim.ReadState(tag); }
    int Rows() const { return window->ListView->model()->rowCount(); }
    // Takes the text from the model, not from the painted view, so rows outside the visible part
    // can be read too. A cell with two lines holds a line break between them.
    std::string Cell(int row, int column) const {
        return platform::FromQString(window->ListView->model()->index(row, column).data().toString());
    }
    // The row as the user clicks it.
    void ClickRow(int row) {
        QTableView* view = window->ListView;
        // The row must be scrolled into view first; otherwise its rectangle can lie outside the
        // viewport and the click would miss it.
        view->scrollTo(view->model()->index(row, 0));
        const QRect cell = view->visualRect(view->model()->index(row, 1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    }
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        window->ListView->setFocus();
        QTest::keyClick(window->ListView, static_cast<Qt::Key>(key), modifiers);
    }
    // The item of the button's type menu.
    static QAction* TypeItem(QToolButton* button, BYTE type) {
        // Menu texts end in the type as two hex digits. For type 10 the pattern becomes "(0X0A)"
        // after toUpper, and the replacement restores the small x to give "(0x0A)". A type that is
        // not in the menu gives null, and callers use the result at once, so pass listed types.
        for (QAction* a : button->menu()->actions())
            if (a->text().endsWith(QString("(0x%1)").arg(type, 2, 16, QChar('0')).toUpper().replace("0X", "0x")))
                return a;
        return nullptr;
    }
    // The rows' types and data, for a failure's message.
    std::string Dump() const {
        std::string text;
        for (int row = 0; row < Rows(); ++row)
            text += Cell(row, 1) + " | " + Cell(row, 2) + " | " + Cell(row, 4) + "\n";
        return text;
    }
    std::string Status() const { return platform::FromQString(window->StatusBar->text()); }

    SimulatedPlc sim;
    std::unique_ptr<TKvCommunScanner> window;
    int answer = IDYES;
    std::vector<std::string> beeps;
};

// Sends similar traffic through both modes. Under Monitor's default filter a good read leaves no
// row, while a refused read and a note do; under Scanner the good frames are listed as well.
TEST_F(CommunScanner, MonitorKeepsErrorsAndNotesScannerEverythingStopListsNewestFirst) {
    // No buffer yet: the list is disabled, its local menu still comes up.
    EXPECT_FALSE(window->ListView->isEnabled());
    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(20, 20), window->ListView->viewport()->mapToGlobal(QPoint(20, 20)));
    QApplication::sendEvent(window->ListView->viewport(), &menu);
    EXPECT_TRUE(window->PopupMenu->isVisible());
    window->PopupMenu->hide();

    window->MonitorBtn->click();
    EXPECT_TRUE(window->IsRecording());
    // While recording, the list holds this single placeholder line; the records become rows after
    // the stop.
    ASSERT_EQ(Rows(), 1) << Dump();
    EXPECT_EQ(Cell(0, 0), "Monitoring communication...");
    EXPECT_TRUE(window->InsertEventBtn->isEnabled());
    EXPECT_FALSE(window->SearchForwardBtn->isEnabled());
    EXPECT_FALSE(window->LM_SaveToFile->isEnabled());

    // This read succeeds and must leave no trace in Monitor mode, which is why two rows, not
    // three, are expected after the stop.
    Read(0x10000, 4, 7);
    Read(0xFFFFFF, 4, 8); // refused by the controller
    // Built before the key press, because the key call returns after the dialog has closed.
    TextDialogSteps note({[](TKvEnterTextDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Enter user note");
        d.Edit1->setText("Valve checked");
        d.OkBtn->click();
    }});
    Key(Qt::Key_Insert, Qt::ControlModifier);
    EXPECT_EQ(note.Done(), 1u);
    window->StopBtn->click();
    EXPECT_FALSE(window->IsRecording());
    // The note came last and is therefore row 0; the refused read with tag 8 is row 1.
    ASSERT_EQ(Rows(), 2) << Dump();
    EXPECT_EQ(Cell(0, 0), "0");
    EXPECT_EQ(Cell(0, 1), "255\nFF");
    EXPECT_EQ(Cell(0, 4), "Valve checked");
    EXPECT_EQ(Cell(1, 1), "0\n08");
    EXPECT_EQ(Cell(1, 2), "02");
    EXPECT_FALSE(window->InsertEventBtn->isEnabled());
    EXPECT_TRUE(window->SearchForwardBtn->isEnabled());
    EXPECT_TRUE(window->LM_SaveToFile->isEnabled());

    ClickRow(0);
    EXPECT_EQ(Status(), "System event/User note");
    ClickRow(1);
    // The code is taken from the record, so the test does not fix which error the controller
    // gives. It must not be 0, as the status text has an error part for failed frames, and its
    // message number is 5700 plus the code.
    const BYTE error = MonitorRecordHeader(window->List().RowRecord(1)).ErrorCode;
    ASSERT_NE(error, 0);
    EXPECT_EQ(Status(), "Msg type=Read block, Error code=" + GetMsgStr(5700 + error));

    // Scanner: every frame (the protocol layer's own after the refusal too), the meter and the counts follow.
    Key(Qt::Key_Insert);
    EXPECT_TRUE(window->RecBtn->isChecked());
    Read(0x10000, 4, 7);
    State(9);
    window->UpdateBufferState();
    // Read before the stop, then compared with the number of rows listed after it.
    const std::string counts = platform::FromQString(window->ProgressCounts->text());
    EXPECT_GT(window->OvcMeter->value(), 0);
    Key(Qt::Key_Delete);
    ASSERT_GE(Rows(), 2) << Dump();
    // The text is stored/seen. Both halves equal the row count because Scanner filtered nothing
    // out and the few frames did not overflow the buffer.
    EXPECT_EQ(counts, std::to_string(Rows()) + "/" + std::to_string(Rows()) + " ");
    EXPECT_EQ(Cell(0, 1), "0\n09");
    EXPECT_EQ(Cell(0, 2), "0A");
    EXPECT_EQ(Cell(1, 1), "0\n07");
    EXPECT_EQ(Cell(1, 2), "02");
    EXPECT_EQ(Cell(1, 3), "5\n4");
    // The request carries 5 bytes: the length 04 and the address 0x00010000, high byte first. The
    // reply on the second line carries 4 zero bytes. Column 3 shows these two sizes.
    EXPECT_EQ(Cell(1, 4), "04 00 01 00 00 \n00 00 00 00 ");

    // Clear empties the rows and the buffer.
    Key(Qt::Key_Delete, Qt::ShiftModifier);
    EXPECT_EQ(Rows(), 0);
    // After Clear the record count is -1, not 0, although the window's own counter shows "0/0".
    EXPECT_EQ(MonitorGetRecordCount(), -1);
    EXPECT_EQ(platform::FromQString(window->ProgressCounts->text()), "0/0 ");
}

TEST_F(CommunScanner, AWrappedBufferShowsFullAndKeepsTheNewestRecords) {
    window->RecBtn->click();
    // 3000 reads are more than the buffer holds at its default length, so the oldest records get
    // overwritten. The cast lets the tag wrap at 256.
    for (int i = 0; i < 3000; ++i)
        Read(0x10000, 8, static_cast<BYTE>(i));
    window->UpdateBufferState();
    EXPECT_EQ(window->OvcMeter->value(), 100);
    window->StopBtn->click();
    // The bounds are loose on purpose: many rows must survive, but fewer than were sent. The exact
    // number depends on the record size.
    ASSERT_GT(Rows(), 100);
    EXPECT_LT(Rows(), 3000);
    // The last read has i = 2999, and 2999 - 11 * 256 = 183, so the newest row must show the tag
    // B7.
    EXPECT_EQ(Cell(0, 1), "0\n" + std::string(QString("%1").arg(2999 & 0xFF, 2, 16, QChar('0')).toUpper().toStdString()));
}

TEST_F(CommunScanner, ErrorsOnlyShowsTheErrorRowsAndSaveWritesExactlyThose) {
    window->RecBtn->click();
    Read(0x10000, 4, 1);
    Read(0xFFFFFF, 4, 2);
    Read(0x10000, 4, 3);
    Read(0xFFFFFE, 4, 4);
    window->StopBtn->click();
    int errors = 0;
    // Counts the errors in the records themselves, so the expected number does not come from the
    // filter under test.
    for (int row = 0; row < Rows(); ++row)
        errors += MonitorRecordHeader(window->List().RowRecord(row)).ErrorCode != 0;
    ASSERT_EQ(errors, 2) << Dump();
    // There must be good rows too, or the filter would have nothing to hide and the test would
    // prove nothing.
    ASSERT_GT(Rows(), errors);
    window->PopupMenu->popup(QPoint(0, 0));
    window->LM_ShowErrorsOnly->trigger();
    window->PopupMenu->hide();
    ASSERT_EQ(Rows(), 2) << Dump();
    EXPECT_EQ(Cell(0, 1), "0\n04");
    EXPECT_EQ(Cell(1, 1), "0\n02");

    TempFolder folder("commscan");
    const std::string file = folder.path() + "/CommScan.txt";
    std::string proposed;
    // The lambda refers to locals of this test, so it is good for saves made here; TearDown takes
    // the responder out.
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest& request) {
        proposed = request.FileName;
        return platform::FileDialogAnswer{true, file, 1};
    });
    window->LM_SaveToFile->trigger();
    EXPECT_EQ(proposed, "CommScan.txt");
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = text.str();
    // rfind with position 0 can match at the start alone, so this checks a prefix. The day and
    // time after it vary and are left out.
    EXPECT_EQ(saved.rfind("Communication scanner list\nDay and time: ", 0), 0u) << saved;
    std::size_t blocks = 0;
    // Each saved record has one "PLC=$", so counting this text counts the records. The search goes
    // on one character after the last hit.
    for (std::size_t at = saved.find("PLC=$"); at != std::string::npos; at = saved.find("PLC=$", at + 1))
        ++blocks;
    EXPECT_EQ(blocks, 2u);
    // An error code of 0 in the file would mean that a hidden good row was saved.
    EXPECT_EQ(saved.find("Err=$00"), std::string::npos);
    EXPECT_NE(saved.find("\n0      PLC=$00  Msg=$02  Err=$"), std::string::npos) << saved;

    // Over the file: the question, No keeps it.
    std::ofstream(file) << "keep";
    answer = IDNO;
    window->LM_SaveToFile->trigger();
    // The first save asked nothing, so the overwrite question is the first box recorded.
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, "File '" + file + "' already exists.\nOverwrite?");
    std::ifstream kept(file);
    std::string word;
    kept >> word;
    EXPECT_EQ(word, "keep");

    // A folder that is not there: the name, a line break and the system's text.
    const std::string nowhere = folder.path() + "/missing/CommScan.txt";
    platform::SetFileDialogResponder([&](const platform::FileDialogRequest&) {
        return platform::FileDialogAnswer{true, nowhere, 1};
    });
    platform::ClearMessageBoxRecords();
    window->LM_SaveToFile->trigger();
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    const std::string error = platform::MessageBoxRecords()[0].text;
    EXPECT_EQ(error.rfind(nowhere + "\n", 0), 0u) << error;
    // The system's wording differs between platforms, so the test just asks for some text after
    // the name and the line break.
    EXPECT_GT(error.size(), nowhere.size() + 1) << error;
    EXPECT_FALSE(fs::exists(nowhere));
}

// Forward goes down the list to older records, backward goes up to newer ones. A search without a
// hit leaves the selection where it is and beeps.
TEST_F(CommunScanner, SearchesByTypeAndByOriginator) {
    window->RecBtn->click();
    Read(0x10000, 4, 7); // row 3
    State(1);            // row 2
    Read(0x10000, 4, 8); // row 1
    Read(0x10000, 4, 9); // row 0
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 4) << Dump();

    // Find next 0x02 from the first row: the second row.
    ClickRow(0);
    TypeItem(window->SearchForwardBtn, 0x02)->trigger();
    EXPECT_EQ(window->SelectedRow(), 1);
    // F3 repeats the last type from the selected row: from row 1 it passes row 2, a state request,
    // and stops at row 3.
    Key(Qt::Key_F3);
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_TRUE(beeps.empty());
    Key(Qt::Key_F3);
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_EQ(beeps, std::vector<std::string>{"beep 440 Hz 100 ms"});
    // Shift+F3 searches the same type upwards, from row 3 past row 2 to row 1.
    Key(Qt::Key_F3, Qt::ShiftModifier);
    EXPECT_EQ(window->SelectedRow(), 1);
    window->SearchBackwardBtn->click();
    EXPECT_EQ(window->SelectedRow(), 0);
    // Row 0 has nothing above it, so the selection stays and the second beep comes.
    TypeItem(window->SearchBackwardBtn, 0x0A)->trigger();
    EXPECT_EQ(window->SelectedRow(), 0);
    EXPECT_EQ(beeps.size(), 2u);
    TypeItem(window->SearchForwardBtn, 0x0A)->trigger();
    EXPECT_EQ(window->SelectedRow(), 2);
    EXPECT_EQ(Status(), "Msg type=Get SW");

    // The originator: "1G" selects the "G" and the dialog stays; then "07" finds row 3.
    beeps.clear();
    ClickRow(0);
    TextDialogSteps originator({[](TKvEnterTextDlg& d) {
        EXPECT_EQ(d.windowTitle(), "Search OriginatorID");
        EXPECT_EQ(d.Edit1->text(), "00");
        // The preset is selected: typing replaces it, in upper case.
        QTest::keyClicks(d.Edit1, "1g", Qt::NoModifier);
        EXPECT_EQ(d.Edit1->text(), "1G");
        // The G is no hex digit, so OK keeps the dialog open and selects the wrong character. Both
        // OK clicks belong to one showing, hence one step and Done() of 1.
        d.OkBtn->click();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Edit1->selectedText(), "G");
        d.Edit1->setText("07");
        d.OkBtn->click();
    }});
    Key(Qt::Key_F, Qt::ControlModifier);
    EXPECT_EQ(originator.Done(), 1u);
    EXPECT_EQ(window->SelectedRow(), 3);
    EXPECT_TRUE(beeps.empty());

    // "1FF": two beeps and the dialog again, preset to the last id.
    TextDialogSteps tooLarge({[](TKvEnterTextDlg& d) {
                                  // 1FF is valid hex, but 511 is more than the 255 an id byte can
                                  // hold. This time the dialog does close and then comes again, so
                                  // a second step is needed to answer it.
                                  d.Edit1->setText("1FF");
                                  d.OkBtn->click();
                              },
                              [](TKvEnterTextDlg& d) {
                                  EXPECT_EQ(d.Edit1->text(), "1FF");
                                  d.CancelBtn->click();
                              }});
    window->LM_SearchOriginator->trigger();
    EXPECT_EQ(tooLarge.Done(), 2u);
    EXPECT_EQ(beeps, (std::vector<std::string>{"beep 220 Hz 100 ms", "beep 440 Hz 100 ms"}));
    EXPECT_EQ(window->SelectedRow(), 3);
}

TEST_F(CommunScanner, OptionsWhileRecordingAskOnlyForANewBufferLength) {
    window->MonitorBtn->click();
    // The same length, the Monitor filter to "all": no question, only the filter's text line.
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TKvCommunScannerDlg*>(modal);
        // ASSERT_NE returns from this lambda, not from the test, so it protects the lines below it
        // while the test itself goes on.
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(d->windowTitle(), "Communication monitor options");
        // The items run errors, errors and events, everything. The defaults are therefore errors
        // and events for Monitor and everything for Scanner.
        EXPECT_TRUE(d->MonitorItems[1]->isChecked());
        EXPECT_TRUE(d->ScannerItems[2]->isChecked());
        EXPECT_EQ(d->BuffSizeV->value(), 50000);
        EXPECT_TRUE(d->AutostartCB->isChecked());
        d->MonitorItems[2]->click();
        d->OkBtn->click();
    });
    window->LM_Options->trigger();
    EXPECT_TRUE(platform::MessageBoxRecords().empty());
    EXPECT_EQ(window->List().monitorFilter, kMonitorFilterAll);
    State(3); // the Monitor takes everything now
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 2) << Dump();
    EXPECT_EQ(Cell(0, 2), "0A");
    EXPECT_EQ(Cell(1, 4), "New communication monitor filter set.");

    // A new length while recording: the question, Yes restarts with the two text lines.
    window->MonitorBtn->click();
    // This record is there to be lost. The filter now takes everything, so the frame is stored,
    // but the restart with a new buffer leaves just the two text lines.
    State(4);
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TKvCommunScannerDlg*>(modal);
        ASSERT_NE(d, nullptr);
        d->BuffSizeV->setValue(120000);
        d->MonitorItems[1]->click();
        d->AutostartCB->setChecked(false);
        d->OkBtn->click();
    });
    window->LM_Options->trigger();
    ASSERT_EQ(platform::MessageBoxRecords().size(), 1u);
    // The expected question comes from the message table, so the test does not depend on its
    // wording.
    EXPECT_EQ(platform::MessageBoxRecords()[0].text, GetMsgStr(9632));
    EXPECT_EQ(window->List().bufferLength, 120000u);
    EXPECT_FALSE(window->List().autostart);
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 2) << Dump();
    // The length line was written first and the filter line after it, so newest first puts the
    // filter line on top.
    EXPECT_EQ(Cell(0, 4), "New communication monitor filter set.");
    EXPECT_EQ(Cell(1, 4), "New communication monitor buffer length was set.");

    // No keeps the buffer and its length.
    window->RecBtn->click();
    // Emptied so that the count of 1 below stands for this question and not for the earlier one.
    platform::ClearMessageBoxRecords();
    answer = IDNO;
    windowstest::WhenModal([](QWidget* modal) {
        auto* d = qobject_cast<TKvCommunScannerDlg*>(modal);
        ASSERT_NE(d, nullptr);
        d->BuffSizeV->setValue(70000);
        d->OkBtn->click();
    });
    window->LM_Options->trigger();
    EXPECT_EQ(platform::MessageBoxRecords().size(), 1u);
    // The refused 70000 leaves the length at 120000, and the recording started above goes on.
    EXPECT_EQ(window->List().bufferLength, 120000u);
    EXPECT_TRUE(window->IsRecording());
}

// Needs no controller or monitor window, just the dialog. The range runs from 50000 to 5000000: a
// step past one end lands on the other, while a length set from code is clamped, so 10 becomes
// 50000.
TEST(CommunScannerDlg, TheSpinnerWrapsWithinTheBufferRange) {
    TKvCommunScannerDlg dialog(nullptr);
    dialog.SetBufferLength(5000000);
    dialog.BuffSizeV->stepUp();
    EXPECT_EQ(dialog.BuffSizeV->value(), 50000);
    dialog.BuffSizeV->stepDown();
    EXPECT_EQ(dialog.BuffSizeV->value(), 5000000);
    dialog.SetBufferLength(10);
    EXPECT_EQ(dialog.BufferLength(), 50000u);
    dialog.SetFilters(kMonitorFilterErrors, kMonitorFilterErrorsAndEvents);
    EXPECT_TRUE(dialog.MonitorItems[0]->isChecked());
    EXPECT_TRUE(dialog.ScannerItems[1]->isChecked());
    EXPECT_EQ(dialog.MonitorFilter(), kMonitorFilterErrors);
    EXPECT_EQ(dialog.ScannerFilter(), kMonitorFilterErrorsAndEvents);
}

// Returns the desktop section as the window writes it, by way of a file in a temporary folder.
std::string Desktop(TKvCommunScanner& window) {
    TempFolder folder("commscan-desktop");
    const std::string path = folder.path() + "/desktop.dsk";
    {
        // The inner block closes the stream before the file is read, so no output is still waiting
        // in its buffer.
        KvOFStream out(path.c_str());
        window.TarnSink().On_Desktop_Save(out);
    }
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(CommunScanner, TheFontSetsHeaderAndRowHeightsAndTheDesktopBringsEverythingBack) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(16);
    windowstest::WhenModal([font](QWidget* modal) {
        auto* d = qobject_cast<QFontDialog*>(modal);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->testOption(QFontDialog::MonospacedFonts));
        // Adds 100 for a visible effects group and 1 for a hidden one. A sum of 1 means one group,
        // hidden; 0 would mean that none was found, and 100 that it is still shown.
        int effects = 0;
        for (QGroupBox* group : d->findChildren<QGroupBox*>())
            if (group->title() == QFontDialog::tr("Effects"))
                effects += group->isVisible() ? 100 : 1;
        EXPECT_EQ(effects, 1) << "the effects are there, hidden";
        d->setCurrentFont(font);
        d->accept();
    });
    window->LM_Font->trigger();
    EXPECT_EQ(window->HdrPanel->height(), 16);
    // A row holds two text lines: 2 * 16 for the lines and 2 more give 34.
    EXPECT_EQ(window->ListView->verticalHeader()->defaultSectionSize(), 34);
    window->RecBtn->click();
    Read(0x10000, 4, 1);
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 1) << Dump();
    EXPECT_EQ(window->ListView->rowHeight(0), 34);

    window->List().monitorFilter = kMonitorFilterErrors;
    window->List().scannerFilter = kMonitorFilterErrorsAndEvents;
    window->List().bufferLength = 250000;
    window->List().autostart = false;
    window->LM_ShowEvents->trigger();
    const std::string text = Desktop(*window);
    EXPECT_NE(text.find("[communscanner]"), std::string::npos) << text;
    // automc holds the Monitor filter, manualmc the Scanner filter and displaymc the filter of the
    // list. As numbers, errors is 1 and errors with events is 17.
    EXPECT_NE(text.find("automc=1"), std::string::npos) << text;
    EXPECT_NE(text.find("manualmc=17"), std::string::npos) << text;
    EXPECT_NE(text.find("displaymc=17"), std::string::npos) << text;
    EXPECT_NE(text.find("buffsize=250000"), std::string::npos) << text;

    // Another run of the program: the defaults, then the section.
    window.reset();
    window = std::make_unique<TKvCommunScanner>(nullptr);
    // The new window starts with the default height, which shows that the 16 found after loading
    // comes from the saved section.
    EXPECT_EQ(window->HdrPanel->height(), 13);
    SectionFileTokenizer in;
    ASSERT_TRUE(in.OpenText(text.data(), text.size()));
    window->TarnSink().On_Desktop_Load(in);
    EXPECT_EQ(window->List().monitorFilter, kMonitorFilterErrors);
    EXPECT_EQ(window->List().scannerFilter, kMonitorFilterErrorsAndEvents);
    EXPECT_EQ(window->List().GetDisplayFilter(), kMonitorFilterErrorsAndEvents);
    EXPECT_TRUE(window->LM_ShowEvents->isChecked());
    EXPECT_EQ(window->List().bufferLength, 250000u);
    EXPECT_FALSE(window->List().autostart);
    EXPECT_EQ(window->ListView->font().family().compare(font.family(), Qt::CaseInsensitive), 0);
    EXPECT_EQ(window->HdrPanel->height(), 16);
    EXPECT_EQ(window->ListView->verticalHeader()->defaultSectionSize(), 34);

    // A section with only some keys leaves the others as they are.
    const std::string partial = "[communscanner]\r\nbuffsize=99\r\n[/communscanner]\r\n";
    SectionFileTokenizer part;
    ASSERT_TRUE(part.OpenText(partial.data(), partial.size()));
    window->TarnSink().On_Desktop_Load(part);
    EXPECT_EQ(window->List().bufferLength, 50000u); // clamped
    EXPECT_EQ(window->List().monitorFilter, kMonitorFilterErrors);
    EXPECT_EQ(window->HdrPanel->height(), 16);
}

TEST_F(CommunScanner, AGroupOpenedClearsAndHoldsMonitorDownTheMainWindowClosingClears) {
    window->RecBtn->click();
    Read(0x10000, 4, 1);
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 1) << Dump();
    // A group name that is not empty clears the rows and, with autostart on, presses Monitor and
    // starts recording, whatever mode was used before.
    window->TarnSink().On_Project_GroupChanged("/work/plant.kpg");
    EXPECT_TRUE(window->MonitorBtn->isChecked());
    EXPECT_TRUE(window->IsRecording());
    EXPECT_FALSE(window->ScannerMode());
    EXPECT_EQ(MonitorGetFilter(), kMonitorFilterErrorsAndEvents);
    // A group closed clears only.
    window->TarnSink().On_Project_GroupChanged("");
    EXPECT_FALSE(window->IsRecording());
    EXPECT_EQ(Rows(), 0);
    // With autostart off, opening a group must not start a recording.
    window->List().autostart = false;
    window->TarnSink().On_Project_GroupChanged("/work/plant.kpg");
    EXPECT_FALSE(window->IsRecording());

    window->RecBtn->click();
    Read(0x10000, 4, 1);
    window->StopBtn->click();
    ASSERT_EQ(Rows(), 1) << Dump();
    window->Perform(TKvCommunScanner::kMsgClosing);
    EXPECT_EQ(Rows(), 0);
    EXPECT_TRUE(window->ClearBtn->isChecked());
}

TEST(CommunScannerMeter, CountsAndColourFollowTheBufferStatistics) {
    // The first case feeds values that would otherwise show, yet without a buffer the result is
    // zero, an empty text, no overflow and a disabled list. The other two keep the percentage and
    // pass the alarm on as the overflow mark.
    const struct {
        bool buffer;
        int percent;
        DWORD seen, stored;
        bool alarm;
        KvMonitorMeter meter;
    } cases[] = {
        {false, 40, 3, 3, true, {0, "", false, false}},
        {true, 40, 12, 12, false, {40, "12/12 ", false, true}},
        {true, 100, 900, 400, true, {100, "400/900 ", true, true}},
    };
    for (const auto& c : cases) {
        // The arguments go seen, then stored, but the text puts stored first: 900 seen and 400
        // stored give "400/900 ".
        const KvMonitorMeter m = MonitorMeterOf(c.buffer, c.percent, c.seen, c.stored, c.alarm);
        EXPECT_EQ(m.percent, c.meter.percent);
        EXPECT_EQ(m.counts, c.meter.counts);
        EXPECT_EQ(m.overflow, c.meter.overflow);
        EXPECT_EQ(m.listEnabled, c.meter.listEnabled);
    }
}

} // namespace
