// The message of an error a test provokes, for tables of bad inputs that
// compare or search it.
#pragma once

#include "engine/core/text/StructuredDataText.h"

#include <string>

namespace testsupport {

// The what() of the Error that run throws, or "" when it returns. Errors
// of other types pass through.
template <class Error, class Run>
std::string errorOf(Run&& run)
{
    try {
        run();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

// The message of the Error that read raises over a reader of text, or ""
// when it reads.
template <class Error = CStructuredDataText::exception, class Read>
std::string readError(const std::string& text, Read&& read)
{
    CStructuredDataText reader;
    reader.init(text.data(), text.size());
    return errorOf<Error>([&] { read(reader); });
}

} // namespace testsupport
