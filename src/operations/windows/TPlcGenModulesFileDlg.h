// Control ▸ Generate modules file: reads the controller's module descriptors and builds the modules
// description text; it works as soon as it shows and closes itself (OK: the text is ready).
#pragma once

#include "operations/KvModulesFile.h"
#include "platform/vcl/TDialogForm.h"

#include <string>

class QLabel;
class TPlcClass;

class TPlcGenModulesFileDlg : public TDialogForm, public IKvModulesFileHost {
    Q_OBJECT
public:
    // definitions: the system definitions file; empty: "tARN.SYS" beside the program.
    TPlcGenModulesFileDlg(QWidget* owner, TPlcClass* plc, std::string definitions = {});

    void Localize();
    const std::string& GetText() const { return m_Generator.GetText(); }

    QLabel* MessageL = nullptr;
    static constexpr UINT kStartMessage = 0x8000;

    // IKvModulesFileHost
    void ErrorBox(const std::string& text) override;
    bool RetryBox(const std::string& text) override;
    void SetProgress(const std::string& text) override;

protected:
    void WndProc(TMessage& message) override;
    bool event(QEvent* event) override;

private:
    TPlcGenModulesFile m_Generator;
    bool m_Posted = false;
};
