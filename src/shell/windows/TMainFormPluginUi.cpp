/*
 * Lets plug-ins work on the main window through numeric handles instead of Qt pointers: one half
 * covers actions, menu items and tool buttons, the other the docking of forms. The constructor
 * registers the fixed pool of plug-in actions as handles and then publishes the object under both
 * plug-in interfaces, which the destructor withdraws. Menu items and tool buttons made for an
 * action mirror its state and pass their clicks to it, and the action passes the click on to the
 * plug-in by handle. Docking calls first resolve a form handle to its dockable window or support
 * object, and a handle that resolves to nothing mostly gives a neutral result.
 */
#include "TMainFormPluginUi.h"

#include "TAppDataModule.h"
#include "TKvMainForm.h"
#include "TMainForm.h"
#include "TMainFormCommands.h"
#include "TxDockForm.h"
#include "TxPluginDockForm.h"
#include "platform/vcl/QtText.h"
#include "platform/vcl/TBitmap.h"

#include <QAction>
#include <QMenu>
#include <QToolBar>

namespace {

// Set by SetUpdateHandler and read by UpdateActions. Like the other marks below, it is a dynamic
// property on the QAction itself, so it needs no table here and goes when the object goes.
constexpr const char* kUpdateProperty = "kvPluginUpdate";
constexpr const char* kGroupProperty = "kvGroupIndex";
constexpr const char* kRadioProperty = "kvRadioItem";
constexpr const char* kCheckStyleProperty = "kvCheckStyle";
// The action's check state an item last took over: a later change of the action's other properties
// leaves the item's own check alone.
constexpr const char* kActionCheckedProperty = "kvActionChecked";

// An action's or item's check: Qt only checks a checkable action, and a radio item or check-style
// button stays checkable so its mark's place shows.
void SetCheck(QAction* object, bool checked) {
    // Reads the radio and check-style marks, so they have to be set before this runs: an unchecked
    // radio item stays checkable, an unchecked plain item does not.
    object->setCheckable(checked || object->property(kRadioProperty).toBool() ||
                         object->property(kCheckStyleProperty).toBool());
    object->setChecked(checked);
}

// The plug-in decides the check, not the click: Qt's toggle on triggering is undone.
void KeepCheckOnTrigger(QAction* object) {
    // Qt has already toggled a checkable action when it emits triggered, so the opposite of the
    // reported value is the state before the click. Connect this before the handler that runs the
    // command: slots run in connection order, and a check the plug-in sets in its handler would
    // otherwise be reversed.
    QObject::connect(object, &QAction::triggered, object, [object](bool checked) {
        if (object->isCheckable())
            object->setChecked(!checked);
    });
}

// The form of a handle: a live form of the window layer (a dialog or option page is no form here).
TForm* FormOf(ULONG form) { return dynamic_cast<TForm*>(TCustomForm::FromHandle(static_cast<HWND>(form))); }

// The dockable window of a form: a dockable window itself, or the one holding a plug-in's form.
TxDockForm* DockFormOf(ULONG form) {
    // The direct cast comes first, so a form that is itself dockable stands for itself and only
    // other forms are looked up as content of a plug-in window.
    TForm* f = FormOf(form);
    if (auto* dockable = dynamic_cast<TxDockForm*>(f))
        return dockable;
    return TxPluginDockForm::Of(f);
}

// The support object carries the docking flags, the window number and the saved desktop
// parameters. Callers test the result, as not every form has one.
KvDockStr* SupportOf(ULONG form) { return KvDockStr::GetDockStrOf(DockFormOf(form)); }

} // namespace

// Pool entry i and the form's PluginActions[i] are the same action, which UpdateActions relies on,
// so PluginActions must be filled before this object is made.
TMainFormPluginUi::TMainFormPluginUi(TMainForm& form) : m_Form(form) {
    for (std::size_t i = 0; i < m_Pool.size(); ++i) {
        QAction* action = m_Form.PluginActions[i];
        m_Pool[i] = Add(Kind::Action, action);
        KeepCheckOnTrigger(action);
        const ULONG handle = m_Pool[i];
        // Captures the handle by value and not this object, because the action belongs to the form
        // and its connection does not end with this object.
        QObject::connect(action, &QAction::triggered, action, [handle] { ExecutePluginAction(handle); });
    }
    // Published last, so a call coming in through either interface finds the pool filled.
    SetKvPluginCommands(this);
    SetKvPluginDocking(this);
}

