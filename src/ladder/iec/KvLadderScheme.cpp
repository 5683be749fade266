/*
 * Reads a POU source into numbered networks of ladder parts and composes the text for saving.
 * Build first splits off the interface and the POU comment, then runs the tokenizer over the whole
 * source and hands each network's body to NetworkReader, which adds one part per instruction line.
 * Layout has to run before drawing, as it creates the cells that drawing, GetAllLines and FindRow
 * work on. The source text is kept, because ComposeSourceTail copies the networks from it.
 */
#include "KvLadderScheme.h"

#include "kvutils/KvCellCodePage.h"
#include "KvBIHScanner.h"
#include "KvIECParser.h"
#include "platform/win/AsciiText.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

namespace {

constexpr std::string_view kNetworkPragma = "{NETWORK:";

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from = 0) {
    // The start is clamped to the text's length, so a from beyond the end finds nothing instead of
    // forming an iterator outside the text.
    const auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
                                what.begin(), what.end(), [](char a, char b) {
                                    return platform::ToUpperAscii(a) == platform::ToUpperAscii(b);
                                });
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

bool IsSpaceOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

// --- parts ----------------------------------------------------------------------------------------

KvNetworkPart::KvNetworkPart(const KvIECElement* element, KvNetwork* network, std::int32_t sourceLine,
                             KvNetworkPart* parent)
    : Element(element), SourceLine(sourceLine), Parent(parent), Network(network) {
    // The cast rests on this test: an element that is not a pin is taken to be a KvIECGraphicPart.
    // For pins Part is not set here.
    if (element && element->PartType != lptPin) {
        Part = static_cast<const KvIECGraphicPart*>(element);
        Comment = element->Comment;
    }
    if (element && IsBoxPart(element->PartType))
        CreatePins();
}

KvNetworkPart::~KvNetworkPart() = default;

// The rows are counted on the cell text, since the wrapping goes by screen cells and not by UTF-8
// bytes.
void KvNetworkPart::SetOperand(const std::string& text) {
    Operand = text;
    if (Part && HasOperandRows(Part->PartType))
        OperandRows = OperandTextRows(*Part, Utf8ToCellText(text));
}

// Builds one child per pin side. The children point at the elements in Part->Pins, so that list
// must outlive them and must not be reallocated.
void KvNetworkPart::CreatePins() {
    Children.clear();
    if (!Part)
        return;
    // A box needs at least one pin on each side; without one the constructor throws as well, since
    // it calls this method for boxes.
    if (Part->InputCount == 0 || Part->OutputCount == 0)
        throw std::logic_error("KvNetworkPart::CreatePins() missing any IN or OUT pin.");
    auto add = [this](std::uint32_t direction) {
        for (const KvIECElement& pin : Part->Pins)
            if ((pin.PinFlags & kPinDirectionMask) == direction)
                Children.push_back(std::make_unique<KvNetworkPart>(&pin, Network, 0, this));
    };
    // An in-out pin appears on both sides and is added twice, after the inputs and after the
    // outputs. Two inputs, one in-out and one output give 2 + 1 + 1 + 1 = 5 children.
    add(kPinInput);
    add(kPinInOut);
    add(kPinOutput);
    add(kPinInOut);
}

KvNetwork::KvNetwork(std::int32_t number, std::int32_t startLine) : StartLine(startLine), EndLine(startLine), Number(number) {
    // A network is the root of its own part tree, so it stands as its own parent and network.
    Parent = this;
    Network = this;
}

// Stores the comment as display lines, wrapped and framed by "(*" and "*)" on lines of their own.
// An empty comment leaves just the two frame lines.
void KvNetwork::SetComment(const std::string& text) {
    std::vector<std::string> lines{"(*"};
    const std::string wrapped = WrapIECComment(text);
    for (std::size_t start = 0; start < wrapped.size();) {
        // The last piece may lack a CR LF; end + 2 then lies beyond the text and ends the loop. A
        // CR LF at the very end adds no empty line.
        std::size_t end = wrapped.find("\r\n", start);
        if (end == std::string::npos)
            end = wrapped.size();
        lines.push_back(wrapped.substr(start, end - start));
        start = end + 2;
    }
    lines.push_back("*)");
    // The same lines again leave CommentChanged and EndLine as they were.
    if (lines == CommentLines)
        return;
    CommentLines = std::move(lines);
    EndLine = StartLine + static_cast<std::int32_t>(CommentLines.size()) - 1;
    CommentChanged = true;
}

