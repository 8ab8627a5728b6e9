/*
 * Reads X file texts straight from memory and checks which objects come out, in what order and
 * with which error codes. open() turns a text into an owned enumeration; GetNextDataObject on it
 * yields the top-level objects, GetNextObject on such an object yields its children, and both end
 * with DXFILEERR_NOMOREOBJECTS. An object handed out carries a reference, which the tests give
 * back through Release or an adopting _com_ptr_t. A text that cannot be read already fails in
 * CreateEnumObject, and the enumeration stays null.
 */
#include "platform/com/ComPtr.h"
#include "platform/dxfile/DXFile.h"

#include <gtest/gtest.h>

#include <string>

namespace {

_com_ptr_t<IDirectXFileEnumObject> open(const std::string& text, HRESULT* result = nullptr)
{
    IDirectXFile* file = nullptr;
    EXPECT_EQ(DirectXFileCreate(&file), S_OK);
    // Passing false adopts the reference DirectXFileCreate has already given; adding another here
    // would leave the object one Release short.
    _com_ptr_t<IDirectXFile> owner(file, false);
    std::string copy = text;
    DXFILELOADMEMORY memory{copy.data(), static_cast<DWORD>(copy.size())};
    IDirectXFileEnumObject* enumeration = nullptr;
    const HRESULT hr = file->CreateEnumObject(&memory, DXFILELOAD_FROMMEMORY, &enumeration);
    if (result)
        *result = hr;
    // The length stays the same, so the bytes are overwritten in place and a reader still pointing
    // into them would see nothing but x.
    copy.assign(copy.size(), 'x'); // the enumeration keeps its own copy
    return _com_ptr_t<IDirectXFileEnumObject>(enumeration, false);
}

// The first call asks for the length, which counts the closing null: "Root" gives 5 and is cut to
// 4 characters. An unnamed object must still report 1, since 0 minus 1 would wrap round in the
// unsigned DWORD.
std::string nameOf(IDirectXFileObject* object)
{
    DWORD length = 0;
    EXPECT_EQ(object->GetName(nullptr, &length), S_OK);
    std::string name(length, '\0');
    EXPECT_EQ(object->GetName(name.data(), &length), S_OK);
    name.resize(length - 1);
    return name;
}

} // namespace

TEST(DirectXFile, EnumeratesTopLevelAndNestedObjectsFromMemory)
{
    // The template is not handed out as an object, so Frame comes first although it stands second.
    const std::string text = "xof 0303txt 0032\n"
                             "template Header { <3D82AB43-62DA-11cf-AB39-0020AF71E433> WORD major; }\n"
                             "// a comment { with braces\n"
                             "Frame Root {\n"
                             "  FrameTransformMatrix { 1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0;; }\n"
                             "  Mesh hull { 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; { Root } }\n"
                             "}\n"
                             "Material { 1.0;0.0;0.0;1.0;; }\n";
    auto enumeration = open(text);
    ASSERT_TRUE(enumeration);
    IDirectXFileData* root = nullptr;
    ASSERT_EQ(enumeration->GetNextDataObject(&root), S_OK);
    _com_ptr_t<IDirectXFileData> rootOwner(root, false);
    const char* type = nullptr;
    root->GetTypeName(&type);
    EXPECT_STREQ(type, "Frame");
    EXPECT_EQ(nameOf(root), "Root");

    IDirectXFileObject* child = nullptr;
    ASSERT_EQ(root->GetNextObject(&child), S_OK);
    child->Release();
    ASSERT_EQ(root->GetNextObject(&child), S_OK);
    EXPECT_EQ(nameOf(child), "hull");
    auto* mesh = static_cast<IDirectXFileData*>(child);
    DWORD size = 0;
    void* body = nullptr;
    ASSERT_EQ(mesh->GetData(nullptr, &size, &body), S_OK);
    // The body is the raw text after the opening brace, so it begins with the space before the 3;
    // the name hull is not part of it.
    EXPECT_EQ(std::string(static_cast<const char*>(body), size).substr(0, 3), " 3;");
    child->Release();
    // { Root } sits inside the mesh, so it is no third child of the frame.
    EXPECT_EQ(root->GetNextObject(&child), DXFILEERR_NOMOREOBJECTS);

    IDirectXFileData* second = nullptr;
    ASSERT_EQ(enumeration->GetNextDataObject(&second), S_OK);
    EXPECT_EQ(nameOf(second), "");
    second->Release();
    EXPECT_EQ(enumeration->GetNextDataObject(&second), DXFILEERR_NOMOREOBJECTS);
}

