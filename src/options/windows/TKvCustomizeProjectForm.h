// The page "Folders setting": the user's projects folder and archives folder. Apply stores them in
// the registry (KvUserFolders.h) once each is a folder that exists, or was made at the user's word,
// and tells the windows the new projects folder.
#pragma once

#include "options/windows/TKvOptionPage.h"

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

class TKvCustomizeProjectForm final : public TKvOptionPage {
    Q_OBJECT

public:
    explicit TKvCustomizeProjectForm(QWidget* owner);

    void Localize() override;
    void LoadFolders();
    // The apply step: nothing unless Apply is enabled.
    void StoreFolders();
    // True when the edit names a folder that exists (made now at the user's word); else the edit
    // shows the previous value again.
    bool EnsureFolderExists(QLineEdit* edit, const std::string& previous);
    void BrowseFolder(QLineEdit* edit, int titleId);

    QLabel* ProjectsL = nullptr;
    QLineEdit* ProjectsE = nullptr;
    QPushButton* PrjBrowseBtn = nullptr;
    QLabel* ArchivesL = nullptr;
    QLineEdit* ArchivesE = nullptr;
    QPushButton* ArcBrowseBtn = nullptr;

    std::string PreviousProjectsDir;
    std::string PreviousArchivesDir;

protected:
    void LoadControls() override { LoadFolders(); }
    void StoreControls() override { StoreFolders(); }
    void RefreshNodeTexts() override;

private:
    void ShowError(const std::string& text);
};