// --- reading --------------------------------------------------------------------------------------

KvLadderScheme::Split KvLadderScheme::SplitSource() {
    Split s;
    const std::size_t network = FindNoCase(source_, "{NETWORK");
    if (network == std::string::npos)
        return s;
    // The last position where both characters of "(*" still lie before the network. The test for 2
    // keeps the subtraction from wrapping around.
    const std::size_t open = network >= 2 ? source_.rfind("(*", network - 2) : std::string::npos;
    if (open == std::string::npos)
        return s;
    const std::size_t close = source_.find("*)", open + 2);
    if (close == std::string::npos || close + 2 > network)
        return s;
    // The comment text begins on the line after "(*". If the comment closes on its opening line,
    // textStart equals close and the text is empty.
    std::size_t textStart = source_.find('\n', open);
    textStart = textStart == std::string::npos || textStart > close ? close : textStart + 1;
    std::size_t declEnd = open;
    while (declEnd > 0 && IsSpaceOrLineEnd(source_[declEnd - 1]))
        --declEnd;
    if (declEnd == 0)
        return s;
    s.done = true;
    s.commentOpen = open;
    s.commentClose = close + 2;
    s.network = network;
    s.comment = source_.substr(textStart, close - textStart);
    s.commentLine = static_cast<std::int32_t>(std::count(source_.begin(), source_.begin() + static_cast<std::ptrdiff_t>(textStart), '\n'));
    std::size_t trimmed = declEnd;
    while (trimmed > 0 && (source_[trimmed - 1] == ' ' || source_[trimmed - 1] == '\t'))
        --trimmed;
    interfaceText_ = source_.substr(0, trimmed);
    return s;
}

int KvLadderScheme::LoadText(const std::string& source) {
    source_ = source;
    return Build();
}

namespace {

// The reader of one network's body over the tokenizer; the network is already in the scheme.
class NetworkReader {
public:
    NetworkReader(KvIECParser& parser, KvNetwork& network) : p_(parser), n_(network) {}

    int ReadBody() {
        // The rest of the pragma's line.
        KvIECTokenType t = p_.GetTokenType();
        while (t != tkEndOfLine) {
            if (t == tkEnd)
                return 1;
            t = p_.NextToken();
        }
        t = p_.NextToken();
        for (;;) {
            if (t == tkIdentifier || t == tkPragma) {
                if (const int r = ReadLine())
                    return r;
                t = p_.GetTokenType();
                if (t == tkEnd)
                    return 1;
                if (t == tkEndOfLine)
                    t = p_.NextToken();
                continue;
            }
            if (t == tkEndPragma) {
                const bool closes = platform::EqualsNoCase(p_.GetTokenText(), "{/NETWORK}");
                if (closes)
                    p_.NextToken();
                return closes ? 0 : 1;
            }
            if (t == tkEnd)
                return 1;
            return 4;
        }
    }

private:
    int ReadLine() {
        if (p_.GetTokenType() == tkPragma)
            return 2;
        const KvIECGraphicPart* part = FindIECGraphicPart(p_.GetTokenText(), true, itANY);
        if (!part)
            return 3;
        const std::int32_t line = p_.GetLine();
        // Marks the place right behind the name. The next token is read for instructions without
        // an operand; the others go back to the mark and take the operand as plain text, since it
        // may consist of several tokens.
        p_.SetMark();
        p_.NextToken();
        auto np = std::make_unique<KvNetworkPart>(part, &n_, line, &n_);
        if (!(part->Flags & kPartNoOperand)) {
            p_.BackToMark();
            p_.ReadOperand(false);
            const std::string operand = p_.GetTokenText();
            np->SetOperand(operand.empty() ? "???" : operand);
            p_.NextToken();
        }
        if (p_.GetTokenType() == tkComment) {
            np->Comment = p_.GetTokenText();
            p_.NextToken();
        } else {
            // The constructor copied the comment of the part's definition; a line without a
            // comment must not show that one.
            np->Comment.clear();
        }
        n_.Children.push_back(std::move(np));
        p_.SetMark();
        return 0;
    }

    KvIECParser& p_;
    KvNetwork& n_;
};

} // namespace