// A comment ends at LF, CR LF or a CR alone: the same objects with each.
TEST(DirectXFile, CommentsEndAtEachLineEnd)
{
    // If a lone CR did not end a comment, the # line would swallow the rest of the CR text and no
    // Frame would be found.
    const std::string lines[] = {"xof 0303txt 0032", "# a comment { with braces", "Frame Root { // { too",
                                 "  Mesh hull { 1; 0.0;0.0;0.0;; }", "}", "Material { 1.0;0.0;0.0;1.0;; }"};
    for (const char* end : {"\n", "\r\n", "\r"}) {
        SCOPED_TRACE(std::string(end) == "\r" ? "CR" : std::string(end) == "\n" ? "LF" : "CR LF");
        std::string text;
        for (const std::string& line : lines)
            text += line + end;
        auto enumeration = open(text);
        ASSERT_TRUE(enumeration);
        IDirectXFileData* root = nullptr;
        ASSERT_EQ(enumeration->GetNextDataObject(&root), S_OK);
        _com_ptr_t<IDirectXFileData> rootOwner(root, false);
        EXPECT_EQ(nameOf(root), "Root");
        IDirectXFileObject* child = nullptr;
        ASSERT_EQ(root->GetNextObject(&child), S_OK);
        EXPECT_EQ(nameOf(child), "hull");
        child->Release();
        IDirectXFileData* second = nullptr;
        ASSERT_EQ(enumeration->GetNextDataObject(&second), S_OK);
        const char* type = nullptr;
        second->GetTypeName(&type);
        EXPECT_STREQ(type, "Material");
        second->Release();
        EXPECT_EQ(enumeration->GetNextDataObject(&second), DXFILEERR_NOMOREOBJECTS);
    }
}

TEST(DirectXFile, RefusesWhatItCannotRead)
{
    // The first four fail on the header, the last three on an unclosed brace, a stray one and an
    // open string.
    const struct {
        const char* text;
        HRESULT expected;
    } cases[] = {
        {"xof 0303bin 0032", DXFILEERR_BADFILETYPE},
        {"xof 0201txt 0032", DXFILEERR_BADFILEVERSION},
        {"xof 0303txt 0016", DXFILEERR_BADFILEFLOATSIZE},
        {"abc", DXFILEERR_BADFILETYPE},
        {"xof 0303txt 0032 Frame { ", DXFILEERR_PARSEERROR},
        {"xof 0303txt 0032 } ", DXFILEERR_PARSEERROR},
        {"xof 0303txt 0032 Mesh { \"open", DXFILEERR_PARSEERROR},
    };
    for (const auto& c : cases) {
        HRESULT hr = S_OK;
        EXPECT_FALSE(open(c.text, &hr)) << c.text;
        EXPECT_EQ(hr, c.expected) << c.text;
    }
    IDirectXFile* file = nullptr;
    DirectXFileCreate(&file);
    IDirectXFileEnumObject* out = nullptr;
    EXPECT_EQ(file->CreateEnumObject(nullptr, DXFILELOAD_FROMFILE, &out), E_NOTIMPL);
    EXPECT_EQ(file->CreateEnumObject(nullptr, DXFILELOAD_FROMMEMORY, nullptr), E_POINTER);
    file->Release();
}
