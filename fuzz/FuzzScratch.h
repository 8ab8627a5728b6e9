// The one scratch folder of a fuzz target: made on first use under the
// temporary folder, removed with everything in it when the process exits.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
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

} // namespace fuzzscratch
