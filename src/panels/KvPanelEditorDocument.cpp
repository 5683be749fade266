/*
 * Carries one panel through naming, loading and saving, while the host reads and writes the file
 * in callbacks. SetFileName comes first; SetIsOpen(true) then empties the panel, calls OnLoadFile,
 * notes the file's time and puts back the place kept in a closed-editor record. Save lets
 * OnSaveFile fill a temporary file that then replaces the target, and StoreRecoveryParams leaves a
 * new record behind. The noted file time ties these together: it reveals a change on disk and
 * decides whether a record still fits. Records, NONAME numbers and settings are static, so
 * documents share them.
 */
#include "KvPanelEditorDocument.h"

#include "KvPanelData.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "kvutils/StreamTokenizer.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/AsciiText.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MsgCannotRenameOriginal = 8204; // "Chyba: Nelze přejmenovat původní soubor."
constexpr int MsgCause = 8205;                // "Příčina: "
// SetIsOpen throws the texts 8206 and 8207 and Save throws 8208; the two after them are shown in
// boxes instead.
constexpr int MsgFileNameMissing = 8206;
constexpr int MsgOnLoadFileMissing = 8207;
constexpr int MsgOnSaveFileMissing = 8208;
constexpr int MsgNoNonameNumber = 8209;
constexpr int MsgSaveOverDamage = 19721;

} // namespace

int KvClosedTextPanelEditorCol::Find(const std::string& fileName) const {
    for (std::size_t i = 0; i < m_Items.size(); ++i)
        if (platform::EqualsNoCase(m_Items[i].FileName, fileName))
            return static_cast<int>(i);
    return -1;
}

// The order of the values is the file format, and Read must take them in the same order. The time
// goes out as two 32-bit halves, low first: 0x0000000200000005 is written as 5 and then 2. An
// unset bookmark is still written, as 0 0, so that the later ones keep their places.
void KvClosedTextPanelEditorObj::Write(KvOFStream& out) const {
    out << StorableQuotedText(FileName) << CaretLine << CaretColumn << Selection.StartLine
        << Selection.StartColumn << Selection.EndLine << Selection.EndColumn
        << static_cast<std::uint32_t>(FileTime & 0xFFFFFFFFu) << static_cast<std::uint32_t>(FileTime >> 32);
    for (const KvPanelBookmark& b : Bookmarks)
        out << b.Line << b.Column;
}

void KvClosedTextPanelEditorObj::Read(SectionFileTokenizer& in) {
    *this = {};
    KvKeyValueReader values(in);
    FileName = values.String();
    CaretLine = values.Int();
    CaretColumn = values.Int();
    Selection.StartLine = values.Int();
    Selection.StartColumn = values.Int();
    Selection.EndLine = values.Int();
    Selection.EndColumn = values.Int();
    // Two statements, because the operands of one expression may be evaluated in either order and
    // the low half stands first in the file.
    const std::uint64_t low = values.ULong();
    const std::uint64_t high = values.ULong();
    FileTime = (high << 32) | low;
    for (KvPanelBookmark& b : Bookmarks) {
        b.Line = values.Int();
        b.Column = values.Int();
    }
}

// Only a reference is kept, so the panel must outlive the document.
KvPanelEditorDocument::KvPanelEditorDocument(KvPanelData& panel) : m_Panel(panel) {}

// The old NONAME number is released before a new one is taken, so a numbered panel that is named
// anew does not hold two. On failure the name stays empty and OnFileNameChanged is not called.
bool KvPanelEditorDocument::SetFileName(const std::string& name) {
    RemoveFromNonameSet();
    // Zero means no time is known: the next CheckModifTime only notes the new file's time instead
    // of taking the difference for a change on disk.
    m_FileTime = 0;
    if (!name.empty()) {
        m_FileName = name;
        // An open editor renamed drops the record of its new name; a closed one keeps it for SetIsOpen.
        if (const int i = ClosedTextPanelEditors.Find(name); i >= 0 && m_IsOpen)
            ClosedTextPanelEditors.RemoveAt(i);
    } else {
        m_FileName = NonameNumbers.TakeName(DefaultExt);
        if (m_FileName.empty()) {
            ShowMessageBoxStr(Window, GetMsgStr(MsgNoNonameNumber), MB_OK | MB_ICONERROR);
            return false;
        }
    }
    if (OnFileNameChanged)
        OnFileNameChanged(m_FileName);
    return true;
}

bool KvPanelEditorDocument::GetIsNonameFile() const {
    return NonameFileNumber(m_FileName, DefaultExt) >= 0;
}

