// ITarnProjectManager and IKvControlPrjMngr of the application object: each method checks its
// pointers and cookies, calls one operation of the project manager window and hands the answer out.
#include "CKorvel.h"
#include "KvAppEnvironment.h"
#include "KvPrjMngrRegistries.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvPathMacros.h"
#include "kvutils/KvUserFolders.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/LiveHandleTable.h"

#include <cstdio>
#include <memory>

namespace {

// Holder records by cookie, made at first use. Each record owns the reference to its events
// interface, so removing a record also gives up that reference.
platform::LiveHandleTable<std::shared_ptr<TKvHolderData>>& Holders() {
    static platform::LiveHandleTable<std::shared_ptr<TKvHolderData>> table;
    return table;
}

// Node records by cookie. A node names its holder by cookie, not by pointer, and dropping the
// holder leaves the node here until DisposeNode or ClearPrjMngrRegistries removes it.
platform::LiveHandleTable<std::shared_ptr<TKvNodeData>>& Nodes() {
    static platform::LiveHandleTable<std::shared_ptr<TKvNodeData>> table;
    return table;
}

// Asked anew on each call and null while there is no window, so callers test the result and do not
// keep it.
IKvPrjMngrWindow* Window() {
    return GetKvAppEnvironment().prjMngr;
}

// The cookie check: a cookie that is not live is told in a box and refused.
bool CheckCookie(bool live, ULONG cookie, const char* className) {
    if (live)
        return true;
    char text[80];
    // The cookie is padded to eight hex digits: 0x1A gives "Cookie :0000001A neni objektem
    // TKvNodeData."
    std::snprintf(text, sizeof text, "Cookie :%08lX neni objektem %s.", static_cast<unsigned long>(cookie),
                  className);
    AppMessageBoxStr(text, MB_ICONERROR);
    return false;
}

bool CheckHolder(ULONG cookie) {
    return CheckCookie(Holders().Contains(cookie), cookie, "TKvHolderData");
}

bool CheckNode(ULONG cookie) {
    return CheckCookie(Nodes().Contains(cookie), cookie, "TKvNodeData");
}

// A value out of the window (none while there is no window: E_FAIL).
template <class T, class Get> HRESULT ValueOut(T* out, T none, Get get) {
    if (!out)
        return E_INVALIDARG;
    // The output is written even without a window, so the caller finds a defined value beside
    // E_FAIL, for example -1 for an index. With a window the result is S_OK whatever the getter
    // answers, -1 included.
    IKvPrjMngrWindow* w = Window();
    *out = w ? get(*w) : none;
    return w ? S_OK : E_FAIL;
}

// An operation of the window; E_FAIL while there is none.
template <class Do> HRESULT Call(Do operation) {
    // S_OK means only that a window was there to take the operation; the operation itself reports
    // nothing back.
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    operation(*w);
    return S_OK;
}

// A text out of the window, or E_FAIL while there is none.
template <class Get> HRESULT TextOut(LPSTR* out, Get get) {
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    // The output is already null here, so a caller that ignores E_FAIL does not go on with a stray
    // pointer.
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    return HandOutText(get(*w), out);
}

// Adds a picture and a state picture, each of them optional: 0 means not given, and its index
// pointer may then be null. S_FALSE reports a picture the window could not add. If that is the
// first one, the state picture is not tried and its index stays untouched; if it is the second,
// the first stays added and its index valid.
HRESULT AddImages(ULONG image, ULONG stateImage, int* index, int* stateIndex, bool icon) {
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    // A value that names no live picture of the kind is refused before anything is added.
    if ((image && (!index || !w->IsImage(image, icon))) || (stateImage && (!stateIndex || !w->IsImage(stateImage, icon))))
        return E_INVALIDARG;
    if (image) {
        *index = w->AddNodeImage(image, icon, false);
        if (*index == -1)
            return S_FALSE;
    }
    if (stateImage) {
        *stateIndex = w->AddNodeImage(stateImage, icon, true);
        if (*stateIndex == -1)
            return S_FALSE;
    }
    return S_OK;
}

// A live holder taken out of the window and its registry (the reference goes with the record).
void DropHolder(ULONG cookie) {
    // The window is told first, while the cookie can still be found in the registry; removing the
    // record first would leave the window letting go of a holder that FindHolder no longer knows.
    if (IKvPrjMngrWindow* w = Window())
        w->UnadviseForm(cookie);
    Holders().Remove(cookie);
}

// One line for each project, the last one also ended by CR LF: projects A and B give "A\r\nB\r\n",
// or "A|fileA\r\nB|fileB\r\n" with files. No projects give an empty text.
std::string ProjectLines(IKvPrjMngrWindow& w, bool withFiles) {
    std::string lines;
    for (int i = 0; i < w.GetProjectCount(); ++i) {
        lines += w.GetProjectName(i);
        if (withFiles)
            lines += "|" + w.GetProjectFile(i);
        lines += "\r\n";
    }
    return lines;
}

} // namespace

