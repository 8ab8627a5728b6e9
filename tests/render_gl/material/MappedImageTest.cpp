/*
 * Checks how JMappedImage turns the bytes of an image file into a Direct3D texture: the format,
 * size, mip levels and loader filter it picks from the texture settings, how it fails on bad
 * input, and how its texture follows the device. A typical test starts a device, changes the
 * global settings, loads an image from generated bytes and reads the texture's description back.
 * The settings must be in place before the load, because the texture is created during it. The
 * loader functions are global too, and tests that replace them put the defaults back. The last
 * test puts two such images in a JImageSequence and follows them through loss and return of the
 * device.
 */
#include "TextureFiles.h"
#include "render_gl/core/RenderFixture.h"
#include "support/ErrorLogCapture.h"
#include "support/ImageHeaders.h"

#include "engine/render/core/TextureSettings.h"
#include "engine/render/material/ImageSequence.h"
#include "engine/render/material/MappedImage.h"

#include <string>
#include <utility>
#include <vector>

using namespace Brak;
using rendertest::RenderFixture;
using texturetest::ddsFile;
using texturetest::JTestImageFile;
using texturetest::tgaFile;

namespace {

// Neighbouring pixels differ in colour and in the top byte: (0,0) has an even sum and gives
// 0x800000FF, (1,0) an odd one and gives 0xFFFF0000.
std::uint32_t checker(std::uint32_t x, std::uint32_t y) { return ((x + y) & 1) ? 0xFFFF0000u : 0x800000FFu; }

class MappedImageTest : public RenderFixture {
protected:
    // The texture settings are global and outlive a test, so each test begins from a default-built
    // set.
    void SetUp() override
    {
        RenderFixture::SetUp();
        getTextureSettings() = CTextureSettings();
    }
    // Resets again so that changed settings do not reach tests of other fixtures in the same
    // program.
    void TearDown() override
    {
        getTextureSettings() = CTextureSettings();
        RenderFixture::TearDown();
    }

    // The name is a label and does not follow the contents: DDS and BMP bytes are called
    // "test.tga" too, and the expected error messages below rely on it.
    static CRefPtr<JTestImageFile> file(std::string bytes, std::string name = "test.tga")
    {
        return new JTestImageFile(std::move(bytes), std::move(name));
    }

    // A validated image over bytes (the device exists).
    static CRefPtr<JMappedImage> load(std::string bytes)
    {
        CRefPtr<JMappedImage> image(new JMappedImage(file(std::move(bytes)).get()));
        // With a device present, this is where the texture is created, so settings and replaced
        // loaders must be set before load() is called, and an exception for bad bytes leaves
        // load() from here.
        image->setInvalid(false);
        return image;
    }

    // Describes one mip level of a 2D texture. EXPECT_NE records a missing value without stopping,
    // so the pointer is tested again below; with no value, or one that is not a 2D texture, the
    // result stays all zero.
    static D3DSURFACE_DESC levelDesc(JMappedImage& image, UINT level = 0)
    {
        D3DSURFACE_DESC desc{};
        IDirect3DTexture9* texture = nullptr;
        IDirect3DBaseTexture9* base = image.getValue();
        EXPECT_NE(base, nullptr);
        if (base && SUCCEEDED(base->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&texture)))) {
            texture->GetLevelDesc(level, &desc);
            // Gives back the reference QueryInterface added. Without it the texture would outlive
            // its image.
            texture->Release();
        }
        return desc;
    }
};

