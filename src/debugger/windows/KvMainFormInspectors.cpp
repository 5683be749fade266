/*
 * Connects the main window's debugger commands with the open inspector windows. Commands arrive
 * because the constructor registers this object as their target; they go on as messages, to the
 * active inspector or broadcast to the forms. A break is routed by its breakpoint's owner or by
 * the root address read from its record, and a new inspector is made when none fits. Menu requests
 * work by index, so the lists handed out last are kept for them. Saving fills a list of records
 * that restoring, or writing the desktop file, then uses.
 */
#include "KvMainFormInspectors.h"

#include "TKvBreakpointsForm.h"
#include "TKvPouInspectorText.h"

#include "compiler/CompileResults.h"
#include "debugger/KvDebugContext.h"
#include "debugger/KvLockUnlockDebugContext.h"
#include "debugger/RlyBreakBuf.h"
#include "debugger/model/KvFullBreakCondition.h"
#include "editor/TxSynDebugInfo.h"
#include "editor/windows/TxTextFileSynEdit.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/KvByteOrder.h"
#include "plccomm/TPlcClass.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TKvMainForm.h"
#include "shell/windows/TMainForm.h"
#include "shell/windows/TMainFormCommands.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <optional>

namespace {

constexpr UINT kMsgShowInspector = TKvPouInspectorText::kShow;
constexpr DWORD kTraceSlots = 0x00FFFF00;
constexpr int kMsgShowAll = 9613;

// The root instance's address a trap break names: its call stack's first return address, or none.
bool BreakRootAddress(const RlyBreakBuf& given, std::uint32_t& address) {
    // The reading needs a moving position, so it runs on a copy and the caller's const buffer
    // stays as it was.
    RlyBreakBuf buffer = given;
    buffer.Rewind();
    const BYTE type = buffer.getCurRecordType();
    if ((type & 0xF0) != RlyBreakBuf::rbbitFOFAstack || buffer.GetCurFirstValueSize() < 4)
        return false;
    const BYTE* stack = buffer.GetCurBlockData();
    if (!stack)
        return false;
    // The stack holds an absolute address; taking off the code base gives the form that
    // GetRootInstanceAddress is compared with. Stack bytes 34 12 01 00 load as 0x00011234, and
    // with a code base of 0x00010000 the result is 0x1234.
    address = KvLoadLE32(stack) - buffer.GetCodeBase();
    return true;
}

// Gives the mask by which the breakpoint list is searched. Only the low three bits of the slot
// byte count: 3 gives 1 << 3 = 8, while 0, also from a byte such as 0x08, gives DATA_TRAP_MASK.
DWORD SlotMaskOf(const RlyBreakBuf& buffer) {
    const int slot = buffer.GetSlotByte() & 0x07;
    return slot == 0 ? KvDebugContext::DATA_TRAP_MASK : (DWORD(1) << slot);
}

} // namespace

KvMainFormInspectors::KvMainFormInspectors(TMainForm& main) : m_Main(main) {
    if (TMainFormCommands* commands = main.Commands()) {
        commands->SetCommandTargets(KvCommandTarget::Debugger, this);
        // The kinds' pictures of the inspector's tree, as its root node shows them.
        commands->BuildItemIcon = [](int image) {
            return QIcon(TKvPouInspectorText::KindImage(image - kBuildItemImageProgram, false));
        };
    }
}

// Both entries in the commands object are taken back, since a command run later would otherwise
// call into this destroyed object.
KvMainFormInspectors::~KvMainFormInspectors() {
    if (TMainFormCommands* commands = m_Main.Commands()) {
        commands->SetCommandTargets(KvCommandTarget::Debugger, nullptr);
        commands->BuildItemIcon = nullptr;
    }
}

bool KvMainFormInspectors::SupportsDebugContext() const {
    return m_Main.Plc() && m_Main.Plc()->AdvancedBreaks && TheDebugContext;
}

