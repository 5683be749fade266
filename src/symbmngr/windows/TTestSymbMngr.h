// The symbol manager's developer window: the whole content of the symbol manager as an indented
// list, the compiler's program-unit instances and call tree, a jump to a declaration's source line,
// and declarations entered by hand or as a fixed test set. It talks to the symbol manager through the
// compile services interfaces, as a translator does, so it tests them too.
#pragma once

#include "automation/KorvelLocalTypeLib.h"
#include "automation/KorvelTypeLib.h"
#include "KvOpenDeclarations.h"

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/com/Unknown.h"
#include "shell/windows/TxDockForm.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QWidget;

class TTestSymbMngr : public TxDockForm {
    Q_OBJECT
public:
    // The scopes of ScopeRG, in their order.
    enum Scope { scDefinition, scLocalInstance, scExternal, scGlobal, scInParam, scOutParam, scInOutParam,
                 scAlias, scTemp };
    static constexpr int kStackSize = 1000;
    static constexpr const char* kLibHeaderFile = "TestKorvel.klb";

    explicit TTestSymbMngr(QWidget* parent = nullptr);
    ~TTestSymbMngr() override;

    // The start-up switches: entering data (the entry area, Update, Reset, Generate Lib Header and a
    // changeable "Live content") and the fixed test set's button.
    void ApplySwitches(bool enterData, bool fillButton);

    // The buttons.
    void ProgBtnClick();
    void FuncBtnClick();
    void FuncBlkBtnClick();
    void EndOrgBtnClick();
    void SimpleBtnClick();
    void SubrngBtnClick();
    void ArrayBtnClick();
    void AliasBtnClick();
    void EnumBtnClick();
    void StructBtnClick();
    void EndOfMemberBtnClick();
    void UpdateBtnClick();
    void ResetBtnClick();
    void InstanceBtnClick();
    void FillTableBtnClick();
    void GenLibHdrBtnClick();
    void RebuildTrees();

    // The library header's file: "TestKorvel.klb" in the open project's Sysgen folder; empty
    // without a project.
    static std::string LibHeaderPath();
    int StackDepth() const { return m_Stack.Depth(); }

    QWidget *TopSubP = nullptr, *ChkBoxSubP = nullptr, *ButtonSubP = nullptr;
    QPushButton *ProgBtn = nullptr, *FuncBtn = nullptr, *FuncBlkBtn = nullptr, *EndOrgBtn = nullptr,
                *SimpleBtn = nullptr, *SubrngBtn = nullptr, *ArrayBtn = nullptr, *AliasBtn = nullptr,
                *EnumBtn = nullptr, *StructBtn = nullptr, *EndOfMemberBtn = nullptr, *FillTableBtn = nullptr,
                *UpdateBtn = nullptr, *InstanceBtn = nullptr, *GenLibHdrBtn = nullptr, *ResetBtn = nullptr;
    QComboBox *NameCB = nullptr, *TypeCB = nullptr, *BaseTypeCB = nullptr;
    QLineEdit* AbsAddrE = nullptr;
    QCheckBox *ConstCB = nullptr, *RetentiveCB = nullptr, *RIndxCB = nullptr, *PtrToCB = nullptr,
              *ShowInitCB = nullptr, *ShowDefFileCB = nullptr, *ShowCommentCB = nullptr, *ShowAsmCB = nullptr,
              *LiveContentCB = nullptr;
    QGroupBox* ScopeRG = nullptr;
    QButtonGroup* ScopeGroup = nullptr;
    QListWidget* ListBox = nullptr;
    QTreeWidget *InstancesTV = nullptr, *PouTV = nullptr;
    TKvTarnSink TarnSink;

protected:
    void WndProc(TMessage& message) override;

private:
    int ScopeIndex() const;
    void SelectScope(int scope);
    // The result check: false (and the box shown) for a negative result.
    bool Check(HRESULT hr);
    // Runs a declaration; an error raised before anything is declared is shown in a box.
    void Declare(const std::function<void()>& declare);
    void UpdateEnabling();
    std::string DeclarationName(const char* prefix) const;
    std::string UnitName(const char* prefix) const;
    std::string TypeName() const;
    std::string Comment(const std::string& name) const { return "Comment to " + name; }
    std::string AbsText(bool withAlias) const;
    ULONG Flags() const;
    tagEnumDefDecl DefDecl() const;
    int StructureId() const { return m_bStructOpen && !m_Stack.Empty() ? m_Stack.Top() : -1; }
    void DefineUnit(int kind);
    void AddTyped(int kind);
    // An enumeration or a structure opened for its members.
    void OpenMembers(bool enumeration);
    void Release();
    void FillTestSet();
    // The label of a name the symbol manager knows: " (id) : type", or "".
    std::string SymbolSuffix(const std::string& name, int* id);

    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    platform::ComPtr<ISymbolMngrSet> m_Set;
    platform::ComPtr<ISymbolMngrGet> m_Get;
    platform::ComPtr<ISymbolMngrText> m_Text;
    int m_nUnitCnt = 0;
    int m_nDeclCnt = 0;
    bool m_bStructOpen = false;
    bool m_bEnumOpen = false;
    KvOpenDeclarations m_Stack{kStackSize};
    bool m_bInUnit = false;
};
