#include "KvEditorDesktopReader.h"

#include "kvutils/SectionFileTokenizer.h"

namespace {

template <typename Value>
void Assign(Value& value, std::int32_t read) {
    value = static_cast<Value>(read);
}

// A key searched forward; when it is missing the reader stays where it was, so a key left out (a font
// name the section could not carry) does not hide the keys after it.
bool FindForward(SectionFileTokenizer& in, const char* key) {
    MemoryTextStream* image = in.GetImage();
    const std::int32_t from = image ? image->GetPosition() : 0;
    if (in.FindKey(key, false))
        return true;
    in.ClearFail();
    if (image)
        image->SetPosition(from);
    return false;
}

} // namespace

KvEditorDesktopReader::KvEditorDesktopReader(SectionFileTokenizer& in) : m_In(in) {
    m_In.ClearFail();
    m_Open = m_In.OpenSection(kEditorDesktopSection);
    m_In.ClearFail();
}

bool KvEditorDesktopReader::Next(KvEditorDesktopEntry& e) {
    if (!m_Open)
        return false;
    // The placement keys are found wrapping; going back to before this line would read it again.
    if (MemoryTextStream* image = m_In.GetImage(); image && m_Resume > image->GetPosition())
        image->SetPosition(m_Resume);
    while (!m_In.FindKey("editor", false)) {
        m_In.ClearFail();
        m_Resume = -1;
        if (!m_In.OpenNextSection(kEditorDesktopSection)) {
            m_In.ClearFail();
            m_Open = false;
            return false;
        }
    }
    e = KvEditorDesktopEntry{};
    KvKeyValueReader head(m_In);
    e.FileName = head.String();
    e.Local = head.Int() != 0;
    e.Active = head.Int() != 0;
    head.Int(); // reserved
    for (std::int32_t* value : {&e.CaretLine, &e.CaretColumn, &e.BeginLine, &e.BeginColumn, &e.EndLine, &e.EndColumn})
        *value = head.Int();
    for (auto& [line, column] : e.Bookmarks) {
        line = head.Int();
        column = head.Int();
    }
    m_In.ClearFail();
    if (MemoryTextStream* image = m_In.GetImage())
        m_Resume = image->GetPosition();
    if (e.Local && FindForward(m_In, "localparams")) {
        KvKeyValueReader values(m_In);
        e.LocalValues = 0;
        ForEachLocalValue(
            [&](auto& value) {
                const std::int32_t read = values.Int();
                if (values.Ok()) {
                    Assign(value, read);
                    ++e.LocalValues;
                }
            },
            e.Params);
    }
    m_In.ClearFail();
    return true;
}

void KvEditorDesktopReader::ReadEnd(KvEditorDesktopEntry& e) {
    m_In.ClearFail();
    if (FindForward(m_In, "font")) {
        KvKeyValueReader font(m_In);
        e.FontName = font.String();
        e.FontSize = font.Int();
    }
    m_In.ClearFail();
    if (FindForward(m_In, "relay")) {
        KvKeyValueReader relay(m_In);
        e.Graphic = relay.Int() != 0;
    }
    m_In.ClearFail();
}