TMainFormPluginUi::~TMainFormPluginUi() {
    SetKvPluginCommands(nullptr);
    SetKvPluginDocking(nullptr);
}

// Asks only the plug-ins that installed an update handler; the other pool actions keep the state
// last set.
void TMainFormPluginUi::UpdateActions() {
    for (std::size_t i = 0; i < m_Pool.size(); ++i)
        if (m_Form.PluginActions[i]->property(kUpdateProperty).toBool())
            UpdatePluginAction(m_Pool[i]);
}

ULONG TMainFormPluginUi::Add(Kind kind, QAction* object) {
    const ULONG handle = m_Objects.Add(Entry{kind, object});
    // The handle goes with the object, so one gone by its parent names nothing.
    QObject::connect(object, &QObject::destroyed, &m_Context, [this, handle] { m_Objects.Remove(handle); });
    return handle;
}

// Accepts a handle of whatever kind, for the properties that actions, items and buttons share in
// Get and Set.
QAction* TMainFormPluginUi::ObjectOf(ULONG cookie) const {
    const auto entry = m_Objects.Find(cookie);
    return entry ? entry->object.data() : nullptr;
}

// The kind has to match as well: a tool button's handle given to a menu item call yields null, as
// an unknown handle does.
QAction* TMainFormPluginUi::Of(ULONG cookie, Kind kind) const {
    const auto entry = m_Objects.Find(cookie);
    return entry && entry->kind == kind ? entry->object.data() : nullptr;
}

// ---- The pool

int TMainFormPluginUi::PoolSize() { return static_cast<int>(m_Pool.size()); }

ULONG TMainFormPluginUi::PoolAction(int index) {
    return index >= 0 && index < PoolSize() ? m_Pool[static_cast<std::size_t>(index)] : 0;
}

IKvPluginCommands::Kind TMainFormPluginUi::KindOf(ULONG cookie) {
    const auto entry = m_Objects.Find(cookie);
    return entry && entry->object ? entry->kind : Kind::None;
}

// The tag is kept in the action's data. 0 means a free pool action, and is also the answer for a
// handle that names no action.
ULONG TMainFormPluginUi::Tag(ULONG action) {
    QAction* a = Of(action, Kind::Action);
    return a ? a->data().toUInt() : 0;
}

// Changing the visibility makes the action emit changed, so items and buttons bound to it are
// shown or hidden along with it.
void TMainFormPluginUi::SetTag(ULONG action, ULONG tag) {
    if (QAction* a = Of(action, Kind::Action)) {
        a->setData(tag);
        // A free pool action is hidden, a taken one shown.
        a->setVisible(tag != 0);
    }
}

void TMainFormPluginUi::SetAction(ULONG action, const std::string& caption, const std::string& hint, int helpContext) {
    QAction* a = Of(action, Kind::Action);
    if (!a)
        return;
    a->setText(platform::ToQString(caption));
    // The hint holds a short and a long text split at the first bar: "Open|Opens a file" gives the
    // tool tip "Open" and the status text "Opens a file". Without a bar the whole hint serves as
    // both, since substr up to npos takes everything.
    const auto bar = hint.find('|');
    a->setToolTip(platform::ToQString(hint.substr(0, bar)));
    a->setStatusTip(platform::ToQString(bar == std::string::npos ? hint : hint.substr(bar + 1)));
    // The unsplit hint and the help context stay on the action as dynamic properties; Bind does
    // not copy them to items.
    a->setProperty("hint", platform::ToQString(hint));
    a->setProperty("helpContext", helpContext);
}

std::string TMainFormPluginUi::Caption(ULONG action) {
    QAction* a = Of(action, Kind::Action);
    return a ? platform::FromQString(a->text()) : std::string();
}

void TMainFormPluginUi::SetUpdateHandler(ULONG action, bool installed) {
    if (QAction* a = Of(action, Kind::Action))
        a->setProperty(kUpdateProperty, installed);
}

// Returns the image's index in the application's shared list, the number Set takes as ImageIndex,
// or -1 when the bitmap handle is unknown or there is no application data.
int TMainFormPluginUi::AddActionImage(ULONG bitmap) {
    const TBitmap* b = TBitmap::FromHandle(bitmap);
    return b && m_Form.AppData() ? m_Form.AppData()->AppImageList.AddImage(b->TransparentPixmap()) : -1;
}

