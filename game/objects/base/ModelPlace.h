// A model a table or mission word selects by name ("Models/Ships/<type>.scn"
// and the like): when it cannot be loaded, the error names the line that
// gave the name, not only the file the name led to.
#pragma once

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

#include <stdexcept>
#include <string>

// Runs load. An error other than a reader's (which names its own file and
// line) becomes "<place> - <kind> "<name>": <error>"; without a place it
// passes as it is.
template <class Load>
auto loadNamedModel(const std::string& place, const char* kind, const std::string& name, Load&& load)
    -> decltype(load())
{
    try {
        return load();
    } catch (const CStructuredDataText::exception&) {
        throw;
    } catch (const std::exception& e) {
        if (place.empty())
            throw;
        throw std::runtime_error(place + " - " + kind + " \"" + quotedToken(name) + "\": " + e.what());
    }
}
