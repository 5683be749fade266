// The main window's side of the plug-ins' menus, tool buttons and docking: the 32 pool actions, the menu
// items and tool buttons plug-ins make, and the docking of the main window's dockable windows. Every
// object reaches plug-ins as a handle of one table; a stale or forged handle names nothing.
#pragma once

#include "automation/KvPluginUi.h"
#include "platform/win/LiveHandleTable.h"

#include <QObject>
#include <QPointer>

#include <array>

class QAction;
class TMainForm;

class TMainFormPluginUi final : public IKvPluginCommands, public IKvPluginDocking {
public:
    // Registers both sides; the destructor takes them back.
    explicit TMainFormPluginUi(TMainForm& form);
    ~TMainFormPluginUi() override;
    TMainFormPluginUi(const TMainFormPluginUi&) = delete;
    TMainFormPluginUi& operator=(const TMainFormPluginUi&) = delete;

    // The idle update: the owners of the actions with an update handler update them.
    void UpdateActions();
    // The object behind a handle of an action, menu item or tool button, or null.
    QAction* ObjectOf(ULONG cookie) const;

    // IKvPluginCommands
    int PoolSize() override;
    ULONG PoolAction(int index) override;
    Kind KindOf(ULONG cookie) override;
    ULONG Tag(ULONG action) override;
    void SetTag(ULONG action, ULONG tag) override;
    void SetAction(ULONG action, const std::string& caption, const std::string& hint, int helpContext) override;
    std::string Caption(ULONG action) override;
    void SetUpdateHandler(ULONG action, bool installed) override;
    bool IsBitmap(ULONG bitmap) override;
    int AddActionImage(ULONG bitmap) override;
    ULONG Menu(int menuIndex) override;
    ULONG AddMenuItem(ULONG menu, const std::string& caption) override;
    ULONG CreateMenuItem(ULONG menu, ULONG action) override;
    void MakeRadioItem(ULONG item, int groupIndex, bool checked) override;
    int GroupIndex(ULONG item) override;
    bool IsRadioItem(ULONG item) override;
    bool DeleteMenuItem(ULONG item) override;
    ULONG Toolbar(int toolbarIndex) override;
    ULONG CreateToolButton(ULONG toolbar, ULONG action, ButtonStyle style, bool grouped) override;
    void DeleteToolButton(ULONG button) override;
    int Get(ULONG cookie, Property property) override;
    void Set(ULONG cookie, Property property, int value) override;

    // IKvPluginDocking: forms are the live forms of the window layer; the dockable windows built in
    // (TxDockForm) dock as they are, a plug-in's plain form through the window that holds it from
    // AttachDockStr to DetachDockStr (TxPluginDockForm).
    bool IsForm(ULONG form) override;
    void DockFormTo(EnumDockPosition position, ULONG form) override;
    EnumDockPosition GetFormDockPos(ULONG form) override;
    bool HasTag(ULONG form) override;
    bool IsDockable(ULONG form) override;
    bool AttachDockStr(ULONG form) override;
    bool DetachDockStr(ULONG form) override;
    void ShowWindow(ULONG form) override;
    bool GetCanDock(ULONG form) override;
    void SetCanDock(ULONG form, bool canDock) override;
    bool GetStayOnTop(ULONG form) override;
    void SetStayOnTop(ULONG form, bool stayOnTop) override;
    int GetWindowNumber(ULONG form) override;
    void AssignFirstFreeWindowNumber(ULONG form) override;
    void SetWindowNumber(ULONG form, int number, bool modifyCaption) override;
    int GetIconIndex(ULONG form) override;
    void SetIconIndex(ULONG form, int index) override;
    void SaveWindowDesktopParams(ULONG form, KvOFStream& out) override;
    void LoadWindowDesktopParams(ULONG form, SectionFileTokenizer& in) override;

private:
    struct Entry {
        Kind kind;
        QPointer<QAction> object;
    };
    ULONG Add(Kind kind, QAction* object);
    QAction* Of(ULONG cookie, Kind kind) const;
    void Bind(QAction* item, QAction* action);

    TMainForm& m_Form;
    platform::LiveHandleTable<Entry> m_Objects;
    std::array<ULONG, 32> m_Pool{};
    // The context of the connections to this object: they go first, with it.
    QObject m_Context;
};
