/*
 * Turns text ".x" data in memory into a tree of data objects that callers walk one at a time.
 * CreateEnumObject does the work up front: it checks the 16-byte header, copies the bytes into a
 * CDocument and has parseDocument record each object's type, name, body range and children. From
 * then on the document is read-only, and the enumerator and the data objects share it through a
 * shared_ptr, so a data object stays usable after its enumerator is released. Each enumerator and
 * data object keeps a cursor of its own, which only moves forward.
 */
#include "platform/dxfile/DXFile.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// One data object of the document: offsets into the copied text.
struct CObjectRecord {
    std::string type;
    std::string name;
    std::size_t bodyStart = 0;
    std::size_t bodyEnd = 0;
    // Indices into CDocument::objects rather than pointers, because that vector reallocates while
    // parsing adds to it.
    std::vector<std::size_t> children;
};

struct CDocument {
    std::string text;
    std::vector<CObjectRecord> objects;
    std::vector<std::size_t> topLevel;
};

bool isNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-'; }

// Splits the text after the header into objects; false on unbalanced or
// malformed structure. No recursion: a stack of open objects.
bool parseDocument(CDocument& doc, std::size_t start)
{
    const std::string& t = doc.text;
    std::vector<std::size_t> open;       // object indices of open braces (npos: a template or a reference)
    std::vector<std::string> words;      // identifiers seen since the last separator
    std::size_t i = start;
    const std::size_t n = t.size();
    while (i < n) {
        const char c = t[i];
        // Comments end at a line end: LF, CR LF or a CR alone.
        if (c == '/' && i + 1 < n && t[i + 1] == '/') {
            // The loop stops on the line end itself, which the last branch then steps over.
            // Skipping the text here keeps braces and words in comments out of the structure.
            while (i < n && t[i] != '\n' && t[i] != '\r')
                ++i;
        } else if (c == '#') {
            while (i < n && t[i] != '\n' && t[i] != '\r')
                ++i;
        } else if (c == '"') {
            // A string runs to the next quote, with no escapes, so braces inside it do not count.
            const std::size_t close = t.find('"', i + 1);
            if (close == std::string::npos)
                return false;
            i = close + 1;
            words.clear();
        } else if (c == '<') {
            // The hex letters of a GUID would otherwise be collected as words. The words before it
            // are kept.
            const std::size_t close = t.find('>', i + 1);
            if (close == std::string::npos)
                return false;
            i = close + 1;
        } else if (isNameStart(c)) {
            const std::size_t b = i;
            while (i < n && isNameChar(t[i]))
                ++i;
            words.emplace_back(t, b, i - b);
        } else if (c == '{') {
            ++i;
            // Whatever opens inside a skipped brace is skipped too, so an open.back() used as a
            // parent below is a real object index.
            const bool inTemplate = !open.empty() && open.back() == std::string::npos;
            // In "Frame Root { Mesh { 1; } { Mat } }", Frame becomes object 0 with the name Root,
            // Mesh becomes its unnamed child 1, and "{ Mat }" has no word before its brace, so it
            // is only tracked for balance.
            if (words.empty() || inTemplate || words.front() == "template" || words.size() > 2) {
                // A template, a reference "{ name }" or something inside a template.
                open.push_back(std::string::npos);
            } else {
                CObjectRecord record;
                record.type = words[0];
                record.name = words.size() > 1 ? words[1] : std::string();
                record.bodyStart = i;
                const std::size_t index = doc.objects.size();
                doc.objects.push_back(std::move(record));
                if (open.empty())
                    doc.topLevel.push_back(index);
                else
                    doc.objects[open.back()].children.push_back(index);
                open.push_back(index);
            }
            // Without this, the Mesh brace in "Frame Root { Mesh {" would see three words and be
            // skipped.
            words.clear();
        } else if (c == '}') {
            if (open.empty())
                return false;
            // i is at the closing brace, so the body leaves out both braces but includes the text
            // of nested objects.
            if (open.back() != std::string::npos)
                doc.objects[open.back()].bodyEnd = i;
            open.pop_back();
            ++i;
            words.clear();
        } else {
            if (c == ';' || c == ',')
                words.clear();
            ++i;
        }
    }
    // A brace still open at the end of the text is an error; text without any objects is not.
    return open.empty();
}

// Reference counting shared by the objects below.
template <class I>
class CComObject : public I {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override { return queryUnknownOnly(this, riid, object); }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override
    {
        const ULONG left = --count;
        if (left == 0)
            delete this;
        return left;
    }
    // Virtual because Release deletes through this class, while the object is of a derived one.
    virtual ~CComObject() = default;

private:
    // Starts at 1 for the creator, so a new object is handed out without an AddRef.
    ULONG count = 1;
};

