// The "Project groups" tool window: the group files beside the open group, the open group's projects
// below its row, another group's projects looked into without opening it, and opening a project
// of any listed group with one click.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "projects/KvProjectsRows.h"
#include "shell/windows/TxDockForm.h"

#include <functional>
#include <memory>
#include <string>

class QAction;
class QMenu;
class QToolBar;
class QToolButton;
class TxListBox;

class TKvProjectsForm : public TxDockForm {
    Q_OBJECT
public:
    explicit TKvProjectsForm(QWidget* parent = nullptr);
    ~TKvProjectsForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return "ctrlswin"; }

    // The main window's group opening (create-if-missing and select are false).
    std::function<void(const std::string& groupFile)> OpenProjectGroupFile;

    TxListBox* ListBox() const { return m_pList; }
    QToolButton* DisableCommunToolBtn() const { return m_pDisableBtn; }
    QMenu* PopupMenu() const { return m_pMenu; }
    const KvProjectsRows& Rows() const { return m_Rows; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }
    bool CommunicationDisabled() const { return m_bCommDisabled; }

    void SetCommunicationDisabled(bool on);
    std::string GetSelectedProjectName() const;
    std::string GetSelectedProjectPath() const;

    void SetGroupsFolder(const std::string& groupFile);
    void ScanGroups();
    void InsertCurrentGroupProjects();
    void ToggleGroupProjects(const std::string& groupFile);
    bool OpenGroup(const std::string& groupFile, bool openProject);
    bool OpenProject(const std::string& projectFile);
    void ChooseProject();

protected:
    void WndProc(TMessage& message) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Runs a step that may fail in the project manager; the failure is shown.
    void Guarded(const std::function<void()>& action);
    void ShowRows();
    void EnsureSelectionVisible();
    void OpenSelectedGroup();
    std::string ManagerGroupDir() const;
    std::string GroupExt() const;

    KvProjectsRows m_Rows;
    bool m_bCommDisabled = false;
    bool m_bDoubleClick = false;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    QToolBar* m_pToolBar = nullptr;
    QToolButton* m_pDisableBtn = nullptr;
    TxListBox* m_pList = nullptr;
    QMenu* m_pMenu = nullptr;
    QAction* m_pOpenPlc = nullptr;
    QAction* m_pDisableCommun = nullptr;
};
