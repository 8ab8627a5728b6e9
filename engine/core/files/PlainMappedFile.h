// JPlainMappedFile: a whole file on disk, mapped on first access, and its
// windows (JPlainMappedFile::JChild), each mapped on its own.
#pragma once

#include "engine/core/files/MappedMemory.h"

#include <stdexcept>

class JPlainMappedFile : public JMappedMemory {
public:
    // A file that cannot be opened.
    class COpenError : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    // A window of a mapped file. A window of a window is a window of the
    // root file; every window lies inside its parent window.
    class JChild : public JMappedMemory {
    public:
        JChild(JPlainMappedFile* parent, std::uint32_t offset, std::uint32_t length);
        ~JChild() override;

        std::uint32_t getSize() override { return length; }
        Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                                  std::uint32_t length) override;
        Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                                std::uint32_t length) override
        {
            return createChild(out, offset, length);
        }
        // The parent's name, or the name given with setName (package entries).
        std::string getName() override;
        const std::uint8_t* getData() override;
        std::uint8_t* getWritableData() override;
        void unmap() override;

        void setName(std::string entryName) { name = std::move(entryName); }
        std::uint32_t getOffset() const { return offset; }

    private:
        std::uint8_t* map();

        void* base = nullptr;
        std::size_t baseLength = 0;
        std::uint8_t* data = nullptr;
        Brak::CRefPtr<JPlainMappedFile> parent;
        std::uint32_t offset;
        std::uint32_t length;
        std::string name;
    };

    // Opens the file: access is FILE_MAP_READ, FILE_MAP_COPY, FILE_MAP_WRITE
    // or FILE_MAP_ALL_ACCESS; maximumSize 0 maps the whole file. Throws
    // std::invalid_argument for another access code, COpenError when the file
    // cannot be opened, std::runtime_error when it cannot be mapped.
    JPlainMappedFile(const char* fileName, std::uint32_t access, std::uint32_t shareMode,
                     std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes,
                     std::uint32_t maximumSize);
    ~JPlainMappedFile() override;
    JPlainMappedFile(const JPlainMappedFile&) = delete;
    JPlainMappedFile& operator=(const JPlainMappedFile&) = delete;

    // The factory every reader uses: read access, existing files only.
    static Brak::CRefPtr<JPlainMappedFile>& open(Brak::CRefPtr<JPlainMappedFile>& out, const char* fileName,
                                                 std::uint32_t flagsAndAttributes, std::uint32_t shareMode);

    std::uint32_t getSize() override { return size; }
    Brak::CRefPtr<JMappedMemory>& createChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                              std::uint32_t length) override;
    Brak::CRefPtr<JMappedMemory>& openChild(Brak::CRefPtr<JMappedMemory>& out, std::uint32_t offset,
                                            std::uint32_t length) override
    {
        return createChild(out, offset, length);
    }
    std::string getName() override { return name; }
    const std::uint8_t* getData() override;
    std::uint8_t* getWritableData() override;
    void unmap() override;
    void mapAt(void* address) override;

    std::uint32_t getAccess() const { return access; }

private:
    std::uint8_t* mapWhole(void* hint);
    // Resolves a window inside [parentOffset, parentOffset + parentSize) of
    // this file; throws when it reaches outside.
    void checkWindow(std::uint64_t parentOffset, std::uint64_t parentSize, std::uint32_t offset,
                     std::uint32_t& length, const std::string& who) const;

    int fd = -1;
    std::uint32_t access;
    std::string name;
    std::uint32_t size = 0;
    void* view = nullptr;
    std::size_t granularity;

    friend class JChild;
};
