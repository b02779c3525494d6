#pragma once

#include <stdexcept>
#include <string>

// An error the operator must see: what() is the complete Russian message (UTF-8) that the main
// window shows as it stands.
class SysException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
