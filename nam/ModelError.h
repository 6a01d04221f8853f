#pragma once

#include <stdexcept>
#include <string>

namespace nam
{
// Every failure to read or build a model: bad documents, unsupported versions, unknown
// architectures, configurations that do not fit and weight lists of the wrong length.
class ModelError : public std::runtime_error
{
public:
    explicit ModelError (const std::string& message) : std::runtime_error (message) {}
};
} // namespace nam
