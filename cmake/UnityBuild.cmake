# Unity builds (-DBRAK_UNITY=ON; off by default, on in the scripts) compile several
# sources of a library or test program as one unit. The files listed below
# define helpers under the same names as a neighbour in their unit (or, as
# Xlib's header does, macros with everyday names), so they build alone.
option(BRAK_UNITY "Compile the libraries and tests in units of several sources" OFF)
set(BRAK_UNITY_BATCH 8 CACHE STRING "Sources per unit in unity builds")
set(BRAK_UNITY_ALONE
  bench/core/files/ResourceBench.cpp
  bench/game/frontend/RadarBench.cpp
  bench/game/mission/ControlFileBench.cpp
  bench/game/mission/FormulaEvalBench.cpp
  bench/game/mission/MissionEventsBench.cpp
  bench/game/objects/AircraftSetUpBench.cpp
  bench/game/objects/AutopilotBench.cpp
  bench/game/objects/BlastBench.cpp
  bench/game/objects/EffectPreloadBench.cpp
  bench/game/objects/FlightModelBench.cpp
  bench/game/objects/GameParticlesBench.cpp
  bench/game/objects/GunFireBench.cpp
  bench/game/objects/PilotUpdateBench.cpp
  bench/game/objects/ShipUpdateBench.cpp
  bench/game/objects/VehicleFrameBench.cpp
  bench/platform/d3d9/DeviceDrawBench.cpp
  bench/platform/d3d9/PerDrawBench.cpp
  bench/render/MaterialParamsBench.cpp
  bench/render/material/EffectDrawBench.cpp
  bench/render/material/MaterialDrawBench.cpp
  bench/render/material/TextureLoadBench.cpp
  bench/render/model/SkinBench.cpp
  bench/world/terra/TerrainSamplerBench.cpp
  bench/world/terra/TerrainTessellationBench.cpp
  engine/core/collision/CollisionTest.cpp
  engine/core/collision/ConvexBuilder.cpp
  engine/core/files/ResourceSystem.cpp
  engine/core/math/Random.cpp
  engine/core/scene/Node.cpp
  engine/render/model/ModelBlock.cpp
  engine/render/model/ModelGroupData.cpp
  engine/render/model/SkinBlock.cpp
  engine/render/model/SkinnedModel.cpp
  engine/render/particles/ParticleRain.cpp
  engine/render/particles/ParticleSystem.cpp
  engine/render/particles/ParticleTrail.cpp
  engine/render/particles/SmokeTrail.cpp
  engine/ui/widgets/ScrollBar.cpp
  engine/ui/widgets/ScrollTable.cpp
  engine/world/sky/SkyDrawing.cpp
  engine/world/sky/SkyImages.cpp
  engine/world/sky/SkyState.cpp
  engine/world/terra/TerraMaps.cpp
  engine/world/terra/TerraPageIn.cpp
  game/mission/control/GameControlCamera.cpp
  game/mission/runtime/FormulaActions.cpp
  game/mission/runtime/QVGame.cpp
  game/mission/runtime/QVGameFrame.cpp
  game/mission/runtime/QVGameLeave.cpp
  game/mission/runtime/QVGameWorld.cpp
  game/mission/tasks/Task.cpp
  game/objects/aircraft/AircraftModel.cpp
  game/objects/aircraft/FlightModel.cpp
  game/objects/base/Aiming.cpp
  game/objects/base/BoxDistance.cpp
  game/objects/effects/Debris.cpp
  game/objects/effects/ModelParticles.cpp
  game/objects/effects/SheetParticles.cpp
  game/objects/ground/Building.cpp
  game/objects/ground/BuildingDamage.cpp
  game/objects/ground/Ship.cpp
  game/objects/ground/Vehicle.cpp
  game/objects/ground/VehicleDamage.cpp
  game/objects/ground/VehicleItems.cpp
  game/objects/pilots/AutoPilot.cpp
  game/objects/pilots/Maneuvers.cpp
  game/objects/pilots/Pilot.cpp
  game/objects/weapons/Ordnance.cpp
  game/objects/weapons/Tower.cpp
  game/objects/weapons/WeaponSights.cpp
  platform/d3dx9/D3DXSkin.cpp
  platform/win32/System.cpp
  tests/core/files/ResourceSystemTest.cpp
  tests/core/scenefile/SceneWriterTest.cpp
  tests/core/script/LightMembersTest.cpp
  tests/core/script/ValueMembersTest.cpp
  tests/core/values/BlenderTest.cpp
  tests/core/values/DeviceValueTest.cpp
  tests/core/values/FontValueTest.cpp
  tests/core/values/NoiseControllerTest.cpp
  tests/core/values/PathTest.cpp
  tests/core/values/TransformControllerTest.cpp
  tests/game/frontend/hud/RadarTest.cpp
  tests/game/frontend/hud/TargetTest.cpp
  tests/game/frontend/menu/MissionTreeTest.cpp
  tests/game/frontend/menu/PilotSaveTest.cpp
  tests/game/mission/clock/SubClockTest.cpp
  tests/game/mission/control/GameControlCameraTest.cpp
  tests/game/mission/control/GameControlTest.cpp
  tests/game/mission/runtime/GameFrameTest.cpp
  tests/game/objects/aircraft/FlightPropertyTest.cpp
  tests/game/objects/pilots/AutoPilotTest.cpp
  tests/game_gl/frontend/hud/HudDrawTest.cpp
  tests/game_gl/frontend/hud/HudScreenSpaceTest.cpp
  tests/game_gl/frontend/menu/AircraftViewerDrawTest.cpp
  tests/game_gl/mission/runtime/DemoWeaponsTest.cpp
  tests/game_gl/objects/ground/BuildingRenderTest.cpp
  tests/platform/GdiTest.cpp
  tests/platform/ImageLimitsTest.cpp
  tests/platform/TextureEncodingTest.cpp
  tests/platform_gl/d3d9/RasterRulesTest.cpp
  tests/platform_gl/d3d9/RenderTargetTest.cpp
  tests/platform_gl/d3d9/TextureTest.cpp
  tests/platform_gl/d3dx9/SkinInfoTest.cpp
  tests/render/material/ParameterSlotTest.cpp
  tests/render/model/ModelBlockTest.cpp
  tests/render/model/SkinBlockTest.cpp
  tests/render/particles/ParticleDrawTest.cpp
  tests/render/particles/SmokeTrailTest.cpp
  tests/render/sound/SoundLayerTest.cpp
  tests/render_gl/material/EffectFileTest.cpp
  tests/render_gl/material/MaterialRenderTest.cpp
  tests/render_gl/material/TextureMapRenderTest.cpp
  tests/render_gl/model/SkinnedMeshTest.cpp
  tests/render_gl/model/SkinnedRenderTest.cpp
  tests/render_gl/particles/GeometryRenderTest.cpp
  tests/render_gl/particles/SmokeTrailRenderTest.cpp
  tests/tools/gamerun/QuestionsTest.cpp
  tests/tools/scn/ScnRoundtripTest.cpp
  tests/tools/scn/ScnViewTest.cpp
  tests/ui/ClaimedSizesTest.cpp
  tests/ui/widgets/ValueControlTest.cpp
  tests/ui_gl/SheetDrawTest.cpp
  tests/world_gl/SkyRenderTest.cpp
  tests/world_gl/TerraOverlayRenderTest.cpp
  tests/world_gl/TerraRenderTest.cpp
  tests/world_gl/TerraShadowRenderTest.cpp
  tools/demodata/AircraftModels.cpp
  tools/demodata/Airfield.cpp
  tools/demodata/CutScenes.cpp
  tools/demodata/GunFlame.cpp
  tools/objview/BuildingSubjects.cpp
  tools/objview/DropSubjects.cpp
  tools/objview/EffectSubjects.cpp
)

