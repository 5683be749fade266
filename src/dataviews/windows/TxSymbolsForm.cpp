/*
 * Fills a table from the compiler's lookup table and lets the user sort, filter, locate and drag
 * its lines. Refresh is the central path: it collects entries under the current options and swaps
 * them into the model, which then asks LineTexts for each cell as it is drawn. The entries are
 * resolved against the lookup table at that moment, so the list is emptied when a build starts or
 * the project closes and filled again when the build ends. Menu actions, keys and header clicks
 * lead to the same few methods, and UpdateControls afterwards brings the check marks, enabled
 * states and the main window's status in line with the options and the selected line.
 */
#include "TxSymbolsForm.h"

#include "compiler/CompileResults.h"
#include "compiler/KvCompiledFiles.h"
#include "compiler/TraceClass.h"
#include "compiler/lookup/KvLookupTable.h"
#include "compiler/lookup/SymbolRecords.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/WindowLayer.h"
#include "shell/windows/IKvShellMainWindow.h"
#include "shell/windows/KvIdeAccessors.h"
#include "shell/windows/TSelectFromListForm.h"
#include "TKvWatch2Grid.h"

#include <QApplication>
#include <QDrag>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QAbstractTableModel>
#include <QTreeView>

#include <cstring>

namespace {

QString Text(int id) { return QString::fromStdString(GetMsgStr(id)); }

// The values serve both as model sections and as indexes into the vector from LineTexts. A new
// column also needs a change to the 5 in columnCount, the 4 in HeaderChanged, HeaderText and both
// returns of LineTexts.
enum Column { TypeCol, PublicCol, NameCol, AbsoluteCol, CommentCol };

} // namespace

// The lines as the list shows them: each drawn from its entry when it comes into view, as the owner-drawn
// list does, so that a list of a hundred thousand lines is ready as soon as its entries are.
class TxSymbolsForm::LineModel : public QAbstractTableModel {
public:
    // The form is both the data source and the QObject parent, so Qt deletes the model together
    // with the form.
    explicit LineModel(TxSymbolsForm& form) : QAbstractTableModel(&form), m_Form(form) {}
    // A valid parent means the view asks for the children of a line. The table is flat, so the
    // answer is zero; otherwise the tree view would find the whole list again below each line.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : m_Form.LineCount(); }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        // LineTexts builds all five texts for each cell asked for, so work added there is done
        // several times per visible line. It returns five strings even without a lookup table,
        // which keeps this index in range.
        if (role == Qt::DisplayRole)
            return QString::fromStdString(m_Form.LineTexts(index.row())[std::size_t(index.column())]);
        // Lines without a known position are drawn in the disabled text colour, matching the
        // disabled ShowDefinition_Action.
        if (role == Qt::ForegroundRole &&
            !(m_Form.m_Entries[std::size_t(index.row())].Flags & KvSymbolEntry::HasPosition))
            return m_Form.palette().color(QPalette::Disabled, QPalette::Text);
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        return QString::fromStdString(m_Form.HeaderText(section));
    }
    // The entries may only be exchanged between the begin and end calls, because rowCount reads
    // m_Entries directly. Changing the vector elsewhere would leave the view with row numbers that
    // no longer exist.
    void Reset(std::vector<KvSymbolEntry> entries) {
        beginResetModel();
        m_Form.m_Entries = std::move(entries);
        endResetModel();
    }
    void HeaderChanged() { emit headerDataChanged(Qt::Horizontal, 0, 4); }

private:
    TxSymbolsForm& m_Form;
};

