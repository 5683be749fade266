/*
 * Connects an option page with the project manager: it registers the page and its controls as tree
 * nodes and answers the events of the tree. Bind sets up the event sink and the nodes; from then
 * on the project manager drives the page through the callbacks for creating nodes, entering,
 * leaving, double clicks and unbinding. nodes_, nodeControls_ and cookies_ run in parallel, with
 * index 0 for the page itself and the value nodes after it. UnbindForm ends the connection, after
 * which the methods that need the project manager do nothing. The functions at the end build the
 * node texts from the controls' captions and values.
 */
#include "TKvOptionPage.h"

#include "automation/KvCreateApplication.h"
#include "automation/windows/KvButtonPanel.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "platform/com/Apartment.h"
#include "platform/vcl/QtText.h"
#include "projects/IKvOptionTree.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>

namespace {

constexpr UINT kReadMainFileDirectives = 33833;

std::string Text(const QString& text) { return platform::FromQString(text); }

} // namespace

// The frame gets no Qt parent; the owner only decides how long the page lives.
TKvOptionPage::TKvOptionPage(QWidget* owner) : TOptionPageFrame(nullptr) {
    setWindowFlags(Qt::FramelessWindowHint);
    HolderPanel = new QWidget(this);
    HolderPanel->setObjectName("HolderPanel");
    TarnSink.HolderControl = HolderPanel;
    // The default wording for check box nodes; a page can change it with UseYesNoTexts.
    UseOnOffTexts();
    // Kept until the program ends: it goes with the project manager window, also after unbinding
    // floated it out of that window.
    if (owner) {
        // The pointer turns null if the page is deleted before its owner, and deleting null does
        // nothing.
        QPointer<TKvOptionPage> self(this);
        connect(owner, &QObject::destroyed, [self] { delete self.data(); });
    }
}

// The handles are withdrawn while the widgets behind them still exist, since the child widgets go
// only with the base class.
TKvOptionPage::~TKvOptionPage() {
    for (ULONG handle : controlHandles_)
        RemovePanelHandle(handle);
    if (buttonPanelHandle_)
        RemovePanelHandle(buttonPanelHandle_);
    // The sink server unadvises as it goes; a failure there leaves nothing to do for a page going away.
    sinkServer_.reset();
}

// Call it once, when the page's controls exist: Localize is virtual and writes to them, and the
// handle and cookie lists are only appended to.
void TKvOptionPage::Bind(const std::string& groupKey, std::vector<Node> nodes) {
    groupKey_ = groupKey;
    nodes_ = std::move(nodes);
    Localize();
    // COM has to be initialised on this thread before the application object is created.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CheckOleResult(CreateKorvelApplication(IID_ITarnProjectManager, prjMngr_.GetVoidAddressOf()));

    // All callbacks are in place before Advise, so the first event already finds its handler.
    TarnSink.Use_PrjMngrTree = true;
    TarnSink.Use_TarnDesktop = true;
    TarnSink.On_PrjMngr_CreateTreeNodes = [this](unsigned holder, bool show) { CreateTreeNodes(holder, show); };
    TarnSink.On_PrjMngr_EnteringHolder = [this](unsigned) { EnteringHolder(); };
    TarnSink.On_PrjMngr_LeavingHolder = [this](unsigned current, unsigned next, bool& enable) {
        LeavingHolder(current, next, enable);
    };
    // A shown page keeps what the user changed and did not apply yet.
    TarnSink.On_PrjMngr_RootExpanded = [this](unsigned, bool expanded) {
        if (expanded && !IsShown())
            EnteringHolder();
    };
    // Translates the node's cookie into its index. For a node that is not this page's, handled
    // keeps its value.
    TarnSink.On_PrjMngr_DoubleClickNode = [this](unsigned, unsigned node, int, bool& handled) {
        for (std::size_t i = 0; i < cookies_.size(); ++i)
            if (cookies_[i] == node) {
                handled = DoubleClickNode(static_cast<int>(i));
                return;
            }
    };
    TarnSink.On_PrjMngr_UnbindForm = [this](unsigned) { UnbindForm(); };
    TarnSink.On_Desktop_SetLanguage = [this](unsigned, const char*) { Localize(); };
    sinkServer_ = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    sinkServer_->Advise();

    // Registration needs the holder's cookie, which is 0 until the sink server exists, so this
    // loop has to follow the Advise call.
    for (const Node& node : nodes_) {
        ULONG control = 0;
        // The page itself goes by its window handle, a control by a panel handle that the
        // destructor removes again, and an entry without a control by 0.
        if (node.control == this)
            control = static_cast<ULONG>(Handle());
        else if (node.control) {
            control = AddPanelHandle(node.control);
            controlHandles_.push_back(control);
        }
        // Stored even when it is 0, to keep the index in step with nodes_.
        nodeControls_.push_back(control);
        ULONG cookie = 0;
        CheckOleResult(prjMngr_->RegisterNode(control, HolderCookie(), node.key.c_str(), &cookie));
        cookies_.push_back(cookie);
    }
}

