// Raised for bad table and record indexes and for inconsistent index lists of the symbol manager.
#pragma once

#include <stdexcept>
#include <string>

class EKvSymbolTable : public std::runtime_error {
public:
    explicit EKvSymbolTable(const std::string& message) : std::runtime_error(message) {}
};
