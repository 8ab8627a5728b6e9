// Brak::JMaterial2: the effect material of every effect renderer.
//
// It pairs an effect value with the values that feed the effect's
// parameters: named texture maps for the fixed stages a technique asks for
// ("pipe maps"), five parameter tables (float, 3- and 4-component vectors,
// matrices, textures), external semantics that other parts of the engine
// set themselves, and an optional fixed-function colour block
// ("GouraudLighting") with its lighting factor. Table names compare
// case-insensitively; a name lives in one parameter table at a time.
//
// Binding picks the first technique of the effect whose pipe maps and named
// values the material can feed and ties every used parameter to its source;
// it is redone lazily after any change of the material or its effect. A
// renderer draws either directly (beginPasses, nextPass in a loop,
// endPasses), or hands its batches over (addBatch, addStateBatch) for the
// state sorter, which then calls draw once per material and frame.
//
// The nesting depth, the light cache and the light scratch arrays are
// process-wide: one material draws at a time, on the main thread.
#pragma once

#include "engine/core/files/ResourceName.h"
#include "engine/core/values/ValueSlot.h"
#include "engine/render/core/Sorters.h"
#include "engine/render/material/ModelTextureMap.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CStructuredDataText;

namespace Brak {

class JNode;

class JMaterial2 : public JNodeComponent, public ID3DDeviceNotify, public CStateSorter::IBatch {
public:
    using EffectValue = JAbstractValue<_com_ptr_t<ID3DXEffect>>;
    using TextureValue = JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>;
    using CTechniqueRecord = EffectValue::CTechniqueRecord;

    // One entry of a parameter table: own (connected clear) or outside, and
    // the effect parameter it feeds (null while unbound or unused).
    template <class T>
    struct CParameter {
        JAbstractValue<T>* get() const { return value.get(); }
        CRefPtr<JAbstractValue<T>> value;
        bool connected = false;
        D3DXHANDLE handle = nullptr;
    };
    template <class T>
    using CParameterTable = std::map<std::string, CParameter<T>, CNoCaseLess>;
    using CTextureTable = CParameterTable<_com_ptr_t<IDirect3DBaseTexture9>>;
    using CTextureMapTable = std::map<std::string, CRefPtr<JModelTextureMap>, CNoCaseLess>;

    // A parameter that another part of the engine sets through the effect
    // while the material is bound (handle). Its last release removes it from
    // the material and marks the material changed.
    class JExternalSemantic : public JClass {
    public:
        JMaterial2* getMaterial() const { return material.get(); }
        D3DXHANDLE getHandle() const { return handle; }
        const std::string& getName() const { return name; }

    protected:
        void finalRelease() override;

    private:
        friend class JMaterial2;
        JExternalSemantic(JMaterial2& owner, std::string semantic) : material(&owner), name(std::move(semantic)) {}
        CRefPtr<JMaterial2> material;
        D3DXHANDLE handle = nullptr;
        std::string name;
    };

    enum : std::size_t { BlendMode = 0, FillMode = 1, CullMode = 2, FourthMode = 3 };
    // The cull-mode form that follows the mirroring of the drawn node: the
    // low bit chooses which of the two derived cull modes an unmirrored
    // frame gets.
    static constexpr std::uint32_t MirroredCull = 0x10000;

    // beginPasses flags.
    enum : std::uint32_t { KeepStageTextures = 1, NoDrawUpload = 2 };

    // Empty tables; the effect "default.fx" from "Shaders" through the
    // effect cache (throws when no mounted component holds it); modes 0, 3,
    // 3, 0; GouraudLighting and lighting factor empty and connected.
    JMaterial2();
    // The same defaults with the given effect (may be null, else counted)
    // instead, connected.
    explicit JMaterial2(EffectValue* effect);
    // Clone-map copy: slots and parameters by the slot rule (an own value
    // becomes a new own value, a connected one is shared unless it asks for
    // duplication), texture maps likewise shared. The copy has no external
    // semantics and is unbound.
    JMaterial2(const JMaterial2& source, CloneMap* cloneMap);
    // Releases the effect, the colour block and every table's values.
    ~JMaterial2() override;
    void clone(CRefPtr<JSceneGraphObject>& out, CloneMap* cloneMap) const override;

