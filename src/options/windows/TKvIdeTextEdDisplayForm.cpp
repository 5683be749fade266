/*
 * Serves the display options of the text editors in two roles: as an option page over the shared
 * KvTextEditorOptions, and as a modal dialog for one open editor. CreateControls builds one set of
 * controls for both, and the constructor then trims it to the role. ShowOptions fills the controls
 * from the editor or from the shared options, the change handlers keep the node texts in step, and
 * ApplyOptions writes the values back. Category number, sheet index and node position are tied
 * together by arithmetic, so the node list, nodeBoxes_ and the handlers must change together.
 * ShowModal lends the form to a temporary dialog and takes it back afterwards.
 */
#include "TKvIdeTextEdDisplayForm.h"

#include "automation/KorvelTypeLib.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "options/windows/KvPageControls.h"
#include "platform/vcl/TDialogForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include <strings.h>

using optionpage::Make;
using optionpage::Msg;
using optionpage::Text;

namespace {

// Message number that ApplyOptions sends to the forms once the shared options are written; a
// receiver has to test for the same number.
constexpr UINT kOptionsChanged = 34268;
// Bounds, both included, of the sizes offered in the size lists. A scalable face therefore gets 24
// entries.
constexpr int kSmallestSize = 7, kLargestSize = 30;
// Indexed by category number, so the order has to match the O::Category values. The names become
// parts of object names: "SmartTabs" + "IL" + "_CB" gives SmartTabsIL_CB.
constexpr const char* kSheetNames[] = {"ST", "IL", "GRAPH", "ASM", "OTHER"};
constexpr const char* kSheetCaptions[] = {"ST", "IL", "Graph", "ASM", "Other"};

using O = KvTextEditorOptions;

// The shared options of one category, to read and to write.
struct CategoryOptions {
    // The members are references to the static options, so an assignment through this struct
    // changes the shared value at once. That holds for a const CategoryOptions too, because const
    // does not reach through a reference member; ApplyOptions relies on this.
    bool& SmartTabs;
    bool& EnhancedHome;
    std::int32_t& TabSize;
    std::int32_t& FontSize;
    std::string& FontName;
};

// Maps a category to its five shared options. Any number without a case of its own, CategoryOTHER
// included, gets the OTHER set, so the call has a valid result for every int.
CategoryOptions OptionsOf(int category) {
    switch (category) {
    case O::CategoryST:
        return {O::GlobalSmartTabsST, O::GlobalEnhancedHomeST, O::GlobalTabSizeST, O::GlobalFontSizeST,
                O::GlobalFontNameST};
    case O::CategoryIL:
        return {O::GlobalSmartTabsIL, O::GlobalEnhancedHomeIL, O::GlobalTabSizeIL, O::GlobalFontSizeIL,
                O::GlobalFontNameIL};
    case O::CategoryGRAPH:
        return {O::GlobalSmartTabsGRAPH, O::GlobalEnhancedHomeGRAPH, O::GlobalTabSizeGRAPH,
                O::GlobalFontSizeGRAPH, O::GlobalFontNameGRAPH};
    case O::CategoryASM:
        return {O::GlobalSmartTabsASM, O::GlobalEnhancedHomeASM, O::GlobalTabSizeASM, O::GlobalFontSizeASM,
                O::GlobalFontNameASM};
    default:
        return {O::GlobalSmartTabsOTHER, O::GlobalEnhancedHomeOTHER, O::GlobalTabSizeOTHER,
                O::GlobalFontSizeOTHER, O::GlobalFontNameOTHER};
    }
}

// The faces of fixed pitch the system offers, each once.
QStringList FixedPitchFaces() {
    QStringList faces;
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && !faces.contains(family))
            faces << family;
    return faces;
}

// The sizes a face offers in the lists: every size from 7 to 30 when it scales, else its own in that range.
std::vector<int> FaceSizes(const QString& face) {
    // Stays empty for a bitmap face that has no size between 7 and 30. FillFontSizes then selects
    // nothing, and the apply methods fall back to a fixed size.
    std::vector<int> sizes;
    if (QFontDatabase::isScalable(face)) {
        for (int size = kSmallestSize; size <= kLargestSize; ++size)
            sizes.push_back(size);
        return sizes;
    }
    for (int size : QFontDatabase::pointSizes(face))
        if (size >= kSmallestSize && size <= kLargestSize)
            sizes.push_back(size);
    return sizes;
}

// Compares without regard to case, so a stored "courier new" still finds the installed "Courier
// New".
bool SameFace(const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Sets or clears one bit and leaves the others as they were: 0b101 with bit 0b100 switched off
// becomes 0b001.
void SetOption(TSynEditorOptions& options, TSynEditorOptions bit, bool on) {
    options = on ? (options | bit) : (options & ~bit);
}

} // namespace

