#include "engine/render/shell/LocaleStrings.h"

#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

#include <stdexcept>

void CLocaleStrings::load(CStructuredDataText& reader) { load(reader, 0); }

void CLocaleStrings::load(CStructuredDataText& reader, unsigned depth)
{
    while (reader.getState() != 0) {
        if (reader.getState() == 2)
            reader.fail("Opening section while data is expected");
        const std::string key = reader.getToken();
        reader.nextToken();
        if (reader.getState() == 2) {
            if (depth + 1 >= maxDepth)
                reader.fail("Sections nested too deeply");
            reader.enterSection();
            child(key).load(reader, depth + 1);
            reader.leaveSection();
        } else if (reader.getState() == 0) {
            // A key at a section end or at the end of the text has no text.
            reader.fail(formatString("Text expected after key \"%s\"", key.c_str()));
        } else {
            reader.readStringInto(strings[key]);
        }
    }
}

const std::string& CLocaleStrings::get(const std::string& key) const
{
    const auto it = strings.find(key);
    if (it == strings.end())
        throw std::runtime_error(formatString("Key \"%s\" is not found", key.c_str()));
    return it->second;
}

CLocaleStrings& CLocaleStrings::child(const std::string& name) { return children[name]; }

void CLocaleStrings::clear()
{
    children.clear();
    strings.clear();
}

CLocaleStrings& getLocaleStrings()
{
    static CLocaleStrings table;
    return table;
}

const std::string& getLocalizedString(const std::string& key) { return getLocaleStrings().get(key); }
