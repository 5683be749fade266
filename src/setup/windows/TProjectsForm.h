// The folders page: the install folder (browsed or typed), the projects and archives folders, the
// default serial port and the desktop entry. Next with an empty install folder is refused (setup text
// 87) and the folders held before are shown again.
#pragma once

#include "TKvSetupPage.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class TProjectsForm : public TKvSetupPage {
    Q_OBJECT

public:
    explicit TProjectsForm(const KvSetupStrings& strings, QWidget* parent = nullptr);
    void LoadTexts(const KvSetupStrings& strings) override;

    const std::string& GetInstallFolder() const { return m_InstallFolder; }
    void SetInstallFolder(const std::string& folder) { m_InstallFolder = folder; }
    const std::string& GetProjectsFolder() const { return m_ProjectsFolder; }
    void SetProjectsFolder(const std::string& folder) { m_ProjectsFolder = folder; }
    const std::string& GetArchivesFolder() const { return m_ArchivesFolder; }
    void SetArchivesFolder(const std::string& folder) { m_ArchivesFolder = folder; }
    int GetPortIndex() const { return m_nPortIndex; }
    bool DesktopIcon() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();
    void BrowseBtnClick();
    void SearchPrjPathBtnClick();
    void SearchArcPathBtnClick();
    void NextBtnClick();
    // The browser's folder, or empty when cancelled.
    std::string Browse(int titleId, const std::string& start);

    const KvSetupStrings& m_Strings;
    QLabel *m_pDirL, *m_pProjectsL, *m_pArchivesL, *m_pPortL;
    QLineEdit *m_pDirE, *m_pProjectsDirE, *m_pArchivesDirE;
    QPushButton *m_pBrowseBtn, *m_pSearchPrjPathBtn, *m_pSearchArcPathBtn;
    QComboBox* m_pCommPortCB;
    QCheckBox* m_pIconToDesktopCB;
    QPushButton *m_pPrevBtn, *m_pNextBtn, *m_pAbortBtn;
    std::string m_InstallFolder, m_ProjectsFolder, m_ArchivesFolder;
    int m_nPortIndex = 0;
};
