// Placeholder until the surface objects land: no cell has objects.
#include "engine/world/terra/Terra.h"

namespace Brak {

JGroup* JTerra::buildCellObjects(int, int, const CTerraGridCorner&, const CTerraGridCorner&, const CTerraGridCorner&,
                                 const CTerraGridCorner&)
{
    return nullptr;
}

} // namespace Brak
