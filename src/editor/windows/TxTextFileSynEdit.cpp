/*
 * Keeps an edit control and the file behind it in step. Loading, saving and the time check all
 * work on m_FileName, so a name has to be set first. The stored last-write time is the link
 * between them: loading and saving refresh it, and CheckModifTime compares it with the disk.
 * Option values flow from the shared globals into the control whenever it gets a parent or its
 * file type changes category. On closing, the position and marks go into the closed-editors list,
 * from which they can be restored.
 */
#include "TxTextFileSynEdit.h"

#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "platform/vcl/QtColors.h"
#include "platform/vcl/TCustomForm.h"
#include "platform/win/Files.h"
#include "platform/win/KvAtomicFile.h"

#include <QEvent>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace {

constexpr int MsgCannotRenameOriginal = 8204; // "Chyba: Nelze přejmenovat původní soubor."
constexpr int MsgCause = 8205;                // "Příčina: "
constexpr int MsgCannotSaveFile = 12914;      // "Chyba: Nelze uložit soubor."
constexpr int MsgFileWriteError = 12915;      // "Chyba při zápisu do souboru."
constexpr int MsgNoNonameNumber = 12916;
constexpr int MsgFolderNotWritable = 19704;  // "... ve složce '%s', který v ní nelze vytvořit."

void ErrorBox(HWND owner, const std::string& text) {
    ShowMessageBoxStr(owner, text, MB_OK | MB_ICONERROR);
}

// Clears a flag on every way out.
class Guard {
public:
    // Does not nest: the destructor clears the flag instead of restoring its earlier value, so the
    // caller must test the flag before it creates a guard.
    explicit Guard(bool& flag) : m_Flag(flag) { m_Flag = true; }
    ~Guard() { m_Flag = false; }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    bool& m_Flag;
};

} // namespace

TxTextFileSynEdit::TxTextFileSynEdit(QWidget* parent) : TSynEdit(parent) {
    SetModified(false);
    // Virtual calls made while the base part is being built do not reach event() below, so a
    // control created with a parent applies the values here. One without a parent gets them at its
    // first ParentChange.
    if (parent != nullptr)
        Initialise();
}

TxTextFileSynEdit::TxTextFileSynEdit(QWidget* parent, const std::string& fileName) : TxTextFileSynEdit(parent) {
    SetFileName(fileName);
    // Loads m_FileName, not the parameter: an empty parameter has been turned into a NONAME name
    // by now.
    LoadFromFile(m_FileName);
    SetModified(false);
    // With reset set the time is only stored, so nothing is asked or loaded a second time here.
    CheckModifTime(true, true);
}

TxTextFileSynEdit::~TxTextFileSynEdit() {
    RemoveFromNonameSet();
}

bool TxTextFileSynEdit::event(QEvent* e) {
    const bool handled = TSynEdit::event(e);
    // Docking moves the control to another parent: the values apply afresh, as when it was first shown.
    if (e->type() == QEvent::ParentChange && parentWidget() != nullptr)
        Initialise();
    return handled;
}

HWND TxTextFileSynEdit::OwnerWindow() const {
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
        if (TCustomForm* form = TCustomForm::OfWidget(w))
            return form->Handle();
    return 0;
}

// ---- names ----

bool TxTextFileSynEdit::SetFileName(const std::string& name) {
    // The old number goes back before a new one is drawn, so a NONAME editor given an empty name
    // again can get its own number back.
    RemoveFromNonameSet();
    // These values belong to the previous file. A time of 0 means none is known, and the next
    // CheckModifTime then only stores what it finds.
    m_FileTypeId = -1;
    m_IecSource = false;
    m_FileTime = 0;
    if (!name.empty()) {
        // An opened file leaves the closed-editors list; StoreRecoveryParams enters it again on
        // closing.
        GetClosedTextEditors().RemoveByName(name);
        m_FileName = name;
    } else {
        // With every number taken a further NONAME name would be another editor's.
        m_FileName = NonameNumbers.TakeName(DefaultExt);
        // On this way out the name stays empty and OnFileNameChanged is not raised.
        if (m_FileName.empty()) {
            ErrorBox(OwnerWindow(), GetMsgStr(MsgNoNonameNumber));
            return false;
        }
    }
    if (OnFileNameChanged)
        OnFileNameChanged(m_FileName);
    return true;
}

