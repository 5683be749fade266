/*
 * Builds the simple wizard pages, each with built-in fallback texts that are replaced once a
 * string table is loaded. The pages don't know their neighbours: a button just ends its page with
 * a modal result, mrRetry for Back, mrAbort for Cancel or refusal and mrOk or mrYes for going on,
 * and the caller picks the next page. The language page differs in that it loads a table itself
 * whenever the selection changes. Results such as the install type or the wish to see the notes
 * are read straight from the widgets.
 */
#include "TKvSetupPages.h"

#include "platform/vcl/QtText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using platform::ToQString;

namespace {
// Setup texts shared by the pages' buttons.
constexpr int kBackCaption = 2, kBackHint = 3, kNextCaption = 4, kNextHint = 5, kCancelCaption = 10,
              kCancelHint = 11, kOkCaption = 12;
} // namespace

// ---- language

TKvLanguageSelection::TKvLanguageSelection(QWidget* parent)
    : TKvSetupPage("TKvLanguageSelection", QStringLiteral("Language selection - Výběr jazyka"), true, parent) {
    m_pLabel1 = AddLabel("Label1", QStringLiteral("Choose the language of the installation:"));
    m_pLanguagesCB = new QComboBox(this);
    m_pLanguagesCB->setObjectName("LanguagesCB");
    Body()->addWidget(m_pLanguagesCB);
    Body()->addStretch(1);
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrOk);
    m_pBreakBtn = AddButton("BreakBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
    connect(m_pLanguagesCB, &QComboBox::currentIndexChanged, this, [this] { LanguagesCBChange(); });
}

// Fills the combo box with its signals blocked, since clearing it, adding the first item and
// setting the index can each change the current index and would reload the texts and picture every
// time. One direct call to LanguagesCBChange at the end does that work once.
void TKvLanguageSelection::SetLanguages(const std::string& setupFolder,
                                        const std::vector<setup::SetupLanguage>& languages, LANGID selected) {
    // Both members must be set before LanguagesCBChange runs, as it builds its file paths from the
    // folder and the selected language's id. The vector keeps the order of the combo box items, so
    // an item's index is also its index here.
    m_SetupFolder = setupFolder;
    m_Languages = languages;
    QSignalBlocker block(m_pLanguagesCB);
    m_pLanguagesCB->clear();
    for (const setup::SetupLanguage& language : languages)
        m_pLanguagesCB->addItem(ToQString(language.Name));
    m_pLanguagesCB->setCurrentIndex(setup::DefaultLanguageIndex(languages, selected));
    block.unblock();
    LanguagesCBChange();
}

LANGID TKvLanguageSelection::GetLanguageId() const {
    if (m_Languages.empty())
        return 0;
    const int at = m_pLanguagesCB->currentIndex();
    // The combo box gives -1 when nothing is selected, which is mapped to entry 0; the empty list
    // has already been dealt with above.
    return m_Languages[at < 0 ? 0 : static_cast<std::size_t>(at)].Id;
}

std::string TKvLanguageSelection::GetLanguageName() const {
    if (m_Languages.empty())
        return {};
    const int at = m_pLanguagesCB->currentIndex();
    return m_Languages[at < 0 ? 0 : static_cast<std::size_t>(at)].Name;
}

int TKvLanguageSelection::Count() const { return m_pLanguagesCB->count(); }

// Shows the page in the language just selected. If its table can't be loaded or its picture
// doesn't exist, the texts or picture of the previous selection stay in place.
void TKvLanguageSelection::LanguagesCBChange() {
    if (m_pLanguagesCB->currentIndex() < 0)
        return;
    // The chosen language's table for a moment, for this page's own texts.
    KvSetupStrings strings;
    // The table may go out of scope when this method ends, because the widgets hold their own
    // copies of the texts.
    if (strings.Load(setup::SetupStringsFile(m_SetupFolder, GetLanguageId()))) {
        SetTitle(strings, 69);
        SetCaption(strings, m_pLabel1, 70);
        SetCaption(strings, m_pNextBtn, kNextCaption, kNextHint);
        SetCaption(strings, m_pBreakBtn, kCancelCaption, kCancelHint);
    }
    const std::string picture = setup::IntroPictureFile(m_SetupFolder, GetLanguageId());
    if (QFile::exists(ToQString(picture)))
        SetIntroPicture(QPixmap(ToQString(picture)));
}