TKvPouInspectorText* KvMainFormInspectors::ActiveInspector() const {
    if (!SupportsDebugContext())
        return nullptr;
    TMainFormCommands* commands = m_Main.Commands();
    return commands ? qobject_cast<TKvPouInspectorText*>(commands->ActiveDockForm()) : nullptr;
}

// The kind travels in WPARAM: 0 for a debug step, 1 for a trace macro, 2 for going on until the
// macro's end.
void KvMainFormInspectors::Step(int kind) {
    // Without an active inspector the controller's own step does it, when that comes.
    if (TKvPouInspectorText* inspector = ActiveInspector())
        inspector->Perform(kMsgStep, static_cast<WPARAM>(kind), 0);
}

void KvMainFormInspectors::ExecPauseDebugContext() {
    if (!TheDebugContext)
        return;
    bool paused = false;
    {
        // The lock makes reading and setting the pause one step. It ends with this block, before
        // the action and the forms are touched, so that no form's handler runs while it is held.
        KvLockUnlockDebugContext lock(*TheDebugContext);
        paused = !TheDebugContext->GetPause();
        TheDebugContext->SetPause(paused);
    }
    if (TMainFormCommands* commands = m_Main.Commands())
        if (QAction* pause = commands->Action("Debug_PauseDebugContext_Action")) {
            pause->setCheckable(true);
            pause->setChecked(paused);
        }
    // The inspectors redraw their values red or back.
    SendMessageToAllForms(0, TKvPouInspectorText::kRefreshEditor, 0, 0);
}

// Works on a sorted copy, leaving the inspectors' own list in its order. They are shown from the
// topmost on the screen down, and the stable sort keeps the list's order for windows at equal
// height.
void KvMainFormInspectors::ShowAllPouInspectors() {
    std::vector<TKvPouInspectorText*> list = TKvPouInspectorText::PouInspectorList();
    std::stable_sort(list.begin(), list.end(), [](const TKvPouInspectorText* a, const TKvPouInspectorText* b) {
        return a->mapToGlobal(QPoint(0, 0)).y() < b->mapToGlobal(QPoint(0, 0)).y();
    });
    for (TKvPouInspectorText* inspector : list)
        inspector->Perform(kMsgShowInspector, 1, 0);
}

// WPARAM 0 is the hiding form of the message; 1 shows an inspector, and a caption's address names
// the one to show.
void KvMainFormInspectors::HideAllPouInspectors() { SendMessageToAllForms(0, kMsgShowInspector, 0, 0); }

