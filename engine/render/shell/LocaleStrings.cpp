#include "engine/render/shell/LocaleStrings.h"

#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/ResourceSystem.h"
#include "engine/core/text/FormatString.h"
#include "engine/core/text/StructuredDataText.h"

#include <stdexcept>

void CLocaleStrings::load(CStructuredDataText& reader)
{
    if (fileName.empty())
        fileName = reader.getFileName();
    load(reader, 0);
}

void CLocaleStrings::load(CStructuredDataText& reader, unsigned depth)
{
    while (!reader.atSectionEnd()) {
        if (reader.atSectionStart())
            reader.fail("Opening section while data is expected");
        const std::string key = reader.getToken();
        const unsigned keyLine = reader.getLine();
        reader.nextToken();
        if (reader.atSectionStart()) {
            if (depth + 1 >= maxDepth)
                reader.fail("Sections nested too deeply");
            reader.enterSection();
            CLocaleStrings& section = child(key);
            if (section.line == 0) {
                section.fileName = fileName;
                section.sectionName = key;
                section.line = keyLine;
            }
            section.load(reader, depth + 1);
            reader.leaveSection();
        } else if (reader.atSectionEnd()) {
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
    if (it == strings.end()) {
        std::string text = where() + formatString("Key \"%s\" is not found", key.c_str());
        if (!fileName.empty() && line != 0)
            text += formatString(" in section \"%s\"", sectionName.c_str());
        throw std::runtime_error(text);
    }
    return it->second;
}

void CLocaleStrings::failMissingChild(const std::string& name, const std::string& key) const
{
    std::string text = where() + formatString("Key \"%s\" is not found", key.c_str());
    if (!fileName.empty())
        text += formatString(": the file has no section \"%s\"", name.c_str());
    throw std::runtime_error(text);
}

std::string CLocaleStrings::where() const
{
    if (fileName.empty())
        return {};
    if (line == 0)
        return formatString("File \"%s\" - ", fileName.c_str());
    return formatString("File \"%s\", line %u - ", fileName.c_str(), line);
}

CLocaleStrings& CLocaleStrings::child(const std::string& name) { return children[name]; }

void CLocaleStrings::clear()
{
    children.clear();
    strings.clear();
    fileName.clear();
    sectionName.clear();
    line = 0;
}

void loadLocaleFile(CLocaleStrings& table, const std::string& name)
{
    table.clear();
    Brak::CRefPtr<JMappedMemory> file;
    Brak::openResourceFile(file, name, nullptr);
    CStructuredDataText reader(file.get());
    table.load(reader);
}

CLocaleStrings& getLocaleStrings()
{
    static CLocaleStrings table;
    return table;
}

const std::string& getLocalizedString(const std::string& key) { return getLocaleStrings().get(key); }