    void setGouraudLighting(const D3DMATERIAL9& m) { gouraudLighting.set(*this, m); }
    void connectGouraudLighting(JAbstractValue<D3DMATERIAL9>* v) { gouraudLighting.connect(*this, v); }
    const CValueSlot<D3DMATERIAL9>& getGouraudLightingSlot() const { return gouraudLighting; }
    void setLightingFactor(float f) { lightingFactor.set(*this, f); }
    void connectLightingFactor(JAbstractValue<float>* v) { lightingFactor.connect(*this, v); }
    const CValueSlot<float>& getLightingFactorSlot() const { return lightingFactor; }
    void connectEffect(EffectValue* effect) { effect_.connect(*this, effect); }
    EffectValue* getEffect() const { return effect_.get(); }

    // Marks the material changed, then stores mode word index (0..3): blend
    // (0 none, 1 alpha, 2 additive, 3 modulate, 4 inverse modulate), fill,
    // cull (or MirroredCull + 0/1) and normalisation (0 never, 1 always, 3
    // for scaled transforms).
    void setModeWord(std::size_t index, std::uint32_t value);
    std::uint32_t getModeWord(std::size_t index) const { return modeWords.at(index); }

    // The texture maps by name: marks the material changed, for the caller
    // to fill.
    CTextureMapTable& changeTextureMaps();
    const CTextureMapTable& getTextureMaps() const { return textureMaps; }
    // Stores map under name (null removes it).
    void connectParameter(const std::string& name, JModelTextureMap* map);

    // Parameters by name. A constant goes into an own entry in place (the
    // material stays unmarked, the value's dependents go out of date);
    // otherwise the material is marked changed and the entry gets a new own
    // value, leaving a connected one untouched. A connect of the value the
    // entry already holds does nothing; another value marks the material
    // changed and is followed (connected); null marks it changed and drops
    // the name, as remove does.
    void setFloatParameter(const std::string& name, float v) { setParameter(floats, name, v); }
    void connectFloatParameter(const std::string& name, JAbstractValue<float>* v) { connectParameter(floats, name, v); }
    void removeFloatParameter(const std::string& name) { removeParameter(floats, name); }
    void setMatrixParameter(const std::string& name, const CMatrix& v) { setParameter(matrices, name, v); }
    void setMatrixParameter(const std::string& name, JAbstractValue<CMatrix>* v)
    {
        connectParameter(matrices, name, v);
    }
    void connectMatrixParameter(const std::string& name, JAbstractValue<CMatrix>* v) { connectParameter(matrices, name, v); }
    void removeMatrixParameter(const std::string& name) { removeParameter(matrices, name); }
    void setVector3ParameterValue(const std::string& name, const CVector3<float>& v) { setParameter(vectors3, name, v); }
    void connectVector3Parameter(const std::string& name, JAbstractValue<CVector3<float>>* v)
    {
        connectParameter(vectors3, name, v);
    }
    void removeVector3Parameter(const std::string& name) { removeParameter(vectors3, name); }
    void setVectorParameter(const std::string& name, const CVector4<float>& v) { setParameter(vectors4, name, v); }
    void connectVectorParameter(const std::string& name, JAbstractValue<CVector4<float>>* v)
    {
        connectParameter(vectors4, name, v);
    }
    void removeVectorParameter(const std::string& name) { removeParameter(vectors4, name); }
    // Textures by the same rules: connect a texture value (null drops the
    // name), or store a device texture (null is a legal constant) in an own
    // value, in place through setComValue.
    void setTextureParameter(const std::string& name, TextureValue* texture)
    {
        connectParameter(textures, name, texture);
    }
    void setTextureParameterValue(const std::string& name, IDirect3DBaseTexture9* texture);

    const CParameterTable<float>& getFloatParameters() const { return floats; }
    const CParameterTable<CMatrix>& getMatrixParameters() const { return matrices; }
    const CParameterTable<CVector3<float>>& getVector3Parameters() const { return vectors3; }
    const CParameterTable<CVector4<float>>& getVectorParameters() const { return vectors4; }
    const CTextureTable& getTextureParameters() const { return textures; }

    // Reads a material description (Material2Description.h) from the
    // reader's position into this material; the effect, colour files and
    // images are looked up in folder (may be null). Reader errors carry
    // file, line and column; an unknown type word throws CShaderException.
    // What was read before an error stays set.
    void readDescription(CStructuredDataText& reader, const char* folder);

    // The semantic registered under name, made on first use (which marks
    // the material changed so that the next draw binds it).
    CRefPtr<JExternalSemantic> getExternalSemantic(const std::string& name);
    const std::map<std::string, JExternalSemantic*, CNoCaseLess>& getExternalSemantics() const { return externals; }

