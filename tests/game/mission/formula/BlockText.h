// Blocks of mission text read as the game instance reads them: the reader
// stands inside "{ <inside> }" of a block named like a file.
#pragma once

#include "engine/core/text/StructuredDataText.h"
#include "game/mission/formula/FormulaText.h"
#include "support/ErrorMessage.h"

#include <functional>
#include <string>

namespace blocktest {

inline const char* const fileName = "missions/blocks.txt";

// Runs read inside the block and leaves it (which finds data left unread).
inline void readBlock(const std::string& inside, const std::function<void(CStructuredDataText&)>& read)
{
    CStructuredDataText reader(new formulatest::JNamedText("{ " + inside + " }", fileName));
    reader.enterSection();
    read(reader);
    reader.leaveSection();
}

// The message of the error that reading raises, "" when none.
inline std::string readError(const std::function<void()>& run) { return testsupport::errorOf<std::exception>(run); }

} // namespace blocktest
