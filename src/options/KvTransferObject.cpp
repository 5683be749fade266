#include "KvTransferObject.h"

#include "IKvTransferUi.h"
#include "KvTransferStream.h"
#include "compiler/adapter/XCompilerEnvironment.h"
#include "kvutils/KvMessageBox.h"
#include "kvutils/KvMsgTable.h"
#include "kvutils/KvOFStream.h"
#include "kvutils/SectionFileTokenizer.h"
#include "platform/vcl/WindowLayer.h"
#include "platform/win/Process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

std::string TransferErrorCaption() { return GetMsgStrOr(19970, "Chyba transferu"); }

namespace {

constexpr std::size_t kMaxTailAfterMacro = 10000;

void ErrorBox(const std::string& text) { ShowMessageBoxStr(0, text, MB_ICONERROR, TransferErrorCaption()); }

} // namespace

std::string ExpandTransferMacros(const std::string& tail, const std::string& editorFile) {
    if (tail.find('$') == std::string::npos)
        return tail;
    const std::size_t slash = editorFile.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : editorFile.substr(0, slash + 1);
    std::string name = editorFile.substr(folder.size());
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos)
        name.resize(dot);
    struct Macro {
        const char* macro;
        std::string value;
        bool done;
    } macros[] = {
        {"$EDNAME", name, false},  {"$EDFILE", folder + name, false}, {"$EDPATH", editorFile, false},
        {"$SAVEALL", {}, false}, {"$SAVEED", {}, false},
    };
    // One pass over the text as written: a value put in is never searched again, so a file name
    // holding a macro's word or blanks stays one argument. Each macro is taken at its first place.
    std::string result;
    std::size_t end = tail.size();
    std::size_t at = 0;
    while (at < end) {
        Macro* found = nullptr;
        if (tail[at] == '$')
            for (Macro& m : macros)
                if (!m.done && tail.compare(at, std::char_traits<char>::length(m.macro), m.macro) == 0) {
                    found = &m;
                    break;
                }
        if (!found) {
            result += tail[at++];
            continue;
        }
        found->done = true;
        at += std::char_traits<char>::length(found->macro);
        end = std::min(end, at + kMaxTailAfterMacro);
        std::string value = found->value;
        // A bare name starting with "-" would be read as an option.
        if (!value.empty() && value[0] == '-')
            value = "./" + value;
        // Quoted so that a name with blanks or quotes stays one argument.
        if (!value.empty())
            result += platform::QuoteCommandLineArgument(value);
    }
    return result;
}

void KvTransferObject::Store(KvOFStream& out) const {
    out.BeginKey(kKeyName);
    for (const std::string* text : {&Descr, &Exe, &Params, &WorkDir, &Postprocess, &FileExtension})
        out << StorableQuotedText(*text);
    for (bool flag : {Msg2Window, AllowCompile, RunMinimalised, GetParamsDlg})
        out << static_cast<std::int32_t>(flag ? 1 : 0);
    out << ShortCutToText(HotKey) << KvOFStream::EndLine;
}

bool KvTransferObject::Load(SectionFileTokenizer& in, bool* whole) {
    if (whole)
        *whole = false;
    if (!in.FindKey(kKeyName, false))
        return false;
    StreamTokenizer* tokens = in.GetTokenizer();
    const bool lower = tokens->GetLowerCaseMode();
    tokens->LowerCaseMode(false);
    std::string value;
    // A line may stop after any value (the others keep their defaults); one that stops inside a quoted
    // text was cut short, and the quote is then read alone as a word.
    bool cut = false;
    for (std::string* text : {&Descr, &Exe, &Params, &WorkDir, &Postprocess, &FileExtension})
        if (!in.Failed()) {
            *text = ReadQuotedValue(in, value);
            cut = in.Failed() && tokens->GetTokenType() != '"' && std::string_view(tokens->GetTokenText()) == "\"";
        }
    for (bool* flag : {&Msg2Window, &AllowCompile, &RunMinimalised, &GetParamsDlg}) {
        bool b = false;
        if (!in.Failed() && in.GetBool(b))
            *flag = b;
    }
    if (!in.Failed()) {
        HotKey = TextToShortCut(ReadQuotedValue(in, value));
        cut = in.Failed() && tokens->GetTokenType() != '"' && std::string_view(tokens->GetTokenText()) == "\"";
    }
    if (whole)
        *whole = !cut;
    tokens->LowerCaseMode(lower);
    in.ClearFail();
    return true;
}

namespace {

// Reads a pipe on a worker thread until its end or until stopped, so that no tool blocks on a full
// pipe while the user interface waits.
class PipeReader {
public:
    // fd stays owned by the caller. With parse the bytes are read as the record stream, else dropped.
    PipeReader(int fd, bool parse) : m_Fd(fd) {
        m_Thread = std::thread([this, parse] {
            if (parse) {
                KvTransferStream stream([this](std::uint8_t& byte) { return Next(byte); });
                stream.ReadPostprocessorOutput([this](KvTransferMessage&& message) {
                    std::lock_guard<std::mutex> lock(m_Mutex);
                    m_Messages.push_back(std::move(message));
                });
            }
            std::uint8_t byte;
            while (Next(byte)) {
            }
            m_bDone = true;
        });
    }
    ~PipeReader() { Stop(); }

