// The About box, the splash window and the shared image list.
#include "shell/windows/TAboutBox.h"
#include "shell/windows/TAppDataModule.h"
#include "support/ProgramFolderLock.h"
#include "support/QtWindowsEnvironment.h"

#include "platform/vcl/TTimer.h"
#include "platform/win/Files.h"
#include "platform/win/UserFolders.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <array>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The intro bitmaps are looked for beside the program: copies of it running side by side take turns.
class AboutBox : public ::testing::Test {
    // Held as a member, so the lock covers the whole test body and is released when the framework
    // destroys the fixture. Bitmaps written by one copy of the program are then never seen by
    // another copy's test.
    ProgramFolderLock lock_;
};

TEST_F(AboutBox, DesignPicturesWithoutIntroBitmapsAndTheLanguagesOwnWithThem) {
    const fs::path bmp = fs::path(platform::GetProgramFolder()) / "Bmp";
    // An earlier run that stopped at a failed assertion may have left its bitmaps here, and the
    // first half needs the folder to be absent.
    fs::remove_all(bmp);
    {
        TAboutBox about;
        TKvSplashForm splash;
        EXPECT_FALSE(about.ShowsIntroBitmap());
        EXPECT_EQ(about.Logo()->pixmap().size(), QSize(171, 241));
        EXPECT_FALSE(splash.ShowsIntroBitmap());
        EXPECT_EQ(splash.Logo()->pixmap().size(), QSize(280, 300));
        EXPECT_EQ(about.windowTitle(), "About Korvel");
        EXPECT_EQ(about.OKButton()->text(), "OK");
    }
    fs::create_directories(bmp);
    // The two sizes differ from each other and from the design pictures' 171 by 241 and 280 by
    // 300, so the size alone tells which picture a window took.
    QImage small(20, 30, QImage::Format_RGB32);
    small.fill(Qt::red);
    ASSERT_TRUE(small.save(QString::fromStdString((bmp / "Intro_ENU.bmp").string()), "BMP"));
    QImage big(40, 50, QImage::Format_RGB32);
    big.fill(Qt::blue);
    ASSERT_TRUE(big.save(QString::fromStdString((bmp / "IntroBig_ENU.bmp").string()), "BMP"));
    {
        // New windows are made after the files exist; the ones from the first half are already
        // gone.
        TAboutBox about;
        TKvSplashForm splash;
        EXPECT_TRUE(about.ShowsIntroBitmap());
        EXPECT_EQ(about.Logo()->pixmap().size(), QSize(20, 30));
        EXPECT_TRUE(splash.ShowsIntroBitmap());
        EXPECT_EQ(splash.Logo()->pixmap().size(), QSize(40, 50));
    }
    fs::remove_all(bmp);
}

TEST_F(AboutBox, VersionFromTheProgramsVersionBlock) {
    const std::string program = platform::GetProgramFile();
    platform::RegisterFileVersion(program, "ProductVersion", "3.2 preview");
    platform::RegisterFileVersion(program, "FileVersion", "3.2.1.0");
    EXPECT_EQ(TAboutBox().Version()->text(), "Version 3.2 preview");
    platform::RegisterFileVersion(program, "FileVersion", "3.2.1.4");
    EXPECT_EQ(TAboutBox().Version()->text(), "Version 3.2.1.4");
}

TEST_F(AboutBox, BackgroundMovesWhileShownAndGoesOnWhenOpenedAgain) {
    std::array<std::uint8_t, 4> left{};
    {
        TAboutBox about;
        // Has to be set up before ShowModal, which does not return until the box is closed; the
        // click inside is what closes it.
        windowstest::WhenShown(&about, [&] {
            EXPECT_TRUE(about.Timer1()->Enabled());
            QTest::qWait(130);
            // Taken after the wait has let the timer run and just before the click. The phases are
            // static, so they can be compared once the box is gone.
            left = KvAboutPlasma::Phases();
            QTest::mouseClick(about.OKButton(), Qt::LeftButton);
        });
        EXPECT_EQ(about.ShowModal(), mrOk);
        EXPECT_FALSE(about.Timer1()->Enabled());
        // The top byte of a pixel is its alpha; a point near the far corner shows that the
        // background is painted opaque over the full window.
        EXPECT_EQ(about.Background().pixel(about.width() - 2, about.height() - 2) >> 24, 0xFFu);
    }
    EXPECT_EQ(KvAboutPlasma::Phases(), left);
    TAboutBox again;
    again.Timer1Timer();
    // One step made by hand moves the first phase by 2 from where the closed box left it. The cast
    // keeps the sum in a byte, so 255 is followed by 1.
    EXPECT_EQ(KvAboutPlasma::Phases()[0], static_cast<std::uint8_t>(left[0] + 2));
}

TEST(AppImages, OneHundredSeventeenPicturesWithFixedPositions) {
    TAppDataModule module;
    // Making the module is enough for the global accessor to return it.
    EXPECT_EQ(AppDataModule(), &module);
    ASSERT_EQ(module.AppImageList.Count(), 117);
    for (int i = 0; i < module.AppImageList.Count(); ++i) {
        EXPECT_EQ(module.AppImageList.Image(i).size(), QSize(16, 16)) << i;
        EXPECT_STRNE(TAppDataModule::ImageName(i), "") << i;
    }
    // Positions run from 0 to 116, so 117 is the first one outside and gives a null picture.
    EXPECT_TRUE(module.AppImageList.Image(117).isNull());
    EXPECT_STREQ(TAppDataModule::ImageName(kAppImageMessagesWindow), "Messages window");
    EXPECT_STREQ(TAppDataModule::ImageName(kAppImageOpenFilesWindow), "Opened files window");
    EXPECT_STREQ(TAppDataModule::ImageName(kAppImageClose), "Close");
    // Pictures differ from each other: no position is left blank.
    const QImage messages = module.AppImageList.Image(kAppImageMessagesWindow).toImage();
    EXPECT_NE(messages, module.AppImageList.Image(kAppImageClose).toImage());
    EXPECT_NE(messages, QImage(16, 16, messages.format()));
}

} // namespace