// An editor given here makes the form a dialog, and none makes it a page. As a dialog it starts
// without a parent and keeps the owner in dialogOwner_, which ShowModal later uses as the parent
// of the real dialog window. The dialog role returns before Bind, so the node list is built for
// the page alone.
TKvIdeTextEdDisplayForm::TKvIdeTextEdDisplayForm(QWidget* owner, int category, TSynEdit* editor)
    : TKvOptionPage(editor ? nullptr : owner), Editor(editor) {
    setObjectName("KvIdeTextEdDisplayForm");
    UseYesNoTexts();
    CreateControls();
    if (editor) {
        dialogOwner_ = owner;
        // A category of -1 asks for detection by the file type, which works for a
        // TxTextFileSynEdit; another kind of editor falls to OTHER.
        if (category == -1)
            category = TextEditor() ? O::GetFileCategory(TextEditor()->FileTypeId()) : O::CategoryOTHER;
        // Numbers outside ST to ASM are turned into OTHER, because category_ is used as an index
        // into Sheets without a further check.
        category_ = category >= O::CategoryST && category <= O::CategoryASM ? category : O::CategoryOTHER;
        // The dialog serves the sheet of its editor's category only.
        for (int s = 0; s < kCategories; ++s)
            LangSpecificPC->setTabEnabled(s, s == category_);
        LangSpecificPC->setCurrentIndex(category_);
        // CreateControls ticks this box for the page. The dialog starts with it clear, so OK
        // changes just this editor unless the user asks for more.
        UseAsImplicitCB->setChecked(false);
        Localize();
        ShowOptions();
        return;
    }
    // Column blocks are an editor option without a counterpart among the shared options handled
    // here, so the page hides the box. Its node remains in the list below.
    ColumnBlocksCB->hide();
    LangSpecificPC->setCurrentIndex(O::CategoryST);
    OkBtn->hide();
    CancelBtn->hide();
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);
    // The position in this list is the node index. The page node is 0, the twelve common controls
    // are 1 to 12, and each sheet adds five: ST takes 13 to 17, IL 18 to 22. Inserting or moving
    // an entry shifts every later one, and with it the constants for the gutter, right margin and
    // first sheet nodes and the slots of nodeBoxes_.
    std::vector<Node> nodes{{"RirAzoTxEdDisplay", MarkCursorLineCB}};
    const std::vector<QWidget*> controls = {
        MarkCursorLineCB, ShowBookmarksCB, HighlightCursorLineCB, HighlightBreakLineCB,
        SyntaxHilightCB,  VisibleGutterCB, LeftMarginSizeE,       VisibleRightMarginCB,
        RightMarginSizeE, TabsToSpacesCB,  LibRemoveExtensionsCB, ColumnBlocksCB};
    for (QWidget* control : controls)
        nodes.push_back({"", control});
    // The order inside a sheet fixes the offsets the handlers add: 0 smart tabs, 1 enhanced Home
    // key, 2 tab size, 3 face, 4 font size.
    for (const Sheet& sheet : Sheets)
        for (QWidget* control :
             {static_cast<QWidget*>(sheet.SmartTabsCB), static_cast<QWidget*>(sheet.EnhancedHomeKeyCB),
              static_cast<QWidget*>(sheet.TabSizeE), static_cast<QWidget*>(sheet.FontNameCB),
              static_cast<QWidget*>(sheet.FontSizeCB)})
            nodes.push_back({"", control});
    Bind("RirAzo", std::move(nodes));
}