// ---- welcome

TKvFirstWindow::TKvFirstWindow(QWidget* parent)
    : TKvSetupPage("TKvFirstWindow", QStringLiteral("Úvod instalace"), true, parent) {
    m_pWelcomeL = AddLabel("WelcomeL", QStringLiteral("Welcome to the installation of Korvel."));
    QFont bold = m_pWelcomeL->font();
    bold.setBold(true);
    // The welcome line is enlarged in proportion to the default font: 10 points become 13.
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    m_pWelcomeL->setFont(bold);
    // These two labels have no fallback text and stay blank unless the table supplies texts 42 and
    // 43.
    m_pRecomandCloseL = AddLabel("RecomandCloseL", QString());
    m_pIfYouWantL = AddLabel("IfYouWantL", QString());
    Body()->addStretch(1);
    // Next ends this page with mrYes, while the other pages' forward buttons use mrOk, so the
    // caller has to test for a different value here.
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrYes);
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
}

void TKvFirstWindow::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 40);
    SetCaption(strings, m_pNextBtn, kNextCaption, kNextHint);
    SetCaption(strings, m_pAbortBtn, kCancelCaption, kCancelHint);
    SetCaption(strings, m_pWelcomeL, 41);
    SetCaption(strings, m_pRecomandCloseL, 42);
    SetCaption(strings, m_pIfYouWantL, 43);
}

// Focus is set on showing rather than in the constructor, so a page that is shown again starts on
// Next once more.
void TKvFirstWindow::showEvent(QShowEvent* event) {
    TKvSetupPage::showEvent(event);
    m_pNextBtn->setFocus();
}

// ---- notes

TKvFileBefore::TKvFileBefore(QWidget* parent)
    : TKvSetupPage("TKvFileBefore", QStringLiteral("Poznámky před instalací"), false, parent) {
    m_pMemo = AddList("Memo");
    m_pBackBtn = AddButton("BackBtn", QStringLiteral("< &Back"), mrRetry);
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrOk);
    m_pBreakBtn = AddButton("BreakBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
}

// Sets the title and buttons but leaves the memo alone; the notes themselves are put in from
// outside through List().
void TKvFileBefore::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 37);
    SetCaption(strings, m_pBackBtn, kBackCaption, kBackHint);
    SetCaption(strings, m_pNextBtn, kNextCaption, kNextHint);
    SetCaption(strings, m_pBreakBtn, kCancelCaption, kCancelHint);
}

TKvFileAfter::TKvFileAfter(QWidget* parent)
    : TKvSetupPage("TKvFileAfter", QStringLiteral("Poznámky po instalaci"), false, parent) {
    m_pMemo = AddList("Memo");
    m_pCloseBtn = AddButton("CloseBtn", QStringLiteral("&Close"), mrOk);
    SetDefaultButton(m_pCloseBtn);
}

void TKvFileAfter::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 36);
    SetCaption(strings, m_pCloseBtn, 1);
}

// ---- licence

TKvLicenceForm::TKvLicenceForm(QWidget* parent)
    : TKvSetupPage("TKvLicenceForm", QStringLiteral("Licenční ujednání"), false, parent) {
    m_pLabel1 = AddLabel("Label1", QString());
    m_pMemo = AddList("Memo");
    // The agreement is running text, so the no-wrap mode and the fixed horizontal bar that AddList
    // sets up are undone.
    m_pMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_pMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_pLabel2 = AddLabel("Label2", QString());
    m_pBackBtn = AddButton("BackBtn", QStringLiteral("< &Back"), mrRetry);
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("I &accept"), mrOk);
    // This constructor names no default button, unlike the other pages here, so accepting the
    // licence isn't tied to Enter.
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("I &refuse"), mrAbort);
}

void TKvLicenceForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 74);
    SetCaption(strings, m_pBackBtn, kBackCaption, kBackHint);
    // Accept and refuse have texts of their own, 6 to 9, in place of the shared Next and Cancel
    // texts.
    SetCaption(strings, m_pNextBtn, 6, 7);
    SetCaption(strings, m_pAbortBtn, 8, 9);
    SetCaption(strings, m_pLabel1, 75);
    SetCaption(strings, m_pLabel2, 76);
}

bool TKvLicenceForm::LoadAgreement(const std::string& path, std::string& error) {
    return LoadTextFile(m_pMemo, path, error);
}

void TKvLicenceForm::showEvent(QShowEvent* event) {
    TKvSetupPage::showEvent(event);
    // With the focus in the text, the arrow and page keys scroll the agreement at once.
    m_pMemo->setFocus();
}

// ---- install type

TKvInstallTypeForm::TKvInstallTypeForm(QWidget* parent)
    : TKvSetupPage("TKvInstallTypeForm", QStringLiteral("Volba typu instalace"), true, parent) {
    m_pGroup = new QGroupBox(QStringLiteral("Install type"), this);
    m_pGroup->setObjectName("GroupBox1");
    auto* layout = new QVBoxLayout(m_pGroup);
    const char* names[] = {"TypicalRB", "MinimalRB", "FullRB", "CustomRB"};
    const char* captions[] = {"&Typical", "&Minimal", "&Full", "&Custom"};
    // The index t ties everything together: object name, caption, description, the text ids in
    // LoadTexts and the value InstallType returns. Reordering these arrays would change what the
    // returned number means.
    for (int t = 0; t < 4; ++t) {
        // The radio buttons share m_pGroup as parent, and this is what makes Qt treat them as
        // mutually exclusive; the labels between them don't matter.
        m_pTypes[t] = new QRadioButton(QString::fromLatin1(captions[t]), m_pGroup);
        m_pTypes[t]->setObjectName(names[t]);
        m_pDescriptions[t] = new QLabel(m_pGroup);
        m_pDescriptions[t]->setObjectName(QStringLiteral("Description%1").arg(t + 1));
        m_pDescriptions[t]->setWordWrap(true);
        // The left margin of 24 indents the description beneath its radio button.
        m_pDescriptions[t]->setContentsMargins(24, 0, 0, 6);
        layout->addWidget(m_pTypes[t]);
        layout->addWidget(m_pDescriptions[t]);
    }
    // One type is selected from the start, so the page can be passed without a choice and then
    // yields 0.
    m_pTypes[0]->setChecked(true);
    Body()->addWidget(m_pGroup);
    Body()->addStretch(1);
    m_pPrevBtn = AddButton("PrevBtn", QStringLiteral("< &Back"), mrRetry);
    m_pNextBtn = AddButton("NextBtn", QStringLiteral("&Next >"), mrOk);
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pNextBtn);
}

void TKvInstallTypeForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 59);
    SetCaption(strings, m_pPrevBtn, kBackCaption, kBackHint);
    SetCaption(strings, m_pNextBtn, kNextCaption, kNextHint);
    SetCaption(strings, m_pAbortBtn, kCancelCaption, kCancelHint);
    SetCaption(strings, m_pGroup, 60);
    for (int t = 0; t < 4; ++t) {
        // Captions are texts 61 to 64 and descriptions 65 to 68, in button order: Full, with t =
        // 2, takes 63 and 67.
        SetCaption(strings, m_pTypes[t], 61 + t);
        SetCaption(strings, m_pDescriptions[t], 65 + t);
    }
}

