/*
 * Connects the relay viewer options with a page of controls and the page's value nodes.
 * LoadControls copies the options into the controls, the change handlers copy edits into the node
 * texts, and Apply writes the controls back and tells the other forms. StoreControls decides on
 * leaving whether to apply and whether to save. Filling a list must not look like an edit, so
 * signal blockers and m_Filling hold the handlers back meanwhile.
 */
#include "TKvIdeRelayDisplayForm.h"

#include "KvFontSizeBox.h"

#include "automation/KorvelTypeLib.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "ladder/relay/KvRelayViewerOptions.h"
#include "platform/vcl/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Positions in the list given to Bind at the end of the constructor; keep both in the same order.
// DoubleClickNode in the header also relies on the bookmarks node being 1.
enum Node { nPage, nBookmarks, nFontName, nFontSize };
constexpr UINT kRelayOptionsChanged = 34269;

QString Msg(int id) { return platform::ToQString(GetMsgStr(id)); }

} // namespace

// Builds the controls without captions, which Localize supplies, and without values, which
// LoadControls supplies.
TKvIdeRelayDisplayForm::TKvIdeRelayDisplayForm(QWidget* owner) : TKvOptionPage(owner) {
    setObjectName("KvIdeRelayDisplayForm");
    UseYesNoTexts();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(HolderPanel);
    auto* holder = new QVBoxLayout(HolderPanel);
    holder->setContentsMargins(6, 6, 6, 6);
    ShowBookmarksCB = new QCheckBox(HolderPanel);
    ShowBookmarksCB->setObjectName("ShowBookmarksCB");
    holder->addWidget(ShowBookmarksCB);
    auto* frame = new QGroupBox(HolderPanel);
    frame->setObjectName("FontFrame");
    auto* grid = new QGridLayout(frame);
    FontNameL = new QLabel(frame);
    FontNameL->setObjectName("FontNameL");
    FontNameCB = new QComboBox(frame);
    FontNameCB->setObjectName("FontNameCB");
    FontNameL->setBuddy(FontNameCB);
    FontSizeL = new QLabel(frame);
    FontSizeL->setObjectName("FontSizeL");
    FontSizeCB = new QComboBox(frame);
    FontSizeCB->setObjectName("FontSizeCB");
    FontSizeL->setBuddy(FontSizeCB);
    FontSampleL = new QLabel(frame);
    FontSampleL->setObjectName("FontSampleL");
    FontSampleP = new QLabel(frame);
    FontSampleP->setObjectName("FontSampleP");
    FontSampleP->setFrameShape(QFrame::Panel);
    FontSampleP->setFrameShadow(QFrame::Sunken);
    FontSampleP->setAlignment(Qt::AlignCenter);
    FontSampleP->setMinimumSize(160, 56);
    grid->addWidget(FontNameL, 0, 0);
    grid->addWidget(FontNameCB, 1, 0);
    grid->addWidget(FontSizeL, 0, 1);
    grid->addWidget(FontSizeCB, 1, 1);
    grid->addWidget(FontSampleL, 2, 0);
    grid->addWidget(FontSampleP, 3, 0, 1, 2);
    grid->setColumnStretch(0, 3);
    grid->setColumnStretch(1, 1);
    holder->addWidget(frame);
    holder->addStretch();

    // Qt emits clicked for the user's action but not for setChecked, so loading the options does
    // not set off this handler.
    connect(ShowBookmarksCB, &QCheckBox::clicked, this, [this] { SetNodeText(nBookmarks, CheckText(ShowBookmarksCB)); });
    // A new face brings a new size list. FillFontSizes blocks the size box's signals, so the
    // handler below stays silent and both nodes have to be written here.
    connect(FontNameCB, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_Filling || index < 0)
            return;
        FillFontSizes(platform::FromQString(FontNameCB->currentText()));
        SetFontNodes();
    });
    connect(FontSizeCB, &QComboBox::currentIndexChanged, this, [this] {
        if (m_Filling)
            return;
        UpdateSample();
        SetFontNodes();
    });

    SubPanel = new QWidget(this);
    SubPanel->setObjectName("SubPanel");
    auto* row = new QHBoxLayout(SubPanel);
    row->setContentsMargins(0, 0, 0, 0);
    UseAsImplicitCB = new QCheckBox(SubPanel);
    UseAsImplicitCB->setObjectName("UseAsImplicitCB");
    row->addWidget(UseAsImplicitCB);
    SubPanel->hide();
    SetButtonRowPanel(SubPanel);
    // Ticking the box changes no option by itself, so the store button is enabled by hand to let
    // the page be stored.
    connect(UseAsImplicitCB, &QCheckBox::clicked, this, [this] {
        if (PrjMngr())
            PrjMngr()->SetEnableStoreButton(VARIANT_TRUE);
    });
    // The entries follow the Node order; the page's own node and the bookmarks node both lead to
    // the same check box.
    Bind("RirAzo", {{"RirAzoRelayDisplay", ShowBookmarksCB}, {"", ShowBookmarksCB}, {"", FontNameCB}, {"", FontSizeCB}});
}