ULONG TKvOptionPage::HolderCookie() const { return sinkServer_ ? sinkServer_->HolderCookie() : 0; }

// Gives 0 for an index out of range and, after UnbindForm, for every index.
ULONG TKvOptionPage::NodeCookie(int index) const {
    return index >= 0 && index < static_cast<int>(cookies_.size()) ? cookies_[std::size_t(index)] : 0;
}

ULONG TKvOptionPage::NodeControlHandle(int index) const {
    return index >= 0 && index < static_cast<int>(nodeControls_.size()) ? nodeControls_[std::size_t(index)] : 0;
}

// The tree shows the window title, so Localize must have set it before the nodes are created.
std::string TKvOptionPage::PageNodeText() const { return Text(windowTitle()); }

ULONG TKvOptionPage::AddPageTreeNode(ULONG tree, ULONG parentNode, ULONG cookie, const std::string& text) {
    IKvOptionTree* options = FindOptionTree(tree);
    if (!options)
        return 0;
    const ULONG node = options->AddNode(parentNode, text, cookie);
    options->SetNodeImages(node, -1, -1);
    return node;
}

// Adds the page below the group node found by its key, and nothing if that group is absent. Value
// nodes start without text; RefreshNodeTexts supplies it when the page is entered or the root is
// expanded.
void TKvOptionPage::CreateTreeNodes(ULONG, bool showValueNodes) {
    if (!prjMngr_)
        return;
    ULONG group = 0;
    if (FAILED(prjMngr_->SearchNodeName(groupKey_.c_str(), &group)) || !group)
        return;
    ULONG tree = 0;
    prjMngr_->GetTree(&tree);
    const ULONG page = AddPageTreeNode(tree, group, NodeCookie(0), PageNodeText());
    if (!showValueNodes || !page)
        return;
    for (int i = 1; i < NodeCount(); ++i)
        if (ShowsValueNode(i))
            AddPageTreeNode(tree, page, NodeCookie(i), std::string());
}

// Also runs when the root is expanded while the page is not shown. The broadcast has to precede
// Enter, so that the main file's directives are read before the page uses them.
void TKvOptionPage::EnteringHolder() {
    if (UsesMainFileDirectives)
        SendMessageToAllForms(Handle(), kReadMainFileDirectives, 0, 0);
    Enter();
    RefreshNodeTexts();
    if (QWidget* panel = ButtonRowPanel(); panel && prjMngr_) {
        // The handle is kept from one entry to the next and replaced only if the page now has a
        // different panel.
        if (!buttonPanelHandle_ || PanelFromHandle(buttonPanelHandle_) != panel) {
            if (buttonPanelHandle_)
                RemovePanelHandle(buttonPanelHandle_);
            buttonPanelHandle_ = AddPanelHandle(panel);
        }
        prjMngr_->InsertButtonPanel(buttonPanelHandle_);
    }
}

// The button panel is taken out only when another holder follows; with a new cookie of 0 it stays.
// The enable flag is left as the caller set it.
void TKvOptionPage::LeavingHolder(ULONG, ULONG newCookie, bool&) {
    Leave(newCookie != 0);
    if (newCookie != 0 && buttonPanelHandle_ && prjMngr_)
        prjMngr_->RemoveButtonPanel(buttonPanelHandle_);
}

