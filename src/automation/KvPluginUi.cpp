/*
 * Gives plug-ins their menu items, toolbar buttons, actions and dockable windows by checking each
 * argument and forwarding to two interfaces the environment installs, one for commands and one for
 * docking. An action comes from a fixed pool and counts as taken while its tag is non-zero; that
 * tag is a handle to the plug-in's callback object in a table holding one reference. When the
 * environment executes or updates an action, the tag leads back to that object. Until an interface
 * is installed, and after it is set to null, the calls that need it fail. Saving a window's
 * desktop runs open, do, close on an output cookie; loading runs open, then do, on an input
 * cookie.
 */
#include "KvPluginUi.h"

#include "KvOptionStreams.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/com/LocalServer.h"
#include "platform/win/LiveHandleTable.h"

#include <mutex>
#include <vector>

namespace {

using Kind = IKvPluginCommands::Kind;
using Property = IKvPluginCommands::Property;

// Borrowed from the environment through the setters below; nothing here deletes or counts them.
// Null means not installed, so every entry point tests the pointer before the helpers dereference
// it.
IKvPluginCommands* g_commands = nullptr;
IKvPluginDocking* g_docking = nullptr;

// The owners of taken pool actions: a tag is a handle of this table, holding one reference. Never
// destroyed: an owner's library may be gone before the program's statics.
platform::LiveHandleTable<ITarnMenuEvents*>& Owners() {
    static auto* owners = new platform::LiveHandleTable<ITarnMenuEvents*>;
    return *owners;
}

// The pool action's index, -1 for any other action.
int PoolIndexOf(ULONG action) {
    // Doesn't test g_commands; the caller has to. The pool is searched by value, so an action of
    // the program itself, though a valid action cookie, gives -1 and cannot be freed by a plug-in.
    for (int i = 0; i < g_commands->PoolSize(); ++i)
        if (g_commands->PoolAction(i) == action)
            return i;
    return -1;
}

// Gives the action back to the pool: the owner's reference goes, the tag becomes 0.
void FreePoolAction(ULONG action) {
    // The tag is read before it is cleared, since it is the only way to the owner. Release comes
    // last because it may run the owner's own code, which then finds the action already back in
    // the pool. Taking the handle out of the table first means the reference is released once,
    // even if the same action is freed again.
    const ULONG tag = g_commands->Tag(action);
    g_commands->SetTag(action, 0);
    g_commands->SetUpdateHandler(action, false);
    if (const auto owner = Owners().Remove(tag))
        (*owner)->Release();
}

// Owners in another process whose connection closed give their actions back, as DeleteCookieObject
// would, without being called.
void WatchPeerOwners() {
    // Registered once per process, with the first action created, and not removed here. The
    // handler can therefore run after the environment has withdrawn its commands, which is why it
    // tests g_commands first.
    static std::once_flag once;
    std::call_once(once, [] {
        platform::AddConnectionClosedHandler([](platform::LocalConnectionId id) {
            if (!g_commands)
                return;
            for (int i = 0; i < g_commands->PoolSize(); ++i) {
                const ULONG action = g_commands->PoolAction(i);
                // A free action has tag 0, which finds no owner, so only taken actions reach the
                // connection test.
                const auto owner = Owners().Find(g_commands->Tag(action));
                if (owner && platform::IsProxyOfConnection(*owner, id))
                    FreePoolAction(action);
            }
        });
    });
}

// Shared path of execute and update. The action must still be an action and its tag must still
// find an owner; otherwise the result is E_FAIL. The owner's own result is passed back unchanged.
HRESULT CallOwner(ULONG action, bool execute) {
    if (!g_commands || g_commands->KindOf(action) != Kind::Action)
        return E_FAIL;
    const auto owner = Owners().Find(g_commands->Tag(action));
    if (!owner)
        return E_FAIL;
    ITarnMenuEvents* events = *owner;
    // Without this reference, an owner that deletes its action from inside the callback would drop
    // the table's reference and could be destroyed while its method is still running.
    events->AddRef(); // the call may give the action back
    const HRESULT hr = execute ? events->OnMenuActionExecute(action) : events->OnMenuActionUpdate(action);
    events->Release();
    return hr;
}

// The caption without its hotkey marks: "&&" stays one "&".
std::string StripHotkeys(const std::string& caption) {
    std::string out;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&') {
            // The pre-increment consumes the second ampersand, so it is not read as a mark of its
            // own. "&File" gives "File", "Save && E&xit" gives "Save & Exit", and a single
            // ampersand at the end is dropped.
            if (i + 1 < caption.size() && caption[i + 1] == '&')
                out += caption[++i];
            continue;
        }
        out += caption[i];
    }
    return out;
}

