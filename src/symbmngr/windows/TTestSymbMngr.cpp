/*
 * Shows the symbol manager's contents as a list and two trees, and lets a developer enter
 * declarations by hand through the manager's interfaces. The entry buttons run inside Declare,
 * which reports a missing type name and then refreshes the list and the enabling. The unit,
 * structure and enumeration flags and the stack of open ids record what is open, and
 * UpdateEnabling derives from them which buttons are offered. Project and build events refresh the
 * window, the list only while live content is checked. Release drops the interfaces, after which
 * the handlers find them null and do nothing or report an error.
 */
#include "TTestSymbMngr.h"

#include "shell/windows/KvIdeAccessors.h"

#include "compiler/CompileResults.h"
#include "compiler/KvPouNodeCollection.h"
#include "kvutils/KvBroadcast.h"
#include "kvutils/KvMessageBox.h"
#include "platform/com/ClassObjects.h"
#include "platform/com/TaskMemory.h"
#include "platform/vcl/QtText.h"
#include "platform/win/KvAtomicFile.h"
#include "projects/KvMainFileEditorMessages.h"
#include "projects/KvProject.h"
#include "shell/KvShellMessages.h"
#include "shell/KvStartSwitches.h"
#include "shell/windows/TKvMainForm.h"
#include "symbmngr/GenerateLibHeader.h"
#include "symbmngr/KvSymbolDump.h"
#include "symbmngr/KvSymbolTables.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace {

// Declarations made by hand have no real source, so they are given these file names and small
// fixed line numbers.
constexpr const char* kProgramFile = "ProgramFile.kor";
constexpr const char* kTestFile = "FC_0.st";
constexpr const char* kGlobalsFile = "Plc1.qcf";
constexpr const char* kEmptyTypeName = "Jméno typu je prázdné";

// The position of a caption becomes the id of its radio button, and ScopeIndex compares that id
// with the scope constants. The order here must therefore match their values.
const char* const kScopeCaptions[] = {"Definition", "Local instance", "External",    "Global", "In param",
                                      "Out param",  "In/Out param",   "Alias",       "Temp"};
// Entry 0 stands for a derived type, whose name is then read from BaseTypeCB. TypeName and
// UpdateEnabling both test for that index, so it has to stay first.
const char* const kTypes[] = {"Odvozený typ -->>", "BOOL", "SINT", "INT",  "DINT",  "LINT", "USINT",
                              "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "DATE", "TOD",
                              "DAT", "STRING", "BYTE", "WORD", "DWORD", "LWORD"};

// The interfaces take texts they do not change as LPSTR.
char* Str(const std::string& text) { return const_cast<char*>(text.c_str()); }

// A declaration that cannot start: its text is shown as the window's error.
struct DeclarationError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

QPushButton* Button(QWidget* parent, QLayout* layout, const char* name, const char* caption) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(name);
    // Auto default is off so that no button takes over the default role, which the constructor
    // gives to InstanceBtn.
    button->setAutoDefault(false);
    layout->addWidget(button);
    return button;
}

QCheckBox* CheckBox(QWidget* parent, QLayout* layout, const char* name, const char* caption, bool checked) {
    auto* box = new QCheckBox(caption, parent);
    box->setObjectName(name);
    box->setChecked(checked);
    layout->addWidget(box);
    return box;
}

} // namespace