// The order matters: Localize and Refresh come last because they use the model and look up the
// actions by name, dereferencing the result without a check.
TxSymbolsForm::TxSymbolsForm(QWidget* parent) : TxDockForm(parent) {
    setObjectName("xSymbolsForm");
    m_pList = new QTreeView(this);
    m_pList->setObjectName("ListBox");
    m_pModel = new LineModel(*this);
    // Setting the model gives the view its columns and its selection model, so the column widths
    // and the currentRowChanged connection below have to come after it.
    m_pList->setModel(m_pModel);
    m_pList->setRootIsDecorated(false);
    m_pList->setItemsExpandable(false);
    // Lets the view take the height of one line for all of them, instead of asking for the texts
    // of every line to measure it.
    m_pList->setUniformRowHeights(true);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_pList->header()->setSectionsClickable(true);
    m_pList->header()->setStretchLastSection(true);
    m_pList->setColumnWidth(TypeCol, 24);
    m_pList->setColumnWidth(PublicCol, 24);
    m_pList->setColumnWidth(NameCol, 140);
    m_pList->setColumnWidth(AbsoluteCol, 120);
    m_pList->setContextMenuPolicy(Qt::CustomContextMenu);
    // Key presses arrive at the list itself but mouse events at its viewport, so eventFilter has
    // to be installed on both.
    m_pList->installEventFilter(this);
    m_pList->viewport()->installEventFilter(this);
    setCentralWidget(m_pList);

    m_pMenu = new QMenu(this);
    QAction* show = MakeAction("ShowDefinition_Action", QKeySequence(Qt::Key_Return));
    m_pMenu->addAction(show);
    m_pMenu->addAction(MakeAction("AddSymbol_Action", QKeySequence(Qt::Key_Insert)));
    m_pMenu->addAction(MakeAction("RemoveSymbol_Action", QKeySequence(Qt::Key_Delete)));
    m_pMenu->addSeparator();
    struct OptionItem {
        const char* Name;
        // A pointer to member lets one loop and one ToggleOption serve all five switches.
        bool KvSymbolListOptions::*Option;
    };
    for (const OptionItem& item : {OptionItem{"SystemNames_Action", &KvSymbolListOptions::SystemNames},
                                   OptionItem{"NonOperandNames_Action", &KvSymbolListOptions::NonOperandNames},
                                   OptionItem{"AbsoluteOperands_Action", &KvSymbolListOptions::AbsoluteOperands},
                                   OptionItem{"LocalSymbols_Action", &KvSymbolListOptions::LocalSymbols},
                                   OptionItem{"PackLocals_Action", &KvSymbolListOptions::PackLocals}}) {
        QAction* a = MakeAction(item.Name);
        a->setCheckable(true);
        // Copied so that the lambda holds the option itself; the item belongs to a list that is
        // gone once the loop ends.
        auto option = item.Option;
        // Uses triggered, not toggled: UpdateControls calls setChecked, which emits toggled and
        // would flip the option again.
        connect(a, &QAction::triggered, this, [this, option] { ToggleOption(option); });
        m_pMenu->addAction(a);
    }
    m_pMenu->addSeparator();
    QAction* alpha = MakeAction("AlphaSort_Action");
    QAction* absolute = MakeAction("AbsoluteSort_Action");
    for (QAction* a : {alpha, absolute}) {
        a->setCheckable(true);
        m_pMenu->addAction(a);
    }
    connect(show, &QAction::triggered, this, [this] { LocateDefinition(SelectedLine()); });
    connect(Action("AddSymbol_Action"), &QAction::triggered, this, [this] { AddSymbol(); });
    connect(Action("RemoveSymbol_Action"), &QAction::triggered, this, [this] { RemoveSymbol(); });
    connect(alpha, &QAction::triggered, this, [this] { SetSortAlpha(true); });
    connect(absolute, &QAction::triggered, this, [this] { SetSortAlpha(false); });
    // A right click on a line makes it the current one first, so the menu acts on the line under
    // the mouse. A click below the last line keeps the current line.
    connect(m_pList, &QTreeView::customContextMenuRequested, this, [this](const QPoint& at) {
        if (const QModelIndex index = m_pList->indexAt(at); index.isValid())
            m_pList->setCurrentIndex(index);
        UpdateControls();
        m_pMenu->popup(m_pList->viewport()->mapToGlobal(at));
    });
    connect(m_pList, &QTreeView::doubleClicked, this, [this] { LocateDefinition(SelectedLine()); });
    // Covers moves of the current line only. A model reset clears the selection without this
    // signal, which is why Refresh and ClearList call UpdateControls themselves.
    connect(m_pList->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { UpdateControls(); });
    // A click on the column that is already the sort key does nothing; there is no reversed order.
    // The Type, Public and Comment columns do not sort.
    connect(m_pList->header(), &QHeaderView::sectionClicked, this, [this](int section) {
        if (section == NameCol && !m_Options.AlphaSort)
            SetSortAlpha(true);
        else if (section == AbsoluteCol && m_Options.AlphaSort)
            SetSortAlpha(false);
    });

    // The handlers are all in place before Advise connects the sink, so no event can find an empty
    // one. They capture this, so the connection must end before the form does.
    m_TarnSink.HolderControl = this;
    m_TarnSink.Use_TarnDesktop = true;
    m_TarnSink.Use_TarnProject = true;
    m_TarnSink.On_Desktop_Save = [this](KvOFStream& out) { SaveDesktopSection(out); };
    m_TarnSink.On_Desktop_Load = [this](SectionFileTokenizer& in) { LoadDesktopSection(in); };
    m_TarnSink.On_Desktop_SetLanguage = [this](unsigned, const char*) { Localize(); };
    m_TarnSink.On_Project_OpenPlc = [this](const std::string&, SectionFileTokenizer&) { Refresh(); };
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&m_TarnSink);
    m_pSinkServer->Advise();
    Localize();
    IdeWindows().symbols = this;
    // Shows the symbols of a build that was finished before the window was opened.
    Refresh();
}

