// The highlighter protocol that the editor control drives line by line, and the token attributes.
#pragma once

#include "platform/vcl/Colors.h"
#include "platform/win/Registry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>


// How one kind of token looks. Shared attributes may serve several highlighters: each one listens.
class TSynHighlighterAttributes {
public:
    explicit TSynHighlighterAttributes(std::string name);
    TSynHighlighterAttributes(const TSynHighlighterAttributes&) = delete;
    TSynHighlighterAttributes& operator=(const TSynHighlighterAttributes&) = delete;

    const std::string& Name() const { return name_; }
    TColor Foreground() const { return foreground_; }
    TColor Background() const { return background_; }
    bool Bold() const { return bold_; }
    bool Italic() const { return italic_; }
    void SetForeground(TColor color);
    void SetBackground(TColor color);
    void SetBold(bool on);
    void SetItalic(bool on);
    // Colours and style of other, one notification.
    void Assign(const TSynHighlighterAttributes& other);

    // Change notification: a handler per listener, removed by the id it was given.
    int AddChangeHandler(std::function<void()> handler);
    void RemoveChangeHandler(int id);

    // Under the registry object's current key: a subkey named after the attribute with the values
    // "Foreground" and "Background" (integers, TColor) and "Style" (integer, 1 bold, 2 italic).
    // Loading keeps what is missing or of another type; false when the subkey is missing.
    bool LoadFromRegistry(platform::Registry& registry);
    bool SaveToRegistry(platform::Registry& registry) const;

private:
    void Changed();

    std::string name_;
    TColor foreground_ = clNone;
    TColor background_ = clNone;
    bool bold_ = false;
    bool italic_ = false;
    int nextHandler_ = 1;
    std::vector<std::pair<int, std::function<void()>>> handlers_;
};

// The names of the common attributes, as the attribute lists and the registry show them.
inline constexpr const char* SYNS_AttrComment = "Comment";
inline constexpr const char* SYNS_AttrIdentifier = "Identifier";
inline constexpr const char* SYNS_AttrReservedWord = "Reserved Word";
inline constexpr const char* SYNS_AttrSpace = "Space";
inline constexpr const char* SYNS_AttrString = "String";

// The range a highlighter carries from the end of one line to the start of the next.
using TSynRange = std::uint32_t;

// Indexes of GetDefaultAttribute.
enum : int {
    SYN_ATTR_COMMENT = 0,
    SYN_ATTR_IDENTIFIER = 1,
    SYN_ATTR_KEYWORD = 2,
    SYN_ATTR_STRING = 3,
    SYN_ATTR_WHITESPACE = 4,
};

// The editor calls SetLine with the line (which stays alive while it is scanned) and reads tokens
// until GetEol; GetRange after the line is what the next line starts with.
class TSynCustomHighlighter {
public:
    TSynCustomHighlighter();
    virtual ~TSynCustomHighlighter();
    TSynCustomHighlighter(const TSynCustomHighlighter&) = delete;
    TSynCustomHighlighter& operator=(const TSynCustomHighlighter&) = delete;

    virtual void SetLine(std::string_view line, int lineNumber) = 0;
    virtual void Next() = 0;
    virtual bool GetEol() = 0;
    virtual std::string GetToken() = 0;
    // The current token's length in bytes, without building its text.
    virtual int GetTokenLength() { return static_cast<int>(GetToken().size()); }
    // 0-based byte position of the current token in the line.
    virtual int GetTokenPos() = 0;
    virtual int GetTokenKind() = 0;
    // Null paints the token with the editor's own colours.
    virtual TSynHighlighterAttributes* GetTokenAttribute() = 0;
    virtual TSynRange GetRange() { return 0; }
    virtual void SetRange(TSynRange) {}
    virtual void ResetRange() {}
    virtual TSynHighlighterAttributes* GetDefaultAttribute(int index) = 0;
    virtual std::string GetIdentChars();
    virtual std::string GetLanguageName() = 0;
    // Every attribute of the list under root\key (layout in TSynHighlighterAttributes).
    virtual bool LoadFromRegistry(HKEY root, const std::string& key);
    virtual bool SaveToRegistry(HKEY root, const std::string& key);

    // The attributes the highlighter paints with; not owned (they may be shared).
    const std::vector<TSynHighlighterAttributes*>& Attributes() const { return attributes_; }
    int AttrCount() const { return static_cast<int>(attributes_.size()); }

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool on);

    // The editors showing this highlighter listen here: a change repaints them.
    int AddChangeHandler(std::function<void()> handler);
    void RemoveChangeHandler(int id);

protected:
    void AddAttribute(TSynHighlighterAttributes* attribute);
    void RemoveAttribute(TSynHighlighterAttributes* attribute);
    // Tells the listeners that what the highlighter paints has changed.
    void DefHighlightChange();

private:
    std::vector<TSynHighlighterAttributes*> attributes_;
    std::vector<int> attributeHandlers_;
    bool enabled_ = true;
    int nextHandler_ = 1;
    std::vector<std::pair<int, std::function<void()>>> handlers_;
};