// Builds the controls for both roles and connects them at the end or right after a sheet is
// complete. It must run first in the constructor, since Localize, ShowOptions and Bind all use the
// pointers set here.
void TKvIdeTextEdDisplayForm::CreateControls() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* holder = new QHBoxLayout(HolderPanel);
    holder->setContentsMargins(6, 6, 6, 6);

    auto* left = new QGridLayout;
    holder->addLayout(left);
    int row = 0;
    // Both helpers advance the same row counter, so the order of the calls below is the order on
    // the screen. It differs from the node order, which the constructor sets on its own.
    auto box = [&](QCheckBox*& target, const char* name) {
        target = Make<QCheckBox>(HolderPanel, name);
        left->addWidget(target, row++, 0, 1, 2);
    };
    auto field = [&](QLabel*& label, const char* labelName, QSpinBox*& edit, const char* editName) {
        label = Make<QLabel>(HolderPanel, labelName);
        edit = Make<QSpinBox>(HolderPanel, editName);
        // A spin box clamps what it is given to its range, so a width of 120 would show as 99, and
        // 99 is what an apply would then write.
        edit->setRange(0, 99);
        label->setBuddy(edit);
        auto* line = new QHBoxLayout;
        line->setContentsMargins(20, 0, 0, 0);
        line->addWidget(label);
        line->addWidget(edit);
        line->addStretch();
        left->addLayout(line, row++, 0, 1, 2);
    };
    box(MarkCursorLineCB, "MarkCursorLineCB");
    box(ShowBookmarksCB, "ShowBookmarksCB");
    box(HighlightCursorLineCB, "HighlightCursorLineCB");
    box(HighlightBreakLineCB, "HighlightBreakLineCB");
    box(SyntaxHilightCB, "SyntaxHilightCB");
    box(VisibleGutterCB, "VisibleGutterCB");
    field(LeftMarginSizeL, "LeftMarginSizeL", LeftMarginSizeE, "LeftMarginSizeE");
    box(VisibleRightMarginCB, "VisibleRightMarginCB");
    field(RightMarginSizeL, "RightMarginSizeL", RightMarginSizeE, "RightMarginSizeE");
    box(TabsToSpacesCB, "TabsToSpacesCB");
    box(ColumnBlocksCB, "ColumnBlocksCB");
    left->setRowStretch(row, 1);

    auto* right = new QVBoxLayout;
    holder->addLayout(right, 1);
    LangSpecificPC = Make<QTabWidget>(HolderPanel, "LangSpecificPC");
    right->addWidget(LangSpecificPC);
    // The loop index is at once tab index, category number and index into Sheets; code elsewhere
    // passes one for the other freely.
    for (int s = 0; s < kCategories; ++s) {
        Sheet& sheet = Sheets[std::size_t(s)];
        const std::string n = kSheetNames[s];
        auto name = [&n](const char* prefix, const char* suffix) { return std::string(prefix) + n + suffix; };
        sheet.TS = Make<QWidget>(LangSpecificPC, name("LangSpecific", "_TS").c_str());
        auto* grid = new QGridLayout(sheet.TS);
        sheet.ForFileExtL = Make<QLabel>(sheet.TS, name("ForFileExt_", "_L").c_str());
        sheet.ForFileExtL->setWordWrap(true);
        grid->addWidget(sheet.ForFileExtL, 0, 0, 1, 4);
        sheet.SmartTabsCB = Make<QCheckBox>(sheet.TS, name("SmartTabs", "_CB").c_str());
        grid->addWidget(sheet.SmartTabsCB, 1, 0, 1, 2);
        sheet.EnhancedHomeKeyCB = Make<QCheckBox>(sheet.TS, name("EnhancedHomeKey", "_CB").c_str());
        grid->addWidget(sheet.EnhancedHomeKeyCB, 2, 0, 1, 2);
        sheet.TabSizeL = Make<QLabel>(sheet.TS, name("TabSize", "_L").c_str());
        sheet.TabSizeE = Make<QSpinBox>(sheet.TS, name("TabSize", "_E").c_str());
        sheet.TabSizeE->setRange(0, 99);
        sheet.TabSizeL->setBuddy(sheet.TabSizeE);
        grid->addWidget(sheet.TabSizeL, 1, 2);
        grid->addWidget(sheet.TabSizeE, 1, 3);
        sheet.FontNameL = Make<QLabel>(sheet.TS, name("FontName", "_L").c_str());
        sheet.FontNameCB = Make<QComboBox>(sheet.TS, name("FontName", "_CB").c_str());
        sheet.FontNameCB->setMinimumContentsLength(16);
        sheet.FontNameL->setBuddy(sheet.FontNameCB);
        grid->addWidget(sheet.FontNameL, 3, 0);
        grid->addWidget(sheet.FontNameCB, 3, 1);
        sheet.FontSizeL = Make<QLabel>(sheet.TS, name("FontSize", "_L").c_str());
        sheet.FontSizeCB = Make<QComboBox>(sheet.TS, name("FontSize", "_CB").c_str());
        sheet.FontSizeL->setBuddy(sheet.FontSizeCB);
        grid->addWidget(sheet.FontSizeL, 3, 2);
        grid->addWidget(sheet.FontSizeCB, 3, 3);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(4, 1);
        LangSpecificPC->addTab(sheet.TS, kSheetCaptions[s]);
        // The graphic languages take neither smart tabs nor the enhanced Home key from this sheet.
        if (s == O::CategoryGRAPH) {
            // The boxes are hidden, not left out, so this sheet keeps its five nodes and
            // ShowOptions and ApplyOptions can treat all sheets alike.
            sheet.SmartTabsCB->setVisible(false);
            sheet.EnhancedHomeKeyCB->setVisible(false);
        }
        // The box and, below, the index s are captured by value, because the signals fire long
        // after the loop variables are gone.
        connect(sheet.SmartTabsCB, &QCheckBox::clicked, this,
                [this, box = sheet.SmartTabsCB] { CommonCBClick(box); });
        connect(sheet.EnhancedHomeKeyCB, &QCheckBox::clicked, this,
                [this, box = sheet.EnhancedHomeKeyCB] { CommonCBClick(box); });
        connect(sheet.TabSizeE, &QSpinBox::valueChanged, this, [this, s] { TabSizeChange(s); });
        // The signal activated comes from a choice by the user and not from setCurrentIndex, so
        // filling the lists in code does not run these handlers.
        connect(sheet.FontNameCB, &QComboBox::activated, this, [this, s] { FontNameChange(s); });
        connect(sheet.FontSizeCB, &QComboBox::activated, this, [this, s] { FontSizeChange(s); });
    }
    LibRemoveExtensionsCB = Make<QCheckBox>(HolderPanel, "LibRemoveExtensionsCB");
    right->addWidget(LibRemoveExtensionsCB);
    auto* sampleRow = new QHBoxLayout;
    FontSampleL = Make<QLabel>(HolderPanel, "FontSampleL");
    FontSampleP = Make<QLabel>(HolderPanel, "FontSampleP");
    FontSampleP->setFrameShape(QFrame::StyledPanel);
    FontSampleP->setAlignment(Qt::AlignCenter);
    FontSampleP->setMinimumSize(160, 48);
    sampleRow->addWidget(FontSampleL);
    sampleRow->addWidget(FontSampleP, 1);
    right->addLayout(sampleRow);
    right->addStretch();

    // The panel is a child of the form but is not put into its layout. The page hands it to
    // SetButtonRowPanel, and ShowModal places it below the form in the dialog.
    SubPanel = Make<QWidget>(this, "SubPanel");
    auto* buttons = new QHBoxLayout(SubPanel);
    buttons->setContentsMargins(0, 0, 0, 0);
    UseAsImplicitCB = Make<QCheckBox>(SubPanel, "UseAsImplicitCB");
    UseAsImplicitCB->setChecked(true);
    buttons->addWidget(UseAsImplicitCB);
    buttons->addStretch();
    OkBtn = Make<QPushButton>(SubPanel, "OkBtn");
    CancelBtn = Make<QPushButton>(SubPanel, "CancelBtn");
    buttons->addWidget(OkBtn);
    buttons->addWidget(CancelBtn);

    // Slot i belongs to node i + 1. The four empty slots, nodes 6 to 9, are the gutter and right
    // margin boxes with their size fields: the boxes have handlers of their own that also switch
    // the field, and the fields are not check boxes.
    const std::array<QCheckBox*, 12> boxes = {MarkCursorLineCB,
                                              ShowBookmarksCB,
                                              HighlightCursorLineCB,
                                              HighlightBreakLineCB,
                                              SyntaxHilightCB,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              nullptr,
                                              TabsToSpacesCB,
                                              LibRemoveExtensionsCB,
                                              ColumnBlocksCB};
    for (std::size_t i = 0; i < boxes.size(); ++i)
        nodeBoxes_[i] = boxes[i];
    for (int s = 0; s < kCategories; ++s) {
        // Slots are node index minus 1. With the first sheet at node 13, GRAPH (s = 2) fills slots
        // 22 and 23 for nodes 23 and 24; the three slots after them get no box, as those nodes are
        // a number and two lists.
        nodeBoxes_[std::size_t(kFirstSheetNode - 1 + 5 * s)] = Sheets[std::size_t(s)].SmartTabsCB;
        nodeBoxes_[std::size_t(kFirstSheetNode + 5 * s)] = Sheets[std::size_t(s)].EnhancedHomeKeyCB;
    }
    for (QCheckBox* b : boxes)
        if (b)
            connect(b, &QCheckBox::clicked, this, [this, b] { CommonCBClick(b); });
    connect(VisibleGutterCB, &QCheckBox::clicked, this, [this] { VisibleGutterCBClick(true); });
    connect(VisibleRightMarginCB, &QCheckBox::clicked, this, [this] { VisibleRightMarginCBClick(true); });
    connect(LeftMarginSizeE, &QSpinBox::valueChanged, this,
            [this] { SetNodeText(kGutterWidthNode, NumberText(LeftMarginSizeL, LeftMarginSizeE, nullptr)); });
    connect(RightMarginSizeE, &QSpinBox::valueChanged, this, [this] {
        SetNodeText(kRightMarginLineNode, NumberText(RightMarginSizeL, RightMarginSizeE, nullptr));
    });
    // Ticking the box changes no option by itself, so the project manager's store button is
    // enabled here; StoreControls reads that state to decide whether to apply.
    connect(UseAsImplicitCB, &QCheckBox::clicked, this, [this] {
        if (PrjMngr())
            PrjMngr()->SetEnableStoreButton(VARIANT_TRUE);
    });
    // Connected after the tabs are added and the sample label exists. The first addTab already
    // emits currentChanged, and ShowFontSample would then use a null FontSampleP.
    connect(LangSpecificPC, &QTabWidget::currentChanged, this, [this] { ShowFontSample(); });
    connect(OkBtn, &QPushButton::clicked, this, [this] { ApplyOptions(); });
}