TxSymbolsForm::~TxSymbolsForm() {
    // Clears the shared pointer only if it still names this window, so that a newer window
    // registered there is not lost.
    if (IdeWindows().symbols == this)
        IdeWindows().symbols = nullptr;
    // Ends the notifications while the form's members still exist, since the handlers reach into
    // them.
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
}

// Creates an action, owned by the form, and files it under its name for Action.
QAction* TxSymbolsForm::MakeAction(const char* name, const QKeySequence& key) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    if (!key.isEmpty()) {
        action->setShortcut(key);
        // Limits the key to times when the form or one of its children has the focus, so Return or
        // Delete typed in another window is not taken. Such a shortcut works only if the action is
        // added to the widget, hence addAction.
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(action);
    }
    m_Actions[name] = action;
    return action;
}

// Gives null for an unknown name. The callers in this file use the result unchecked, so their
// names must match those passed to MakeAction exactly.
QAction* TxSymbolsForm::Action(const std::string& name) const {
    const auto it = m_Actions.find(name);
    return it == m_Actions.end() ? nullptr : it->second;
}

void TxSymbolsForm::Localize() {
    setWindowTitle(Text(5100));
    // Each name must belong to an action made in the constructor. A new action needs a line here
    // too, or it shows no caption.
    const std::pair<const char*, int> captions[] = {
        {"ShowDefinition_Action", 5105},   {"AddSymbol_Action", 5106},      {"RemoveSymbol_Action", 5107},
        {"SystemNames_Action", 5108},      {"NonOperandNames_Action", 5109}, {"AbsoluteOperands_Action", 5110},
        {"LocalSymbols_Action", 5111},     {"PackLocals_Action", 5112},     {"AlphaSort_Action", 5113},
        {"AbsoluteSort_Action", 5114}};
    for (const auto& [name, id] : captions)
        Action(name)->setText(Text(id));
    // The header texts are not stored; this makes the view fetch them again, now in the new
    // language.
    UpdateHeader();
}

std::string TxSymbolsForm::HeaderText(int section) const {
    // The filled marker shows the active sort key.
    switch (section) {
    case TypeCol: return "";
    case PublicCol: return "";
    // With AlphaSort on, this column gets the filled circle and the Absolute column the open one;
    // with it off, the other way round.
    case NameCol: return std::string(m_Options.AlphaSort ? "\u25CF " : "\u25CB ") + GetMsgStr(5101);
    case AbsoluteCol: return std::string(m_Options.AlphaSort ? "\u25CB " : "\u25CF ") + GetMsgStr(5102);
    default: return GetMsgStr(5103);
    }
}

void TxSymbolsForm::UpdateHeader() { m_pModel->HeaderChanged(); }

// ---- The list

void TxSymbolsForm::ClearList() {
    // Needs no lookup table, so it also works while a build is replacing it.
    m_pModel->Reset({});
    UpdateControls();
}

void TxSymbolsForm::Refresh() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Without a lookup table the list simply becomes empty.
    const KvLookupTable* lookup = GetTheLookupTable();
    // A reset leaves no line selected.
    m_pModel->Reset(lookup ? FillSymbolList(*lookup, m_Options) : std::vector<KvSymbolEntry>());
    // Has to follow the reset, because the line count and the selection it reports have both
    // changed.
    UpdateControls();
    QApplication::restoreOverrideCursor();
}