// Hands out a copy of the record with its own reference to the events interface, so the caller can
// go on using it after the holder has been dropped.
std::optional<TKvHolderData> FindHolder(ULONG cookie) {
    if (auto record = Holders().Find(cookie))
        return **record;
    return std::nullopt;
}

// Also a copy, so the caller can read it after DisposeNode has removed the record.
std::optional<TKvNodeData> FindNode(ULONG cookie) {
    if (auto record = Nodes().Find(cookie))
        return **record;
    return std::nullopt;
}

std::size_t HolderCount() {
    return Holders().Size();
}

std::size_t NodeCount() {
    return Nodes().Size();
}

void RemovePeerHolders(platform::LocalConnectionId connection) {
    for (const ULONG cookie : Holders().Handles()) {
        // Looked up again before use, so a cookie that has gone since the list was taken is passed
        // over. Only holders whose events interface is a proxy of this connection are dropped; the
        // others stay.
        const auto record = Holders().Find(cookie);
        if (record && platform::IsProxyOfConnection((*record)->events.Get(), connection))
            DropHolder(cookie);
    }
}

// Unlike DropHolder this does not tell the window about the holders, so the window must not go on
// using their cookies afterwards.
void ClearPrjMngrRegistries() {
    Nodes().Clear();
    Holders().Clear(); // released outside the table's lock, as the vector goes
}

// ---- ITarnProjectManager

HRESULT CKorvel::GetDialogOwner(ULONG* pTWinControl) {
    // The type is given explicitly because the literal 0 is an int and would clash with ULONG when
    // the template argument is deduced; the index getters pass -1 with an int pointer and need no
    // such help.
    return ValueOut<ULONG>(pTWinControl, 0, [](IKvPrjMngrWindow& w) { return ULONG(w.Handle()); });
}

HRESULT CKorvel::UpdateTree() {
    return Call([](IKvPrjMngrWindow& w) { w.UpdateTree(true); });
}

HRESULT CKorvel::GetTree(ULONG* pTTreeView) {
    return ValueOut<ULONG>(pTTreeView, 0, [](IKvPrjMngrWindow& w) { return w.GetTree(); });
}

HRESULT CKorvel::SearchNodeName(LPCSTR lpszNodeName, ULONG* pTTreeNode) {
    return ValueOut<ULONG>(pTTreeNode, 0, [&](IKvPrjMngrWindow& w) {
        // A null name is passed on as an empty text, so the window does not have to deal with null
        // pointers; the other methods that take a name treat it the same way.
        return w.SearchNodeName(lpszNodeName ? lpszNodeName : "");
    });
}

HRESULT CKorvel::FocusNodeControl(ULONG pTTreeNode, ULONG* pTWinControl) {
    return ValueOut<ULONG>(pTWinControl, 0,
                           [&](IKvPrjMngrWindow& w) { return w.FocusNodeControl(pTTreeNode); });
}

HRESULT CKorvel::GetGroupDir(LPSTR* lpszDir) {
    return TextOut(lpszDir, [](IKvPrjMngrWindow& w) { return w.GetGroupDir(); });
}

