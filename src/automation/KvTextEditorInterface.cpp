// ITarnTextEditor of the application object: the editor windows are reached by their private messages,
// so that whichever window shows a file answers, and by the editor windows' interface for what one
// window holds. Forms and editor controls are handles; one that names no live object of its kind is
// refused, never used.
#include "CKorvel.h"
#include "KvAppServicesEnvironment.h"
#include "kvutils/KvBroadcast.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Files.h"
#include "projects/KvProject.h"

namespace {

// May be null; methods that have not gone through IsEditorWindow check it themselves.
IKvEditorWindows* Editors() {
    return GetKvAppServicesEnvironment().editors;
}

// True only when the editors interface exists, which is why callers that passed this test use
// Editors() without another null check.
bool IsEditorWindow(ULONG form) {
    IKvEditorWindows* editors = Editors();
    return editors && form && editors->IsEditorWindow(static_cast<HWND>(form));
}

// The editor window that shows the file, 0 when none.
HWND WindowOfFile(const std::string& name) {
    // The answer to the message is itself the window handle. The name is passed as a raw pointer
    // and needs to live only as long as the query.
    return static_cast<HWND>(
        QueryAllForms(0, appmsg::FindFileWindow, reinterpret_cast<WPARAM>(name.c_str()), 0, false));
}

} // namespace

HRESULT CKorvel::OpenTextEditorFile(LPCSTR lpszFileName, int iLineNumber, ULONG* pTForm) {
    if (!pTForm || !lpszFileName)
        return E_INVALIDARG;
    *pTForm = 0;
    // Lines below 1 are raised to 1, so 0 or -5 opens at the first line. The file name is sent as
    // given, not made absolute as in OpenFile.
    const LRESULT form = QueryAllForms(0, appmsg::OpenFileAtLine, reinterpret_cast<WPARAM>(lpszFileName),
                                       iLineNumber < 1 ? 1 : iLineNumber, false);
    if (!form)
        return E_FAIL;
    *pTForm = static_cast<ULONG>(form);
    return S_OK;
}

HRESULT CKorvel::UpdateTextEditorFile(LPCSTR lpszFileName, VARIANT_BOOL bQuestion) {
    const WPARAM ask = bQuestion ? 1 : 0;
    // A named file is resolved against the project and only the window showing it is told; if none
    // does, nothing happens and the result is still S_OK. A null or empty name asks all forms.
    if (lpszFileName && *lpszFileName) {
        const std::string path = GetCurrentProject().SetAbsPath(lpszFileName);
        if (const HWND window = WindowOfFile(path))
            platform::GetWindowLayer().SendMessage(window, appmsg::ReloadChangedFile, ask, 0);
    } else {
        SendMessageToAllForms(0, appmsg::ReloadChangedFile, ask, 0);
    }
    return S_OK;
}

HRESULT CKorvel::SaveTextEditorFile(ULONG pTForm) {
    IKvEditorWindows* editors = Editors();
    // The test here is IsDockable, not IsEditorWindow as in the other methods, so the editors
    // interface has to be checked separately.
    if (!editors || !pTForm || !editors->IsDockable(static_cast<HWND>(pTForm)))
        return E_INVALIDARG;
    return platform::GetWindowLayer().SendMessage(static_cast<HWND>(pTForm), appmsg::SaveEditorFile, 0, 0) != 0
               ? S_OK
               : S_FALSE;
}

HRESULT CKorvel::SetReadOnly(ULONG pTForm, VARIANT_BOOL bSet) {
    if (!IsEditorWindow(pTForm))
        return E_INVALIDARG;
    IKvEditorWindows& editors = *Editors();
    const HWND form = static_cast<HWND>(pTForm);
    // A form whose read-only item is disabled is refused before its state is touched.
    if (!editors.IsReadOnlyItemEnabled(form))
        return E_FAIL;
    // Read before the change, because the result reports the former state: S_FALSE means the form
    // was writable, not that the call failed.
    const bool before = editors.IsReadOnly(form);
    editors.SetReadOnly(form, bSet != 0);
    return before ? S_OK : S_FALSE;
}