// Returns 0 for an index without a toolbar, which the caller turns into E_INVALIDARG. Accepted are
// 0 to 5 except 4.
ULONG ToolbarOf(int index) {
    // tiComponentPalette (4) has no toolbar here.
    if (index < 0 || index > 5 || index == tiComponentPalette)
        return 0;
    return g_commands->Toolbar(index);
}

// The index comes straight from the plug-in, so it is bounded on both sides before use; 0 stands
// for no such menu.
ULONG MenuOf(int index) { return index < 0 || index > miViewOther ? 0 : g_commands->Menu(index); }

} // namespace

void SetKvPluginCommands(IKvPluginCommands* commands) { g_commands = commands; }

void SetKvPluginDocking(IKvPluginDocking* docking) { g_docking = docking; }

HRESULT ExecutePluginAction(ULONG action) { return CallOwner(action, true); }

HRESULT UpdatePluginAction(ULONG action) { return CallOwner(action, false); }

// The reference is counted on the outer object, whose lifetime this part shares, not on the part
// itself. For an unknown interface *ppv is left untouched, so the caller must not read it on
// failure.
HRESULT KvPluginUiPart::Query(REFIID riid, void** ppv) {
    if (riid == IID_ITarnMenu)
        *ppv = static_cast<ITarnMenu*>(this);
    else if (riid == IID_ITarnWindows)
        *ppv = static_cast<ITarnWindows*>(this);
    else if (riid == IID_IKorvelIDE)
        *ppv = static_cast<IKorvelIDE*>(this);
    else
        return E_NOINTERFACE;
    outer_->AddRef();
    return S_OK;
}

// ---- ITarnMenu

HRESULT KvPluginUiPart::AddActionImage(ULONG pTBitmap, int* piImageIx) {
    if (!piImageIx)
        return E_INVALIDARG;
    *piImageIx = -1;
    if (!g_commands)
        return E_FAIL;
    // A value that names no live bitmap is refused, never taken for one.
    if (!g_commands->IsBitmap(pTBitmap))
        return E_INVALIDARG;
    *piImageIx = g_commands->AddActionImage(pTBitmap);
    // The out-value is already -1 on the failure paths after the null check; here -1 means the
    // image was not added, reported as S_FALSE, which the SUCCEEDED macro still accepts.
    return *piImageIx == -1 ? S_FALSE : S_OK;
}

// Adds an item with a caption only, bound to no action, unlike CreateMenuItem. A null caption
// becomes an empty one, and an index without a menu gives E_FAIL here but E_INVALIDARG there.
HRESULT KvPluginUiPart::AddMenuItem(TKvMenuIndex MenuIx, LPCSTR Caption, ULONG* pTMenuItem) {
    if (!pTMenuItem)
        return E_INVALIDARG;
    if (!g_commands)
        return E_FAIL;
    const ULONG menu = MenuOf(MenuIx);
    if (!menu)
        return E_FAIL;
    *pTMenuItem = g_commands->AddMenuItem(menu, StripHotkeys(Caption ? Caption : ""));
    return S_OK;
}

