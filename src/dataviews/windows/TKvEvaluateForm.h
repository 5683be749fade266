// The evaluate/modify dialog: an expression's value read from the controller in its radixes or
// element by element, a new value written, the value followed with a timer, or the expression handed
// to the watch window or a memory window. Shown modal, or as a stay-on-top tool window.
#pragma once

#include "KvModalHandOff.h"
#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/vcl/TForm.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QMenu;
class QRadioButton;
class QTimer;
class QToolButton;
class KvOFStream;
class SectionFileTokenizer;
class TKvWatch2Object;

namespace evalmsg {
constexpr UINT Open = 0x83F9, OpenWithText = 0x83FA, WatchAdd = 0x8442, GoToMemory = 0x8992,
               GoToMemoryByValue = 0x8993, TextAtCursor = 0x84B0, VariableSelected = 0x8A6A;
}

class TKvEvaluateForm : public TForm {
    Q_OBJECT
public:
    explicit TKvEvaluateForm(QWidget* owner = nullptr);
    ~TKvEvaluateForm() override;

    static inline int ChannelTimeoutMs = 5000;
    static constexpr int kSlowMs = 1000, kMediumMs = 250, kFastMs = 100, kFirstIntervalMs = 500;

    void Localize();
    const char* GetStreamSectionName() const { return "evalmodifdlg"; }

    // A watch to read, or none (a constant, shown already, or an unknown symbol, reported).
    std::unique_ptr<TKvWatch2Object> Analyse(const std::string& text);
    bool ReadAndShow(TKvWatch2Object& watch);
    void CloseDialog();
    void UpdateTrackingControls();

    void EvaluateBtnClick(bool fromButton = false);
    void NewValueBtnClick();
    void TrackBtnClick();
    void TimerTimer();
    void SetTrackSpeed(int intervalMs);
    void AddWatchBtnClick();
    void SetToMemoryBtnClick(int how = -1);
    void Value2LBDblClick();
    void SwitchModal();

    std::string Expression() const;
    void SetExpression(const std::string& text);
    std::string NewValue() const;
    void SetNewValue(const std::string& text);
    std::vector<std::string> ResultLines() const;
    bool IsModalMode() const;
    bool IsTracking() const;
    const std::vector<std::string>& ExpressionHistory() const { return m_ExprHistory; }
    const std::vector<std::string>& ValueHistory() const { return m_ValueHistory; }
    int TimerInterval() const;

    void SaveDesktopSection(KvOFStream& out);
    void LoadDesktopSection(SectionFileTokenizer& in);
    TKvTarnSink& TarnSink() { return m_TarnSink; }

    QToolButton* EvaluateBtn = nullptr;
    QToolButton* NewValueBtn = nullptr;
    QToolButton* AddWatchBtn = nullptr;
    QToolButton* SetToMemoryBtn = nullptr;
    QToolButton* GetTextOnCursorBtn = nullptr;
    QToolButton* GetSelTextBtn = nullptr;
    QToolButton* GetClipboardBtn = nullptr;
    QToolButton* SelectFromListBtn = nullptr;
    QToolButton* TrackBtn = nullptr;
    QLabel* ExpressionL = nullptr;
    QComboBox* ExpressionCB = nullptr;
    QLabel* ValueL = nullptr;
    QListWidget* Value2LB = nullptr;
    QLabel* NewValueL = nullptr;
    QComboBox* NewValueCB = nullptr;
    QGroupBox* TrackSpeedRG = nullptr;
    QRadioButton* SlowTrackRB = nullptr;
    QRadioButton* MediumTrackRB = nullptr;
    QRadioButton* FastTrackRB = nullptr;
    QCheckBox* SelTextImplicitCB = nullptr;
    QCheckBox* AskIECManForInstanceFirstCB = nullptr;
    QTimer* Timer = nullptr;
    QMenu* LocalPopupMenu = nullptr;
    QMenu* MemoryDropDownMenu = nullptr;
    QAction* LM_ModalWindow = nullptr;
    QAction* LM_Track = nullptr;
    QAction* LM_TrackSlow = nullptr;
    QAction* LM_TrackMiddle = nullptr;
    QAction* LM_TrackFast = nullptr;
    QAction* LM_UseIndex = nullptr;
    QAction* LM_UseValueAsIndex = nullptr;
    QAction* LM_UseValueAsPointer = nullptr;

protected:
    void WndProc(TMessage& message) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void Open(const char* text);
    void FormShow();
    void FormHide();
    void AfterShow(bool toNewValue);
    void ShowLines(const std::vector<std::string>& lines);
    void ShowNewValueMessage(const std::string& text);
    void SetHistory(QComboBox* box, const std::vector<std::string>& history);
    // Closes the dialog, then hands over: after the modal run has ended, so that the window taking
    // the expression never opens its own dialog over this one.
    void CloseAndHandOff(std::function<void()> handOff);
    void FocusAndSelect(QComboBox* box);

    std::string m_CaretText, m_SelectedText;
    std::unique_ptr<TKvWatch2Object> m_pTracked;
    bool m_bModeSwitch = false;
    bool m_bOpenedByMessage = false;
    KvModalHandOff m_HandOff;
    HWND m_RememberedWindow = 0;
    std::vector<std::string> m_ExprHistory, m_ValueHistory;
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_pSinkServer;
};