// The name is cleared together with its number, so the document cannot go on using a number that
// another panel may now get. When ReleaseName returns false the name stays.
void KvPanelEditorDocument::RemoveFromNonameSet() {
    if (NonameNumbers.ReleaseName(m_FileName, DefaultExt))
        m_FileName.clear();
}

// The flag lives in the panel, so code that edits the cells directly, such as ApplyBlockFrame,
// marks the document as modified too.
bool KvPanelEditorDocument::IsModified() const {
    return m_Panel.Modified;
}

void KvPanelEditorDocument::SetModified(bool modified) {
    m_Panel.Modified = modified;
}

// Opening and closing both begin by dropping the content, the caret place and the flags, unsaved
// edits included. The resets must come before OnLoadFile, because the handler may call
// MarkLoadedWithDamage, whose flags have to survive. If the handler throws, the document stays
// closed.
void KvPanelEditorDocument::SetIsOpen(bool open) {
    m_Panel.ClearPanel();
    CaretLine = CaretColumn = TopLine = LeftColumn = 1;
    Selection = {};
    Bookmarks = {};
    SetModified(false);
    m_IsOpen = false;
    m_LoadedWithDamage = false;
    if (!open)
        return;
    if (m_FileName.empty())
        throw EPanelReadError(GetMsgStr(MsgFileNameMissing));
    if (!OnLoadFile)
        throw EPanelReadError(GetMsgStr(MsgOnLoadFileMissing));
    OnLoadFile(*this, m_FileName);
    m_IsOpen = true;
    // The time of the file just read, so that a record made while it was the same matches.
    CheckModifTime(true, false);

    const int i = ClosedTextPanelEditors.Find(m_FileName);
    if (i < 0)
        return;
    // A copy, because RemoveAt destroys the element that At refers to. The record is used up even
    // when its time differs and nothing is restored from it.
    const KvClosedTextPanelEditorObj record = ClosedTextPanelEditors.At(i);
    ClosedTextPanelEditors.RemoveAt(i);
    if (record.FileTime == m_FileTime)
        RestoreFrom(record);
}

// Restores bookmarks, then selection, then caret. The first place that does not fit stops the
// rest, but what was already restored stays.
void KvPanelEditorDocument::RestoreFrom(const KvClosedTextPanelEditorObj& record) {
    const int lines = static_cast<int>(m_Panel.Lines.size());
    // A place that no longer exists ends the restoring, with the caret where it still can be.
    auto fits = [&](std::int32_t line, std::int32_t column) {
        if (line < 1 || line > lines) {
            CaretLine = std::max(lines, 1);
            CaretColumn = 1;
            return false;
        }
        // The line exists but not the column: with 130 characters, column 131 keeps the line and
        // moves the caret to column 1.
        if (column < 1 ||
            column > static_cast<int>(m_Panel.Lines[static_cast<std::size_t>(line - 1)].size())) {
            CaretLine = line;
            CaretColumn = 1;
            return false;
        }
        return true;
    };
    for (int b = 0; b < PanelBookmarkCount; ++b) {
        const KvPanelBookmark& mark = record.Bookmarks[static_cast<std::size_t>(b)];
        if (mark.Line == 0)
            continue;
        if (!fits(mark.Line, mark.Column))
            return;
        Bookmarks[static_cast<std::size_t>(b)] = mark;
    }
    const KvPanelSelection& s = record.Selection;
    if (s.StartLine != 0 || s.EndLine != 0) {
        if (!fits(s.StartLine, s.StartColumn) || !fits(s.EndLine, s.EndColumn))
            return;
        Selection = s;
    }
    if (!fits(record.CaretLine, record.CaretColumn))
        return;
    CaretLine = record.CaretLine;
    CaretColumn = record.CaretColumn;
}

// Setting the panel modified makes SaveWithQuestion offer a save even without an edit. The damage
// mark lasts until a save succeeds or SetIsOpen runs again.
void KvPanelEditorDocument::MarkLoadedWithDamage() {
    m_LoadedWithDamage = true;
    SetModified(true);
}