// Takes the first free pool action, stores the owner and fills the action in. Every check that can
// fail comes before the action is changed, so a failed call leaves the pool as it was. The cookie
// returned is the action itself, not the tag.
HRESULT KvPluginUiPart::CreateAction(LPCSTR lpszCaption, LPCSTR lpszHint, int iHelpContext, int iImageIndex,
                                     ITarnMenuEvents* pITarnMenuEvents, VARIANT_BOOL bEnableUpdate,
                                     ULONG* ulActionCookie) {
    if (!ulActionCookie)
        return E_INVALIDARG;
    if (!pITarnMenuEvents)
        return E_INVALIDARG;
    platform::ComPtr<ITarnMenuEvents> events;
    // Asks for the interface by its id, so the pointer stored is the one the object itself gives
    // for it. The ComPtr owns the reference gained here and releases it on each early return
    // below.
    if (const HRESULT hr = pITarnMenuEvents->QueryInterface(IID_ITarnMenuEvents, events.GetVoidAddressOf());
        FAILED(hr))
        return hr;
    if (!g_commands)
        return E_FAIL;
    ULONG action = 0;
    // Tag 0 marks a free action; the loop ends at the first one found. With all of them taken, the
    // result is E_OUTOFMEMORY.
    for (int i = 0; i < g_commands->PoolSize() && !action; ++i)
        if (g_commands->Tag(g_commands->PoolAction(i)) == 0)
            action = g_commands->PoolAction(i);
    if (!action)
        return E_OUTOFMEMORY;
    // A tag of 0 would leave the action looking free while it is in use, so a full table is
    // refused before the action is touched.
    const ULONG tag = Owners().Add(events.Get());
    if (!tag)
        return E_OUTOFMEMORY;
    events.Detach(); // the table holds the reference
    WatchPeerOwners();
    g_commands->SetTag(action, tag);
    g_commands->SetAction(action, lpszCaption ? lpszCaption : "", lpszHint ? lpszHint : "", iHelpContext);
    // An index of -1 means no image was asked for, so the property is not written.
    if (iImageIndex != -1)
        g_commands->Set(action, Property::ImageIndex, iImageIndex);
    // Without the update handler the owner is told only of execution. FreePoolAction switches it
    // off again for the next owner.
    g_commands->SetUpdateHandler(action, bEnableUpdate != 0);
    *ulActionCookie = action;
    return S_OK;
}

HRESULT KvPluginUiPart::CreateMenuItem(ULONG ulActionCookie, TKvMenuIndex MenuIndex, int iGroupIndex,
                                       VARIANT_BOOL bRadioItem, ULONG* ulMenuCookie) {
    if (!ulMenuCookie || !ulActionCookie || !g_commands || g_commands->KindOf(ulActionCookie) != Kind::Action)
        return E_INVALIDARG;
    *ulMenuCookie = 0;
    // The out-value is already 0 at this point, so an index without a menu leaves no stale cookie
    // with the caller.
    const ULONG menu = MenuOf(MenuIndex);
    if (!menu)
        return E_INVALIDARG;
    const ULONG item = g_commands->CreateMenuItem(menu, ulActionCookie);
    if (bRadioItem) {
        // Group 0 becomes group 1, checked; a negative group is group 0, checked; a positive one stays
        // unchecked in group 0. The group is used for nothing else.
        if (iGroupIndex == 0)
            g_commands->MakeRadioItem(item, 1, true);
        else
            g_commands->MakeRadioItem(item, 0, iGroupIndex < 0);
    }
    *ulMenuCookie = item;
    return S_OK;
}

// Needs a live action, as CreateMenuItem does. The style is settled by the radio flag first and
// the caption second, so a radio button whose action is captioned "|" is still a check button and
// not a separator.
HRESULT KvPluginUiPart::CreateToolButton(ULONG ulActionCookie, TKvToolbarIndex iToolBar, VARIANT_BOOL bRadioItem,
                                         ULONG* ulToolBtnCookie) {
    if (!ulToolBtnCookie || !ulActionCookie || !g_commands || g_commands->KindOf(ulActionCookie) != Kind::Action)
        return E_INVALIDARG;
    *ulToolBtnCookie = 0;
    const ULONG toolbar = ToolbarOf(iToolBar);
    if (!toolbar)
        return E_INVALIDARG;
    const bool grouped = bRadioItem != 0;
    const IKvPluginCommands::ButtonStyle style =
        grouped ? IKvPluginCommands::ButtonStyle::Check
        : g_commands->Caption(ulActionCookie) == "|" ? IKvPluginCommands::ButtonStyle::Separator
                                                     : IKvPluginCommands::ButtonStyle::Button;
    *ulToolBtnCookie = g_commands->CreateToolButton(toolbar, ulActionCookie, style, grouped);
    return S_OK;
}

