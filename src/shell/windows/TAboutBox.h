// The About box over its moving background, the splash window shown while the environment
// starts, and the pictures both show when the language has no intro bitmap of its own.
#pragma once

#include "platform/vcl/TForm.h"
#include "shell/KvAboutPlasma.h"

#include <QImage>

#include <string>

class QLabel;
class QPushButton;
class TTimer;

// The intro bitmap of the loaded language: the program folder, "Bmp/Intro_" (or "Bmp/IntroBig_"
// for the splash window), the language's abbreviation, ".bmp".
std::string IntroBitmapPath(bool big);

class TAboutBox : public TForm {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* owner = nullptr);
    ~TAboutBox() override;

    QLabel* Logo() const { return m_pLogo; }
    QLabel* Version() const { return m_pVersion; }
    QPushButton* OKButton() const { return m_pOK; }
    TTimer* Timer1() const { return m_pTimer; }
    // True while the logo shows the language's intro bitmap.
    bool ShowsIntroBitmap() const { return m_bIntro; }
    const QImage& Background() const { return m_Bitmap; }

    // One frame of the background.
    void Timer1Timer();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_pLogo = nullptr;
    QLabel* m_pVersion = nullptr;
    QPushButton* m_pOK = nullptr;
    TTimer* m_pTimer = nullptr;
    KvAboutPlasma m_Plasma;
    QImage m_Bitmap;
    bool m_bIntro = false;
};

class TKvSplashForm : public TForm {
    Q_OBJECT
public:
    explicit TKvSplashForm(QWidget* owner = nullptr);
    QLabel* Logo() const { return m_pLogo; }
    bool ShowsIntroBitmap() const { return m_bIntro; }

private:
    QLabel* m_pLogo = nullptr;
    bool m_bIntro = false;
};