// Three cases: a single inspector is shown by its caption; with an inspector active, all are
// shown; otherwise the popup menu opens below the toolbar button, if that is visible, so that the
// user picks one.
void KvMainFormInspectors::ShowAllInspectors() {
    const auto& list = TKvPouInspectorText::PouInspectorList();
    if (list.size() == 1) {
        const std::string caption = list.front()->GetCaptionText();
        QueryAllForms(0, kMsgShowInspector, reinterpret_cast<WPARAM>(caption.c_str()), 0, false);
        return;
    }
    TMainFormCommands* commands = m_Main.Commands();
    if (commands && qobject_cast<TKvPouInspectorText*>(commands->ActiveDockForm())) {
        ShowAllPouInspectors();
        return;
    }
    QMenu* menu = m_Main.DebugContextShowInspectorsPopupMenu;
    QAction* action = commands ? commands->Action("View_ShowAllInspectors_Action") : nullptr;
    QWidget* button = action && m_Main.DebugContextToolBar ? m_Main.DebugContextToolBar->widgetForAction(action) : nullptr;
    // The menu fills itself as it shows.
    if (menu && button && button->isVisible())
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

// Each listed item is built from caption and status, while m_ListedCaptions keeps the bare
// captions in the same order for RunInspectorMenuItem. With no inspector open the answer is empty,
// without separator or closing item.
std::vector<std::string> KvMainFormInspectors::InspectorMenuItems() {
    std::vector<std::string> items;
    m_ListedCaptions.clear();
    for (TKvPouInspectorText* inspector : TKvPouInspectorText::PouInspectorList()) {
        m_ListedCaptions.push_back(inspector->GetCaptionText());
        items.push_back(InspectorListCaption(m_ListedCaptions.back(), inspector->WinStatusP->text().toStdString()));
    }
    if (!items.empty()) {
        items.emplace_back("-");
        items.push_back(GetMsgStrOr(kMsgShowAll, "Show all"));
    }
    return items;
}

// The index follows the layout made by InspectorMenuItems: with two inspectors 0 and 1 are
// captions, 2 is the separator and does nothing, and 3, count + 1, shows all.
void KvMainFormInspectors::RunInspectorMenuItem(int index) {
    const int count = static_cast<int>(m_ListedCaptions.size());
    if (index >= 0 && index < count) {
        // A copy, so that the address in the message stays good even if the menu's list is rebuilt
        // while the message is handled.
        const std::string caption = m_ListedCaptions[static_cast<std::size_t>(index)];
        QueryAllForms(0, kMsgShowInspector, reinterpret_cast<WPARAM>(caption.c_str()), 0, false);
    } else if (index == count + 1) {
        ShowAllPouInspectors();
    }
}

// The items are kept because the image and run calls name them only by their index in this answer;
// each new call replaces them.
std::vector<std::string> KvMainFormInspectors::DebugContextBuildItems() {
    m_BuildItems = ::DebugContextBuildItems();
    std::vector<std::string> captions;
    for (const KvDebugContextBuildItem& item : m_BuildItems)
        captions.push_back(item.Caption);
    return captions;
}

int KvMainFormInspectors::DebugContextBuildItemImage(int index) {
    return index >= 0 && index < static_cast<int>(m_BuildItems.size()) ? m_BuildItems[std::size_t(index)].Image : -1;
}

void KvMainFormInspectors::RunDebugContextBuildItem(int index) {
    if (index < 0 || index >= static_cast<int>(m_BuildItems.size()))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TKvPouInspectorText::CreatePouInspector(m_Main, InstanceNameOfBuildCaption(m_BuildItems[std::size_t(index)].Caption));
    QApplication::restoreOverrideCursor();
}

bool KvMainFormInspectors::ShowBreakInPouInspector(const RlyBreakBuf& buffer, KvFullBreakCondition* breakpoint) {
    std::uint32_t address = 0;
    if (!BreakRootAddress(buffer, address))
        return false;
    // A caller may pass no breakpoint; the slot in the record then finds it, if the breakpoints
    // window exists. It may still be null after this, and then the address alone decides.
    if (!breakpoint)
        if (TKvBreakpointsForm* form = TKvBreakpointsForm::Instance())
            breakpoint = form->List().FindBySlotMask(SlotMaskOf(buffer));
    TxSynDebugInfo* info = m_Main.SynDebugInfo();
    const auto& list = TKvPouInspectorText::PouInspectorList();
    TKvPouInspectorText* target = nullptr;
    if (breakpoint && info && info->FindInspectorText(breakpoint->Location.Owner))
        for (TKvPouInspectorText* inspector : list)
            if (inspector->Handle() == breakpoint->Location.Owner)
                target = inspector;
    if (!target)
        for (TKvPouInspectorText* inspector : list)
            if (inspector->IsValid() && inspector->GetState() != isTrace &&
                inspector->GetRootInstanceAddress() == address) {
                target = inspector;
                if (breakpoint && info)
                    info->ResolveInspectorText(breakpoint->Location.Owner, inspector->Editor);
                break;
            }
    if (target) {
        ShowIdeWindow(target);
        return target->TakeBreak(buffer);
    }
    // None shows the instance: a new one, named by the root call the break's stack starts from.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const KvBreakInstance instance = BreakInstanceOfRootAddress(address);
    TKvPouInspectorText* made =
        instance.Known ? TKvPouInspectorText::CreatePouInspector(m_Main, instance.Name, &buffer) : nullptr;
    if (made) {
        if (breakpoint && info)
            info->ResolveInspectorText(breakpoint->Location.Owner, made->Editor);
        made->TakeBreak(buffer);
        UpdateDebugActions(true);
    }
    QApplication::restoreOverrideCursor();
    return made != nullptr;
}

// Gathers the inputs, lets DebugActionStates decide and writes the result to the actions. An
// action or menu that does not exist is passed over. It has to run again whenever an input
// changes, as when an inspector opens or closes.
void KvMainFormInspectors::UpdateDebugActions(bool enable) {
    TMainFormCommands* commands = m_Main.Commands();
    if (!commands)
        return;
    KvDebugActionInputs in;
    in.enable = enable;
    in.iecProject = IsIecProject();
    in.supportsDebugContext = SupportsDebugContext();
    in.programImage = GetTheProgSpace() != nullptr;
    // While frozen the requests read as none; the freeze stays undoable.
    in.traceRequestSet = TheDebugContext && (TheDebugContext->GetDebugRequest(kTraceSlots) != 0 || TheDebugContext->GetPause());
    in.inspectorsOpen = !TKvPouInspectorText::PouInspectorList().empty();
    const KvDebugActionStates s = DebugActionStates(in);
    auto set = [commands](const char* name, bool on) {
        if (QAction* action = commands->Action(name))
            action->setEnabled(on);
    };
    set("Debug_BuildDebugContext_Action", s.build);
    set("Debug_KillDebugContext_Action", s.kill);
    set("Debug_PauseDebugContext_Action", s.pause);
    if (QAction* pause = commands->Action("Debug_PauseDebugContext_Action")) {
        pause->setCheckable(true);
        pause->setChecked(TheDebugContext && TheDebugContext->GetPause());
    }
    set("View_ShowAllInspectors_Action", s.showAll);
    set("View_HidePouInspectors_Action", s.showAll);
    if (QMenu* inspectors = commands->Menu("View_Inspectors"))
        inspectors->menuAction()->setEnabled(s.showAll);
}

// ---- Kept inspectors

void KvMainFormInspectors::SaveInspectorWindows(bool always) {
    const auto& list = TKvPouInspectorText::PouInspectorList();
    // With no inspector open and always false, the earlier records are left as they are; always
    // true replaces them with an empty list. The traps are stored in either case.
    if (always || !list.empty()) {
        m_Saved.clear();
        for (TKvPouInspectorText* inspector : list) {
            auto record = std::make_unique<KvSavedPouInspectorTextObject>();
            inspector->SaveState(*record);
            m_Saved.push_back(std::move(record));
        }
    }
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo())
        info->StoreTrapsOfText(nullptr);
}