    // Binding: nothing while bound; else chooses the technique and binds
    // every parameter it uses. Throws CShaderException on failure (the
    // material then stays unbound).
    void bindSemantics();
    bool isBound() const { return binding.isValid(); }

    // Direct drawing: renderItem is the node drawn (null: world space).
    // Flag KeepStageTextures leaves the stage textures to the caller's
    // states, NoDrawUpload skips the per-draw upload.
    //
    // A batch drawn by the material's own sorted draw may begin the passes
    // again: that nested begin keeps the open effect and its states and only
    // uploads renderItem's per-draw values; its pass loop runs the passes the
    // sorted draw leaves to it, and its endPasses undoes the upload alone.
    void beginPasses(JNode* renderItem, std::uint32_t flags);
    // Begins the next pass; false when the passes are done.
    bool nextPass();
    void endPasses();
    // The per-draw values of renderItem: transforms, lights, mirrored
    // culling, normalisation; raises the nesting depth by one.
    void uploadDrawParameters(JNode* renderItem);
    // Undoes the per-draw cull and normalise states; lowers the depth.
    void restoreDrawStates();

    // Sorted drawing: the batch is drawn this frame by the state sorter
    // (at once when there is none), with the stage maps' texture states.
    // transformArg non-zero: the stage states also set the maps'
    // texture-coordinate transforms.
    void addBatch(CStateSorter::IBatch& batch, std::uint32_t transformArg);
    // The same under an explicit state.
    void addStateBatch(CStateSorter::CState& state, CStateSorter::IBatch& batch, std::uint32_t transformArg);
    // Draws this frame's queued batches that no flush has drawn yet (the
    // sorter draws each stream's queue itself).
    void draw() override;

    // Passed on to the effect, the texture maps and every table value.
    void setInvalid(bool value) override;

    // Device notifications: a loss drops the blocks, the technique, the
    // binding and the texture handles; a reset binds again.
    void onLostDevice() override;
    void onResetDevice() override;

    // What binding chose (tests, diagnostics).
    const CTechniqueRecord* getTechnique() const { return technique; }
    const std::vector<std::pair<int, CRefPtr<JModelTextureMap>>>& getStageMaps() const { return stageMaps; }
    bool hasFixedFunctionPass() const { return fixedFunctionPass; }
    const std::unordered_map<D3DXHANDLE, CRefPtr<TextureValue>>& getProceduralTextures() const
    {
        return proceduralTextures;
    }
    IDirect3DStateBlock9* getApplyBlock() const { return applyBlock; }
    IDirect3DStateBlock9* getRestoreBlock() const { return restoreBlock; }
    int getPassCount() const { return passCount; }
    int getPassIndex() const { return passIndex; }
    int getLightCapacity() const { return lightCapacity; }
    // The handle of an engine semantic by its table name; null when unbound
    // or unknown.
    D3DXHANDLE getSemanticHandle(const std::string& semantic) const;

protected:
    // Depends on the effect value, then joins device registry 0.
    void validate() override;
    // Leaves the registry and the effect value, clears the binding.
    void invalidate() override;

private:
    // The sorter state of one stage map when the batches need the maps'
    // texture-coordinate transforms: the texture's stage state, then the
    // transform when the map uses one.
    struct CStageState final : CSorterState {
        void apply() override;
        CRefPtr<JModelTextureMap> map;
        std::uint32_t stage = 0;
    };
    using CStateBatches = std::unordered_map<CStateSorter::CState*, std::vector<CStateSorter::IBatch*>>;
    // The batches queued in one sorter stream (one flush of one sorter),
    // in the sorter as this material's batch. A renderer that flushes the
    // shared sorter mid-frame starts a new stream, and the material joins
    // that one too; nested sorters each get a queue of their own.
    struct CQueue final : CStateSorter::IBatch {
        explicit CQueue(JMaterial2& owner) : material(&owner) {}
        // Draws the queue once, in the frame it was made for.
        void draw() override;
        JMaterial2* material;
        std::uint64_t stream = 0;
        std::int64_t frame = -1;
        bool drawn = false;
        bool drawing = false;
        std::vector<CStateSorter::IBatch*> batches;
        CStateBatches stateBatches;
        std::vector<CStateSorter::CState*> stateOrder;
    };