void TKvIdeTextEdDisplayForm::Localize() {
    setWindowTitle(Msg(9400));
    MarkCursorLineCB->setText(Msg(9402));
    ShowBookmarksCB->setText(Msg(9401));
    HighlightCursorLineCB->setText(Msg(9403));
    HighlightBreakLineCB->setText(Msg(9404));
    VisibleGutterCB->setText(Msg(9405));
    VisibleRightMarginCB->setText(Msg(9406));
    LeftMarginSizeL->setText(Msg(9407));
    RightMarginSizeL->setText(Msg(9408));
    SyntaxHilightCB->setText(Msg(9409));
    LibRemoveExtensionsCB->setText(Msg(9411));
    ColumnBlocksCB->setText(Msg(9412));
    TabsToSpacesCB->setText(Msg(9415));
    for (int s = 0; s < kCategories; ++s) {
        Sheet& sheet = Sheets[std::size_t(s)];
        sheet.TabSizeL->setText(Msg(9410));
        sheet.EnhancedHomeKeyCB->setText(Msg(9413));
        sheet.SmartTabsCB->setText(Msg(9414));
        sheet.FontNameL->setText(Msg(9416));
        sheet.FontSizeL->setText(Msg(9417));
        // Messages 9418 to 9422 follow the category order, one per sheet; 9423 is already the
        // caption of the sample.
        sheet.ForFileExtL->setText(Msg(9418 + s));
    }
    FontSampleL->setText(Msg(9423));
    UseAsImplicitCB->setText(Msg(IsDialog() ? 9425 : 9424));
    OkBtn->setText("OK");
    CancelBtn->setText(Msg(2904));
    UseYesNoTexts();
}

