// The one scratch folder of a fuzz target: made on first use under the
// temporary folder, removed with everything in it when the process exits;
// and writing a file into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzzscratch {

class Folder {
public:
    explicit Folder(const std::string& target)
    {
        std::string pattern = (std::filesystem::temp_directory_path() / ("brak-fuzz-" + target + "-XXXXXX")).string();
        if (!mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~Folder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The target's folder (one per process).
inline const std::filesystem::path& folder(const std::string& target)
{
    static Folder scratch(target);
    return scratch.path();
}

// Written under another name, then renamed: a reader never sees a file
// shrink under it. Makes the parent folders.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::filesystem::create_directories(path.parent_path());
    const std::filesystem::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    std::filesystem::rename(temporary, path);
}

} // namespace fuzzscratch
