#include "platform/dsound/AlLibrary.h"

#include "platform/win32/SharedLibrary.h"

namespace Brak::dsound {

const AlLibrary& openAl()
{
    static const AlLibrary library = [] {
        AlLibrary table;
        platform::CSharedLibrary openal(BRAK_SONAME_LIBOPENAL);
#define BRAK_BIND(name) openal.bind(table.name, #name);
        BRAK_OPENAL_FUNCTIONS(BRAK_BIND)
#undef BRAK_BIND
        table.error = openal.error();
        return table;
    }();
    return library;
}

bool haveOpenAl()
{
    if (openAl().error.empty())
        return true;
    platform::reportLibraryError(openAl().error);
    return false;
}

} // namespace Brak::dsound