// Gives null for an editor of another class and also when the editor has been destroyed, because
// Editor is a guarded pointer. Callers have to test the result before they use the extra fields.
TxTextFileSynEdit* TKvIdeTextEdDisplayForm::TextEditor() const {
    return qobject_cast<TxTextFileSynEdit*>(Editor.data());
}

// In the dialog the sheet is fixed by the category, whichever tab index the control reports.
int TKvIdeTextEdDisplayForm::ActiveSheet() const {
    return IsDialog() ? category_ : LangSpecificPC->currentIndex();
}

// The size in force, not the one picked in the list: the editor's own for the dialog's category,
// else the shared one. FillFontSizes uses it to choose the entry.
int TKvIdeTextEdDisplayForm::CurrentFontSize(int sheet) const {
    if (IsDialog() && Editor && sheet == category_)
        return Editor->FontSize();
    return OptionsOf(sheet).FontSize;
}

// Loads the controls without writing node texts; RefreshNodeTexts does that separately. If the
// dialog's editor is gone, the shared options are shown instead.
void TKvIdeTextEdDisplayForm::ShowOptions() {
    // QSpinBox emits valueChanged for setValue too, which would run the node text handlers during
    // the load, so the spin boxes stay silent until this method returns. The check boxes need no
    // blocker, as setChecked does not emit clicked.
    std::vector<std::unique_ptr<QSignalBlocker>> quiet;
    for (QObject* o : findChildren<QSpinBox*>())
        quiet.push_back(std::make_unique<QSignalBlocker>(o));
    auto check = [](QCheckBox* box, bool on) { box->setChecked(on); };
    TxTextFileSynEdit* tx = TextEditor();
    if (IsDialog() && Editor) {
        const TSynEditorOptions options = Editor->Options();
        check(MarkCursorLineCB, tx ? tx->MarkCursorLine : O::GlobalMarkCursorLine);
        check(ShowBookmarksCB, Editor->BookmarkGlyphsVisible());
        check(HighlightCursorLineCB, tx ? tx->ShowHiLine : O::GlobalShowHiLine);
        check(HighlightBreakLineCB, tx ? tx->ShowBreakLine : O::GlobalShowBreakLine);
        check(VisibleGutterCB, Editor->GutterVisible());
        LeftMarginSizeE->setValue(Editor->GutterWidth());
        // An editor without a ShowRightMargin flag encodes it in the edge: 0 means hidden. When
        // hidden its position is unknown, so the field below proposes the shared one.
        check(VisibleRightMarginCB, tx ? tx->ShowRightMargin : Editor->RightEdge() > 0);
        RightMarginSizeE->setValue(tx                        ? tx->RightMarginLine
                                   : Editor->RightEdge() > 0 ? Editor->RightEdge()
                                                             : O::GlobalRightMarginLine);
        check(SyntaxHilightCB, Editor->Highlighter() != nullptr);
        check(ColumnBlocksCB, (options & eoColumnBlocks) != 0);
        check(TabsToSpacesCB, (options & eoTabsToSpaces) != 0);
    } else {
        check(MarkCursorLineCB, O::GlobalMarkCursorLine);
        check(ShowBookmarksCB, O::GlobalShowBookmarks);
        check(HighlightCursorLineCB, O::GlobalShowHiLine);
        check(HighlightBreakLineCB, O::GlobalShowBreakLine);
        check(VisibleGutterCB, O::GlobalShowGutter);
        LeftMarginSizeE->setValue(O::GlobalGutterWidth);
        check(VisibleRightMarginCB, O::GlobalShowRightMargin);
        RightMarginSizeE->setValue(O::GlobalRightMarginLine);
        check(SyntaxHilightCB, O::GlobalSyntaxHighlight);
        check(TabsToSpacesCB, O::GlobalUseTab);
    }
    for (int s = 0; s < kCategories; ++s) {
        Sheet& sheet = Sheets[std::size_t(s)];
        const CategoryOptions options = OptionsOf(s);
        // Only the sheet of the dialog's category reflects the editor; the others show the shared
        // values, which ApplyOptions would write back unchanged when the set is made the default.
        if (IsDialog() && Editor && s == category_) {
            check(sheet.SmartTabsCB, (Editor->Options() & eoSmartTabs) != 0);
            check(sheet.EnhancedHomeKeyCB, (Editor->Options() & eoEnhanceHomeKey) != 0);
            sheet.TabSizeE->setValue(Editor->TabWidth());
        } else {
            check(sheet.SmartTabsCB, options.SmartTabs);
            check(sheet.EnhancedHomeKeyCB, options.EnhancedHome);
            sheet.TabSizeE->setValue(options.TabSize);
        }
    }
    check(LibRemoveExtensionsCB, O::GlobalLibRemoveExtensions);
    // The names must come before the sizes, because each size list is built from the face selected
    // in its sheet.
    FillFontNames();
    for (int s = 0; s < kCategories; ++s)
        FillFontSizes(s);
    ShowFontSample();
    // Passing false enables or disables the size fields to suit the boxes just loaded but leaves
    // the node texts alone.
    VisibleGutterCBClick(false);
    VisibleRightMarginCBClick(false);
}