// The widgets are all created before any signal is connected, because UpdateEnabling touches
// nearly all of them and runs from the first change of the type box. The switches are applied
// last, when the interfaces and the starting selections are in place.
TTestSymbMngr::TTestSymbMngr(QWidget* parent) : TxDockForm(parent) {
    setObjectName("TestSymbMngr");
    // Other code reaches the window through this pointer; the destructor clears it again, but only
    // if it still points to this window.
    IdeWindows().symbMngr = this;
    setWindowTitle(platform::ToQString("Testování manažeru symbolů"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(2, 2, 2, 2);

    // The entry area.
    TopSubP = new QWidget(central);
    TopSubP->setObjectName("TopSubP");
    auto* top = new QHBoxLayout(TopSubP);
    top->setContentsMargins(0, 0, 0, 0);
    auto* unitButtons = new QVBoxLayout;
    ProgBtn = Button(TopSubP, unitButtons, "ProgBtn", "Program");
    FuncBtn = Button(TopSubP, unitButtons, "FuncBtn", "Func");
    FuncBlkBtn = Button(TopSubP, unitButtons, "FuncBlkBtn", "FuncBlk");
    EndOrgBtn = Button(TopSubP, unitButtons, "EndOrgBtn", "End Org");
    unitButtons->addStretch(1);
    top->addLayout(unitButtons);
    auto* typeButtons = new QVBoxLayout;
    SimpleBtn = Button(TopSubP, typeButtons, "SimpleBtn", "Simple");
    SubrngBtn = Button(TopSubP, typeButtons, "SubrngBtn", "Subrange");
    ArrayBtn = Button(TopSubP, typeButtons, "ArrayBtn", "Array");
    AliasBtn = Button(TopSubP, typeButtons, "AliasBtn", "Alias");
    EnumBtn = Button(TopSubP, typeButtons, "EnumBtn", "Enum");
    StructBtn = Button(TopSubP, typeButtons, "StructBtn", "Structure");
    EndOfMemberBtn = Button(TopSubP, typeButtons, "EndOfMemberBtn", "End Member");
    typeButtons->addStretch(1);
    top->addLayout(typeButtons);
    auto* entries = new QGridLayout;
    NameCB = new QComboBox(TopSubP);
    NameCB->setObjectName("NameCB");
    NameCB->setEditable(true);
    AbsAddrE = new QLineEdit(TopSubP);
    AbsAddrE->setObjectName("AbsAddrE");
    TypeCB = new QComboBox(TopSubP);
    TypeCB->setObjectName("TypeCB");
    for (const char* type : kTypes)
        TypeCB->addItem(platform::ToQString(type));
    BaseTypeCB = new QComboBox(TopSubP);
    BaseTypeCB->setObjectName("BaseTypeCB");
    BaseTypeCB->setEditable(true);
    entries->addWidget(new QLabel("Name:", TopSubP), 0, 0);
    entries->addWidget(NameCB, 0, 1);
    entries->addWidget(new QLabel("AT:", TopSubP), 1, 0);
    entries->addWidget(AbsAddrE, 1, 1);
    entries->addWidget(new QLabel("Primitive type:", TopSubP), 2, 0);
    entries->addWidget(TypeCB, 2, 1);
    entries->addWidget(new QLabel(platform::ToQString("Jméno typu:"), TopSubP), 3, 0);
    entries->addWidget(BaseTypeCB, 3, 1);
    auto* flags = new QHBoxLayout;
    ConstCB = CheckBox(TopSubP, flags, "ConstCB", "CONST", false);
    RetentiveCB = CheckBox(TopSubP, flags, "RetentiveCB", "RETENTIVE", false);
    RIndxCB = CheckBox(TopSubP, flags, "RIndxCB", "R_INDX", false);
    PtrToCB = CheckBox(TopSubP, flags, "PtrToCB", "PTR_TO", false);
    entries->addLayout(flags, 4, 0, 1, 2);
    entries->setRowStretch(5, 1);
    top->addLayout(entries, 1);
    ScopeRG = new QGroupBox("Scope", TopSubP);
    ScopeRG->setObjectName("ScopeRG");
    ScopeGroup = new QButtonGroup(ScopeRG);
    auto* scopes = new QVBoxLayout(ScopeRG);
    // The index serves as the button id, so SelectScope can find the button by its scope value.
    for (int i = 0; i < int(std::size(kScopeCaptions)); ++i) {
        auto* radio = new QRadioButton(kScopeCaptions[i], ScopeRG);
        ScopeGroup->addButton(radio, i);
        scopes->addWidget(radio);
    }
    top->addWidget(ScopeRG);
    layout->addWidget(TopSubP);

    auto* splitter = new QSplitter(Qt::Horizontal, central);
    ListBox = new QListWidget(splitter);
    ListBox->setObjectName("ListBox");
    ListBox->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    auto* trees = new QSplitter(Qt::Vertical, splitter);
    InstancesTV = new QTreeWidget(trees);
    InstancesTV->setObjectName("InstancesTV");
    InstancesTV->setHeaderHidden(true);
    PouTV = new QTreeWidget(trees);
    PouTV->setObjectName("PouTV");
    PouTV->setHeaderHidden(true);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    ChkBoxSubP = new QWidget(central);
    ChkBoxSubP->setObjectName("ChkBoxSubP");
    auto* checks = new QHBoxLayout(ChkBoxSubP);
    checks->setContentsMargins(0, 0, 0, 0);
    ShowInitCB = CheckBox(ChkBoxSubP, checks, "ShowInitCB", "Show init string", true);
    ShowDefFileCB = CheckBox(ChkBoxSubP, checks, "ShowDefFileCB", "Show Def. File", true);
    ShowCommentCB = CheckBox(ChkBoxSubP, checks, "ShowCommentCB", "Show Comment", true);
    ShowAsmCB = CheckBox(ChkBoxSubP, checks, "ShowAsmCB", "Show Asm Name", false);
    ShowAsmCB->hide();
    FillTableBtn = Button(ChkBoxSubP, checks, "FillTableBtn", "Fill table with test values");
    FillTableBtn->hide();
    checks->addStretch(1);
    layout->addWidget(ChkBoxSubP);

    ButtonSubP = new QWidget(central);
    ButtonSubP->setObjectName("ButtonSubP");
    auto* buttons = new QHBoxLayout(ButtonSubP);
    buttons->setContentsMargins(0, 0, 0, 0);
    UpdateBtn = Button(ButtonSubP, buttons, "UpdateBtn", "Update");
    InstanceBtn = Button(ButtonSubP, buttons, "InstanceBtn", "Show in file");
    InstanceBtn->setDefault(true);
    LiveContentCB = CheckBox(ButtonSubP, buttons, "LiveContentCB", "Live content", true);
    GenLibHdrBtn = Button(ButtonSubP, buttons, "GenLibHdrBtn", "Generate Lib Header");
    ResetBtn = Button(ButtonSubP, buttons, "ResetBtn", "Reset");
    buttons->addStretch(1);
    layout->addWidget(ButtonSubP);
    setCentralWidget(central);

    const std::pair<QPushButton*, void (TTestSymbMngr::*)()> clicks[] = {
        {ProgBtn, &TTestSymbMngr::ProgBtnClick},       {FuncBtn, &TTestSymbMngr::FuncBtnClick},
        {FuncBlkBtn, &TTestSymbMngr::FuncBlkBtnClick}, {EndOrgBtn, &TTestSymbMngr::EndOrgBtnClick},
        {SimpleBtn, &TTestSymbMngr::SimpleBtnClick},   {SubrngBtn, &TTestSymbMngr::SubrngBtnClick},
        {ArrayBtn, &TTestSymbMngr::ArrayBtnClick},     {AliasBtn, &TTestSymbMngr::AliasBtnClick},
        {EnumBtn, &TTestSymbMngr::EnumBtnClick},       {StructBtn, &TTestSymbMngr::StructBtnClick},
        {EndOfMemberBtn, &TTestSymbMngr::EndOfMemberBtnClick}, {UpdateBtn, &TTestSymbMngr::UpdateBtnClick},
        {ResetBtn, &TTestSymbMngr::ResetBtnClick},     {InstanceBtn, &TTestSymbMngr::InstanceBtnClick},
        {FillTableBtn, &TTestSymbMngr::FillTableBtnClick}, {GenLibHdrBtn, &TTestSymbMngr::GenLibHdrBtnClick},
    };
    // The member pointer is copied into each lambda by an init-capture, since the array of pairs
    // is gone once the constructor returns.
    for (const auto& [button, click] : clicks)
        connect(button, &QPushButton::clicked, this, [this, click = click] { (this->*click)(); });
    // idClicked comes from a user's click only, not from SelectScope, so code that selects a scope
    // has to call UpdateEnabling itself.
    connect(ScopeGroup, &QButtonGroup::idClicked, this, [this] { UpdateEnabling(); });
    connect(TypeCB, &QComboBox::currentIndexChanged, this, [this] { UpdateEnabling(); });
    connect(LiveContentCB, &QCheckBox::toggled, this, [this] { UpdateEnabling(); });
    connect(ListBox, &QListWidget::itemDoubleClicked, this, [this] { InstanceBtnClick(); });

    // The sink's fields and handlers are filled before Advise, because project events may arrive
    // from then on.
    TarnSink.HolderControl = this;
    TarnSink.Use_TarnProject = true;
    TarnSink.On_Project_ProjectOpened = [this](tagEnumCpmType) {
        if (LiveContentCB->isChecked())
            UpdateBtnClick();
        RebuildTrees();
    };
    TarnSink.On_Project_StartOfClosingProject = [this](void*) {
        PouTV->clear();
        ListBox->clear();
    };
    // A failed advise throws EOleSysError out of the constructor.
    m_pSinkServer = std::make_unique<TKvTarnSinkServer>(&TarnSink);
    m_pSinkServer->Advise();

    // Moving from entry 0 to 1 already runs UpdateEnabling, at a time when no scope is checked
    // yet. The call at the end of ApplySwitches then sets the final state.
    TypeCB->setCurrentIndex(1); // BOOL
    SelectScope(scLocalInstance);
    // A failure here does not stop the window: the three interface pointers stay empty, the list
    // stays blank, and an attempt to declare something is reported as E_POINTER.
    if (SUCCEEDED(CoCreateInstance(CLSID_KorvelFreeCompileServices, nullptr, CLSCTX_LOCAL_SERVER,
                                   IID_ISymbolMngrSet, m_Set.GetVoidAddressOf())) &&
        m_Set) {
        m_Set.As(m_Get);
        m_Set.As(m_Text);
    }
    ApplySwitches(HasCmdLineSwitch("EnableEnterDataInTestSymbMngr"), HasCmdLineSwitch("FillBtnInTestSymbMngr"));
}

TTestSymbMngr::~TTestSymbMngr() {
    if (IdeWindows().symbMngr == this)
        IdeWindows().symbMngr = nullptr;
    // The sink goes before the interfaces are released, since its handlers call into this window
    // and use them.
    if (m_pSinkServer)
        m_pSinkServer->Unadvise();
    m_pSinkServer.reset();
    Release();
}

// Without the entry switch the live content box is disabled in its current state. It starts
// checked, so the window then just follows projects and builds.
void TTestSymbMngr::ApplySwitches(bool enterData, bool fillButton) {
    TopSubP->setVisible(enterData);
    UpdateBtn->setVisible(enterData);
    ResetBtn->setVisible(enterData);
    GenLibHdrBtn->setVisible(enterData);
    LiveContentCB->setEnabled(enterData);
    FillTableBtn->setVisible(fillButton);
    UpdateEnabling();
}

// Called when the main window closes, so that the interfaces are let go even if this window lives
// longer, and once more from the destructor.
void TTestSymbMngr::Release() {
    m_Text.Reset();
    m_Get.Reset();
    m_Set.Reset();
}

void TTestSymbMngr::WndProc(TMessage& message) {
    switch (message.Msg) {
    case cmdmsg::ShowSymbMngr:
        // This message is answered here and not handed to the base class; a nonzero WParam shows
        // the window and zero hides it. The messages below go on to the base class after their own
        // work.
        if (message.WParam)
            ShowIdeWindow(this);
        else
            hide();
        message.Result = 1;
        return;
    case 33818: // a build starts
        // ResetBtnClick clears the symbol manager itself and not just the list. With live content
        // off, this window leaves the tables as they are when a build starts.
        if (LiveContentCB->isChecked())
            ResetBtnClick();
        break;
    case 33819: // a build ended
        if (LiveContentCB->isChecked())
            UpdateBtnClick();
        // The trees are rebuilt whether or not live content is checked; the box governs the list
        // only.
        RebuildTrees();
        break;
    case 33832: // the main window closes
        Release();
        break;
    default:
        break;
    }
    TxDockForm::WndProc(message);
}

// ---- scope, names, types and flags

int TTestSymbMngr::ScopeIndex() const { return ScopeGroup->checkedId(); }

void TTestSymbMngr::SelectScope(int scope) {
    // The group returns null for an id it does not have, and the selection then stays as it is.
    if (QAbstractButton* button = ScopeGroup->button(scope))
        button->setChecked(true);
}

std::string TTestSymbMngr::DeclarationName(const char* prefix) const {
    // A typed name wins over a generated one. Otherwise the prefix, a word for the kind and the
    // counter are joined: "Simple_" with a local instance and a count of 3 gives
    // "Simple_Instance_3". An open enumeration or structure is tested before the scope, because
    // OpenMembers sets the scope to Definition and the word would otherwise be "Type".
    const std::string typed = platform::FromQString(NameCB->currentText());
    if (!typed.empty())
        return typed;
    std::string word;
    if (m_bEnumOpen)
        word = "EnumItem";
    else if (m_bStructOpen)
        word = "StructMember";
    else
        switch (ScopeIndex()) {
        case scDefinition: word = "Type"; break;
        case scLocalInstance: word = "Instance"; break;
        case scExternal: word = "External"; break;
        case scGlobal: word = "Global"; break;
        case scAlias: word = "Alias"; break;
        default: word = "Unknown"; break;
        }
    return prefix + word + "_" + std::to_string(m_nDeclCnt);
}

// Gives the chosen primitive type, or the typed name when entry 0 is selected. An empty derived
// name throws DeclarationError, which Declare shows, so callers ask for the type before they
// declare anything.
std::string TTestSymbMngr::TypeName() const {
    if (TypeCB->currentIndex() > 0)
        return platform::FromQString(TypeCB->currentText());
    const std::string derived = platform::FromQString(BaseTypeCB->currentText());
    if (derived.empty())
        throw DeclarationError(kEmptyTypeName);
    return derived;
}

// An address is taken over for a local instance, and for an alias if the caller allows it. In
// other scopes the text in the field is ignored and an empty address is passed.
std::string TTestSymbMngr::AbsText(bool withAlias) const {
    const int scope = ScopeIndex();
    if (scope == scLocalInstance || (withAlias && scope == scAlias))
        return platform::FromQString(AbsAddrE->text());
    return {};
}

// The direction bits count only inside a unit, where the parameter scopes can be chosen. The check
// boxes are added to them: In param with CONST gives VF_INPUT | VF_CONST.
ULONG TTestSymbMngr::Flags() const {
    ULONG flags = 0;
    if (m_bInUnit)
        switch (ScopeIndex()) {
        case scInParam: flags |= VF_INPUT; break;
        case scOutParam: flags |= VF_OUTPUT; break;
        case scInOutParam: flags |= VF_INOUT; break;
        case scTemp: flags |= VF_TEMP; break;
        default: break;
        }
    if (ConstCB->isChecked())
        flags |= VF_CONST;
    if (RetentiveCB->isChecked())
        flags |= VF_RETENTIVE;
    if (RIndxCB->isChecked())
        flags |= VF_R_OFFS;
    if (PtrToCB->isChecked())
        flags |= VF_PTR_TO;
    return flags;
}

tagEnumDefDecl TTestSymbMngr::DefDecl() const {
    // By what each scope means; the parameters and temporaries are the unit's own instances.
    switch (ScopeIndex()) {
    case scDefinition: return ddDeclareType;
    case scExternal: return ddExternalInstance;
    case scGlobal: return ddDefineGlobal;
    case scAlias: return ddAlias;
    // Local instances, parameters and temporaries end up here; Flags tells the parameters and
    // temporaries apart.
    default: return ddDefineInstance;
    }
}

// ---- the result check

bool TTestSymbMngr::Check(HRESULT hr) {
    // Success codes above 0 pass as well. On failure the user sees a message and the caller gets
    // false, so callers just stop without reporting again.
    if (hr >= 0)
        return true;
    LPSTR text = nullptr;
    // The manager's own text is preferred. Without the interface, or if it has no text for the
    // code, the system's message for the code is shown.
    if (!m_Set || FAILED(m_Set->GetMessageString(hr, &text))) {
        ShowSystemErrorBox(Handle(), static_cast<DWORD>(hr));
        return false;
    }
    // The text is copied before it is freed, because the message box is shown after that.
    const std::string message = text ? text : "";
    CoTaskMemFree(text);
    ShowMessageBoxStr(Handle(), message, MB_OK | MB_ICONERROR, "COM Error");
    return false;
}

// Runs one entry action and then refreshes, also when the action returned early or threw
// DeclarationError, so the list and the buttons match what was really declared. Other exceptions
// pass through, and the refresh is then skipped.
void TTestSymbMngr::Declare(const std::function<void()>& declare) {
    try {
        declare();
    } catch (const DeclarationError& error) {
        ShowMessageBoxStr(Handle(), error.what(), MB_OK | MB_ICONERROR);
    }
    UpdateBtnClick();
    UpdateEnabling();
}

// ---- the entry buttons

std::string TTestSymbMngr::UnitName(const char* prefix) const {
    const std::string typed = platform::FromQString(NameCB->currentText());
    // A typed name is used as it stands; otherwise the unit counter is appended, so "Program_"
    // with a count of 1 gives "Program_1".
    return typed.empty() ? prefix + std::to_string(m_nUnitCnt) : typed;
}

void TTestSymbMngr::DefineUnit(int kind) {
    if (!m_Set)
        return (void)Check(E_POINTER);
    // Tested before the manager is called: a unit whose id could not be pushed would be open
    // there, and EndOrgBtnClick would have no id to end it with.
    if (m_Stack.Full())
        return;
    // The result type first: an empty derived type name declares nothing.
    const std::string type = kind == ptFunction ? TypeName() : std::string();
    m_bInUnit = true;
    // A new unit starts with its input parameters, so that scope is selected for the next entry.
    SelectScope(scInParam);
    int id = 0;
    HRESULT hr = S_OK;
    if (kind == ptProgram) {
        ++m_nUnitCnt;
        const std::string unit = UnitName("Program_");
        hr = m_Set->DefineProgram(Str(unit), Str(Comment(unit)), Str(kProgramFile), 1, &id);
    } else if (kind == ptFunction) {
        ++m_nUnitCnt;
        const std::string unit = UnitName("Function_");
        hr = m_Set->DefineFunction(Str(unit), Str(type), VARIANT_FALSE, Str(Comment(unit)), Str(kProgramFile), 2, &id);
    } else {
        const std::string unit = UnitName("FuncBlk_");
        hr = m_Set->DeclareFunctionBlock(Str(unit), Str(Comment(unit)), Str(kProgramFile), 3, &id);
        ++m_nUnitCnt;
    }
    // Only an id the manager has handed out with success is pushed, so EndOrgBtnClick does not end
    // a unit that was refused.
    if (Check(hr))
        m_Stack.Push(id);
}

void TTestSymbMngr::ProgBtnClick() { Declare([this] { DefineUnit(ptProgram); }); }
void TTestSymbMngr::FuncBtnClick() { Declare([this] { DefineUnit(ptFunction); }); }
void TTestSymbMngr::FuncBlkBtnClick() { Declare([this] { DefineUnit(ptFunctionBlock); }); }

void TTestSymbMngr::EndOrgBtnClick() {
    Declare([this] {
        if (m_Stack.Empty() || !m_Set)
            return;
        m_bInUnit = false;
        // Outside a unit, UpdateEnabling offers Program and Func for the local instance scope, so
        // another unit can be started right away.
        SelectScope(scLocalInstance);
        int restored = 0;
        // Pop takes the innermost id off even if the manager then refuses to end it. The value it
        // gives back in restored is not used.
        Check(m_Set->EndOrgUnit(m_Stack.Pop(), &restored));
    });
}

// Declares a simple variable or type, a subrange or an array with the scope, flags and names from
// the entry area. The dimensions are fixed, as the window has no fields for them.
void TTestSymbMngr::AddTyped(int typeClass) {
    if (!m_Set)
        return (void)Check(E_POINTER);
    static const char* const prefixes[] = {"Simple_", "Subrange_", "Array_"};
    const char* prefix = prefixes[typeClass == ptSubrange ? 1 : typeClass == ptArray ? 2 : 0];
    const std::string name = DeclarationName(prefix);
    const std::string comment = Comment(name);
    int id = 0;
    HRESULT hr = S_OK;
    // While an enumeration is open, the Simple button adds a value to it. The enumeration is named
    // by the id on top of the stack, and the type, flags and scope are not passed.
    if (typeClass == ptSimple && m_bEnumOpen) {
        if (m_Stack.Empty())
            return;
        hr = m_Set->DefineEnumMember(m_Stack.Top(), Str(name), Str(comment), 4, &id);
    } else if (typeClass == ptSimple) {
        // Fetched ahead of the call, so an empty derived name throws before the manager has been
        // asked for anything.
        const std::string type = TypeName();
        hr = m_Set->AddSimpleType(DefDecl(), Flags(), StructureId(), Str(name), Str(type), Str(AbsText(true)),
                                  Str(""), Str(comment), Str(kProgramFile), 4, &id);
    } else if (typeClass == ptSubrange) {
        // A subrange is declared as INT from 1 to 100, whatever type is selected.
        const tagKvSubrangeDescription range{1, 100};
        hr = m_Set->AddSubrange(DefDecl(), Flags(), StructureId(), Str(name), Str("INT"), Str(AbsText(false)), range,
                                0, nullptr, Str(""), Str(comment), Str(kProgramFile), 5, &id);
    } else {
        const std::string type = TypeName();
        // The array has two dimensions, 1 to 100 and 0 to 99, which makes 100 * 100 = 10000
        // elements.
        tagKvSubrangeDescription ranges[] = {{1, 100}, {0, 99}};
        hr = m_Set->AddArray(DefDecl(), Flags(), StructureId(), Str(name), Str(type), Str(AbsText(false)), 2, ranges,
                             Str(""), Str(comment), Str(kProgramFile), 6, &id);
    }
    // The counter moves on only after a success, so a refused entry does not use up a generated
    // name.
    if (Check(hr))
        ++m_nDeclCnt;
}

void TTestSymbMngr::SimpleBtnClick() { Declare([this] { AddTyped(ptSimple); }); }
void TTestSymbMngr::SubrngBtnClick() { Declare([this] { AddTyped(ptSubrange); }); }
void TTestSymbMngr::ArrayBtnClick() { Declare([this] { AddTyped(ptArray); }); }

void TTestSymbMngr::AliasBtnClick() {
    // What an alias would be declared with, checked as for the others; nothing is declared.
    Declare([this] {
        const std::string name = DeclarationName("Simple_");
        (void)Comment(name), (void)AbsText(true), (void)Flags();
    });
}

// Opens an enumeration or a structure and pushes its id, so that the following entries become its
// members until EndOfMemberBtnClick. As in DefineUnit, a full stack is refused before the manager
// is called.
void TTestSymbMngr::OpenMembers(bool enumeration) {
    if (!m_Set)
        return (void)Check(E_POINTER);
    if (m_Stack.Full())
        return;
    // The reference picks the flag that belongs to the kind. It is set before the call and taken
    // back in the failure branch, so no members are offered for something that was not opened.
    bool& open = enumeration ? m_bEnumOpen : m_bStructOpen;
    open = true;
    SelectScope(scDefinition);
    const std::string typed = platform::FromQString(NameCB->currentText());
    // The generated name shares its counter with AddTyped: with a count of 4 a structure is called
    // "StructType_4".
    const std::string name =
        typed.empty() ? (enumeration ? "EnumType_" : "StructType_") + std::to_string(m_nDeclCnt) : typed;
    int id = 0;
    const HRESULT hr =
        enumeration ? m_Set->DeclareEnumeration(0, Str(name), Str(""), Str(Comment(name)), Str(kProgramFile), 6, &id)
                    : m_Set->DeclareStructure(0, Str(name), Str(""), Str(Comment(name)), Str(kProgramFile), 7, &id);
    if (Check(hr)) {
        ++m_nDeclCnt;
        m_Stack.Push(id);
    } else {
        open = false;
    }
}

void TTestSymbMngr::EnumBtnClick() { Declare([this] { OpenMembers(true); }); }
void TTestSymbMngr::StructBtnClick() { Declare([this] { OpenMembers(false); }); }

void TTestSymbMngr::EndOfMemberBtnClick() {
    Declare([this] {
        // A stack that is not empty is not enough, since the id on top may belong to a unit; one
        // of the two flags has to be set as well.
        if (m_Stack.Empty() || !m_Set || !(m_bStructOpen || m_bEnumOpen))
            return;
        Check(m_Set->EndDefineMembers(m_Stack.Pop()));
        // UpdateEnabling offers neither Enum nor Structure while one of them is open, so at most
        // one flag is set and both can be cleared together.
        m_bStructOpen = m_bEnumOpen = false;
    });
}

// ---- the list and the trees

void TTestSymbMngr::UpdateBtnClick() {
    // The old lines go first, so the list is left empty rather than outdated when the interface is
    // missing.
    ListBox->clear();
    if (!m_Get)
        return;
    KvSymbolDumpOptions options;
    options.initString = ShowInitCB->isChecked();
    options.asmName = ShowAsmCB->isChecked();
    options.comment = ShowCommentCB->isChecked();
    options.defFile = ShowDefFileCB->isChecked();
    // The row with the highest id is selected, wherever it stands: for ids 3, 12 and 7 it is the
    // second row. Lines with an id of 0 or less are never selected.
    int selected = -1, lastId = 0;
    for (const KvSymbolDumpLine& line : DumpSymbolManager(m_Get.Get(), m_Text.Get(), options)) {
        ListBox->addItem(platform::ToQString(line.text));
        // The line of the last declared record.
        if (line.id > lastId) {
            lastId = line.id;
            selected = ListBox->count() - 1;
        }
    }
    if (selected >= 0)
        ListBox->setCurrentRow(selected);
}

void TTestSymbMngr::ResetBtnClick() {
    // Clears the process's symbol tables directly instead of going through the interface. The ids
    // on the stack and the open flags refer to records of those tables, so they have to be dropped
    // along with them.
    if (KvSymbolTables* sm = GetSymbolTables())
        sm->Clear();
    m_nUnitCnt = m_nDeclCnt = 0;
    m_bStructOpen = m_bEnumOpen = m_bInUnit = false;
    m_Stack.Clear();
    SelectScope(scLocalInstance);
    UpdateBtnClick();
    UpdateEnabling();
}

// Gives the text that follows a unit's name in the trees, such as " (12) : REAL" for record 12 of
// type REAL. An unknown name gives an empty text.
std::string TTestSymbMngr::SymbolSuffix(const std::string& name, int* idOut) {
    int id = 0;
    // Set at once, so the caller has a defined id on the early return too.
    if (idOut)
        *idOut = 0;
    if (!m_Get || name.empty() || m_Get->GetSymbolId(Str(name), 1, &id) != S_OK || id <= 0)
        return {};
    tagKvSymbolInfoStr info{};
    std::string type;
    // If the record's details or its type text cannot be had, the type stays empty and the id is
    // still shown.
    if (SUCCEEDED(m_Get->GetAllSymbolInfo2(id, &info)) && m_Text) {
        LPSTR text = nullptr;
        // The record holds a handle and not a pointer to the text, so the type name has to be
        // fetched through the text interface. That text belongs to this method, which frees it
        // below.
        if (info.constlpszAnswerStrings[asTypeName] &&
            SUCCEEDED(m_Text->GetHandleText(info.constlpszAnswerStrings[asTypeName], &text)) && text)
            type = text;
        CoTaskMemFree(text);
    }
    if (idOut)
        *idOut = id;
    return " (" + std::to_string(id) + ") : " + type;
}

void TTestSymbMngr::RebuildTrees() {
    // Both trees are emptied before the sources are asked for, so nothing old remains when there
    // is no instance list or call tree.
    InstancesTV->clear();
    PouTV->clear();
    if (const KvPouInstancesCollection* instances = GetThePouInstances())
        for (int i = 0; i < instances->GetCount(); ++i) {
            const std::string name = (*instances)[i]->GetName();
            new QTreeWidgetItem(InstancesTV, {platform::ToQString(name + SymbolSuffix(name, nullptr))});
        }
    const KvPouNodeCollection* tree = GetThePouCallTree();
    if (!tree)
        return;
    // Writes the name with its suffix and keeps the symbol id in the item's user data, where 0
    // means that no symbol was found.
    auto label = [this](const KvPouNodeObject& node, QTreeWidgetItem* item) {
        char name[256];
        node.GetName(name, sizeof name);
        int id = 0;
        item->setText(0, platform::ToQString(name + SymbolSuffix(name, &id)));
        item->setData(0, Qt::UserRole, id);
    };
    for (int i = 0; i < tree->GetCount(); ++i) {
        const KvPouNodeObject* node = tree->At(i);
        if (!node)
            continue;
        auto* item = new QTreeWidgetItem(PouTV);
        label(*node, item);
        // A call is an index into the same collection. The tree stops at the directly called
        // units; their own calls are not expanded here, so units that call each other cannot lead
        // to endless nesting.
        for (int c = 0; c < node->GetCount(); ++c)
            if (const KvPouNodeObject* called = tree->At(node->CallAt(c).calledIndex))
                label(*called, new QTreeWidgetItem(item));
    }
}

void TTestSymbMngr::InstanceBtnClick() {
    const QListWidgetItem* item = ListBox->currentItem();
    if (!item || !m_Get)
        return;
    const std::string line = platform::FromQString(item->text());
    // The id is read back from the line's text, as the number after the first '['. A change to the
    // dump format has to keep this, or the jump to the source no longer works.
    const std::size_t open = line.find('[');
    if (open == std::string::npos)
        return;
    const int id = std::atoi(line.c_str() + open + 1);
    // atoi gives 0 when no digits follow the bracket, so such a line is left out here as well.
    if (id <= 0)
        return;
    tagKvSymbolInfoStr info{};
    if (!Check(m_Get->GetAllSymbolInfo2(id, &info)))
        return;
    LPSTR file = nullptr;
    if (!Check(m_Get->GetFileName(info.DefFile, &file)))
        return;
    // The copy lets the returned text be freed before the message goes out. Receivers get a
    // pointer into this string, which is valid only until the method ends, so one that needs the
    // name later must copy it.
    const std::string name = file ? file : "";
    CoTaskMemFree(file);
    SendMessageToAllForms(0, WM_KV_OPEN_FILE_AT_LINE, reinterpret_cast<WPARAM>(name.c_str()),
                          static_cast<LPARAM>(info.DefLine));
}

// ---- the fixed test set and the library header

void TTestSymbMngr::FillTableBtnClick() {
    Declare([this] { FillTestSet(); });
}

// Declares a fixed set in the order of its dependencies: the enumeration, the arrays, the
// structure that uses both, the program that uses the structure, and the globals that use the
// program. The first failure ends it, and what was declared before that stays in the tables.
void TTestSymbMngr::FillTestSet() {
    if (!m_Set || !m_Get)
        return (void)Check(E_POINTER);
    int id = 0, dummy = 0;
    // Both helpers return the result of Check, so a chain of them stops at the first failure and
    // shows one message. The new record's id goes to dummy, which leaves the id of the open
    // declaration alone.
    auto simple = [&](tagEnumDefDecl decl, ULONG flags, int structure, const char* name, const char* type,
                      const char* init, const char* comment, const char* file, int line) {
        return Check(m_Set->AddSimpleType(decl, flags, structure, Str(name), Str(type), Str(""), Str(init),
                                          Str(comment), Str(file), line, &dummy));
    };
    // Each pair is one dimension and the number of pairs is passed along: {{0, 3}, {0, 3}} is two
    // dimensions of 4, or 16 elements.
    auto array = [&](tagEnumDefDecl decl, ULONG flags, int structure, const char* name, const char* type,
                     std::vector<tagKvSubrangeDescription> ranges, const char* file, int line) {
        return Check(m_Set->AddArray(decl, flags, structure, Str(name), Str(type), Str(""),
                                     static_cast<int>(ranges.size()), ranges.data(), Str(""), Str(""), Str(file), line,
                                     &dummy));
    };

    if (!Check(m_Set->DeclareEnumeration(0, Str("TEnumType"), Str("Enum0"), Str("Enumeration type"), Str(kTestFile),
                                         1, &id)))
        return;
    for (const char* value : {"Enum0", "Enum1", "Enum2"})
        if (!Check(m_Set->DefineEnumMember(id, Str(value), Str(std::string("Comment to ") + value), 2, &dummy)))
            return;
    if (!Check(m_Set->EndDefineMembers(id)))
        return;
    if (!array(ddDeclareType, 0, -1, "TEnumTypeArray", "TEnumType", {{0, 9}}, kTestFile, 5) ||
        !array(ddDeclareType, 0, -1, "TDumbArray", "BYTE", {{0, 15}}, kTestFile, 6))
        return;

    if (!Check(m_Set->DeclareStructure(0, Str("KvadratBlk"), Str(""), Str("Structure"), Str(kTestFile), 8, &id)))
        return;
    // Passing this id makes the following entries members of the structure; the declarations
    // outside it pass -1.
    const int structure = id;
    if (!simple(ddDeclareType, 0, structure, "enumType", "TEnumType", "", "", kTestFile, 9) ||
        !simple(ddDeclareType, 0, structure, "Param_1", "REAL", "", "", kTestFile, 10) ||
        !simple(ddDeclareType, 0, structure, "Param_2", "REAL", "", "", kTestFile, 11) ||
        !simple(ddDeclareType, 0, structure, "Result", "LREAL", "", "", kTestFile, 12) ||
        !simple(ddDeclareType, 0, structure, "DumbArray", "TDumbArray", "", "", kTestFile, 13) ||
        !simple(ddDeclareType, 0, structure, "EnumArray", "TEnumTypeArray", "", "", kTestFile, 14) ||
        !Check(m_Set->EndDefineMembers(structure)))
        return;

    if (!Check(m_Set->DefineProgram(Str("TTestFB"), Str("Program"), Str(kTestFile), 16, &id)))
        return;
    const int program = id;
    // These entries name no owner. They are declared between DefineProgram and EndOrgUnit, and
    // their flags mark inputs, outputs and the constant.
    if (!simple(ddDefineInstance, VF_INPUT | VF_PTR_TO, -1, "iby", "BYTE", "", "", kTestFile, 17) ||
        !simple(ddDefineInstance, VF_INPUT, -1, "iw", "WORD", "", "", kTestFile, 18) ||
        !simple(ddDefineInstance, VF_INPUT, -1, "it", "TIME", "", "", kTestFile, 19) ||
        !array(ddDefineInstance, VF_INPUT, -1, "bita", "BOOL", {{0, 7}}, kTestFile, 20) ||
        !array(ddDefineInstance, VF_INPUT, -1, "bitb", "BOOL", {{0, 7}}, kTestFile, 21) ||
        !array(ddDefineInstance, VF_INPUT, -1, "arrayA", "BYTE", {{0, 3}, {0, 3}}, kTestFile, 22) ||
        !simple(ddDefineInstance, VF_OUTPUT, -1, "odint", "DINT", "", "", kTestFile, 23) ||
        !simple(ddDefineInstance, VF_OUTPUT, -1, "oreal", "REAL", "", "", kTestFile, 24) ||
        !simple(ddDefineInstance, VF_CONST, -1, "i", "INT", "5", "", kTestFile, 25) ||
        !simple(ddDefineInstance, 0, -1, "j", "BYTE", "", "", kTestFile, 26) ||
        !array(ddDefineInstance, 0, -1, "kq", "KvadratBlk", {{1, 2}}, kTestFile, 27) ||
        !array(ddDefineInstance, 0, -1, "BitLast", "BOOL", {{0, 3}, {0, 7}}, kTestFile, 28))
        return;
    int restored = 0;
    // The unit is ended before the globals are declared, and looking it up by name confirms that
    // it can be found from outside.
    if (!Check(m_Set->EndOrgUnit(program, &restored)) || !Check(m_Get->GetSymbolId(Str("TTestFB"), 1, &id)))
        return;

    // The lookup in this chain spells the global just declared in a different letter case, so the
    // set also exercises how the manager matches names.
    if (!simple(ddDefineGlobal, 0, -1, "EnumType", "TEnumType", "", "", kGlobalsFile, 1) ||
        !simple(ddDefineGlobal, VF_RETENTIVE, -1, "TestStrIec", "TTestFB", "", "", kGlobalsFile, 2) ||
        !Check(m_Get->GetSymbolId(Str("TestStrIEC"), 1, &id)) ||
        !simple(ddDefineGlobal, VF_PUBLIC, -1, "GlobalTestFB", "TTestFB", "Par1 := ...", "Comment", kGlobalsFile, 3))
        return;
    array(ddDefineGlobal, 0, -1, "TestWordArray", "WORD", {{0, 9}, {0, 4}}, kGlobalsFile, 4);
}

std::string TTestSymbMngr::LibHeaderPath() {
    const KvProject& project = GetCurrentProject();
    // An empty path means that there is no project to write into; GenLibHdrBtnClick then does
    // nothing.
    if (!project.HasPrjFile())
        return {};
    return project.GetDirectory() + "/Sysgen/" + kLibHeaderFile;
}

void TTestSymbMngr::GenLibHdrBtnClick() {
    const std::string path = LibHeaderPath();
    if (path.empty() || !m_Get)
        return;
    int count = 0;
    if (!Check(m_Get->GetGlobalTableItemsCount(&count)))
        return;
    // The header is built in memory, so a generator error leaves an existing file untouched.
    std::ostringstream text(std::ios::binary);
    // Item 0 is left out: for 5 items the generator gets 1 and 4. With 0 or 1 item it is not run,
    // and an empty header is written.
    const int rc = count > 1 ? GenerateLibHeader(text, 1, count - 1) : 0;
    if (rc != 0) {
        ShowMessageBoxId(Handle(), rc, MB_OK | MB_ICONERROR);
        return;
    }
    // The directory error is not reported on its own: without the directory the write below fails
    // and shows its message.
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    if (!WriteFileAtomically(path, text.str()))
        ShowCannotCreateFileBox(Handle(), path);
}

// ---- enabling

void TTestSymbMngr::UpdateEnabling() {
    // Starts with the flag, scope and type controls enabled, lets one branch decide on the entry
    // buttons by what is open, and then only narrows that choice. An open enumeration or structure
    // is tested first, because it takes priority over the scope and over the unit around it.
    const int scope = ScopeIndex();
    QPushButton* const entry[] = {ProgBtn, FuncBtn, FuncBlkBtn, EndOrgBtn, SimpleBtn, SubrngBtn,
                                  ArrayBtn, AliasBtn, EnumBtn, StructBtn, EndOfMemberBtn};
    QCheckBox* const flagBoxes[] = {ConstCB, RetentiveCB, RIndxCB, PtrToCB};
    const bool full = m_Stack.Full();
    for (QAbstractButton* box : flagBoxes)
        box->setEnabled(true);
    ScopeRG->setEnabled(true);
    TypeCB->setEnabled(true);
    // Parameters and temporaries belong to a unit, so outside one these scopes cannot be picked.
    for (int p : {int(scInParam), int(scOutParam), int(scInOutParam), int(scTemp)})
        ScopeGroup->button(p)->setEnabled(m_bInUnit);

    if (m_bEnumOpen || m_bStructOpen) {
        for (QPushButton* b : entry)
            b->setEnabled(false);
        SimpleBtn->setEnabled(true);
        EndOfMemberBtn->setEnabled(true);
        // A structure may hold subranges and arrays, while an enumeration takes nothing but plain
        // values.
        SubrngBtn->setEnabled(m_bStructOpen);
        ArrayBtn->setEnabled(m_bStructOpen);
        EnumBtn->setEnabled(false);
        StructBtn->setEnabled(false);
        for (QCheckBox* box : flagBoxes) {
            // The boxes are cleared as well as disabled, since Flags reads their state even when
            // they are disabled.
            box->setChecked(false);
            box->setEnabled(false);
        }
        ScopeRG->setEnabled(false);
        if (m_bEnumOpen) {
            // A change of the index runs this method again through the signal. The inner run finds
            // the same index already set, so no further signal follows and the nesting ends there.
            TypeCB->setCurrentIndex(TypeCB->findText("SINT"));
            TypeCB->setEnabled(false);
        }
    } else if (scope == scAlias) {
        for (QPushButton* b : entry)
            b->setEnabled(false);
    } else if (m_bInUnit) {
        for (QPushButton* b : entry)
            b->setEnabled(true);
    } else {
        for (QPushButton* b : entry)
            b->setEnabled(false);
        // With no unit open, a program or a function starts from the local instance scope and a
        // function block from the definition scope; other entries wait until a unit is open.
        ProgBtn->setEnabled(scope == scLocalInstance);
        FuncBtn->setEnabled(scope == scLocalInstance);
        FuncBlkBtn->setEnabled(scope == scDefinition);
    }
    // The button's present state is part of the condition, so this can take back what a branch
    // allowed but cannot enable what it refused.
    EndOrgBtn->setEnabled(EndOrgBtn->isEnabled() && m_bInUnit && !m_Stack.Empty());
    // Only an open structure or enumeration is ended, never the unit below it.
    EndOfMemberBtn->setEnabled(EndOfMemberBtn->isEnabled() && (m_bStructOpen || m_bEnumOpen) && !m_Stack.Empty());
    // No push beyond the stack's size.
    if (full)
        for (QPushButton* b : {ProgBtn, FuncBtn, FuncBlkBtn, EnumBtn, StructBtn})
            b->setEnabled(false);
    // The derived name is needed only with entry 0 selected. While an enumeration is open the type
    // box is disabled, and this field with it.
    const bool derived = TypeCB->isEnabled() && TypeCB->currentIndex() == 0;
    BaseTypeCB->setEnabled(derived);
    // With live content on, the list follows the events, so updating and resetting by hand are
    // turned off. Only the buttons are affected; the code still calls their handlers directly.
    const bool manual = !LiveContentCB->isChecked();
    UpdateBtn->setEnabled(manual);
    ResetBtn->setEnabled(manual);
    GenLibHdrBtn->setEnabled(GetCurrentProject().HasPrjFile());
}