// Mode 0 keeps the file's own layout, mode 1 picks DXT formats and mode 2 picks 16-bit ones. In
// modes 1 and 2 a 32-bit file gets a format with room for alpha, DXT5 or A4R4G4B4, while a 24-bit
// file gets DXT1 or R5G6B5. An 8-bit file stays L8 in all three.
TEST_F(MappedImageTest, CompressionModesChooseTheCreatedFormat)
{
    startDevice();
    struct Case {
        int mode;
        int bits;
        D3DFORMAT created;
    } cases[] = {
        {0, 24, D3DFMT_R8G8B8}, {0, 32, D3DFMT_A8R8G8B8}, {0, 8, D3DFMT_L8},
        {1, 24, D3DFMT_DXT1}, {1, 32, D3DFMT_DXT5}, {1, 8, D3DFMT_L8},
        {2, 24, D3DFMT_R5G6B5}, {2, 32, D3DFMT_A4R4G4B4}, {2, 8, D3DFMT_L8},
    };
    for (const Case& c : cases) {
        getTextureSettings().textureCompression = c.mode;
        CRefPtr<JMappedImage> image = load(tgaFile(8, 8, c.bits, checker));
        EXPECT_EQ(levelDesc(*image).Format, c.created) << "mode " << c.mode << ", " << c.bits << " bits";
    }
}

// Each degradation step halves both sides, and the mip chain is then built in full for the reduced
// size. 256x128 at step 2 becomes 64x32, whose longer side runs 64, 32, 16, 8, 4, 2, 1 and so
// gives 7 levels.
TEST_F(MappedImageTest, DegradationReducesTheSizeAndKeepsAFullChain)
{
    startDevice();
    struct Case {
        UINT w, h;
        int degradation;
        // Expected width, height and level count. A side does not fall below 1: 4x2 at step 2
        // would be 1x0 by shifting alone, and the table expects 1x1 with a single level.
        UINT rw, rh, levels;
    } cases[] = {
        {4, 2, 0, 4, 2, 3},          {4, 2, 1, 2, 1, 2},         {4, 2, 2, 1, 1, 1},
        {256, 128, 0, 256, 128, 9}, {256, 128, 1, 128, 64, 8}, {256, 128, 2, 64, 32, 7},
    };
    for (const Case& c : cases) {
        getTextureSettings().textureResDegradation = c.degradation;
        CRefPtr<JMappedImage> image = load(tgaFile(c.w, c.h, 32, checker));
        const D3DSURFACE_DESC desc = levelDesc(*image);
        EXPECT_EQ(desc.Width, c.rw) << c.w << "x" << c.h << " >> " << c.degradation;
        EXPECT_EQ(desc.Height, c.rh) << c.w << "x" << c.h << " >> " << c.degradation;
        EXPECT_EQ(image->getValue()->GetLevelCount(), c.levels) << c.w << "x" << c.h << " >> " << c.degradation;
    }
}

// The automatic mipmap usage needs three things together: the setting on, a file with a single
// level, and a target format that is not DXT. The last three rows of the table each break one of
// them and expect a usage of 0.
TEST_F(MappedImageTest, SingleLevelFilesUseAutomaticMipmapsOnlyWhenAllowed)
{
    startDevice();
    struct Case {
        const char* what;
        bool autoGen;
        int compression;
        bool mips;
        DWORD usage;
    } cases[] = {
        {"single level, setting on", true, 0, false, D3DUSAGE_AUTOGENMIPMAP},
        {"single level, setting off", false, 0, false, 0},
        {"file with mips, setting on", true, 0, true, 0},
        {"DXT target, setting on", true, 1, false, 0},
    };
    for (const Case& c : cases) {
        getTextureSettings().autoGenMipMaps = c.autoGen;
        getTextureSettings().textureCompression = c.compression;
        // The DDS carries 4 levels, the full chain 8, 4, 2, 1; the TGA has just the one image.
        CRefPtr<JMappedImage> image = load(c.mips ? ddsFile(8, 8, 0, 4, checker) : tgaFile(8, 8, 32, checker));
        EXPECT_EQ(levelDesc(*image).Usage, c.usage) << c.what;
        // Managed textures survive a device reset, which the lifecycle test below depends on.
        EXPECT_EQ(levelDesc(*image).Pool, D3DPOOL_MANAGED) << c.what;
    }
    // Asks a newly built settings object, because the loop has changed the global one.
    EXPECT_FALSE(CTextureSettings().autoGenMipMaps) << "off by default";

    // The automatic path loads level 0 at the reduced size.
    getTextureSettings() = CTextureSettings();
    getTextureSettings().autoGenMipMaps = true;
    getTextureSettings().textureResDegradation = 1;
    // One degradation step takes 8x4 to 4x2, and the usage must still be the automatic one.
    CRefPtr<JMappedImage> reduced = load(tgaFile(8, 4, 32, checker));
    const D3DSURFACE_DESC desc = levelDesc(*reduced);
    EXPECT_EQ(desc.Usage, D3DUSAGE_AUTOGENMIPMAP);
    EXPECT_EQ(desc.Width, 4u);
    EXPECT_EQ(desc.Height, 2u);
}