// One call deletes all three kinds of cookie; KindOf decides which. An action is returned to the
// pool rather than destroyed, and an action outside the pool is refused. A cookie that names
// nothing gives E_FAIL.
HRESULT KvPluginUiPart::DeleteCookieObject(ULONG ulCookie) {
    if (!ulCookie)
        return E_INVALIDARG;
    if (!g_commands)
        return E_FAIL;
    switch (g_commands->KindOf(ulCookie)) {
    case Kind::Action:
        if (PoolIndexOf(ulCookie) < 0)
            return E_INVALIDARG;
        FreePoolAction(ulCookie);
        return S_OK;
    case Kind::MenuItem:
        return g_commands->DeleteMenuItem(ulCookie) ? S_OK : E_FAIL;
    case Kind::ToolButton:
        g_commands->DeleteToolButton(ulCookie);
        return S_OK;
    default:
        return E_FAIL;
    }
}

// The cookie is tested before the out-pointer, so a dead cookie gives E_FAIL even when the pointer
// is null too.
HRESULT KvPluginUiPart::GetProperty(ULONG cookie, Property property, int* value) {
    if (!g_commands || g_commands->KindOf(cookie) == Kind::None)
        return E_FAIL;
    if (!value)
        return E_INVALIDARG;
    *value = g_commands->Get(cookie, property);
    return S_OK;
}

HRESULT KvPluginUiPart::SetProperty(ULONG cookie, Property property, int value) {
    if (!g_commands || g_commands->KindOf(cookie) == Kind::None)
        return E_FAIL;
    g_commands->Set(cookie, property, value);
    return S_OK;
}

namespace {

// A property as a BOOL out-value.
HRESULT GetBool(KvPluginUiPart& part, HRESULT (KvPluginUiPart::*get)(ULONG, Property, int*), ULONG cookie,
                Property property, VARIANT_BOOL* out) {
    int value = 0;
    // A null out is passed on as null, so GetProperty reports it with its own order of checks. On
    // success out is therefore known to be non-null, and any non-zero value becomes 1; on failure
    // out is not written.
    const HRESULT hr = (part.*get)(cookie, property, out ? &value : nullptr);
    if (SUCCEEDED(hr))
        *out = value ? 1 : 0;
    return hr;
}

} // namespace

HRESULT KvPluginUiPart::GetChecked(ULONG ulCookie, VARIANT_BOOL* bValue) {
    return GetBool(*this, &KvPluginUiPart::GetProperty, ulCookie, Property::Checked, bValue);
}
HRESULT KvPluginUiPart::SetChecked(ULONG ulCookie, VARIANT_BOOL bValue) {
    return SetProperty(ulCookie, Property::Checked, bValue != 0);
}
HRESULT KvPluginUiPart::GetEnabled(ULONG ulCookie, VARIANT_BOOL* bValue) {
    return GetBool(*this, &KvPluginUiPart::GetProperty, ulCookie, Property::Enabled, bValue);
}
HRESULT KvPluginUiPart::SetEnabled(ULONG ulCookie, VARIANT_BOOL bValue) {
    return SetProperty(ulCookie, Property::Enabled, bValue != 0);
}
HRESULT KvPluginUiPart::GetVisible(ULONG ulCookie, VARIANT_BOOL* bValue) {
    return GetBool(*this, &KvPluginUiPart::GetProperty, ulCookie, Property::Visible, bValue);
}
HRESULT KvPluginUiPart::SetVisible(ULONG ulCookie, VARIANT_BOOL bValue) {
    return SetProperty(ulCookie, Property::Visible, bValue != 0);
}
HRESULT KvPluginUiPart::GetImageIndex(ULONG ulCookie, int* iImageIndex) {
    return GetProperty(ulCookie, Property::ImageIndex, iImageIndex);
}
HRESULT KvPluginUiPart::SetImageIndex(ULONG ulCookie, int iImageIndex) {
    return SetProperty(ulCookie, Property::ImageIndex, iImageIndex);
}

// ---- ITarnWindows

// Docking places the environment's dockable windows: a form not made dockable is refused.
HRESULT KvPluginUiPart::DockTo(EnumDockPosition eDockPos, ULONG pTCustomForm) {
    if (!g_docking || !g_docking->IsForm(pTCustomForm) || !g_docking->IsDockable(pTCustomForm))
        return E_INVALIDARG;
    // The position arrives as a plain number from the plug-in, so it is held to the range
    // dpUndocked to dpBottom before it is handed on.
    if (eDockPos < dpUndocked || eDockPos > dpBottom)
        return E_INVALIDARG;
    g_docking->DockFormTo(eDockPos, pTCustomForm);
    return S_OK;
}