bool TKvOptionPage::DoubleClickNode(int index) {
    if (index < 0 || index >= NodeCount())
        return false;
    QWidget* control = nodes_[std::size_t(index)].control;
    if (auto* box = qobject_cast<QCheckBox*>(control)) {
        if (!box->isEnabled())
            return false;
        // click() is used instead of setChecked so that the page's handlers run as they do for the
        // mouse.
        box->click();
        return true;
    }
    // A radio group of two items takes the other item; of two radio buttons the other is checked.
    QWidget* group = qobject_cast<QGroupBox*>(control) ? control
                     : qobject_cast<QRadioButton*>(control) ? control->parentWidget()
                                                            : nullptr;
    if (!group)
        return false;
    // Only direct children count, so radio buttons nested deeper do not disturb the test for two.
    // If neither is checked, the first one is clicked.
    const QList<QRadioButton*> items = group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
    if (items.size() != 2 || !items[0]->isEnabled() || !items[1]->isEnabled())
        return false;
    (items[0]->isChecked() ? items[1] : items[0])->click();
    return true;
}

void TKvOptionPage::UnbindForm() {
    if (prjMngr_)
        for (ULONG cookie : cookies_)
            if (cookie)
                prjMngr_->DisposeNode(cookie);
    // The cookies are zeroed, not erased, so the indexes stay valid and a second call disposes of
    // nothing.
    cookies_.assign(cookies_.size(), 0);
    prjMngr_.Reset();
}

void TKvOptionPage::SetNodeText(int index, const std::string& text) {
    if (prjMngr_)
        prjMngr_->SetNodeText(NodeCookie(index), text.c_str());
}

bool TKvOptionPage::IsShown() const {
    const ULONG holder = HolderCookie();
    // Compared with S_OK because S_FALSE is a success code too and would pass a SUCCEEDED test.
    return prjMngr_ && holder && prjMngr_->IsShowingHolder(holder) == S_OK;
}

// The words are fetched at the time of the call, without their hot-key marks, and used by
// CheckText from then on.
void TKvOptionPage::UseYesNoTexts() {
    trueText_ = WithoutHotKey(GetMsgStr(2908));
    falseText_ = WithoutHotKey(GetMsgStr(2909));
}

void TKvOptionPage::UseOnOffTexts() {
    trueText_ = GetMsgStr(2915);
    falseText_ = GetMsgStr(2916);
}

// Drops a single ampersand and turns a double one into one: "&Save && close" becomes "Save &
// close". An ampersand at the very end is dropped as well.
std::string TKvOptionPage::WithoutHotKey(const std::string& caption) {
    std::string text;
    text.reserve(caption.size());
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            if (i + 1 < caption.size() && caption[i + 1] == '&')
                text += caption[++i];
            continue;
        }
        text += caption[i];
    }
    return text;
}

std::string TKvOptionPage::CheckText(const QAbstractButton* box) const {
    return WithoutHotKey(Text(box->text())) + ": " + (box->isChecked() ? trueText_ : falseText_);
}

// With no button checked, the text ends after the colon and the space.
std::string TKvOptionPage::RadioGroupText(const QGroupBox* group) {
    std::string item;
    for (const QRadioButton* b : group->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (b->isChecked()) {
            item = WithoutHotKey(Text(b->text()));
            break;
        }
    return WithoutHotKey(Text(group->title())) + ": " + item;
}

// Adds only a space, unlike CheckText, so a colon has to come from the label itself.
std::string TKvOptionPage::FieldText(const QLabel* label, const std::string& text) {
    return WithoutHotKey(Text(label->text())) + " " + text;
}

// The unit may be null. A label "Tab &size:", the value 4 and the unit "characters" give "Tab
// size: 4 characters".
std::string TKvOptionPage::NumberText(const QLabel* label, const QSpinBox* field, const QLabel* unit) {
    std::string text = FieldText(label, std::to_string(field->value()));
    if (unit)
        text += " " + WithoutHotKey(Text(unit->text()));
    return text;
}
