// "IEC Part list": a diagnostic window listing every known IEC part with its flags and pins, one line
// each, to inspect what the function header files gave. Made hidden at start-up, shown by the Tools
// command (33793), filled when it is first activated, emptied when a controller project closes and
// filled again after a project opened while it is shown. The main window's closing (33832) frees the
// whole part list.
#pragma once

#include "automation/windows/TKvTarnSinkServer.h"
#include "kvutils/controls/TKvTarnSink.h"
#include "platform/vcl/TForm.h"

#include <memory>

class QListWidget;

class TKvLadderIEC_PartsFrame : public TForm {
    Q_OBJECT
public:
    explicit TKvLadderIEC_PartsFrame(QWidget* parent = nullptr);
    ~TKvLadderIEC_PartsFrame() override;

    QListWidget* ListBox = nullptr;
    void Fill();

protected:
    void WndProc(TMessage& message) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    TKvTarnSink m_TarnSink;
    std::unique_ptr<TKvTarnSinkServer> m_SinkServer;
};
