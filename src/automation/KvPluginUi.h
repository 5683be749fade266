// What plug-ins put into the main window: commands from its pool of 32 actions with menu items and tool
// buttons (ITarnMenu), their forms docked (ITarnWindows) and made dockable windows of the environment
// (IKorvelIDE). The application object answers the three interfaces through KvPluginUiPart; the main
// window provides its side through the two small interfaces below.
//
// Every cookie and form is a 32-bit handle of the main window's own tables (an action, a menu item, a
// tool button, a form's window handle): a stale, forged or wrong-kind value is told apart by KindOf /
// IsForm and never dereferenced.
#pragma once

#include "automation/KorvelTypeLib.h"

#include <string>

class KvOFStream;
class SectionFileTokenizer;

// The main window's commands as plug-ins reach them.
class IKvPluginCommands {
public:
    virtual ~IKvPluginCommands() = default;

    enum class Kind { None, Action, MenuItem, ToolButton };
    enum class Property { Checked, Enabled, Visible, ImageIndex };
    enum class ButtonStyle { Button, Check, Separator };

    // The pool (PluginsActionList): 32 actions in the list's order, each one's handle.
    virtual int PoolSize() = 0;
    virtual ULONG PoolAction(int index) = 0;
    // What a handle names now: an action (of the pool or any other), a menu item, a tool button, or nothing.
    virtual Kind KindOf(ULONG cookie) = 0;
    // An action's tag: 0 while the pool action is free.
    virtual ULONG Tag(ULONG action) = 0;
    virtual void SetTag(ULONG action, ULONG tag) = 0;
    // Caption and hint, help context, image index; the update handler (PluginAction1Update) on or off.
    virtual void SetAction(ULONG action, const std::string& caption, const std::string& hint, int helpContext) = 0;
    virtual std::string Caption(ULONG action) = 0;
    virtual void SetUpdateHandler(ULONG action, bool installed) = 0;
    // Whether a handle names a live bitmap; the bitmap added to the pool's image list, transparent in
    // its bottom-left pixel's colour: its index, -1 when it cannot be added (an empty bitmap).
    virtual bool IsBitmap(ULONG bitmap) = 0;
    virtual int AddActionImage(ULONG bitmap) = 0;

    // The main menu's item of a menu index (TKvMenuIndex 0-11), 0 for none.
    virtual ULONG Menu(int menuIndex) = 0;
    // A new item owned by the application, appended to the menu.
    virtual ULONG AddMenuItem(ULONG menu, const std::string& caption) = 0;
    // A new item owned by the menu, bound to the action, appended.
    virtual ULONG CreateMenuItem(ULONG menu, ULONG action) = 0;
    // Makes the item a radio item of the group with image index -1, checked or not.
    virtual void MakeRadioItem(ULONG item, int groupIndex, bool checked) = 0;
    virtual int GroupIndex(ULONG item) = 0;
    virtual bool IsRadioItem(ULONG item) = 0;
    // Deletes the item from its parent; false when the parent does not list it.
    virtual bool DeleteMenuItem(ULONG item) = 0;

    // The toolbar of a toolbar index (TKvToolbarIndex 0-3 and 5), 0 for none.
    virtual ULONG Toolbar(int toolbarIndex) = 0;
    // A new button owned by the toolbar, bound to the action, grouped or not, put on the toolbar.
    virtual ULONG CreateToolButton(ULONG toolbar, ULONG action, ButtonStyle style, bool grouped) = 0;
    virtual void DeleteToolButton(ULONG button) = 0;

    // Of an action, menu item or tool button (a tool button's Checked is whether it is down).
    virtual int Get(ULONG cookie, Property property) = 0;
    virtual void Set(ULONG cookie, Property property, int value) = 0;
};

// The main window's docking as plug-ins reach it; forms are window handles.
class IKvPluginDocking {
public:
    virtual ~IKvPluginDocking() = default;

    virtual bool IsForm(ULONG form) = 0;
    // TMainForm::DockFormTo / GetFormDockPos.
    virtual void DockFormTo(EnumDockPosition position, ULONG form) = 0;
    virtual EnumDockPosition GetFormDockPos(ULONG form) = 0;

    // The form's tag is not 0 (it carries a support object, or something else).
    virtual bool HasTag(ULONG form) = 0;
    // Whether the form carries a docking support object (GetDockStrOf).
    virtual bool IsDockable(ULONG form) = 0;
    // AttachDockStr / DetachDockStr: the support object into the form's tag and the form into the list of
    // dockable forms, and back; false when the form's support object cannot be made or taken away.
    virtual bool AttachDockStr(ULONG form) = 0;
    virtual bool DetachDockStr(ULONG form) = 0;
    // The support object's operations.
    virtual void ShowWindow(ULONG form) = 0;
    virtual bool GetCanDock(ULONG form) = 0;
    virtual void SetCanDock(ULONG form, bool canDock) = 0;
    virtual bool GetStayOnTop(ULONG form) = 0;
    virtual void SetStayOnTop(ULONG form, bool stayOnTop) = 0;
    virtual int GetWindowNumber(ULONG form) = 0; // 0 without a number
    virtual void AssignFirstFreeWindowNumber(ULONG form) = 0;
    virtual void SetWindowNumber(ULONG form, int number, bool modifyCaption) = 0;
    virtual int GetIconIndex(ULONG form) = 0;
    virtual void SetIconIndex(ULONG form, int index) = 0;
    virtual void SaveWindowDesktopParams(ULONG form, KvOFStream& out) = 0;
    virtual void LoadWindowDesktopParams(ULONG form, SectionFileTokenizer& in) = 0;
};