// Decided from the name and the default extension alone, not from the numbers currently taken.
bool TxTextFileSynEdit::GetIsNonameFile() const {
    return NonameFileNumber(m_FileName, DefaultExt) >= 0;
}

void TxTextFileSynEdit::RemoveFromNonameSet() {
    // The name is emptied only when a number was really released, so the name of an ordinary file
    // survives this call. SetFileName and StoreRecoveryParams rely on that.
    if (NonameNumbers.ReleaseName(m_FileName, DefaultExt))
        m_FileName.clear();
}

// ---- files ----

bool TxTextFileSynEdit::LoadFromFile(const std::string& fileName) {
    if (OnLoadFromFile) {
        // The handler replaces the whole load and has no result to give, so the answer is true in
        // any case.
        OnLoadFromFile(*this, fileName);
        return true;
    }
    std::ifstream in;
    if (!platform::OpenInput(in, fileName))
        return false;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return false;
    SetText(bytes);
    return true;
}

std::string TxTextFileSynEdit::GetEditorBuffer() const {
    const TSynEditLines& lines = Lines();
    const int count = lines.Count();
    std::string buffer;
    for (int i = 0; i < count; ++i) {
        buffer += lines[i];
        buffer += "\r\n";
    }
    // Reached only with no lines at all; a single empty line already got its CR LF in the loop.
    // Both states therefore save as the same two bytes.
    if (buffer.empty())
        buffer = "\r\n";
    return buffer;
}

bool TxTextFileSynEdit::Save() {
    const HWND owner = OwnerWindow();
    // Asked before the file is opened and the buffer built, so what the handler changes in the
    // text or the name still takes part in this save.
    if (OnBeforeSave) {
        bool save = true;
        OnBeforeSave(*this, save);
        if (!save)
            return false;
    }
    KvAtomicFile file(m_FileName);
    // The permissions, the backup and the message about the folder use the writer's target, so
    // that they concern the file that will be replaced.
    const std::string target = file.GetTarget();
    // The new file keeps the old one's permissions, also when the old one has moved to its backup name.
    struct stat old {};
    // Anything but a regular file counts as not existing: no permissions are taken from it and no
    // backup is made.
    const bool exists = !target.empty() && ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // The mask drops the file type and keeps the permission bits, so a mode of 0100644 becomes
    // 0644.
    if ((exists ? file.Open(old.st_mode & 07777) : file.Open()) == -1) {
        // The new text is written beside the file first: a folder that takes no new file is named.
        const std::string& path = target.empty() ? m_FileName : target;
        const std::size_t slash = path.rfind('/');
        // "/a/b.txt" gives "/a", "/b.txt" gives "/" and a bare "b.txt" gives ".".
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        // An error number of 0 would name no cause, so EIO stands in for it.
        ErrorBox(owner, GetMsgStr(MsgCannotSaveFile) + "\n" + GetMsgStrWith(MsgFolderNotWritable, folder) + "\n" +
                            GetMsgStr(MsgCause) +
                            GetSystemErrorText(static_cast<DWORD>(file.GetError() ? file.GetError() : EIO)));
        return false;
    }
    // Written before the backup is made, so a failed write leaves the previous backup as it was.
    if (!file.Write(GetEditorBuffer())) {
        ErrorBox(owner, GetMsgStr(MsgFileWriteError));
        return false;
    }
    // The backup is a second name of the old file; the file itself stays until the new text replaces it.
    if (MakeBackup && exists) {
        int error = 0;
        // The extension is added to the full name, not put in place of the old one, so a.txt and
        // a.ini get separate backups.
        if (!MakeBackupOf(target, target + BackupExt, error)) {
            ErrorBox(owner, GetMsgStr(MsgCannotRenameOriginal) + "\n" + GetMsgStr(MsgCause) +
                                GetSystemErrorText(static_cast<DWORD>(error)));
            return false;
        }
    }
    if (!file.Commit()) {
        ErrorBox(owner, GetMsgStr(MsgFileWriteError));
        return false;
    }
    // Only after the commit: on every earlier way out the editor still counts as modified.
    SetModified(false);
    // Takes over the time of the file just written; otherwise the next check would treat this save
    // as a change from outside.
    CheckModifTime(true, false);
    if (OnAfterSave)
        OnAfterSave(*this);
    return true;
}

