// A setup folder and a home of the test's own for the setup's windows, and the user's steps through
// the wizard's pages: each step waits for its page to be up, then acts as the user would.
#pragma once

#include "support/ScopedEnv.h"
#include "support/TempFolder.h"

#include "platform/vcl/MessageBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class SetupHome {
public:
    SetupHome()
        : m_Home("HOME", (m_Top.path() + "/home").c_str()),
          m_Config("XDG_CONFIG_HOME", (m_Top.path() + "/home/.config").c_str()),
          m_Data("XDG_DATA_HOME", (m_Top.path() + "/home/.local/share").c_str()),
          m_Prefix("KORVEL_PREFIX", nullptr), m_Lang("LANG", "en_US.UTF-8"), m_All("LC_ALL", nullptr),
          m_Messages("LC_MESSAGES", nullptr) {
        for (const char* d : {"/setup/Lang/Texts", "/setup/Uninstall", "/home/.config", "/home/.local/share",
                              "/home/Desktop"})
            std::filesystem::create_directories(m_Top.path() + d);
        Write(m_Top.path() + "/home/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
        // What every installation copies into the install folder's bin.
        Write(Setup() + "/Uninstall/UninstallKorvel", "removal");
    }

    std::string Top() const { return m_Top.path(); }
    std::string Setup() const { return m_Top.path() + "/setup"; }
    std::string Install() const { return m_Top.path() + "/inst"; }

    // The built table of the setup's texts ("ENU", "CSY"), as the language's, or under another code.
    void AddLanguage(const std::string& table, const std::string& as = "") const {
        std::filesystem::copy_file(std::string(KORVEL_SETUP_TEXTS_DIR) + "/SetupLng." + table,
                                   Setup() + "/Lang/SetupLng." + (as.empty() ? table : as),
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void WriteScript(const std::string& text, const std::string& code = "ENU") const {
        Write(Setup() + "/Lang/I_Script." + code, text);
    }

    static void Write(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

private:
    TempFolder m_Top{"korvel-setup-windows"};
    ScopedEnv m_Home, m_Config, m_Data, m_Prefix, m_Lang, m_All, m_Messages;
};

// Message boxes answered and recorded: the abort question with Yes, every other box by default.
class AnsweredBoxes {
public:
    AnsweredBoxes() {
        platform::ClearMessageBoxRecords();
        platform::SetMessageBoxResponder([](HWND, const std::string&, const std::string&, UINT type) {
            return (type & MB_TYPEMASK) == MB_YESNO ? IDYES : platform::DefaultMessageBoxAnswer(type);
        });
    }
    ~AnsweredBoxes() { platform::ClearMessageBoxResponder(); }
    // The texts of the boxes shown so far.
    std::vector<std::string> Texts() const {
        std::vector<std::string> texts;
        for (const platform::MessageBoxRecord& r : platform::MessageBoxRecords())
            texts.push_back(r.text);
        return texts;
    }
    std::vector<platform::MessageBoxRecord> Records() const { return platform::MessageBoxRecords(); }
};

// The user's steps: each waits until its page is the modal window (a page shown again counts anew;
// Again marks a step on the same showing as the step before it).
struct PageStep {
    QString Page;
    std::function<void(QWidget* page)> Act;
    bool Again = false;
};

class PageSteps {
public:
    explicit PageSteps(std::vector<PageStep> steps) : m_Steps(std::move(steps)) {
        m_Timer.setInterval(5);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] { Poll(); });
        m_Timer.start();
    }
    bool AllDone() const { return m_nNext == m_Steps.size(); }
    std::size_t Done() const { return m_nNext; }

private:
    void Poll() {
        if (m_pLast && !m_pLast->isVisible())
            m_bLastHidden = true;
        if (m_nNext >= m_Steps.size())
            return;
        QWidget* modal = QApplication::activeModalWidget();
        const PageStep& step = m_Steps[m_nNext];
        if (modal == nullptr || !modal->isVisible() || modal->objectName() != step.Page)
            return;
        if (modal == m_pLast && !m_bLastHidden && !step.Again)
            return;
        m_pLast = modal;
        m_bLastHidden = false;
        ++m_nNext;
        // Acted on outside this timer's call: a step that opens a window runs that window's loop, and a
        // timer does not fire again while its own call is still running.
        QPointer<QWidget> page(modal);
        QTimer::singleShot(0, [act = step.Act, page] {
            if (page)
                act(page);
        });
    }

    std::vector<PageStep> m_Steps;
    std::size_t m_nNext = 0;
    QTimer m_Timer;
    QPointer<QWidget> m_pLast;
    bool m_bLastHidden = false;
};

template <typename T = QAbstractButton>
T* Child(QWidget* page, const char* name) {
    T* child = page->findChild<T*>(name);
    EXPECT_NE(child, nullptr) << name << " on " << page->objectName().toStdString();
    return child;
}

inline void Click(QWidget* page, const char* button) {
    // A check box or radio button on its box: a click beside its text does not hit it.
    if (auto* b = Child<QAbstractButton>(page, button))
        QTest::mouseClick(b, Qt::LeftButton, {},
                          b->inherits("QCheckBox") || b->inherits("QRadioButton") ? QPoint(8, b->height() / 2)
                                                                                   : b->rect().center());
}