void TKvIdeTextEdDisplayForm::FillFontNames() {
    const QStringList faces = FixedPitchFaces();
    for (int s = 0; s < kCategories; ++s) {
        QComboBox* list = Sheets[std::size_t(s)].FontNameCB;
        const QSignalBlocker quiet(list);
        list->clear();
        list->addItems(faces);
        const std::string current =
            IsDialog() && Editor && s == category_ ? Editor->FontName() : OptionsOf(s).FontName;
        int found = -1;
        for (int i = 0; i < faces.size() && found < 0; ++i)
            if (SameFace(Text(faces[i]), current))
                found = i;
        // The index has to be set even when it is -1: a combo box selects its first entry by
        // itself when items are added to an empty list, and an uninstalled face would silently
        // turn into the first one offered. With -1, the apply methods leave the font untouched.
        list->setCurrentIndex(found);
    }
}

// Rebuilds the size list of one sheet for its selected face and selects an entry from the size in
// force. Without a face the list stays empty and the sample is cleared.
void TKvIdeTextEdDisplayForm::FillFontSizes(int s) {
    Sheet& sheet = Sheets[std::size_t(s)];
    const QSignalBlocker quiet(sheet.FontSizeCB);
    sheet.FontSizeCB->clear();
    if (sheet.FontNameCB->currentIndex() >= 0) {
        const std::vector<int> sizes = FaceSizes(sheet.FontNameCB->currentText());
        for (int size : sizes)
            sheet.FontSizeCB->addItem(QString::number(size));
        // The entry before the first one above the size in force: the first when already that one is
        // above it, the largest when none is.
        const int current = CurrentFontSize(s);
        // Starts at the last entry for the case that no size is larger, and is -1 for an empty
        // list. With sizes 8, 10, 14 and 12 in force, 14 at index 2 is the first above, so index 1
        // (10) is chosen; with 6 in force it is index 0 (8), with 20 it stays at index 2 (14).
        int chosen = static_cast<int>(sizes.size()) - 1;
        for (std::size_t i = 0; i < sizes.size(); ++i)
            if (sizes[i] > current) {
                chosen = i == 0 ? 0 : static_cast<int>(i) - 1;
                break;
            }
        sheet.FontSizeCB->setCurrentIndex(chosen);
    }
    ShowFontSample();
}

void TKvIdeTextEdDisplayForm::ShowFontSample() {
    FontSampleP->clear();
    // The tab index is -1 when no tab is current; clamping keeps the array access in range.
    const Sheet& sheet = Sheets[std::size_t(std::clamp(LangSpecificPC->currentIndex(), 0, kCategories - 1))];
    // The sample was cleared first, so a sheet without a size shows an empty field and not the
    // sample of the sheet before.
    if (sheet.FontSizeCB->currentIndex() < 0)
        return;
    QFont font(sheet.FontNameCB->currentText());
    font.setPointSize(sheet.FontSizeCB->currentText().toInt());
    FontSampleP->setFont(font);
    FontSampleP->setText("AaBbZz");
}

// Finds the node by looking the box up in nodeBoxes_, so one handler serves the common boxes and
// those of the sheets. A box that is not in the table changes nothing.
void TKvIdeTextEdDisplayForm::CommonCBClick(QCheckBox* box) {
    for (int i = 0; i < kValueNodes; ++i)
        if (nodeBoxes_[std::size_t(i)] == box)
            SetNodeText(i + 1, CheckText(box));
}

// Shared by the gutter and the right margin. It relies on the size's node following directly after
// the box's node, as the constructor's list arranges it.
void TKvIdeTextEdDisplayForm::MarginBoxClick(QCheckBox* box, QLabel* label, QSpinBox* field, int boxNode,
                                             bool setNodes) {
    const bool on = box->isChecked();
    label->setEnabled(on);
    field->setEnabled(on);
    if (!setNodes)
        return;
    // The size's node reads only its label while the margin is hidden.
    SetNodeText(boxNode, CheckText(box));
    SetNodeText(boxNode + 1, on ? NumberText(label, field, nullptr) : WithoutHotKey(Text(label->text())));
}