bool TxTextFileSynEdit::SaveWithQuestion(bool ask, bool always) {
    if (!Modified() && !always)
        return true;
    // Yes is the default, so with ask off or no handler the text is saved without a question. An
    // answer that is neither Yes nor No cancels.
    int answer = AnswerYes;
    if (ask && OnSaveChangesQuestion)
        OnSaveChangesQuestion(*this, answer);
    if (answer == AnswerNo)
        return true;
    if (answer != AnswerYes)
        return false;
    if (GetIsNonameFile()) {
        if (OnShowFormRequest) {
            OnShowFormRequest(*this);
        } else if (QWidget* form = window()) {
            form->show();
            form->setFocus();
        }
        // Save uses whatever m_FileName holds afterwards, so the handler has to set the new name
        // itself. Without a handler the text is written under its NONAME name.
        if (OnSaveAs) {
            bool save = true;
            OnSaveAs(*this, save);
            if (!save)
                return false;
        }
    }
    // A save that failed keeps the editor open with its text.
    return Save();
}

bool TxTextFileSynEdit::CheckModifTime(bool reset, bool ask) {
    // A handler called below may lead back here, for instance by showing a box; the inner call
    // then gives up instead of asking twice.
    if (m_InWatch)
        return false;
    Guard guard(m_InWatch);
    // A file that cannot be read now keeps the time last seen, so a later change is still offered.
    std::uint64_t time = 0;
    if (!platform::GetLastWriteTime(m_FileName, time))
        return false;
    if (reset || m_FileTime == 0) {
        m_FileTime = time;
        return false;
    }
    // Any difference counts, not just a later time: a file replaced by an older copy is loaded
    // too.
    if (time == m_FileTime)
        return false;
    // With ask off or no handler the file is loaded without a question. Unsaved text is not
    // considered here; weighing it is left to the handler.
    bool reload = true;
    if (ask && OnFileDateTimeChangedCanLoad)
        OnFileDateTimeChangedCanLoad(*this, reload);
    // Declined (or unreadable): the stored time stays, so the next check asks again.
    if (!reload || !LoadFromFile(m_FileName))
        return false;
    // This is the time read before loading. If the file changed again meanwhile, the next check
    // sees a different time and loads once more.
    m_FileTime = time;
    if (OnFileDateTimeChangedAfterLoad)
        OnFileDateTimeChangedAfterLoad(*this);
    return true;
}

// Accepts the file's present time without loading it. The event is raised even when the time could
// not be read.
void TxTextFileSynEdit::SetModifTimeFromFile() {
    std::uint64_t time = 0;
    if (platform::GetLastWriteTime(m_FileName, time))
        m_FileTime = time;
    if (OnFileDateTimeChangedAfterLoad)
        OnFileDateTimeChangedAfterLoad(*this);
}

// ---- closed editors ----