HRESULT CKorvel::GetProjectDir(int iPrjIx, LPSTR* lpszPrjDir) {
    return TextOut(lpszPrjDir, [&](IKvPrjMngrWindow& w) { return w.GetProjectDir(iPrjIx); });
}

HRESULT CKorvel::GetCurProjectDir(LPSTR* lpszPrjDir) {
    // The current index goes straight into the lookup, so what comes out when no project is
    // current is up to the window.
    return TextOut(lpszPrjDir, [](IKvPrjMngrWindow& w) { return w.GetProjectDir(w.GetCurProjectIx()); });
}

HRESULT CKorvel::GetProjectFile(int iPrjIx, LPSTR* lpszFile) {
    return TextOut(lpszFile, [&](IKvPrjMngrWindow& w) { return w.GetProjectFile(iPrjIx); });
}

HRESULT CKorvel::GetCurProjectFile(LPSTR* lpszFile) {
    return TextOut(lpszFile, [](IKvPrjMngrWindow& w) { return w.GetProjectFile(w.GetCurProjectIx()); });
}

HRESULT CKorvel::GetCurProjectIx(int* iPrjIx) {
    return ValueOut(iPrjIx, -1, [](IKvPrjMngrWindow& w) { return w.GetCurProjectIx(); });
}

HRESULT CKorvel::GetNameIx(LPCSTR lpszPrjName, int* iNameIx) {
    return ValueOut(iNameIx, -1,
                    [&](IKvPrjMngrWindow& w) { return w.GetNameIx(lpszPrjName ? lpszPrjName : ""); });
}

HRESULT CKorvel::GetProjectFileIx(LPCSTR lpszPrjFile, int* iNameIx) {
    return ValueOut(iNameIx, -1,
                    [&](IKvPrjMngrWindow& w) { return w.GetProjectFileIx(lpszPrjFile ? lpszPrjFile : ""); });
}

HRESULT CKorvel::GetProjectName(int iPrjIx, LPSTR* lpszPrjName) {
    return TextOut(lpszPrjName, [&](IKvPrjMngrWindow& w) { return w.GetProjectName(iPrjIx); });
}

HRESULT CKorvel::GetCurProjectName(LPSTR* lpszPrjName) {
    return TextOut(lpszPrjName, [](IKvPrjMngrWindow& w) { return w.GetProjectName(w.GetCurProjectIx()); });
}

HRESULT CKorvel::GetProjectNames(LPSTR* lpszPrjNames) {
    return TextOut(lpszPrjNames, [](IKvPrjMngrWindow& w) { return ProjectLines(w, false); });
}

HRESULT CKorvel::GetProjectNamesWithPaths(LPSTR* lpszPrjNames) {
    return TextOut(lpszPrjNames, [](IKvPrjMngrWindow& w) { return ProjectLines(w, true); });
}

HRESULT CKorvel::GetGroupFileName(LPSTR* lpstrGrpFileName) {
    return TextOut(lpstrGrpFileName, [](IKvPrjMngrWindow& w) { return w.GetGroupFileName(); });
}

// Makes only the record and its cookie; nothing is put into the tree here. The holder must have
// been registered through AdviseForm before, since its cookie is checked first.
HRESULT CKorvel::RegisterNode(ULONG pTWinControl, ULONG ulHolderCookie, LPCSTR lpszName,
                              ULONG* ulNodeCookie) {
    if (!ulNodeCookie)
        return E_INVALIDARG;
    *ulNodeCookie = 0;
    if (!CheckHolder(ulHolderCookie))
        return E_INVALIDARG;
    auto record =
        std::make_shared<TKvNodeData>(TKvNodeData{pTWinControl, ulHolderCookie, lpszName ? lpszName : ""});
    const ULONG cookie = Nodes().Add(std::move(record));
    // The table gives 0 when it cannot hand out a handle, which is why 0 can stand for "no node"
    // in the output.
    if (cookie == 0)
        return E_OUTOFMEMORY;
    *ulNodeCookie = cookie;
    return S_OK;
}