HRESULT KvPluginUiPart::GetDockPos(ULONG pTCustomForm, EnumDockPosition* eDockPos) {
    if (!eDockPos || !g_docking || !g_docking->IsForm(pTCustomForm) || !g_docking->IsDockable(pTCustomForm))
        return E_INVALIDARG;
    *eDockPos = g_docking->GetFormDockPos(pTCustomForm);
    return S_OK;
}

// ---- IKorvelIDE: every method but the first needs a form with a docking support object.

namespace {

// The gate for nearly all the window methods: docking installed, the value a live form, and the
// form made dockable. The order matters, since IsDockable is asked only about a value already
// known to be a form.
bool Dockable(ULONG form) { return g_docking && g_docking->IsForm(form) && g_docking->IsDockable(form); }

// The method's work on a dockable form; E_INVALIDARG for any other value.
template <class Work> HRESULT OnDockable(ULONG form, Work&& work) {
    // The work runs only after the gate has passed, so the lambdas below may use g_docking without
    // testing it again.
    if (!Dockable(form))
        return E_INVALIDARG;
    work();
    return S_OK;
}
// A value of a dockable form through a checked out-pointer.
template <class T, class Value> HRESULT GetOfDockable(ULONG form, T* out, Value&& value) {
    if (!out)
        return E_INVALIDARG;
    // The value is computed inside the gate, not before it, and out keeps its old content when the
    // form is refused.
    return OnDockable(form, [&] { *out = static_cast<T>(value()); });
}

} // namespace

HRESULT KvPluginUiPart::InsertDockableForm(ULONG pTForm) {
    // The reverse of the gate: the form must be live but must not carry a tag yet, so inserting
    // the same form twice is refused instead of attaching a second support object.
    if (!pTForm || !g_docking || !g_docking->IsForm(pTForm) || g_docking->HasTag(pTForm))
        return E_INVALIDARG;
    return g_docking->AttachDockStr(pTForm) ? S_OK : E_INVALIDARG;
}

HRESULT KvPluginUiPart::RemoveDockableForm(ULONG pTForm) {
    if (!Dockable(pTForm))
        return E_INVALIDARG;
    return g_docking->DetachDockStr(pTForm) ? S_OK : E_INVALIDARG;
}

HRESULT KvPluginUiPart::ShowDockableForm(ULONG pTForm) {
    return OnDockable(pTForm, [&] { g_docking->ShowWindow(pTForm); });
}

HRESULT KvPluginUiPart::GetCanDockForm(ULONG pTForm, VARIANT_BOOL* bCanDock) {
    return GetOfDockable(pTForm, bCanDock, [&] { return g_docking->GetCanDock(pTForm) ? 1 : 0; });
}

HRESULT KvPluginUiPart::SetCanDockForm(ULONG pTForm, VARIANT_BOOL bCanDock) {
    return OnDockable(pTForm, [&] { g_docking->SetCanDock(pTForm, bCanDock != 0); });
}

HRESULT KvPluginUiPart::GetStayOnTopForm(ULONG pTForm, VARIANT_BOOL* bStayOnTop) {
    return GetOfDockable(pTForm, bStayOnTop, [&] { return g_docking->GetStayOnTop(pTForm) ? 1 : 0; });
}

HRESULT KvPluginUiPart::SetStayOnTopForm(ULONG pTForm, VARIANT_BOOL bStayOnTop) {
    return OnDockable(pTForm, [&] { g_docking->SetStayOnTop(pTForm, bStayOnTop != 0); });
}

HRESULT KvPluginUiPart::GetFormNumber(ULONG pTForm, LONG* lFormNumber) {
    return GetOfDockable(pTForm, lFormNumber, [&] { return g_docking->GetWindowNumber(pTForm); });
}

