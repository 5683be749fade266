// Program ▸ Compare programs: receives the controller's program, compares it part by part with the
// project's image and says whether the two are functionally equivalent, with the points they differ in.
#pragma once

#include "platform/vcl/TDialogForm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;
class TCommContext;
class TPlcClass;

class TKvPlcCompareProgs : public TDialogForm {
    Q_OBJECT
public:
    TKvPlcCompareProgs(QWidget* owner, TPlcClass& plc);
    ~TKvPlcCompareProgs() override;

    void Localize();
    // True once a run gave its verdict.
    bool Finished() const { return m_Finished; }

    QLabel* StatusL = nullptr;
    QPushButton* CloseBtn = nullptr;
    QPushButton* DetailsBtn = nullptr;
    QWidget* HolderP = nullptr;
    QLabel* DiffL = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QProgressBar* ProgressBar = nullptr;

    static constexpr UINT kStartMessage = 0x8000;
    static constexpr UINT kProgressMessage = 32770;

protected:
    void WndProc(TMessage& message) override;

private:
    void RunComparison();
    void ShowVerdict(int message, bool bold, bool details, const std::vector<std::string>& lines);
    void DetailsBtnClick();
    void CloseBtnClick();

    TPlcClass& m_Plc;
    std::unique_ptr<TCommContext> m_Context;
    std::int32_t m_Flags = 0;
    std::uint32_t m_CompilerVersion = 0;
    bool m_Running = false;
    bool m_Finished = false;
};