HRESULT CKorvel::SetNodeText(ULONG ulNodeCookie, LPCSTR lpszText) {
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    // Done before the cookie is looked at, so each call with a window enables the apply button,
    // even one that is refused below. Cookie 0 is the way to enable it without changing a text.
    w->SetApplyEnabled(true);
    if (ulNodeCookie == 0)
        return S_OK;
    if (!CheckNode(ulNodeCookie))
        return E_INVALIDARG;
    // A live cookie is not enough: the node must also be in the window's tree, otherwise the call
    // is refused.
    const ULONG node = w->FindNodeWithData(ulNodeCookie);
    if (!node)
        return E_INVALIDARG;
    const std::string text = lpszText ? lpszText : "";
    // The text is set only when it differs, which spares the tree a needless change.
    if (w->NodeText(node) != text)
        w->SetNodeText(node, text);
    return S_OK;
}

HRESULT CKorvel::GetNodeText(ULONG ulNodeCookie, LPSTR* lpszText) {
    if (!lpszText)
        return E_INVALIDARG;
    *lpszText = nullptr;
    if (!CheckNode(ulNodeCookie))
        return E_INVALIDARG;
    IKvPrjMngrWindow* w = Window();
    // A missing window and a node that is not in the tree both end as 0 here, so both answer
    // E_INVALIDARG, and past the check the window pointer cannot be null.
    const ULONG node = w ? w->FindNodeWithData(ulNodeCookie) : 0;
    if (!node)
        return E_INVALIDARG;
    return HandOutText(w->NodeText(node), lpszText);
}

HRESULT CKorvel::SetCheckCookies(VARIANT_BOOL) {
    return E_NOTIMPL;
}

HRESULT CKorvel::GetCheckCookies(VARIANT_BOOL*) {
    return E_NOTIMPL;
}

HRESULT CKorvel::DisposeNode(ULONG ulNodeCookie) {
    if (!CheckNode(ulNodeCookie))
        return E_INVALIDARG;
    // Only the record goes and the window is not told. From here on the cookie is refused by every
    // method that checks it.
    Nodes().Remove(ulNodeCookie);
    return S_OK;
}

HRESULT CKorvel::GetNodeWinCtrl(ULONG ulNodeCookie, ULONG* pTWinControl) {
    if (!pTWinControl)
        return E_INVALIDARG;
    *pTWinControl = 0;
    if (!CheckNode(ulNodeCookie))
        return E_INVALIDARG;
    // Looked up once more after the check; if the record has gone in between, the output stays 0
    // and the call still succeeds.
    if (const auto node = FindNode(ulNodeCookie))
        *pTWinControl = node->control;
    return S_OK;
}

HRESULT CKorvel::AddBitmap(ULONG pTBitmap, ULONG pTBitmap_State, int* iBitmapIx, int* iStateIx) {
    return AddImages(pTBitmap, pTBitmap_State, iBitmapIx, iStateIx, false);
}

HRESULT CKorvel::AddIcon(ULONG pTIcon, ULONG pTIcon_State, int* iIconIx, int* iStateIx) {
    return AddImages(pTIcon, pTIcon_State, iIconIx, iStateIx, true);
}

HRESULT CKorvel::ShowNode(LPCSTR lpszNodeName, VARIANT_BOOL bExpandNode) {
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    // Without a name the request is for the node selected now. The flag is compared with 0, so
    // both 1 and -1 (VARIANT_TRUE) count as true.
    if (!lpszNodeName || !*lpszNodeName)
        return w->ShowSelectedNode(bExpandNode != 0);
    return w->ShowNode(lpszNodeName, bExpandNode != 0);
}

HRESULT CKorvel::IsShowingHolder(ULONG ulHolderCookie) {
    if (!CheckHolder(ulHolderCookie))
        return E_INVALIDARG;
    IKvPrjMngrWindow* w = Window();
    // Without a window nothing is shown, so the answer is S_FALSE and not an error.
    return w && w->IsShowingHolder(ulHolderCookie) ? S_OK : S_FALSE;
}

