// The "Files in project" tool window: the project's main file, its files in compile order and, for
// the central units that use them, its libraries; the commands that change these lists; and a list
// of related files kept only in the desktop.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "projects/KvProjectFilesTree.h"
#include "shell/windows/TxDockForm.h"

#include <memory>
#include <string>
#include <vector>

class QAction;
class QHeaderView;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TxListBox;

class TKvProjectFilesForm : public TxDockForm {
    Q_OBJECT
public:
    explicit TKvProjectFilesForm(QWidget* parent = nullptr);
    ~TKvProjectFilesForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return KvProjectFilesDesktop::kSection; }

    QTreeWidget* Tree() const { return m_pTree; }
    TxListBox* RelatedFilesLB() const { return m_pRelated; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    QMenu* LocalMenu() const { return m_pLocalMenu; }
    const KvProjectFilesTree& Nodes() const { return m_Nodes; }
    const std::vector<std::string>& RelatedFiles() const { return m_RelatedFiles; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    // The local menu's items by name ("LM_Open", "LM_RemoveObject", ...).
    QAction* Action(const char* name) const;

    int SelectedPos() const;
    void SelectPos(int pos);
    void FillTree();
    void RefreshTree();
    void RefreshCommandStates();

    void OpenSelected();
    void NewFile();
    // An empty name asks for one (initialName for the dialog); newMode creates a missing file.
    void AddFile(const std::string& fileName, const std::string& initialName, bool newMode);
    // An empty name asks for one.
    void AddLibrary(const std::string& fileName);
    void RemoveAt(int pos, bool ask, bool focus);
    void Move(int pos, bool earlier, bool librariesToo, bool focus);
    void ToggleLib();
    void FileNameChanged(const std::string& oldName, const std::string& newName);
    void AddRelatedFile(const std::string& path, bool open);
    void RemoveRelatedFile();
    void OpenRelatedFile();
    void ChooseFileToOpen();

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SetModified(bool on);
    void Changed();
    void OpenFile(const std::string& file);
    void CloseWindowOf(const std::string& path);
    void RefillRelated();
    void UpdateRelatedCommands();
    void StoreDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);
    bool LibrariesWanted() const;
    int RelatedMinHeight() const;

    KvProjectFilesTree m_Nodes;
    std::vector<QTreeWidgetItem*> m_Items;
    bool m_bModified = false;
    std::vector<std::string> m_RelatedFiles;
    std::string m_LibrariesText = "Libraries";
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    QToolBar* m_pToolBar = nullptr;
    QToolButton* m_pButtons[6] = {};
    QTreeWidget* m_pTree = nullptr;
    QWidget* m_pTop = nullptr;
    QWidget* m_pBottom = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QHeaderView* m_pHeader = nullptr;
    TxListBox* m_pRelated = nullptr;
    QMenu* m_pLocalMenu = nullptr;
    QMenu* m_pRelatedMenu = nullptr;
    QAction* m_pOpen = nullptr;
    QAction* m_pNew = nullptr;
    QAction* m_pAdd = nullptr;
    QAction* m_pRemove = nullptr;
    QAction* m_pToggleLib = nullptr;
    QAction* m_pAddLib = nullptr;
    QAction* m_pUp = nullptr;
    QAction* m_pDown = nullptr;
    QAction* m_pRelatedOpen = nullptr;
    QAction* m_pRelatedAdd = nullptr;
    QAction* m_pRelatedRemove = nullptr;
};