bool TMainFormPluginUi::IsBitmap(ULONG bitmap) { return TBitmap::FromHandle(bitmap) != nullptr; }

// ---- Menus and tool bars: a menu's or tool bar's number is its index + 1.

ULONG TMainFormPluginUi::Menu(int menuIndex) {
    return menuIndex >= 0 && menuIndex <= miViewOther ? static_cast<ULONG>(menuIndex) + 1 : 0;
}

namespace {

// The order of the array is the numbering plug-ins use: 1 is the File menu, 11 the File_New
// submenu. The last two are looked up by name and are null while the window has no commands
// object, so callers check the result even for a number in range.
QMenu* MenuOfNumber(TMainForm& f, ULONG number) {
    TMainFormCommands* c = f.Commands();
    QMenu* const menus[] = {f.FileMenu,    f.EditMenu,    f.SearchMenu, f.ViewMenu,
                            f.ProjectMenu, f.ProgramMenu, f.ControlMenu, f.DebugMenu,
                            f.ToolsMenu,   f.HelpMenu,    c ? c->Menu("File_New") : nullptr,
                            c ? c->Menu("View_OtherWindows") : nullptr};
    return number >= 1 && number <= std::size(menus) ? menus[number - 1] : nullptr;
}

QToolBar* ToolBarOfNumber(TMainForm& f, ULONG number) {
    // The fifth place is null on purpose of the numbering: number 5 names no tool bar, and the
    // debug-context bar keeps number 6.
    QToolBar* const bars[] = {f.FilesToolBar, f.DockPanesToolBar, f.DebugToolBar, f.WindowsToolBar,
                              nullptr,        f.DebugContextToolBar};
    return number >= 1 && number <= std::size(bars) ? bars[number - 1] : nullptr;
}

} // namespace

ULONG TMainFormPluginUi::AddMenuItem(ULONG menu, const std::string& caption) {
    QMenu* m = MenuOfNumber(m_Form, menu);
    if (!m)
        return 0;
    // Owned by the main window (the application's), shown in the menu.
    auto* item = new QAction(platform::ToQString(caption), &m_Form);
    m->addAction(item);
    return Add(Kind::MenuItem, item);
}

// Makes the item a live copy of the action. The item is the context of the changed connection and
// the action that of the triggered one, so whichever of the two goes first takes both links with
// it and the captured pointers are not used afterwards.
void TMainFormPluginUi::Bind(QAction* item, QAction* action) {
    auto sync = [item, action] {
        item->setText(action->text());
        item->setToolTip(action->toolTip());
        item->setStatusTip(action->statusTip());
        item->setIcon(action->icon());
        item->setEnabled(action->isEnabled());
        item->setVisible(action->isVisible());
        // The property is unset on a new item and reads as false, so an action that starts
        // unchecked does not reach SetCheck here; only a change of the action's check does.
        if (item->property(kActionCheckedProperty).toBool() != action->isChecked()) {
            item->setProperty(kActionCheckedProperty, action->isChecked());
            SetCheck(item, action->isChecked());
        }
    };
    sync();
    QObject::connect(action, &QAction::changed, item, sync);
    // Connected before the forwarding below, so the item's own toggle is already undone when the
    // plug-in's handler runs and may set the check anew.
    KeepCheckOnTrigger(item);
    QObject::connect(item, &QAction::triggered, action, [action] { action->trigger(); });
}

ULONG TMainFormPluginUi::CreateMenuItem(ULONG menu, ULONG action) {
    QMenu* m = MenuOfNumber(m_Form, menu);
    QAction* a = Of(action, Kind::Action);
    if (!m || !a)
        return 0;
    // Owned by the menu, unlike the item of AddMenuItem: it is destroyed with the menu, and its
    // handle is then dropped through the destroyed signal.
    auto* item = new QAction(m);
    Bind(item, a);
    m->addAction(item);
    return Add(Kind::MenuItem, item);
}

void TMainFormPluginUi::MakeRadioItem(ULONG item, int groupIndex, bool checked) {
    if (QAction* i = Of(item, Kind::MenuItem)) {
        // Marked before SetCheck, which would otherwise make an unchecked item uncheckable. The
        // group index is only stored for GroupIndex; no QActionGroup is formed, so checking one
        // item leaves its neighbours as they are.
        i->setProperty(kRadioProperty, true);
        i->setProperty(kGroupProperty, groupIndex);
        i->setIcon(QIcon()); // image index -1
        SetCheck(i, checked);
    }
}