// Rebuilds everything from source_. Returns 0 with no networks when the interface cannot be read,
// and a nonzero code at the first error in a network; the networks added before it, and the one
// being read, stay in the list.
int KvLadderScheme::Build() {
    Networks.clear();
    PouPart.reset();
    split_ = SplitSource();
    PouPart = KvBIHScanner().ReadInterface(interfaceText_);
    if (!PouPart)
        return 0;

    // Network 0 holds the POU comment. As it comes first, the index of a network in the list
    // equals its number.
    auto zero = std::make_unique<KvNetwork>(0, split_.commentLine);
    if (split_.done)
        zero->SetComment(split_.comment);
    Networks.push_back(std::move(zero));
    // The parser stops at a zero byte: networks read from such a text would not be the text's, and
    // writing them back would lose what lies behind it.
    if (source_.find('\0') != std::string::npos)
        return 1;

    KvIECParser parser;
    parser.LoadText(source_);
    parser.SetTrimCommentNewlines(false);
    if (parser.FindText(std::string(kNetworkPragma)) != 1) {
        Networks.push_back(std::make_unique<KvNetwork>(1, parser.GetLine()));
        return 0;
    }
    parser.BackToMark();
    parser.NextToken();
    parser.SetSkipNewlines(true);
    int result = 0;
    while (parser.GetTokenType() == tkPragma && platform::StartsWithNoCase(parser.GetTokenText(), kNetworkPragma)) {
        const std::string text = parser.GetTokenText();
        const long number = std::strtol(text.c_str() + kNetworkPragma.size(), nullptr, 10);
        // Numbers must run without a gap from 1. "{NETWORK:3}" is accepted when networks 0 to 2
        // are in the list, so the size is 3. Text without a number gives 0 and is refused.
        if (number == 0 || number != static_cast<long>(Networks.size()))
            return 1;
        const std::int32_t startLine = parser.GetLine();
        std::string label;
        KvIECTokenType t = parser.NextToken();
        if (t == tkIdentifier) {
            label = parser.GetTokenText();
            t = parser.NextToken();
            if (t != tkSymbol || parser.GetTokenText() != ":")
                return 2;
            t = parser.NextToken();
        }
        if (t != tkComment)
            return 3;
        auto network = std::make_unique<KvNetwork>(static_cast<std::int32_t>(number), startLine);
        network->SetComment(parser.GetTokenText());
        network->SetLabel(label);
        // Stays valid when the vector grows, because the vector holds pointers and the network
        // itself does not move.
        KvNetwork& added = *network;
        Networks.push_back(std::move(network));
        // In the body a line end closes an instruction, so it has to come as a token. The line end
        // behind the comment has not been read yet and is what ReadBody waits for.
        parser.SetSkipNewlines(false);
        result = NetworkReader(parser, added).ReadBody();
        if (result != 0)
            return result;
        parser.SetSkipNewlines(true);
        if (parser.GetTokenType() == tkEndOfLine)
            parser.NextToken();
    }
    return result;
}

// --- lines ----------------------------------------------------------------------------------------

void KvLadderScheme::LayoutAll() {
    for (auto& network : Networks)
        network->Layout();
}

void KvLadderScheme::DrawAll(bool powered) {
    for (auto& network : Networks)
        network->Draw(powered);
}

void KvLadderScheme::GetAllLines(std::vector<std::string>& lines) const {
    for (const auto& network : Networks)
        if (network->Cells)
            for (int row = 0; row < network->Cells->Rows; ++row)
                lines.push_back(CellTextToUtf8(network->Cells->RowText(row)));
}

KvIECDrawLines* KvLadderScheme::FindRow(int line, int& row) const {
    if (line < 0)
        return nullptr;
    for (const auto& network : Networks) {
        if (!network->Cells)
            continue;
        if (line < network->Cells->Rows) {
            row = line;
            return network->Cells.get();
        }
        line -= network->Cells->Rows;
    }
    return nullptr;
}

// Composes what follows the interface text on saving: the POU comment, then everything from the
// first network on, unchanged from the source. Without a network it returns false and leaves tail
// alone.
bool KvLadderScheme::ComposeSourceTail(std::string& tail) const {
    const std::size_t network = FindNoCase(source_, "{NETWORK");
    if (network == std::string::npos)
        return false;
    tail = "\r\n";
    // The POU comment as it stands in the source, so that saving does not rewrite it.
    if (split_.done)
        tail += source_.substr(split_.commentOpen, split_.commentClose - split_.commentOpen) + "\r\n";
    else if (!Networks.empty())
        for (const std::string& line : Networks.front()->CommentLines)
            tail += line + "\r\n";
    tail += "\r\n\r\n";
    tail += source_.substr(network);
    return true;
}