// Returns five strings in the order of Column for any line number; a line out of range or a
// missing lookup table gives empty ones.
std::vector<std::string> TxSymbolsForm::LineTexts(int line) const {
    const KvLookupTable* lookup = GetTheLookupTable();
    if (!lookup || line < 0 || line >= LineCount())
        return {"", "", "", "", ""};
    const KvSymbolEntry& e = m_Entries[std::size_t(line)];
    // Null for an entry that is no symbol, such as an absolute operand; the Public column then
    // stays empty.
    const SymbolName* s = SymbolOfEntry(*lookup, e);
    // A local's scope number runs across the Type and Public columns.
    std::string type = EntryTypeText(e);
    // Only an entry of scope 0 can show "P". With Scope 3, for example, the column gets the
    // no-break space below instead, even if the symbol is public.
    std::string pub = e.Scope == 0 && s && s->IsPublic() ? "P" : "";
    if (e.Scope != 0)
        pub = "\u00A0"; // taken by the scope number
    // The compiler's symbol record has no comment.
    return {type, pub, EntryName(*lookup, e), EntryAbsoluteText(*lookup, e), ""};
}

// Returns -1 when no line is current. The check against LineCount makes any other result a valid
// index into m_Entries, which the callers rely on.
int TxSymbolsForm::SelectedLine() const {
    const QModelIndex current = m_pList->currentIndex();
    return current.isValid() && current.row() < LineCount() ? current.row() : -1;
}

// Any number out of range clears the current line, so passing LineCount() - 1 is fine for an empty
// list: it gives -1 and selects nothing.
void TxSymbolsForm::SelectLine(int line) {
    if (line >= 0 && line < LineCount())
        m_pList->setCurrentIndex(m_pModel->index(line, NameCol));
    else
        m_pList->setCurrentIndex(QModelIndex());
}

std::string TxSymbolsForm::DragText() const {
    const KvLookupTable* lookup = GetTheLookupTable();
    const int line = SelectedLine();
    if (!lookup || line < 0)
        return {};
    const KvSymbolEntry& e = m_Entries[std::size_t(line)];
    // An entry with neither a symbol nor an operand record behind it cannot be dragged; the empty
    // text tells eventFilter not to start.
    if (!SymbolOfEntry(*lookup, e) && !OperandOfEntry(*lookup, e))
        return {};
    return kVariableNamePrefix + EntryName(*lookup, e);
}

// Sets all states from m_Options and the current line, never from the actions, so it may be called
// at any time and repeated. Call it after each change to either of them.
void TxSymbolsForm::UpdateControls() {
    const int line = SelectedLine();
    const bool position = line >= 0 && (m_Entries[std::size_t(line)].Flags & KvSymbolEntry::HasPosition);
    Action("ShowDefinition_Action")->setEnabled(position);
    Action("RemoveSymbol_Action")->setEnabled(line >= 0);
    Action("SystemNames_Action")->setChecked(m_Options.SystemNames);
    Action("NonOperandNames_Action")->setChecked(m_Options.NonOperandNames);
    Action("AbsoluteOperands_Action")->setChecked(m_Options.AbsoluteOperands);
    Action("LocalSymbols_Action")->setChecked(m_Options.LocalSymbols);
    Action("PackLocals_Action")->setChecked(m_Options.PackLocals);
    // Packing concerns local symbols only, so its switch is greyed while they are hidden; its
    // setting is kept.
    Action("PackLocals_Action")->setEnabled(m_Options.LocalSymbols);
    Action("AlphaSort_Action")->setChecked(m_Options.AlphaSort);
    Action("AbsoluteSort_Action")->setChecked(!m_Options.AlphaSort);
    // The main window's status bar shows the position while this window is active.
    if (const HWND main = ShellMainWindowHandle()) {
        platform::IWindowLayer& layer = platform::GetWindowLayer();
        // WPARAM tells whether this window is in use. If it is, LPARAM carries the line count
        // above bit 16 and the one-based line below it, so that 0 there means no line. With 300
        // lines and index 4 selected it is (300 << 16) | 5 = 19660805.
        if (!isActiveWindow() && !m_pList->hasFocus())
            layer.SendMessage(main, symbmsg::Selection, 0, 0);
        else
            layer.SendMessage(main, symbmsg::Selection, 1,
                              line < 0 ? LPARAM(LineCount()) << 16
                                       : (LPARAM(LineCount()) << 16) | LPARAM((line + 1) & 0xFFFF));
    }
}

