// An error of the setup raised with the id of its setup text (the language library's string table).
#pragma once

#include <stdexcept>
#include <string>

class EKvSetupError : public std::runtime_error {
public:
    explicit EKvSetupError(int textId)
        : std::runtime_error("setup text " + std::to_string(textId)), m_nTextId(textId) {}
    int TextId() const { return m_nTextId; }

private:
    int m_nTextId;
};