// Registers a form's events interface and returns the cookie that RegisterNode, IsShowingHolder
// and UnadviseForm expect. On each early return the ComPtr gives back the queried reference, and
// the output stays 0.
HRESULT CKorvel::AdviseForm(IUnknown* ifUnknown, ULONG* ulHolderCookie) {
    if (!ulHolderCookie)
        return E_INVALIDARG;
    *ulHolderCookie = 0;
    if (!ifUnknown)
        return E_INVALIDARG;
    // The caller keeps its own reference; the record keeps the one of this query.
    platform::ComPtr<IPrjMngrTreeEvents> events;
    const HRESULT hr = ifUnknown->QueryInterface(IID_IPrjMngrTreeEvents, events.GetVoidAddressOf());
    if (FAILED(hr))
        return hr;
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    ULONG panel = 0;
    ULONG form = 0;
    // Both values start at 0 and the results of the calls are not looked at: a plug-in that has no
    // panel or form, or does not answer, leaves 0, which passes the check below. Other values must
    // name a live panel or form of the window.
    events->GetHolderPanel(0, &panel);
    events->GetHolderForm(0, &form);
    if ((panel && !w->IsPanel(panel)) || (form && !w->IsForm(form)))
        return E_INVALIDARG;
    // The interface is moved into the record, so the local pointer is empty afterwards and must
    // not be called any more.
    const ULONG cookie = Holders().Add(std::make_shared<TKvHolderData>(TKvHolderData{std::move(events), 0}));
    if (cookie == 0)
        return E_OUTOFMEMORY;
    // Comes after the registration, so the window can already find the record by the cookie while
    // it takes the form in.
    w->AdviseForm(cookie);
    *ulHolderCookie = cookie;
    return S_OK;
}

HRESULT CKorvel::UnadviseForm(ULONG ulHolderCookie) {
    // An unknown cookie answers with the code that COM's own Unadvise uses for a connection that
    // does not exist, not with E_INVALIDARG as elsewhere here.
    if (!CheckHolder(ulHolderCookie))
        return CONNECT_E_NOCONNECTION;
    DropHolder(ulHolderCookie);
    return S_OK;
}

HRESULT CKorvel::InsertButtonPanel(ULONG pTPanel) {
    IKvPrjMngrWindow* w = Window();
    // The window's own result is passed through, unlike in the methods that use Call.
    return w ? w->InsertButtonPanel(pTPanel) : E_FAIL;
}

HRESULT CKorvel::RemoveButtonPanel(ULONG pTPanel) {
    IKvPrjMngrWindow* w = Window();
    return w ? w->RemoveButtonPanel(pTPanel) : E_FAIL;
}

HRESULT CKorvel::SetEnableStoreButton(VARIANT_BOOL bEnabled) {
    return Call([&](IKvPrjMngrWindow& w) { w.SetApplyEnabled(bEnabled != 0); });
}

HRESULT CKorvel::GetEnableStoreButton(VARIANT_BOOL* bEnabled) {
    return ValueOut<VARIANT_BOOL>(
        bEnabled, 0, [](IKvPrjMngrWindow& w) { return VARIANT_BOOL(w.IsApplyEnabled() ? 1 : 0); });
}

HRESULT CKorvel::RecalcButtonPanel() {
    return Call([](IKvPrjMngrWindow& w) { w.RecalcButtonPanel(); });
}

// ---- IKvControlPrjMngr

HRESULT CKorvel::GetGroupFolder(LPSTR* lpszGrpFolderName) {
    if (!lpszGrpFolderName)
        return E_INVALIDARG;
    // Needs no project manager window. The exception is turned into E_FAIL because C++ exceptions
    // must not cross a COM interface.
    try {
        return HandOutText(GetUserProjectsDir(0), lpszGrpFolderName);
    } catch (const EKvUserFolder&) {
        *lpszGrpFolderName = nullptr;
        return E_FAIL;
    }
}