void TKvIdeTextEdDisplayForm::VisibleGutterCBClick(bool setNodes) {
    MarginBoxClick(VisibleGutterCB, LeftMarginSizeL, LeftMarginSizeE, kGutterNode, setNodes);
}

void TKvIdeTextEdDisplayForm::VisibleRightMarginCBClick(bool setNodes) {
    MarginBoxClick(VisibleRightMarginCB, RightMarginSizeL, RightMarginSizeE, kRightMarginNode, setNodes);
}

void TKvIdeTextEdDisplayForm::TabSizeChange(int s) {
    const Sheet& sheet = Sheets[std::size_t(s)];
    SetNodeText(kFirstSheetNode + 5 * s + 2, NumberText(sheet.TabSizeL, sheet.TabSizeE, nullptr));
}

void TKvIdeTextEdDisplayForm::FontNameChange(int s) {
    const Sheet& sheet = Sheets[std::size_t(s)];
    if (sheet.FontNameCB->currentIndex() < 0)
        return;
    // The sizes depend on the face, so the list is rebuilt and its selection starts again from the
    // size in force. FillFontSizes also redraws the sample.
    FillFontSizes(s);
    SetNodeText(kFirstSheetNode + 5 * s + 3,
                FieldText(sheet.FontNameL, Text(sheet.FontNameCB->currentText())));
}

void TKvIdeTextEdDisplayForm::FontSizeChange(int s) {
    const Sheet& sheet = Sheets[std::size_t(s)];
    ShowFontSample();
    SetNodeText(kFirstSheetNode + 5 * s + 4,
                FieldText(sheet.FontSizeL, Text(sheet.FontSizeCB->currentText())));
}

// Writes the node texts by running the handlers as if each control had just changed. The face
// comes before the size within a sheet, since FontNameChange rebuilds the size list whose
// selection FontSizeChange then reports.
void TKvIdeTextEdDisplayForm::RefreshNodeTexts() {
    for (QCheckBox* box : nodeBoxes_)
        if (box)
            CommonCBClick(box);
    VisibleGutterCBClick(true);
    VisibleRightMarginCBClick(true);
    for (int s = 0; s < kCategories; ++s) {
        TabSizeChange(s);
        FontNameChange(s);
        FontSizeChange(s);
    }
}

// Runs for OK in the dialog and from StoreControls on the page. A dialog without "use as default"
// goes to ApplyToEditor; otherwise the whole shared set is written, all five sheets included.
void TKvIdeTextEdDisplayForm::ApplyOptions() {
    // Written ahead of the branch because this option exists just as a shared one: even a dialog
    // that changes a single editor sets it.
    O::GlobalLibRemoveExtensions = LibRemoveExtensionsCB->isChecked();
    if (IsDialog() && !UseAsImplicitCB->isChecked()) {
        ApplyToEditor();
        return;
    }
    O::GlobalMarkCursorLine = MarkCursorLineCB->isChecked();
    O::GlobalShowBookmarks = ShowBookmarksCB->isChecked();
    O::GlobalShowHiLine = HighlightCursorLineCB->isChecked();
    O::GlobalShowBreakLine = HighlightBreakLineCB->isChecked();
    O::GlobalSyntaxHighlight = SyntaxHilightCB->isChecked();
    O::GlobalShowGutter = VisibleGutterCB->isChecked();
    O::GlobalGutterWidth = LeftMarginSizeE->value();
    O::GlobalShowRightMargin = VisibleRightMarginCB->isChecked();
    O::GlobalRightMarginLine = RightMarginSizeE->value();
    O::GlobalUseTab = TabsToSpacesCB->isChecked();
    for (int s = 0; s < kCategories; ++s) {
        const Sheet& sheet = Sheets[std::size_t(s)];
        const CategoryOptions options = OptionsOf(s);
        options.SmartTabs = sheet.SmartTabsCB->isChecked();
        options.EnhancedHome = sheet.EnhancedHomeKeyCB->isChecked();
        options.TabSize = sheet.TabSizeE->value();
        // Without a face chosen (none of fixed pitch, or the stored one not installed) the font stays.
        if (sheet.FontNameCB->currentIndex() >= 0) {
            options.FontName = Text(sheet.FontNameCB->currentText());
            // A face with no size in the list still needs one: 9 for ASM, 10 for the other
            // categories. ApplyToEditor uses the same numbers.
            options.FontSize = sheet.FontSizeCB->currentIndex() >= 0 ? sheet.FontSizeCB->currentText().toInt()
                                                                     : (s == O::CategoryASM ? 9 : 10);
        }
    }
    // Sent after the last assignment, so a form that reads the shared options on this message
    // finds the complete new set.
    SendMessageToAllForms(Handle(), kOptionsChanged, 0, 0);
    // The dialog saves here; the page leaves saving to StoreControls, where it depends on the
    // check box.
    if (IsDialog())
        TxTextFileSynEdit::SaveGlobalOptions();
}

