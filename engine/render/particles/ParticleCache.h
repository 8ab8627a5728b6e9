// Particle descriptions and their caches.
//
// A particle effect is described in a small structured-text file in the
// folder "particles". Entries, each optional, must come in this order (keys
// compare case-insensitively; an entry out of order stays unread, and inside
// a section the section's end then fails):
//
//   Material <file name> | Material { <material description> }
//   Particle {
//     Emit     { Delay <s> Size <x y> Start <ms> Stop <ms> XForm <16 floats> }
//     LifeTime { Base <ms> Variation <ms> }
//     Move     { AngularVariation <deg> Drag <1/ms> Force <x y z>
//                Speed <units/s> SpeedDampening <1/unit> SpeedVariation <units/s> }
//     Rotation { Base <deg> Speed <deg/s> SpeedVariation <deg/s> Variation <deg> }
//     Size     { Base <units> FadeTime <ms> GrowTime <ms> Variation <units> }
//     TimeScale <factor>
//   }
//
// Two- and three-float values and the sixteen floats of XForm stand bare or
// in their own braces. Degrees become radians (x 0.017453292). Every float
// lies within -1e6..1e6, a Drag within 0..1e6; one past that is refused at
// itself. An unknown key at the top level ends the read; nothing after the
// "Particle" section is looked at.
//
// Both caches are keyed by the opened resource file, so names that
// normalise alike share one entry. A file that fails to read is not cached
// and is read again on the next request. A material file named by several
// descriptions is one material; an inline material belongs to its
// description alone.
#pragma once

#include "engine/core/scene/RefPtr.h"

#include <string>

class CStructuredDataText;

namespace Brak {

class JMaterial2;
class JParticleSystem2;

// The cached template of the description file name in folder (one more
// reference). Throws when the file cannot be opened or read.
CRefPtr<JParticleSystem2>& loadParticleSystem(CRefPtr<JParticleSystem2>& out, const std::string& name,
                                              const char* folder);
// The cached material of the material description file name in folder.
CRefPtr<JMaterial2>& loadParticleMaterial(CRefPtr<JMaterial2>& out, const std::string& name, const char* folder);
// The value of a "Material" entry at the reader's position: a file name
// (served by the material cache) or a braced inline description.
CRefPtr<JMaterial2>& readParticleMaterial(CRefPtr<JMaterial2>& out, CStructuredDataText& reader,
                                          const char* folder);

// Empties both caches; clearResourceCaches does too.
void clearParticleCaches();
// Entries of each cache (tests).
std::size_t getParticleCacheSize();
std::size_t getParticleMaterialCacheSize();

} // namespace Brak