// The main window registers its sides (null: not there; the methods then answer E_FAIL).
void SetKvPluginCommands(IKvPluginCommands* commands);
void SetKvPluginDocking(IKvPluginDocking* docking);

// What the pool's handlers call (TMainForm::PluginAction1Execute / PluginAction1Update): the owner's
// OnMenuActionExecute / OnMenuActionUpdate with the action's cookie; E_FAIL for a free or unknown action.
HRESULT ExecutePluginAction(ULONG action);
HRESULT UpdatePluginAction(ULONG action);

// The three interfaces as a part of the application object: its IUnknown is the outer object's.
class KvPluginUiPart final : public ITarnMenu, public ITarnWindows, public IKorvelIDE {
public:
    explicit KvPluginUiPart(IUnknown* outer) : outer_(outer) {}
    KvPluginUiPart(const KvPluginUiPart&) = delete;
    KvPluginUiPart& operator=(const KvPluginUiPart&) = delete;

    // The outer object's QueryOtherInterface: one of the three, with a reference on the outer object.
    HRESULT Query(REFIID riid, void** ppv);

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return outer_->QueryInterface(riid, ppv); }
    ULONG AddRef() override { return outer_->AddRef(); }
    ULONG Release() override { return outer_->Release(); }

    // ITarnMenu
    HRESULT AddActionImage(ULONG pTBitmap, int* piImageIx) override;
    HRESULT AddMenuItem(TKvMenuIndex MenuIx, LPCSTR Caption, ULONG* pTMenuItem) override;
    HRESULT CreateAction(LPCSTR lpszCaption, LPCSTR lpszHint, int iHelpContext, int iImageIndex,
                         ITarnMenuEvents* pITarnMenuEvents, VARIANT_BOOL bEnableUpdate, ULONG* ulActionCookie) override;
    HRESULT CreateMenuItem(ULONG ulActionCookie, TKvMenuIndex MenuIndex, int iGroupIndex, VARIANT_BOOL bRadioItem,
                           ULONG* ulMenuCookie) override;
    HRESULT CreateToolButton(ULONG ulActionCookie, TKvToolbarIndex iToolBar, VARIANT_BOOL bRadioItem,
                             ULONG* ulToolBtnCookie) override;
    HRESULT DeleteCookieObject(ULONG ulCookie) override;
    HRESULT GetChecked(ULONG ulCookie, VARIANT_BOOL* bValue) override;
    HRESULT SetChecked(ULONG ulCookie, VARIANT_BOOL bValue) override;
    HRESULT GetEnabled(ULONG ulCookie, VARIANT_BOOL* bValue) override;
    HRESULT SetEnabled(ULONG ulCookie, VARIANT_BOOL bValue) override;
    HRESULT GetVisible(ULONG ulCookie, VARIANT_BOOL* bValue) override;
    HRESULT SetVisible(ULONG ulCookie, VARIANT_BOOL bValue) override;
    HRESULT GetImageIndex(ULONG ulCookie, int* iImageIndex) override;
    HRESULT SetImageIndex(ULONG ulCookie, int iImageIndex) override;

    // ITarnWindows
    HRESULT DockTo(EnumDockPosition eDockPos, ULONG pTCustomForm) override;
    HRESULT GetDockPos(ULONG pTCustomForm, EnumDockPosition* eDockPos) override;

    // IKorvelIDE
    HRESULT InsertDockableForm(ULONG pTForm) override;
    HRESULT RemoveDockableForm(ULONG pTForm) override;
    HRESULT ShowDockableForm(ULONG pTForm) override;
    HRESULT GetCanDockForm(ULONG pTForm, VARIANT_BOOL* bCanDock) override;
    HRESULT SetCanDockForm(ULONG pTForm, VARIANT_BOOL bCanDock) override;
    HRESULT GetStayOnTopForm(ULONG pTForm, VARIANT_BOOL* bStayOnTop) override;
    HRESULT SetStayOnTopForm(ULONG pTForm, VARIANT_BOOL bStayOnTop) override;
    HRESULT GetFormNumber(ULONG pTForm, LONG* lFormNumber) override;
    HRESULT SetFormNumber(ULONG pTForm, LONG lFormNumber, VARIANT_BOOL bModifyFormCaption) override;
    HRESULT GetFormIconIndex(ULONG pTForm, LONG* lFormIconIndex) override;
    HRESULT SetFormIconIndex(ULONG pTForm, LONG lFormIconIndex) override;
    HRESULT OpenDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie, LPCSTR lpszSectionId) override;
    HRESULT DoDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie) override;
    HRESULT CloseDockableSaveDesktop(ULONG pTForm, ULONG ulOStreamCookie) override;
    HRESULT OpenLoadDockableDesktop(ULONG pTForm, ULONG ulIStreamCookie, LPCSTR lpszSectionId) override;
    HRESULT DoLoadDockableDesktop(ULONG pTForm, ULONG ulIStreamCookie) override;

    // A property of an action, menu item or tool button; E_FAIL for any other cookie.
    HRESULT GetProperty(ULONG cookie, IKvPluginCommands::Property property, int* value);

private:
    template <class Work> HRESULT OnStreams(ULONG form, Work&& work);
    HRESULT SetProperty(ULONG cookie, IKvPluginCommands::Property property, int value);

    IUnknown* outer_;
};
