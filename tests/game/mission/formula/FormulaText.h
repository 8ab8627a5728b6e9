// Formulas parsed from text as a mission file holds them: the text is the
// inside of a formula section, read from a block named like a file.
#pragma once

#include "engine/core/files/MappedMemory.h"
#include "engine/core/files/PlainMappedFile.h"
#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/Formula.h"
#include "platform/win32/FileApi.h"
#include "support/ErrorMessage.h"

#include <map>
#include <stdexcept>
#include <string>

namespace formulatest {

// Text in memory under a file name.
class JNamedText : public JMappedMemory {
public:
    JNamedText(std::string text, std::string name) : text(std::move(text)), name(std::move(name)) {}

    std::uint32_t getSize() override { return static_cast<std::uint32_t>(text.size()); }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>&, std::uint32_t, std::uint32_t) override
    {
        throw std::logic_error("no windows");
    }
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                            std::uint32_t length) override
    {
        return createChild(out, offset, length);
    }
    std::string getName() override { return name; }
    const std::uint8_t* getData() override { return reinterpret_cast<const std::uint8_t*>(text.data()); }
    std::uint8_t* getWritableData() override { return nullptr; }

private:
    std::string text;
    std::string name;
};

inline const char* const fileName = "missions/test.txt";

// Parses "{ <inside> }" as the mission loader does: enter the section,
// parse, leave it (which finds data left unread).
inline Brak::CRefPtr<JFormula> parseSection(const std::string& text)
{
    CStructuredDataText reader(new JNamedText(text, fileName));
    reader.enterSection();
    Brak::CRefPtr<JFormula> formula(new JFormula(reader));
    reader.leaveSection();
    return formula;
}

inline Brak::CRefPtr<JFormula> parse(const std::string& inside) { return parseSection("{ " + inside + " }"); }

// The reader error that parsing the section raises, "" when none.
inline std::string parseSectionError(const std::string& text)
{
    return testsupport::errorOf<CStructuredDataText::exception>([&] { parseSection(text); });
}

inline std::string parseError(const std::string& inside) { return parseSectionError("{ " + inside + " }"); }

// The demo mission file, mapped for reading.
inline Brak::CRefPtr<JPlainMappedFile> demoMissionFile()
{
    const std::string path = std::string(BRAK_DEMO_DATA_DIR) + "/scenario/missions/demo1.txt";
    Brak::CRefPtr<JPlainMappedFile> file;
    JPlainMappedFile::open(file, path.c_str(), FILE_FLAG_SEQUENTIAL_SCAN, FILE_SHARE_READ);
    return file;
}

// Passes over the section the reader stands before.
inline void skipSection(CStructuredDataText& reader)
{
    reader.enterSection();
    reader.skipToSectionEnd();
    reader.leaveSection();
}

// The formulas of the demo mission: "objectives", "failure" and each
// event's "formula" (as "events/<name>"). Header keys and other sections
// are passed over.
inline std::map<std::string, Brak::CRefPtr<JFormula>> demoMissionFormulas()
{
    CStructuredDataText reader(demoMissionFile().get());
    auto formulaSection = [&] {
        reader.enterSection();
        Brak::CRefPtr<JFormula> formula(new JFormula(reader));
        reader.leaveSection();
        return formula;
    };
    std::map<std::string, Brak::CRefPtr<JFormula>> formulas;
    while (!reader.atSectionEnd()) {
        if (reader.isToken("objectives") || reader.isToken("failure")) {
            const std::string key = reader.readString();
            formulas[key] = formulaSection();
        } else if (reader.enterSectionIf("events")) {
            while (!reader.atSectionEnd()) {
                const std::string name = reader.readString();
                reader.enterSection();
                while (!reader.isToken("formula"))
                    reader.nextToken();
                reader.nextToken();
                formulas["events/" + name] = formulaSection();
                reader.skipToSectionEnd();
                reader.leaveSection();
            }
            reader.leaveSection();
        } else if (reader.isToken("country")) {
            reader.nextToken();
            reader.nextToken();
            skipSection(reader);
        } else if (reader.atSectionStart()) {
            // Another key's block ("tracks { ... }").
            skipSection(reader);
        } else {
            reader.nextToken();
        }
    }
    return formulas;
}


} // namespace formulatest