void TxTextFileSynEdit::StoreRecoveryParams() {
    // Empties the name of a NONAME editor, so the test below leaves it out of the list.
    RemoveFromNonameSet();
    if (m_FileName.empty())
        return;
    auto entry = std::make_unique<KvClosedTextEditorObj>();
    entry->FileName = m_FileName;
    const TBufferCoord caret = CaretXY();
    entry->CaretLine = caret.Line;
    entry->CaretColumn = caret.Char;
    // Without a selection the block fields keep their initial values; RestoreRecoveryParams
    // compares begin with end to tell the cases apart.
    if (SelAvail()) {
        entry->BlockBeginLine = BlockBegin().Line;
        entry->BlockBeginColumn = BlockBegin().Char;
        entry->BlockEndLine = BlockEnd().Line;
        entry->BlockEndColumn = BlockEnd().Char;
    }
    entry->FileTime = m_FileTime;
    // Bookmarks 8 and 9 are the user's scratch marks: not remembered.
    for (int n = 0; n < 8; ++n) {
        int x = 0, y = 0;
        if (GetBookMark(n, x, y))
            entry->Bookmarks[static_cast<std::size_t>(n)] = {x, y};
    }
    entry->SwitchToGraphics = SwitchToGraphics;
    GetClosedTextEditors().Add(std::move(entry));
}

void TxTextFileSynEdit::RestoreRecoveryParams(const KvClosedTextEditorObj& entry) {
    SwitchToGraphics = entry.SwitchToGraphics;
    for (int n = 0; n < KvClosedTextEditorObj::BookmarkCount; ++n) {
        const auto& b = entry.Bookmarks[static_cast<std::size_t>(n)];
        // A zero column or line marks an empty slot. The control's mark is then cleared, so none
        // set earlier remains.
        if (b.Column != 0 && b.Line != 0)
            SetBookMark(n, b.Column, b.Line);
        else
            ClearBookMark(n);
    }
    // TBufferCoord takes the column first, then the line. For a block from column 1 to 5 with the
    // caret at 1, SetSelection gets 5 as the anchor and 1 as the caret, so the selection runs
    // backwards as before.
    const TBufferCoord begin{entry.BlockBeginColumn, entry.BlockBeginLine};
    const TBufferCoord end{entry.BlockEndColumn, entry.BlockEndLine};
    const TBufferCoord caret{entry.CaretColumn, entry.CaretLine};
    // The caret stands at one end of a selection: the other end is the anchor.
    if (begin != end)
        caret == begin ? SetSelection(end, begin) : SetSelection(begin, end);
    else
        SetCaretXY(caret);
}

std::string TxTextFileSynEdit::GetClosedEditorFileName(int index) {
    return GetClosedTextEditors().GetFileName(index);
}

void TxTextFileSynEdit::StoreDsk(KvOFStream& out) {
    GetClosedTextEditors().StoreDsk(out);
}

void TxTextFileSynEdit::LoadDsk(SectionFileTokenizer& in) {
    GetClosedTextEditors().LoadDsk(in);
}

void TxTextFileSynEdit::SaveGlobalOptions() { KvTextEditorOptions::SaveGlobalOptions(PlainColor); }

TColor TxTextFileSynEdit::PlainColor(TColor color) { return platform::FromQColor(platform::ToQColor(color)); }

// ---- modes ----

void TxTextFileSynEdit::SetDebug(bool on) {
    if (on == m_Debug)
        return;
    // Stored before the event and the message go out, so a receiver that calls Debug() gets the
    // new state.
    m_Debug = on;
    // Leaving debug mode does not make the text writable by itself: with m_ReadOnlyFlag set it
    // stays read-only.
    SetReadOnly(on || m_ReadOnlyFlag);
    if (OnDebugChanged)
        OnDebugChanged(*this);
    UpdateStatus(0);
    SendMessageToAllForms(0, WM_KV_EDITOR_DEBUG_CHANGED, reinterpret_cast<WPARAM>(this), on ? 1 : 0);
}

