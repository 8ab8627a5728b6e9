// JPlainMappedFile: a whole file on disk, mapped when it is opened (or,
// for small loose files, read into memory), and its windows
// (JPlainMappedFile::JChild), which point into the same bytes.
//
// No descriptor is kept: the file is closed as soon as its bytes are mapped
// or read. A view released by unmap is mapped again by opening the file by
// name, and only if it is still the file that was opened.
#pragma once

#include "engine/core/files/MappedMemory.h"

#include <sys/types.h>

#include <ctime>
#include <memory>
#include <stdexcept>

class JPlainMappedFile : public JMappedMemory {
public:
    // A file that cannot be opened or read; beside the text, the system's
    // error number (errno) for callers that name the reason.
    class CFileError : public std::runtime_error {
    public:
        CFileError(const std::string& text, int systemError) : std::runtime_error(text), error(systemError) {}
        int systemError() const { return error; }

    private:
        int error;
    };
    // A file that cannot be opened.
    class COpenError : public CFileError {
    public:
        using CFileError::CFileError;
    };

    // A window of a mapped file. A window of a window is a window of the
    // root file; every window lies inside its parent window.
    struct CView;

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

        std::shared_ptr<CView> view; // held while mapped
        std::uint8_t* data = nullptr;
        Brak::CRefPtr<JPlainMappedFile> parent;
        std::uint32_t offset;
        std::uint32_t length;
        std::string name;
    };

    // Opens and maps the file: access is FILE_MAP_READ, FILE_MAP_COPY,
    // FILE_MAP_WRITE or FILE_MAP_ALL_ACCESS; maximumSize 0 maps the whole
    // file. Throws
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

    // Loose files up to this size are read into memory rather than mapped,
    // so a change on disk can never pull the pages from under a reader.
    static constexpr std::uint32_t copyLimit = 1u << 20;
    // Opens a loose resource file for reading: read into memory when it is
    // at most copyLimit bytes long, mapped otherwise.
    static Brak::CRefPtr<JPlainMappedFile>& openLoose(Brak::CRefPtr<JPlainMappedFile>& out, const char* fileName);

    // True when the bytes live in memory rather than in a mapping.
    bool isInMemory() const { return inMemory; }
    // True when the file on disk is no longer the one opened: it is gone, or
    // its size, modification time or identity differ.
    bool changedOnDisk() const;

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
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        std::uint64_t size = 0;
        timespec modified{};
    };
    enum class Load { map, copy };

    JPlainMappedFile(const char* fileName, Load load);
    void openFile(std::uint32_t creationDisposition, std::uint32_t flagsAndAttributes, std::uint32_t maximumSize,
                  Load load);
    // The current view, mapped again by name when it was released.
    const std::shared_ptr<CView>& currentView(void* hint);
    std::shared_ptr<CView> mapDescriptor(int descriptor, void* hint) const;
    bool sameFile(const Identity& other) const;
    // Resolves a window inside [parentOffset, parentOffset + parentSize) of
    // this file; throws when it reaches outside.
    void checkWindow(std::uint64_t parentOffset, std::uint64_t parentSize, std::uint32_t offset,
                     std::uint32_t& length, const std::string& who) const;

    std::uint32_t access;
    std::string name;
    std::uint32_t size = 0;
    bool inMemory = false;
    Identity identity;
    std::shared_ptr<CView> view;

    friend class JChild;
};