// What the wrapped loaders were handed: the path taken and its filter.
struct LoaderCall {
    // One of "texture", "volume" or "surface", written by the matching lambda in recordingLoaders.
    std::string path;
    DWORD filter = 0;
};
// Shared between the replaced loaders and the test, as the lambdas capture nothing. It grows with
// each loader call, so the test clears it before the load it wants to look at.
std::vector<LoaderCall> loaderCalls;

// Builds a set of loaders that note the call and then pass the arguments on unchanged to the D3DX
// function, so real textures still come out.
CImageLoaders recordingLoaders()
{
    CImageLoaders loaders;
    loaders.createTexture = [](IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height, UINT levels,
                                DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter, D3DCOLOR key,
                                D3DXIMAGE_INFO* info, PALETTEENTRY* palette, IDirect3DTexture9** out) {
        // Records the image filter; the separate mipFilter argument is passed on but not noted.
        loaderCalls.push_back({"texture", filter});
        return D3DXCreateTextureFromFileInMemoryEx(device, data, size, width, height, levels, usage, format, pool, filter,
            mipFilter, key, info, palette, out);
    };
    loaders.createVolumeTexture = [](IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
                                      UINT depth, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                      DWORD mipFilter, D3DCOLOR key, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                      IDirect3DVolumeTexture9** out) {
        loaderCalls.push_back({"volume", filter});
        return D3DXCreateVolumeTextureFromFileInMemoryEx(device, data, size, width, height, depth, levels, usage, format,
            pool, filter, mipFilter, key, info, palette, out);
    };
    // This loader fills a surface that already exists, which is the route taken with automatic
    // mipmaps: the texture is made first and its level 0 loaded afterwards.
    loaders.loadSurface = [](IDirect3DSurface9* surface, const PALETTEENTRY* destPalette, const RECT* destRect,
                              LPCVOID data, UINT size, const RECT* sourceRect, DWORD filter, D3DCOLOR key,
                              D3DXIMAGE_INFO* info) {
        loaderCalls.push_back({"surface", filter});
        return D3DXLoadSurfaceFromFileInMemory(surface, destPalette, destRect, data, size, sourceRect, filter, key, info);
    };
    return loaders;
}