HRESULT CKorvel::LoadGroupFile(LPCSTR lpszGrpFileName, int* iActivePlcIx) {
    return ValueOut(iActivePlcIx, -1, [&](IKvPrjMngrWindow& w) {
        return w.LoadGroupFile(lpszGrpFileName ? lpszGrpFileName : "");
    });
}

HRESULT CKorvel::LoadSingleProject(LPCSTR lpszPrjName) {
    return Call([&](IKvPrjMngrWindow& w) { w.LoadSingleProject(lpszPrjName ? lpszPrjName : ""); });
}

HRESULT CKorvel::CloseGroupFile(VARIANT_BOOL* bClosed) {
    if (!bClosed)
        return E_INVALIDARG;
    IKvPrjMngrWindow* w = Window();
    // Without a project manager window no group is open, so there is nothing that keeps it open.
    *bClosed = !w || w->CloseGroupFile() ? 1 : 0;
    // After a successful close the waiting window messages are handled before the caller goes on.
    // A refused close skips this and still returns S_OK, with the output at 0.
    if (*bClosed)
        platform::GetWindowLayer().ProcessMessages();
    return S_OK;
}

HRESULT CKorvel::ShowWindow(VARIANT_BOOL bShow) {
    return Call([&](IKvPrjMngrWindow& w) { w.Show(bShow != 0); });
}

HRESULT CKorvel::SetFocus() {
    return Call([](IKvPrjMngrWindow& w) { w.Focus(); });
}

HRESULT CKorvel::SetCurProject(int iPrjIx, VARIANT_BOOL EnableCommunication) {
    return Call([&](IKvPrjMngrWindow& w) { w.SetCurProject(iPrjIx, EnableCommunication != 0); });
}

HRESULT CKorvel::AddToProjectList(LPCSTR lpszPrjName, int* iPrjIx) {
    return ValueOut(iPrjIx, -1,
                    [&](IKvPrjMngrWindow& w) { return w.AddToProjectList(lpszPrjName ? lpszPrjName : ""); });
}

HRESULT CKorvel::RemoveFromProjectList(LPCSTR lpszPrjName) {
    // The outcome is not reported: the caller gets S_OK whether or not the list held the name.
    return Call([&](IKvPrjMngrWindow& w) { w.RemoveFromProjectList(lpszPrjName ? lpszPrjName : ""); });
}

HRESULT CKorvel::SelectPrjFile(int iPrjIx, VARIANT_BOOL ShowAlwaysDialog, VARIANT_BOOL* pCommDisabled,
                               int* iSelectedPrjIx) {
    if (!pCommDisabled || !iSelectedPrjIx)
        return E_INVALIDARG;
    IKvPrjMngrWindow* w = Window();
    if (!w)
        return E_FAIL;
    // This parameter goes both ways, so the caller has to set it before the call. The window
    // changes a local bool, which is then written back as 1 or 0. Without a window both outputs
    // stay as they were, unlike in ValueOut.
    bool commDisabled = *pCommDisabled != 0;
    *iSelectedPrjIx = w->SelectPrjFile(iPrjIx, ShowAlwaysDialog != 0, commDisabled);
    *pCommDisabled = commDisabled ? 1 : 0;
    return S_OK;
}

HRESULT CKorvel::SetCanShowForms(VARIANT_BOOL bCanShow) {
    return Call([&](IKvPrjMngrWindow& w) { w.SetCanShowForms(bCanShow != 0); });
}

HRESULT CKorvel::GetCanShowForms(VARIANT_BOOL* bCanShow) {
    return ValueOut<VARIANT_BOOL>(
        bCanShow, 0, [](IKvPrjMngrWindow& w) { return VARIANT_BOOL(w.GetCanShowForms() ? 1 : 0); });
}

HRESULT CKorvel::UpdateGroupFile() {
    // Saves the group through the window; S_OK says that the save was asked for, not how it went.
    return Call([](IKvPrjMngrWindow& w) { w.SaveGroupFile(); });
}
