// The environment's application object (coclass KorvelApp): one object for the whole run, handed to
// every client, plug-in and window of the environment that creates a KorvelApp. It owns the fire
// centre and so the event bus's connection points. Later interfaces of the object join as they land.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "KvConnectionPoints.h"
#include "KvPluginUi.h"
#include "platform/com/ClassObjects.h"

class CKorvel final : public platform::ComObject<ITarnApp, IConnectionPointContainer, ITarnRegisterCentre,
                                                 ITarnOptionsStorageStreams, ITarnProjectManager, IKvControlPrjMngr> {
public:
    CKorvel();
    ~CKorvel() override;

    // ITarnApp
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT GetAppDirectory(LPSTR* plpstrAppDirectory) override;
    HRESULT GetIECSymbolDisplay(VARIANT_BOOL* pbSet) override;
    HRESULT SetIECSymbolDisplay(VARIANT_BOOL bSet) override;
    HRESULT GetConnectedPlc(GUID* pguidCLSID, ULONG* pdwClsContext, unsigned char* pbyPlcAddress) override;
    HRESULT SetVisible(VARIANT_BOOL IsVisible) override;
    HRESULT GetVisible(VARIANT_BOOL* IsVisible) override;
    HRESULT Quit() override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // ITarnRegisterCentre
    HRESULT AdviseInterface(LPCSTR lpszIID, IUnknown* ifUnknown, ULONG* ulCookie) override;
    HRESULT AdviseWithCoClass(LPCSTR lpszCLSID, LPCSTR lpszIID, ULONG* ulCookie) override;
    HRESULT Unadvise(ULONG ulCookie) override;

    // ITarnProjectManager
    // The option storage streams (KvOptionStreams.cpp).
    HRESULT CreateOutputStream(LPCSTR lpszFileName, ULONG* ulOStreamCookie) override;
    HRESULT CloseOutputStream(ULONG ulOStreamCookie) override;
    HRESULT SetStreamDescription(ULONG ulOStreamCookie, LPCSTR lpszIdSection, ULONG ulVersion, ULONG ulSubversion,
                                 ULONG ulRelease, LPCSTR lpszIdString) override;
    HRESULT CreateSection(ULONG ulOStreamCookie, LPCSTR lpszSectionId) override;
    HRESULT CloseSection(ULONG ulOStreamCookie) override;
    HRESULT CreateItem(ULONG ulOStreamCookie, LPCSTR lpszItemId) override;
    HRESULT CloseItem(ULONG ulOStreamCookie) override;
    HRESULT WriteSigned(ULONG ulOStreamCookie, LONG lNumber) override;
    HRESULT WriteUnsigned(ULONG ulOStreamCookie, ULONG ulNumber) override;
    HRESULT WriteDouble(ULONG ulOStreamCookie, double dNumber) override;
    HRESULT WriteString(ULONG ulOStreamCookie, LPCSTR lpszString) override;
    HRESULT OpenString(ULONG ulOStreamCookie) override;
    HRESULT CloseString(ULONG ulOStreamCookie) override;
    HRESULT OpenInputStream(LPCSTR lpszFileName, ULONG* ulIStreamCookie) override;
    HRESULT CloseInputStream(ULONG ulIStreamCookie) override;
    HRESULT OpenSection(ULONG ulIStreamCookie, LPCSTR lpszSectionId) override;
    HRESULT OpenItem(ULONG ulIStreamCookie, LPCSTR lpszItemId) override;
    HRESULT ReadSigned(ULONG ulIStreamCookie, LONG* lNumber) override;
    HRESULT ReadUnsigned(ULONG ulIStreamCookie, ULONG* ulNumber) override;
    HRESULT ReadDouble(ULONG ulIStreamCookie, double* dNumber) override;
    HRESULT ReadString(ULONG ulIStreamCookie, LPSTR* lpszString) override;
    HRESULT LowerCaseMode(ULONG ulIStreamCookie, VARIANT_BOOL Set, VARIANT_BOOL* Get) override;
    HRESULT GetStreamDescription(ULONG ulIStreamCookie, LPCSTR lpszIdSection, ULONG* ulVersion, ULONG* ulSubversion,
                                 ULONG* ulRelease, LPSTR* lpszIdString) override;

    HRESULT GetDialogOwner(ULONG* pTWinControl) override;
    HRESULT UpdateTree() override;
    HRESULT GetTree(ULONG* pTTreeView) override;
    HRESULT SearchNodeName(LPCSTR lpszNodeName, ULONG* pTTreeNode) override;
    HRESULT FocusNodeControl(ULONG pTTreeNode, ULONG* pTWinControl) override;
    HRESULT GetGroupDir(LPSTR* lpszDir) override;
    HRESULT GetProjectDir(int iPrjIx, LPSTR* lpszPrjDir) override;
    HRESULT GetCurProjectDir(LPSTR* lpszPrjDir) override;
    HRESULT GetProjectFile(int iPrjIx, LPSTR* lpszFile) override;
    HRESULT GetCurProjectFile(LPSTR* lpszFile) override;
    HRESULT GetCurProjectIx(int* iPrjIx) override;
    HRESULT GetNameIx(LPCSTR lpszPrjName, int* iNameIx) override;
    HRESULT GetProjectFileIx(LPCSTR lpszPrjFile, int* iNameIx) override;
    HRESULT GetProjectName(int iPrjIx, LPSTR* lpszPrjName) override;
    HRESULT GetCurProjectName(LPSTR* lpszPrjName) override;
    HRESULT GetProjectNames(LPSTR* lpszPrjNames) override;
    HRESULT RegisterNode(ULONG pTWinControl, ULONG ulHolderCookie, LPCSTR lpszName,
                         ULONG* ulNodeCookie) override;
    HRESULT SetNodeText(ULONG ulNodeCookie, LPCSTR lpszText) override;
    HRESULT GetNodeText(ULONG ulNodeCookie, LPSTR* lpszText) override;
    HRESULT SetCheckCookies(VARIANT_BOOL bSet) override;
    HRESULT GetCheckCookies(VARIANT_BOOL* bSet) override;
    HRESULT DisposeNode(ULONG ulNodeCookie) override;
    HRESULT GetNodeWinCtrl(ULONG ulNodeCookie, ULONG* pTWinControl) override;
    HRESULT GetGroupFileName(LPSTR* lpstrGrpFileName) override;
    HRESULT AddBitmap(ULONG pTBitmap, ULONG pTBitmap_State, int* iBitmapIx, int* iStateIx) override;
    HRESULT AddIcon(ULONG pTIcon, ULONG pTIcon_State, int* iIconIx, int* iStateIx) override;
    HRESULT GetProjectNamesWithPaths(LPSTR* lpszPrjNames) override;
    HRESULT ShowNode(LPCSTR lpszNodeName, VARIANT_BOOL bExpandNode) override;
    HRESULT IsShowingHolder(ULONG ulHolderCookie) override;
    HRESULT AdviseForm(IUnknown* ifUnknown, ULONG* ulHolderCookie) override;
    HRESULT UnadviseForm(ULONG ulHolderCookie) override;
    HRESULT InsertButtonPanel(ULONG pTPanel) override;
    HRESULT RemoveButtonPanel(ULONG pTPanel) override;
    HRESULT SetEnableStoreButton(VARIANT_BOOL bEnabled) override;
    HRESULT GetEnableStoreButton(VARIANT_BOOL* bEnabled) override;
    HRESULT RecalcButtonPanel() override;

    // IKvControlPrjMngr
    HRESULT GetGroupFolder(LPSTR* lpszGrpFolderName) override;
    HRESULT LoadGroupFile(LPCSTR lpszGrpFileName, int* iActivePlcIx) override;
    HRESULT LoadSingleProject(LPCSTR lpszPrjName) override;
    HRESULT CloseGroupFile(VARIANT_BOOL* bClosed) override;
    HRESULT ShowWindow(VARIANT_BOOL bShow) override;
    HRESULT SetFocus() override;
    HRESULT SetCurProject(int iPrjIx, VARIANT_BOOL EnableCommunication) override;
    HRESULT AddToProjectList(LPCSTR lpszPrjName, int* iPrjIx) override;
    HRESULT RemoveFromProjectList(LPCSTR lpszPrjName) override;
    HRESULT SelectPrjFile(int iPrjIx, VARIANT_BOOL ShowAlwaysDialog, VARIANT_BOOL* pCommDisabled,
                          int* iSelectedPrjIx) override;
    HRESULT SetCanShowForms(VARIANT_BOOL bCanShow) override;
    HRESULT GetCanShowForms(VARIANT_BOOL* bCanShow) override;
    HRESULT UpdateGroupFile() override;

protected:
    // ITarnMenu, ITarnWindows, IKorvelIDE (KvPluginUi.cpp).
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override { return pluginUi_.Query(riid, ppv); }

private:
    TKvFireCentre fireCentre_;
    KvPluginUiPart pluginUi_{Identity()};
};

// The class object of KorvelApp: every CreateInstance gives the one application object.
class CKorvelFactory final : public platform::ComObject<IClassFactory> {
public:
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;
};

// Whether the application object exists now.
bool HasKorvelInstance();

// A text handed out: a task-allocator copy with its zero (an empty text gives one byte); E_OUTOFMEMORY
// when it cannot be allocated.
HRESULT HandOutText(const std::string& text, LPSTR* out);