// Works for any of the switches through the member pointer. Refresh then filters anew and, through
// UpdateControls, sets the check mark.
void TxSymbolsForm::ToggleOption(bool KvSymbolListOptions::*option) {
    m_Options.*option = !(m_Options.*option);
    Refresh();
}

void TxSymbolsForm::SetSortAlpha(bool alpha) {
    // Avoids collecting the whole list again when the order stays the same.
    if (m_Options.AlphaSort == alpha)
        return;
    m_Options.AlphaSort = alpha;
    // Sorting by name switches off NonOperandNames. Going back to the operand order does not
    // restore it; its own action has to switch it on again.
    if (alpha)
        m_Options.NonOperandNames = false;
    Refresh();
    // The circles in the header depend on AlphaSort, so they are drawn again after the change.
    UpdateHeader();
}

void TxSymbolsForm::AddSymbol() {
    Refresh();
    SelectLine(LineCount() - 1);
}

void TxSymbolsForm::RemoveSymbol() {
    if (SelectedLine() < 0) {
        std::vector<std::string> lines;
        for (int i = 0; i < LineCount(); ++i) {
            const std::vector<std::string> t = LineTexts(i);
            // An entry without a name is offered by its operand text, so that no line of the
            // choice is blank for lack of a name. The lines keep the order of the table.
            lines.push_back(t[NameCol].empty() ? t[AbsoluteCol] : t[NameCol]);
        }
        if (SelectFromList(this, GetMsgStr(5104), lines) < 0)
            return;
    }
    Refresh();
}

// Looks up the recorded position of the line's symbol or operand, translates it to the source if
// needed, and asks the other forms to open the file there. Each step that yields nothing ends the
// method silently, so any line number may be passed.
void TxSymbolsForm::LocateDefinition(int line) {
    const KvLookupTable* lookup = GetTheLookupTable();
    if (!lookup || line < 0 || line >= LineCount())
        return;
    const KvSymbolEntry& e = m_Entries[std::size_t(line)];
    // Checked here as well as in UpdateControls, since double clicks and keys come here without
    // passing the disabled action.
    if (!(e.Flags & KvSymbolEntry::HasPosition) || (e.Flags & KvSymbolEntry::PositionHidden))
        return;
    XrefPosition at;
    if (const SymbolName* s = SymbolOfEntry(*lookup, e))
        at = lookup->GetSymbolXrefPosition(s);
    else if (const AbsOpItem* item = OperandOfEntry(*lookup, e))
        at = lookup->GetAbsOperandXrefPosition(item);
    KvCompiledFiles* files = GetTheCompiledFiles();
    // A negative file number means that there is no position to show.
    if (at.fileNumber < 0 || !files)
        return;
    int file = at.fileNumber, lineNumber = at.line;
    // In an IEC project without the assembler switch, the trace data maps the recorded line to the
    // line of the source. If there is no trace data or no match, the recorded file and line are
    // used as they are.
    if (IsIecProject() && !IsAsmSwitchOn())
        if (TraceClass* trace = GetTheTraceClass()) {
            // Separate variables keep the recorded position intact when the translation fails.
            int sourceFile = 0, sourceLine = 0;
            if (trace->GetSourcePosition(lineNumber, file, sourceFile, sourceLine, files)) {
                file = sourceFile;
                lineNumber = sourceLine;
            }
        }
    const char* name = files->GetName(file);
    if (!name || !*name)
        return;
    // The message carries a bare pointer to this text, which is valid only until the method
    // returns. A receiver that needs the name later must copy it.
    const std::string fileName = name;
    QueryAllForms(Handle(), symbmsg::OpenFileAtLine, reinterpret_cast<WPARAM>(fileName.c_str()), LPARAM(lineNumber),
                  false);
}

// ---- Messages and keys