# brak_unity_sources(<out variable> <target> [KEEP_ORDER] <sources...>): with
# BRAK_UNITY on, the sources become units of BRAK_UNITY_BATCH files each,
# written in the build folder as includes relative to the checkout (which
# every target has on its include path), so the compiler cache sees the same
# unit from any clone. C files and the listed files stay alone. KEEP_ORDER
# ends a unit before each file that stays alone: the program's objects, and
# so the order its static objects start in, follow the sources' order (the
# benchmarks register in it).
function(brak_unity_sources out target)
  cmake_parse_arguments(ARG "KEEP_ORDER" "" "" ${ARGN})
  if(NOT BRAK_UNITY)
    set(${out} ${ARG_UNPARSED_ARGUMENTS} PARENT_SCOPE)
    return()
  endif()
  set(result)
  set(batch)
  set(index 0)
  set(files ${ARG_UNPARSED_ARGUMENTS} "")
  foreach(src IN LISTS files)
    set(alone FALSE)
    if(src)
      file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${src})
      if(NOT src MATCHES "\\.cpp$" OR rel IN_LIST BRAK_UNITY_ALONE)
        set(alone TRUE)
      else()
        list(APPEND batch ${rel})
        list(LENGTH batch size)
      endif()
    endif()
    if(batch AND (NOT src OR size EQUAL BRAK_UNITY_BATCH OR (alone AND ARG_KEEP_ORDER)))
      set(content "")
      foreach(rel IN LISTS batch)
        string(APPEND content "#include \"${rel}\"\n")
      endforeach()
      set(unit ${CMAKE_CURRENT_BINARY_DIR}/unity/${target}_${index}.cpp)
      file(CONFIGURE OUTPUT ${unit} CONTENT "${content}")
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        # A unit's sources are includes to g++, which then warns of every
        # type of theirs built on one from an anonymous namespace.
        set_source_files_properties(${unit} PROPERTIES COMPILE_OPTIONS -Wno-subobject-linkage)
      endif()
      list(APPEND result ${unit})
      math(EXPR index "${index} + 1")
      set(batch)
    endif()
    if(alone)
      list(APPEND result ${src})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
