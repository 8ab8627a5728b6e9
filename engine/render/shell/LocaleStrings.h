// CLocaleStrings: localized texts by key, with named child tables that
// mirror nested sections of the file. Keys compare exactly (case-sensitive).
//
// File content: a run of entries, each a key followed by its text, or a key
// followed by a section whose entries fill the child table of that name. A
// later text for the same key replaces the earlier one; a repeated section
// adds to the same child.
#pragma once

#include <map>
#include <string>

class CStructuredDataText;

class CLocaleStrings {
public:
    // How deeply sections may nest before the file is refused.
    static constexpr unsigned maxDepth = 64;

    // Reads entries from the reader's position to the end of the current
    // section (or text). Errors are the reader's exceptions; what was stored
    // before an error stays.
    void load(CStructuredDataText& reader);
    // The text under key in this table (children are not searched). Throws
    // std::runtime_error "Key \"<key>\" is not found".
    const std::string& get(const std::string& key) const;
    // Adds or replaces the text under key.
    void set(const std::string& key, const std::string& text) { strings[key] = text; }
    // The child table of that name, created empty when missing.
    CLocaleStrings& child(const std::string& name);

    const std::map<std::string, std::string>& getStrings() const { return strings; }
    const std::map<std::string, CLocaleStrings>& getChildren() const { return children; }
    void clear();

private:
    void load(CStructuredDataText& reader, unsigned depth);

    std::map<std::string, CLocaleStrings> children;
    std::map<std::string, std::string> strings;
};

// The program-wide table, filled at start-up from "locale/strings.txt".
CLocaleStrings& getLocaleStrings();
// get on the program-wide table.
const std::string& getLocalizedString(const std::string& key);