void TxSymbolsForm::WndProc(TMessage& message) {
    // The base form sees each message first; the cases below add to its handling and do not
    // replace it.
    TxDockForm::WndProc(message);
    switch (message.Msg) {
    // The entries refer to the lookup table they were collected from, so they are dropped before
    // the build changes it and collected anew at BuildEnded.
    case symbmsg::BuildStarting: ClearList(); break;
    case symbmsg::BuildEnded: Refresh(); break;
    case symbmsg::ProjectClosed: ClearList(); break;
    // Both parameters are pointers to strings of the sender, and either may be null. The first
    // receives the name of the selected line, or an empty text if there is none; the second is
    // always emptied. The result is this window's handle.
    case symbmsg::TextAtCursor: {
        const KvLookupTable* lookup = GetTheLookupTable();
        const int line = SelectedLine();
        if (message.WParam)
            *reinterpret_cast<std::string*>(message.WParam) =
                lookup && line >= 0 ? EntryName(*lookup, m_Entries[std::size_t(line)]) : std::string();
        if (message.LParam)
            reinterpret_cast<std::string*>(message.LParam)->clear();
        message.Result = LRESULT(Handle());
        break;
    }
    default: break;
    }
}

bool TxSymbolsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_pList && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // The Enter key of the number pad arrives with KeypadModifier, so it is let through as
        // well. Combinations with Ctrl, Shift or Alt go on to the list.
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Return:
            case Qt::Key_Enter:
            case Qt::Key_Space: LocateDefinition(SelectedLine()); return true;
            case Qt::Key_Insert: AddSymbol(); return true;
            // While no line is selected the action is disabled and its shortcut does not take the
            // key, so Delete arrives here and RemoveSymbol offers its list of choices.
            case Qt::Key_Delete: RemoveSymbol(); return true;
            default: break;
            }
        }
    }
    if (watched == m_pList->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Only notes where the press happened. The event is not consumed, so the list still
        // selects the line that a drag will then carry.
        if (mouse->button() == Qt::LeftButton)
            m_DragFrom = mouse->position().toPoint();
    }
    if (watched == m_pList->viewport() && event->type() == QEvent::MouseMove) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Small movements during a click must not start a drag. With a start distance of 10,
        // moving from (20, 30) to (26, 35) counts 6 + 5 = 11 and starts one.
        if ((mouse->buttons() & Qt::LeftButton) && SelectedLine() >= 0 &&
            (mouse->position().toPoint() - m_DragFrom).manhattanLength() >= QApplication::startDragDistance()) {
            const std::string text = DragText();
            if (!text.empty()) {
                // The watch window takes the drop by its type and the name by its prefix.
                auto* drag = new QDrag(m_pList);
                // DragText puts the prefix in front and MakeVariableNameDrag is given the name
                // without it, so the prefix is cut off by its length.
                drag->setMimeData(MakeVariableNameDrag(text.substr(std::strlen(kVariableNamePrefix))));
                // Returns only when the drop is done or cancelled. The move is then reported as
                // handled, so the list does not treat it as a change of selection.
                drag->exec(Qt::CopyAction);
                return true;
            }
        }
    }
    return TxDockForm::eventFilter(watched, event);
}

// ---- Desktop

void TxSymbolsForm::SaveDesktopSection(KvOFStream& out) {
    out.BeginSection("symbwin");
    SaveWindowDesktopParams(out);
    // The digit in the key is the column's section number, 2 for NameCol and 3 for AbsoluteCol.
    // LoadDesktopSection looks for the same keys, so both methods must change together.
    out.BeginKey("hdrwidth2");
    out << std::int32_t(m_pList->columnWidth(NameCol)) << KvOFStream::EndLine;
    out.BeginKey("hdrwidth3");
    out << std::int32_t(m_pList->columnWidth(AbsoluteCol)) << KvOFStream::EndLine;
    out.EndSection();
}

void TxSymbolsForm::LoadDesktopSection(SectionFileTokenizer& in) {
    // A desktop without this section leaves the window and its widths as they are.
    if (!in.OpenSection("symbwin"))
        return;
    LoadWindowDesktopParams(in);
    std::int32_t width = 0;
    // A width below 10 is ignored, so that a column cannot come back too narrow to grab: a stored
    // 4 keeps the present width, which is 140 at the start.
    if (in.FindKey("hdrwidth2", true) && in.GetInt(width) && width >= 10)
        m_pList->setColumnWidth(NameCol, width);
    // A missing or unreadable key leaves the reader in a failed state; clearing it lets the next
    // key be read all the same.
    in.ClearFail();
    if (in.FindKey("hdrwidth3", true) && in.GetInt(width) && width >= 10)
        m_pList->setColumnWidth(AbsoluteCol, width);
    in.ClearFail();
}