class CFileData : public CComObject<IDirectXFileData> {
public:
    CFileData(std::shared_ptr<const CDocument> d, std::size_t i) : doc(std::move(d)), index(i) {}

    HRESULT GetName(char* name, DWORD* length) override
    {
        if (!length)
            return E_POINTER;
        const std::string& own = record().name;
        // Counts the NUL: "Root" needs 5, and an unnamed object needs 1.
        const DWORD needed = static_cast<DWORD>(own.size() + 1);
        if (!name) {
            *length = needed;
            return S_OK;
        }
        // A short buffer is left untouched and the needed size is reported, so the caller can
        // retry.
        if (*length < needed) {
            *length = needed;
            return DXFILEERR_BADARRAYSIZE;
        }
        std::memcpy(name, own.c_str(), needed);
        *length = needed;
        return S_OK;
    }
    HRESULT GetTypeName(const char** typeName) override
    {
        if (!typeName)
            return E_POINTER;
        *typeName = record().type.c_str();
        return S_OK;
    }
    HRESULT GetData(const char* member, DWORD* size, void** data) override
    {
        if (!size || !data)
            return E_POINTER;
        if (member)
            return DXFILEERR_BADVALUE;
        // The pointer leads into the shared document, so the text must not be written to. It is
        // not NUL-terminated at the body's end; go by the size.
        const CObjectRecord& r = record();
        *size = static_cast<DWORD>(r.bodyEnd - r.bodyStart);
        *data = const_cast<char*>(doc->text.data() + r.bodyStart);
        return S_OK;
    }
    HRESULT GetNextObject(IDirectXFileObject** child) override
    {
        if (!child)
            return E_POINTER;
        *child = nullptr;
        const auto& children = record().children;
        // The cursor stays at the end, so further calls give the same result.
        if (next >= children.size())
            return DXFILEERR_NOMOREOBJECTS;
        *child = new CFileData(doc, children[next++]);
        return S_OK;
    }

private:
    const CObjectRecord& record() const { return doc->objects[index]; }

    // Keeps alive the text and names that GetData and GetTypeName point into.
    std::shared_ptr<const CDocument> doc;
    std::size_t index;
    std::size_t next = 0;
};

class CEnumObject : public CComObject<IDirectXFileEnumObject> {
public:
    explicit CEnumObject(std::shared_ptr<const CDocument> d) : doc(std::move(d)) {}

    HRESULT GetNextDataObject(IDirectXFileData** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (next >= doc->topLevel.size())
            return DXFILEERR_NOMOREOBJECTS;
        *object = new CFileData(doc, doc->topLevel[next++]);
        return S_OK;
    }

private:
    std::shared_ptr<const CDocument> doc;
    std::size_t next = 0;
};

class CDirectXFile : public CComObject<IDirectXFile> {
public:
    HRESULT CreateEnumObject(void* source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** enumObject) override
    {
        if (!enumObject)
            return E_POINTER;
        *enumObject = nullptr;
        // Only the low four bits choose the source; higher option bits are ignored.
        if ((options & 0x0F) != DXFILELOAD_FROMMEMORY)
            return E_NOTIMPL;
        const auto* memory = static_cast<const DXFILELOADMEMORY*>(source);
        // A null pointer with size 0 passes here and is refused below as too short.
        if (!memory || (!memory->lpMemory && memory->dSize))
            return DXFILEERR_BADVALUE;
        auto doc = std::make_shared<CDocument>();
        doc->text.assign(static_cast<const char*>(memory->lpMemory), memory->dSize);
        const std::string& t = doc->text;
        // The header is four fields of four characters, as in "xof 0302txt 0032". Checking the
        // length first keeps the compares below within the text.
        if (t.size() < 16 || t.compare(0, 4, "xof ") != 0)
            return DXFILEERR_BADFILETYPE;
        if (t.compare(4, 4, "0302") != 0 && t.compare(4, 4, "0303") != 0)
            return DXFILEERR_BADFILEVERSION;
        if (t.compare(8, 4, "txt ") != 0)
            return DXFILEERR_BADFILETYPE;
        if (t.compare(12, 4, "0032") != 0 && t.compare(12, 4, "0064") != 0)
            return DXFILEERR_BADFILEFLOATSIZE;
        // On failure the document is dropped and *enumObject stays null.
        if (!parseDocument(*doc, 16))
            return DXFILEERR_PARSEERROR;
        *enumObject = new CEnumObject(std::move(doc));
        return S_OK;
    }
};

} // namespace

HRESULT DirectXFileCreate(IDirectXFile** out)
{
    if (!out)
        return E_POINTER;
    *out = new CDirectXFile();
    return S_OK;
}
