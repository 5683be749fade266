/*
 * Keeps token attributes and the highlighters' lists of them, passes their changes on to listeners
 * and stores them in the registry. A changed attribute runs its handlers; the one AddAttribute
 * installs calls DefHighlightChange, which runs the highlighter's own handlers, so one shared
 * attribute reaches the listeners of each highlighter that registered it. Loading and saving a
 * highlighter opens its key once and lets each attribute work in a subkey of it.
 */
#include "SynHighlighter.h"

#include "platform/win/Registry.h"

#include <algorithm>
#include <utility>

TSynHighlighterAttributes::TSynHighlighterAttributes(std::string name) : name_(std::move(name)) {}

// Setting the value already held notifies nobody, which spares the listeners needless work; the
// other setters do the same.
void TSynHighlighterAttributes::SetForeground(TColor color) {
    if (foreground_ != color) {
        foreground_ = color;
        Changed();
    }
}

void TSynHighlighterAttributes::SetBackground(TColor color) {
    if (background_ != color) {
        background_ = color;
        Changed();
    }
}

void TSynHighlighterAttributes::SetBold(bool on) {
    if (bold_ != on) {
        bold_ = on;
        Changed();
    }
}

void TSynHighlighterAttributes::SetItalic(bool on) {
    if (italic_ != on) {
        italic_ = on;
        Changed();
    }
}

// The fields are written directly rather than through the setters, so listeners hear once, even
// when nothing differs. The name and the handlers stay as they were.
void TSynHighlighterAttributes::Assign(const TSynHighlighterAttributes& other) {
    foreground_ = other.foreground_;
    background_ = other.background_;
    bold_ = other.bold_;
    italic_ = other.italic_;
    Changed();
}

int TSynHighlighterAttributes::AddChangeHandler(std::function<void()> handler) {
    handlers_.emplace_back(nextHandler_, std::move(handler));
    return nextHandler_++;
}

void TSynHighlighterAttributes::RemoveChangeHandler(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

void TSynHighlighterAttributes::Changed() {
    // A handler may remove itself.
    const auto handlers = handlers_;
    // The loop runs over the copy, so a handler removed by an earlier one is still called in this
    // round, and one added now waits for the next change.
    for (const auto& h : handlers)
        h.second();
}

bool TSynHighlighterAttributes::LoadFromRegistry(platform::Registry& registry) {
    const std::string parent = registry.CurrentPath();
    // Under the current key "A\B", an attribute named "Comment" gives "\A\B\Comment". A separate
    // registry object opens it, so the caller's stays on the parent key for the next attribute.
    const std::string path = "\\" + (parent.empty() ? name_ : parent + "\\" + name_);
    platform::Registry reader(registry.RootKey(), KEY_READ);
    if (!reader.OpenKeyReadOnly(path))
        return false;
    auto readInt = [&reader](const char* value, auto apply) {
        if (reader.GetDataType(value) == REG_DWORD)
            apply(reader.ReadInteger(value));
    };
    readInt("Foreground", [this](int v) { foreground_ = v; });
    readInt("Background", [this](int v) { background_ = v; });
    // Bit 0 is bold and bit 1 italic, so 3 sets both and 0 clears both; other bits are ignored.
    readInt("Style", [this](int v) {
        bold_ = (v & 1) != 0;
        italic_ = (v & 2) != 0;
    });
    Changed();
    return true;
}

bool TSynHighlighterAttributes::SaveToRegistry(platform::Registry& registry) const {
    const std::string parent = registry.CurrentPath();
    const std::string path = "\\" + (parent.empty() ? name_ : parent + "\\" + name_);
    platform::Registry writer(registry.RootKey());
    if (!writer.OpenKey(path, true))
        return false;
    // A write that throws ends the save with false, but values written before it are not rolled
    // back.
    try {
        writer.WriteInteger("Foreground", foreground_);
        writer.WriteInteger("Background", background_);
        writer.WriteInteger("Style", (bold_ ? 1 : 0) | (italic_ ? 2 : 0));
    } catch (const platform::ERegistryException&) {
        return false;
    }
    return true;
}

TSynCustomHighlighter::TSynCustomHighlighter() = default;

// The handlers capture this, so they must be gone before the highlighter is. Every attribute still
// in the list must be alive here: members of a derived class are destroyed before this runs, so
// attributes it owns that way need RemoveAttribute first.
TSynCustomHighlighter::~TSynCustomHighlighter() {
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        attributes_[i]->RemoveChangeHandler(attributeHandlers_[i]);
}

std::string TSynCustomHighlighter::GetIdentChars() {
    std::string chars = "_0123456789";
    for (char c = 'a'; c <= 'z'; ++c)
        chars += c;
    for (char c = 'A'; c <= 'Z'; ++c)
        chars += c;
    return chars;
}

bool TSynCustomHighlighter::LoadFromRegistry(HKEY root, const std::string& key) {
    platform::Registry registry(root, KEY_READ);
    if (!registry.OpenKeyReadOnly(key))
        return false;
    bool all = true;
    // The call stands left of &&, so one attribute's failure does not keep the rest from being
    // loaded. Each success notifies the listeners separately.
    for (auto* a : attributes_)
        all = a->LoadFromRegistry(registry) && all;
    return all;
}

bool TSynCustomHighlighter::SaveToRegistry(HKEY root, const std::string& key) {
    platform::Registry registry(root);
    if (!registry.OpenKey(key, true))
        return false;
    bool all = true;
    for (auto* a : attributes_)
        all = a->SaveToRegistry(registry) && all;
    return all;
}

void TSynCustomHighlighter::SetEnabled(bool on) {
    if (enabled_ != on) {
        enabled_ = on;
        DefHighlightChange();
    }
}

int TSynCustomHighlighter::AddChangeHandler(std::function<void()> handler) {
    handlers_.emplace_back(nextHandler_, std::move(handler));
    return nextHandler_++;
}

void TSynCustomHighlighter::RemoveChangeHandler(int id) {
    std::erase_if(handlers_, [id](const auto& h) { return h.first == id; });
}

// The two vectors run in parallel: the handler id at an index belongs to the attribute at that
// index, so they must grow and shrink together.
void TSynCustomHighlighter::AddAttribute(TSynHighlighterAttributes* attribute) {
    attributes_.push_back(attribute);
    attributeHandlers_.push_back(attribute->AddChangeHandler([this] { DefHighlightChange(); }));
}

// Takes out the first match only, and does nothing for an attribute that is not in the list.
// Listeners are not told.
void TSynCustomHighlighter::RemoveAttribute(TSynHighlighterAttributes* attribute) {
    for (std::size_t i = 0; i < attributes_.size(); ++i)
        if (attributes_[i] == attribute) {
            attribute->RemoveChangeHandler(attributeHandlers_[i]);
            attributes_.erase(attributes_.begin() + static_cast<std::ptrdiff_t>(i));
            attributeHandlers_.erase(attributeHandlers_.begin() + static_cast<std::ptrdiff_t>(i));
            return;
        }
}

void TSynCustomHighlighter::DefHighlightChange() {
    const auto handlers = handlers_;
    for (const auto& h : handlers)
        h.second();
}