// Runs three compression modes against three creation paths, nine loads in all, and compares the
// filter planImageLoad chose with the one the loader received. A path that passed a filter of its
// own would show up here.
TEST_F(MappedImageTest, EveryCreationPathHandsTheLoaderThePlannedFilter)
{
    startDevice();
    imageLoaders() = recordingLoaders();
    struct Case {
        const char* what;
        bool autoGen;
        bool volume;
        const char* path;
    } paths[] = {
        {"full chain", false, false, "texture"},
        {"automatic mipmaps", true, false, "surface"},
        {"volume", false, true, "volume"},
    };
    for (const int compression : {0, 1, 2}) {
        for (const Case& c : paths) {
            SCOPED_TRACE(testing::Message() << c.what << ", compression " << compression);
            getTextureSettings() = CTextureSettings();
            getTextureSettings().autoGenMipMaps = c.autoGen;
            getTextureSettings().textureCompression = compression;
            // Makes the texture smaller than the file, 8x8 to 4x4 for the TGA, so the load
            // involves scaling.
            getTextureSettings().textureResDegradation = 1;
            const std::string bytes = c.volume ? ddsFile(4, 4, 4, 1, checker) : tgaFile(8, 8, 32, checker);
            D3DXIMAGE_INFO info{};
            // Stops the test on failure, since a plan made from an empty description would say
            // nothing about this file.
            ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(bytes.data(), UINT(bytes.size()), &info), D3D_OK);
            // Planned from the same file and settings that load() uses below, so both must arrive
            // at the same filter.
            const DWORD planned = planImageLoad(info, getTextureSettings()).filter;
            // Modes 0 and 1 add dithering to the triangle filter; mode 2 uses the triangle filter
            // alone.
            EXPECT_EQ(planned, compression == 2 ? DWORD(D3DX_FILTER_TRIANGLE) : DWORD(D3DX_FILTER_TRIANGLE | D3DX_FILTER_DITHER));

            // Drops the calls of earlier rounds, so the size check below counts this load alone.
            loaderCalls.clear();
            CRefPtr<JMappedImage> image = load(bytes);
            EXPECT_NE(image->getValue(), nullptr);
            // Exactly one loader call per image. It has to be an ASSERT because element 0 is read
            // next.
            ASSERT_EQ(loaderCalls.size(), 1u);
            // A DXT target has no automatic mipmaps: the full chain is loaded.
            EXPECT_EQ(loaderCalls[0].path, c.autoGen && compression == 1 ? "texture" : c.path);
            EXPECT_EQ(loaderCalls[0].filter, planned);
        }
    }
    // TearDown resets the texture settings but not the loaders, so the test restores them itself.
    imageLoaders() = CImageLoaders();
}

