// The "Opened files" tool window: the files open in editors and panel designers, in opening order
// (a file opened twice is listed twice), and the windows that float. It learns of files only from
// the editors' messages and of windows by looking at all forms when told the docking changed.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "TxDockForm.h"

#include <QPointer>

#include <memory>
#include <string>
#include <vector>

class QAction;
class QHeaderView;
class QMenu;
class QSplitter;
class TxListBox;

class TKvOpenFilesForm : public TxDockForm {
    Q_OBJECT
public:
    explicit TKvOpenFilesForm(QWidget* parent = nullptr);
    ~TKvOpenFilesForm() override;

    void Localize() override;
    const char* GetStreamSectionName() const override { return "openfileswin"; }

    const std::vector<std::string>& OpenFiles() const { return m_OpenFiles; }
    TxListBox* FilesListBox() const { return m_pFiles; }
    TxListBox* WindowsListBox() const { return m_pWindows; }
    QHeaderView* HdrCtrl() const { return m_pHeader; }
    QAction* ShowFileAction() const { return m_pShowFile; }
    QAction* CloseFileAction() const { return m_pCloseFile; }
    QAction* ShowWindowAction() const { return m_pShowWindow; }
    QAction* CloseWindowAction() const { return m_pCloseWindow; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }

    void RefreshWindowList();
    void ShowFile();
    void CloseFile();
    void ShowWindow();
    void CloseWindow();
    // The list of open windows to choose from; the chosen one is shown.
    void ChooseWindow();

protected:
    void WndProc(TMessage& message) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void RefillFiles();
    void UpdateFileCommands();
    void UpdateWindowCommands();
    QWidget* SelectedWindow() const;

    std::vector<std::string> m_OpenFiles;
    // The floating windows the rows stand for, so two of one caption are told apart.
    std::vector<QPointer<QWidget>> m_RowWindows;
    TKvTarnSink m_TarnSink;
    // Connects m_TarnSink from construction to destruction; it goes before the component.
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    QHeaderView* m_pHeader = nullptr;
    TxListBox* m_pFiles = nullptr;
    TxListBox* m_pWindows = nullptr;
    QSplitter* m_pSplitter = nullptr;
    QMenu* m_pFilesMenu = nullptr;
    QMenu* m_pWindowsMenu = nullptr;
    QAction* m_pShowFile = nullptr;
    QAction* m_pOpenFile = nullptr;
    QAction* m_pCloseFile = nullptr;
    QAction* m_pShowWindow = nullptr;
    QAction* m_pCloseWindow = nullptr;
};