void TxTextFileSynEdit::SetReadOnlyFlag(bool on) {
    if (on == m_ReadOnlyFlag)
        return;
    m_ReadOnlyFlag = on;
    // In debug mode the control is read-only already and has to stay so. The flag is just
    // remembered, and SetDebug(false) applies it.
    if (!m_Debug)
        SetReadOnly(on); // the control reports the change itself
    else
        UpdateStatus(scReadOnly);
}

void TxTextFileSynEdit::SetSyntaxHighlight(bool on) {
    if (on == GetSyntaxHighlight() || m_FileName.empty())
        return;
    // No state is kept here: GetSyntaxHighlight looks at the highlighter, so the value changes
    // only once the handler has set or removed one.
    if (OnSetSyntaxHighlighter)
        OnSetSyntaxHighlighter(*this, on);
}

void TxTextFileSynEdit::UpdateStatus(TSynStatusChanges changes) {
    if (OnStatusChange)
        OnStatusChange(*this, changes);
}

void TxTextFileSynEdit::SetFileTypeId(int id) {
    if (id == m_FileTypeId)
        return;
    // Compared before the new id is stored. A change within one category leaves the editor's
    // present values alone; without a parent they are applied later, when it gets one.
    const bool otherCategory = GetFileCategory(id) != GetFileCategory(m_FileTypeId);
    m_FileTypeId = id;
    if (otherCategory && parentWidget() != nullptr)
        Initialise();
}

void TxTextFileSynEdit::Initialise() {
    if (SourceType.empty())
        SourceType = {"Text", "Ladder", "Block", "State"};
    // The handler replaces the standard copying entirely and may call CopyGlobalsToLocals itself.
    if (OnCopyGlobalsToLocals)
        OnCopyGlobalsToLocals(*this, false);
    else
        CopyGlobalsToLocals(false);
}

void TxTextFileSynEdit::CopyGlobalsToLocals(bool repaint) {
    if (repaint)
        BeginUpdate();
    // The four bits are cleared first, so an option switched off in the shared values goes off
    // here as well; the control's other options stay.
    TSynEditorOptions options = Options() & ~(eoAutoIndent | eoTabsToSpaces | eoSmartTabs | eoEnhanceHomeKey);
    if (GlobalAutoIndent)
        options |= eoAutoIndent;
    if (GlobalUseTab)
        options |= eoTabsToSpaces;
    // IL and GRAPH share the IL values.
    const int category = GetFileCategory(m_FileTypeId);
    const CategoryValues values = OfCategory(category == CategoryGRAPH ? CategoryIL : category);
    if (values.SmartTabs)
        options |= eoSmartTabs;
    if (values.EnhancedHome)
        options |= eoEnhanceHomeKey;
    SetOptions(options);
    SetTabWidth(values.TabSize);
    SetEditorFont(values.FontName, values.FontSize);
    SetFontColor(GlobalTextColor);
    SetColor(GlobalTextBackg);
    SetSelectedColor(GlobalSelColor, GlobalSelBackg);
    MakeBackup = GlobalMakeBackup;
    SetBookmarkGlyphsVisible(GlobalShowBookmarks);
    SetGutterWidth(GlobalGutterWidth);
    SetGutterVisible(GlobalShowGutter);
    ShowRightMargin = GlobalShowRightMargin;
    RightMarginLine = GlobalRightMarginLine;
    // The column is remembered even while the margin is hidden; the control then gets 0.
    SetRightEdge(ShowRightMargin ? RightMarginLine : 0);
    MarkCursorLine = GlobalMarkCursorLine;
    ShowHiLine = GlobalShowHiLine;
    ShowBreakLine = GlobalShowBreakLine;
    if (repaint) {
        EndUpdate();
        InvalidateLines(TopLine(), TopLine() + LinesInWindow());
    }
}

void TxTextFileSynEdit::PaintTextLines(const QRect& clip, int firstLine, int lastLine, int firstCol, int lastCol) {
    if (OnPaintTextLines)
        OnPaintTextLines(clip, firstLine, lastLine, firstCol, lastCol);
    else
        TSynEdit::PaintTextLines(clip, firstLine, lastLine, firstCol, lastCol);
}

