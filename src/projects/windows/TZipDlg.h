// The small modal window that packs or unpacks an archive on the user-interface thread: it sits on the
// main window's status bar and shows its progress there, in the hint panel's progress bar.
#pragma once

#include "platform/vcl/TDialogForm.h"
#include "platform/zip/KvZip.h"

#include <QPointer>

#include <cstdint>
#include <string>

class QLabel;
class TMainForm;

class TZipDlg : public TDialogForm, public platform::IKvZipProgress {
    Q_OBJECT

public:
    explicit TZipDlg(TMainForm* owner);
    ~TZipDlg() override;

    // Packs the folder into the file; mrOk when it succeeded, mrNo when packing failed, mrCancel when
    // the folder is missing. Each failure is told in a box.
    TModalResult Zip(const std::string& zipFile, const std::string& folder);
    // Unpacks the file into the folder; the same results (mrCancel: the file is missing).
    TModalResult Unzip(const std::string& zipFile, const std::string& folder);
    // Whether the archive holds an entry of exactly this name; a missing file is told in a box.
    bool ContainsFile(const std::string& zipFile, const std::string& name);

    void SetZipLoaded(bool loaded) { m_bZipLoaded = loaded; }
    void SetUnzipLoaded(bool loaded) { m_bUnzipLoaded = loaded; }

    // platform::IKvZipProgress
    void Total(std::uint64_t bytes) override;
    void Processed(std::uint64_t bytes) override;
    void EndOfBatch() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TModalResult RunModal();
    void Run();
    void SetHintText(const QString& text);

    QPointer<TMainForm> m_pMain;
    QLabel* Image = nullptr;
    std::string m_ZipFile, m_Folder;
    bool m_bZipLoaded = false, m_bUnzipLoaded = false;
    bool m_bPending = false; // shown by Zip or Unzip, the work not yet started
    std::uint64_t m_nTotal = 0, m_nProcessed = 0;
};
