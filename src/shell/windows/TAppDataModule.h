// The one image list of the program: 117 pictures of 16 x 16 (and those plug-ins add after them) that
// the tool bars, the actions, the left page control's tabs and every dockable window refer to by
// position. Which picture sits
// where is the list in TAppDataModule.cpp; every user of a position gets the same picture.
#pragma once

#include <QIcon>
#include <QPixmap>

#include <vector>

// Positions with fixed users.
enum KvAppImage : int {
    kAppImageOpenFile = 1,
    kAppImageProjectManager = 20,
    kAppImageOpenFilesWindow = 22,
    kAppImageLeftPaneHigh = 35,
    kAppImageLeftPaneLow = 36,
    kAppImageClose = 44,
    kAppImageRightPaneHigh = 59,
    kAppImageRightPaneLow = 60,
    kAppImageIncludeInLibrary = 77,
    kAppImageMessagesWindow = 80,
    kAppImageExcludeFromLibrary = 83,
    kAppImageCount = 117,
};

// An image list: pictures of 16 x 16 named by their position.
class TImageList {
public:
    int Count() const { return static_cast<int>(m_Images.size()); }
    // The picture at a position; a null pixmap outside the list.
    QPixmap Image(int index) const;
    QIcon Icon(int index) const { return QIcon(Image(index)); }
    // Appends a picture (one of another size is scaled to 16 x 16) and answers its position; -1 for
    // a null picture.
    int AddImage(const QPixmap& image);

private:
    std::vector<QPixmap> m_Images;
};

// The program's data module: it holds the shared image list.
class TAppDataModule {
public:
    TAppDataModule();
    ~TAppDataModule();
    TAppDataModule(const TAppDataModule&) = delete;
    TAppDataModule& operator=(const TAppDataModule&) = delete;

    // What the picture at a position of AppImageList stands for.
    static const char* ImageName(int index);

    TImageList AppImageList;
};

// The instance made at start-up, or null.
TAppDataModule* AppDataModule();