    bool Done() const { return m_bDone; }
    void Stop() {
        m_bStop = true;
        if (m_Thread.joinable())
            m_Thread.join();
    }
    std::vector<KvTransferMessage> TakeMessages() {
        std::lock_guard<std::mutex> lock(m_Mutex);
        return std::move(m_Messages);
    }

private:
    bool Next(std::uint8_t& byte) {
        while (m_nPos == m_nLength) {
            if (m_bStop)
                return false;
            pollfd p{m_Fd, POLLIN, 0};
            const int r = ::poll(&p, 1, 50);
            if (r < 0 && errno != EINTR)
                return false;
            if (r <= 0)
                continue;
            const ssize_t n = ::read(m_Fd, m_Buffer, sizeof m_Buffer);
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (n <= 0)
                return false;
            m_nPos = 0;
            m_nLength = static_cast<std::size_t>(n);
        }
        byte = m_Buffer[m_nPos++];
        return true;
    }

    int m_Fd;
    std::uint8_t m_Buffer[65536];
    std::size_t m_nPos = 0, m_nLength = 0;
    std::atomic<bool> m_bStop{false}, m_bDone{false};
    std::mutex m_Mutex;
    std::vector<KvTransferMessage> m_Messages;
    std::thread m_Thread;
};

bool Ended(const std::unique_ptr<platform::ChildProcess>& p) { return !p || p->Wait(0); }

void EndProcess(const std::unique_ptr<platform::ChildProcess>& p) {
    if (p && !p->Wait(0)) {
        p->Terminate();
        p->Wait();
    }
}

} // namespace

void KvTransferObject::Run(const std::string& editorFile, IKvTransferUi& ui) const {
    std::string tail = ExpandTransferMacros(Params, editorFile);
    if (GetParamsDlg && !ui.GetParameters(tail))
        return;

    // No shell: the program as given (a bare name in the working folder) and the tail split into
    // arguments by the one rule of stored command lines.
    platform::ProcessOptions options;
    options.argv.push_back(Exe);
    for (auto& argument : platform::SplitCommandLine(tail))
        options.argv.push_back(std::move(argument));
    options.workingDirectory = WorkDir;
    options.searchPath = false;
    options.pipeStdin = true; // closed at once: the program reads no input
    options.pipeStdout = true;
    std::string error;
    std::unique_ptr<platform::ChildProcess> program = platform::ChildProcess::Start(options, &error);
    if (!program) {
        ErrorBox(error.rfind("cannot create a pipe", 0) == 0
                     ? GetMsgStrOr(19971, "Nelze vytvořit rouru.")
                     : GetMsgStrOrWith(19972, "Nelze spustit transfer: %s .", Exe));
        return;
    }
    program->CloseInput();

    std::unique_ptr<platform::ChildProcess> postprocessor;
    if (!Postprocess.empty()) {
        platform::ProcessOptions post;
        post.argv = {Postprocess};
        post.searchPath = false;
        post.stdinFd = program->OutputDescriptor();
        post.pipeStdout = true;
        postprocessor = platform::ChildProcess::Start(post, &error);
        if (!postprocessor)
            ErrorBox(error.rfind("cannot create a pipe", 0) == 0
                         ? GetMsgStrOr(19973, "Nelze vytvořit rouru (pipe).")
                         : GetMsgStrOrWith(19974, "Nelze spustit postprocesor: %s", Postprocess));
        else
            program->CloseOutput(); // the postprocessor alone reads it, so the program sees it leave
    }

    // Without a running postprocessor the program's output is read and dropped.
    PipeReader reader(postprocessor ? postprocessor->OutputDescriptor() : program->OutputDescriptor(),
                      postprocessor != nullptr);
    const bool finished = ui.Wait([&] { return reader.Done() && Ended(program) && Ended(postprocessor); });
    if (!finished) {
        EndProcess(program);
        EndProcess(postprocessor);
    }
    reader.Stop();
    program->Wait();
    if (postprocessor)
        postprocessor->Wait();
    if (!postprocessor)
        return;

    const HWND target = ui.GetMessagesForm(Msg2Window ? 2 : 1);
    platform::IWindowLayer& windows = platform::GetWindowLayer();
    for (KvTransferMessage& message : reader.TakeMessages()) {
        AddMessageStruct record;
        record.fileName = std::move(message.fileName);
        record.intro = std::move(message.intro);
        record.text = std::move(message.text);
        record.error = false;
        record.line = message.line;
        record.column = message.column;
        record.displayFile = true;
        record.helpContext = 0;
        record.freeAfterUse = false; // sent synchronously, freed here
        record.removable = false;
        windows.SendMessage(target, kTransferAddMessage, reinterpret_cast<WPARAM>(&record), 0);
    }
    windows.SendMessage(target, kTransferMakeCurrentMsgs, 1, 0);
    ui.ShowIdeWindow(target);
}