void TKvIdeRelayDisplayForm::Localize() {
    setWindowTitle(Msg(10400));
    ShowBookmarksCB->setText(Msg(10401));
    FontNameL->setText(Msg(10406));
    FontSizeL->setText(Msg(10407));
    FontSampleL->setText(Msg(10408));
    UseAsImplicitCB->setText(Msg(10409));
    UseYesNoTexts();
}

// Signals are blocked, so a new selection here does not refresh the sizes; the caller does that
// next, as LoadControls shows.
void TKvIdeRelayDisplayForm::FillFontNames() {
    const QSignalBlocker quiet(FontNameCB);
    FontNameCB->clear();
    // The name is matched without regard to case, both here and when duplicate families are
    // skipped. If the fallback face is not listed either, the index is -1 and nothing is selected.
    const QString wanted = platform::ToQString(RelayViewerOptions().FontName);
    for (const QString& family : QFontDatabase::families())
        if (QFontDatabase::isFixedPitch(family) && FontNameCB->findText(family, Qt::MatchFixedString) < 0)
            FontNameCB->addItem(family);
    int at = FontNameCB->findText(wanted, Qt::MatchFixedString);
    // A face the system lacks is shown in the fixed-pitch face the views fall back to.
    if (at < 0)
        at = FontNameCB->findText(QFontDatabase::systemFont(QFontDatabase::FixedFont).family(), Qt::MatchFixedString);
    FontNameCB->setCurrentIndex(at);
}

// The sizes listed are those of the given face, but the one selected depends on the stored option,
// not on what the box showed before.
void TKvIdeRelayDisplayForm::FillFontSizes(const std::string& name) {
    {
        const QSignalBlocker quiet(FontSizeCB);
        FillFontSizeBox(*FontSizeCB, platform::ToQString(name), RelayViewerOptions().FontSize);
    }
    // The blocked signals kept the size handler from doing this.
    UpdateSample();
}

// The text is cleared first, so that with no size selected the sample stays empty instead of
// showing the former font.
void TKvIdeRelayDisplayForm::UpdateSample() {
    FontSampleP->setText(QString());
    if (FontSizeCB->currentIndex() < 0)
        return;
    QFont font(FontNameCB->currentText());
    font.setPointSize(FontSizeCB->currentText().toInt());
    FontSampleP->setFont(font);
    FontSampleP->setText("AaBbZz");
}

// The order matters: the face list is filled first, because the sizes depend on the face that ends
// up selected.
void TKvIdeRelayDisplayForm::LoadControls() {
    m_Filling = true;
    const KvRelayViewerOptions& o = RelayViewerOptions();
    ShowBookmarksCB->setChecked(o.ShowBookmarks);
    FillFontNames();
    FillFontSizes(platform::FromQString(FontNameCB->currentText()));
    {
        const QSignalBlocker quiet(FontSizeCB);
        // Looks for the stored size itself, since the fill takes the first entry when no size is
        // larger: a stored 30 in a list of 7 to 30 would otherwise show as 7. A size not in the
        // list keeps the fill's choice.
        if (const int at = FontSizeCB->findText(QString::number(o.FontSize), Qt::MatchFixedString); at >= 0)
            FontSizeCB->setCurrentIndex(at);
    }
    UpdateSample();
    m_Filling = false;
}

// Both nodes are written together because a change of face can change the size as well.
void TKvIdeRelayDisplayForm::SetFontNodes() {
    SetNodeText(nFontName, FieldText(FontNameL, platform::FromQString(FontNameCB->currentText())));
    SetNodeText(nFontSize, FieldText(FontSizeL, platform::FromQString(FontSizeCB->currentText())));
}

// The texts come from the controls, not the options, so edits not yet applied are shown too.
void TKvIdeRelayDisplayForm::RefreshNodeTexts() {
    SetNodeText(nBookmarks, CheckText(ShowBookmarksCB));
    SetFontNodes();
}

void TKvIdeRelayDisplayForm::Apply() {
    KvRelayViewerOptions& o = RelayViewerOptions();
    // Without a face chosen (the option's is not among the listed ones) the face stays.
    if (FontNameCB->currentIndex() >= 0)
        o.FontName = platform::FromQString(FontNameCB->currentText());
    // With no size selected, 10 is stored instead.
    o.FontSize = FontSizeCB->currentIndex() >= 0 ? FontSizeCB->currentText().toInt() : 10;
    o.ShowBookmarks = ShowBookmarksCB->isChecked();
    // Derived from the bookmark option just set: 18 wide with bookmarks, 5 without.
    o.GutterWidth = o.ShowBookmarks ? 18 : 5;
    // Sent last, so that a form reading the options in response finds all the new values.
    SendMessageToAllForms(Handle(), kRelayOptionsChanged, 0, 0);
}

// Applying and saving are separate choices. Apply runs first because the save takes no values from
// the page; with the store button disabled and the box ticked, the options already in force are
// saved.
void TKvIdeRelayDisplayForm::StoreControls() {
    // Starts as false, so that without a project manager, or when the query fails, nothing is
    // applied.
    VARIANT_BOOL enabled = VARIANT_FALSE;
    if (PrjMngr() && SUCCEEDED(PrjMngr()->GetEnableStoreButton(&enabled)) && enabled)
        Apply();
    if (UseAsImplicitCB->isChecked())
        SaveRelayViewerOptions();
}
