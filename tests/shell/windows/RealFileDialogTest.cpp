// The environment's save dialog over Qt's real file dialog: the filter entries as Qt shows them,
// the name typed and the extension the chosen entry adds.
#include "shell/KvFileDialogs.h"

#include "support/QtWindowsEnvironment.h"

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(RealFileDialog, SaveWithTheTextEntryAddsTxt) {
    KvFileTypeRegistry registry;
    registry.RegisterBuiltInTypes(false);
    QTemporaryDir folder;
    // With no responder installed, nothing answers in the dialog's place and Qt's own dialog
    // really opens.
    platform::ClearDialogResponders();

    QStringList filters;
    QString entryShown;
    // Registered first, since ExecuteSaveDialog blocks until the dialog is closed from in here.
    // The filters are copied out because the dialog is not available after the call.
    windowstest::WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        entryShown = dialog->selectedNameFilter();
        // This is the object name of the name field in Qt's own file dialog.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Typed without an extension, so the ".txt" in the result can only come from the chosen
        // entry.
        QTest::keyClicks(name, "log");
        QTest::keyClick(name, Qt::Key_Return);
    });
    const std::vector<BYTE> types{0, 25, 254};
    const std::string chosen = ExecuteSaveDialog(0, "", types, kNoFileType, "Save the listing",
                                                 folder.path().toStdString(), 2, std::nullopt, registry);
    EXPECT_EQ(chosen, folder.path().toStdString() + "/log.txt");
    EXPECT_EQ(filters, (QStringList{"All files (*.*)", "Text files (*.txt)"}));
    EXPECT_EQ(entryShown, "Text files (*.txt)");
    const auto records = platform::FileDialogRecords();
    ASSERT_FALSE(records.empty());
    // Entries are counted from 1: of the two shown, index 2 is "Text files".
    EXPECT_EQ(records.back().Answer.FilterIndex, 2);
}

} // namespace

#include "platform/vcl/QtFileDialogs.h"

namespace {

// A filter is a run of text and pattern pairs divided by bars. Qt wants the patterns in brackets
// after the text, parted by spaces, so "*.38A;*.38B" becomes "(*.38A *.38B)", and brackets already
// in the text are not doubled. An empty filter gives no entries.
TEST(RealFileDialog, FilterEntriesAsQtShowsThem) {
    struct Case {
        const char* filter;
        QStringList shown;
    };
    for (const Case& c : std::vector<Case>{
             {"Text files (*.txt)|*.txt", {"Text files (*.txt)"}},
             {"All Korvel source files|*.kor;*.380", {"All Korvel source files (*.kor *.380)"}},
             {"Binary (*.38A;*.38B)|*.38A;*.38B|All files (*.*)|*.*", {"Binary (*.38A *.38B)", "All files (*.*)"}},
             {"Text files (*.txt)|*.txt|;*.nd", {"Text files (*.txt)", ";*.nd"}}, // an entry without patterns
             {"", {}}})
        EXPECT_EQ(platform::ToQtNameFilters(c.filter), c.shown) << c.filter;
}

} // namespace