// Null when the record's name gives no valid inspector. The window gets its place and is shown
// before its state and caret are restored, and hiding comes after both.
TKvPouInspectorText* KvMainFormInspectors::RestorePouInspector(const KvSavedPouInspectorTextObject& record,
                                                               bool hidden) {
    auto* inspector = new TKvPouInspectorText(nullptr, nullptr, m_Main.SynDebugInfo(), record.Name);
    if (!inspector->IsValid()) {
        delete inspector;
        return nullptr;
    }
    std::optional<KvMainSite> site;
    // The saved id is looked up among the main window's present sites; 0 or an id that matches
    // none makes the window float.
    if (record.HostDockSite != 0)
        for (KvMainSite s : {KvMainSite::Central, KvMainSite::LeftPageCtrl, KvMainSite::LeftPanel, KvMainSite::Bottom,
                             KvMainSite::Right})
            if (m_Main.SiteId(s) == record.HostDockSite)
                site = s;
    if (site) {
        m_Main.DockForm(inspector, *site, KvDockAlign::Client);
    } else if (hidden && record.Width > 0 && record.Height > 0) {
        inspector->DockStr()->Float(QRect(record.Left, record.Top, record.Width, record.Height));
    } else {
        inspector->DockStr()->Float(TKvPouInspectorText::NewInspectorBounds(m_Main));
    }
    inspector->SetCanDock(record.CanDock);
    ShowIdeWindow(inspector);
    inspector->RestoreState(record);
    if (record.CaretColumn > 0 && record.CaretLine > 0)
        inspector->Editor->SetCaretXY({record.CaretColumn, record.CaretLine});
    if (hidden)
        inspector->DockStr()->HideWindow();
    inspector->SetStayOnTopSuspended(record.StayOnTop);
    if (!site)
        if (TForm* files = IdeWindows().openFiles)
            platform::GetWindowLayer().PostMessage(files->Handle(), TKvPouInspectorText::kOpenWindows, 1, 0);
    return inspector;
}