// Tests the file itself because a rename needs write permission only for the directory. A file
// with mode 0444 is refused even for root, for whom access alone would succeed.
bool PanelFileRefusesWriting(const std::string& name) {
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0)
        return false;
    // A file without write permission is read-only for every user, the administrator included.
    return ::access(name.c_str(), W_OK) != 0 || (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

// The checks and the writing of the temporary file come before the target is touched, so each
// early return leaves the panel modified and the damage mark as it was.
bool KvPanelEditorDocument::Save() {
    if (!OnSaveFile)
        throw EPanelWriteError(GetMsgStr(MsgOnSaveFileMissing));
    // What was read of a damaged file replaces it only when the user says so.
    if (m_LoadedWithDamage && ShowMessageBoxStr(Window, GetMsgStrWith(MsgSaveOverDamage, m_FileName),
                                                MB_YESNO | MB_ICONWARNING) != IDYES)
        return false;
    // The rename would replace a file that may not be written: it stays as it is.
    if (PanelFileRefusesWriting(m_FileName)) {
        ShowCannotCreateFileBox(Window, m_FileName);
        return false;
    }
    KvAtomicFile file(m_FileName);
    if (file.GetTempPath().empty()) {
        ShowCannotCreateFileBox(Window, m_FileName);
        return false;
    }
    // Starts as true: a handler reports failure by clearing it.
    bool ok = true;
    OnSaveFile(*this, file.GetTempPath(), ok);
    if (!ok)
        return false;
    // The temporary file is there from the start: a handler that wrote nothing saved nothing, and an
    // empty file never replaces the panel.
    struct stat written {};
    if (::stat(file.GetTempPath().c_str(), &written) != 0 || written.st_size == 0) {
        ShowCannotCreateFileBox(Window, m_FileName);
        return false;
    }
    // The backup is made only once the new content is known to be there, so a failed write does
    // not replace an older backup. The extension is appended: panel.pnk is kept as panel.pnk.pab.
    if (MakeBackup && platform::FileExists(file.GetTarget())) {
        int error = 0;
        if (!MakeBackupOf(file.GetTarget(), file.GetTarget() + BackupExt, error)) {
            ShowMessageBoxStr(Window,
                              GetMsgStr(MsgCannotRenameOriginal) + "\n" + GetMsgStr(MsgCause) +
                                  GetSystemErrorText(static_cast<DWORD>(error)),
                              MB_OK | MB_ICONERROR);
            return false;
        }
    }
    if (!file.Commit()) {
        ShowCannotCreateFileBox(Window, m_FileName);
        return false;
    }
    SetModified(false);
    m_LoadedWithDamage = false;
    // Notes the time of the file just written; otherwise the next check would take this save for a
    // change from outside and load the file again.
    CheckModifTime(true, true);
    if (OnShowStatus)
        OnShowStatus(nullptr, 0, 0);
    return true;
}

// True means the caller may go on, not that something was saved: the answer No also gives true and
// leaves the panel modified.
bool KvPanelEditorDocument::SaveWithQuestion(bool ask) {
    if (this == XClip || !IsModified())
        return true;
    // Stays Yes when ask is false or no handler is set, so the panel is then saved without a
    // question.
    int answer = AnswerYes;
    if (ask && OnSaveChangesQuestion)
        OnSaveChangesQuestion(*this, answer);
    if (answer == AnswerNo)
        return true;
    // Anything but Yes and No counts as cancel.
    if (answer != AnswerYes)
        return false;
    // A numbered name is no name the user chose, so OnSaveAs runs first. Save then writes to
    // whatever name the document holds after it.
    if (GetIsNonameFile()) {
        if (OnShowFormRequest)
            OnShowFormRequest(*this);
        if (OnSaveAs) {
            bool ok = true;
            OnSaveAs(*this, ok);
            if (!ok)
                return false;
        }
    }
    // A save that failed keeps the editor: the caller must not close it.
    return Save();
}

// Without update this compares the file's time with the noted one and reloads on any difference,
// an older time included. With update it only notes the time, which is why SetIsOpen can call it
// during a reload without starting another.
bool KvPanelEditorDocument::CheckModifTime(bool update, bool ask) {
    std::uint64_t time = 0;
    if (!platform::GetLastWriteTime(m_FileName, time)) {
        // A file whose time cannot be read loses its noted time; when it is back, the first check
        // only notes the new one.
        m_FileTime = 0;
        return false;
    }
    if (update || m_FileTime == 0) {
        m_FileTime = time;
        return false;
    }
    if (time == m_FileTime)
        return false;
    // A reload drops unsaved edits, and canLoad is where the host can refuse it. After a refusal
    // the old time stays noted, so the next check asks again.
    bool canLoad = true;
    if (ask && OnFileDateTimeChangedCanLoad)
        OnFileDateTimeChangedCanLoad(*this, canLoad);
    if (!canLoad)
        return false;
    SetIsOpen(false);
    SetIsOpen(true);
    // The time read before the load replaces the one SetIsOpen noted after it, so a write that
    // fell in between still shows as a change at the next check.
    m_FileTime = time;
    if (OnFileDateTimeChangedAfterLoad)
        OnFileDateTimeChangedAfterLoad(*this);
    return true;
}

// A NONAME panel leaves no record: RemoveFromNonameSet clears its name, and the empty name ends
// the method.
void KvPanelEditorDocument::StoreRecoveryParams() {
    if (this == XClip) {
        XClip = nullptr;
        return;
    }
    RemoveFromNonameSet();
    if (m_FileName.empty())
        return;
    KvClosedTextPanelEditorObj record;
    record.FileName = m_FileName;
    record.CaretLine = CaretLine;
    record.CaretColumn = CaretColumn;
    record.Selection = Selection;
    record.Bookmarks = Bookmarks;
    record.FileTime = m_FileTime;
    ClosedTextPanelEditors.Add(std::move(record));
}

// The flag is set before anyone is told, so a handler or form that asks GetDebug sees the new
// value.
void KvPanelEditorDocument::SetDebug(bool debug) {
    if (this == XClip || debug == m_Debug)
        return;
    m_Debug = debug;
    if (OnDebugChanged)
        OnDebugChanged(*this);
    UpdateStatus();
    platform::IWindowLayer& layer = platform::GetWindowLayer();
    for (HWND form : layer.OpenForms())
        layer.SendMessage(form, WM_PANEL_DEBUG_CHANGED, static_cast<WPARAM>(Window), debug ? 1 : 0);
}

void KvPanelEditorDocument::SetReadOnlyFlag(bool readOnly) {
    if (readOnly == m_ReadOnlyFlag)
        return;
    m_ReadOnlyFlag = readOnly;
    UpdateStatus();
}

void KvPanelEditorDocument::UpdateStatus() {
    if (OnShowStatus)
        OnShowStatus(this, CaretLine, CaretColumn);
}

// Turning the flag off keeps the values copied last. It is set before the copy because
// CopyGlobalsToLocals does nothing while it is off.
void KvPanelEditorDocument::SetUseGlobals(bool useGlobals) {
    const bool changed = useGlobals != m_UseGlobals;
    m_UseGlobals = useGlobals;
    if (changed && useGlobals)
        CopyGlobalsToLocals();
}

// The locals are copies, so a later change of the class-wide settings reaches this editor only
// when this is called again.
void KvPanelEditorDocument::CopyGlobalsToLocals() {
    if (!m_UseGlobals)
        return;
    FontName = GlobalFontName;
    FontSize = GlobalFontSize;
    TextColor = GlobalTextColor;
    TextBackg = GlobalTextBackg;
    SelColor = GlobalSelColor;
    SelBackg = GlobalSelBackg;
    LeftMargin = GlobalGutterWidth;
    MakeBackup = GlobalMakeBackup;
    ShowBookmarks = GlobalShowBookmarks;
    ShowGutter = GlobalShowGutter;
    ShowRightMargin = GlobalShowRightMargin;
    RightMarginLine = GlobalRightMarginLine;
}

namespace {

// The settings keys, in the order they are written.
struct SettingKey {
    const char* Name;
    enum { Bool, Int, Text, Color } Kind;
    // Points to the static setting; Kind alone tells Write and Read which type to cast to. Bool
    // stands for bool, Int for int32_t, Text for std::string and Color for uint32_t, and a wrong
    // pairing would access memory as the wrong type.
    void* Value;
};

// Write and Read both walk this one table, so a setting added here is stored and loaded without
// further code.
std::vector<SettingKey> SettingKeys() {
    using D = KvPanelEditorDocument;
    return {
        {"GModif", SettingKey::Bool, &D::GlobalModif},
        {"GMakeBackup", SettingKey::Bool, &D::GlobalMakeBackup},
        {"GFontSize", SettingKey::Int, &D::GlobalFontSize},
        {"GFontName", SettingKey::Text, &D::GlobalFontName},
        {"DefaultExt", SettingKey::Text, &D::DefaultExt},
        {"BackupExt", SettingKey::Text, &D::BackupExt},
        {"GShowBookmarks", SettingKey::Bool, &D::GlobalShowBookmarks},
        {"GShowGutter", SettingKey::Bool, &D::GlobalShowGutter},
        {"GShowRightMargin", SettingKey::Bool, &D::GlobalShowRightMargin},
        {"GLeftMargin", SettingKey::Int, &D::GlobalGutterWidth},
        {"GRightMargin", SettingKey::Int, &D::GlobalRightMarginLine},
        {"GTextColor", SettingKey::Color, &D::GlobalTextColor},
        {"GTextBackg", SettingKey::Color, &D::GlobalTextBackg},
        {"GSelColor", SettingKey::Color, &D::GlobalSelColor},
        {"GSelBackg", SettingKey::Color, &D::GlobalSelBackg},
        {"GObjectHighlightColor", SettingKey::Color, &D::GlobalObjectHighlightColor},
        {"GObjectHighlightBackg", SettingKey::Color, &D::GlobalObjectHighlightBackg},
    };
}

} // namespace

void KvPanelEditorDocument::Write(KvOFStream& out) {
    for (const SettingKey& key : SettingKeys()) {
        out.BeginKey(key.Name);
        switch (key.Kind) {
        case SettingKey::Bool:
            out << static_cast<std::int32_t>(*static_cast<bool*>(key.Value) ? 1 : 0);
            break;
        case SettingKey::Int:
            out << *static_cast<std::int32_t*>(key.Value);
            break;
        case SettingKey::Text:
            out << StorableQuotedText(*static_cast<std::string*>(key.Value));
            break;
        case SettingKey::Color:
            out << *static_cast<std::uint32_t*>(key.Value);
            break;
        }
        out << KvOFStream::EndLine;
    }
}

void KvPanelEditorDocument::Read(SectionFileTokenizer& in) {
    SmartKeepCase keepCase(in);
    for (const SettingKey& key : SettingKeys()) {
        // A failure left by one key is cleared before the next is sought, so a bad value costs
        // only its own setting.
        in.ClearFail();
        if (!in.FindKey(key.Name, true))
            continue;
        switch (key.Kind) {
        case SettingKey::Bool: {
            bool value = false;
            if (in.GetBool(value))
                *static_cast<bool*>(key.Value) = value;
            break;
        }
        case SettingKey::Int: {
            // Read into a local first, so the setting keeps its value when the number cannot be
            // read.
            std::int32_t value = 0;
            if (in.GetInt(value))
                *static_cast<std::int32_t*>(key.Value) = value;
            break;
        }
        case SettingKey::Text: {
            char text[256] = {};
            // An empty font name would leave the editor without a font.
            if (in.GetString(text, sizeof text) && (text[0] != 0 || key.Value != &GlobalFontName))
                *static_cast<std::string*>(key.Value) = text;
            break;
        }
        case SettingKey::Color: {
            std::uint32_t value = 0;
            if (in.GetULong(value))
                *static_cast<std::uint32_t*>(key.Value) = value;
            break;
        }
        }
    }
    in.ClearFail();
}

void KvPanelEditorDocument::StoreDsk(KvOFStream& out) {
    out.BeginSection("closedtextpaneleditors");
    for (int i = 0; i < ClosedTextPanelEditors.GetCount(); ++i) {
        out.BeginKey("txpaned");
        ClosedTextPanelEditors.At(i).Write(out);
        out << KvOFStream::EndLine;
    }
    out.EndSection();
}

void KvPanelEditorDocument::LoadDsk(SectionFileTokenizer& in) {
    // Cleared before the section is sought, so a file without it leaves no records from before.
    ClosedTextPanelEditors.Clear();
    if (!in.OpenSection("closedtextpaneleditors"))
        return;
    SmartKeepCase keepCase(in);
    while (in.FindKey("txpaned", false)) {
        KvClosedTextPanelEditorObj record;
        record.Read(in);
        // A record cut short is still added, and the cleared failure lets the search go on to the
        // next key.
        in.ClearFail();
        ClosedTextPanelEditors.Add(std::move(record));
    }
    in.ClearFail();
}

// The range is tested here because At throws for an index outside the list.
std::string KvPanelEditorDocument::GetClosedEditorFileName(int index) {
    return index >= 0 && index < ClosedTextPanelEditors.GetCount() ? ClosedTextPanelEditors.At(index).FileName
                                                                   : std::string();
}

// Repeats the initial values given in the class, so a changed default has to be changed in both
// places.
void KvPanelEditorDocument::ResetClassState() {
    XClip = nullptr;
    NonameNumbers.Clear();
    ClosedTextPanelEditors.Clear();
    GlobalModif = false;
    GlobalMakeBackup = true;
    GlobalFontSize = 9;
    GlobalFontName = "Fixedsys";
    DefaultExt = ".pnk";
    BackupExt = ".pab";
    GlobalShowBookmarks = false;
    GlobalShowGutter = true;
    GlobalShowRightMargin = false;
    GlobalGutterWidth = 0;
    GlobalRightMarginLine = 80;
    GlobalTextColor = 0xC0C0C0;
    GlobalTextBackg = 0;
    GlobalSelColor = 0x8000000E;
    GlobalSelBackg = 0x8000000D;
    GlobalObjectHighlightColor = 0xFFFFFF;
    GlobalObjectHighlightBackg = 0xFF0000;
}
