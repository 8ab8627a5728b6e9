/*
 * Plays a table sound once by placing a non-looping copy in the world's group and scheduling its
 * removal.
 */
#include "game/objects/sound/SoundOnce.h"

#include "engine/core/scene/SceneGraphObject.h"
#include "game/objects/base/GameWorld.h"
#include "game/objects/sound/GameSound3D.h"

using namespace Brak;

void playSoundOnce(IGameWorld* world, int id)
{
    if (!world || !world->group())
        return;
    JGameSound3D* sound = getGameSoundById(id);
    // An unknown id gives the default sound, so null means the table is not loaded.
    if (!sound)
        return;
    CRefPtr<JSceneGraphObject> copy;
    cloneTemplate(sound, copy, nullptr);
    auto* voice = static_cast<JGameSound3D*>(copy.get());
    voice->setVisible(true);
    voice->setLooping(false);
    world->group()->addChild(voice);
    world->group()->attachChild(*voice);
    world->scheduleRemoval(voice);
}
