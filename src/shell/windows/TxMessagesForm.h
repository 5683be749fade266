// The two messages windows: one line per message, the first window limited to 499 lines and a
// warning. A record handed over from another thread waits in the window's queue until the window
// takes it; the post only says that something waits, so a window that goes frees what is left.
#pragma once

#include "automation/KvAppServicesEnvironment.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "shell/KvMessageStore.h"
#include "TxDockForm.h"

#include <memory>

class QAction;
class QMenu;
class QToolButton;
class TxListBox;
class TxPanel;

class TxMessagesForm : public TxDockForm {
    Q_OBJECT
public:
    // The first window (number 1) makes the second with the same owner.
    explicit TxMessagesForm(int number, QWidget* parent = nullptr);
    ~TxMessagesForm() override;

    static TxMessagesForm* First();
    static TxMessagesForm* Second();
    static TxMessagesForm* Current();
    // 0 the current window, 1 the first, else the second.
    static TxMessagesForm* Choose(int which);

    // Queues the record for the window and tells it; from any thread. False when the window is
    // gone (the record is freed).
    static bool PostRecord(HWND window, std::unique_ptr<AddMessageStruct> record, bool update);
    // Only queues it: the window takes it when it is sent or posted the add message with wParam 0.
    static bool QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record);

    int Number() const { return m_nNumber; }
    const KvMessageStore& Store() const { return m_Store; }
    TxListBox* ListBox() const { return m_pListBox; }
    QToolButton* PrevButton() const { return m_pPrev; }
    QToolButton* NextButton() const { return m_pNext; }
    QMenu* PopupMenu() const { return m_pPopup; }
    QAction* OpenAction() const { return m_pOpen; }
    QAction* ClearAction() const { return m_pClear; }
    QAction* SaveAction() const { return m_pSave; }
    TKvTarnSink& TarnSink() { return m_TarnSink; }

    void Localize() override;
    const char* GetStreamSectionName() const override { return m_nNumber == 1 ? "msgwin1" : "msgwin2"; }

    bool AddMessage(const AddMessageStruct& message, bool update);
    void GoToMessage(int index);
    void Clear(bool update, bool fixedFont);
    void UpdateNavigation();
    // The popup's Save: the listing with its header, after asking before an overwrite.
    void SaveListing();
    // The main window's Save: the lines as they are.
    void SaveLines();

protected:
    void WndProc(TMessage& message) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TakePosted(bool update);
    void MakeCurrent();
    void WriteChosenFile(const std::string& file, const std::string& text);

    int m_nNumber;
    KvMessageStore m_Store;
    TKvTarnSink m_TarnSink;
    // Connects m_TarnSink from construction to destruction; it goes before the component.
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
    TxPanel* m_pPanel = nullptr;
    TxListBox* m_pListBox = nullptr;
    QToolButton* m_pPrev = nullptr;
    QToolButton* m_pNext = nullptr;
    QMenu* m_pPopup = nullptr;
    QAction* m_pOpen = nullptr;
    QAction* m_pClear = nullptr;
    QAction* m_pSave = nullptr;
};

// The compiler adapter's way to the first messages window.
class KvMessagesBuildWindows : public IXBuildWindows {
public:
    bool PostAddMessage(std::unique_ptr<AddMessageStruct> message) override;
    // Served by the build window, which is not made here: refused.
    bool PostTranslateRequest(TranslateRequest* request, HANDLE event) override;
};

// The application object's way to the two messages windows (0 current, 1 first, else second).
class KvAppMessagesWindows : public IKvMessagesWindows {
public:
    HWND Window(int which) override;
    bool QueueRecord(HWND window, std::unique_ptr<AddMessageStruct> record) override;
    int MessageCount(int which) override;
    // The list's selected line, -1 for none.
    int SelectedMessage(int which) override;
};