// ---- words and text ----

TBufferCoord TxTextFileSynEdit::WordStart() const {
    const TBufferCoord caret = CaretXY();
    const std::string line = LineText(caret.Line);
    int c = caret.Char;
    // In "abc" column 4 is already past the end, so a caret right behind the last character finds
    // no word.
    if (c > static_cast<int>(line.size()))
        return caret;
    // Columns count from 1, so c - 2 is the index of the character left of the caret. In "foo bar"
    // a caret at column 6 moves to 5 and stops at the blank.
    while (c > 1 && !IsDelimiter(line[static_cast<std::size_t>(c - 2)]))
        --c;
    return {c, caret.Line};
}

TBufferCoord TxTextFileSynEdit::WordEnd() const {
    const TBufferCoord caret = CaretXY();
    const std::string line = LineText(caret.Line);
    int c = caret.Char;
    // The result is the column after the word: 8 for "bar" in "foo bar". The range is tested
    // before the character is read.
    while (c >= 1 && c <= static_cast<int>(line.size()) && !IsDelimiter(line[static_cast<std::size_t>(c - 1)]))
        ++c;
    return {c, caret.Line};
}

std::string TxTextFileSynEdit::GetCurrentWord() const {
    const TBufferCoord start = WordStart();
    const TBufferCoord end = WordEnd();
    const std::string line = LineText(start.Line);
    // On the blank of "foo bar" the start is 1 and the end 4, so the word left of the caret is
    // returned. Between two delimiters both are equal and the result is empty.
    if (end.Char <= start.Char || start.Char > static_cast<int>(line.size()))
        return {};
    return line.substr(static_cast<std::size_t>(start.Char - 1), static_cast<std::size_t>(end.Char - start.Char));
}

void TxTextFileSynEdit::TopGetText(std::string* word, std::string* selection) const {
    if (selection != nullptr)
        *selection = SelAvail() ? SelText() : std::string();
    if (word != nullptr)
        *word = GetCurrentWord();
}

std::string TxTextFileSynEdit::ShortedFileName(const std::string& path, int) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int TxTextFileSynEdit::GetPrintableLine(std::string_view text, char* buffer, int size) const {
    if (buffer == nullptr || size <= 0)
        return 0;
    // At least 1, since the tab loop divides by it.
    const int tab = std::max(TabWidth(), 1);
    int n = 0;
    for (char c : text) {
        if (n >= size - 1)
            break;
        if (c == '\t') {
            // Writes one blank at least, then goes on to the next tab stop. With width 4, "ab" and
            // a tab fill up to 4 characters, and a further tab gives four blanks.
            do
                buffer[n++] = ' ';
            while (n % tab != 0 && n < size - 1);
        } else {
            buffer[n++] = c;
        }
    }
    buffer[n] = '\0';
    return n;
}

QRect TxTextFileSynEdit::GetRowRect(int row) const {
    QRect client = TextArea()->rect();
    const int top = row * LineHeight();
    // The row counts from 0 at the top of the text area and is not a line number of the text.
    client.setTop(top);
    client.setBottom(std::min(top + LineHeight(), client.bottom()));
    return client;
}

void TxTextFileSynEdit::GetMousePos(int& a, int& b) const {
    a = a / std::max(LineHeight(), 1) + TopLine();
    b = b / std::max(CharWidth(), 1) + LeftChar();
}

void TxTextFileSynEdit::ForceShowCaret() {
    SetCaretXY(CaretXY());
}

// The lower limit of 1 keeps the range in order when there are no lines.
void TxTextFileSynEdit::RepaintDebugLines() { InvalidateLines(1, std::max(1, GetLineCount())); }

void TxTextFileSynEdit::ResetMarker(int number) {
    if (number >= 0 && number < KvClosedTextEditorObj::BookmarkCount)
        ClearBookMark(number);
}