// Tests the first three buttons in turn and lets Custom be the remainder, so with Minimal checked
// the loop returns 1.
int TKvInstallTypeForm::InstallType() const {
    for (int t = 0; t < 3; ++t)
        if (m_pTypes[t]->isChecked())
            return t;
    return 3;
}

// ---- summary

TKvLastInfoForm::TKvLastInfoForm(QWidget* parent)
    : TKvSetupPage("TKvLastInfoForm", QStringLiteral("Poslední informace před instalací"), false, parent) {
    m_pMemo = AddList("Memo");
    m_pBackBtn = AddButton("BackBtn", QStringLiteral("< &Back"), mrRetry);
    m_pInstallBtn = AddButton("InstallBtn", QStringLiteral("&Install"), mrOk);
    m_pAbortBtn = AddButton("AbortBtn", QStringLiteral("Cancel"), mrAbort);
    SetDefaultButton(m_pInstallBtn);
}

void TKvLastInfoForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 71);
    SetCaption(strings, m_pBackBtn, kBackCaption, kBackHint);
    SetCaption(strings, m_pAbortBtn, kCancelCaption, kCancelHint);
    SetCaption(strings, m_pInstallBtn, 72, 73);
}

// Replaces the whole summary, so it can be called again when the user has gone back and changed
// something. Each string is appended as a paragraph of its own.
void TKvLastInfoForm::SetLines(const std::vector<std::string>& lines) {
    m_pMemo->clear();
    for (const std::string& line : lines)
        m_pMemo->appendPlainText(ToQString(line));
}

// Reads the summary back from the memo, with the paragraphs joined by line feeds: the lines "a"
// and "b" come back as "a\nb", with no line feed at the end.
std::string TKvLastInfoForm::Text() const { return platform::FromQString(m_pMemo->toPlainText()); }

void TKvLastInfoForm::showEvent(QShowEvent* event) {
    TKvSetupPage::showEvent(event);
    // Install takes the focus rather than the memo, although the memo was created first.
    m_pInstallBtn->setFocus();
}

// ---- final

TKvFinalForm::TKvFinalForm(QWidget* parent)
    : TKvSetupPage("TKvFinalForm", QStringLiteral("Konec instalace"), true, parent) {
    m_pResultL = AddLabel("ResultL", QString());
    QFont bold = m_pResultL->font();
    bold.setBold(true);
    m_pResultL->setFont(bold);
    m_pReadMeCB = new QCheckBox(QStringLiteral("Show the notes after installing"), this);
    m_pReadMeCB->setObjectName("ReadMeCB");
    Body()->addWidget(m_pReadMeCB);
    Body()->addStretch(1);
    m_pOkBtn = AddButton("OkBtn", QStringLiteral("OK"), mrOk);
    SetDefaultButton(m_pOkBtn);
}

// The result label is left out here, as its text comes from SetResult; loading a table doesn't
// disturb a result already shown.
void TKvFinalForm::LoadTexts(const KvSetupStrings& strings) {
    SetTitle(strings, 38);
    SetCaption(strings, m_pOkBtn, kOkCaption);
    SetCaption(strings, m_pReadMeCB, 39);
}

void TKvFinalForm::SetResult(const std::string& text, bool failed, bool offerReadme) {
    m_pResultL->setText(ToQString(text));
    // The empty style sheet matters on success too: it removes the red left by an earlier failed
    // result.
    m_pResultL->setStyleSheet(failed ? QStringLiteral("color: red;") : QString());
    m_pReadMeCB->setVisible(offerReadme);
}

// Asks isHidden and not isVisible, because a child is no longer visible once its dialog has
// closed, while isHidden reflects just the box's own setting. A ticked box therefore still counts
// after the page is closed, and one hidden by SetResult doesn't, even if ticked.
bool TKvFinalForm::ReadmeWanted() const { return !m_pReadMeCB->isHidden() && m_pReadMeCB->isChecked(); }
