#pragma once
// The one way the core reports bad input: a message that names where the
// fault is (file and line, or record), the field, the value, and how to
// write it. The core never prints it; the program or the R package shows it.

#include "tilmar/Export.h"

#include <stdexcept>
#include <string>

namespace tilmar {

class TILMAR_API InputError : public std::runtime_error {
public:
    explicit InputError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace tilmar