HRESULT KvPluginUiPart::SetFormNumber(ULONG pTForm, LONG lFormNumber, VARIANT_BOOL bModifyFormCaption) {
    return OnDockable(pTForm, [&] {
        // -1 asks for the first free number; bModifyFormCaption has no effect in that case. Any
        // other number is passed on as given.
        if (lFormNumber == -1)
            g_docking->AssignFirstFreeWindowNumber(pTForm);
        else
            g_docking->SetWindowNumber(pTForm, lFormNumber, bModifyFormCaption != 0);
    });
}

HRESULT KvPluginUiPart::GetFormIconIndex(ULONG pTForm, LONG* lFormIconIndex) {
    return GetOfDockable(pTForm, lFormIconIndex, [&] { return g_docking->GetIconIndex(pTForm); });
}

HRESULT KvPluginUiPart::SetFormIconIndex(ULONG pTForm, LONG lFormIconIndex) {
    return OnDockable(pTForm, [&] { g_docking->SetIconIndex(pTForm, lFormIconIndex); });
}

// The object's own option streams for a dockable form.
template <class Work> HRESULT KvPluginUiPart::OnStreams(ULONG form, Work&& work) {
    if (!Dockable(form))
        return E_INVALIDARG;
    platform::ComPtr<ITarnOptionsStorageStreams> streams;
    // Asking the outer object makes the section open on the same object the plug-in is calling.
    // The ComPtr holds the interface until the work has returned, and the result of the work is
    // the result of the method.
    if (const HRESULT hr = outer_->QueryInterface(IID_ITarnOptionsStorageStreams, streams.GetVoidAddressOf());
        FAILED(hr))
        return hr;
    return work(*streams.Get());
}

// First step of saving: the section is created through the option streams, which judge the cookie
// and the section name. The next two steps go straight to the writer behind the same cookie.
HRESULT KvPluginUiPart::OpenDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie, LPCSTR lpszSectionId) {
    return OnStreams(pTForm, [&](ITarnOptionsStorageStreams& streams) {
        return streams.CreateSection(ulOStreamCookie, lpszSectionId);
    });
}

namespace {

// The writer of a dockable form's desktop: E_FAIL once the stream is in error.
template <class Work> HRESULT OnOutput(ULONG form, ULONG cookie, Work&& work) {
    // The form is checked before the cookie, and both give E_INVALIDARG. A reader's cookie is
    // refused here as well, because the lookup returns writers only.
    if (!Dockable(form))
        return E_INVALIDARG;
    KvOFStream* out = OutputStreamOf(cookie);
    if (!out)
        return E_INVALIDARG;
    work(*out);
    // The state is read after the work, so an error left by an earlier write is reported here too,
    // even if this step added none.
    return out->GetState() ? E_FAIL : S_OK;
}

} // namespace

HRESULT KvPluginUiPart::DoDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie) {
    return OnOutput(pTForm, ulOStreamCookie, [&](KvOFStream& out) { g_docking->SaveWindowDesktopParams(pTForm, out); });
}

HRESULT KvPluginUiPart::CloseDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie) {
    // Ends the section that OpenDockableSaveDesktop began. The form must still be dockable, so
    // removing it between the steps makes this call fail and leaves the section open.
    return OnOutput(pTForm, ulOStreamCookie, [](KvOFStream& out) { out.EndSection(); });
}

HRESULT KvPluginUiPart::OpenLoadDockableDesktop(ULONG pTForm, ULONG ulIStreamCookie, LPCSTR lpszSectionId) {
    return OnStreams(pTForm, [&](ITarnOptionsStorageStreams& streams) {
        return streams.OpenSection(ulIStreamCookie, lpszSectionId);
    });
}

HRESULT KvPluginUiPart::DoLoadDockableDesktop(ULONG pTForm, ULONG ulIStreamCookie) {
    if (!Dockable(pTForm))
        return E_INVALIDARG;
    SectionFileTokenizer* in = InputStreamOf(ulIStreamCookie);
    if (!in)
        return E_INVALIDARG;
    // Unlike the writer, the reader is tested before the work as well: a stream already at fault
    // is refused before any of the window's settings are changed.
    if (!in->Good() || in->Failed())
        return E_FAIL;
    g_docking->LoadWindowDesktopParams(pTForm, *in);
    // A failure found only now comes after loading has run, so the window may already have taken
    // part of the stored settings when E_FAIL is returned.
    return in->Good() && !in->Failed() ? S_OK : E_FAIL;
}