HRESULT CKorvel::GetReadOnly(ULONG pTForm) {
    if (!IsEditorWindow(pTForm))
        return E_INVALIDARG;
    return Editors()->IsReadOnly(static_cast<HWND>(pTForm)) ? S_OK : S_FALSE;
}

HRESULT CKorvel::GetTextEditor(LPCSTR lpszFileName, ULONG* ppTSynEdit) {
    // Cleared before the arguments are judged, so a refused file name still leaves 0 in the
    // output.
    if (ppTSynEdit)
        *ppTSynEdit = 0;
    if (!lpszFileName || !*lpszFileName || !ppTSynEdit)
        return E_INVALIDARG;
    const HWND window = WindowOfFile(lpszFileName);
    // The file may be shown by a window that is no text editor, or by none; both give S_OK with 0,
    // so callers must test the control and not the result.
    if (IsEditorWindow(window))
        *ppTSynEdit = Editors()->EditorOf(window);
    return S_OK;
}

HRESULT CKorvel::GetCurrentTextEditor(ULONG* ppTSynEdit) {
    if (!ppTSynEdit)
        return E_INVALIDARG;
    // The current editor is known to the main commands, not to the editors interface; without them
    // the answer is 0.
    IKvAppMainCommands* commands = GetKvAppServicesEnvironment().commands;
    *ppTSynEdit = commands ? commands->CurrentEditor() : 0;
    return S_OK;
}

HRESULT CKorvel::GetFormOfTextEditor(ULONG pTSynEdit, ULONG* ppTForm) {
    if (ppTForm)
        *ppTForm = 0;
    if (!pTSynEdit || !ppTForm)
        return E_INVALIDARG;
    // Without an editors interface the form stays 0, and the result is S_OK.
    if (IKvEditorWindows* editors = Editors())
        *ppTForm = editors->FormOfEditor(pTSynEdit);
    return S_OK;
}

HRESULT CKorvel::GetTextEditorFileName(ULONG pTForm, LPSTR* plpszNewFileName) {
    if (plpszNewFileName)
        *plpszNewFileName = nullptr;
    if (!pTForm || !plpszNewFileName)
        return E_INVALIDARG;
    // A handle that is no editor window gives S_OK with a null text, where SetTextEditorFileName
    // answers E_INVALIDARG.
    if (!IsEditorWindow(pTForm))
        return S_OK;
    return HandOutText(Editors()->FileName(static_cast<HWND>(pTForm)), plpszNewFileName);
}

HRESULT CKorvel::SetTextEditorFileName(ULONG pTForm, LPCSTR lpszNewFileName) {
    if (!IsEditorWindow(pTForm) || !lpszNewFileName || !*lpszNewFileName)
        return E_INVALIDARG;
    // A name is refused when a window already shows it or a file of that name exists, so a rename
    // here cannot take over another file.
    if (WindowOfFile(lpszNewFileName) || platform::FileExists(lpszNewFileName))
        return E_FAIL;
    IKvEditorWindows& editors = *Editors();
    const HWND form = static_cast<HWND>(pTForm);
    // Only the name changes: nothing is written, and the modified mark stays as it was.
    const bool modified = editors.IsModified(form);
    editors.SetFileName(form, lpszNewFileName);
    // Has to follow SetFileName, so that the mark read earlier is the one that remains.
    editors.SetModified(form, modified);
    return S_OK;
}

HRESULT CKorvel::GetGlobalFont(int* FontSize, LPSTR* lpszFontName) {
    if (!FontSize || !lpszFontName)
        return E_INVALIDARG;
    *lpszFontName = nullptr;
    IKvEditorWindows* editors = Editors();
    *FontSize = editors ? editors->GlobalFontSize() : 0;
    // Without an editors interface the caller gets size 0 and an empty name.
    return HandOutText(editors ? editors->GlobalFontName() : std::string(), lpszFontName);
}