// The order is fixed: the records become windows, the traps find or make theirs, then inspectors
// not in made are deleted. Each window created here therefore has to be put into made.
void KvMainFormInspectors::RestoreInspectorWindows(bool afterBuild) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    std::vector<TKvPouInspectorText*> made;
    for (const auto& record : m_Saved)
        if (TKvPouInspectorText* inspector = RestorePouInspector(*record, !afterBuild)) {
            record->OwnerIdentity = static_cast<std::uint32_t>(inspector->Handle());
            made.push_back(inspector);
        }
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo()) {
        // A stored trap whose window is gone: its file in an editor, its instance in a new inspector.
        auto byFile = [this, info](const std::string& file, TxSynDebugInfo::TrapCallback&, std::string&) -> HWND {
            if (m_Main.Owners().editor)
                m_Main.Owners().editor->OpenFileInEditor(file, 0);
            IKvDebugLineEditor* editor = info->FindEditor(file);
            return editor ? editor->GetParentWindow() : 0;
        };
        // Besides the window, the caller gets the new inspector's handler through callback; 0
        // tells it that no inspector could be made.
        auto byName = [this, &made](const std::string& name, TxSynDebugInfo::TrapCallback& callback,
                                    std::string&) -> HWND {
            TKvPouInspectorText* inspector = TKvPouInspectorText::CreatePouInspector(m_Main, name);
            if (!inspector)
                return 0;
            made.push_back(inspector);
            callback = inspector->StoredTrapHandler();
            return inspector->Handle();
        };
        info->RestoreTraps(byFile, byName);
    }
    // The loop walks a copy, since deleting an inspector may change the list it comes from.
    for (TKvPouInspectorText* inspector : std::vector<TKvPouInspectorText*>(TKvPouInspectorText::PouInspectorList()))
        if (std::find(made.begin(), made.end(), inspector) == made.end())
            delete inspector;
    m_Saved.clear();
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo())
        info->ClearTraps();
    QApplication::restoreOverrideCursor();
    UpdateDebugActions(true);
}

void KvMainFormInspectors::WriteInspectorWindows(KvOFStream& out) {
    // If the saved list is empty at the start it is emptied again at the end, so records made only
    // for this writing do not stay behind.
    const bool wasEmpty = m_Saved.empty();
    HideAllPouInspectors();
    SaveInspectorWindows(false);
    out.BeginSection("savedinspectorwindowsinfo");
    for (std::size_t n = 0; n < m_Saved.size(); ++n) {
        out.BeginKey(("object" + std::to_string(n)).c_str());
        WriteSavedPouInspectorText(*m_Saved[n], out);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
    if (wasEmpty)
        m_Saved.clear();
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo())
        info->StoreTraps(out);
}

void KvMainFormInspectors::ReadInspectorWindows(SectionFileTokenizer& in) {
    if (TxSynDebugInfo* info = m_Main.SynDebugInfo())
        info->LoadTraps(in);
    m_Saved.clear();
    if (!in.OpenSection("savedinspectorwindowsinfo"))
        return;
    // The keys are read from object0 upward until one is missing: with object0, object1 and
    // object3 in the section, object3 is not read.
    for (int n = 0;; ++n) {
        if (!in.FindKey(("object" + std::to_string(n)).c_str(), true))
            break;
        // A damaged line is dropped; the others come back.
        std::unique_ptr<KvSavedPouInspectorTextObject> record = ReadSavedPouInspectorText(in);
        if (record && in.Good())
            m_Saved.push_back(std::move(record));
        // Clears the failure a damaged line may have left, so that it does not carry over to the
        // next key.
        in.ClearFail();
    }
}