void TKvIdeTextEdDisplayForm::ApplyToEditor() {
    // The editor can be destroyed while the dialog is open; the guarded pointer is then null and
    // there is nothing to apply.
    if (!Editor)
        return;
    TxTextFileSynEdit* tx = TextEditor();
    const Sheet& sheet = Sheets[std::size_t(category_)];
    // Paired with EndUpdate below; a return added between the two would leave the editor in its
    // update state.
    Editor->BeginUpdate();
    if (tx) {
        tx->MarkCursorLine = MarkCursorLineCB->isChecked();
        tx->ShowHiLine = HighlightCursorLineCB->isChecked();
        tx->ShowBreakLine = HighlightBreakLineCB->isChecked();
        tx->ShowRightMargin = VisibleRightMarginCB->isChecked();
        tx->RightMarginLine = RightMarginSizeE->value();
        tx->SetSyntaxHighlight(SyntaxHilightCB->isChecked());
    }
    Editor->SetBookmarkGlyphsVisible(ShowBookmarksCB->isChecked());
    Editor->SetGutterVisible(VisibleGutterCB->isChecked());
    Editor->SetGutterWidth(LeftMarginSizeE->value());
    // A hidden margin is written as edge 0, the value ShowOptions reads as hidden. With 80 in the
    // field and the box clear the edge becomes 0, while a TxTextFileSynEdit keeps the 80 in
    // RightMarginLine.
    Editor->SetRightEdge(VisibleRightMarginCB->isChecked() ? RightMarginSizeE->value() : 0);
    // Starts from the current options and changes four bits, so options without a control on this
    // form survive.
    TSynEditorOptions options = Editor->Options();
    SetOption(options, eoColumnBlocks, ColumnBlocksCB->isChecked());
    SetOption(options, eoTabsToSpaces, TabsToSpacesCB->isChecked());
    SetOption(options, eoSmartTabs, sheet.SmartTabsCB->isChecked());
    SetOption(options, eoEnhanceHomeKey, sheet.EnhancedHomeKeyCB->isChecked());
    Editor->SetOptions(options);
    // The selection mode is set along with the column block bit, so that the two agree.
    Editor->SetSelectionMode((options & eoColumnBlocks) ? TSynSelectionMode::smColumn
                                                        : TSynSelectionMode::smNormal);
    Editor->SetTabWidth(sheet.TabSizeE->value());
    if (sheet.FontNameCB->currentIndex() >= 0)
        Editor->SetEditorFont(Text(sheet.FontNameCB->currentText()),
                              sheet.FontSizeCB->currentIndex() >= 0 ? sheet.FontSizeCB->currentText().toInt()
                                                                    : (category_ == O::CategoryASM ? 9 : 10));
    Editor->EndUpdate();
    Editor->InvalidateLines(Editor->TopLine(), Editor->TopLine() + Editor->LinesInWindow());
}

void TKvIdeTextEdDisplayForm::StoreControls() {
    // Preset to false, so a missing project manager or a failed call means that nothing is
    // applied. Saving below is a separate decision and depends on the check box alone.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (PrjMngr() && SUCCEEDED(PrjMngr()->GetEnableStoreButton(&enabled)) && enabled)
        ApplyOptions();
    if (UseAsImplicitCB->isChecked())
        TxTextFileSynEdit::SaveGlobalOptions();
}

TModalResult TKvIdeTextEdDisplayForm::ShowModal() {
    // The dialog goes with its owner; an owner closed meanwhile takes the dialog and this form with it.
    QPointer<TKvIdeTextEdDisplayForm> self(this);
    QPointer<TDialogForm> dialog = new TDialogForm(dialogOwner_);
    dialog->setObjectName("KvIdeTextEdDisplayDlg");
    dialog->setWindowTitle(windowTitle());
    auto* layout = new QVBoxLayout(dialog);
    // The form was created without a parent; plain widget flags let it sit inside the dialog's
    // layout. Adding it and SubPanel to the layout makes both children of the dialog.
    setWindowFlags(Qt::Widget);
    layout->addWidget(this);
    layout->addWidget(SubPanel);
    SubPanel->show();
    OkBtn->setDefault(true);
    dialog->SetDefaultButton(OkBtn);
    dialog->SetCancelButton(CancelBtn);
    dialog->SetButtonModalResult(OkBtn, mrOk);
    dialog->SetButtonModalResult(CancelBtn, mrCancel);
    const TModalResult result = dialog->ShowModal();
    if (!self)
        return mrCancel;
    if (dialog) {
        // The form and its panel are not the dialog's to free.
        layout->removeWidget(this);
        // A widget deletes its children, so the form must leave the dialog before the delete
        // below. SubPanel goes back under the form, which then frees it in its own destruction.
        setParent(nullptr);
        SubPanel->setParent(this);
        SubPanel->hide();
        delete dialog.data();
    }
    return result;
}

// Blocks until the dialog is closed and does nothing without an editor. The form may already have
// been destroyed with its owner; the guarded pointer is then null and the delete has no effect.
void ShowTextEditorOptionsDialog(QWidget* owner, TSynEdit* editor, int category) {
    if (!editor)
        return;
    QPointer<TKvIdeTextEdDisplayForm> form = new TKvIdeTextEdDisplayForm(owner, category, editor);
    form->ShowModal();
    delete form.data();
}
