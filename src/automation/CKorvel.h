// The environment's application object (coclass KorvelApp): one object for the whole run, handed to
// every client, plug-in and window of the environment that creates a KorvelApp. It owns the fire
// centre and so the event bus's connection points. Later interfaces of the object join as they land.
#pragma once

#include "automation/KorvelTypeLib.h"
#include "KvConnectionPoints.h"
#include "KvPluginUi.h"
#include "platform/com/ClassObjects.h"
#include "symbmngr/KvCompileServicesHost.h"

#include <memory>

// The bases keep the object's interface order; the compile services reach the object through its host.
class CKorvel final
    : public platform::ComObject<ITarnApp, ITarnRegisterCentre, ITarnOptionsStorageStreams, ITarnDialogs,
                                 ITarnProject, ITarnCompiler, ITarnVariables, ITarnMessages, ITarnProjectManager,
                                 IKvControlPrjMngr, ITarnCpm, ITarnTextEditor, ITarnPlcConfiguration,
                                 IConnectionPointContainer, ITarnLanguage, IKorvelPlcControl, IKorvelCommLoop> {
public:
    // Registers the compile services' host but does not enter the object in the instance pointer;
    // the factory does that afterwards. An object made directly with new would not be found by
    // HasKorvelInstance.
    CKorvel();
    // Takes the instance lock to clear the pointer, so the last Release must not run on a thread
    // that already holds that lock.
    ~CKorvel() override;

    // ITarnApp
    HRESULT Reserved1() override { return E_NOTIMPL; }
    // The interface declares the reserved slots as pure methods, so the class must override them
    // to be creatable; they answer E_NOTIMPL and touch nothing.
    HRESULT Reserved2() override { return E_NOTIMPL; }
    // Forwards to GetGroupFolder, so a change there changes this answer too. The caller frees the
    // text with CoTaskMemFree.
    HRESULT GetAppDirectory(LPSTR* plpstrAppDirectory) override;
    // Writes 1 or 0, not VARIANT_TRUE, so a client has to test for nonzero. Without a main window
    // the answer is 0.
    HRESULT GetIECSymbolDisplay(VARIANT_BOOL* pbSet) override;
    // Succeeds without effect while there is no main window, so S_OK does not prove that the
    // display changed.
    HRESULT SetIECSymbolDisplay(VARIANT_BOOL bSet) override;
    // S_FALSE, a success code, means that no controller is connected or its server class is null.
    // Test for S_OK, since SUCCEEDED accepts both.
    HRESULT GetConnectedPlc(GUID* pguidCLSID, ULONG* pdwClsContext, unsigned char* pbyPlcAddress) override;
    HRESULT SetVisible(VARIANT_BOOL IsVisible) override;
    // Means "not minimized", the counterpart of SetVisible, which restores or minimizes. A missing
    // main window counts as not visible.
    HRESULT GetVisible(VARIANT_BOOL* IsVisible) override;
    // Passes the object itself to QuitComStartedEnvironment and returns its result, which the
    // automation object turns into a message when it fails.
    HRESULT Quit() override;

    // IConnectionPointContainer
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    // Looks the id up among the connection points by their event interface; E_NOINTERFACE when no
    // point carries it, with *ppCP already set to null.
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;

    // ITarnRegisterCentre
    HRESULT AdviseInterface(LPCSTR lpszIID, IUnknown* ifUnknown, ULONG* ulCookie) override;
    // Creates the sink in-process from its class id and then goes the way of AdviseInterface. It
    // can show a message box, so a call may wait for the user.
    HRESULT AdviseWithCoClass(LPCSTR lpszCLSID, LPCSTR lpszIID, ULONG* ulCookie) override;
    // Takes the cookie alone, without the interface id, so the points are searched for the one
    // that holds it.
    HRESULT Unadvise(ULONG ulCookie) override;

    // ITarnProjectManager
    // The option storage streams (KvOptionStreams.cpp).
    HRESULT CreateOutputStream(LPCSTR lpszFileName, ULONG* ulOStreamCookie) override;
    // Takes the cookie that CreateOutputStream gave out. The section, item and write calls name
    // their stream by the same cookie.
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
    // Input streams have cookies of their own from OpenInputStream, which the open and read calls
    // below take.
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

    // Controls, tree nodes and bitmaps cross this interface as plain ULONG values. No reference
    // count travels with them, so holding such a value keeps nothing alive.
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
    // The automation object starts its index at -1 before this call, so that value is what a
    // script sees if the call succeeds without writing.
    HRESULT GetCurProjectIx(int* iPrjIx) override;
    // A name that is not found may come back as a negative index with a success code: the
    // automation object's ChooseProject tests both the result and index < 0.
    HRESULT GetNameIx(LPCSTR lpszPrjName, int* iNameIx) override;
    // The lookup by file follows the same convention as GetNameIx, and ends in the same
    // ChooseProject check.
    HRESULT GetProjectFileIx(LPCSTR lpszPrjFile, int* iNameIx) override;
    HRESULT GetProjectName(int iPrjIx, LPSTR* lpszPrjName) override;
    HRESULT GetCurProjectName(LPSTR* lpszPrjName) override;
    // All names come in one text, one to a line; the automation object splits it into an array.
    // The caller frees the text.
    HRESULT GetProjectNames(LPSTR* lpszPrjNames) override;
    HRESULT RegisterNode(ULONG pTWinControl, ULONG ulHolderCookie, LPCSTR lpszName,
                         ULONG* ulNodeCookie) override;
    HRESULT SetNodeText(ULONG ulNodeCookie, LPCSTR lpszText) override;
    HRESULT GetNodeText(ULONG ulNodeCookie, LPSTR* lpszText) override;
    HRESULT SetCheckCookies(VARIANT_BOOL bSet) override;
    HRESULT GetCheckCookies(VARIANT_BOOL* bSet) override;
    HRESULT DisposeNode(ULONG ulNodeCookie) override;
    HRESULT GetNodeWinCtrl(ULONG ulNodeCookie, ULONG* pTWinControl) override;
    // An empty text stands for no open group. The automation object relies on this before it
    // closes a group and again after it loads one.
    HRESULT GetGroupFileName(LPSTR* lpstrGrpFileName) override;
    HRESULT AddBitmap(ULONG pTBitmap, ULONG pTBitmap_State, int* iBitmapIx, int* iStateIx) override;
    HRESULT AddIcon(ULONG pTIcon, ULONG pTIcon_State, int* iIconIx, int* iStateIx) override;
    // Line-separated like GetProjectNames, and split by the same helper.
    HRESULT GetProjectNamesWithPaths(LPSTR* lpszPrjNames) override;
    HRESULT ShowNode(LPCSTR lpszNodeName, VARIANT_BOOL bExpandNode) override;
    HRESULT IsShowingHolder(ULONG ulHolderCookie) override;
    // Gives out a holder cookie, which UnadviseForm, RegisterNode and IsShowingHolder take. It is
    // not a cookie of AdviseInterface.
    HRESULT AdviseForm(IUnknown* ifUnknown, ULONG* ulHolderCookie) override;
    HRESULT UnadviseForm(ULONG ulHolderCookie) override;
    HRESULT InsertButtonPanel(ULONG pTPanel) override;
    HRESULT RemoveButtonPanel(ULONG pTPanel) override;
    HRESULT SetEnableStoreButton(VARIANT_BOOL bEnabled) override;
    HRESULT GetEnableStoreButton(VARIANT_BOOL* bEnabled) override;
    HRESULT RecalcButtonPanel() override;

    // IKvControlPrjMngr
    HRESULT GetGroupFolder(LPSTR* lpszGrpFolderName) override;
    // Success does not prove that a group is open: a file that cannot be parsed leaves none.
    // Callers confirm it with GetGroupFileName.
    HRESULT LoadGroupFile(LPCSTR lpszGrpFileName, int* iActivePlcIx) override;
    HRESULT LoadSingleProject(LPCSTR lpszPrjName) override;
    // Both the result and *bClosed count. A successful call with *bClosed zero means that the
    // group is still open, and the automation object reports it as a failure.
    HRESULT CloseGroupFile(VARIANT_BOOL* bClosed) override;
    HRESULT ShowWindow(VARIANT_BOOL bShow) override;
    HRESULT SetFocus() override;
    // EnableCommunication is VARIANT_FALSE in every call from the automation object, so choosing a
    // project by script does not ask for a connection.
    HRESULT SetCurProject(int iPrjIx, VARIANT_BOOL EnableCommunication) override;
    HRESULT AddToProjectList(LPCSTR lpszPrjName, int* iPrjIx) override;
    HRESULT RemoveFromProjectList(LPCSTR lpszPrjName) override;
    HRESULT SelectPrjFile(int iPrjIx, VARIANT_BOOL ShowAlwaysDialog, VARIANT_BOOL* pCommDisabled,
                          int* iSelectedPrjIx) override;
    HRESULT SetCanShowForms(VARIANT_BOOL bCanShow) override;
    HRESULT GetCanShowForms(VARIANT_BOOL* bCanShow) override;
    HRESULT UpdateGroupFile() override;

    // ITarnDialogs, ITarnProject, ITarnCompiler, ITarnCpm (KvProjectInterfaces.cpp)
    HRESULT RegisterFileExtension(LPCSTR lpszExtension, LPCSTR lpszDescription, VARIANT_BOOL bCanOpen,
                                  LPCSTR lpszReservedWords, SyntaxHighlightingProperties eSyntaxHighlighting,
                                  ULONG* ulCookie) override;
    HRESULT GetSaveBeforeCompileOption() override;

    HRESULT GetFileList(LPSTR* lpszFileList) override;
    HRESULT AddFile(LPCSTR lpszFileName, ProjectFileProperties Properties, ULONG GroupObject,
                    int* iFileIndex) override;
    HRESULT LockQcfRemoveProtection(VARIANT_BOOL RemoveProtection) override;
    HRESULT RemoveFile(int iFileIndex, VARIANT_BOOL bShowMsgBox) override;
    HRESULT MoveFile(int iCurFileIndex, int iNewFileIndex, VARIANT_BOOL bMakeAsSubobject) override;
    HRESULT OpenFile(int iFileIndex, int iLine) override;
    HRESULT IsIECProject() override;
    HRESULT GetFileMachineGenerated(int iFileIndex, VARIANT_BOOL* pvbIsGenerated) override;
    HRESULT SetFileMachineGenerated(int iFileIndex, VARIANT_BOOL vbIsGenerated) override;
    HRESULT GetFileGoesToLibrary(int iFileIndex, VARIANT_BOOL* pvbItGoes) override;
    HRESULT SetFileGoesToLibrary(int iFileIndex, VARIANT_BOOL vbItGoes) override;
    HRESULT GetLibraryList(LPSTR* lpszLibList) override;
    HRESULT GetLibraryHeader(LPCSTR szLibFullFileName, LPSTR* lpszLibHdr) override;

    // Writes the flag that the automation object passes on unchanged as its Compiled property.
    HRESULT GetProgramCompiledOK(VARIANT_BOOL* pbProgOK) override;
    // A build can fail without counting an error: S_FALSE with *iErrors at 0 is still treated as a
    // failed build by the automation object.
    HRESULT Compile(int* iWarnings, int* iErrors) override;
    HRESULT SendError(VARIANT_BOOL bError, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage, int iLine,
                      int iColumn) override;
    HRESULT GetOperDescr(LPCSTR lpszVarName, int* iArea, int* iModifier, int* iLength) override;
    HRESULT GetMessageString(int iMsgId, LPSTR* lpszMsgText) override;
    HRESULT GetProgramName(LPCSTR ProjectName, LPSTR* ResultName) override;
    HRESULT GetProgramDescription(LPSTR* ActionName, LPSTR* ProgrammerName, LPSTR* FirmName,
                                  LPSTR* Copyright) override;

    HRESULT GetSystem(tagEnumVaskSystem* eSystem) override;
    HRESULT GetCpm(tagEnumCpmType* eCpm) override;
    HRESULT SetSystemAndCpm(tagEnumVaskSystem eSystem, tagEnumCpmType eCpm, LONG lProgramMemorySize,
                            VARIANT_BOOL* bSuccess) override;
    HRESULT GetConnectedSystem(tagEnumVaskSystem* eSystem) override;
    // The automation object needs this type to turn names such as a script's variable into
    // dispatch ids. If the call fails, those names stay unknown.
    HRESULT GetConnectedCpm(tagEnumCpmType* eCpm) override;
    HRESULT GetHowRealised(tagEnumPlcConnection* eHowRealised) override;
    HRESULT Reserved7() override { return E_NOTIMPL; }
    HRESULT SetDataboxSize(int iSize) override;
    HRESULT GetDataboxSize(int* iSize) override;
    HRESULT SetPlcRunType(tagEnumPlcRunType eEnumPlcRunType) override;

    // ITarnVariables, ITarnMessages, ITarnLanguage, ITarnPlcConfiguration (KvVariablesInterfaces.cpp)
    HRESULT RegisterScanExtension(LPCSTR lpszExtension) override;
    HRESULT SelectVariable(LPCSTR lpszStartVarName, LPSTR* lpszSectedVarName) override;
    HRESULT VariableExists(LPCSTR lpszVarName, VARIANT_BOOL* bExists) override;
    HRESULT NewVariable(LPCSTR lpszVarName, LPSTR* lpszEnteredVarName) override;
    HRESULT AddVariable(LPCSTR lpszVarName) override;
    HRESULT GetAbsoluteName(LPCSTR lpszSymbName, LPSTR* lpszAbsName) override;
    HRESULT SplitVariable(LPCSTR lpszVarName, unsigned char* pbArea, unsigned short* piType, ULONG* piIndex,
                          int* piSize) override;
    HRESULT GetForbiddenNames(LPSTR* plpszNames) override;

    HRESULT AddMessage(int iMsgWindow, LPCSTR lpszFileName, LPCSTR lpszMsgIntro, LPCSTR lpszMessage, int iLine,
                       int iColumn, VARIANT_BOOL bDisplayFile, int iHelpCtx) override;
    HRESULT ClearMessages(int iMsgWindow, VARIANT_BOOL bSetFixedFont) override;
    HRESULT GetMessageCount(int iMsgWindow, int* piMessageCnt) override;
    HRESULT GetCurrentMessageIx(int iMsgWindow, int* piMessageIx) override;
    HRESULT GetMessage(int iMsgWindow, int iMessageIx, LPSTR* plpszFileName, int* piFileLine, int* piLineCol,
                       LPSTR* plpszMessageLine) override;
    HRESULT SetCurrentMessageIx(int iMsgWindow, int iMessageIx) override;

    HRESULT GetLanguageId(int* iLangId) override;
    HRESULT GetLocaleId(unsigned int* uLocaleId) override;
    HRESULT GetResourceString(int iResId, LPSTR* ppszResString) override;

    HRESULT GetModuleList(LPSTR* szModules) override;

    // ITarnTextEditor (KvTextEditorInterface.cpp)
    HRESULT OpenTextEditorFile(LPCSTR lpszFileName, int iLineNumber, ULONG* pTForm) override;
    HRESULT UpdateTextEditorFile(LPCSTR lpszFileName, VARIANT_BOOL bQuestion) override;
    HRESULT SaveTextEditorFile(ULONG pTForm) override;
    HRESULT SetReadOnly(ULONG pTForm, VARIANT_BOOL bSet) override;
    HRESULT GetReadOnly(ULONG pTForm) override;
    HRESULT GetTextEditor(LPCSTR lpszFileName, ULONG* ppTSynEdit) override;
    HRESULT GetCurrentTextEditor(ULONG* ppTSynEdit) override;
    HRESULT GetFormOfTextEditor(ULONG pTSynEdit, ULONG* ppTForm) override;
    HRESULT GetTextEditorFileName(ULONG pTForm, LPSTR* plpszNewFileName) override;
    HRESULT SetTextEditorFileName(ULONG pTForm, LPCSTR lpszNewFileName) override;
    HRESULT GetGlobalFont(int* FontSize, LPSTR* lpszFontName) override;

    // IKorvelPlcControl, IKorvelCommLoop (KvPlcControlInterfaces.cpp)
    HRESULT Connect(VARIANT_BOOL DoConnect) override;
    // For a script's "SIM" device the type and system arrive here already resolved: the defaults
    // 38400 and 500 have become cpm380B and tsQL380.
    HRESULT ConnectSimulatedPlc(VARIANT_BOOL SharedConnection, unsigned char PlcAddress, tagEnumCpmType CpmType,
                                tagEnumVaskSystem VaskSystem) override;
    // Port counts from zero: the automation object passes 2 for "COM3".
    HRESULT ConnectSerialLinePlc(VARIANT_BOOL SharedConnection, unsigned char PlcAddress, int Port, LONG BaudRate,
                                 VARIANT_BOOL Parity, VARIANT_BOOL RS485Mode, int TimeOut,
                                 VARIANT_BOOL SetDTROn) override;
    HRESULT Disconnect() override;
    HRESULT GetConnectionStatus(tagEnumPlcMode* PlcMode) override;
    // S_FALSE means that the controller did not reach the wanted mode. The automation object
    // raises a message for it, so a new implementation must keep it apart from S_OK.
    HRESULT SetRun(VARIANT_BOOL RunPlc) override;
    HRESULT GetRun(VARIANT_BOOL* PlcRunning) override;

    // The function is named by its address alone, as a ULONG, and RemoveFromCommLoop takes the
    // same number to name it again.
    HRESULT AddToCommLoop(ULONG dwFuncAddr) override;
    HRESULT RemoveFromCommLoop(ULONG dwFuncAddr) override;

protected:
    // ITarnMenu, ITarnWindows, IKorvelIDE (KvPluginUi.cpp).
    HRESULT QueryOtherInterface(REFIID riid, void** ppv) override { return pluginUi_.Query(riid, ppv); }

private:
    // Declared first, so it is built before the other two members and destroyed after them. It
    // receives this object's container pointer while the object is still under construction.
    TKvFireCentre fireCentre_;
    // The sole owner; the global registration holds only the raw pointer. The destructor's body
    // withdraws that pointer before this member is destroyed.
    std::unique_ptr<KvCompileServicesHost> compileServicesHost_;
    // Built last from the object's identity through this initializer, since the constructor's list
    // does not name it. QueryOtherInterface passes its interface ids here.
    KvPluginUiPart pluginUi_{Identity()};
};

// The class object of KorvelApp: every CreateInstance gives the one application object.
class CKorvelFactory final : public platform::ComObject<IClassFactory> {
public:
    // Only the first call constructs; later calls query the living object. Aggregation is refused,
    // as an outer object could not own an instance that other clients share.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    // Succeeds without counting, so a lock keeps neither the factory nor the application object
    // alive.
    HRESULT LockServer(BOOL fLock) override;
};

// The compile services' host that forwards to the application object (registered while it lives).
std::unique_ptr<KvCompileServicesHost> MakeAppCompileServicesHost(CKorvel& app);

// Whether the application object exists now.
bool HasKorvelInstance();

// A text handed out: a task-allocator copy with its zero (an empty text gives one byte); E_OUTOFMEMORY
// when it cannot be allocated.
HRESULT HandOutText(const std::string& text, LPSTR* out);