int TMainFormPluginUi::GroupIndex(ULONG item) {
    QAction* i = Of(item, Kind::MenuItem);
    return i ? i->property(kGroupProperty).toInt() : 0;
}

bool TMainFormPluginUi::IsRadioItem(ULONG item) {
    QAction* i = Of(item, Kind::MenuItem);
    return i && i->property(kRadioProperty).toBool();
}

// Deletes only an item that some menu lists. Otherwise it returns false and both the item and its
// handle stay.
bool TMainFormPluginUi::DeleteMenuItem(ULONG item) {
    QAction* i = Of(item, Kind::MenuItem);
    if (!i)
        return false;
    bool listed = false;
    // associatedObjects returns a list by value, so removing the item from a menu inside the loop
    // does not disturb the iteration.
    for (QObject* parent : i->associatedObjects())
        if (auto* menu = qobject_cast<QMenu*>(parent)) {
            menu->removeAction(i);
            listed = true;
        }
    if (!listed)
        return false;
    m_Objects.Remove(item);
    delete i;
    return true;
}

ULONG TMainFormPluginUi::Toolbar(int toolbarIndex) {
    // An index of -1 wraps to number 0, which ToolBarOfNumber refuses, so negative input needs no
    // test of its own.
    return ToolBarOfNumber(m_Form, static_cast<ULONG>(toolbarIndex) + 1) ? static_cast<ULONG>(toolbarIndex) + 1 : 0;
}

ULONG TMainFormPluginUi::CreateToolButton(ULONG toolbar, ULONG action, ButtonStyle style, bool grouped) {
    QToolBar* bar = ToolBarOfNumber(m_Form, toolbar);
    QAction* a = Of(action, Kind::Action);
    if (!bar || !a)
        return 0;
    auto* button = new QAction(bar);
    // A grouped button counts as check style whatever its style says, so its checkable state
    // survives being unchecked.
    button->setProperty(kCheckStyleProperty, style == ButtonStyle::Check || grouped);
    button->setSeparator(style == ButtonStyle::Separator);
    Bind(button, a);
    // Needed although Bind has synchronised the button: for an unchecked action Bind skips
    // SetCheck, and a check-style button would not yet be checkable.
    SetCheck(button, button->isChecked());
    bar->addAction(button);
    return Add(Kind::ToolButton, button);
}

void TMainFormPluginUi::DeleteToolButton(ULONG button) {
    if (QAction* b = Of(button, Kind::ToolButton)) {
        m_Objects.Remove(button);
        delete b;
    }
}

int TMainFormPluginUi::Get(ULONG cookie, Property property) {
    QAction* o = ObjectOf(cookie);
    if (!o)
        return 0;
    switch (property) {
    case Property::Checked:
        return o->isChecked();
    case Property::Enabled:
        return o->isEnabled();
    case Property::Visible:
        return o->isVisible();
    case Property::ImageIndex:
        // -1 stands for an image that was never set through Set, while a handle without an object
        // gives 0 for each property.
        return o->property("imageIndex").isValid() ? o->property("imageIndex").toInt() : -1;
    }
    return 0;
}

void TMainFormPluginUi::Set(ULONG cookie, Property property, int value) {
    QAction* o = ObjectOf(cookie);
    if (!o)
        return;
    switch (property) {
    case Property::Checked:
        SetCheck(o, value != 0);
        break;
    case Property::Enabled:
        o->setEnabled(value != 0);
        break;
    case Property::Visible:
        o->setVisible(value != 0);
        break;
    case Property::ImageIndex:
        // The index is stored beside the icon because a QIcon cannot tell which list entry it came
        // from; Get reads it back from here.
        o->setProperty("imageIndex", value);
        o->setIcon(m_Form.AppData() ? m_Form.AppData()->AppImageList.Icon(value) : QIcon());
        break;
    }
}

// ---- Docking

bool TMainFormPluginUi::IsForm(ULONG form) { return FormOf(form) != nullptr; }

void TMainFormPluginUi::DockFormTo(EnumDockPosition position, ULONG form) {
    if (TxDockForm* f = DockFormOf(form); f && m_Form.Commands())
        m_Form.Commands()->DockFormTo(position, f);
}

