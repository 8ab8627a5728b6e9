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
    // std::runtime_error "Key \"<key>\" is not found", led by the file it
    // was read from and, for a section, its name and line:
    // "File \"<name>\", line <n> - Key \"<key>\" is not found in section \"<s>\"".
    const std::string& get(const std::string& key) const;
    // The same error for a key of a child table that the file lacks.
    [[noreturn]] void failMissingChild(const std::string& name, const std::string& key) const;
    // Adds or replaces the text under key.
    void set(const std::string& key, const std::string& text) { strings[key] = text; }
    // The child table of that name, created empty when missing.
    CLocaleStrings& child(const std::string& name);

    const std::map<std::string, std::string>& getStrings() const { return strings; }
    const std::map<std::string, CLocaleStrings>& getChildren() const { return children; }
    void clear();

    // The file the table was read from ("" for memory), and for a child
    // table its section's name and the line of its first opening.
    const std::string& getFileName() const { return fileName; }
    unsigned getLine() const { return line; }

private:
    void load(CStructuredDataText& reader, unsigned depth);
    // "File \"<name>\"[, line <n>] - " for a table read from a file.
    std::string where() const;

    std::map<std::string, CLocaleStrings> children;
    std::map<std::string, std::string> strings;
    std::string fileName;
    std::string sectionName;
    unsigned line = 0;
};

// Empties table and reads the file of the virtual file system into it. A
// missing file is the file system's open error; bad text, the reader's.
void loadLocaleFile(CLocaleStrings& table, const std::string& name);

// The program-wide table, filled at start-up from "locale/strings.txt".
CLocaleStrings& getLocaleStrings();
// get on the program-wide table.
const std::string& getLocalizedString(const std::string& key);