// A volume texture the loader will not make leaves the value empty, said
// in the error log; a volume file cut short is refused as any other file.
TEST_F(MappedImageTest, VolumeFilesGiveVolumeTexturesAndOneNotMadeNothing)
{
    startDevice();
    CRefPtr<JMappedImage> volume = load(ddsFile(4, 4, 4, 1, checker));
    ASSERT_NE(volume->getValue(), nullptr);
    EXPECT_EQ(volume->getValue()->GetType(), D3DRTYPE_VOLUMETEXTURE);
    // The file holds one level; the texture gets three, for sides of 4, 2 and 1.
    EXPECT_EQ(volume->getValue()->GetLevelCount(), 3u) << "full chain";

    // Fails without looking at the file, so the bytes are good and creation alone goes wrong. That
    // case is logged and leaves an empty value, where unreadable bytes raise an exception.
    imageLoaders().createVolumeTexture = [](IDirect3DDevice9*, LPCVOID, UINT, UINT, UINT, UINT, UINT, DWORD, D3DFORMAT,
                                            D3DPOOL, DWORD, DWORD, D3DCOLOR, D3DXIMAGE_INFO*, PALETTEENTRY*,
                                            IDirect3DVolumeTexture9**) -> HRESULT { return E_OUTOFMEMORY; };
    CRefPtr<JMappedImage> broken;
    {
        // Limited to this block, so the captured text comes from this one load.
        testsupport::ErrorLogCapture log;
        EXPECT_NO_THROW(broken = load(ddsFile(4, 4, 4, 1, checker)));
        EXPECT_EQ(log.messages(), "Cannot create texture from \"test.tga\": E_OUTOFMEMORY; the texture is left "
                              "empty\r\n");
    }
    // The real loaders must be back before the next part, where the truncated file itself has to
    // cause the failure.
    imageLoaders() = CImageLoaders();
    EXPECT_EQ(broken->getValue(), nullptr);

    std::string truncated = ddsFile(4, 4, 4, 1, checker);
    // Cuts into the pixel data at the end and leaves the header whole, so the size and kind of the
    // image can still be read.
    truncated.resize(truncated.size() - 20);
    {
        testsupport::ErrorLogCapture log;
        EXPECT_THROW(load(truncated), CDirectX_Exception);
        // Refused files are reported by the exception alone, with nothing added to the error log.
        EXPECT_EQ(log.text(), "");
    }

    // A cube file gives a 2D texture of its first face.
    texturetest::tf::DdsShape cube;
    cube.width = cube.height = 4;
    cube.cube = true;
    // Face 0 is 0xFF102030 and the other faces are white, so a single pixel tells which face was
    // loaded.
    CRefPtr<JMappedImage> face = load(texturetest::tf::dds(
        cube, [](unsigned, unsigned, unsigned slice, unsigned) { return slice == 0 ? 0xFF102030u : 0xFFFFFFFFu; }));
    ASSERT_NE(face->getValue(), nullptr);
    EXPECT_EQ(face->getValue()->GetType(), D3DRTYPE_TEXTURE);
    IDirect3DTexture9* face2d = nullptr;
    ASSERT_EQ(face->getValue()->QueryInterface(IID_IDirect3DTexture9, reinterpret_cast<void**>(&face2d)), S_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(face2d->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // Reads the first pixel of level 0 as one 32-bit value; it must match face 0 exactly.
    EXPECT_EQ(*static_cast<const std::uint32_t*>(locked.pBits), 0xFF102030u);
    face2d->UnlockRect(0);
    // Balances the QueryInterface above, after the lock has been released.
    face2d->Release();

    // A broken header fails the image information and raises.
    std::string header = ddsFile(4, 4, 4, 1, checker);
    // Byte 4 follows the "DDS " mark and is the low byte of the header's size field, which the
    // format fixes at 124. With 7 there, the header no longer counts as valid.
    header[4] = 7;
    EXPECT_THROW(load(header), CDirectX_Exception);
}

// Files that do not read whole raise naming the file, whatever their kind:
// a TGA, a BMP and a DDS (2D or volume) cut to half or empty. The same
// files whole make their texture.
TEST_F(MappedImageTest, CorruptImagesRaiseNamingTheFileAndTheDirectXError)
{
    startDevice();
    const std::string wholeFiles[] = {
        tgaFile(8, 8, 24, checker),
        texturetest::tf::bmp(7, 8, 24, [](unsigned x, unsigned y, unsigned, unsigned) { return checker(x, y); }),
        ddsFile(8, 8, 0, 4, checker),
        ddsFile(4, 4, 4, 1, checker),
    };
    // The expected result depends on the content: bytes that cannot be decoded give
    // D3DXERR_INVALIDDATA, an empty file D3DERR_INVALIDCALL.
    std::vector<std::pair<std::string, HRESULT>> cases = {
        {"not an image at all", D3DXERR_INVALIDDATA},
        {testsupport::pngHeader(8, 8), D3DXERR_INVALIDDATA}, // a valid header with no data
        {"", D3DERR_INVALIDCALL},
    };
    for (const std::string& whole : wholeFiles) {
        SCOPED_TRACE(whole.substr(0, 4));
        // Proves the uncut file loads, so the failure of its half below can be put down to the
        // cut.
        EXPECT_NE(load(whole)->getValue(), nullptr);
        cases.emplace_back(whole.substr(0, whole.size() / 2), D3DXERR_INVALIDDATA);
    }
    for (const auto& [bytes, result] : cases) {
        SCOPED_TRACE(bytes.substr(0, 4) + ", " + std::to_string(bytes.size()) + " bytes");
        try {
            load(bytes);
            // Reached when load() returns normally, which would otherwise pass unnoticed.
            ADD_FAILURE() << "no exception";
        } catch (const CDirectX_Exception& e) {
            EXPECT_EQ(e.getResult(), result);
            // The message is the file's name followed by the text CDirectX_Exception gives for the
            // same result code, so the test does not spell out the error texts.
            EXPECT_EQ(std::string(e.what()),
                      "Cannot create texture from \"test.tga\": " + std::string(CDirectX_Exception(result).what()));
        }
    }
}

// Follows one image through validation without a device, device start, reset, removal and
// invalidation. The map counter of the source file shows when the bytes are read again: 1 after
// the first creation, 2 after the device is replaced, 3 after revalidation.
TEST_F(MappedImageTest, CreatedAtValidationOrWithTheNextDeviceAndDroppedWithIt)
{
    // The test keeps its own reference to the file so it can read the map counters throughout.
    CRefPtr<JTestImageFile> bytes = file(tgaFile(8, 8, 32, checker));
    CRefPtr<JMappedImage> image(new JMappedImage(bytes.get()));
    image->setInvalid(false);
    EXPECT_EQ(image->getValue(), nullptr) << "no device yet";

    startDevice();
    IDirect3DBaseTexture9* first = image->getValue();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bytes->maps, 1);
    EXPECT_EQ(bytes->unmaps, 1) << "the source is unmapped after creation";
    EXPECT_EQ(image->getFile(), bytes.get()) << "and kept";

    // The two calls together play a device reset. The pointer must stay the same, and the later
    // count of 2 shows that the file was not read here.
    restoreDevice(false);
    restoreDevice(true);
    EXPECT_EQ(image->getValue(), first) << "a reset keeps the managed texture";

    // Removing the device empties the value but leaves the image valid, so the next startDevice
    // creates a texture without another setInvalid(false).
    setDevice(nullptr);
    EXPECT_EQ(image->getValue(), nullptr);
    startDevice();
    EXPECT_NE(image->getValue(), nullptr) << "read again from the kept file";
    EXPECT_EQ(bytes->maps, 2);

    // Invalidation unregisters, which drops the texture; the next
    // validation creates it again.
    IDirect3DBaseTexture9* held = image->getValue();
    // The extra reference keeps the texture alive past the invalidation, so the count returned by
    // Release can be checked: 0 means the image had already given up its own.
    held->AddRef();
    image->setInvalid(true);
    EXPECT_EQ(held->Release(), 0u) << "the value let go of its texture";
    image->setInvalid(false);
    EXPECT_NE(image->getValue(), nullptr);
    EXPECT_EQ(bytes->maps, 3);

    // Validation with a device creates at once.
    CRefPtr<JMappedImage> late(new JMappedImage(bytes.get()));
    late->setInvalid(false);
    EXPECT_TRUE(late->isValid());
    EXPECT_NE(late->getValue(), nullptr);
}

// The test validates the sequence and not the frames, and that is enough for both to receive
// textures when the device starts. An alpha of 0.75 selects the second of two frames, 0.0 the
// first.
TEST_F(MappedImageTest, ASequenceFollowsItsFramesThroughTheDeviceLifecycle)
{
    CRefPtr<JMappedImage> frames[2] = {new JMappedImage(file(tgaFile(2, 2, 32, checker)).get()),
                                       new JMappedImage(file(tgaFile(4, 4, 32, checker)).get())};
    JAbstractValue<_com_ptr_t<IDirect3DBaseTexture9>>* raw[2] = {frames[0].get(), frames[1].get()};
    CRefPtr<JValue<float>> alpha(new JValue<float>(0.75f));
    CRefPtr<JImageSequence> sequence(new JImageSequence(alpha.get(), 2, raw));
    sequence->setInvalid(false);
    EXPECT_EQ(sequence->getValue(), nullptr) << "no device: no textures";

    startDevice();
    // The sequence was already asked once and answered null, so it must notice the change in its
    // frames and not repeat the old answer.
    EXPECT_NE(sequence->getValue(), nullptr) << "a created frame tells the sequence";
    EXPECT_EQ(sequence->getValue(), frames[1]->getValue());
    // A new alpha takes effect on the next getValue, with no revalidation or device change
    // between.
    alpha->setValue(0.0f);
    EXPECT_EQ(sequence->getValue(), frames[0]->getValue());

    setDevice(nullptr);
    EXPECT_EQ(sequence->getValue(), nullptr);
    startDevice();
    // Checked before the comparison, because two null values would also compare equal.
    EXPECT_NE(sequence->getValue(), nullptr);
    EXPECT_EQ(sequence->getValue(), frames[0]->getValue());
}

} // namespace
