/*
 * Shows help in a single text browser window, either a page file of a help set or a contents or
 * index list built here as HTML. ShowHelpForWord gathers the context of the request, ResolveHelp
 * turns it into an answer, and Show displays that answer. The shared viewer is made on first use
 * and kept in g_pViewer until it is destroyed, after which the next request makes a new one.
 */
#include "TKvHelpViewer.h"

#include "IKvShellMainWindow.h"
#include "TxDockForm.h"

#include "kvutils/KvMsgTable.h"
#include "shell/KvContextHelp.h"
#include "shell/KvFileTypeRegistry.h"

#include <QFile>
#include <QTextBrowser>
#include <QUrl>

namespace {

TKvHelpViewer* g_pViewer = nullptr;

// Also turns double quotes into entities, which ListPage needs because it puts the result inside
// an href attribute.
QString Escaped(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// Makes a heading and one link per row, where a row is a text and the page it leads to. Rows whose
// text equals mark are set in bold, which is how the index points out the keyword asked for.
QString ListPage(const QString& title, const std::vector<std::pair<std::string, std::string>>& rows,
                 const std::string& mark) {
    QString html = "<h2>" + title.toHtmlEscaped() + "</h2><ul>";
    for (const auto& [text, page] : rows) {
        const QString link = "<a href=\"" + Escaped(page) + "\">" + Escaped(text) + "</a>";
        html += "<li>" + (text == mark ? "<b>" + link + "</b>" : link) + "</li>";
    }
    return html + "</ul>";
}

} // namespace

TKvHelpViewer::TKvHelpViewer(QWidget* parent) : TForm(parent) {
    setObjectName("HelpViewer");
    m_pBrowser = new QTextBrowser(this);
    m_pBrowser->setObjectName("HelpPage");
    m_pBrowser->setOpenLinks(true);
    setCentralWidget(m_pBrowser);
    resize(560, 480);
}

TKvHelpViewer::~TKvHelpViewer() {
    // A viewer can also be constructed directly; destroying such a one must not forget the shared
    // viewer.
    if (g_pViewer == this)
        g_pViewer = nullptr;
}

TKvHelpViewer* TKvHelpViewer::Instance() {
    if (!g_pViewer)
        g_pViewer = new TKvHelpViewer();
    return g_pViewer;
}

TKvHelpViewer* TKvHelpViewer::Existing() { return g_pViewer; }

void TKvHelpViewer::Show(const KvHelpAnswer& answer) {
    // The set is loaded on each call. If that fails, the method returns before touching the
    // browser, so the window keeps what it showed.
    const std::optional<KvHelpSet> set = KvHelpSet::Load(answer.set);
    if (answer.show == KvHelpShow::Nothing || !set)
        return;
    // Relative links, such as those ListPage writes, are looked up in the set's folder.
    m_pBrowser->setSearchPaths({QString::fromStdString(set->folder)});
    switch (answer.show) {
    case KvHelpShow::Page:
        m_pBrowser->setSource(QUrl::fromLocalFile(QString::fromStdString(set->folder + "/" + answer.page)));
        m_Shown = answer.page;
        break;
    case KvHelpShow::Contents:
        m_pBrowser->setHtml(ListPage(QString::fromStdString(GetMsgStr(19600)), set->contents, {}));
        m_Shown = "contents";
        break;
    case KvHelpShow::Index:
        m_pBrowser->setHtml(ListPage(QString::fromStdString(GetMsgStr(19601)), set->keywords, answer.keyword));
        m_Shown = "index";
        break;
    case KvHelpShow::Nothing:
        break;
    }
    // The lists built here carry no title element, so for them the window title falls back to the
    // keyword.
    setWindowTitle(m_pBrowser->documentTitle().isEmpty() ? QString::fromStdString(answer.keyword)
                                                         : m_pBrowser->documentTitle());
    show();
    raise();
}

// A null window or one that is no dock form counts as no IEC source, and without a main window the
// 32-bit instruction set counts as not used. The viewer is made only when there is something to
// show.
void ShowHelpForWord(const std::string& word, QWidget* window) {
    bool iecSource = false;
    if (auto* form = dynamic_cast<TxDockForm*>(window))
        iecSource = IsIecHelpFileType(GetFileTypeOfFileName(form->GetMyFileName()));
    IKvShellMainWindow* main = GetShellMainWindow();
    const bool uses32 = main && main->Uses32BitInstructionSet();
    const KvHelpAnswer answer = ResolveHelp(GetMessageTableHelpFile(), word, iecSource, uses32);
    if (answer.show != KvHelpShow::Nothing)
        TKvHelpViewer::Instance()->Show(answer);
}

void ShowHelpContents() { ShowHelpForWord({}, nullptr); }