EnumDockPosition TMainFormPluginUi::GetFormDockPos(ULONG form) {
    TxDockForm* f = DockFormOf(form);
    // The commands' plain int is cast as it is, so the position numbers of GetFormDockPos and the
    // values of EnumDockPosition have to stay in step.
    return f && m_Form.Commands() ? static_cast<EnumDockPosition>(m_Form.Commands()->GetFormDockPos(f)) : dpUndocked;
}

// A dockable window's tag holds its support object; a plug-in's form has one while a window holds it.
bool TMainFormPluginUi::HasTag(ULONG form) {
    TxDockForm* f = DockFormOf(form);
    return f && f->Tag != 0;
}

bool TMainFormPluginUi::IsDockable(ULONG form) { return SupportOf(form) != nullptr; }

// A plug-in's plain form is held by a dockable window of its own. The main window and a dockable window
// built in own their support objects for their whole life: none is made or taken away for them.
bool TMainFormPluginUi::AttachDockStr(ULONG form) {
    TForm* f = FormOf(form);
    // Refuses an unknown handle, the main window, a window dockable by itself and a form already
    // held, so a second attach of the same form returns false and makes no second window.
    if (!f || f == &m_Form || dynamic_cast<TxDockForm*>(f) || TxPluginDockForm::Of(f))
        return false;
    // The pointer is not kept here: the new window is found again through TxPluginDockForm::Of,
    // which is how DetachDockStr reaches it to delete it.
    new TxPluginDockForm(f);
    return true;
}

// Only a window made for a plug-in's form can be taken away; for other forms nothing is deleted
// and the result is false.
bool TMainFormPluginUi::DetachDockStr(ULONG form) {
    TxPluginDockForm* window = TxPluginDockForm::Of(FormOf(form));
    if (!window)
        return false;
    delete window;
    return true;
}

void TMainFormPluginUi::ShowWindow(ULONG form) {
    if (TxDockForm* f = DockFormOf(form))
        ShowIdeWindow(f);
}

bool TMainFormPluginUi::GetCanDock(ULONG form) {
    KvDockStr* s = SupportOf(form);
    return s && s->GetCanDock();
}

void TMainFormPluginUi::SetCanDock(ULONG form, bool canDock) {
    if (KvDockStr* s = SupportOf(form))
        s->SetCanDock(canDock);
}

bool TMainFormPluginUi::GetStayOnTop(ULONG form) {
    KvDockStr* s = SupportOf(form);
    return s && s->GetStayOnTop();
}

void TMainFormPluginUi::SetStayOnTop(ULONG form, bool stayOnTop) {
    if (KvDockStr* s = SupportOf(form))
        s->SetStayOnTop(stayOnTop);
}

int TMainFormPluginUi::GetWindowNumber(ULONG form) {
    KvDockStr* s = SupportOf(form);
    return s ? s->GetWindowNumber() : 0;
}

void TMainFormPluginUi::AssignFirstFreeWindowNumber(ULONG form) {
    // The shared number registry picks the number here, whereas SetWindowNumber takes the
    // caller's.
    if (KvDockStr* s = SupportOf(form))
        WindowNumbers().AssignWindowNumber(s, -1);
}

void TMainFormPluginUi::SetWindowNumber(ULONG form, int number, bool modifyCaption) {
    if (KvDockStr* s = SupportOf(form))
        s->SetWindowNumber(number, modifyCaption);
}

int TMainFormPluginUi::GetIconIndex(ULONG form) {
    TxDockForm* f = DockFormOf(form);
    return f ? f->ImageListIndex : -1;
}

void TMainFormPluginUi::SetIconIndex(ULONG form, int index) {
    if (TxDockForm* f = DockFormOf(form))
        f->ImageListIndex = index;
}

// For a form without a support object nothing is written, and LoadWindowDesktopParams likewise
// reads nothing, so the stream stays where it was.
void TMainFormPluginUi::SaveWindowDesktopParams(ULONG form, KvOFStream& out) {
    if (KvDockStr* s = SupportOf(form))
        s->SaveWindowDesktopParams(out);
}

void TMainFormPluginUi::LoadWindowDesktopParams(ULONG form, SectionFileTokenizer& in) {
    if (KvDockStr* s = SupportOf(form))
        s->LoadWindowDesktopParams(in);
}
