// Finding names on disk without regard to case. Data files name their files
// in any case and with '\' or '/', while the disk keeps one spelling. Each
// component is matched against its folder's listing; listings are cached and
// read again when a name is missing and the folder has changed since.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Brak::diskNames {

enum class Kind { file, folder, any };

// The path on disk of root + relative, each component of relative matched
// without regard to case ('/' and '\' both separate). root must exist as
// spelled. A ".." component never matches.
std::optional<std::string> resolve(const std::string& root, std::string_view relative, Kind kind);

// Entries of folder (on disk, as spelled) whose names match a '*'/'?'
// pattern without regard to case, in case-insensitive order.
std::vector<std::string> match(const std::string& folder, std::string_view pattern);
// The same into out; false, with the system's error, when the listing
// can not be read whole.
bool match(const std::string& folder, std::string_view pattern, std::vector<std::string>& out, int& error);

bool isFolder(const std::string& path);

// Forgets every cached listing.
void forget();

} // namespace Brak::diskNames