    // Drops name from every parameter table but keep.
    void dropElsewhere(const std::string& name, const void* keep);
    // The entry the last write found when it is in table under name spelled
    // the same, else null.
    template <class T>
    CParameter<T>* lastWritten(CParameterTable<T>& table, const std::string& name) const;
    // The entry of table under name, or null: the last write's (above), else
    // looked up and remembered.
    template <class T>
    CParameter<T>* findForWrite(CParameterTable<T>& table, const std::string& name);
    // setParameter past an own value of the last write.
    template <class T>
    void setLookedUp(CParameterTable<T>& table, const std::string& name, const T& v);
    template <class T>
    void setParameter(CParameterTable<T>& table, const std::string& name, const T& v);
    template <class T>
    void connectParameter(CParameterTable<T>& table, const std::string& name, JAbstractValue<T>* v);
    template <class T>
    void removeParameter(CParameterTable<T>& table, const std::string& name);

    void clearBinding();
    void clearHandles();
    // One technique attempt: false when a pipe map or named value is missing.
    bool tryTechnique(EffectValue& effect, ID3DXEffect& fx, const CTechniqueRecord& record);
    void recordBlocks(IDirect3DDevice9& device);
    D3DMATERIAL9 halvedColours() const;
    void uploadLights(ID3DXEffect& fx, JNode* node, bool& changed);
    // The queue of the current sorter's stream; on first use in the
    // stream, the stage maps' texture states and the queue join the sorter.
    CQueue& streamQueue(std::uint32_t transformArg);
    void drawAtOnce(CStateSorter::CState* state, CStateSorter::IBatch& batch, std::uint32_t transformArg);
    void drawQueued(const std::vector<CStateSorter::IBatch*>& plain, const std::vector<CStateSorter::CState*>& order,
        const CStateBatches& byState);

    CDependentObject binding;
    // The engine semantics, in the order of their table.
    enum Semantic : std::size_t {
        XformFromCamera, XformToCamera, XformProjection, FogDensity, LightsNumber, LightsTotalNumber,
        LightsAmbient, LightsDiffuse, LightsDirection, LightsPosition, LightsAttenuation, LightsDeviceID,
        LightsTotalDiffuse, LightsTotalAmbient, SemanticCount
    };
    std::array<D3DXHANDLE, SemanticCount> semantics{};
    int lightCapacity = 0;
    bool fixedFunctionPass = false;
    bool cullChanged = false;
    bool normalizeChanged = false;
    std::map<std::string, JExternalSemantic*, CNoCaseLess> externals;
    CTextureMapTable textureMaps;
    CTextureTable textures;
    CParameterTable<CVector4<float>> vectors4;
    CParameterTable<CVector3<float>> vectors3;
    CParameterTable<CMatrix> matrices;
    CParameterTable<float> floats;
    // The table entry the last write found, for the next write of the same
    // name; forgotten whenever an entry leaves a table.
    const void* lastWriteTable = nullptr;
    const std::string* lastWriteName = nullptr;
    void* lastWriteEntry = nullptr;
    std::unordered_map<D3DXHANDLE, CRefPtr<TextureValue>> proceduralTextures;
    const CTechniqueRecord* technique = nullptr;
    std::vector<std::pair<int, CRefPtr<JModelTextureMap>>> stageMaps;
    _com_ptr_t<IDirect3DStateBlock9> applyBlock;
    _com_ptr_t<IDirect3DStateBlock9> restoreBlock;
    // Reused once drawn or from an earlier frame.
    std::vector<std::unique_ptr<CQueue>> queues;
    std::array<CStageState, JModelTextureMap::StageCount> stageStates;
    int passCount = 0;
    int passIndex = -3;
    // Begins made while the passes were open, not yet ended, and for each
    // (newest in bit 0) whether it uploaded per-draw values.
    int nestedBegins = 0;
    std::uint32_t nestedUploads = 0;
    CValueSlot<D3DMATERIAL9> gouraudLighting;
    CValueSlot<float> lightingFactor;
    std::array<std::uint32_t, 4> modeWords{0, 3, 3, 0};
    CValueSlot<_com_ptr_t<ID3DXEffect>> effect_;
};

// The material system's process-wide state.
// The nesting depth: 1 after a begin's state set-up, 2 inside an open
// effect, 3 while per-draw states are set; 0 when no material draws.
int getMaterialNestingDepth();
// The light scratch arrays' sizes (float4 entries, integers).
std::pair<std::size_t, std::size_t> getMaterialScratchSizes();
// Depth 0, a stale light cache, no scratch arrays (tests).
void resetMaterialSystem();

// The render core's shared-table hooks for the effect layer and the
// materials: the macro list, then the light scratch arrays.
void createSharedMaterialTables();
void clearSharedMaterialTables();
// Installs both hooks in the render core.
void installMaterialTables();

} // namespace Brak
